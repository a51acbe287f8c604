/*
 * Reads the fields passive authentication needs from DER certificates with the project's own ASN.1
 * parser, finds the certificate a SignerInfo names, obtains its public key and checks a signature
 * with it. certificates feeds each embedded certificate through fromDER, and signerCertificate
 * picks one. verifySignature then sends brainpool EC keys to a separate verifier and everything
 * else through publicKey, which tries four key sources in turn. The algorithm table ties each
 * SignatureAlgorithm to its OID, printable name and digest name, and serves lookups in both
 * directions.
 */
#include "nfc/lds/certificate.h"

#include <algorithm>

#include "nfc/chip/asn1.h"
#include "nfc/chip/brainpool.h"
#include "nfc/chip/chip_log.h"

namespace tvx {

namespace {

using Node = TVXCoreNFCASN1Parser::Node;
using SA = TVXCoreNFCCertificate::SignatureAlgorithm;

// The algorithm OID that marks an EC SubjectPublicKeyInfo; every EC path below compares against
// it.
constexpr const char* kECPublicKey = "1.2.840.10045.2.1";

struct AlgorithmRow {
    SA algorithm;
    const char* oid;
    const char* name;
    const char* digest;
};

// Each enumerator has exactly one row. signatureAlgorithm searches this table by OID and row
// searches it by enumerator. rsaPSS has an empty digest because its hash comes from the PSS
// parameters.
const AlgorithmRow kAlgorithms[] = {
    {SA::rsaSHA1, "1.2.840.113549.1.1.5", "rsaSHA1", "sha1"},
    {SA::rsaSHA256, "1.2.840.113549.1.1.11", "rsaSHA256", "sha256"},
    {SA::rsaSHA384, "1.2.840.113549.1.1.12", "rsaSHA384", "sha384"},
    {SA::rsaSHA512, "1.2.840.113549.1.1.13", "rsaSHA512", "sha512"},
    {SA::ecdsaSHA1, "1.2.840.10045.4.1", "ecdsaSHA1", "sha1"},
    {SA::ecdsaSHA256, "1.2.840.10045.4.3.2", "ecdsaSHA256", "sha256"},
    {SA::ecdsaSHA384, "1.2.840.10045.4.3.3", "ecdsaSHA384", "sha384"},
    {SA::ecdsaSHA512, "1.2.840.10045.4.3.4", "ecdsaSHA512", "sha512"},
    {SA::rsaSHA224, "1.2.840.113549.1.1.14", "rsaSHA224", "sha224"},
    {SA::ecdsaSHA224, "1.2.840.10045.4.3.1", "ecdsaSHA224", "sha224"},
    {SA::rsaPSS, "1.2.840.113549.1.1.10", "rsaPSS", ""},
};

const AlgorithmRow& row(SA algorithm) {
    for (const auto& r : kAlgorithms)
        if (r.algorithm == algorithm) return r;
    // Since every enumerator has a row, this is reached only for a value outside the enumeration,
    // and it yields the rsaSHA256 row.
    return kAlgorithms[1];
}

platform::DigestAlgorithm digestOf(SA algorithm) {
    // The result goes through the digest name, so rsaPSS, whose name is empty, lands on sha256
    // here.
    const std::string name = row(algorithm).digest;
    if (name == "sha1") return platform::DigestAlgorithm::sha1;
    if (name == "sha224") return platform::DigestAlgorithm::sha224;
    if (name == "sha384") return platform::DigestAlgorithm::sha384;
    if (name == "sha512") return platform::DigestAlgorithm::sha512;
    return platform::DigestAlgorithm::sha256;
}

std::string pssDigestName(platform::DigestAlgorithm digest) {
    switch (digest) {
        case platform::DigestAlgorithm::sha1: return "sha1";
        case platform::DigestAlgorithm::sha224: return "sha224";
        case platform::DigestAlgorithm::sha256: return "sha256";
        case platform::DigestAlgorithm::sha384: return "sha384";
        case platform::DigestAlgorithm::sha512: return "sha512";
    }
    // Reached only for a value outside the enumeration; it matches the sha256 default of digestOf.
    return "sha256";
}

// verifySignature uses this to decide whether an RSA or an EC key is required. Every other
// enumerator is an ECDSA one.
bool isRSAAlgorithm(SA algorithm) {
    switch (algorithm) {
        case SA::rsaSHA1:
        case SA::rsaSHA224:
        case SA::rsaSHA256:
        case SA::rsaSHA384:
        case SA::rsaSHA512:
        case SA::rsaPSS: return true;
        default: return false;
    }
}

// The SubjectPublicKeyInfo candidates of a certificate (TBSCertificate children 5 to 8 that
// are a SEQUENCE of two elements ending in a BIT STRING) whose algorithm is id-ecPublicKey.
struct ECKeyInfo {
    Node spki;
    Bytes point;
    std::string curveOID;
};

// Children 5 to 8 are scanned because the optional [0] version moves the SubjectPublicKeyInfo
// between index 5 and 6. Each match keeps the whole SEQUENCE node, the point with its leading
// unused-bits byte dropped, and the curve OID, which is empty when the parameters are not an OID.
std::vector<ECKeyInfo> ecKeyInfos(ByteView der) {
    std::vector<ECKeyInfo> out;
    const auto certificate = TVXCoreNFCASN1Parser::parse(der);
    if (certificate.empty()) return out;
    const auto certificateParts = certificate.front().children();
    if (certificateParts.empty()) return out;
    const auto tbs = certificateParts.front().children();
    if (tbs.size() < 6) return out;
    for (std::size_t i = 5; i <= 8 && i < tbs.size(); ++i) {
        const Node& candidate = tbs[i];
        if (candidate.tag != 0x30) continue;
        const auto parts = candidate.children();
        if (parts.size() != 2 || parts[1].tag != 0x03) continue;
        const auto algorithm = parts[0].children();
        if (algorithm.empty() || algorithm[0].tag != 0x06 || algorithm[0].oidString() != std::optional<std::string>(kECPublicKey))
            continue;
        // A BIT STRING of one byte holds only the unused-bits count and no point.
        if (parts[1].value.size() <= 1) continue;
        std::string curve;
        if (algorithm.size() > 1 && algorithm[1].tag == 0x06) curve = algorithm[1].oidString().value_or("");
        out.push_back({candidate, Bytes(parts[1].value.begin() + 1, parts[1].value.end()), curve});
    }
    return out;
}

// The point and dotted curve OID (empty for explicit parameters) of an id-ecPublicKey
// SubjectPublicKeyInfo.
std::optional<std::pair<Bytes, std::string>> ecPointOfKeyInfo(ByteView spkiDER) {
    // Unlike ecKeyInfos, this takes a bare SubjectPublicKeyInfo and requires exactly one top-level
    // element.
    const auto top = TVXCoreNFCASN1Parser::parse(spkiDER);
    if (top.size() != 1) return std::nullopt;
    const auto parts = top.front().children();
    if (parts.size() != 2 || parts[1].tag != 0x03 || parts[1].value.size() <= 1) return std::nullopt;
    const auto algorithm = parts[0].children();
    if (algorithm.empty() || algorithm[0].oidString() != std::optional<std::string>(kECPublicKey)) return std::nullopt;
    std::string curve;
    if (algorithm.size() > 1 && algorithm[1].tag == 0x06) curve = algorithm[1].oidString().value_or("");
    return std::make_pair(Bytes(parts[1].value.begin() + 1, parts[1].value.end()), curve);
}

// Named NIST curves whose bare point may stand for the key (the length tells the curve).
bool isNISTCurveFor(const std::string& curveOID, std::size_t pointSize) {
    // An uncompressed point is one prefix byte plus two coordinates: 1+2*32=65, 1+2*48=97 and
    // 1+2*66=133 bytes for the three curves that keyFromParts names prime256v1, secp384r1 and
    // secp521r1.
    return (curveOID == "1.2.840.10045.3.1.7" && pointSize == 65) || (curveOID == "1.3.132.0.34" && pointSize == 97) ||
           (curveOID == "1.3.132.0.35" && pointSize == 133);
}

}  // namespace

std::optional<TVXCoreNFCCertificate::Certificate> TVXCoreNFCCertificate::Certificate::fromDER(ByteView der) {
    // Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signature }
    // TBSCertificate ::= SEQUENCE { [0] version OPTIONAL, serialNumber, signature, issuer,
    //                               validity, subject, subjectPublicKeyInfo, …, [3] extensions }
    const auto top = TVXCoreNFCASN1Parser::parse(der);
    if (top.size() != 1 || top.front().tag != 0x30) return std::nullopt;
    const auto parts = top.front().children();
    if (parts.size() != 3 || parts[0].tag != 0x30 || parts[1].tag != 0x30 || parts[2].tag != 0x03) return std::nullopt;
    const auto tbs = parts[0].children();
    std::size_t i = 0;
    // When the [0] version is present every later field sits one index higher; i is the serial
    // number's index.
    if (!tbs.empty() && tbs[0].tag == 0xA0) {
        const auto version = tbs[0].children();
        if (version.size() != 1 || version[0].tag != 0x02) return std::nullopt;
        i = 1;
    }
    // Requires a serial number INTEGER with content, followed by five SEQUENCEs at i+1 to i+5:
    // signature algorithm, issuer, validity, subject and SubjectPublicKeyInfo.
    if (tbs.size() < i + 6 || tbs[i].tag != 0x02 || tbs[i].value.empty()) return std::nullopt;
    for (std::size_t k = i + 1; k <= i + 5; ++k)
        if (tbs[k].tag != 0x30) return std::nullopt;
    const auto spki = tbs[i + 5].children();
    if (spki.size() != 2 || spki[0].tag != 0x30 || spki[1].tag != 0x03) return std::nullopt;

    Certificate out;
    out.derData.assign(der.begin(), der.end());
    out.serialNumber = tbs[i].value;
    // Issuer and SubjectPublicKeyInfo are wrapped again as full SEQUENCE TLVs. This lets them
    // compare byte for byte with a SignerInfo's issuer and feed the platform key readers.
    out.issuer = TVXCoreNFCASN1Parser::encodeTLV(0x30, tbs[i + 2].value);
    out.subjectPublicKeyInfo = TVXCoreNFCASN1Parser::encodeTLV(0x30, tbs[i + 5].value);
    // Only the [3] extensions wrapper is read, and an empty wrapper ends the scan.
    for (std::size_t k = i + 6; k < tbs.size(); ++k) {
        if (tbs[k].tag != 0xA3) continue;
        const auto wrapper = tbs[k].children();
        if (wrapper.empty()) break;
        for (const Node& extension : wrapper.front().children()) {
            const auto fields = extension.children();
            // The extension OID comes first and the extension value OCTET STRING last, so an
            // optional critical flag between them is skipped. The identifier is the content of the
            // OCTET STRING nested inside that value, and a later matching extension overwrites an
            // earlier one.
            if (fields.size() < 2 || fields.front().oidString() != std::optional<std::string>("2.5.29.14")) continue;
            const auto inner = TVXCoreNFCASN1Parser::parse(fields.back().value);
            if (fields.back().tag == 0x04 && inner.size() == 1 && inner[0].tag == 0x04) out.subjectKeyIdentifier = inner[0].value;
        }
    }
    return out;
}

const platform::X509Certificate* TVXCoreNFCCertificate::Certificate::secCertificate() const {
    // The platform parse runs once. A failed parse is cached as an empty optional so it is not
    // retried, and through the shared_ptr any copies made after this call share the result.
    if (!platformCertificate_) {
        platformCertificate_ =
            std::make_shared<const std::optional<platform::X509Certificate>>(platform::X509Certificate::fromDER(derData));
    }
    return *platformCertificate_ ? &**platformCertificate_ : nullptr;
}

std::vector<TVXCoreNFCCertificate::Certificate> TVXCoreNFCCertificate::certificates(ByteView signedData) {
    std::vector<Certificate> out;
    // Certificates whose DER does not fit fromDER are dropped; the rest keep their order.
    for (const Bytes& der : TVXCoreNFCASN1Parser::extractCertificates(signedData)) {
        if (auto certificate = Certificate::fromDER(der)) out.push_back(std::move(*certificate));
    }
    return out;
}

std::optional<std::size_t> TVXCoreNFCCertificate::signerCertificate(const std::vector<Certificate>& certificates,
                                                                   ByteView signerIssuer, ByteView signerSerialNumber,
                                                                   ByteView signerKeyIdentifier) {
    auto equal = [](ByteView a, ByteView b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); };
    for (std::size_t i = 0; i < certificates.size(); ++i) {
        const Certificate& c = certificates[i];
        // A non-empty key identifier decides alone: issuer and serial number are then ignored, and
        // a certificate without the extension never matches. Otherwise a non-empty serial number
        // and the issuer must both match. The first matching index is returned.
        if (!signerKeyIdentifier.empty()) {
            if (equal(c.subjectKeyIdentifier, signerKeyIdentifier)) return i;
        } else if (!signerSerialNumber.empty() && equal(c.serialNumber, signerSerialNumber) &&
                   equal(c.issuer, signerIssuer)) {
            return i;
        }
    }
    return std::nullopt;
}

