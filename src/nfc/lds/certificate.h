#pragma once
// Document-signer certificates of the security object: extraction, public keys and signature
// verification. Certificates serve only as key containers: no chain, validity or revocation
// check is made on the device.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto/verify.h"
#include "platform/crypto/x509.h"
#include "platform/foundation/bytes.h"

namespace tvx {

class TVXCoreNFCCertificate {
public:
    TVXCoreNFCCertificate() = delete;

    // One embedded certificate. The fields passive authentication needs (issuer, serial
    // number, subject key identifier, SubjectPublicKeyInfo) are read with our own ASN.1 parser;
    // the platform's full parse is made only when it is first asked for.
    class Certificate {
    public:
        // None when the bytes do not have the layout of an X.509 certificate.
        static std::optional<Certificate> fromDER(ByteView der);

        Bytes derData;
        Bytes issuer;                // the issuer Name, DER
        Bytes serialNumber;          // content bytes of the serial number INTEGER
        Bytes subjectKeyIdentifier;  // key identifier of the extension, or empty
        Bytes subjectPublicKeyInfo;  // DER

        // The whole certificate as the platform reads it, parsed on first use; null when the
        // platform cannot read it. Not thread-safe on first use.
        const platform::X509Certificate* secCertificate() const;

    private:
        mutable std::shared_ptr<const std::optional<platform::X509Certificate>> platformCertificate_;
    };

    enum class SignatureAlgorithm {
        rsaSHA1, rsaSHA256, rsaSHA384, rsaSHA512, ecdsaSHA1, ecdsaSHA256, ecdsaSHA384, ecdsaSHA512,
        rsaSHA224, ecdsaSHA224,
        // RSASSA-PSS; its digest, mask and salt come from the algorithm's parameters.
        rsaPSS,
    };

    // Every certificate of the SignedData that parses, in order.
    static std::vector<Certificate> certificates(ByteView signedData);
    // Index of the certificate a SignerInfo identifies (issuer and serial number, or subject
    // key identifier); none when no certificate matches.
    static std::optional<std::size_t> signerCertificate(const std::vector<Certificate>& certificates,
                                                        ByteView signerIssuer, ByteView signerSerialNumber,
                                                        ByteView signerKeyIdentifier);
    // The algorithm of a signature OID; an unknown OID gives rsaSHA256.
    static SignatureAlgorithm signatureAlgorithm(const std::string& oid);
    static std::optional<platform::PublicKey> publicKey(const Certificate& certificate);
    // The EC public point (BIT STRING content without the unused-bits byte) and the dotted
    // curve OID (empty for explicit parameters) of a certificate's SubjectPublicKeyInfo.
    static std::optional<std::pair<Bytes, std::string>> ecPublicKeyInfo(ByteView certificateDER);
    // Verifies `signature` over `data`. `pssParameters` is the DER RSASSA-PSS-params of an
    // rsaPSS signature (empty: the defaults).
    static bool verifySignature(ByteView signature, ByteView data, const Certificate& certificate,
                                SignatureAlgorithm algorithm, ByteView pssParameters = {});

    static std::string caseName(SignatureAlgorithm algorithm);
    // "sha1" … "sha512"; the digest of the PSS parameters for rsaPSS is decided at verification.
    static std::string digestName(SignatureAlgorithm algorithm);
};

}  // namespace tvx
