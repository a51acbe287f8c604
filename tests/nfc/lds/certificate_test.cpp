/*
 * Tests the certificate helpers: the table from signature OIDs to algorithms, certificate
 * extraction from SOD signed data, EC public key info, and `verifySignature` across key types and
 * curves. Some cases use stored fixtures. Others build a key, a self-signed DER certificate and a
 * signature at run time with the OpenSSL command line, in a `cert_test` folder under the fixtures
 * directory. `verifySignature` prints a line on refusal, so those tests capture standard output
 * and either compare it exactly or discard it.
 */
#include "nfc/lds/certificate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "nfc/chip/asn1.h"
#include "nfc/lds/sod_verifier.h"
#include "testkit/files.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx {
namespace {

using C = TVXCoreNFCCertificate;
using SA = C::SignatureAlgorithm;

using testkit::readFile;

// A failed parse is recorded as a test failure, and the result is then dereferenced, so the file
// must parse.
C::Certificate certificate(const std::string& derPath) {
    auto parsed = C::Certificate::fromDER(readFile(derPath));
    EXPECT_TRUE(parsed) << derPath;
    return *parsed;
}

// A self-signed certificate and a signature over `message` made with the OpenSSL command line.
struct Made {
    C::Certificate cert;
    Bytes signature;
};

// Builds one shell pipeline: `genpkey` with `keyOptions`, then `req` piped into `x509 -req
// -signkey` for a self-signed DER certificate. Next, `printf '%s'` writes the message without a
// trailing newline, and `dgst -<digest> -sign` signs it. The name, directory and message are
// pasted into the command, with the directory and message inside single quotes, so they must not
// contain a single quote. Files of the same name are overwritten on each run.
Made makeSigned(const std::string& name, const std::string& keyOptions, const std::string& x509Options,
                const std::string& digest, const std::string& message) {
    const std::string dir = testkit::chipFixturesDirectory() + "/cert_test";
    const std::string base = dir + "/" + name;
    const std::string command = "mkdir -p '" + dir + "' && cd '" + dir + "' && openssl genpkey " + keyOptions +
                                " -out " + name + ".key 2>/dev/null && openssl req -new -key " + name +
                                ".key -subj /CN=" + name + " 2>/dev/null | openssl x509 -req -signkey " + name +
                                ".key -days 30 " + x509Options + " -outform DER -out " + name +
                                ".der 2>/dev/null && printf '%s' '" + message + "' > " + name +
                                ".msg && openssl dgst -" + digest + " -sign " + name + ".key -out " + name + ".sig " +
                                name + ".msg";
    EXPECT_EQ(testkit::runCommand(command).status, 0) << command;
    return {certificate(base + ".der"), readFile(base + ".sig")};
}

// Takes the raw characters as bytes, matching what `printf '%s'` wrote for signing.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(SignatureAlgorithmForOID, Table) {
    EXPECT_EQ(C::signatureAlgorithm("1.2.840.10045.4.3.2"), SA::ecdsaSHA256);
    EXPECT_EQ(C::signatureAlgorithm("1.2.840.113549.1.1.5"), SA::rsaSHA1);
    EXPECT_EQ(C::signatureAlgorithm("1.2.840.113549.1.1.10"), SA::rsaPSS);
    EXPECT_EQ(C::signatureAlgorithm("1.2.840.113549.1.1.14"), SA::rsaSHA224);
    EXPECT_EQ(C::signatureAlgorithm("1.2.840.10045.4.3.1"), SA::ecdsaSHA224);
    // An OID missing from the table maps to `rsaSHA256`.
    EXPECT_EQ(C::signatureAlgorithm("1.2.3.4"), SA::rsaSHA256);
    EXPECT_EQ(C::caseName(SA::ecdsaSHA384), "ecdsaSHA384");
    EXPECT_EQ(C::digestName(SA::rsaSHA512), "sha512");
}

// The fixture SOD holds two certificates, the RSA one and the P-256 one.
TEST(Certificates, RejectedCertificatesAreSkipped) {
    Bytes sod = testkit::readChipFixture("sod_two_certs.bin");
    const auto signedData = TVXCoreNFCASN1Parser::extractSignedData(sod);
    ASSERT_TRUE(signedData);
    ASSERT_EQ(C::certificates(*signedData).size(), 2u);
    // Break the RSA certificate's version field (A0 03 02 01 02 → INTEGER re-tagged as a NULL
    // of length 1); its TLV layout stays intact.
    const Bytes rsa = testkit::readChipFixture("ds_rsa.der");
    auto at = std::search(sod.begin(), sod.end(), rsa.begin(), rsa.end());
    ASSERT_NE(at, sod.end());
    const Bytes version{0xA0, 0x03, 0x02, 0x01, 0x02};
    // The search stays inside the RSA certificate's bytes, so the P-256 certificate is left
    // untouched.
    auto v = std::search(at, at + static_cast<std::ptrdiff_t>(rsa.size()), version.begin(), version.end());
    ASSERT_NE(v, at + static_cast<std::ptrdiff_t>(rsa.size()));
    *(v + 2) = 0x05;
    // The signed data still parses, but the RSA certificate is dropped, leaving only the P-256
    // one.
    const auto broken = TVXCoreNFCASN1Parser::extractSignedData(sod);
    ASSERT_TRUE(broken);
    const auto certs = C::certificates(*broken);
    ASSERT_EQ(certs.size(), 1u);
    EXPECT_EQ(certs.front().derData, testkit::readChipFixture("ds_p256.der"));
}

