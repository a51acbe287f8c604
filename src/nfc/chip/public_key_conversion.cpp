/*
 * Builds platform public-key objects from raw key bytes and writes the small DER it needs to do
 * so. EC keys are tried first as an X9.63 point, then as a SubjectPublicKeyInfo. RSA keys are
 * tried as a SubjectPublicKeyInfo. A PKCS#1 RSAPublicKey is first checked by isPKCS1RSAPublicKey,
 * then wrapped in a new SubjectPublicKeyInfo built from derSequence, rsaAlgorithmIdentifier and
 * derBitString, and parsed again. Any key that cannot be read throws
 * ChipCryptoError(invalidKeyFormat).
 */
#include "nfc/chip/public_key_conversion.h"

#include <stdexcept>

namespace tvx {

namespace {

// Reads a length field at `pos` (short form or 0x81..0x84), advancing `pos`.
bool readLength(ByteView bytes, std::size_t& pos, std::size_t& length) {
    if (pos >= bytes.size()) return false;
    const std::uint8_t first = bytes[pos++];
    if (first < 0x80) {
        length = first;
        return true;
    }
    const std::size_t count = first & 0x7F;
    // A long-form length needs one to four length bytes, all inside the buffer; 0x80 (count 0) and
    // 0x85 and above are rejected.
    if (count < 1 || count > 4 || count > bytes.size() - pos) return false;
    length = 0;
    // Big-endian assembly: 82 01 00 gives count 2 and length 256.
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | bytes[pos++];
    return true;
}

}  // namespace

platform::PublicKey ChipCryptoUtils::makeECPublicKey(ByteView bytes) {
    // A key that parses as a SubjectPublicKeyInfo but is not EC is rejected and does not fall
    // through to the RSA path.
    if (auto key = platform::PublicKey::fromX963Point(bytes)) return *key;
    if (auto key = platform::PublicKey::fromSubjectPublicKeyInfo(bytes);
        key && key->type() == platform::PublicKey::Type::ec) {
        return *key;
    }
    throw ChipCryptoError(ChipCryptoError::Kind::invalidKeyFormat);
}

platform::PublicKey ChipCryptoUtils::makeRSAPublicKey(ByteView bytes) {
    // Filters by type so that an EC SubjectPublicKeyInfo is never returned as an RSA key.
    auto asRSA = [](ByteView der) -> std::optional<platform::PublicKey> {
        auto key = platform::PublicKey::fromSubjectPublicKeyInfo(der);
        if (key && key->type() == platform::PublicKey::Type::rsa) return key;
        return std::nullopt;
    };
    if (auto key = asRSA(bytes)) return *key;
    if (isPKCS1RSAPublicKey(bytes)) {
        // Wraps the bare key as SEQUENCE { AlgorithmIdentifier, BIT STRING { key } } and parses
        // that again.
        const Bytes spki = derSequence({rsaAlgorithmIdentifier(), derBitString(bytes)});
        if (auto key = asRSA(spki)) return *key;
    }
    throw ChipCryptoError(ChipCryptoError::Kind::invalidKeyFormat);
}

bool ChipCryptoUtils::isPKCS1RSAPublicKey(ByteView bytes) {
    if (bytes.empty() || bytes[0] != 0x30) return false;
    std::size_t pos = 1, length = 0;
    if (!readLength(bytes, pos, length)) return false;
    // The outer SEQUENCE must be non-empty, and its declared content must fit in the remaining
    // bytes.
    if (length == 0 || length > bytes.size() - pos) return false;
    const std::size_t end = pos + length;
    // Exactly two INTEGERs, each with a non-zero length that stays inside the SEQUENCE.
    for (int integer = 0; integer < 2; ++integer) {
        if (pos >= end || bytes[pos] != 0x02) return false;
        ++pos;
        std::size_t intLength = 0;
        if (!readLength(bytes, pos, intLength) || intLength == 0) return false;
        if (pos > end || intLength > end - pos) return false;
        pos += intLength;
        // After the first INTEGER, bytes must remain for the second.
        if (integer == 0 && pos >= end) return false;
    }
    // Rejects any bytes left inside the SEQUENCE after the second INTEGER.
    return pos == end;
}

Bytes ChipCryptoUtils::derLength(std::uint64_t length) {
    // Short form below 128; for example, 300 becomes 82 01 2C (0x80 plus 2 digit bytes, then 01
    // 2C).
    if (length < 0x80) return {static_cast<std::uint8_t>(length)};
    if (length > 0xFFFFFFFFull) throw std::invalid_argument("DER length out of range");
    Bytes digits;
    // Digits are prepended, so they end up big-endian, with no leading zero bytes.
    for (std::uint64_t v = length; v > 0; v >>= 8) digits.insert(digits.begin(), static_cast<std::uint8_t>(v & 0xFF));
    digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 + digits.size()));
    return digits;
}

Bytes ChipCryptoUtils::derTLV(std::uint8_t tag, ByteView content) {
    Bytes out{tag};
    const Bytes length = derLength(content.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes ChipCryptoUtils::derOID(const std::vector<std::uint64_t>& arcs) {
    // The first two arcs share one byte; for 1.2 this is 40 * 1 + 2 = 42.
    if (arcs.size() < 2 || 40 * arcs[0] + arcs[1] > 255) throw std::invalid_argument("OID out of range");
    Bytes content{static_cast<std::uint8_t>(40 * arcs[0] + arcs[1])};
    for (std::size_t i = 2; i < arcs.size(); ++i) {
        Bytes groups{static_cast<std::uint8_t>(arcs[i] & 0x7F)};
        // Base-128 groups, with the high bit set on every group but the last: 840 becomes 86 48,
        // and 113549 becomes 86 F7 0D.
        for (std::uint64_t v = arcs[i] >> 7; v > 0; v >>= 7)
            groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
        content.insert(content.end(), groups.begin(), groups.end());
    }
    return derTLV(0x06, content);
}

Bytes ChipCryptoUtils::derSequence(const std::vector<Bytes>& items) {
    Bytes content;
    for (const Bytes& item : items) content.insert(content.end(), item.begin(), item.end());
    return derTLV(0x30, content);
}

Bytes ChipCryptoUtils::rsaAlgorithmIdentifier() {
    // The parameters are an ASN.1 NULL (05 00).
    return derSequence({derOID({1, 2, 840, 113549, 1, 1, 1}), Bytes{0x05, 0x00}});
}

Bytes ChipCryptoUtils::derBitString(ByteView content) {
    // The leading 00 is the unused-bits count.
    Bytes value{0x00};
    value.insert(value.end(), content.begin(), content.end());
    return derTLV(0x03, value);
}

}  // namespace tvx
