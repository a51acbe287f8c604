#include "nfc/lds/certificate.h"

#include "nfc/chip/asn1.h"
#include "nfc/chip/brainpool.h"
#include "nfc/chip/chip_log.h"

namespace tvx {

namespace {

using Node = TVXCoreNFCASN1Parser::Node;
using SA = TVXCoreNFCCertificate::SignatureAlgorithm;

constexpr const char* kECPublicKey = "1.2.840.10045.2.1";

struct AlgorithmRow {
    SA algorithm;
    const char* oid;
    const char* name;
    const char* digest;
};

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
    return kAlgorithms[1];
}

platform::DigestAlgorithm digestOf(SA algorithm) {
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
    return "sha256";
}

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
        if (parts[1].value.size() <= 1) continue;
        std::string curve;
        if (algorithm.size() > 1 && algorithm[1].tag == 0x06) curve = algorithm[1].oidString().value_or("");
        out.push_back({candidate, Bytes(parts[1].value.begin() + 1, parts[1].value.end()), curve});
    }
    return out;
}

// Named NIST curves whose bare point may stand for the key (the length tells the curve).
bool isNISTCurveFor(const std::string& curveOID, std::size_t pointSize) {
    return (curveOID == "1.2.840.10045.3.1.7" && pointSize == 65) || (curveOID == "1.3.132.0.34" && pointSize == 97) ||
           (curveOID == "1.3.132.0.35" && pointSize == 133);
}

}  // namespace

std::vector<TVXCoreNFCCertificate::Certificate> TVXCoreNFCCertificate::certificates(ByteView signedData) {
    std::vector<Certificate> out;
    for (const Bytes& der : TVXCoreNFCASN1Parser::extractCertificates(signedData)) {
        if (auto certificate = platform::X509Certificate::fromDER(der)) out.push_back({std::move(*certificate), der});
    }
    return out;
}

TVXCoreNFCCertificate::SignatureAlgorithm TVXCoreNFCCertificate::signatureAlgorithm(const std::string& oid) {
    for (const auto& r : kAlgorithms)
        if (oid == r.oid) return r.algorithm;
    return SA::rsaSHA256;
}

std::string TVXCoreNFCCertificate::caseName(SignatureAlgorithm algorithm) { return row(algorithm).name; }
std::string TVXCoreNFCCertificate::digestName(SignatureAlgorithm algorithm) { return row(algorithm).digest; }

std::optional<platform::PublicKey> TVXCoreNFCCertificate::publicKey(const Certificate& certificate) {
    if (auto key = certificate.secCertificate.publicKey()) return key;
    // The certificate's own key reader failed: walk the DER for an EC key.
    for (const ECKeyInfo& info : ecKeyInfos(certificate.derData)) {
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
    if (infos.empty()) return std::nullopt;
    return std::make_pair(std::move(infos.front().point), std::move(infos.front().curveOID));
}

bool TVXCoreNFCCertificate::verifySignature(ByteView signature, ByteView data, const Certificate& certificate,
                                            SignatureAlgorithm algorithm, ByteView pssParameters) {
    std::optional<platform::PSSParameters> pss;
    if (algorithm == SA::rsaPSS) {
        pss = platform::parsePSSParameters(pssParameters);
        if (!pss) {
            printDebugLine("verifySignature: Unsupported RSASSA-PSS parameters");
            return false;
        }
    }
    if (const auto ec = ecPublicKeyInfo(certificate.derData)) {
        const auto& [point, curveOID] = *ec;
        const bool brainpool = curveOID == "1.3.36.3.3.2.8.1.1.7" || curveOID == "1.3.36.3.3.2.8.1.1.11" ||
                               (!curveOID.empty() && brainpoolCurve(curveOID) != nullptr);
        if (brainpool) {
            const std::string digest = pss ? pssDigestName(pss->hash) : digestName(algorithm);
            return verifyBrainpoolECDSASignature(signature, data, point, curveOID, digest);
        }
    }
    const auto key = publicKey(certificate);
    if (!key) {
        printDebugLine("verifySignature: Failed to get public key from certificate");
        return false;
    }
    const bool supported = isRSAAlgorithm(algorithm) ? key->type() == platform::PublicKey::Type::rsa
                                                     : key->type() == platform::PublicKey::Type::ec;
    if (!supported) {
        printDebugLine("verifySignature: Algorithm " + caseName(algorithm) + " not supported by public key");
        return false;
    }
    bool verified = false;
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
