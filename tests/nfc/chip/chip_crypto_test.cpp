/*
 * Checks the chip's hash, session-key and AES-CMAC helpers against fixed known-answer vectors and
 * against the reference implementations in the test's ref namespace. A digest is chosen either by
 * a raw HashAlgorithm value or by a name string. Keys are derived from a shared secret plus a
 * counter. CMAC is checked for each AES key size on several message lengths, including random
 * inputs from a fixed seed.
 */
#include <gtest/gtest.h>

#include <random>

#include "nfc/chip/chip_crypto.h"
#include "reference_chip.h"
#include "test_support.h"

using tvx::Bytes;
using tvx::CryptoSuite;
using tvx::HashAlgorithm;
using tvx::test::hex;

// Raw values 0 to 4 select SHA-1 through SHA-512, in the order of the names array below. Raw 9 is
// outside that range and is expected to give the same digest as raw 4.
TEST(ChipDigest, FipsExamplesAndRawValues) {
    const Bytes abc = tvx::platform::bytesOf("abc");
    const std::pair<int, const char*> cases[] = {
        {0, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {1, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {2, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {3, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {4, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {9, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(tvx::platform::toHex(tvx::computeDigest(abc, static_cast<HashAlgorithm>(raw))), expected) << raw;
    }
    const char* names[] = {"SHA1", "SHA224", "SHA256", "SHA384", "SHA512"};
    for (int raw = 0; raw < 5; ++raw) {
        // Empty input is compared with the reference rather than with fixed strings, so each
        // algorithm's zero-length path is checked directly.
        EXPECT_EQ(tvx::computeDigest({}, static_cast<HashAlgorithm>(raw)), tvx::test::ref::sha(names[raw], {}));
    }
}

// Lower-case names and signature-algorithm names that contain the hash both resolve to that hash.
// An empty or unrecognised name such as md5 yields SHA-256.
TEST(ChipDigest, ByName) {
    const Bytes data = tvx::platform::bytesOf("signed attributes");
    const std::pair<const char*, const char*> cases[] = {
        {"sha384", "SHA384"}, {"SHA384withECDSA", "SHA384"}, {"sha512", "SHA512"}, {"sha1", "SHA1"},
        {"ecdsa-with-SHA1", "SHA1"}, {"sha256", "SHA256"}, {"", "SHA256"}, {"md5", "SHA256"},
        {"sha224", "SHA224"},  // SHA-224 by its own name
    };
    for (const auto& [name, reference] : cases) {
        EXPECT_EQ(tvx::computeDigestByName(data, name), tvx::test::ref::sha(reference, data)) << name;
    }
}

TEST(ChipKdf, SessionKeys) {
    const Bytes secret = hex("01529110E9A61CC35789427C9336AFD3");
    // Builds the expected hash input: the secret followed by the counter as four big-endian bytes.
    // Only the last byte is set, so this helper is only valid for counters below 256.
    auto withCounter = [&](int c) {
        Bytes d = secret;
        d.insert(d.end(), {0, 0, 0, static_cast<std::uint8_t>(c)});
        return d;
    };
    const Bytes des = tvx::deriveSessionKey(secret, 1, CryptoSuite::tripledes);
    ASSERT_EQ(des.size(), 24u);
    // Triple-DES keys come out as 24 bytes in which the third 8-byte part repeats the first.
    EXPECT_EQ(Bytes(des.begin() + 16, des.end()), Bytes(des.begin(), des.begin() + 8));
    // Every key byte must have odd parity, meaning an odd number of set bits.
    for (auto b : des) EXPECT_EQ(__builtin_popcount(b) % 2, 1);
    Bytes sha1 = tvx::test::ref::sha("SHA1", withCounter(1));
    // The first 16 bytes equal SHA-1 of the secret plus counter 1, with the low bit of each byte
    // masked off because that bit carries the parity.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(des[i] & 0xFE, sha1[i] & 0xFE);

    // AES-128 takes the first 16 bytes of the SHA-1 output. AES-192 and AES-256 take 24 and all 32
    // bytes of a SHA-256 output.
    EXPECT_EQ(tvx::deriveSessionKey(secret, 1, CryptoSuite::aes128), Bytes(sha1.begin(), sha1.begin() + 16));
    Bytes sha256 = tvx::test::ref::sha("SHA256", withCounter(2));
    EXPECT_EQ(tvx::deriveSessionKey(secret, 2, CryptoSuite::aes192), Bytes(sha256.begin(), sha256.begin() + 24));
    EXPECT_EQ(tvx::deriveSessionKey(secret, 2, CryptoSuite::aes256), sha256);
    EXPECT_NE(tvx::deriveSessionKey(secret, 1, CryptoSuite::aes256), tvx::deriveSessionKey(secret, 2, CryptoSuite::aes256));
}

TEST(ChipCmac, NistSp800_38BExamples) {
    const Bytes message = hex(
        "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
    struct Case {
        const char* key;
        const char* tags[4];  // for 0, 16, 40 and 64 bytes
    };
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         {"bb1d6929e95937287fa37d129b756746", "070a16b46b4d4144f79bdd9dd04a287c", "dfa66747de9ae63030ca32611497c827",
          "51f0bebf7e3b9d92fc49741779363cfe"}},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         {"d17ddf46adaacde531cac483de7a9367", "9e99a7bf31e710900662f65e617c5184", "8a1de5be2eb31aad089a82e6ee908b0e",
          "a1d5df0eed790f794d77589659f39a11"}},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         {"028962f61b7bf89efc6b551f4667d983", "28a7023f452e8f82bd4bf28d8c37c35c", "aaf3d8f1de5640c232f5b169b9c911e6",
          "e1992190549f6ed5696a2c056c315410"}},
    };
    // The prefixes cover an empty message, exactly one block, 40 bytes (two full blocks plus 8
    // padded bytes), and four full blocks.
    const std::size_t lengths[] = {0, 16, 40, 64};
    for (const auto& c : cases) {
        for (int i = 0; i < 4; ++i) {
            Bytes m(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(lengths[i]));
            EXPECT_EQ(tvx::platform::toHex(tvx::aesCMAC(hex(c.key), m)), c.tags[i]) << c.key << " " << lengths[i];
        }
    }
    // A 15-byte key is not a valid AES key length, and aesCMAC is expected to return an empty tag
    // for it.
    EXPECT_TRUE(tvx::aesCMAC(Bytes(15, 0), message).empty());
}

TEST(ChipCmac, MatchesOpenSSLOnRandomInput) {
    // The fixed seed makes every run repeat the same inputs. Key sizes cycle through 16, 24 and 32
    // bytes, and message lengths range from 0 to 99.
    std::mt19937 rng(99);
    for (int i = 0; i < 60; ++i) {
        Bytes key(std::vector<std::size_t>{16, 24, 32}[i % 3]);
        Bytes msg(rng() % 100);
        for (auto& b : key) b = static_cast<std::uint8_t>(rng());
        for (auto& b : msg) b = static_cast<std::uint8_t>(rng());
        EXPECT_EQ(tvx::aesCMAC(key, msg), tvx::test::ref::cmac(key, msg));
    }
    // 17 bytes: one full block and a padded one.
    Bytes key(16, 0x11), msg(17, 0x22);
    EXPECT_EQ(tvx::aesCMAC(key, msg), tvx::test::ref::cmac(key, msg));
}