namespace {

// The key of a SubjectPublicKeyInfo built directly from its parts: a named NIST curve and the
// point, or the RSA modulus and exponent. None for anything else (the platform decodes those).
std::optional<platform::PublicKey> keyFromParts(ByteView spkiDER) {
    const auto top = TVXCoreNFCASN1Parser::parse(spkiDER);
    if (top.size() != 1) return std::nullopt;
    const auto parts = top.front().children();
    // The key bits must start with a zero unused-bits byte and carry at least one more byte.
    if (parts.size() != 2 || parts[1].tag != 0x03 || parts[1].value.size() < 2 || parts[1].value[0] != 0) return std::nullopt;
    const auto algorithm = parts[0].children();
    if (algorithm.empty()) return std::nullopt;
    const auto oid = algorithm[0].oidString();
    const ByteView key = ByteView(parts[1].value).subspan(1);
    if (oid == std::optional<std::string>(kECPublicKey)) {
        // Only the three named curves are built here. Explicit parameters and other curves return
        // none and are left to the platform readers in publicKey.
        if (algorithm.size() < 2 || algorithm[1].tag != 0x06) return std::nullopt;
        const auto curve = algorithm[1].oidString().value_or("");
        const char* group = curve == "1.2.840.10045.3.1.7" ? "prime256v1"
                            : curve == "1.3.132.0.34"      ? "secp384r1"
                            : curve == "1.3.132.0.35"      ? "secp521r1"
                                                           : nullptr;
        if (!group) return std::nullopt;
        return platform::PublicKey::fromECPoint(group, key);
    }
    if (oid == std::optional<std::string>("1.2.840.113549.1.1.1")) {
        // The RSA key bits hold a SEQUENCE of modulus and exponent INTEGERs, which are passed on
        // as their content bytes.
        const auto rsa = TVXCoreNFCASN1Parser::parse(key);
        if (rsa.size() != 1 || rsa[0].tag != 0x30) return std::nullopt;
        const auto numbers = rsa[0].children();
        if (numbers.size() != 2 || numbers[0].tag != 0x02 || numbers[1].tag != 0x02) return std::nullopt;
        return platform::PublicKey::fromRSAComponents(numbers[0].value, numbers[1].value);
    }
    return std::nullopt;
}

}  // namespace

