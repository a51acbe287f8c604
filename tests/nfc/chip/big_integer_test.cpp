/*
 * Checks BigInteger against its own edge rules and against OpenSSL's BIGNUM on random signed
 * operands. toBn and fromBn carry values across as big-endian magnitude bytes plus a separate
 * sign. Any disagreement in arithmetic, division signs, modular helpers, shifts, comparison or bit
 * length therefore shows as a failed equality.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <random>

#include "nfc/chip/big_integer.h"
#include "test_support.h"

using tvx::BigInteger;
using tvx::Bytes;
using tvx::test::hex;

namespace {

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
BnPtr bn() { return BnPtr(BN_new(), &BN_free); }

// BN_bin2bn reads unsigned bytes, so the sign is applied separately.
BnPtr toBn(const BigInteger& v) {
    Bytes b = v.toBytes();
    BnPtr out(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr), &BN_free);
    BN_set_negative(out.get(), v.isNegative() ? 1 : 0);
    return out;
}

// For zero, BN_num_bytes is 0, so fromBytes receives an empty buffer and must read it as zero.
BigInteger fromBn(const BIGNUM* value) {
    Bytes b(static_cast<std::size_t>(BN_num_bytes(value)));
    BN_bn2bin(value, b.data());
    BigInteger out = BigInteger::fromBytes(b);
    return BN_is_negative(value) ? -out : out;
}

BigInteger big(const char* h) { return *BigInteger::fromHex(h); }

}  // namespace

TEST(BigInteger, OwnRules) {
    // A lowercase 0x prefix is accepted, uppercase 0X is not, and an empty string is zero.
    EXPECT_EQ(BigInteger::fromHex("0x1"), BigInteger(1));
    EXPECT_EQ(BigInteger::fromHex("abc"), BigInteger(0x0ABC));
    EXPECT_FALSE(BigInteger::fromHex("0X1"));
    EXPECT_FALSE(BigInteger::fromHex("zz"));
    EXPECT_EQ(BigInteger::fromHex(""), BigInteger(0));

    // Division by zero gives a zero quotient and remainder instead of throwing.
    auto [q, r] = BigInteger::divide(7, 0);
    EXPECT_EQ(q, BigInteger(0));
    EXPECT_EQ(r, BigInteger(0));
    // mod always returns a non-negative result: −7 mod 5 is 3.
    EXPECT_EQ(BigInteger(-7).mod(5), BigInteger(3));
    EXPECT_EQ(BigInteger(0).modInverse(big("A9FB57DBA1EEA9BC3E660A909D838D726E3BF623D52620282013481D1F6E5377")),
              BigInteger(0));
    // / and % truncate toward zero: −7 / 2 is −3, and the remainder −1 restores −3 × 2 − 1 = −7.
    EXPECT_EQ(BigInteger(-7) / BigInteger(2), BigInteger(-3));
    EXPECT_EQ(BigInteger(-7) % BigInteger(2), BigInteger(-1));
    EXPECT_EQ(BigInteger(-6) / BigInteger(-6), BigInteger(1));
    EXPECT_EQ(BigInteger(6) / BigInteger(-6), BigInteger(-1));

    EXPECT_EQ(BigInteger::fromBytes(hex("000005")), BigInteger(5));
    EXPECT_EQ(BigInteger(5).toBytes(4), hex("00000005"));
    Bytes wide(33, 0xAB);
    // toBytes' width is a minimum: a 33-byte value asked for 32 still returns all 33 bytes.
    EXPECT_EQ(BigInteger::fromBytes(wide).toBytes(32), wide);
    EXPECT_EQ(BigInteger(0).magnitude(), Bytes{0});
    EXPECT_FALSE((BigInteger(5) - BigInteger(5)).isNegative());
    // magnitude is little-endian, unlike toBytes: 0x1234 gives 34 12, and zero gives one 0 byte.
    EXPECT_EQ(BigInteger(0x1234).magnitude(), hex("3412"));
    EXPECT_EQ(BigInteger(0).bitLength(), 0u);
    EXPECT_EQ(BigInteger(0x100).bitLength(), 9u);
}

TEST(BigInteger, MatchesOpenSSLOnRandomSignedOperands) {
    // A fixed seed makes every run use the same operands.
    std::mt19937_64 rng(20261214);
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
    // Lengths range from 0 to maxBytes, so zero operands occur, and half the values are negated.
    auto randomBig = [&](std::size_t maxBytes) {
        Bytes b(rng() % (maxBytes + 1));
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        BigInteger v = BigInteger::fromBytes(b);
        return (rng() & 1) ? -v : v;
    };
    const BigInteger prime = big("A9FB57DBA1EEA9BC3E660A909D838D718C397AA3B561A6F7901E0E82974856A7");
    for (int i = 0; i < 400; ++i) {
        const BigInteger a = randomBig(72), b = randomBig(40);
        auto A = toBn(a), B = toBn(b), out = bn(), rem = bn();
        BN_add(out.get(), A.get(), B.get());
        ASSERT_EQ(a + b, fromBn(out.get()));
        BN_sub(out.get(), A.get(), B.get());
        ASSERT_EQ(a - b, fromBn(out.get()));
        BN_mul(out.get(), A.get(), B.get(), ctx.get());
        ASSERT_EQ(a * b, fromBn(out.get()));
        // BN_div cannot divide by zero, so division and mod are compared only for a non-zero
        // divisor.
        if (!b.isZero()) {
            BN_div(out.get(), rem.get(), A.get(), B.get(), ctx.get());
            auto [q, r] = BigInteger::divide(a, b);
            ASSERT_EQ(q, fromBn(out.get()));
            ASSERT_EQ(r, fromBn(rem.get()));
            const BigInteger m = b.isNegative() ? -b : b;
            auto M = toBn(m);
            BN_nnmod(out.get(), A.get(), M.get(), ctx.get());
            ASSERT_EQ(a.mod(m), fromBn(out.get()));
        }
        const std::size_t shift = rng() % 130;
        BN_lshift(out.get(), A.get(), static_cast<int>(shift));
        ASSERT_EQ(a << shift, fromBn(out.get()));
        BN_rshift(out.get(), A.get(), static_cast<int>(shift));
        ASSERT_EQ(a >> shift, fromBn(out.get()));

        // x is reduced into [0, prime) and non-zero, so an inverse exists modulo the prime.
        const BigInteger x = a.mod(prime);
        if (!x.isZero()) {
            auto X = toBn(x), P = toBn(prime);
            BN_mod_inverse(out.get(), X.get(), P.get(), ctx.get());
            ASSERT_EQ(x.modInverse(prime), fromBn(out.get()));
            ASSERT_EQ(BigInteger::modMul(x, x.modInverse(prime), prime), BigInteger(1));
        }
        auto P = toBn(prime);
        // a and b may be negative or exceed the prime; the modular helpers must still agree with
        // OpenSSL's non-negative results.
        BN_mod_add(out.get(), A.get(), B.get(), P.get(), ctx.get());
        ASSERT_EQ(BigInteger::modAdd(a, b, prime), fromBn(out.get()));
        BN_mod_sub(out.get(), A.get(), B.get(), P.get(), ctx.get());
        ASSERT_EQ(BigInteger::modSub(a, b, prime), fromBn(out.get()));
        BN_mod_mul(out.get(), A.get(), B.get(), P.get(), ctx.get());
        ASSERT_EQ(BigInteger::modMul(a, b, prime), fromBn(out.get()));
        ASSERT_EQ(a < b, BN_cmp(A.get(), B.get()) < 0);
        // BN_num_bits ignores the sign, so bitLength of a negative value must equal that of its
        // magnitude.
        ASSERT_EQ(a.bitLength(), static_cast<std::size_t>(BN_num_bits(A.get())));
    }
}
