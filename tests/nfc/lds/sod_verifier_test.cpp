/*
 * Tests TVXCoreNFCSODVerifier's parseSOD and verify against chip fixtures, using the OpenSSL
 * command line as the reference for whether each CMS signature holds. A parameterized suite covers
 * every signer and digest fixture; its SetUpTestSuite verifies each original, hash-edited and
 * signature-flipped SOD with openssl once, in parallel, and caches the verdicts that each test
 * then compares with verify's outcome. Further tests build SODs with openssl cms -sign to check
 * how the signer is chosen among the carried certificates, and cover unlisted data groups,
 * unsupported digests, parse failures, lookup tables and how recordVerification maps an outcome
 * into a DocumentModel.
 */
#include "nfc/lds/sod_verifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "nfc/chip/chip_crypto.h"
#include "nfc/lds/document_model.h"
#include "testkit/files.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx {
namespace {

using V = TVXCoreNFCSODVerifier;
using VE = V::VerificationError;
using Kind = V::VerificationOutcome::Kind;
using SA = TVXCoreNFCCertificate::SignatureAlgorithm;

// Data group number to fixture file; these seven groups are the ones every matrix SOD is expected
// to list and verify.
const std::map<int, std::string> kPassport = {{1, "dg1_td3.bin"},  {2, "dg2_jpeg.bin"},       {11, "dg11.bin"},
                                              {12, "dg12.bin"},    {13, "dg13.bin"},           {14, "dg14_p256_aes.bin"},
                                              {15, "dg15_rsa.bin"}};

// Reads fresh copies on each call, so a test may change bytes without affecting others.
std::map<int, Bytes> passportFiles() {
    std::map<int, Bytes> files;
    for (const auto& [n, name] : kPassport) files[n] = testkit::readChipFixture(name);
    return files;
}

using testkit::writeFile;

// Writes the CMS inside an EF.SOD (the 0x77 wrapper removed) for the OpenSSL command line.
std::string writeCMS(const Bytes& sod, const std::string& name) {
    const auto signedData = TVXCoreNFCASN1Parser::parse(sod);
    const std::string path = testkit::chipFixturesDirectory() + "/" + name + ".cms.der";
    // The first parsed item's value is the content of the 0x77 wrapper; if nothing parses, an
    // empty file is written, which openssl then fails to verify.
    writeFile(path, signedData.empty() ? Bytes{} : signedData.front().value);
    return path;
}

// The DG2 hash listed in the LDS security object, edited in place.
Bytes editedSOD(const std::string& name) {
    Bytes sod = testkit::readChipFixture(name + ".bin");
    const auto parsed = V::parseSOD(sod);
    if (!parsed) return {};
    // at() throws if the SOD lists no hash for DG2.
    const Bytes listed = parsed->dataGroupHashes.at(2);
    // std::search takes the first occurrence of the listed hash bytes in the raw SOD.
    const auto at = std::search(sod.begin(), sod.end(), listed.begin(), listed.end());
    if (at == sod.end()) return {};
    *(at + 3) ^= 0x40;
    return sod;
}

// One bit of the signature (which closes the file) flipped.
Bytes flippedSOD(const std::string& name) {
    Bytes sod = testkit::readChipFixture(name + ".bin");
    // Flips the lowest bit of the final byte.
    sod.back() ^= 0x01;
    return sod;
}

struct Case {
    std::string signer;
    std::string digest;
};

std::vector<Case> matrix() {
    std::vector<Case> cases;
    // Six signers by four digests give 24 cases; the two sha224 cases make 26.
    for (const char* signer : {"ds_rsa", "ds_pss", "ds_p256", "ds_p384", "ds_bp256", "ds_bp384"})
        for (const char* digest : {"sha1", "sha256", "sha384", "sha512"}) cases.push_back({signer, digest});
    cases.push_back({"ds_rsa", "sha224"});
    cases.push_back({"ds_p256", "sha224"});
    return cases;
}

std::string sodName(const Case& c) { return "sod_" + c.signer + "_" + c.digest; }

class SODMatrix : public ::testing::TestWithParam<Case> {
protected:
    // `openssl cms -verify -noverify` of every original, edited and flipped SOD, run in
    // parallel once for the suite: file name → verified.
    static void SetUpTestSuite() {
        // Each openssl run is a backgrounded subshell printing ok or no followed by the variant
        // name; the closing wait collects all 78 runs (26 cases by 3 variants) before the output
        // returns.
        std::string script;
        for (const Case& c : matrix()) {
            const std::string name = sodName(c);
            for (const auto& [variant, bytes] : std::vector<std::pair<std::string, Bytes>>{
                     {name, testkit::readChipFixture(name + ".bin")},
                     {name + "_edited", editedSOD(name)},
                     {name + "_flipped", flippedSOD(name)}}) {
                // writeCMS places each variant in its own file, so the parallel runs never share
                // an input.
                const std::string path = writeCMS(bytes, variant);
                script += "(openssl cms -verify -noverify -binary -inform DER -in '" + path +
                          "' -out /dev/null >/dev/null 2>&1 && echo 'ok " + variant + "' || echo 'no " + variant +
                          "') & ";
            }
        }
        // The braces keep the runs and the wait in one shell, so the command returns only after
        // every run has printed.
        const auto out = testkit::runCommand("{ " + script + "wait; }");
        // Heap-allocated once for the whole suite and freed in TearDownTestSuite.
        verdicts_ = new std::map<std::string, bool>();
        std::size_t start = 0;
        while (start < out.output.size()) {
            const std::size_t end = out.output.find('\n', start);
            const std::string line = out.output.substr(start, end - start);
            // Output lines arrive in any order, so each is keyed by the name after its
            // three-character ok or no prefix; shorter lines are skipped.
            if (line.size() > 3) (*verdicts_)[line.substr(3)] = line.rfind("ok ", 0) == 0;
            // The last line may lack a newline; npos ends the loop after it is handled.
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    static void TearDownTestSuite() {
        delete verdicts_;
        verdicts_ = nullptr;
    }
    static bool opensslVerifies(const std::string& variant) {
        const auto found = verdicts_->find(variant);
        // A variant missing from the cache is reported as a test failure and treated as not
        // verified.
        EXPECT_NE(found, verdicts_->end()) << variant;
        return found != verdicts_->end() && found->second;
    }
    static std::map<std::string, bool>* verdicts_;
};

std::map<std::string, bool>* SODMatrix::verdicts_ = nullptr;

TEST_P(SODMatrix, VerdictMatchesOpenSSLAndEveryHashMatches) {
    const std::string name = sodName(GetParam());
    const Bytes sod = testkit::readChipFixture(name + ".bin");
    const auto parsed = V::parseSOD(sod);
    ASSERT_TRUE(parsed) << name;
    EXPECT_EQ(parsed->certificates.size(), 1u);
    // The single carried certificate is exactly the signer's DER fixture.
    EXPECT_EQ(parsed->certificates.front().derData, testkit::readChipFixture(GetParam().signer + ".der"));
    if (GetParam().signer == "ds_pss") {
        EXPECT_EQ(parsed->signatureAlgorithm, SA::rsaPSS);
    }

    // verify logs to stdout; capturing keeps that out of the test output.
    testing::internal::CaptureStdout();
    const auto outcome = V::verify(*parsed, passportFiles());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(opensslVerifies(name));
    EXPECT_TRUE(outcome.signatureVerified) << name;
    EXPECT_EQ(outcome.kind, Kind::success) << name;
    // All seven supplied groups verify and come back in ascending order.
    EXPECT_EQ(outcome.verified, (std::vector<int>{1, 2, 11, 12, 13, 14, 15}));
    EXPECT_EQ(outcome.certificateIndex, std::optional<std::size_t>(0));
}

TEST_P(SODMatrix, OneChangedDG2ByteIsTheCriticalMismatch) {
    const std::string name = sodName(GetParam());
    const auto parsed = V::parseSOD(testkit::readChipFixture(name + ".bin"));
    ASSERT_TRUE(parsed);
    auto files = passportFiles();
    // Flips one bit half way into DG2: the SOD is untouched, so the signature still holds and only
    // DG2 fails, giving a partial outcome.
    files[2][files[2].size() / 2] ^= 0x01;
    testing::internal::CaptureStdout();
    const auto outcome = V::verify(*parsed, files);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome.kind, Kind::partial);
    EXPECT_TRUE(outcome.signatureVerified);
    EXPECT_EQ(outcome.failures, (std::map<int, VE>{{2, VE::hashMismatch}}));
    EXPECT_TRUE(outcome.hasCriticalHashFailure());
}

TEST_P(SODMatrix, EditedHashGivesBadSignatureAndTheMismatch) {
    const std::string name = sodName(GetParam());
    const Bytes sod = editedSOD(name);
    ASSERT_FALSE(sod.empty());
    const auto edited = V::parseSOD(sod);
    ASSERT_TRUE(edited);
    testing::internal::CaptureStdout();
    const auto outcome = V::verify(*edited, passportFiles());
    testing::internal::GetCapturedStdout();
    // Editing the listed hash breaks the signature for openssl and for verify alike, and DG2 is
    // also reported as a mismatch.
    EXPECT_FALSE(opensslVerifies(name + "_edited"));
    EXPECT_EQ(outcome.kind, Kind::failure);
    EXPECT_EQ(outcome.error, VE::invalidSignature);
    EXPECT_FALSE(outcome.signatureVerified);
    EXPECT_EQ(outcome.failures, (std::map<int, VE>{{2, VE::hashMismatch}}));
    // DG2 is absent from verified while the other six groups still match.
    EXPECT_EQ(outcome.verified, (std::vector<int>{1, 11, 12, 13, 14, 15}));
}

TEST_P(SODMatrix, FlippedSignatureBitFailsLikeOpenSSL) {
    const std::string name = sodName(GetParam());
    const Bytes sod = flippedSOD(name);
    const auto parsed = V::parseSOD(sod);
    ASSERT_TRUE(parsed);
    testing::internal::CaptureStdout();
    const auto outcome = V::verify(*parsed, passportFiles());
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(opensslVerifies(name + "_flipped"));
    EXPECT_EQ(outcome.error, VE::invalidSignature);
    EXPECT_EQ(outcome.verified.size(), 7u);  // the hashes are still compared
}

// Gives names such as ds_p256_sha384; gtest parameter names accept only letters, digits and
// underscores, which these contain.
std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.signer + "_" + info.param.digest; }
INSTANTIATE_TEST_SUITE_P(AllSigners, SODMatrix, ::testing::ValuesIn(matrix()), caseName);

TEST(SODHashes, EqualOpenSSLDigestsOfTheFiles) {
    for (const char* digest : {"sha1", "sha224", "sha256", "sha384", "sha512"}) {
        // sha224 fixtures exist only for ds_rsa and ds_p256 in matrix(), so ds_rsa is used for
        // sha224 and ds_p256 for the other digests.
        const auto parsed = V::parseSOD(testkit::readChipFixture(std::string("sod_") +
                                                                 (digest == std::string("sha224") ? "ds_rsa" : "ds_p256") +
                                                                 "_" + digest + ".bin"));
        ASSERT_TRUE(parsed) << digest;
        EXPECT_EQ(parsed->dataGroupHashes.size(), kPassport.size());
        // One `openssl dgst -r` over all files: one "<hex> *<path>" line per file, in order.
        std::string command = std::string("openssl dgst -") + digest + " -r";
        for (const auto& [n, file] : kPassport) command += " '" + testkit::chipFixturePath(file) + "'";
        const std::string out = testkit::runCommand(command).output;
        std::string expected;
        // Both the command and the expected text walk kPassport in ascending group order, so the
        // lines line up with openssl's file order; the comparison also needs toHex to print the
        // hex digits as openssl does.
        for (const auto& [n, file] : kPassport)
            expected += platform::toHex(parsed->dataGroupHashes.at(n)) + " *" + testkit::chipFixturePath(file) + "\n";
        EXPECT_EQ(out, expected) << digest;
    }
}

TEST(SODVerifier, SecondCertificateVerifiesAndIsReported) {
    const auto parsed = V::parseSOD(testkit::readChipFixture("sod_two_certs.bin"));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->certificates.size(), 2u);
    testing::internal::CaptureStdout();
    // Only DG1 is supplied; index 1 shows the second of the two certificates is the one that
    // verified.
    const auto outcome = V::verify(*parsed, {{1, testkit::readChipFixture("dg1_td3.bin")}});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome.kind, Kind::success);
    EXPECT_EQ(outcome.certificateIndex, std::optional<std::size_t>(1));
    // The log line is matched verbatim, including its quotes and the Optional(...) form of the
    // algorithm.
    EXPECT_NE(out.find("\"TVXCoreNFCSODVerifier: signature verified using certificate index 1, algorithm "
                       "Optional(TVXCoreNFCCertificate.SignatureAlgorithm.rsaSHA256)\""),
              std::string::npos)
        << out;
}

