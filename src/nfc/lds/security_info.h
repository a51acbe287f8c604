/*
 * Declares the security-info types for active authentication, chip authentication and its public
 * key, and PACE, all reached through the abstract SecurityInfo with its OID and display name.
 * fromASN1Item builds the matching subclass from a parsed ASN.1 element. The chip authentication
 * and PACE classes map OIDs to algorithms through static functions, and PACEInfo's instance
 * getters forward its own OID to them. CardAccess holds a parsed ASN.1 item and a read-only list
 * of infos.
 */
#pragma once
// Security infos of the chip's optional protocols (active authentication, chip
// authentication, PACE) with their fixed name and algorithm tables.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nfc/lds/asn1_item.h"
#include "platform/crypto/verify.h"

namespace tvx {

// Base of every info; getObjectIdentifier returns the raw OID and getProtocolOIDString a readable
// name, or the OID when it has none.
class SecurityInfo {
public:
    virtual ~SecurityInfo() = default;
    virtual std::string getObjectIdentifier() const = 0;
    virtual std::string getProtocolOIDString() const = 0;

    // Builds the info of one member of a security-info set; none for an unknown element.
    static std::shared_ptr<SecurityInfo> fromASN1Item(const ASN1Item& item);
};

class ActiveAuthenticationInfo : public SecurityInfo {
public:
    ActiveAuthenticationInfo(std::string oid, std::int64_t version, std::optional<std::string> signatureAlgorithmOID)
        : oid(std::move(oid)), version(version), signatureAlgorithmOID(std::move(signatureAlgorithmOID)) {}
    std::string getObjectIdentifier() const override { return oid; }
    std::string getProtocolOIDString() const override;

    std::string oid;
    std::int64_t version;
    // Text of the optional third field, kept unparsed; none unless the element had exactly three
    // children.
    std::optional<std::string> signatureAlgorithmOID;
};

class ChipAuthenticationInfo : public SecurityInfo {
public:
    ChipAuthenticationInfo(std::string oid, std::int64_t version, std::optional<std::int64_t> keyId)
        : oid(std::move(oid)), version(version), keyId(keyId) {}
    std::string getObjectIdentifier() const override { return oid; }
    std::string getProtocolOIDString() const override;
    // A missing key id reads as 0, so callers cannot tell an absent id from an explicit zero.
    std::int64_t getKeyId() const { return keyId.value_or(0); }

    static bool isKnownOID(const std::string& oid);
    // Throw DocumentReadingError::InvalidDataPassed for an OID outside the table.
    static std::string toKeyAgreementAlgorithm(const std::string& oid);
    static std::string toCipherAlgorithm(const std::string& oid);
    static std::int64_t toKeyLength(const std::string& oid);

    std::string oid;
    std::int64_t version;
    // Parsed from the optional field as hex; none when that field is absent or is not a hex
    // integer.
    std::optional<std::int64_t> keyId;
};

// fromASN1Item never builds this class: it returns none for the two OIDs that getProtocolOIDString
// names.
class ChipAuthenticationPublicKeyInfo : public SecurityInfo {
public:
    ChipAuthenticationPublicKeyInfo(std::string oid, std::optional<platform::PublicKey> pubKey,
                                    std::optional<std::int64_t> keyId)
        : oid(std::move(oid)), pubKey(std::move(pubKey)), keyId(keyId) {}
    std::string getObjectIdentifier() const override { return oid; }
    std::string getProtocolOIDString() const override;
    std::int64_t getKeyId() const { return keyId.value_or(0); }

    std::string oid;
    std::optional<platform::PublicKey> pubKey;
    std::optional<std::int64_t> keyId;
};

enum class PACEMappingType { GM, IM, CAM };

class PACEInfo : public SecurityInfo {
public:
    // Named standard domain parameter ids that parameterId may carry; getParameterSpec throws for
    // every one of them.
    static constexpr std::int64_t PARAM_ID_GFP_1024_160 = 0;
    static constexpr std::int64_t PARAM_ID_GFP_2048_224 = 1;
    static constexpr std::int64_t PARAM_ID_GFP_2048_256 = 2;
    static constexpr std::int64_t PARAM_ID_ECP_NIST_P192_R1 = 8;
    static constexpr std::int64_t PARAM_ID_ECP_BRAINPOOL_P192_R1 = 9;
    static constexpr std::int64_t PARAM_ID_ECP_NIST_P224_R1 = 10;
    static constexpr std::int64_t PARAM_ID_ECP_BRAINPOOL_P224_R1 = 11;
    static constexpr std::int64_t PARAM_ID_ECP_NIST_P256_R1 = 12;
    static constexpr std::int64_t PARAM_ID_ECP_BRAINPOOL_P256_R1 = 13;
    static constexpr std::int64_t PARAM_ID_ECP_BRAINPOOL_P320_R1 = 14;
    static constexpr std::int64_t PARAM_ID_ECP_NIST_P384_R1 = 15;
    static constexpr std::int64_t PARAM_ID_ECP_BRAINPOOL_P384_R1 = 16;
    static constexpr std::int64_t PARAM_ID_ECP_BRAINPOOL_P512_R1 = 17;
    static constexpr std::int64_t PARAM_ID_ECP_NIST_P521_R1 = 18;

    PACEInfo(std::string oid, std::int64_t version, std::optional<std::int64_t> parameterId)
        : oid(std::move(oid)), version(version), parameterId(parameterId) {}
    std::string getObjectIdentifier() const override { return oid; }
    std::string getProtocolOIDString() const override;

    std::int64_t getVersion() const { return version; }
    std::optional<std::int64_t> getParameterId() const { return parameterId; }
    // PACE is not performed by this system: both always throw NotYetSupported.
    std::int32_t getParameterSpec() const;
    platform::PublicKey createMappingKey() const;
    // Each of these forwards oid to the matching static lookup, so it throws InvalidDataPassed if
    // oid is outside the PACE table; fromASN1Item builds PACEInfo only for table OIDs.
    PACEMappingType getMappingType() const { return toMappingType(oid); }
    std::string getKeyAgreementAlgorithm() const { return toKeyAgreementAlgorithm(oid); }
    std::string getCipherAlgorithm() const { return toCipherAlgorithm(oid); }
    std::string getDigestAlgorithm() const { return toDigestAlgorithm(oid); }
    std::int64_t getKeyLength() const { return toKeyLength(oid); }

    static bool isKnownOID(const std::string& oid);
    static PACEMappingType toMappingType(const std::string& oid);
    static std::string toKeyAgreementAlgorithm(const std::string& oid);
    static std::string toCipherAlgorithm(const std::string& oid);
    static std::string toDigestAlgorithm(const std::string& oid);
    static std::int64_t toKeyLength(const std::string& oid);
    static std::int32_t getParameterSpec(std::int64_t stdDomainParam);
    // The nineteen known PACE identifiers in table order.
    static const std::vector<std::string>& knownOIDs();

    std::string oid;
    std::int64_t version;
    // The optional third field parsed as hex, e.g. the text "0C" gives 12.
    std::optional<std::int64_t> parameterId;
};

class CardAccess {
public:
    std::shared_ptr<ASN1Item> asn1;
    // Read-only view of the infos; no member of this class adds to the private list.
    const std::vector<std::shared_ptr<SecurityInfo>>& securityInfos() const { return securityInfos_; }

private:
    std::vector<std::shared_ptr<SecurityInfo>> securityInfos_;
};

// A whole text as an optionally signed integer of the radix; none when it is not one or does
// not fit 64 bits.
std::optional<std::int64_t> parseInteger(const std::string& text, int radix);

}  // namespace tvx
