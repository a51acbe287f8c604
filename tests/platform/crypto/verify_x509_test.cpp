/*
 * Tests certificate parsing and signature checks using fixture certificates and keys. Signatures
 * are made by running the openssl command line on a message file in the fixtures folder. Each one
 * is then checked with verifyRSAPKCS1v15, verifyECDSA or verifyRSAPSS, and must also fail when
 * given a wrong hash, the wrong key type, a changed message or wrong parameters. PSS parameter
 * parsing is checked for its defaults on empty input and for one explicit encoding. X9.63 point
 * parsing is checked for picking the curve by length and for refusing points off the curve.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/crypto/verify.h"
#include "platform/crypto/x509.h"
#include "testkit/files.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx::platform {
namespace {

using testkit::readFile;

// Signs `message` with a fixture key through the OpenSSL command line.
Bytes opensslSign(const std::string& key, const std::string& options, const std::string& message) {
    // Every call writes the same message file, but the signature file name includes the key, so
    // each key gets its own signature file.
    const std::string dir = testkit::chipFixturesDirectory();
    const std::string msg = dir + "/verify_test.msg", sig = dir + "/verify_test_" + key + ".sig";
    {
        std::ofstream out(msg, std::ios::binary);
        out << message;
    }
    // Paths are wrapped in single quotes for the shell; the status check records a failed command,
    // and the function still goes on to read the signature file.
    const auto result = testkit::runCommand("openssl dgst " + options + " -sign '" + testkit::chipFixturePath(key) +
                                            "' -out '" + sig + "' '" + msg + "'");
    EXPECT_EQ(result.status, 0);
    return readFile(sig);
}

// Parses a fixture certificate and returns a copy of its public key, as every verify call below
// uses.
PublicKey keyOf(const std::string& certificate) {
    const auto cert = X509Certificate::fromDER(testkit::readChipFixture(certificate));
    EXPECT_TRUE(cert);
    return *cert->publicKey();
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(X509Certificate, FieldsOfAFixtureCertificate) {
    const Bytes der = testkit::readChipFixture("ds_p256.der");
    const auto cert = X509Certificate::fromDER(der);
    ASSERT_TRUE(cert);
    // The parsed certificate gives back exactly the bytes it was built from.
    EXPECT_EQ(cert->der(), der);
    EXPECT_EQ(cert->subject(), "CN=Document Signer ds_p256,O=Utopia,C=UT");
    EXPECT_EQ(cert->issuer(), "CN=Test CSCA,O=Utopia,C=UT");
    EXPECT_EQ(cert->serialNumber(), "04");
    EXPECT_EQ(cert->signatureAlgorithmOID(), "1.2.840.113549.1.1.11");
    EXPECT_EQ(cert->publicKeyAlgorithmOID(), "1.2.840.10045.2.1");
    EXPECT_EQ(cert->notBefore().size(), 15u);
    EXPECT_EQ(cert->publicKey()->curveName(), "prime256v1");
    // A key parsed from the raw SubjectPublicKeyInfo must carry the same point the certificate
    // reports.
    EXPECT_EQ(PublicKey::fromSubjectPublicKeyInfo(cert->subjectPublicKeyInfo())->ecPoint(), cert->publicKey()->ecPoint());
    // One stray byte after the certificate, a copy cut to 100 bytes and empty input must all be
    // refused.
    Bytes trailing = der;
    trailing.push_back(0);
    EXPECT_FALSE(X509Certificate::fromDER(trailing));
    EXPECT_FALSE(X509Certificate::fromDER(Bytes(der.begin(), der.begin() + 100)));
    EXPECT_FALSE(X509Certificate::fromDER({}));
}

TEST(Verify, RSAPKCS1v15AndECDSAAgainstOpenSSLSignatures) {
    const std::string message = "message to sign";
    const Bytes rsa = opensslSign("ds_rsa.key", "-sha384", message);
    EXPECT_TRUE(verifyRSAPKCS1v15(keyOf("ds_rsa.der"), DigestAlgorithm::sha384, bytes(message), rsa));
    // The same RSA signature must fail with a different digest and when checked as ECDSA.
    EXPECT_FALSE(verifyRSAPKCS1v15(keyOf("ds_rsa.der"), DigestAlgorithm::sha256, bytes(message), rsa));
    EXPECT_FALSE(verifyECDSA(keyOf("ds_rsa.der"), DigestAlgorithm::sha384, bytes(message), rsa));
    const Bytes ec = opensslSign("ds_p384.key", "-sha224", message);
    EXPECT_TRUE(verifyECDSA(keyOf("ds_p384.der"), DigestAlgorithm::sha224, bytes(message), ec));
    // Changing the message by one character must break the ECDSA check.
    EXPECT_FALSE(verifyECDSA(keyOf("ds_p384.der"), DigestAlgorithm::sha224, bytes(message + "!"), ec));
    EXPECT_FALSE(verifyRSAPKCS1v15(keyOf("ds_p384.der"), DigestAlgorithm::sha224, bytes(message), ec));
    // A two-byte signature must not verify.
    EXPECT_FALSE(verifyECDSA(keyOf("ds_p384.der"), DigestAlgorithm::sha224, bytes(message), Bytes{0x30, 0x00}));
}

TEST(Verify, RSAPSSWithItsParameters) {
    const std::string message = "pss message";
    // openssl signs with SHA-512 as the message hash, MGF1 over SHA-256 and a 32-byte salt, and
    // the verifier must be given the same three values.
    const Bytes sig = opensslSign("ds_pss.key", "-sha512 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 "
                                                "-sigopt rsa_mgf1_md:sha256",
                                  message);
    PSSParameters params{DigestAlgorithm::sha512, DigestAlgorithm::sha256, 32};
    EXPECT_TRUE(verifyRSAPSS(keyOf("ds_pss.der"), params, bytes(message), sig));
    // A salt length of 20 instead of 32 must fail, so the salt length takes part in the check.
    params.saltLength = 20;
    EXPECT_FALSE(verifyRSAPSS(keyOf("ds_pss.der"), params, bytes(message), sig));
    // A PSS signature must not pass as PKCS#1 v1.5.
    EXPECT_FALSE(verifyRSAPKCS1v15(keyOf("ds_pss.der"), DigestAlgorithm::sha512, bytes(message), sig));
}

TEST(PSSParameters, DefaultsAndExplicitValues) {
    // Empty parameters mean SHA-1 for both hashes and a 20-byte salt.
    const auto defaults = parsePSSParameters({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->hash, DigestAlgorithm::sha1);
    EXPECT_EQ(defaults->mgf1Hash, DigestAlgorithm::sha1);
    EXPECT_EQ(defaults->saltLength, 20);
    // SHA-256, MGF1-SHA-256, salt 32 as OpenSSL writes them.
    const auto sha256 = parsePSSParameters(fromHex(
        "3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d06096086480165030402010500a203020120"));
    ASSERT_TRUE(sha256);
    EXPECT_EQ(sha256->hash, DigestAlgorithm::sha256);
    EXPECT_EQ(sha256->mgf1Hash, DigestAlgorithm::sha256);
    EXPECT_EQ(sha256->saltLength, 32);
    // Two malformed encodings must give no value.
    EXPECT_FALSE(parsePSSParameters(fromHex("3003020101")));
    EXPECT_FALSE(parsePSSParameters(fromHex("3005a2030201")));
}

TEST(PublicKey, X963PointsByLength) {
    const PublicKey p256 = keyOf("ds_p256.der");
    // The P-256 key's uncompressed point (65 bytes: a prefix plus two 32-byte coordinates) is
    // parsed back, and the curve is picked from its length.
    const auto point = PublicKey::fromX963Point(p256.ecPoint());
    ASSERT_TRUE(point);
    EXPECT_EQ(point->curveName(), "prime256v1");
    EXPECT_EQ(point->bits(), 256);
    EXPECT_TRUE(PublicKey::fromX963Point(keyOf("ds_p384.der").ecPoint()));
    Bytes off = p256.ecPoint();
    // Flipping one bit in the last byte of the y coordinate moves the point off the curve.
    off[64] ^= 1;
    EXPECT_FALSE(PublicKey::fromX963Point(off));
    Bytes compressed = p256.ecPoint();
    // A 0x02 prefix marks a compressed form, which is refused even though the length is still 65.
    compressed[0] = 0x02;
    EXPECT_FALSE(PublicKey::fromX963Point(compressed));
    // A 64-byte input has no supported point length.
    EXPECT_FALSE(PublicKey::fromX963Point(Bytes(64, 4)));
    // A brainpoolP256r1 point has the P-256 length but does not lie on P-256.
    EXPECT_FALSE(PublicKey::fromX963Point(keyOf("ds_bp256.der").ecPoint()));
}

}  // namespace
}  // namespace tvx::platform