// Signs the passport's LDS security object with the OpenSSL command line: `signer` (a fixture
// name or a path without extension) signs, the certificates in `certFile` come along.
Bytes signWithCommandLine(const std::string& signer, const std::string& options) {
    const std::string dir = testkit::chipFixturesDirectory();
    // The LDS security object comes from an existing fixture, so its listed hashes match
    // passportFiles().
    const auto lds = V::parseSOD(testkit::readChipFixture("sod_ds_p256_sha256.bin"))->ldsSecurityObject;
    writeFile(dir + "/signer_test.lds.der", lds);
    // -nodetach embeds the LDS object as eContent, -econtent_type sets its content type OID and
    // -nosmimecap leaves out the S/MIME capabilities attribute; options can add certificates or
    // switch signer naming.
    const auto result = testkit::runCommand("cd '" + dir + "' && openssl cms -sign -binary -nodetach -nosmimecap "
                                            "-econtent_type 2.23.136.1.1.1 -md sha256 -in signer_test.lds.der -signer " +
                                            signer + ".pem -inkey " + signer + ".key " + options +
                                            " -outform DER -out signer_test.cms.der 2>&1");
    EXPECT_EQ(result.status, 0) << result.output;
    // 0x77 followed by the long-form length 0x82 with two length bytes, so the CMS must stay below
    // 65536 bytes.
    Bytes sod{0x77, 0x82};
    const Bytes cms = testkit::readFile(dir + "/signer_test.cms.der");
    sod.push_back(static_cast<std::uint8_t>(cms.size() >> 8));
    sod.push_back(static_cast<std::uint8_t>(cms.size()));
    sod.insert(sod.end(), cms.begin(), cms.end());
    return sod;
}

