/*
 * Declares four error types for the handlers of secure messaging, Basic Access Control, active
 * authentication and chip authentication. Each one keeps the Case chosen at construction and
 * reports its text through errorDescription. The three authentication types also keep the two
 * status bytes of the failing response, which are zero when the caller gives none. The
 * secure-messaging type keeps no status bytes and is the only one with an equality operator.
 */
#pragma once
// Errors of the chip-protocol handlers. Each has a fixed English description and converts to
// the reader's coded error with `asTVXCoreNFCError`.

#include <cstdint>

#include "nfc/chip/chip_error.h"
#include "platform/foundation/error.h"

namespace tvx {

class SecureMessagingError : public Error {
public:
    enum class Case {
        apduCreationFailed,
        do87Malformed,
        macVerificationFailed,
        missingMandatoryFields,
        invalidASN1,
        // The response's DO'87 could not be decrypted (the MAC had already been verified).
        decryptionFailed,
    };
    explicit SecureMessagingError(Case kind);
    Case kind() const { return kind_; }
    // Returns the base Error's description() unchanged, so the text callers see is whatever the
    // constructor gave the base class.
    std::string errorDescription() const { return description(); }
    TVXCoreNFCError asTVXCoreNFCError() const;
    // Two errors are equal when their cases match; this type has no status bytes to compare.
    friend bool operator==(const SecureMessagingError& a, const SecureMessagingError& b) { return a.kind_ == b.kind_; }

private:
    Case kind_;
};

class BACError : public Error {
public:
    enum class Case { commandFailed, authenticationFailed, noTagConnected, invalidResponse, keyDerivationFailed };
    // Both status bytes default to zero when the caller passes none, so 00 00 can mean that no
    // status was supplied.
    explicit BACError(Case kind, std::uint8_t sw1 = 0, std::uint8_t sw2 = 0);
    Case kind() const { return kind_; }
    std::uint8_t sw1() const { return sw1_; }
    std::uint8_t sw2() const { return sw2_; }
    std::string errorDescription() const { return description(); }
    TVXCoreNFCError asTVXCoreNFCError() const;

private:
    Case kind_;
    std::uint8_t sw1_, sw2_;
};

class ActiveAuthError : public Error {
public:
    enum class Case { commandFailed, noTagConnected, notSupported, emptyResponse, signatureVerificationFailed };
    explicit ActiveAuthError(Case kind, std::uint8_t sw1 = 0, std::uint8_t sw2 = 0);
    Case kind() const { return kind_; }
    std::uint8_t sw1() const { return sw1_; }
    std::uint8_t sw2() const { return sw2_; }
    std::string errorDescription() const { return description(); }
    TVXCoreNFCError asTVXCoreNFCError() const;

private:
    Case kind_;
    std::uint8_t sw1_, sw2_;
};

class ChipAuthError : public Error {
public:
    enum class Case {
        mseSetATFailed,
        generalAuthenticateFailed,
        noTagConnected,
        notSupported,
        keyGenerationFailed,
        invalidChipPublicKey,
        unsupportedAlgorithm,
        keyAgreementFailed,
        keyDerivationFailed,
        // MSE:Set KAT (the triple-DES protocol) answered with an error status.
        mseSetKATFailed,
    };
    // As with the other authentication errors, the status bytes are kept as passed and only read
    // back through sw1() and sw2().
    explicit ChipAuthError(Case kind, std::uint8_t sw1 = 0, std::uint8_t sw2 = 0);
    Case kind() const { return kind_; }
    std::uint8_t sw1() const { return sw1_; }
    std::uint8_t sw2() const { return sw2_; }
    std::string errorDescription() const { return description(); }
    TVXCoreNFCError asTVXCoreNFCError() const;

private:
    Case kind_;
    std::uint8_t sw1_, sw2_;
};

}  // namespace tvx
