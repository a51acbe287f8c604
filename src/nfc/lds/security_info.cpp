/*
 * Turns the members of a security-info set into typed SecurityInfo objects, and answers name and
 * algorithm lookups for chip authentication and PACE identifiers from two static tables keyed by
 * OID string. fromASN1Item picks the class by testing the chip authentication table first, then
 * the PACE table, then the single active authentication identifier. The static to… converters
 * throw InvalidDataPassed for an OID outside their table, while getProtocolOIDString falls back to
 * the OID itself. parseInteger converts the version and optional fields. PACE operations beyond
 * these lookups throw NotYetSupported.
 */
#include "nfc/lds/security_info.h"

#include <limits>
#include <map>

#include "nfc/chip/document_reading_error.h"

namespace tvx {

namespace {

struct CARow {
    const char* name;
    const char* keyAgreement;
    const char* cipher;
    std::int64_t keyLength;
};

// Built once on first use as a function-local static; maps each chip authentication OID to its
// name, key agreement, cipher and key length in bits.
const std::map<std::string, CARow>& caTable() {
    static const std::map<std::string, CARow> table = {
        {"0.4.0.127.0.7.2.2.3.1.1", {"id-CA-DH-3DES-CBC-CBC", "DH", "DESede", 128}},
        {"0.4.0.127.0.7.2.2.3.1.2", {"id-CA-DH-AES-CBC-CMAC-128", "DH", "AES", 128}},
        {"0.4.0.127.0.7.2.2.3.1.3", {"id-CA-DH-AES-CBC-CMAC-192", "DH", "AES", 192}},
        {"0.4.0.127.0.7.2.2.3.1.4", {"id-CA-DH-AES-CBC-CMAC-256", "DH", "AES", 256}},
        {"0.4.0.127.0.7.2.2.3.2.1", {"id-CA-ECDH-3DES-CBC-CBC", "ECDH", "DESede", 128}},
        {"0.4.0.127.0.7.2.2.3.2.2", {"id-CA-ECDH-AES-CBC-CMAC-128", "ECDH", "AES", 128}},
        {"0.4.0.127.0.7.2.2.3.2.3", {"id-CA-ECDH-AES-CBC-CMAC-192", "ECDH", "AES", 192}},
        {"0.4.0.127.0.7.2.2.3.2.4", {"id-CA-ECDH-AES-CBC-CMAC-256", "ECDH", "AES", 256}},
    };
    return table;
}

struct PACERow {
    const char* name;
    PACEMappingType mapping;
    const char* keyAgreement;
    const char* cipher;
    const char* digest;
    std::int64_t keyLength;
};

// Common prefix of every PACE OID; the table and knownOIDs append a group and a number to it, e.g.
// group ".2" with number ".3" gives paceBase() + ".2.3".
const std::string& paceBase() {
    static const std::string base = "0.4.0.127.0.7.2.2.4";
    return base;
}

const std::map<std::string, PACERow>& paceTable() {
    // Filled by an immediately invoked lambda so the keys can be concatenated from paceBase; the
    // table has no group .5, and group .6 starts at .2.
    static const std::map<std::string, PACERow> table = [] {
        const std::string b = paceBase();
        using M = PACEMappingType;
        return std::map<std::string, PACERow>{
            {b + ".1.1", {"id-PACE-DH-GM-3DES-CBC-CBC", M::GM, "DH", "DESede", "SHA-1", 128}},
            {b + ".1.2", {"id-PACE-DH-GM-AES-CBC-CMAC-128", M::GM, "DH", "AES", "SHA-1", 128}},
            {b + ".1.3", {"id-PACE-DH-GM-AES-CBC-CMAC-192", M::GM, "DH", "AES", "SHA-256", 192}},
            {b + ".1.4", {"id-PACE-DH-GM-AES-CBC-CMAC-256", M::GM, "DH", "AES", "SHA-256", 256}},
            {b + ".2.1", {"id-PACE-ECDH-GM-3DES-CBC-CBC", M::GM, "ECDH", "DESede", "SHA-1", 128}},
            {b + ".2.2", {"id-PACE-ECDH-GM-AES-CBC-CMAC-128", M::GM, "ECDH", "AES", "SHA-1", 128}},
            {b + ".2.3", {"id-PACE-ECDH-GM-AES-CBC-CMAC-192", M::GM, "ECDH", "AES", "SHA-256", 192}},
            {b + ".2.4", {"id-PACE-ECDH-GM-AES-CBC-CMAC-256", M::GM, "ECDH", "AES", "SHA-256", 256}},
            {b + ".3.1", {"id-PACE-DH-IM-3DES-CBC-CBC", M::IM, "DH", "DESede", "SHA-1", 128}},
            {b + ".3.2", {"id-PACE-DH-IM-AES-CBC-CMAC-128", M::IM, "DH", "AES", "SHA-1", 128}},
            {b + ".3.3", {"id-PACE-DH-IM-AES-CBC-CMAC-192", M::IM, "DH", "AES", "SHA-256", 192}},
            {b + ".3.4", {"id-PACE_DH-IM-AES-CBC-CMAC-256", M::IM, "DH", "AES", "SHA-256", 256}},
            {b + ".4.1", {"id-PACE-ECDH-IM_3DES-CBC-CBC", M::IM, "ECDH", "DESede", "SHA-1", 128}},
            {b + ".4.2", {"id-PACE-ECDH-IM-AES-CBC-CMAC-128", M::IM, "ECDH", "AES", "SHA-1", 128}},
            {b + ".4.3", {"id-PACE-ECDH-IM-AES-CBC-CMAC-192", M::IM, "ECDH", "AES", "SHA-256", 192}},
            {b + ".4.4", {"id-PACE-ECDH-IM-AES-CBC-CMAC-256", M::IM, "ECDH", "AES", "SHA-256", 256}},
            {b + ".6.2", {"id-PACE-ECDH-CAM-AES-CBC-CMAC-128", M::CAM, "ECDH", "AES", "SHA-1", 128}},
            {b + ".6.3", {"id-PACE-ECDH-CAM-AES-CBC-CMAC-192", M::CAM, "ECDH", "AES", "SHA-256", 192}},
            {b + ".6.4", {"id-PACE-ECDH-CAM-AES-CBC-CMAC-256", M::CAM, "ECDH", "AES", "SHA-256", 256}},
        };
    }();
    return table;
}

template <class Row>
const Row& lookup(const std::map<std::string, Row>& table, const std::string& oid, const char* message) {
    const auto found = table.find(oid);
    if (found == table.end()) throw DocumentReadingError::InvalidDataPassed(message);
    return found->second;
}

constexpr const char* kPACENotSupported = "PACE not supported in this build";

}  // namespace

std::optional<std::int64_t> parseInteger(const std::string& text, int radix) {
    std::size_t i = 0;
    bool negative = false;
    // Consumes one leading sign; a text that is empty or is only a sign is rejected.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    // Accumulate as a negative number so that the smallest 64-bit value fits.
    std::int64_t value = 0;
    const std::int64_t limit = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        // Letters a to f in either case give digits 10 to 15, and any digit not below the radix
        // rejects the text, so radix 10 refuses "1a".
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0 || digit >= radix) return std::nullopt;
        // Overflow test before multiplying: value * radix - digit must stay at or above limit, and
        // division rounding toward zero makes this bound exact for these negative operands.
        if (value < (limit + digit) / radix) return std::nullopt;
        value = value * radix - digit;
    }
    // The negation is undone only for positive input; the minimum value has no positive
    // counterpart and is rejected. For example, "ff" in radix 16 accumulates -255 and returns 255.
    if (!negative) {
        if (value == limit) return std::nullopt;
        return -value;
    }
    return value;
}