bool opensslVerifies(const Bytes& sod, const std::string& name) {
    // Unlike the cached suite verdicts, this runs a single openssl verification at once and uses
    // only its exit status.
    const std::string path = writeCMS(sod, name);
    return testkit::runCommand("openssl cms -verify -noverify -binary -inform DER -in '" + path +
                               "' -out /dev/null >/dev/null 2>&1")
               .status == 0;
}

// A security object that names the genuine document signer (issuer and serial number) but was
// signed by a rogue certificate it also carries: only the named certificate may verify.
TEST(SODSigner, OnlyTheCertificateTheSignerInfoNamesVerifies) {
    const std::string dir = testkit::chipFixturesDirectory();
    // The rogue: self-signed, its name as long as the genuine issuer's, a one-byte serial.
    const auto made = testkit::runCommand(
        "cd '" + dir + "' && openssl ecparam -name prime256v1 -genkey -noout -out rogue.key 2>&1 && "
        "openssl req -new -x509 -key rogue.key -subj '/C=UT/O=Utopia/CN=Test CSCB' -set_serial 5 -days 30 "
        "-out rogue.pem 2>&1 && openssl x509 -in rogue.pem -outform DER -out rogue.der 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    const auto genuine = TVXCoreNFCCertificate::Certificate::fromDER(testkit::readChipFixture("ds_p256.der"));
    const auto rogue = TVXCoreNFCCertificate::Certificate::fromDER(testkit::readFile(dir + "/rogue.der"));
    ASSERT_TRUE(genuine && rogue);

    const Bytes signedByRogue = signWithCommandLine("rogue", "-certfile ds_p256.pem");
    // The rogue's issuerAndSerialNumber, replaced in the SignerInfo by the genuine signer's.
    auto sid = [](const TVXCoreNFCCertificate::Certificate& c) {
        // An INTEGER with a short-form length, which holds while the serial is under 128 bytes;
        // together with the issuer Name it forms the issuerAndSerialNumber SEQUENCE as it is
        // encoded in the SignerInfo.
        Bytes serial{0x02, static_cast<std::uint8_t>(c.serialNumber.size())};
        serial.insert(serial.end(), c.serialNumber.begin(), c.serialNumber.end());
        Bytes body = c.issuer;
        body.insert(body.end(), serial.begin(), serial.end());
        return TVXCoreNFCASN1Parser::encodeTLV(0x30, body);
    };
    const Bytes rogueSid = sid(*rogue), genuineSid = sid(*genuine);
    // Equal sizes let the genuine identifier overwrite the rogue's in place without changing any
    // enclosing DER length.
    ASSERT_EQ(rogueSid.size(), genuineSid.size());
    Bytes namingGenuine = signedByRogue;
    const auto at = std::search(namingGenuine.begin(), namingGenuine.end(), rogueSid.begin(), rogueSid.end());
    ASSERT_NE(at, namingGenuine.end());
    std::copy(genuineSid.begin(), genuineSid.end(), at);

    const auto files = passportFiles();
    struct Variant {
        const char* name;
        Bytes sod;
        bool verifies;
    };
    // The rogue naming itself verifies, since -noverify skips the chain check; naming the genuine
    // signer must fail for both openssl and verify, since the genuine certificate's key did not
    // make the signature.
    const Variant variants[] = {
        {"rogue_names_itself", signedByRogue, true},
        {"rogue_names_genuine", namingGenuine, false},
    };
    for (const auto& v : variants) {
        EXPECT_EQ(opensslVerifies(v.sod, v.name), v.verifies) << v.name;
        const auto parsed = V::parseSOD(v.sod);
        ASSERT_TRUE(parsed) << v.name;
        // Two certificates: the signer's own and the one added by -certfile.
        ASSERT_EQ(parsed->certificates.size(), 2u);
        testing::internal::CaptureStdout();
        const auto outcome = V::verify(*parsed, files);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(outcome.signatureVerified, v.verifies) << v.name;
        if (!v.verifies) {
            EXPECT_EQ(outcome.error, std::optional<VE>(VE::invalidSignature));
        }
    }
}

// A SignerInfo that names its signer by subject key identifier.
TEST(SODSigner, SubjectKeyIdentifierNamesTheSigner) {
    // -keyid names the signer by subject key identifier, and ds_rsa.pem is an extra certificate
    // that must not be chosen.
    const Bytes sod = signWithCommandLine("ds_p256", "-keyid -certfile ds_rsa.pem");
    EXPECT_TRUE(opensslVerifies(sod, "keyid"));
    const auto parsed = V::parseSOD(sod);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->signerInfo.subjectKeyIdentifier.empty());
    EXPECT_TRUE(parsed->signerInfo.serialNumber.empty());
    testing::internal::CaptureStdout();
    const auto outcome = V::verify(*parsed, passportFiles());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(outcome.signatureVerified);
    ASSERT_TRUE(outcome.certificateIndex);
    // The reported index must point at the ds_p256 certificate the key identifier names.
    EXPECT_EQ(parsed->certificates[*outcome.certificateIndex].derData, testkit::readChipFixture("ds_p256.der"));
}

