#pragma once
// TVXCoreNFCError: the public error of chip reading, with its stable code "NFC_<n>", English
// description, optional failure reason and recovery suggestion, and classification flags.
// Two values are equal when their codes are equal; payloads do not take part.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/foundation/error.h"

namespace tvx {

class TVXCoreNFCError : public Error {
public:
    enum class Case {
        // 1 session
        notSupported, sessionUnavailable, timeout, userCanceled, sessionInvalidated,
        // 2 tag
        noTagConnected, tagNotValid, moreThanOneTagFound, connectionLost, connectionFailed,
        // 3 authentication
        bacFailed, paceFailed, chipAuthenticationFailed, invalidMRZKey, authenticationRequired,
        activeAuthenticationNotSupported, activeAuthenticationFailed,
        // 4 command
        commandFailed, invalidResponse, invalidResponseChecksum,
        // 5 data group
        dataGroupNotFound, dataGroupHashMismatch, unsupportedDataGroup, invalidDataGroupNumber,
        // 6 security object
        sodNotFound, sodParsingFailed, sodSignatureInvalid, sodCertificateInvalid, sodHashVerificationFailed,
        // 7 secure messaging
        secureMessagingProtectFailed, secureMessagingUnprotectFailed, secureMessagingMACFailed, do87Malformed,
        missingMandatoryFields,
        // 8 ASN.1
        asn1DecodingFailed, asn1InvalidValue, asn1UnknownTag,
        // 9 cryptography
        unsupportedCipherAlgorithm, unsupportedHashAlgorithm, unsupportedMappingType, encryptionFailed,
        decryptionFailed, keyDerivationFailed, invalidKeyFormat,
        // 10 data
        unknownImageFormat, invalidData, dataTooLarge,
        // 11 other
        notImplemented, notYetSupported, invalidRequest, unexpectedError, underlying,
    };

    // Payload of the cases that carry one; unused fields stay empty.
    struct Payload {
        std::optional<std::string> reason;       // optional reason, or the required text of a case
        std::uint8_t sw1 = 0, sw2 = 0;           // commandFailed
        std::optional<std::string> description;  // commandFailed
        std::string step;                        // paceFailed
        std::int64_t number = 0;                 // data-group cases, dataTooLarge expected max
        std::int64_t actual = 0;                 // dataTooLarge
        std::uint8_t tag = 0;                    // asn1UnknownTag
        ErrorPtr error;                          // underlying
    };

    explicit TVXCoreNFCError(Case kind);
    TVXCoreNFCError(Case kind, Payload payload);

    // Convenience constructors for the cases the protocol handlers produce.
    static TVXCoreNFCError withReason(Case kind, std::optional<std::string> reason) {
        Payload p;
        p.reason = std::move(reason);
        return TVXCoreNFCError(kind, std::move(p));
    }
    static TVXCoreNFCError commandFailedWith(std::uint8_t sw1, std::uint8_t sw2,
                                             std::optional<std::string> description = std::nullopt) {
        Payload p;
        p.sw1 = sw1;
        p.sw2 = sw2;
        p.description = std::move(description);
        return TVXCoreNFCError(Case::commandFailed, std::move(p));
    }

    Case kind() const { return kind_; }
    const Payload& payload() const { return payload_; }

    std::string errorCode() const;
    std::string errorDescription() const { return description(); }
    std::optional<std::string> failureReason() const;
    std::optional<std::string> recoverySuggestion() const;
    bool isRetryable() const;
    bool isUserActionable() const;
    bool isCritical() const;
    static constexpr const char* errorDomain = "com.tvx.tavrexkit.nfc";
    // "NSLocalizedDescription", "errorCode", and the failure reason and recovery suggestion
    // under "NSLocalizedFailureReason" and "NSLocalizedRecoverySuggestion" when present.
    std::map<std::string, std::string> errorUserInfo() const;

    friend bool operator==(const TVXCoreNFCError& a, const TVXCoreNFCError& b) {
        return a.errorCode() == b.errorCode();
    }

private:
    Case kind_;
    Payload payload_;
};

// "SW1=%02X SW2=%02X".
std::string formatStatusWord(std::uint8_t sw1, std::uint8_t sw2);

}  // namespace tvx