TEST(ECPublicKeyInfo, VersionOneAndThreeCertificates) {
    // A brainpoolP256r1 key gives its curve OID and a 65-byte point, `04` followed by two 32-byte
    // coordinates.
    const auto v3 = C::ecPublicKeyInfo(testkit::readChipFixture("ds_bp256.der"));
    ASSERT_TRUE(v3);
    EXPECT_EQ(v3->second, "1.3.36.3.3.2.8.1.1.7");
    EXPECT_EQ(v3->first.size(), 65u);
    // The run-time certificate goes through `ecPublicKeyInfo` and must match the point `publicKey`
    // returns. An RSA certificate yields no info.
    const Made v1 = makeSigned("v1_p256", "-algorithm EC -pkeyopt ec_paramgen_curve:prime256v1", "", "sha256", "m");
    const auto info = C::ecPublicKeyInfo(v1.cert.derData);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->second, "1.2.840.10045.3.1.7");
    EXPECT_EQ(info->first, C::publicKey(v1.cert)->ecPoint());
    EXPECT_FALSE(C::ecPublicKeyInfo(testkit::readChipFixture("ds_rsa.der")));
}

TEST(VerifySignature, BrainpoolGoesThroughTheSystemsCurveWhereOnlyTheDigestCounts) {
    const auto parsed = TVXCoreNFCSODVerifier::parseSOD(testkit::readChipFixture("sod_ds_bp256_sha256.bin"));
    ASSERT_TRUE(parsed);
    const auto& cert = parsed->certificates.front();
    const auto& signer = parsed->signerInfo;
    // For this brainpool key, SHA-256 verifies under both the ECDSA and the RSA algorithm value,
    // while SHA-384 fails.
    EXPECT_TRUE(C::verifySignature(signer.signature, signer.signedAttributes, cert, SA::ecdsaSHA256));
    EXPECT_TRUE(C::verifySignature(signer.signature, signer.signedAttributes, cert, SA::rsaSHA256));
    EXPECT_FALSE(C::verifySignature(signer.signature, signer.signedAttributes, cert, SA::ecdsaSHA384));
}

TEST(VerifySignature, KeyOfAnotherTypeIsRefusedWithALine) {
    const auto parsed = TVXCoreNFCSODVerifier::parseSOD(testkit::readChipFixture("sod_ds_rsa_sha256.bin"));
    ASSERT_TRUE(parsed);
    // The printed refusal is compared exactly, quotes and newline included. An ECDSA algorithm on
    // an RSA key is refused as unsupported, whereas a wrong digest on the RSA key reports a
    // mismatch.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(C::verifySignature(parsed->signerInfo.signature, parsed->signerInfo.signedAttributes,
                                    parsed->certificates.front(), SA::ecdsaSHA256));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\"verifySignature: Algorithm ecdsaSHA256 not supported by public key\"\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(C::verifySignature(parsed->signerInfo.signature, parsed->signerInfo.signedAttributes,
                                    parsed->certificates.front(), SA::rsaSHA384));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\"verifySignature failed: signature does not match\"\n");
}

TEST(VerifySignature, CurvesBeyondTheSystemsOwnGoThroughOpenSSL) {
    const std::string message = "signed attributes";
    const struct {
        const char* name;
        const char* keyOptions;
        SA algorithm;
    } cases[] = {
        {"bp512", "-algorithm EC -pkeyopt ec_paramgen_curve:brainpoolP512r1", SA::ecdsaSHA512},
        {"explicit_p256", "-algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -pkeyopt ec_param_enc:explicit",
         SA::ecdsaSHA512},
        {"p521", "-algorithm EC -pkeyopt ec_paramgen_curve:secp521r1", SA::ecdsaSHA512},
    };
    for (const auto& c : cases) {
        const Made made = makeSigned(c.name, c.keyOptions, "", "sha512", message);
        // Standard output is captured and discarded so that the lines printed by `verifySignature`
        // do not reach the test log.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(C::verifySignature(made.signature, bytesOf(message), made.cert, c.algorithm)) << c.name;
        Bytes other = bytesOf(message);
        // Flipping one bit of the message must make the same signature fail.
        other[0] ^= 1;
        EXPECT_FALSE(C::verifySignature(made.signature, other, made.cert, c.algorithm)) << c.name;
        testing::internal::GetCapturedStdout();
    }
}

}  // namespace
}  // namespace tvx