TEST(SODVerifier, SuppliedGroupsTheSODDoesNotList) {
    const auto parsed = V::parseSOD(testkit::readChipFixture("sod_card.bin"));
    ASSERT_TRUE(parsed);
    auto dg2 = testkit::readChipFixture("dg2_jp2.bin");
    dg2[100] ^= 0xFF;
    testing::internal::CaptureStdout();
    // sod_card lists DG1 and DG2 but not DG3: the changed DG2 is a mismatch, DG3 is hashNotFound,
    // and the kind is partial because DG1 still verifies.
    const auto outcome = V::verify(*parsed, {{1, testkit::readChipFixture("dg1_td1.bin")}, {2, dg2}, {3, Bytes{1, 2}}});
    EXPECT_EQ(outcome.kind, Kind::partial);
    EXPECT_EQ(outcome.verified, (std::vector<int>{1}));
    EXPECT_EQ(outcome.failures, (std::map<int, VE>{{2, VE::hashMismatch}, {3, VE::hashNotFound}}));
    // With no files supplied there is nothing to compare, and the outcome is still success.
    const auto empty = V::verify(*parsed, {});
    EXPECT_EQ(empty.kind, Kind::success);
    EXPECT_TRUE(empty.verified.empty());
    // DG1 missing from the SOD counts as a mismatch, not as merely unlisted.
    auto withoutDG1 = *parsed;
    withoutDG1.dataGroupHashes.erase(1);
    const auto missing = V::verify(withoutDG1, {{1, testkit::readChipFixture("dg1_td1.bin")}});
    // This single read ends the capture started before the first verify call, so it spans both
    // calls.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(missing.failures, (std::map<int, VE>{{1, VE::hashMismatch}}));
    EXPECT_TRUE(missing.hasCriticalHashFailure());
}

