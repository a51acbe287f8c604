/*
 * Exercises the ASN.1 helper class on hand-written DER bytes and on a signed security object made
 * by the openssl command-line tool. Table-driven tests check four things: how parse splits a
 * buffer into top-level nodes, how readLength moves its cursor, how OIDs become dotted text, and
 * how encodeTLV picks a length form. The extract tests walk a SignedData through
 * extractSignedData, extractCertificates, extractLDSSecurityObject, parseDataGroupHashes and
 * parseSignerInfo, each step feeding the next. They then cross-check the results against OpenSSL's
 * own verification and printout.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <sstream>

#include "nfc/chip/asn1.h"
#include "platform/crypto/digest.h"
#include "test_support.h"

using tvx::Bytes;
using tvx::TVXCoreNFCASN1Parser;
using tvx::test::hex;
using Parser = TVXCoreNFCASN1Parser;

// Each row gives hex input and the nodes parse should return. A malformed element ends the list
// before it: 020105 300501 yields only the INTEGER, because the SEQUENCE claims five value bytes
// and only one remains.
TEST(ASN1Parse, NodesFromTable) {
    struct Case {
        const char* input;
        // tag keeps only the first identifier byte, while fullTag joins a multi-byte tag, so 5F1F
        // has tag 0x5F and fullTag 0x5F1F. Constructed follows the 0x20 bit of the first byte: set
        // in 0x30 and 0x7F, clear in 0x5F.
        std::vector<std::tuple<std::uint8_t, std::uint32_t, const char*, bool>> nodes;  // tag, full tag, value, constructed
    };
    const Case cases[] = {
        {"300302 0105", {{0x30, 0x30, "020105", true}}},
        {"020105 0400", {{0x02, 0x02, "05", false}, {0x04, 0x04, "", false}}},
        {"5F1F02 4142", {{0x5F, 0x5F1F, "4142", false}}},
        {"7F6103 020101", {{0x7F, 0x7F61, "020101", true}}},
        {"5F1F01 AA 5F2E01 BB", {{0x5F, 0x5F1F, "AA", false}, {0x5F, 0x5F2E, "BB", false}}},
        {"7F61 00 7F60 00 7F2E 00", {{0x7F, 0x7F61, "", true}, {0x7F, 0x7F60, "", true}, {0x7F, 0x7F2E, "", true}}},
        {"3080 0000", {}},                      // indefinite length
        {"020105 300501", {{0x02, 0x02, "05", false}}},  // second element cut short
        {"0281", {}},
        {"", {}},
        {"1F81818181 01 00", {}},               // tag wider than four bytes
        {"04 88 7FFFFFFFFFFFFFFF 00", {}},      // huge length does not overflow the bounds check
        {"04 88 FFFFFFFFFFFFFFFF 00", {}},      // length with the sign bit
    };
    // ASSERT_EQ on the count returns from the whole test, so the first row with a wrong node count
    // stops every later row.
    for (const auto& c : cases) {
        auto nodes = Parser::parse(hex(c.input));
        ASSERT_EQ(nodes.size(), c.nodes.size()) << c.input;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            auto [tag, fullTag, value, constructed] = c.nodes[i];
            EXPECT_EQ(nodes[i].tag, tag) << c.input;
            EXPECT_EQ(nodes[i].fullTag, fullTag) << c.input;
            EXPECT_EQ(nodes[i].value, hex(value)) << c.input;
            // length must match the bytes actually copied into value, including zero for an empty
            // value such as 0400.
            EXPECT_EQ(nodes[i].length, static_cast<std::int64_t>(nodes[i].value.size()));
            EXPECT_EQ(nodes[i].isConstructed, constructed) << c.input;
        }
    }
}

TEST(ASN1Parse, ReadLength) {
    std::size_t p = 0;
    // Long form: 84 announces four length bytes, 00000100 is 256, and the cursor ends after all 1
    // + 4 = 5 bytes.
    EXPECT_EQ(Parser::readLength(hex("8400000100"), p), 256);
    EXPECT_EQ(p, 5u);
    p = 0;
    // Nine announced length bytes are refused even though all nine are present.
    EXPECT_FALSE(Parser::readLength(hex("890000000000000000"), p));
    p = 0;
    // Eight length bytes whose first has its top bit set are refused.
    EXPECT_FALSE(Parser::readLength(hex("888000000000000000"), p));
    p = 0;
    // 82 promises two length bytes but only one follows.
    EXPECT_FALSE(Parser::readLength(hex("82 01"), p));
    p = 0;
    EXPECT_EQ(Parser::readLength(hex("7F"), p), 0x7F);
}

TEST(ASN1Oid, DottedText) {
    auto oid = [](const char* h) {
        auto nodes = Parser::parse(hex(h));
        return nodes.empty() ? std::optional<std::string>("<none>") : nodes[0].oidString();
    };
    EXPECT_EQ(oid("06 06 678108010101"), "2.23.136.1.1.1");
    EXPECT_EQ(oid("06 09 2A864886F70D010904"), "1.2.840.113549.1.9.4");
    EXPECT_EQ(oid("06 03 2B0E03"), "1.3.14.3");
    // Under first arc 2 the second arc is the subidentifier minus 80: 88 37 is (8 << 7) + 0x37 =
    // 1079, and 1079 − 80 = 999.
    EXPECT_EQ(oid("06 02 8837"), "2.999");
    // 2A gives 1.2 (42 = 40 × 1 + 2); the trailing 86 still has its continuation bit set and adds
    // no arc.
    EXPECT_EQ(oid("06 02 2A86"), "1.2");
    // With only an unfinished subidentifier the text is empty rather than absent.
    EXPECT_EQ(oid("06 01 86"), "");
    // An OCTET STRING tag gives nullopt even when its bytes would read as an OID.
    EXPECT_EQ(oid("04 03 2B0E03"), std::nullopt);
    EXPECT_EQ(oid("06 00"), std::nullopt);
    // 2^64 - 1 fits, 2^64 does not.
    EXPECT_EQ(oid("06 0B 2A 81FFFFFFFFFFFFFFFF7F"), "1.2.18446744073709551615");
    // 82 followed by eight 80 bytes and a 00 is 2 shifted left by 63 bits, which is 2^64.
    EXPECT_EQ(oid("06 0B 2A 8280808080808080808000"), std::nullopt);
}

TEST(ASN1Encode, LengthForms) {
    // Lengths below 0x80 take one byte. 200 needs 81 C8, 0x1234 needs 82 12 34, and 0x10000 needs
    // 83 01 00 00, so each extra length byte grows the header by one.
    EXPECT_EQ(Parser::encodeTLV(0x04, Bytes(3, 1)), hex("0403010101"));
    auto two = Parser::encodeTLV(0x04, Bytes(200, 0));
    EXPECT_EQ(Bytes(two.begin(), two.begin() + 3), hex("0481C8"));
    auto three = Parser::encodeTLV(0x04, Bytes(0x1234, 0));
    EXPECT_EQ(Bytes(three.begin(), three.begin() + 4), hex("04821234"));
    auto four = Parser::encodeTLV(0x04, Bytes(0x10000, 0));
    EXPECT_EQ(Bytes(four.begin(), four.begin() + 5), hex("0483010000"));
    EXPECT_EQ(four.size(), 0x10000u + 5);
    // encodeTLVWithTag writes both bytes of a two-byte tag before the length.
    EXPECT_EQ(Parser::encodeTLVWithTag(0x5F1F, hex("41")), hex("5F1F0141"));
}

TEST(ASN1Extract, RejectsOtherContentAndMissingParts) {
    // ContentInfo of type id-data (1.2.840.113549.1.7.1).
    EXPECT_FALSE(Parser::extractSignedData(hex("300F 0609 2A864886F70D010701 A002 0400")));
    EXPECT_FALSE(Parser::extractSignedData(hex("")));
    // SignedData without certificates.
    EXPECT_TRUE(Parser::extractCertificates(hex("3003 020103")).empty());
    // LDS security object with an MD5 digest identifier.
    auto md5Lds = hex("3020 020100 300C 0608 2A864886F70D0205 0500 300D 300B 020101 0406 010203040506");
    EXPECT_FALSE(Parser::parseDataGroupHashes(md5Lds));
}

// The encapsulated content is the security object when its type is the ICAO one or lies under
// 2.23.136 or 1.2; other types are passed over, and a later qualifying content info is taken.
TEST(ASN1Extract, SecurityObjectContentTypes) {
    struct Case {
        const char* type;  // OBJECT IDENTIFIER TLV
        bool found;
    } cases[] = {
        {"0606 678108010101", true},        // 2.23.136.1.1.1
        {"0606 678108010102", true},        // 2.23.136.1.1.2
        {"0609 2A864886F70D010701", true},  // 1.2.840.113549.1.7.1 (id-data)
        {"0606 2A0304050607", true},        // 1.2.3.4.5.6.7
        {"0605 2B06010401", false},         // 1.3.6.1.4.1
        {"0603 550403", false},             // 2.5.4.3
        {"0603 678108", true},              // 2.23.136
        {"0603 678208", false},             // 2.23.264
    };
    // Each TLV here is built with encodeTLV, so its length headers come from the encoder tested
    // above.
    auto tlv = [](std::uint8_t tag, const Bytes& value) { return Parser::encodeTLV(tag, value); };
    const Bytes content = hex("A004 04020102");
    for (const auto& c : cases) {
        // Each content info is SEQUENCE { type OID, [0] { OCTET STRING 0102 } }. The expected
        // result is the OCTET STRING's value, not the [0] wrapper.
        const Bytes info = tlv(0x30, tvx::test::cat({hex(c.type), content}));
        // The content info sits after a version INTEGER and an empty SET, which the extractor has
        // to pass over to reach it.
        const Bytes signedData = tlv(0x30, tvx::test::cat({hex("020103 3100"), info}));
        auto lds = Parser::extractLDSSecurityObject(signedData);
        EXPECT_EQ(lds.has_value(), c.found) << c.type;
        if (lds) {
            EXPECT_EQ(*lds, hex("0102")) << c.type;
        }
    }
    // A foreign content info first, then the security object as id-data.
    const Bytes foreign = tlv(0x30, tvx::test::cat({hex("0603 550403 A003 040105")}));
    const Bytes data = tlv(0x30, tvx::test::cat({hex("0609 2A864886F70D010701"), content}));
    auto lds = Parser::extractLDSSecurityObject(tlv(0x30, tvx::test::cat({hex("020103 3100"), foreign, data})));
    ASSERT_TRUE(lds);
    EXPECT_EQ(*lds, hex("0102"));
}

namespace {

// Namespace-level twin of the test's lambda, for use by the fixture below.
Bytes tlv(std::uint8_t tag, const Bytes& value) { return Parser::encodeTLV(tag, value); }
using tvx::test::cat;

// Builds a real signed security object in a temporary directory. It hashes four made-up data
// groups with SHA-256 and wraps them in an LDS structure. It then makes two self-signed EC
// certificates with the openssl tool, and openssl cms signs the LDS with the first while bundling
// the second. The members keep each artifact so tests can compare the parser's output with what
// went in.
struct SodFixture {
    tvx::test::TempDir dir;
    // Keyed by data group number; the map's ascending order fixes the entry order 1, 2, 14, 15 in
    // the encoded list.
    std::map<int, Bytes> hashes;
    Bytes lds;
    Bytes sod;
    std::vector<Bytes> certificates;
    std::string printed;

    // contentType goes straight to -econtent_type, so it must be a dotted OID the tool accepts.
    explicit SodFixture(const std::string& contentType = "2.23.136.1.1.1") {
        using tvx::test::run;
        for (int dg : {1, 2, 14, 15}) {
            hashes[dg] = tvx::platform::sha256(tvx::platform::bytesOf("data group " + std::to_string(dg)));
        }
        Bytes list;
        // Each entry is SEQUENCE { INTEGER dg, OCTET STRING hash }; one INTEGER byte is enough
        // because every group number here is below 0x80.
        for (const auto& [dg, h] : hashes) list = cat({list, tlv(0x30, cat({tlv(0x02, {Bytes{static_cast<std::uint8_t>(dg)}}), tlv(0x04, h)}))});
        // The LDS is version 0, the digest algorithm identifier with a NULL parameter, then the
        // list; these exact bytes are later compared with the extracted content.
        lds = tlv(0x30, cat({tlv(0x02, {0x00}), tlv(0x30, cat({hex("0609608648016503040201"), hex("0500")})), tlv(0x30, list)}));
        tvx::test::writeFile(dir.file("lds.der"), lds);

        const std::string ossl = "openssl ";
        // ds uses P-256 and is the signer; ca uses P-384 and only travels in the certificate set.
        // -nodes leaves both keys unencrypted so the tool runs without a prompt.
        run(ossl + "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + dir.file("ds.key") +
            " -out " + dir.file("ds.pem") + " -subj /CN=Document-Signer -days 2");
        run(ossl + "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-384 -nodes -keyout " + dir.file("ca.key") +
            " -out " + dir.file("ca.pem") + " -subj /CN=Country-Signer -days 2");
        // -nodetach embeds the LDS inside the signature, -binary keeps its bytes unchanged, and
        // -md sha256 makes the messageDigest attribute the SHA-256 of lds.
        run(ossl + "cms -sign -binary -nodetach -outform DER -econtent_type " + contentType + " -md sha256 -in " +
            dir.file("lds.der") + " -signer " + dir.file("ds.pem") + " -inkey " + dir.file("ds.key") +
            " -certfile " + dir.file("ca.pem") + " -out " + dir.file("sod.der"));
        // DER copies of both certificates are read back so they can be compared byte for byte with
        // extractCertificates.
        for (const char* name : {"ds", "ca"}) {
            run(ossl + "x509 -in " + dir.file(std::string(name) + ".pem") + " -outform DER -out " +
                dir.file(std::string(name) + ".der"));
        }
        certificates = {tvx::test::readFile(dir.file("ds.der")), tvx::test::readFile(dir.file("ca.der"))};
        // The signed file is wrapped in tag 77 so the parser also sees the outer application tag.
        sod = tlv(0x77, tvx::test::readFile(dir.file("sod.der")));
        // The tool's printout of the signed file serves as an independent reading of content type,
        // algorithms and signature.
        printed = run(ossl + "cms -cmsout -print -inform DER -in " + dir.file("sod.der"));
    }
};

// Parses the DER certificate, takes its public key and checks signature over signedBytes with
// SHA-256. EVP_DigestVerify counts only a return of 1 as success, and a certificate that fails to
// parse gives false before anything is allocated.
bool verifyWithCertificate(const Bytes& certificateDer, const Bytes& signedBytes, const Bytes& signature) {
    const unsigned char* p = certificateDer.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(certificateDer.size()));
    if (!cert) return false;
    EVP_PKEY* key = X509_get_pubkey(cert);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, signature.data(), signature.size(), signedBytes.data(), signedBytes.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    X509_free(cert);
    return ok;
}

// The signer's signature from the hex dump of `openssl cms -cmsout -print` (its last "signature:" block).
Bytes printedSignerSignature(const std::string& printed) {
    // rfind takes the final occurrence; the header line itself is read and discarded before the
    // hex rows.
    std::size_t at = printed.rfind("signature: \n");
    if (at == std::string::npos) return {};
    std::istringstream lines(printed.substr(at));
    std::string line;
    std::getline(lines, line);
    Bytes out;
    while (std::getline(lines, line)) {
        auto dash = line.find(" - ");
        // A row without " - " after an offset column ends the block.
        if (dash == std::string::npos || dash < 4) break;
        // 47 characters hold sixteen two-digit pairs and their fifteen separators.
        std::string hexPart = line.substr(dash + 3, 47);
        // Dashes inside the hex part become spaces so every pair splits as its own token.
        for (char& ch : hexPart) if (ch == '-') ch = ' ';
        std::istringstream tokens(hexPart);
        std::string token;
        // Reading stops at the first token that is not a two-digit hex pair, so trailing text on a
        // row is not taken as bytes.
        while (tokens >> token && token.size() == 2 && std::isxdigit(token[0]) && std::isxdigit(token[1])) {
            out.push_back(static_cast<std::uint8_t>(std::stoi(token, nullptr, 16)));
        }
    }
    return out;
}

}  // namespace

// Signed as the ICAO content type and as plain id-data, as some documents carry it.
TEST(ASN1Extract, SecurityObjectMadeByOpenSSL) {
    for (const char* contentType : {"2.23.136.1.1.1", "1.2.840.113549.1.7.1"}) {
        SCOPED_TRACE(contentType);
        SodFixture f(contentType);
        // OpenSSL's own reading of what it signed.
        const auto at = f.printed.find("eContentType: ");
        ASSERT_NE(at, std::string::npos) << f.printed;
        const std::string typeLine = f.printed.substr(at, f.printed.find('\n', at) - at);
        EXPECT_NE(typeLine.find("(" + std::string(contentType) + ")"), std::string::npos) << typeLine;
        // Dropping four bytes removes tag 77 and its 82-form length, which assumes the signed file
        // is between 256 and 65535 bytes long.
        for (const Bytes& input : {f.sod, Bytes(f.sod.begin() + 4, f.sod.end())}) {  // with and without 77
            auto signedData = Parser::extractSignedData(input);
            ASSERT_TRUE(signedData);
            // Whether or not the 77 wrapper was present, the result starts with a SEQUENCE tag.
            EXPECT_EQ((*signedData)[0], 0x30);

            auto certificates = Parser::extractCertificates(*signedData);
            ASSERT_EQ(certificates.size(), 2u);
            // CMS orders the set by DER encoding; compare as sets.
            EXPECT_TRUE((certificates[0] == f.certificates[0] && certificates[1] == f.certificates[1]) ||
                        (certificates[0] == f.certificates[1] && certificates[1] == f.certificates[0]));

            auto lds = Parser::extractLDSSecurityObject(*signedData);
            ASSERT_TRUE(lds);
            // The extracted content must equal the signed LDS byte for byte, not just parse alike.
            EXPECT_EQ(*lds, f.lds);

            auto hashes = Parser::parseDataGroupHashes(*lds);
            ASSERT_TRUE(hashes);
            EXPECT_EQ(hashes->algorithmOID, tvx::asn1oid::sha256);
            EXPECT_EQ(hashes->hashes, f.hashes);

            auto signer = Parser::parseSignerInfo(*signedData);
            ASSERT_TRUE(signer);
            EXPECT_EQ(signer->digestAlgorithmOID, tvx::asn1oid::sha256);
            EXPECT_EQ(signer->signatureAlgorithmOID, "1.2.840.10045.4.3.2");
            // Holds because the fixture signed with -md sha256 over exactly lds.
            EXPECT_EQ(signer->messageDigest, tvx::platform::sha256(f.lds));
            // Signed attributes come back with a SET tag rather than their [0] tag; CMS computes
            // the signature over the SET form, so the next check only passes with it.
            EXPECT_EQ(signer->signedAttributes[0], 0x31);
            // certificates[0] is the signer's certificate, whose key made the signature.
            EXPECT_TRUE(verifyWithCertificate(f.certificates[0], signer->signedAttributes, signer->signature));
            // What the OpenSSL printer shows of the signer info.
            EXPECT_NE(f.printed.find("ecdsa-with-SHA256"), std::string::npos);
            EXPECT_NE(f.printed.find("messageDigest"), std::string::npos);
            // The signature bytes must match those in the tool's printout.
            EXPECT_EQ(signer->signature, printedSignerSignature(f.printed));
        }
    }
}

TEST(ASN1Extract, SignerInfoWithoutSignedAttributesGivesNothing) {
    // SignedData { version, digestAlgorithms, encapContentInfo, signerInfos { SignerInfo without [0] } }
    Bytes signerInfo = tlv(0x30, cat({tlv(0x02, {0x01}), tlv(0x30, hex("3000020101")),
                                      tlv(0x30, hex("0609608648016503040201")),
                                      tlv(0x30, hex("06082A8648CE3D040302")), tlv(0x04, hex("3006020101020101"))}));
    // A minimal SignedData: version 3, an empty digest set, a content info holding only its type,
    // and the signer info set.
    Bytes sd = tlv(0x30, cat({tlv(0x02, {0x03}), tlv(0x31, {}), tlv(0x30, hex("0606678108010101")), tlv(0x31, signerInfo)}));
    // Without signed attributes there is no messageDigest to report, and parseSignerInfo returns
    // empty rather than a partial result.
    EXPECT_FALSE(Parser::parseSignerInfo(sd));
}
