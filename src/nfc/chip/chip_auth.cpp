/*
 * Carries out chip authentication over an ISO 7816 tag. It reads the key-agreement protocol, the
 * curve and the chip's static public key from DG14 bytes, creates an ephemeral key pair on that
 * curve, and sends it to the chip through secure-messaging APDUs. The 3DES protocol sends the key
 * in a single MSE Set KAT command. The other protocols first send MSE Set AT with the protocol
 * OID, then General Authenticate carrying the key. Once the chip accepts, ECDH against the DG14
 * key yields a secret, and session keys derived from it replace those in the shared
 * secure-messaging object.
 */
#include "nfc/chip/chip_auth.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>

#include "nfc/chip/asn1.h"
#include "nfc/chip/brainpool.h"
#include "nfc/chip/protocol_errors.h"
#include "platform/crypto/digest.h"

namespace tvx {

namespace {

using Err = ChipAuthError::Case;

// One row per supported protocol: its name, the hex text stored as keyAgreementOID, those bytes
// decoded once, and the cipher suite it selects.
struct Protocol {
    const char* name;
    const char* hex;
    Bytes content;
    CryptoSuite cipher;
};

// Built on first use. Row order matters: DG14 parsing takes the first row whose bytes appear, and
// row 0 is the default.
const std::array<Protocol, 4>& protocols() {
    static const std::array<Protocol, 4> table{{
        {"id-ca-ecdh-3des-cbc-cbc", "04007F00070202030201", platform::fromHex("04007F00070202030201"),
         CryptoSuite::tripledes},
        {"id-ca-ecdh-aes-cbc-cmac-128", "04007F00070202030202", platform::fromHex("04007F00070202030202"),
         CryptoSuite::aes128},
        {"id-ca-ecdh-aes-cbc-cmac-192", "04007F00070202030203", platform::fromHex("04007F00070202030203"),
         CryptoSuite::aes192},
        {"id-ca-ecdh-aes-cbc-cmac-256", "04007F00070202030204", platform::fromHex("04007F00070202030204"),
         CryptoSuite::aes256},
    }};
    return table;
}

// Same first-match rule: the first row whose content bytes appear anywhere in DG14 names the
// curve.
const std::array<std::pair<Bytes, ChipAuthCurve>, 5>& curveOids() {
    static const std::array<std::pair<Bytes, ChipAuthCurve>, 5> table{{
        {platform::fromHex("2A8648CE3D030107"), ChipAuthCurve::p256},
        {platform::fromHex("2B81040022"), ChipAuthCurve::p384},
        {platform::fromHex("2B81040023"), ChipAuthCurve::p521},
        {platform::fromHex("2B2403030208010107"), ChipAuthCurve::brainpoolP256r1},
        {platform::fromHex("2B240303020801010B"), ChipAuthCurve::brainpoolP384r1},
    }};
    return table;
}

// Position of the first occurrence of `needle` at or after `from`, or nothing.
std::optional<std::size_t> find(ByteView haystack, ByteView needle, std::size_t from = 0) {
    // An empty needle would match at every position, so it is rejected. A `from` equal to the size
    // searches nothing and yields nothing.
    if (needle.empty() || from > haystack.size()) return std::nullopt;
    auto begin = haystack.begin() + static_cast<std::ptrdiff_t>(from);
    auto it = std::search(begin, haystack.end(), std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
    if (it == haystack.end()) return std::nullopt;
    // The offset counts from the start of the whole haystack, not from `from`.
    return static_cast<std::size_t>(it - haystack.begin());
}

bool allBytes(ByteView data, std::uint8_t value) {
    return std::all_of(data.begin(), data.end(), [value](std::uint8_t b) { return b == value; });
}

// Lengths of uncompressed points, 1 + 2·coordinateSize: 65 for 32-byte, 97 for 48-byte and 133 for
// 66-byte coordinates. The Brainpool curves share the first two lengths, so length alone maps only
// to the NIST curves.
std::optional<ChipAuthCurve> curveForPointLength(std::size_t length) {
    switch (length) {
        case 65: return ChipAuthCurve::p256;
        case 97: return ChipAuthCurve::p384;
        case 133: return ChipAuthCurve::p521;
        default: return std::nullopt;
    }
}

// The key of a ChipAuthenticationPublicKeyInfo whose protocol OID starts at `oidContent`:
// SEQUENCE { OID, SubjectPublicKeyInfo { AlgorithmIdentifier, BIT STRING }, ... }.
std::optional<Bytes> structuredKey(ByteView dg14, std::size_t start, std::size_t oidContent) {
    using Parser = TVXCoreNFCASN1Parser;
    // The SEQUENCE tag sits 4 to 6 bytes before the OID content: tag, one to three length bytes,
    // then 0x06 and the OID length. E.g. 30 82 01 2C 06 0A puts the 0x30 six bytes back.
    for (std::size_t back = 4; back <= 6 && back <= oidContent; ++back) {
        const std::size_t at = oidContent - back;
        // Candidates before `start` lie in the outer DG14 and SET headers and are skipped.
        if (at < start || dg14[at] != 0x30) continue;
        auto nodes = Parser::parse(dg14.subspan(at));
        // A parse failure simply moves on to the next offset.
        if (nodes.empty()) continue;
        auto info = nodes.front().children();
        if (info.size() < 2 || info[0].tag != 0x06 || info[1].tag != 0x30) continue;
        // The protocol OID must be the id-PK one found at `oidContent`.
        if (info[0].value.size() < 8 || !std::equal(info[0].value.begin(), info[0].value.begin() + 8,
                                                     dg14.begin() + static_cast<std::ptrdiff_t>(oidContent))) {
            continue;
        }
        // The second element of SubjectPublicKeyInfo must be a BIT STRING with an unused-bits byte
        // and at least one more byte.
        auto spki = info[1].children();
        if (spki.size() < 2 || spki[1].tag != 0x03 || spki[1].value.size() < 2) continue;
        // Drops the unused-bits byte, leaving the encoded point.
        return Bytes(spki[1].value.begin() + 1, spki[1].value.end());
    }
    return std::nullopt;
}

}  // namespace

std::size_t coordinateSize(ChipAuthCurve curve) {
    switch (curve) {
        case ChipAuthCurve::p256:
        case ChipAuthCurve::brainpoolP256r1: return 32;
        case ChipAuthCurve::p384:
        case ChipAuthCurve::brainpoolP384r1: return 48;
        case ChipAuthCurve::p521: return 66;
    }
    // Reached only for a value outside the enum's cases, which is treated as having 32-byte
    // coordinates.
    return 32;
}

// Tag, then the DER length in one, two or three bytes, then the value. E.g. a 65-byte key gives
// 0x41, a 133-byte key gives 0x81 0x85, and a 300-byte value gives 0x82 0x01 0x2C.
Bytes encodeShortTLV(std::uint8_t tag, ByteView value) {
    Bytes out{tag};
    const std::size_t n = value.size();
    if (n < 128) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 256) {
        out.push_back(0x81);
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Returns (length, bytes used by the length field). (0, 0) marks empty input, the indefinite form
// 0x80, more than eight length bytes, or too few bytes. E.g. 82 01 00 gives (256, 3).
std::pair<std::size_t, std::size_t> parseBERLength(ByteView data) {
    if (data.empty()) return {0, 0};
    const std::uint8_t first = data[0];
    if (first < 0x80) return {first, 1};
    if (first == 0x80 || first > 0x88) return {0, 0};
    const std::size_t count = first & 0x7F;
    if (data.size() - 1 < count) return {0, 0};
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | data[1 + i];
    // Matters only where size_t is narrower than 64 bits.
    if (value > SIZE_MAX) return {0, 0};
    return {static_cast<std::size_t>(value), 1 + count};
}

// Tries four readings in order: a protocol name in any case, the protocol hex text with spaces and
// colons removed, a dotted decimal OID encoded to DER content, and finally loose hex.
Bytes oidContentBytes(std::string_view oid) {
    std::string lower(oid);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& p : protocols()) {
        if (lower == p.name) return p.content;
    }
    std::string cleaned;
    for (char c : oid) {
        // Spaces and colons are dropped and letters upper-cased, so colon-separated lower-case hex
        // still matches a table row.
        if (c != ' ' && c != ':') cleaned.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    for (const auto& p : protocols()) {
        if (cleaned == p.hex) return p.content;
    }
    if (oid.find('.') != std::string_view::npos) {
        std::vector<std::uint64_t> arcs;
        std::size_t start = 0;
        const std::string text(oid);
        // Using <= makes the loop visit the part after the last dot, including an empty part after
        // a trailing dot.
        while (start <= text.size()) {
            std::size_t end = text.find('.', start);
            if (end == std::string::npos) end = text.size();
            const std::string part = text.substr(start, end - start);
            // At most 19 digits keeps stoull below 2^64. Empty or non-numeric parts are skipped,
            // not rejected.
            const bool decimal = !part.empty() && part.size() <= 19 &&
                                 std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); });
            if (decimal) arcs.push_back(std::stoull(part));
            start = end + 1;
        }
        // The first arc must be 0, 1 or 2, and when it is below 2 the second arc must be under 40,
        // so 40·a0 + a1 decodes back to a single pair.
        if (arcs.size() >= 2 && arcs[0] <= 2 && (arcs[0] == 2 || arcs[1] < 40)) {
            Bytes out;
            // Base-128, most significant group first, with the high bit set on every group but the
            // last; e.g. 2.999 gives 40·2 + 999 = 1079, encoded as 0x88 0x37.
            auto encode = [&out](std::uint64_t value) {
                Bytes groups{static_cast<std::uint8_t>(value & 0x7F)};
                for (value >>= 7; value > 0; value >>= 7) groups.push_back(static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
                out.insert(out.end(), groups.rbegin(), groups.rend());
            };
            encode(40 * arcs[0] + arcs[1]);
            for (std::size_t i = 2; i < arcs.size(); ++i) encode(arcs[i]);
            return out;
        }
    }
    // Loose-hex fallback: valid pairs are decoded, a pair with a non-hex digit is dropped, and an
    // odd final digit becomes a byte of its own value.
    Bytes out;
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::size_t i = 0;
    for (; i + 1 < cleaned.size(); i += 2) {
        const int hi = hexValue(cleaned[i]), lo = hexValue(cleaned[i + 1]);
        if (hi >= 0 && lo >= 0) out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    if (i < cleaned.size() && hexValue(cleaned[i]) >= 0) out.push_back(static_cast<std::uint8_t>(hexValue(cleaned[i])));
    return out;
}

// Compares decoded content bytes, so every spelling oidContentBytes accepts selects the same
// cipher. An unknown protocol gives nothing.
std::optional<CryptoSuite> cipherForKeyAgreementOID(std::string_view oid) {
    const Bytes content = oidContentBytes(oid);
    for (const auto& p : protocols()) {
        if (content == p.content) return p.cipher;
    }
    return std::nullopt;
}

std::optional<ChipAuthenticationParameters> parseChipAuthenticationParameters(ByteView dg14) {
    // Input shorter than five bytes is rejected outright.
    if (dg14.size() < 5) return std::nullopt;
    std::size_t s = 0;
    // For a 0x6E-wrapped DG14, s skips the outer tag and length and then a 0x31 SET header, so the
    // structured key search starts inside the set; e.g. 6E 82 01 20 31 82 01 1C gives s = 8.
    if (dg14[0] == 0x6E) {
        s = 1 + parseBERLength(dg14.subspan(1)).second;
        if (s < dg14.size() && dg14[s] == 0x31) s += 1 + parseBERLength(dg14.subspan(s + 1)).second;
    }
    // A malformed length can push s past the end; clamping keeps it a valid start for find and
    // structuredKey.
    s = std::min(s, dg14.size());

    ChipAuthenticationParameters params;
    // With no protocol OID found, row 0, the 3DES protocol, is assumed.
    params.keyAgreementOID = protocols()[0].hex;
    for (const auto& p : protocols()) {
        // The protocol and curve OIDs are searched from offset 0, not from s.
        if (find(dg14, p.content)) {
            params.keyAgreementOID = p.hex;
            break;
        }
    }
    std::optional<ChipAuthCurve> namedCurve;
    for (const auto& [content, curve] : curveOids()) {
        if (find(dg14, content)) {
            namedCurve = curve;
            break;
        }
    }

    // The prefix shared by the public-key info OIDs; its first hit at or after s anchors the
    // structured parse.
    static const Bytes publicKeyPrefix = platform::fromHex("04007F0007020201");
    if (auto match = find(dg14, publicKeyPrefix, s)) {
        if (auto key = structuredKey(dg14, s, *match)) {
            params.chipPublicKey = std::move(*key);
            // A named curve wins. Otherwise the key length decides, and a length that matches no
            // NIST curve defaults to brainpoolP256r1.
            params.curve = namedCurve ? *namedCurve
                                      : curveForPointLength(params.chipPublicKey.size()).value_or(ChipAuthCurve::brainpoolP256r1);
            return params;
        }
    }

    // Fallback: the first plausible uncompressed point.
    std::vector<std::size_t> lengths;
    // With a named curve only its point length is tried; otherwise each NIST length is tried in
    // turn.
    if (namedCurve) {
        lengths.push_back(2 * coordinateSize(*namedCurve) + 1);
    } else {
        lengths = {65, 97, 133};
    }
    for (std::size_t length : lengths) {
        if (length > dg14.size()) continue;
        const std::size_t h = (length - 1) / 2;
        // Scans for a 0x04 byte followed by an X and a Y of h bytes each. Candidates whose X or Y
        // is all 0x00 or all 0xFF are skipped, and the first one that remains is taken whole.
        for (std::size_t j = 0; j + length <= dg14.size(); ++j) {
            if (dg14[j] != 0x04) continue;
            const ByteView x = dg14.subspan(j + 1, h), y = dg14.subspan(j + 1 + h, h);
            if (allBytes(x, 0x00) || allBytes(x, 0xFF) || allBytes(y, 0x00) || allBytes(y, 0xFF)) continue;
            params.chipPublicKey.assign(dg14.begin() + static_cast<std::ptrdiff_t>(j),
                                        dg14.begin() + static_cast<std::ptrdiff_t>(j + length));
            params.curve = namedCurve ? *namedCurve : curveForPointLength(length).value_or(ChipAuthCurve::p256);
            return params;
        }
    }
    return std::nullopt;
}


// Brainpool keys are returned as a raw big-endian scalar in the Bytes alternative, NIST keys as a
// platform key object. Any CryptoError, including a failure of the random source, becomes
// keyGenerationFailed.
TVXCoreNFCChipAuthHandler::EphemeralKeyPair TVXCoreNFCChipAuthHandler::generateEphemeralKeyPair(ChipAuthCurve curve) {
    try {
        switch (curve) {
            case ChipAuthCurve::brainpoolP256r1:
            case ChipAuthCurve::brainpoolP384r1: {
                const auto& params =
                    curve == ChipAuthCurve::brainpoolP256r1 ? brainpoolP256r1() : brainpoolP384r1();
                auto pair = generateBrainpoolKeyPair(params);
                return EphemeralKeyPair{std::move(pair.privateKey), std::move(pair.publicKey)};
            }
            case ChipAuthCurve::p256:
            case ChipAuthCurve::p384:
            case ChipAuthCurve::p521: {
                const auto nist = curve == ChipAuthCurve::p256   ? platform::NistCurve::p256
                                  : curve == ChipAuthCurve::p384 ? platform::NistCurve::p384
                                                                 : platform::NistCurve::p521;
                auto key = platform::EcPrivateKey::generate(nist);
                Bytes publicKey = key->publicKeyUncompressed();
                return EphemeralKeyPair{std::move(key), std::move(publicKey)};
            }
        }
    } catch (const platform::CryptoError&) {
    }
    // Also reached when the switch matches no case.
    throw ChipAuthError(Err::keyGenerationFailed);
}

void TVXCoreNFCChipAuthHandler::sendMSESetAT(const std::shared_ptr<platform::ISO7816Tag>& tag, const std::string& oid,
                                             std::function<void(VoidResult<>)> completion) {
    using R = VoidResult<>;
    // The protocol OID goes into tag 0x80 as content bytes with a one-byte length, whatever
    // spelling the caller used.
    const Bytes content = oidContentBytes(oid);
    Bytes data{0x80, static_cast<std::uint8_t>(content.size())};
    data.insert(data.end(), content.begin(), content.end());
    platform::Apdu apdu{0x00, 0x22, 0x41, 0xA4, data, -1};
    sendCommand(tag, secureMessaging, apdu, [completion = std::move(completion)](Result<platform::ApduResponse> result) {
        if (!result.ok()) return completion(R::failure(result.error()));
        const auto& r = result.value();
        // SW1 0x62 is accepted alongside 0x90, so a chip that answers with a warning status still
        // lets the flow go on.
        if (r.sw1 == 0x90 || r.sw1 == 0x62) return completion(R::success(Unit{}));
        // Other status words are reported with both SW bytes, and the mseSetATFailed kind lets the
        // caller tell a refusal from a transport error.
        completion(R::failure(makeError<ChipAuthError>(Err::mseSetATFailed, r.sw1, r.sw2)));
    });
}

void TVXCoreNFCChipAuthHandler::sendMSESetKAT(const std::shared_ptr<platform::ISO7816Tag>& tag,
                                              const Bytes& ephemeralPublicKey,
                                              std::function<void(VoidResult<>)> completion) {
    using R = VoidResult<>;
    // The ephemeral public key goes into tag 0x91.
    platform::Apdu apdu{0x00, 0x22, 0x41, 0xA6, encodeShortTLV(0x91, ephemeralPublicKey), -1};
    sendCommand(tag, secureMessaging, apdu, [completion = std::move(completion)](Result<platform::ApduResponse> result) {
        if (!result.ok()) return completion(R::failure(result.error()));
        const auto& r = result.value();
        if (r.isSuccess()) return completion(R::success(Unit{}));
        completion(R::failure(makeError<ChipAuthError>(Err::mseSetKATFailed, r.sw1, r.sw2)));
    });
}

void TVXCoreNFCChipAuthHandler::sendGeneralAuthenticate(const std::shared_ptr<platform::ISO7816Tag>& tag,
                                                        const Bytes& ephemeralPublicKey,
                                                        std::function<void(Result<Bytes>)> completion) {
    using R = Result<Bytes>;
    const Bytes inner = encodeShortTLV(0x80, ephemeralPublicKey);
    // The key is wrapped twice, 0x80 inside 0x7C. Le 256 allows a response of up to 256 bytes.
    platform::Apdu apdu{0x00, 0x86, 0x00, 0x00, encodeShortTLV(0x7C, inner), 256};
    sendCommand(tag, secureMessaging, apdu, [completion = std::move(completion)](Result<platform::ApduResponse> result) {
        if (!result.ok()) return completion(R::failure(result.error()));
        const auto& r = result.value();
        // The response data is passed on, but the finish step in performChipAuthentication does
        // not read it.
        if (r.isSuccess()) return completion(R::success(r.data));
        completion(R::failure(makeError<ChipAuthError>(Err::generalAuthenticateFailed, r.sw1, r.sw2)));
    });
}

Bytes TVXCoreNFCChipAuthHandler::computeSharedSecret(const EphemeralKeyPair& keyPair,
                                                     const ChipAuthenticationParameters& parameters) const {
    switch (parameters.curve) {
        case ChipAuthCurve::brainpoolP256r1:
        case ChipAuthCurve::brainpoolP384r1: {
            // The key pair's variant must hold the form that matches the curve family; a mismatch
            // is reported as keyAgreementFailed.
            const Bytes* scalar = std::get_if<Bytes>(&keyPair.privateKey);
            if (!scalar) throw ChipAuthError(Err::keyAgreementFailed);
            const auto& curve =
                parameters.curve == ChipAuthCurve::brainpoolP256r1 ? brainpoolP256r1() : brainpoolP384r1();
            // Always the DG14 key, which the security object vouches for.
            auto secret = brainpoolECDH(*scalar, parameters.chipPublicKey, curve);
            // brainpoolECDH accepts only the 0x04-prefixed chip key and rejects points off the
            // curve.
            if (!secret) throw ChipAuthError(Err::keyAgreementFailed);
            return *secret;
        }
        case ChipAuthCurve::p256:
        case ChipAuthCurve::p384:
        case ChipAuthCurve::p521: {
            const auto* key = std::get_if<std::shared_ptr<const platform::EcPrivateKey>>(&keyPair.privateKey);
            if (!key || !*key) throw ChipAuthError(Err::keyAgreementFailed);
            // The chip key is parsed on the ephemeral key's own curve; a key that does not fit
            // that curve is reported as invalidChipPublicKey.
            auto chipKey = platform::EcPublicKey::fromUncompressed((*key)->curve(), parameters.chipPublicKey);
            if (!chipKey) throw ChipAuthError(Err::invalidChipPublicKey);
            auto secret = (*key)->deriveSharedSecret(*chipKey);
            if (!secret) throw ChipAuthError(Err::keyAgreementFailed);
            return *secret;
        }
    }
    throw ChipAuthError(Err::keyAgreementFailed);
}

void TVXCoreNFCChipAuthHandler::restartSecureMessaging(ByteView sharedSecret, const std::string& oid) {
    // With no secure-messaging session there is nothing to re-key, and the call returns without
    // changes.
    if (!secureMessaging) return;
    auto cipher = cipherForKeyAgreementOID(oid);
    if (!cipher) throw ChipAuthError(Err::keyDerivationFailed);
    // Counter 1 gives the encryption key and counter 2 the MAC key. Both are derived before any
    // field is written, so if derivation throws, the session keeps its old keys.
    Bytes ksenc = deriveSessionKey(sharedSecret, 1, *cipher);
    Bytes ksmac = deriveSessionKey(sharedSecret, 2, *cipher);
    secureMessaging->ksenc = std::move(ksenc);
    secureMessaging->ksmac = std::move(ksmac);
    secureMessaging->cryptoSuite = *cipher;
    // The send sequence counter restarts at zero with the cipher's block size: 8 bytes for 3DES,
    // 16 for AES.
    secureMessaging->ssc = Bytes(*cipher == CryptoSuite::tripledes ? 8 : 16, 0);
}

void TVXCoreNFCChipAuthHandler::performChipAuthentication(const Bytes& dg14,
                                                          std::function<void(Result<ChipAuthResult>)> completion) {
    using R = Result<ChipAuthResult>;
    auto fail = [&completion](Err kind) { completion(R::failure(makeError<ChipAuthError>(kind))); };
    // The tag is held weakly. It is locked here and again inside the callbacks, because it may be
    // gone by then.
    auto strongTag = tag.lock();
    if (!strongTag) return fail(Err::noTagConnected);
    auto parsed = parseChipAuthenticationParameters(dg14);
    if (!parsed) return fail(Err::notSupported);
    const auto cipher = cipherForKeyAgreementOID(parsed->keyAgreementOID);
    if (!cipher) return fail(Err::unsupportedAlgorithm);

    // Shared, so the key pair outlives this call and stays valid inside the asynchronous
    // callbacks.
    auto keyPair = std::make_shared<EphemeralKeyPair>();
    try {
        *keyPair = generateEphemeralKeyPair(parsed->curve);
    } catch (const ChipAuthError& error) {
        return completion(R::failure(std::make_shared<const ChipAuthError>(error)));
    }

    // shared_from_this keeps the handler alive until the last callback runs; this requires the
    // handler to be owned by a shared_ptr.
    auto self = shared_from_this();
    auto params = std::make_shared<const ChipAuthenticationParameters>(std::move(*parsed));
    // After the chip has accepted our ephemeral key: agree, re-key, report.
    auto finish = [self, keyPair, params, completion]() {
        try {
            // Any ChipAuthError from key agreement or re-keying becomes a failure; the success
            // result is sent only after both have finished.
            const Bytes secret = self->computeSharedSecret(*keyPair, *params);
            self->restartSecureMessaging(secret, params->keyAgreementOID);
        } catch (const ChipAuthError& error) {
            return completion(R::failure(std::make_shared<const ChipAuthError>(error)));
        }
        // On success the result carries the ephemeral public key and true.
        completion(R::success(ChipAuthResult{keyPair->publicKey, params->keyAgreementOID, true}));
    };
    // The chip refused our key: the keys stay as they were.
    auto refused = [params, completion]() {
        // A refusal still reports success, but with false and the chip's DG14 key instead of the
        // ephemeral one, and secure messaging is not restarted.
        completion(R::success(ChipAuthResult{params->chipPublicKey, params->keyAgreementOID, false}));
    };
    // Only a ChipAuthError of the expected kind counts as a refusal. Transport errors and other
    // errors reach the caller as failures.
    auto isRefusal = [](const ErrorPtr& error, Err kind) {
        auto ca = std::dynamic_pointer_cast<const ChipAuthError>(error);
        return ca && ca->kind() == kind;
    };

    // 3DES sends the key through MSE Set KAT alone; General Authenticate is not sent.
    if (*cipher == CryptoSuite::tripledes) {
        sendMSESetKAT(strongTag, keyPair->publicKey, [finish, refused, completion, isRefusal](VoidResult<> result) {
            if (result.ok()) return finish();
            if (isRefusal(result.error(), Err::mseSetKATFailed)) return refused();
            completion(R::failure(result.error()));
        });
        return;
    }
    sendMSESetAT(strongTag, params->keyAgreementOID, [self, keyPair, finish, refused, completion,
                                                      isRefusal](VoidResult<> result) {
        // A refused MSE Set AT does not stop the flow: General Authenticate is still sent, and
        // only its outcome decides.
        if (!result.ok() && !isRefusal(result.error(), Err::mseSetATFailed)) {
            return completion(R::failure(result.error()));
        }
        auto currentTag = self->tag.lock();
        // The tag is locked again because it may have been dropped while the first command was in
        // flight.
        if (!currentTag) return completion(R::failure(makeError<ChipAuthError>(Err::noTagConnected)));
        self->sendGeneralAuthenticate(currentTag, keyPair->publicKey,
                                      [finish, refused, completion, isRefusal](Result<Bytes> answer) {
                                          if (answer.ok()) return finish();
                                          if (isRefusal(answer.error(), Err::generalAuthenticateFailed)) {
                                              return refused();
                                          }
                                          completion(R::failure(answer.error()));
                                      });
    });
}

}  // namespace tvx
