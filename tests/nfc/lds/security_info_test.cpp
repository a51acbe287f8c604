/*
 * Checks the LDS parsing layer: ASN1Item reading one line in the layout openssl asn1parse prints,
 * SecurityInfo::fromASN1Item picking a SecurityInfo subclass from the OID child of a SEQUENCE, the
 * OID lookup tables of ChipAuthenticationInfo and PACEInfo, parseInteger, and DG14/DG15 bodies
 * read from chip fixtures. DG15 key results are compared with what the OpenSSL command line prints
 * for the same body. The static DataGroup15::skipSecKeyParsing flag decides whether typed key
 * objects are built, so each DG15 test sets it as needed and the fixture restores it afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "lds_test_util.h"
#include "nfc/lds/asn1_item.h"
#include "nfc/lds/data_group14_15.h"
#include "nfc/lds/security_info.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx {
namespace {

using K = DocumentReadingError::Kind;
using lds_test::thrownKind;

std::shared_ptr<ASN1Item> item(const std::string& line) { return std::make_shared<ASN1Item>(line); }

// Builds a SEQUENCE whose children are an OBJECT holding oid, an INTEGER holding required and,
// when given, a second INTEGER; the pos, hl and l fields are fixed text, so only the value after
// the last colon differs between calls.
ASN1Item element(const std::string& oid, const std::string& required, std::optional<std::string> optional) {
    ASN1Item root("0:d=0  hl=2 l=20 cons: SEQUENCE");
    root.children.push_back(item("2:d=1  hl=2 l=10 prim: OBJECT            :" + oid));
    root.children.push_back(item("14:d=1  hl=2 l=1 prim: INTEGER           :" + required));
    if (optional) root.children.push_back(item("17:d=1  hl=2 l=1 prim: INTEGER           :" + *optional));
    return root;
}

TEST(ASN1Item, ConsLine) {
    const ASN1Item root("0:d=0  hl=0 l=0 cons: SEQUENCE");
    EXPECT_EQ(root.pos, 0);
    EXPECT_EQ(root.depth, 0);
    EXPECT_EQ(root.headerLen, 0);
    EXPECT_EQ(root.length, 0);
    EXPECT_EQ(root.itemType, "cons");
    EXPECT_EQ(root.type, "SEQUENCE");
    EXPECT_EQ(root.value, "");
    EXPECT_TRUE(root.children.empty());
    // With an empty value the description still ends in a space before the newline.
    EXPECT_EQ(root.debugDescription(), "pos:0, d=0, hl=0, l=0: cons: SEQUENCE \n");
}

TEST(ASN1Item, PrimitiveLines) {
    // Padding spaces around the numbers and the type are tolerated; the value is the text after
    // the final colon.
    const ASN1Item oid("   21:d=2  hl=2 l=   9 prim:   OBJECT            :rsaEncryption");
    EXPECT_EQ(oid.pos, 21);
    EXPECT_EQ(oid.depth, 2);
    EXPECT_EQ(oid.headerLen, 2);
    EXPECT_EQ(oid.length, 9);
    EXPECT_EQ(oid.itemType, "prim");
    EXPECT_EQ(oid.type, "OBJECT");
    EXPECT_EQ(oid.value, "rsaEncryption");
    // A prim line that ends at the colon yields an empty type and an empty value.
    const ASN1Item bare("5:d=1  hl=2 l=   0 prim:");
    EXPECT_EQ(bare.length, 0);
    EXPECT_EQ(bare.type, "");
    EXPECT_EQ(bare.value, "");
    // A line without the expected numbers leaves every numeric field at -1 instead of failing.
    const ASN1Item none("no numbers here");
    EXPECT_EQ(none.pos, -1);
    EXPECT_EQ(none.depth, -1);
    EXPECT_EQ(none.headerLen, -1);
    EXPECT_EQ(none.length, -1);
}

TEST(SecurityInfoFactory, ChipAuthenticationPACEAndActiveAuthentication) {
    // The optional INTEGER text "0A" becomes key id 10, so the value text is read as hex.
    const auto ca = std::dynamic_pointer_cast<ChipAuthenticationInfo>(
        SecurityInfo::fromASN1Item(element("0.4.0.127.0.7.2.2.3.2.2", "02", "0A")));
    ASSERT_TRUE(ca);
    EXPECT_EQ(ca->version, 2);
    EXPECT_EQ(ca->getKeyId(), 10);
    EXPECT_EQ(ca->getProtocolOIDString(), "id-CA-ECDH-AES-CBC-CMAC-128");
    // An unparsable version "x1" gives version -1 rather than rejecting the item, and an absent
    // key id reads back as 0 through getKeyId.
    const auto noKey = std::dynamic_pointer_cast<ChipAuthenticationInfo>(
        SecurityInfo::fromASN1Item(element("0.4.0.127.0.7.2.2.3.2.2", "x1", std::nullopt)));
    ASSERT_TRUE(noKey);
    EXPECT_EQ(noKey->version, -1);
    EXPECT_EQ(noKey->keyId, std::nullopt);
    EXPECT_EQ(noKey->getKeyId(), 0);
    // For PACE the optional INTEGER "0D" becomes the parameter id, 13 in hex.
    const auto pace = std::dynamic_pointer_cast<PACEInfo>(
        SecurityInfo::fromASN1Item(element("0.4.0.127.0.7.2.2.4.2.2", "2", "0D")));
    ASSERT_TRUE(pace);
    EXPECT_EQ(pace->getParameterId(), PACEInfo::PARAM_ID_ECP_BRAINPOOL_P256_R1);
    // Here the optional child's text is kept verbatim as signatureAlgorithmOID.
    const auto aa = std::dynamic_pointer_cast<ActiveAuthenticationInfo>(
        SecurityInfo::fromASN1Item(element("2.23.136.1.1.5", "1", "ecdsa-with-SHA256")));
    ASSERT_TRUE(aa);
    EXPECT_EQ(aa->getProtocolOIDString(), "id-AA");
    EXPECT_EQ(aa->signatureAlgorithmOID, "ecdsa-with-SHA256");
    // These OIDs, an unknown OID and a SEQUENCE with no children all give null rather than
    // throwing.
    EXPECT_EQ(SecurityInfo::fromASN1Item(element("0.4.0.127.0.7.2.2.1.1", "1", std::nullopt)), nullptr);
    EXPECT_EQ(SecurityInfo::fromASN1Item(element("0.4.0.127.0.7.2.2.1.2", "1", std::nullopt)), nullptr);
    EXPECT_EQ(SecurityInfo::fromASN1Item(element("1.2.3", "1", std::nullopt)), nullptr);
    EXPECT_EQ(SecurityInfo::fromASN1Item(ASN1Item("0:d=0  hl=0 l=0 cons: SEQUENCE")), nullptr);
}

TEST(ChipAuthenticationInfo, Tables) {
    EXPECT_EQ(ChipAuthenticationInfo::toKeyAgreementAlgorithm("0.4.0.127.0.7.2.2.3.1.1"), "DH");
    EXPECT_EQ(ChipAuthenticationInfo::toCipherAlgorithm("0.4.0.127.0.7.2.2.3.2.1"), "DESede");
    EXPECT_EQ(ChipAuthenticationInfo::toKeyLength("0.4.0.127.0.7.2.2.3.2.4"), 256);
    // The constructor accepts an unknown OID, and getProtocolOIDString then falls back to the
    // dotted OID itself.
    const ChipAuthenticationInfo unknown("1.2.3", 1, std::nullopt);
    EXPECT_EQ(unknown.getProtocolOIDString(), "1.2.3");
    // toKeyLength throws instead of returning a default length; both the error kind and the exact
    // message are pinned.
    try {
        ChipAuthenticationInfo::toKeyLength("1.2.3");
        ADD_FAILURE();
    } catch (const DocumentReadingError& e) {
        EXPECT_EQ(e.kind(), K::InvalidDataPassed);
        EXPECT_EQ(e.text(), "Unable to get key length - invalid oid");
    }
}

TEST(PACEInfo, TablesAndUnsupportedOperations) {
    EXPECT_EQ(PACEInfo::toMappingType("0.4.0.127.0.7.2.2.4.6.2"), PACEMappingType::CAM);
    // An OID the mapping table does not accept throws InvalidDataPassed.
    EXPECT_EQ(thrownKind([] { PACEInfo::toMappingType("0.4.0.127.0.7.2.2.4.6.1"); }), K::InvalidDataPassed);
    EXPECT_EQ(PACEInfo("0.4.0.127.0.7.2.2.4.3.4", 2, std::nullopt).getProtocolOIDString(),
              "id-PACE_DH-IM-AES-CBC-CMAC-256");
    EXPECT_EQ(PACEInfo("0.4.0.127.0.7.2.2.4.4.1", 2, std::nullopt).getProtocolOIDString(), "id-PACE-ECDH-IM_3DES-CBC-CBC");
    EXPECT_EQ(PACEInfo::toDigestAlgorithm("0.4.0.127.0.7.2.2.4.2.3"), "SHA-256");
    // The known list has a fixed size and order; index 4 is pinned.
    EXPECT_EQ(PACEInfo::knownOIDs().size(), 19u);
    EXPECT_EQ(PACEInfo::knownOIDs()[4], "0.4.0.127.0.7.2.2.4.3.1");
    const PACEInfo pace("0.4.0.127.0.7.2.2.4.2.2", 2, 13);
    // Parameter spec and mapping key creation throw NotYetSupported, both as members and through
    // the static overload taking a parameter id.
    EXPECT_EQ(thrownKind([&] { pace.getParameterSpec(); }), K::NotYetSupported);
    EXPECT_EQ(thrownKind([&] { pace.createMappingKey(); }), K::NotYetSupported);
    EXPECT_EQ(thrownKind([] { PACEInfo::getParameterSpec(13); }), K::NotYetSupported);
}

TEST(ParseInteger, Forms) {
    // A leading + or - is allowed; empty text and a digit outside the base give nullopt, and
    // INT64_MAX parses while one more overflows to nullopt instead of wrapping.
    EXPECT_EQ(parseInteger("0A", 16), 10);
    EXPECT_EQ(parseInteger("-12", 10), -12);
    EXPECT_EQ(parseInteger("+7", 10), 7);
    EXPECT_EQ(parseInteger("", 10), std::nullopt);
    EXPECT_EQ(parseInteger("1A", 10), std::nullopt);
    EXPECT_EQ(parseInteger("9223372036854775807", 10), INT64_MAX);
    EXPECT_EQ(parseInteger("9223372036854775808", 10), std::nullopt);
}

TEST(DataGroup14, BodyIsNotDecoded) {
    // The DG14 body keeps an ASN.1 root without children and lists no SecurityInfo, so no security
    // infos are derived from it here.
    const auto dg14 = DataGroup::create<DataGroup14>(testkit::readChipFixture("dg14_p256_aes.bin"));
    ASSERT_TRUE(dg14->asn1());
    EXPECT_TRUE(dg14->asn1()->children.empty());
    EXPECT_TRUE(dg14->securityInfos().empty());
}

class DataGroup15Test : public ::testing::Test {
protected:
    // The flag is static and outlives a test, so it is set back to true after each one; tests that
    // read the skipped results first rely on starting from true.
    void TearDown() override { DataGroup15::skipSecKeyParsing = true; }
};

// Parsed keys compared with what `openssl pkey -pubin -text` prints for the same DG15 body.
std::string opensslHexField(const std::string& dg15, const std::string& field) {
    // The group's body bytes are written beside the fixtures so openssl can read them as DER.
    const auto group = DataGroup::create<NotImplementedDG>(testkit::readChipFixture(dg15));
    const std::string body = testkit::chipFixturesDirectory() + "/" + dg15 + ".body.der";
    {
        // The inner scope closes the stream, flushing the file before openssl reads it.
        std::ofstream out(body, std::ios::binary);
        out.write(reinterpret_cast<const char*>(group->body().data()), static_cast<std::streamsize>(group->body().size()));
    }
    // awk prints the lines after the heading that starts with field until the next line beginning
    // with a letter; tr strips spaces, colons and newlines, leaving one hex string to compare with
    // platform::toHex.
    const std::string command = "openssl pkey -pubin -inform DER -in '" + body + "' -noout -text | awk '/^" + field +
                                "/{f=1;next} /^[A-Za-z]/{f=0} f' | tr -d ' :\\n'";
    return testkit::runCommand(command).output;
}

TEST_F(DataGroup15Test, NistEcKeyMatchesOpenSSL) {
    // With key parsing skipped, the raw point and the curve OID are still extracted, but neither
    // typed key is built.
    const auto dg15 = DataGroup::create<DataGroup15>(testkit::readChipFixture("dg15_p256.bin"));
    ASSERT_TRUE(dg15->rawPublicKeyBytes());
    EXPECT_EQ(platform::toHex(*dg15->rawPublicKeyBytes()), opensslHexField("dg15_p256.bin", "pub"));
    EXPECT_EQ(dg15->curveOID(), "2A8648CE3D030107");
    EXPECT_FALSE(dg15->isBrainpoolCurve());
    EXPECT_FALSE(dg15->ecdsaPublicKey());
    EXPECT_FALSE(dg15->rsaPublicKey());

    // Only a DG15 created after the flag is cleared builds the ECDSA key, whose point equals the
    // raw bytes read with the flag set.
    DataGroup15::skipSecKeyParsing = false;
    const auto withKey = DataGroup::create<DataGroup15>(testkit::readChipFixture("dg15_p256.bin"));
    ASSERT_TRUE(withKey->ecdsaPublicKey());
    EXPECT_EQ(withKey->ecdsaPublicKey()->ecPoint(), *dg15->rawPublicKeyBytes());
    EXPECT_EQ(withKey->ecdsaPublicKey()->curveName(), "prime256v1");
}

TEST_F(DataGroup15Test, BrainpoolKeyStopsAtTheRawPoint) {
    DataGroup15::skipSecKeyParsing = false;
    const auto dg15 = DataGroup::create<DataGroup15>(testkit::readChipFixture("dg15_bp256.bin"));
    ASSERT_TRUE(dg15->rawPublicKeyBytes());
    // 65 bytes starting with 0x04 is the uncompressed point form: one prefix byte and two 32-byte
    // coordinates.
    EXPECT_EQ(dg15->rawPublicKeyBytes()->size(), 65u);
    EXPECT_EQ(dg15->rawPublicKeyBytes()->front(), 0x04);
    EXPECT_EQ(platform::toHex(*dg15->rawPublicKeyBytes()), opensslHexField("dg15_bp256.bin", "pub"));
    EXPECT_EQ(dg15->curveOID(), "2B2403030208010107");
    EXPECT_TRUE(dg15->isBrainpoolCurve());
    EXPECT_FALSE(dg15->ecdsaPublicKey());  // never mistaken for a P-256 key
    EXPECT_FALSE(dg15->rsaPublicKey());
}

TEST_F(DataGroup15Test, RsaKeyMatchesOpenSSL) {
    // For an RSA body, skipping leaves even the raw bytes and the curve OID empty, unlike the EC
    // fixture.
    const auto skipped = DataGroup::create<DataGroup15>(testkit::readChipFixture("dg15_rsa.bin"));
    EXPECT_FALSE(skipped->rawPublicKeyBytes());
    EXPECT_FALSE(skipped->curveOID());
    EXPECT_FALSE(skipped->rsaPublicKey());
    DataGroup15::skipSecKeyParsing = false;
    const auto dg15 = DataGroup::create<DataGroup15>(testkit::readChipFixture("dg15_rsa.bin"));
    ASSERT_TRUE(dg15->rsaPublicKey());
    EXPECT_FALSE(dg15->ecdsaPublicKey());
    std::string modulus = opensslHexField("dg15_rsa.bin", "Modulus");
    while (modulus.rfind("00", 0) == 0) modulus.erase(0, 2);
    EXPECT_EQ(platform::toHex(dg15->rsaPublicKey()->rsaModulus()), modulus);
    // 010001 is the exponent 65537.
    EXPECT_EQ(platform::toHex(dg15->rsaPublicKey()->rsaExponent()), "010001");
}

TEST_F(DataGroup15Test, ShortAndLongFormBodies) {
    DataGroup15::skipSecKeyParsing = false;
    // Tag 0x6F of length 4 holding a SEQUENCE of length 2 with an empty BIT STRING: there is no
    // point to extract, so every key accessor stays empty.
    const auto tiny = DataGroup::create<DataGroup15>(Bytes{0x6F, 0x04, 0x30, 0x02, 0x03, 0x00});
    EXPECT_FALSE(tiny->rawPublicKeyBytes());
    EXPECT_FALSE(tiny->ecdsaPublicKey());
    EXPECT_FALSE(tiny->rsaPublicKey());
    // SubjectPublicKeyInfo with a long-form outer length (0x81): p becomes 3.
    const Bytes point(65, 0x04);
    // 0x59 = 89 is the 21 bytes of the inner algorithm SEQUENCE (0x30 0x13 plus 19) and the 68
    // bytes of the BIT STRING (0x03 0x42 plus 66, that is one unused-bits byte and the 65-byte
    // point).
    Bytes spki{0x30, 0x81, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
               0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
    spki.insert(spki.end(), point.begin(), point.end());
    // lds_test::tlv wraps the SubjectPublicKeyInfo in tag 0x6F as the DG15 body.
    const auto dg15 = DataGroup::create<DataGroup15>(lds_test::tlv(0x6F, spki));
    ASSERT_TRUE(dg15->rawPublicKeyBytes());
    EXPECT_EQ(*dg15->rawPublicKeyBytes(), point);
    EXPECT_EQ(dg15->curveOID(), "2A8648CE3D030107");
}

}  // namespace
}  // namespace tvx