std::shared_ptr<SecurityInfo> SecurityInfo::fromASN1Item(const ASN1Item& item) {
    // Needs at least an OID and a required field; the optional field is read only when there are
    // exactly three children.
    if (item.children.size() < 2) return nullptr;
    const std::string oid = item.children[0]->value;
    const ASN1Item& required = *item.children[1];
    const ASN1Item* optional = item.children.size() == 3 ? item.children[2].get() : nullptr;
    // These two OIDs, which ChipAuthenticationPublicKeyInfo names id-PK-DH and id-PK-ECDH, yield
    // no info here.
    if (oid == "0.4.0.127.0.7.2.2.1.1" || oid == "0.4.0.127.0.7.2.2.1.2") return nullptr;
    // A version that is not a decimal integer becomes -1 instead of rejecting the element; the
    // optional field is read as hex and is none when it cannot be parsed.
    const std::int64_t version = parseInteger(required.value, 10).value_or(-1);
    const std::optional<std::int64_t> optionalHex =
        optional ? parseInteger(optional->value, 16) : std::optional<std::int64_t>();
    if (ChipAuthenticationInfo::isKnownOID(oid)) return std::make_shared<ChipAuthenticationInfo>(oid, version, optionalHex);
    if (PACEInfo::isKnownOID(oid)) return std::make_shared<PACEInfo>(oid, version, optionalHex);
    if (oid == "2.23.136.1.1.5") {
        // For active authentication the optional field is kept as text rather than parsed as a
        // number.
        return std::make_shared<ActiveAuthenticationInfo>(
            oid, version, optional ? std::optional<std::string>(optional->value) : std::nullopt);
    }
    return nullptr;
}

