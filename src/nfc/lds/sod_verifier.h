#pragma once
// Passive authentication of the security object (EF.SOD): the signer's signature checked with
// the certificates the SOD carries, and every supplied data group's hash compared with the
// hash the SOD lists. The country signing certificate (trust chain) is not checked here.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nfc/chip/asn1.h"
#include "nfc/chip/chip_crypto.h"
#include "nfc/lds/certificate.h"
#include "platform/foundation/error.h"

namespace tvx {

class DocumentModel;

class TVXCoreNFCSODVerifier {
public:
    using SignerInfo = TVXCoreNFCASN1Parser::SignerInfo;
    using SignatureAlgorithm = TVXCoreNFCCertificate::SignatureAlgorithm;

    struct ParsedSOD {
        Bytes signedData;
        std::vector<TVXCoreNFCCertificate::Certificate> certificates;
        std::string ldsHashAlgorithmOID;
        std::map<int, Bytes> dataGroupHashes;
        Bytes ldsSecurityObject;
        SignerInfo signerInfo;
        SignatureAlgorithm signatureAlgorithm = SignatureAlgorithm::rsaSHA256;
        // DER parameters of the SignerInfo's signature algorithm (RSASSA-PSS-params), or empty.
        Bytes signatureAlgorithmParameters;
    };

    enum class VerificationError {
        noCertificates, invalidSODStructure, invalidSignature, hashNotFound, hashMismatch, unsupportedHashAlgorithm,
    };
    static std::string description(VerificationError error);

    // Listed and computed hash of one supplied data group.
    struct HashCheck {
        Bytes sodHash;
        Bytes computedHash;
    };

    struct VerificationOutcome {
        enum class Kind { success, partial, failure };
        Kind kind = Kind::failure;
        // For failure: why the signature check did not pass.
        std::optional<VerificationError> error;
        // Whether the signature over the LDS security object verified.
        bool signatureVerified = false;
        // The hash comparison, made whatever the signature verdict (empty when the LDS digest
        // is unsupported): matching groups in supplied order, and the others.
        std::vector<int> verified;
        std::map<int, VerificationError> failures;
        std::map<int, HashCheck> hashChecks;
        // Index of the certificate that verified the signature.
        std::optional<std::size_t> certificateIndex;

        // DG1 or DG2 failed its hash check.
        bool hasCriticalHashFailure() const { return failures.count(1) > 0 || failures.count(2) > 0; }
    };

    static std::optional<ParsedSOD> parseSOD(ByteView sod);
    // Data groups keyed by number (1 for DG1 …), each the whole file as read.
    static VerificationOutcome verify(const ParsedSOD& sod, const std::map<int, Bytes>& dataGroups);
    static std::optional<HashAlgorithm> hashAlgorithm(const std::string& oid);
    static std::vector<SignatureAlgorithm> candidateSignatureAlgorithms(const std::string& signatureAlgorithmOID,
                                                                        const std::string& digestAlgorithmOID,
                                                                        SignatureAlgorithm parsed);
};

class SODVerificationError : public Error {
public:
    explicit SODVerificationError(TVXCoreNFCSODVerifier::VerificationError error)
        : Error(TVXCoreNFCSODVerifier::description(error)), error(error) {}
    TVXCoreNFCSODVerifier::VerificationError error;
};

// Records an outcome in the chip result: documentCorrectlySigned from the signature verdict,
// documentDataNotTampered from the hash comparison, dataGroupHashes and verificationErrors.
// documentSigningCertificateVerified stays false: the trust chain is not checked here.
void recordVerification(DocumentModel& model, const TVXCoreNFCSODVerifier::VerificationOutcome& outcome);

}  // namespace tvx