TVXCoreNFCCertificate::SignatureAlgorithm TVXCoreNFCCertificate::signatureAlgorithm(const std::string& oid) {
    for (const auto& r : kAlgorithms)
        if (oid == r.oid) return r.algorithm;
    return SA::rsaSHA256;
}

std::string TVXCoreNFCCertificate::caseName(SignatureAlgorithm algorithm) { return row(algorithm).name; }
std::string TVXCoreNFCCertificate::digestName(SignatureAlgorithm algorithm) { return row(algorithm).digest; }

std::optional<platform::PublicKey> TVXCoreNFCCertificate::publicKey(const Certificate& certificate) {
    // Four sources are tried in order, each only when the one before gave none: the parts read
    // here, the platform's SubjectPublicKeyInfo reader, the platform's full certificate parse, and
    // a walk of the raw DER.
    if (auto key = keyFromParts(certificate.subjectPublicKeyInfo)) return key;
    if (auto key = platform::PublicKey::fromSubjectPublicKeyInfo(certificate.subjectPublicKeyInfo)) return key;
    if (const auto* full = certificate.secCertificate()) {
        if (auto key = full->publicKey()) return key;
    }
    // The certificate's own key reader failed: walk the DER for an EC key.
    for (const ECKeyInfo& info : ecKeyInfos(certificate.derData)) {
        // The candidate's content is wrapped as a SEQUENCE again. If the platform still cannot
        // read it, a bare point is accepted only when its length fits the named curve, for example
        // 65 bytes with the OID that keyFromParts maps to prime256v1.
        const Bytes spki = TVXCoreNFCASN1Parser::encodeTLV(0x30, info.spki.value);
        if (auto key = platform::PublicKey::fromSubjectPublicKeyInfo(spki)) return key;
        if (isNISTCurveFor(info.curveOID, info.point.size())) {
            if (auto key = platform::PublicKey::fromX963Point(info.point)) return key;
        }
    }
    return std::nullopt;
}

