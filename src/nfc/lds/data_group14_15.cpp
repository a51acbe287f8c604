/*
 * Reads DG15's public key. extractECPublicKey first walks a body shaped like SubjectPublicKeyInfo
 * for the curve OID and key bit string. If that fails, it falls back to a byte scan that needs one
 * of three listed curve OIDs. parse keeps the point and curve text. For curves outside the list,
 * and only when skipSecKeyParsing is false, it then asks for a platform EC key and then an RSA
 * key.
 */
#include "nfc/lds/data_group14_15.h"

#include <algorithm>

#include "nfc/chip/public_key_conversion.h"

namespace tvx {

// Shared by every DG15 and read during each parse, so it must be set before files are parsed.
std::atomic<bool> DataGroup15::skipSecKeyParsing{true};

namespace {

// OID content bytes, in upper-case hex, that mark isBrainpoolCurve; they are compared as text and
// searched for as bytes.
constexpr const char* kBrainpoolCurves[] = {"2B2403030208010107", "2B240303020801010B", "2B240303020801010D"};

// (value, size of the length field) of the length field at `at`; never reads past the end.
std::pair<std::size_t, std::size_t> lengthAt(ByteView bytes, std::size_t at) {
    // Past the end gives no value and no field; a long form with too few bytes left, or any other
    // first byte, gives value 0 with a one-byte field.
    if (at >= bytes.size()) return {0, 0};
    const std::size_t left = bytes.size() - at;
    const std::uint8_t b = bytes[at];
    if (b < 0x80) return {b, 1};
    if (b == 0x81 && left >= 2) return {bytes[at + 1], 2};
    // For example, 82 01 04 gives (260, 3).
    if (b == 0x82 && left >= 3) return {static_cast<std::size_t>((bytes[at + 1] << 8) | bytes[at + 2]), 3};
    return {0, 1};
}

// Content of the BIT STRING at `t` without its unused-bits byte; none when it does not fit.
std::optional<Bytes> bitStringContent(ByteView bytes, std::size_t t) {
    // t is the index of the 0x03 tag and the unused-bits byte is dropped: 03 03 00 AA BB yields AA
    // BB. A zero length, or content running past the end, gives none.
    if (bytes.size() < 2 || t >= bytes.size() - 2) return std::nullopt;
    const auto [length, fieldSize] = lengthAt(bytes, t + 1);
    const std::size_t u = t + 1 + fieldSize;
    if (u >= bytes.size() || length > bytes.size() - u || length == 0) return std::nullopt;
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(u + 1), bytes.begin() + static_cast<std::ptrdiff_t>(u + length));
}

std::optional<std::size_t> find03(ByteView bytes, std::size_t from) {
    // A plain byte scan that does not know about tags: a 0x03 inside a length or a value is taken
    // as the tag.
    for (std::size_t i = from; i < bytes.size(); ++i)
        if (bytes[i] == 0x03) return i;
    return std::nullopt;
}

// Skips the header of an optional outer SEQUENCE, then needs the algorithm SEQUENCE to start with
// two OIDs. The first OID is stepped over and the second is the curve, so curve parameters in any
// other form make the walk fail.
std::optional<std::pair<Bytes, std::string>> structuredWalk(ByteView b) {
    const std::size_t n = b.size();
    std::size_t p = 0;
    if (b[0] == 0x30) {
        p = 1 + lengthAt(b, 1).second;
        if (p >= n) return std::nullopt;
    }
    if (b[p] != 0x30) return std::nullopt;
    const auto [A, a] = lengthAt(b, p + 1);
    const std::size_t q = p + 1 + a;
    if (q >= n || b[q] != 0x06) return std::nullopt;
    const auto [B, bb] = lengthAt(b, q + 1);
    const std::size_t r = q + 1 + bb + B;
    if (r >= n || b[r] != 0x06) return std::nullopt;
    const auto [C, c] = lengthAt(b, r + 1);
    const std::size_t s = r + 1 + c;
    if (s > n || C > n - s) return std::nullopt;
    const std::string curve = platform::toHexUpper(b.subspan(s, C));
    // The key scan starts after the algorithm SEQUENCE, so bytes inside the OIDs are not mistaken
    // for the bit string tag.
    const std::size_t algorithmEnd = p + 1 + a + A;
    if (algorithmEnd >= n) return std::nullopt;
    const auto t = find03(b, algorithmEnd);
    if (!t) return std::nullopt;
    auto content = bitStringContent(b, *t);
    if (!content || content->empty()) return std::nullopt;
    return std::make_pair(std::move(*content), curve);
}

}  // namespace

void DataGroup14::parse(const Bytes&) {
    asn1_ = std::make_shared<ASN1Item>("0:d=0  hl=0 l=0 cons: SEQUENCE");
    for (const auto& member : asn1_->children) {
        if (auto info = SecurityInfo::fromASN1Item(*member)) securityInfos_.push_back(std::move(info));
    }
}

std::optional<std::pair<Bytes, std::string>> DataGroup15::extractECPublicKey(ByteView b) {
    // The structured reading wins, and the scan below runs only when it gives none.
    if (b.size() < 5) return std::nullopt;
    if (auto found = structuredWalk(b)) return found;
    const auto t = find03(b, 0);
    if (!t) return std::nullopt;
    auto content = bitStringContent(b, *t);
    if (!content || content->empty()) return std::nullopt;
    // The curve is the first listed OID found anywhere in the bytes; with none of them present the
    // scan gives none even if a bit string was found.
    for (const char* curve : kBrainpoolCurves) {
        const Bytes oid = platform::fromHex(curve);
        if (std::search(b.begin(), b.end(), oid.begin(), oid.end()) != b.end())
            return std::make_pair(std::move(*content), std::string(curve));
    }
    return std::nullopt;
}

void DataGroup15::parse(const Bytes&) {
    if (auto key = extractECPublicKey(body())) {
        rawPublicKeyBytes_ = key->first;
        curveOID_ = key->second;
        // A listed curve ends parsing here, so no platform key object is made for it whatever
        // skipSecKeyParsing holds.
        if (std::any_of(std::begin(kBrainpoolCurves), std::end(kBrainpoolCurves),
                        [&](const char* c) { return key->second == c; })) {
            isBrainpoolCurve_ = true;
            return;
        }
    }
    if (skipSecKeyParsing.load()) return;
    // EC is tried before RSA; a ChipCryptoError leaves that key empty instead of failing the
    // parse.
    try {
        ecdsaPublicKey_ = ChipCryptoUtils::makeECPublicKey(body());
        return;
    } catch (const ChipCryptoError&) {
    }
    try {
        rsaPublicKey_ = ChipCryptoUtils::makeRSAPublicKey(body());
    } catch (const ChipCryptoError&) {
    }
}

}  // namespace tvx