std::string ActiveAuthenticationInfo::getProtocolOIDString() const {
    return oid == "2.23.136.1.1.5" ? "id-AA" : oid;
}

std::string ChipAuthenticationPublicKeyInfo::getProtocolOIDString() const {
    if (oid == "0.4.0.127.0.7.2.2.1.1") return "id-PK-DH";
    if (oid == "0.4.0.127.0.7.2.2.1.2") return "id-PK-ECDH";
    return oid;
}

std::string ChipAuthenticationInfo::getProtocolOIDString() const {
    const auto found = caTable().find(oid);
    return found == caTable().end() ? oid : found->second.name;
}
bool ChipAuthenticationInfo::isKnownOID(const std::string& oid) { return caTable().count(oid) > 0; }
std::string ChipAuthenticationInfo::toKeyAgreementAlgorithm(const std::string& oid) {
    return lookup(caTable(), oid, "Unable to lookup key agreement algorithm - invalid oid").keyAgreement;
}
std::string ChipAuthenticationInfo::toCipherAlgorithm(const std::string& oid) {
    return lookup(caTable(), oid, "Unable to lookup cipher algorithm - invalid oid").cipher;
}
std::int64_t ChipAuthenticationInfo::toKeyLength(const std::string& oid) {
    return lookup(caTable(), oid, "Unable to get key length - invalid oid").keyLength;
}

std::string PACEInfo::getProtocolOIDString() const {
    const auto found = paceTable().find(oid);
    return found == paceTable().end() ? oid : found->second.name;
}
bool PACEInfo::isKnownOID(const std::string& oid) { return paceTable().count(oid) > 0; }
PACEMappingType PACEInfo::toMappingType(const std::string& oid) {
    return lookup(paceTable(), oid, "Unable to lookup mapping type - invalid oid").mapping;
}
std::string PACEInfo::toKeyAgreementAlgorithm(const std::string& oid) {
    return lookup(paceTable(), oid, "Unable to lookup key agreement algorithm - invalid oid").keyAgreement;
}
std::string PACEInfo::toCipherAlgorithm(const std::string& oid) {
    return lookup(paceTable(), oid, "Unable to lookup cipher algorithm - invalid oid").cipher;
}
std::string PACEInfo::toDigestAlgorithm(const std::string& oid) {
    return lookup(paceTable(), oid, "Unable to lookup digest algorithm - invalid oid").digest;
}
std::int64_t PACEInfo::toKeyLength(const std::string& oid) {
    return lookup(paceTable(), oid, "Unable to get key length - invalid oid").keyLength;
}
// Every PACE computation path throws NotYetSupported, whatever the parameter id.
std::int32_t PACEInfo::getParameterSpec(std::int64_t) { throw DocumentReadingError::NotYetSupported(kPACENotSupported); }
std::int32_t PACEInfo::getParameterSpec() const { throw DocumentReadingError::NotYetSupported(kPACENotSupported); }
platform::PublicKey PACEInfo::createMappingKey() const {
    throw DocumentReadingError::NotYetSupported(kPACENotSupported);
}

const std::vector<std::string>& PACEInfo::knownOIDs() {
    static const std::vector<std::string> oids = [] {
        std::vector<std::string> out;
        // Groups are emitted in the order .1, .3, .2, .4, each with numbers .1 to .4, then .6 with
        // .2 to .4: sixteen plus three identifiers.
        for (const char* group : {".1", ".3", ".2", ".4"})
            for (const char* n : {".1", ".2", ".3", ".4"}) out.push_back(paceBase() + group + n);
        for (const char* n : {".2", ".3", ".4"}) out.push_back(paceBase() + ".6" + n);
        return out;
    }();
    return oids;
}

}  // namespace tvx