std::optional<std::pair<Bytes, std::string>> TVXCoreNFCCertificate::ecPublicKeyInfo(ByteView certificateDER) {
    auto infos = ecKeyInfos(certificateDER);
    // Only the first candidate is returned.
    if (infos.empty()) return std::nullopt;
    return std::make_pair(std::move(infos.front().point), std::move(infos.front().curveOID));
}

bool TVXCoreNFCCertificate::verifySignature(ByteView signature, ByteView data, const Certificate& certificate,
                                            SignatureAlgorithm algorithm, ByteView pssParameters) {
    std::optional<platform::PSSParameters> pss;
    // PSS parameters are parsed before any key work, so unsupported parameters fail even when the
    // key is brainpool.
    if (algorithm == SA::rsaPSS) {
        pss = platform::parsePSSParameters(pssParameters);
        if (!pss) {
            printDebugLine("verifySignature: Unsupported RSASSA-PSS parameters");
            return false;
        }
    }
    if (const auto ec = ecPointOfKeyInfo(certificate.subjectPublicKeyInfo)) {
        const auto& [point, curveOID] = *ec;
        // A curve counts as brainpool through the two listed OIDs or when brainpoolCurve knows the
        // OID. These keys go to the separate verifier and never reach publicKey or the key-type
        // check below.
        const bool brainpool = curveOID == "1.3.36.3.3.2.8.1.1.7" || curveOID == "1.3.36.3.3.2.8.1.1.11" ||
                               (!curveOID.empty() && brainpoolCurve(curveOID) != nullptr);
        if (brainpool) {
            // pss is set only for rsaPSS, so its hash is used then; every other algorithm uses its
            // table digest name.
            const std::string digest = pss ? pssDigestName(pss->hash) : digestName(algorithm);
            return verifyBrainpoolECDSASignature(signature, data, point, curveOID, digest);
        }
    }
    const auto key = publicKey(certificate);
    if (!key) {
        printDebugLine("verifySignature: Failed to get public key from certificate");
        return false;
    }
    // RSA algorithms need an RSA key and every ECDSA algorithm needs an EC key; a mismatch fails
    // before any verification call.
    const bool supported = isRSAAlgorithm(algorithm) ? key->type() == platform::PublicKey::Type::rsa
                                                     : key->type() == platform::PublicKey::Type::ec;
    if (!supported) {
        printDebugLine("verifySignature: Algorithm " + caseName(algorithm) + " not supported by public key");
        return false;
    }
    bool verified = false;
    // rsaPSS takes its hash from the parsed parameters, while the other algorithms take it from
    // digestOf.
    if (algorithm == SA::rsaPSS) {
        verified = platform::verifyRSAPSS(*key, *pss, data, signature);
    } else if (isRSAAlgorithm(algorithm)) {
        verified = platform::verifyRSAPKCS1v15(*key, digestOf(algorithm), data, signature);
    } else {
        verified = platform::verifyECDSA(*key, digestOf(algorithm), data, signature);
    }
    if (!verified) printDebugLine("verifySignature failed: signature does not match");
    return verified;
}

}  // namespace tvx