TEST(SODVerifier, UnsupportedDigests) {
    auto parsed = V::parseSOD(testkit::readChipFixture("sod_ds_p256_sha256.bin"));
    ASSERT_TRUE(parsed);
    auto lds = *parsed;
    // Only the LDS hash OID changes: the signature still verifies, and hashing the data groups
    // then fails with unsupportedHashAlgorithm.
    lds.ldsHashAlgorithmOID = "1.2.3.4";
    testing::internal::CaptureStdout();
    const auto afterSignature = V::verify(lds, {{1, testkit::readChipFixture("dg1_td3.bin")}});
    EXPECT_EQ(afterSignature.kind, Kind::failure);
    EXPECT_EQ(afterSignature.error, VE::unsupportedHashAlgorithm);
    EXPECT_TRUE(afterSignature.signatureVerified);
    auto signer = *parsed;
    // Only the SignerInfo digest OID changes: the same error is returned, but DG1 is still hashed
    // with the LDS algorithm and verified.
    signer.signerInfo.digestAlgorithmOID = "1.2.3.4";
    const auto outcome = V::verify(signer, {{1, testkit::readChipFixture("dg1_td3.bin")}});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome.error, VE::unsupportedHashAlgorithm);
    EXPECT_EQ(outcome.verified, (std::vector<int>{1}));
}

