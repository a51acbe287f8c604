#pragma once
// Arbitrary-precision signed integer in sign-magnitude form.
//
// Normal form: no most significant zero limbs; zero is never negative. Division truncates
// toward zero; a zero divisor gives quotient 0 and remainder 0. Stored as 64-bit limbs, least
// significant first; `magnitude()` gives the classic byte view (least significant byte first).

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/bytes.h"

namespace tvx {

class BigInteger {
public:
    BigInteger() = default;
    BigInteger(std::int64_t value);  // NOLINT: implicit from machine integers is intended

    // Big-endian bytes; the result is non-negative.
    static BigInteger fromBytes(ByteView bigEndian);
    // Hexadecimal text: a leading "0x" (lower case) is removed, odd length gets a leading "0",
    // every pair must be hexadecimal. Empty text gives zero.
    static std::optional<BigInteger> fromHex(std::string_view text);

    // Big-endian magnitude, left-padded with zeros to at least `minLength` bytes; a longer
    // magnitude is exported whole.
    Bytes toBytes(std::size_t minLength = 0) const;
    // Magnitude bytes, least significant first, normal form (zero is the single byte 0).
    Bytes magnitude() const;

    bool isNegative() const { return negative_; }
    bool isZero() const { return limbs_.empty(); }
    bool isOdd() const { return !limbs_.empty() && (limbs_[0] & 1) != 0; }
    bool testBit(std::size_t bit) const;
    std::size_t bitLength() const;
    const std::vector<std::uint64_t>& limbs() const { return limbs_; }
    static BigInteger fromLimbs(std::vector<std::uint64_t> limbs, bool negative = false);

    friend BigInteger operator+(const BigInteger& a, const BigInteger& b);
    friend BigInteger operator-(const BigInteger& a, const BigInteger& b);
    friend BigInteger operator*(const BigInteger& a, const BigInteger& b);
    BigInteger operator-() const;
    BigInteger operator<<(std::size_t bits) const;
    BigInteger operator>>(std::size_t bits) const;

    // Truncating division: (quotient, remainder), remainder with the dividend's sign.
    static std::pair<BigInteger, BigInteger> divide(const BigInteger& a, const BigInteger& b);
    friend BigInteger operator/(const BigInteger& a, const BigInteger& b) { return divide(a, b).first; }
    friend BigInteger operator%(const BigInteger& a, const BigInteger& b) { return divide(a, b).second; }

    // a mod m for m > 0, in [0, m).
    BigInteger mod(const BigInteger& m) const;
    static BigInteger modAdd(const BigInteger& a, const BigInteger& b, const BigInteger& m);
    static BigInteger modSub(const BigInteger& a, const BigInteger& b, const BigInteger& m);
    static BigInteger modMul(const BigInteger& a, const BigInteger& b, const BigInteger& m);
    // Inverse by the extended Euclidean algorithm, ((x mod m) + m) mod m; the inverse of 0 is 0.
    BigInteger modInverse(const BigInteger& m) const;

    friend bool operator==(const BigInteger& a, const BigInteger& b) = default;
    friend std::strong_ordering operator<=>(const BigInteger& a, const BigInteger& b);
    // Comparison of magnitudes only.
    static int compareMagnitude(const BigInteger& a, const BigInteger& b);

private:
    void normalize();
    std::vector<std::uint64_t> limbs_;  // least significant first, no top zero limbs
    bool negative_ = false;
};

}  // namespace tvx
