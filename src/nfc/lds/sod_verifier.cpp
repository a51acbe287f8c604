/*
 * Parses an EF.SOD into its signed data, carried certificates, LDS security object, listed
 * data-group hashes and first SignerInfo, then checks it in two independent parts. parseSOD must
 * run first. verify takes the ParsedSOD and the data groups as read, and does two things: it
 * checks the signature (the message digest over the LDS security object, then the named signer
 * certificate against each candidate algorithm), and it compares each supplied group's digest with
 * the listed one. recordVerification copies both verdicts into the DocumentModel as flags, hash
 * rows and errors.
 */
#include "nfc/lds/sod_verifier.h"

#include "nfc/chip/chip_log.h"
#include "nfc/lds/document_model.h"

namespace tvx {

namespace {

using VE = TVXCoreNFCSODVerifier::VerificationError;
using SA = TVXCoreNFCCertificate::SignatureAlgorithm;
using Node = TVXCoreNFCASN1Parser::Node;

// The parameters of the first SignerInfo's signature algorithm (the element before the
// signature OCTET STRING), re-encoded; empty when there are none.
Bytes signatureAlgorithmParameters(ByteView signedData) {
    // If the parse yields no node, the last child is not a SET (tag 0x31, where the SignerInfos
    // sit), or that set is empty, the result is empty parameters rather than an error, so parseSOD
    // never fails here.
    const auto top = TVXCoreNFCASN1Parser::parse(signedData);
    if (top.empty()) return {};
    const auto parts = top.front().children();
    if (parts.empty() || parts.back().tag != 0x31) return {};
    const auto signerInfos = parts.back().children();
    if (signerInfos.empty()) return {};
    const auto fields = signerInfos.front().children();
    // Starts at the second field so fields[i - 1] always exists. The first OCTET STRING (0x04)
    // directly after a SEQUENCE (0x30) is taken as the signature, and that SEQUENCE as its
    // AlgorithmIdentifier; only the first such pair counts.
    for (std::size_t i = 1; i < fields.size(); ++i) {
        if (fields[i].tag != 0x04 || fields[i - 1].tag != 0x30) continue;
        const auto algorithm = fields[i - 1].children();
        // An identifier with only an OID, or with an explicit NULL (0x05) as its second element,
        // yields empty parameters, so only structured parameters reach the verifier.
        if (algorithm.size() < 2 || algorithm[1].tag == 0x05) return {};
        // Rebuilt from the node's full tag and value, so the verifier receives a whole DER element
        // and not just its content bytes.
        return TVXCoreNFCASN1Parser::encodeTLVWithTag(algorithm[1].fullTag, algorithm[1].value);
    }
    return {};
}

std::string printedAlgorithm(SA algorithm) {
    return "Optional(TVXCoreNFCCertificate.SignatureAlgorithm." + TVXCoreNFCCertificate::caseName(algorithm) + ")";
}

}  // namespace

std::string TVXCoreNFCSODVerifier::description(VerificationError error) {
    switch (error) {
        case VE::noCertificates: return "No certificates found in SOD";
        case VE::invalidSODStructure: return "Invalid SOD structure";
        case VE::invalidSignature: return "SOD signature verification failed";
        case VE::hashNotFound: return "Expected hash not found in SOD";
        case VE::hashMismatch: return "Data group hash mismatch";
        case VE::unsupportedHashAlgorithm: return "Unsupported hash algorithm";
    }
    // Reached only for a value outside the enumerators, which then reads as a structure error.
    return "Invalid SOD structure";
}

// Exact string match on the dotted OID. Any other OID yields nullopt, which checkSignature and
// verify turn into unsupportedHashAlgorithm.
std::optional<HashAlgorithm> TVXCoreNFCSODVerifier::hashAlgorithm(const std::string& oid) {
    if (oid == asn1oid::sha1) return HashAlgorithm::sha1;
    if (oid == asn1oid::sha224) return HashAlgorithm::sha224;
    if (oid == asn1oid::sha256) return HashAlgorithm::sha256;
    if (oid == asn1oid::sha384) return HashAlgorithm::sha384;
    if (oid == asn1oid::sha512) return HashAlgorithm::sha512;
    return std::nullopt;
}

std::vector<TVXCoreNFCSODVerifier::SignatureAlgorithm> TVXCoreNFCSODVerifier::candidateSignatureAlgorithms(
    const std::string& signatureAlgorithmOID, const std::string& digestAlgorithmOID, SignatureAlgorithm parsed) {
    // The algorithm parsed from the signature OID is tried first, then the RSA and the ECDSA
    // variant of the SignerInfo's digest, in that order. For a SHA-256 digest and a parsed
    // rsaSHA256 the list is {rsaSHA256, rsaSHA256, ecdsaSHA256}, since repeats are kept.
    std::vector<SA> candidates{parsed};
    if (digestAlgorithmOID == asn1oid::sha1) candidates.insert(candidates.end(), {SA::rsaSHA1, SA::ecdsaSHA1});
    else if (digestAlgorithmOID == asn1oid::sha224) candidates.insert(candidates.end(), {SA::rsaSHA224, SA::ecdsaSHA224});
    else if (digestAlgorithmOID == asn1oid::sha256) candidates.insert(candidates.end(), {SA::rsaSHA256, SA::ecdsaSHA256});
    else if (digestAlgorithmOID == asn1oid::sha384) candidates.insert(candidates.end(), {SA::rsaSHA384, SA::ecdsaSHA384});
    else if (digestAlgorithmOID == asn1oid::sha512) candidates.insert(candidates.end(), {SA::rsaSHA512, SA::ecdsaSHA512});
    // This one signature OID appends ecdsaSHA1 whatever the digest OID was. An unrecognised digest
    // OID adds no pair, leaving only the parsed algorithm.
    if (signatureAlgorithmOID == "1.2.840.10045.4.1") candidates.push_back(SA::ecdsaSHA1);
    return candidates;
}

// Each step feeds the next: certificates and the LDS security object come out of the extracted
// signed data, and the hashes come out of the LDS object. Any missing piece, including an SOD with
// no certificates, returns nullopt; only the signature parameters may come back empty without
// failing.
std::optional<TVXCoreNFCSODVerifier::ParsedSOD> TVXCoreNFCSODVerifier::parseSOD(ByteView sod) {
    ParsedSOD parsed;
    auto signedData = TVXCoreNFCASN1Parser::extractSignedData(sod);
    if (!signedData) return std::nullopt;
    parsed.signedData = std::move(*signedData);
    parsed.certificates = TVXCoreNFCCertificate::certificates(parsed.signedData);
    if (parsed.certificates.empty()) return std::nullopt;
    auto lds = TVXCoreNFCASN1Parser::extractLDSSecurityObject(parsed.signedData);
    if (!lds) return std::nullopt;
    parsed.ldsSecurityObject = std::move(*lds);
    auto hashes = TVXCoreNFCASN1Parser::parseDataGroupHashes(parsed.ldsSecurityObject);
    if (!hashes) return std::nullopt;
    parsed.ldsHashAlgorithmOID = hashes->algorithmOID;
    parsed.dataGroupHashes = std::move(hashes->hashes);
    auto signer = TVXCoreNFCASN1Parser::parseSignerInfo(parsed.signedData);
    if (!signer) return std::nullopt;
    parsed.signerInfo = std::move(*signer);
    parsed.signatureAlgorithm = TVXCoreNFCCertificate::signatureAlgorithm(parsed.signerInfo.signatureAlgorithmOID);
    parsed.signatureAlgorithmParameters = signatureAlgorithmParameters(parsed.signedData);
    return parsed;
}

namespace {

// Verdict of the signature: none when it verified, else the error that stopped it.
std::optional<VE> checkSignature(const TVXCoreNFCSODVerifier::ParsedSOD& sod, std::optional<std::size_t>& index) {
    // Cheap checks come before any public-key work: certificates present, digest OID known, then
    // the messageDigest attribute must equal the digest of the LDS security object. A mismatch
    // there is reported as invalidSignature, not as a hash error.
    if (sod.certificates.empty()) return VE::noCertificates;
    const auto signerDigest = TVXCoreNFCSODVerifier::hashAlgorithm(sod.signerInfo.digestAlgorithmOID);
    if (!signerDigest) return VE::unsupportedHashAlgorithm;
    if (computeDigest(sod.ldsSecurityObject, *signerDigest) != sod.signerInfo.messageDigest) return VE::invalidSignature;
    const auto candidates = TVXCoreNFCSODVerifier::candidateSignatureAlgorithms(
        sod.signerInfo.signatureAlgorithmOID, sod.signerInfo.digestAlgorithmOID, sod.signatureAlgorithm);
    // Only the certificate the SignerInfo names may verify: another certificate carried in the
    // same object proves nothing about the document signer.
    const auto signer = TVXCoreNFCCertificate::signerCertificate(sod.certificates, sod.signerInfo.issuer,
                                                                 sod.signerInfo.serialNumber,
                                                                 sod.signerInfo.subjectKeyIdentifier);
    if (!signer) {
        printDebugLine("TVXCoreNFCSODVerifier: no certificate matches the signer identifier");
        return VE::invalidSignature;
    }
    const std::size_t i = *signer;
    // The first candidate that verifies wins. index is written only on success, so it stays empty
    // on every failure path.
    for (SA candidate : candidates) {
        if (!TVXCoreNFCCertificate::verifySignature(sod.signerInfo.signature, sod.signerInfo.signedAttributes,
                                                    sod.certificates[i], candidate, sod.signatureAlgorithmParameters)) {
            continue;
        }
        index = i;
        if (i > 0) {
            printDebugLine("TVXCoreNFCSODVerifier: signature verified using certificate index " + std::to_string(i) +
                           ", algorithm " + printedAlgorithm(candidate));
        }
        return std::nullopt;
    }
    return VE::invalidSignature;
}

}  // namespace

TVXCoreNFCSODVerifier::VerificationOutcome TVXCoreNFCSODVerifier::verify(const ParsedSOD& sod,
                                                                         const std::map<int, Bytes>& dataGroups) {
    VerificationOutcome outcome;
    const std::optional<VE> signatureError = checkSignature(sod, outcome.certificateIndex);
    outcome.signatureVerified = !signatureError.has_value();

    // The hashes are compared whatever the signature verdict.
    const auto ldsDigest = hashAlgorithm(sod.ldsHashAlgorithmOID);
    if (ldsDigest) {
        // Map iteration checks groups, and fills verified, in ascending number order. Example: DG3
        // is supplied but not listed, so it gets hashNotFound and no hashChecks entry, since there
        // is no listed hash to show.
        for (const auto& [number, bytes] : dataGroups) {
            const auto listed = sod.dataGroupHashes.find(number);
            if (listed == sod.dataGroupHashes.end()) {
                // DG1 and DG2 must be listed: their absence counts as a mismatch.
                outcome.failures[number] = (number == 1 || number == 2) ? VE::hashMismatch : VE::hashNotFound;
                continue;
            }
            Bytes computed = computeDigest(bytes, *ldsDigest);
            const bool match = computed == listed->second;
            // Recorded for matches and mismatches alike, so recordVerification can show both
            // digests.
            outcome.hashChecks[number] = HashCheck{listed->second, std::move(computed)};
            if (match) {
                outcome.verified.push_back(number);
            } else {
                outcome.failures[number] = VE::hashMismatch;
            }
        }
    }

    // A signature error takes precedence over an unsupported LDS digest, which takes precedence
    // over the hash results. partial means the signature verified but at least one supplied group
    // failed or was not listed.
    if (signatureError) {
        outcome.kind = VerificationOutcome::Kind::failure;
        outcome.error = signatureError;
        return outcome;
    }
    if (!ldsDigest) {
        outcome.kind = VerificationOutcome::Kind::failure;
        outcome.error = VE::unsupportedHashAlgorithm;
        return outcome;
    }
    outcome.kind = outcome.failures.empty() ? VerificationOutcome::Kind::success : VerificationOutcome::Kind::partial;
    return outcome;
}

// documentDataNotTampered needs at least one compared hash and no failures, so an unsupported LDS
// digest or no supplied groups leaves it false. The overall error is appended before the per-group
// errors, which follow in ascending group number.
void recordVerification(DocumentModel& model, const TVXCoreNFCSODVerifier::VerificationOutcome& outcome) {
    model.documentCorrectlySigned = outcome.signatureVerified;
    model.documentDataNotTampered = outcome.failures.empty() && !outcome.hashChecks.empty();
    if (outcome.error) model.verificationErrors.push_back(makeError<SODVerificationError>(*outcome.error));
    for (const auto& [number, error] : outcome.failures)
        model.verificationErrors.push_back(makeError<SODVerificationError>(error));
    for (const auto& [number, check] : outcome.hashChecks) {
        const auto& all = data_group_id::allCases();
        // Only numbers 1 to 16 get a hash row, and the number itself is the index into allCases.
        if (number < 1 || number > 16) continue;
        const DataGroupId id = all[static_cast<std::size_t>(number)];
        model.dataGroupHashes[id] = DataGroupHash{data_group_id::getName(id), platform::toHexUpper(check.sodHash),
                                                  platform::toHexUpper(check.computedHash),
                                                  check.sodHash == check.computedHash};
    }
}

}  // namespace tvx