TEST(SODVerifier, MessageDigestMismatchTriesNoCertificate) {
    auto parsed = V::parseSOD(testkit::readChipFixture("sod_ds_p256_sha256.bin"));
    ASSERT_TRUE(parsed);
    // A changed messageDigest attribute fails before any certificate is tried, which the empty
    // stdout confirms.
    parsed->signerInfo.messageDigest[0] ^= 1;
    testing::internal::CaptureStdout();
    const auto outcome = V::verify(*parsed, {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(outcome.error, VE::invalidSignature);
}

TEST(SODVerifier, ParseFailures) {
    // Empty input, a 0x77 wrapper holding a one-byte SEQUENCE, a SOD cut in half and one without
    // certificates must all give no result.
    EXPECT_FALSE(V::parseSOD(Bytes{}));
    EXPECT_FALSE(V::parseSOD(Bytes{0x77, 0x03, 0x30, 0x01, 0x00}));
    Bytes cut = testkit::readChipFixture("sod_ds_p256_sha256.bin");
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(V::parseSOD(cut));
    EXPECT_FALSE(V::parseSOD(testkit::readSourceFixture("corrupt/sod_no_certificates.bin")));
}

TEST(SODVerifier, Tables) {
    EXPECT_EQ(V::hashAlgorithm("2.16.840.1.101.3.4.2.4"), HashAlgorithm::sha224);
    EXPECT_EQ(V::hashAlgorithm("2.16.840.1.101.3.4.2.9"), std::nullopt);
    // Each list starts with the third argument, followed by the RSA and ECDSA algorithms for the
    // digest OID; duplicates are kept, an unknown signature OID such as 1.2.3 adds nothing, and
    // the signature OID in the third case appends one more ECDSA entry.
    EXPECT_EQ(V::candidateSignatureAlgorithms("1.2.840.10045.4.3.2", "2.16.840.1.101.3.4.2.1", SA::ecdsaSHA256),
              (std::vector<SA>{SA::ecdsaSHA256, SA::rsaSHA256, SA::ecdsaSHA256}));
    EXPECT_EQ(V::candidateSignatureAlgorithms("1.2.3", "1.3.14.3.2.26", SA::rsaSHA256),
              (std::vector<SA>{SA::rsaSHA256, SA::rsaSHA1, SA::ecdsaSHA1}));
    EXPECT_EQ(V::candidateSignatureAlgorithms("1.2.840.10045.4.1", "1.3.14.3.2.26", SA::ecdsaSHA1),
              (std::vector<SA>{SA::ecdsaSHA1, SA::rsaSHA1, SA::ecdsaSHA1, SA::ecdsaSHA1}));
    EXPECT_EQ(V::candidateSignatureAlgorithms("1.2.840.113549.1.1.14", "2.16.840.1.101.3.4.2.4", SA::rsaSHA224),
              (std::vector<SA>{SA::rsaSHA224, SA::rsaSHA224, SA::ecdsaSHA224}));
    EXPECT_EQ(V::description(VE::hashNotFound), "Expected hash not found in SOD");
}

TEST(RecordVerification, FlagsFollowTheOutcome) {
    const auto parsed = V::parseSOD(testkit::readChipFixture("sod_ds_p256_sha256.bin"));
    ASSERT_TRUE(parsed);
    DocumentModel good;
    // A full success sets the signed and not-tampered flags, but
    // documentSigningCertificateVerified stays false after recordVerification with this outcome.
    recordVerification(good, V::verify(*parsed, passportFiles()));
    EXPECT_TRUE(good.documentCorrectlySigned);
    EXPECT_TRUE(good.documentDataNotTampered);
    EXPECT_FALSE(good.documentSigningCertificateVerified);
    EXPECT_TRUE(good.verificationErrors.empty());
    ASSERT_EQ(good.dataGroupHashes.count(DataGroupId::DG2), 1u);
    EXPECT_TRUE(good.dataGroupHashes.at(DataGroupId::DG2).match);
    EXPECT_EQ(good.dataGroupHashes.at(DataGroupId::DG2).id, "DG2");

    auto files = passportFiles();
    // A changed DG1 byte keeps the signature valid but yields exactly one error and a false match
    // for DG1.
    files[1][10] ^= 1;
    DocumentModel bad;
    recordVerification(bad, V::verify(*parsed, files));
    EXPECT_TRUE(bad.documentCorrectlySigned);
    EXPECT_FALSE(bad.documentDataNotTampered);
    ASSERT_EQ(bad.verificationErrors.size(), 1u);
    EXPECT_EQ(bad.verificationErrors.front()->description(), "Data group hash mismatch");
    EXPECT_FALSE(bad.dataGroupHashes.at(DataGroupId::DG1).match);
}

}  // namespace
}  // namespace tvx
