// The platform pieces the chip protocol stands on: APDU encoding, block ciphers, EC keys.

#include <gtest/gtest.h>

#include "openssl_ec.h"
#include "platform/crypto/cipher.h"
#include "platform/crypto/ec.h"
#include "platform/nfc/iso7816_tag.h"
#include "test_support.h"

using tvx::Bytes;
using tvx::platform::Apdu;
using tvx::test::hex;

// Each case gives a raw APDU in hex, its data length (0 when there is no data) and its Le, where
// -1 means absent. Every APDU must also encode back to the same bytes.
TEST(Apdu, ShortAndExtendedForms) {
    struct Case {
        const char* raw;
        int lc;
        int le;
    };
    // A short Le byte of 00 means 256. An extended Le of 0000 means 65536, and 0003E8 means 1000.
    const Case cases[] = {
        {"00A40000", 0, -1},         {"00B0000004", 0, 4},        {"00B0000000", 0, 256},
        {"00A4020C02011E", 2, -1},   {"0088000008 0102030405060708 00", 8, 256},
        {"00B00000 000000", 0, 65536}, {"00B00000 0003E8", 0, 1000},
    };
    for (const auto& c : cases) {
        auto apdu = Apdu::fromBytes(hex(c.raw));
        ASSERT_TRUE(apdu) << c.raw;
        EXPECT_EQ(apdu->data ? static_cast<int>(apdu->data->size()) : 0, c.lc) << c.raw;
        EXPECT_EQ(apdu->expectedResponseLength, c.le) << c.raw;
        EXPECT_EQ(apdu->bytes(), hex(c.raw)) << c.raw;
    }
    // 262 data bytes do not fit in one short Lc byte, so the extended form is used: Lc 000106,
    // then the data, then a two-byte Le of 0000, which means 65536.
    Bytes extended = hex("0CD60000 000106");
    extended.insert(extended.end(), 262, 0xAA);
    extended.insert(extended.end(), {0x00, 0x00});
    auto e = Apdu::fromBytes(extended);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->data->size(), 262u);
    EXPECT_EQ(e->expectedResponseLength, 65536);
    EXPECT_EQ(e->bytes(), extended);
    // An Le of 0 with no data encodes as the bare four-byte header.
    EXPECT_EQ((Apdu{0x00, 0xA4, 0x00, 0x00, std::nullopt, 0}).bytes(), hex("00A40000"));
    // Each of these has a header that is too short or a length field that does not match the bytes
    // that follow.
    for (const char* bad : {"00A400", "00A4020C0301", "00A4020C 00 00", "00A4020C 000002 01"}) {
        EXPECT_FALSE(Apdu::fromBytes(hex(bad))) << bad;
    }
}

// Each call has one buffer whose length does not fit the cipher's key, IV or block size, so the
// result must be empty.
TEST(PlatformCipher, RejectsWrongSizes) {
    using namespace tvx::platform;
    EXPECT_FALSE(cbc(BlockCipher::aes, CipherOperation::encrypt, Bytes(15, 0), Bytes(16, 0), Bytes(16, 0)));
    EXPECT_FALSE(cbc(BlockCipher::aes, CipherOperation::encrypt, Bytes(16, 0), Bytes(8, 0), Bytes(16, 0)));
    EXPECT_FALSE(cbc(BlockCipher::tripleDes, CipherOperation::decrypt, Bytes(24, 0), Bytes(8, 0), Bytes(12, 0)));
    EXPECT_FALSE(ecb(BlockCipher::des, CipherOperation::encrypt, Bytes(16, 0), Bytes(8, 0)));
    // Empty input is not an error: ECB returns an engaged but empty result.
    EXPECT_EQ(ecb(BlockCipher::aes, CipherOperation::encrypt, Bytes(32, 0), {}), Bytes());
}

// For each NIST curve, the platform key and an OpenSSL key must reach the same ECDH secret from
// opposite sides.
TEST(PlatformEc, NistKeysAgreeWithOpenSSL) {
    using namespace tvx::platform;
    const std::pair<NistCurve, const char*> curves[] = {
        {NistCurve::p256, "P-256"}, {NistCurve::p384, "P-384"}, {NistCurve::p521, "P-521"}};
    for (const auto& [curve, group] : curves) {
        auto mine = EcPrivateKey::generate(curve);
        const Bytes point = mine->publicKeyUncompressed();
        // An uncompressed point is one format byte plus X and Y. For P-256 that is 1 + 2 × 32 = 65
        // bytes.
        EXPECT_EQ(point.size(), 2 * coordinateSize(curve) + 1);
        auto theirs = tvx::test::generateKey(group);
        auto theirPublic = EcPublicKey::fromUncompressed(curve, tvx::test::publicPoint(theirs.get()));
        ASSERT_TRUE(theirPublic);
        auto secret = mine->deriveSharedSecret(*theirPublic);
        ASSERT_TRUE(secret);
        EXPECT_EQ(*secret, tvx::test::derive(theirs.get(), tvx::test::importPublic(group, point).get()));
        Bytes offCurve = point;
        // Flipping the lowest bit of Y gives a point that fromUncompressed must refuse.
        offCurve.back() ^= 1;
        EXPECT_FALSE(EcPublicKey::fromUncompressed(curve, offCurve));
        // Without the leading format byte the buffer is 2n bytes long and must be rejected.
        EXPECT_FALSE(EcPublicKey::fromUncompressed(curve, Bytes(point.begin() + 1, point.end())));
    }
}
