/*
 * Implements signed arbitrary-precision integers as a sign flag plus a magnitude of little-endian
 * 64-bit limbs with no zero top limb. Helpers in the anonymous namespace work on bare limb
 * vectors; the public operators choose a helper from the signs and rebuild a value through
 * fromLimbs, whose normalize trims the limbs and makes zero non-negative. Division truncates
 * toward zero, the remainder taking the dividend's sign; mod and the modular helpers then bring
 * results into [0, m) for positive m. Byte and hex conversions are big-endian.
 */
#include "nfc/chip/big_integer.h"

#include <algorithm>

namespace tvx {

namespace {

using Limbs = std::vector<std::uint64_t>;
using u128 = unsigned __int128;

// Zero is the empty vector, so each helper treats empty as 0.
void trim(Limbs& x) {
    while (!x.empty() && x.back() == 0) x.pop_back();
}

// Correct only on trimmed inputs, since limb count is compared first.
int cmpMag(const Limbs& a, const Limbs& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// One spare limb takes the final carry and is trimmed when zero; {2^64−1} + {1} gives {0, 1}.
Limbs addMag(const Limbs& a, const Limbs& b) {
    const Limbs& longer = a.size() >= b.size() ? a : b;
    const Limbs& shorter = a.size() >= b.size() ? b : a;
    Limbs out(longer.size() + 1);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < longer.size(); ++i) {
        u128 s = static_cast<u128>(longer[i]) + (i < shorter.size() ? shorter[i] : 0) + carry;
        out[i] = static_cast<std::uint64_t>(s);
        carry = static_cast<std::uint64_t>(s >> 64);
    }
    out[longer.size()] = carry;
    trim(out);
    return out;
}

// a - b with |a| >= |b|.
Limbs subMag(const Limbs& a, const Limbs& b) {
    Limbs out(a.size());
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::uint64_t bi = i < b.size() ? b[i] : 0;
        // The difference wraps modulo 2^64; a borrow goes out when a[i] < bi, or when they are
        // equal and one came in. Example: a[i] = 0, bi = 0, borrow 1 gives 2^64−1 and borrow 1
        // again.
        const std::uint64_t d = a[i] - bi - borrow;
        borrow = (a[i] < bi || (a[i] == bi && borrow)) ? 1 : 0;
        out[i] = d;
    }
    trim(out);
    return out;
}

Limbs mulMag(const Limbs& a, const Limbs& b) {
    if (a.empty() || b.empty()) return {};
    Limbs out(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            // Fits 128 bits: (2^64−1)^2 + 2·(2^64−1) = 2^128−1.
            u128 t = static_cast<u128>(a[i]) * b[j] + out[i + j] + carry;
            out[i + j] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        out[i + b.size()] = carry;
    }
    trim(out);
    return out;
}

Limbs shlMag(const Limbs& a, std::size_t bits) {
    if (a.empty()) return {};
    const std::size_t words = bits / 64, shift = bits % 64;
    // The spare limb receives the bits shifted out of the top limb.
    Limbs out(a.size() + words + 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        out[i + words] |= a[i] << shift;
        // Skipped when shift is 0, as shifting a 64-bit value by 64 is undefined.
        if (shift) out[i + words + 1] |= a[i] >> (64 - shift);
    }
    trim(out);
    return out;
}

Limbs shrMag(const Limbs& a, std::size_t bits) {
    const std::size_t words = bits / 64, shift = bits % 64;
    if (words >= a.size()) return {};
    Limbs out(a.size() - words, 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = a[i + words] >> shift;
        if (shift && i + words + 1 < a.size()) out[i] |= a[i + words + 1] << (64 - shift);
    }
    trim(out);
    return out;
}

std::size_t bitLen(const Limbs& a) {
    if (a.empty()) return 0;
    // Counts bits through the highest set bit; the top limb of a trimmed vector is non-zero, as
    // __builtin_clzll requires.
    return 64 * (a.size() - 1) + (64 - static_cast<std::size_t>(__builtin_clzll(a.back())));
}

// Restoring shift-and-subtract division of magnitudes; divisor not zero.
std::pair<Limbs, Limbs> divMag(const Limbs& a, const Limbs& b) {
    // A one-limb divisor uses 128-by-64 division limb by limb; rem stays below b[0], so each
    // quotient limb fits 64 bits.
    if (b.size() == 1) {
        Limbs q(a.size());
        u128 rem = 0;
        for (std::size_t i = a.size(); i-- > 0;) {
            u128 cur = (rem << 64) | a[i];
            q[i] = static_cast<std::uint64_t>(cur / b[0]);
            rem = cur % b[0];
        }
        trim(q);
        Limbs r{static_cast<std::uint64_t>(rem)};
        trim(r);
        return {q, r};
    }
    // Remainder kept in a fixed buffer one limb wider than the divisor; no allocation per bit.
    const std::size_t width = b.size() + 1;
    Limbs q(a.size(), 0);
    Limbs r(width, 0);
    // From the highest bit of a down: shift r left one bit, bring in the next bit of a, and when r
    // >= b subtract b and set that quotient bit. r < b before the shift, so r < 2b after it and
    // fits in width limbs.
    for (std::size_t bit = bitLen(a); bit-- > 0;) {
        std::uint64_t carry = (a[bit / 64] >> (bit % 64)) & 1;
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint64_t next = r[i] >> 63;
            r[i] = (r[i] << 1) | carry;
            carry = next;
        }
        // r >= b ?
        bool greaterOrEqual = r[b.size()] != 0;
        if (!greaterOrEqual) {
            greaterOrEqual = true;
            for (std::size_t i = b.size(); i-- > 0;) {
                if (r[i] != b[i]) {
                    greaterOrEqual = r[i] > b[i];
                    break;
                }
            }
        }
        if (greaterOrEqual) {
            std::uint64_t borrow = 0;
            for (std::size_t i = 0; i < width; ++i) {
                const std::uint64_t bi = i < b.size() ? b[i] : 0;
                // On wrap the high half of the 128-bit difference is all ones, so bit 64 is the
                // borrow.
                const u128 d = static_cast<u128>(r[i]) - bi - borrow;
                r[i] = static_cast<std::uint64_t>(d);
                borrow = static_cast<std::uint64_t>(d >> 64) & 1;
            }
            q[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
    }
    trim(q);
    trim(r);
    return {q, r};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

BigInteger::BigInteger(std::int64_t value) {
    negative_ = value < 0;
    // Two's-complement negation gives the magnitude, including 2^63 for the most negative value.
    std::uint64_t magnitude = negative_ ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    if (magnitude) limbs_.push_back(magnitude);
}

BigInteger BigInteger::fromLimbs(std::vector<std::uint64_t> limbs, bool negative) {
    BigInteger r;
    r.limbs_ = std::move(limbs);
    r.negative_ = negative;
    r.normalize();
    return r;
}

void BigInteger::normalize() {
    trim(limbs_);
    if (limbs_.empty()) negative_ = false;
}

BigInteger BigInteger::fromBytes(ByteView bigEndian) {
    BigInteger r;
    // ceil(n / 8) limbs, byte i from the left landing at byte pos from the right; 01 00 00 00 00
    // 00 00 00 02 gives limbs {2, 1}. Empty input gives zero.
    r.limbs_.assign((bigEndian.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bigEndian.size(); ++i) {
        const std::size_t pos = bigEndian.size() - 1 - i;  // byte index from the low end
        r.limbs_[pos / 8] |= static_cast<std::uint64_t>(bigEndian[i]) << (8 * (pos % 8));
    }
    r.normalize();
    return r;
}

std::optional<BigInteger> BigInteger::fromHex(std::string_view text) {
    // Only a lowercase "0x" prefix is removed. An odd digit count gets a leading 0, so "abc"
    // becomes 0A BC; empty text gives zero; any non-hex character, a sign included, returns
    // nothing.
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') text.remove_prefix(2);
    std::string digits(text);
    if (digits.size() % 2) digits.insert(digits.begin(), '0');
    Bytes bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int hi = hexValue(digits[i]), lo = hexValue(digits[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return fromBytes(bytes);
}

Bytes BigInteger::toBytes(std::size_t minLength) const {
    Bytes le = magnitude();
    // magnitude() of zero is one 0 byte; clearing it lets minLength 0 give empty output for zero.
    // The sign is dropped, and a value wider than minLength comes out longer, not cut.
    if (isZero()) le.clear();
    Bytes out(std::max(minLength, le.size()), 0);
    for (std::size_t i = 0; i < le.size(); ++i) out[out.size() - 1 - i] = le[i];
    return out;
}

Bytes BigInteger::magnitude() const {
    Bytes out;
    for (std::uint64_t limb : limbs_) {
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(limb >> (8 * i)));
    }
    while (!out.empty() && out.back() == 0) out.pop_back();
    // Zero yields a single 0 byte; the other results are little-endian with no high zero bytes.
    if (out.empty()) out.push_back(0);
    return out;
}

bool BigInteger::testBit(std::size_t bit) const {
    return bit / 64 < limbs_.size() && ((limbs_[bit / 64] >> (bit % 64)) & 1) != 0;
}

std::size_t BigInteger::bitLength() const { return bitLen(limbs_); }

int BigInteger::compareMagnitude(const BigInteger& a, const BigInteger& b) { return cmpMag(a.limbs_, b.limbs_); }

std::strong_ordering operator<=>(const BigInteger& a, const BigInteger& b) {
    if (a.negative_ != b.negative_) return a.negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
    int c = cmpMag(a.limbs_, b.limbs_);
    if (a.negative_) c = -c;
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

BigInteger operator+(const BigInteger& a, const BigInteger& b) {
    if (a.negative_ == b.negative_) return BigInteger::fromLimbs(addMag(a.limbs_, b.limbs_), a.negative_);
    const int c = cmpMag(a.limbs_, b.limbs_);
    if (c == 0) return BigInteger();
    if (c > 0) return BigInteger::fromLimbs(subMag(a.limbs_, b.limbs_), a.negative_);
    return BigInteger::fromLimbs(subMag(b.limbs_, a.limbs_), b.negative_);
}

BigInteger BigInteger::operator-() const { return fromLimbs(limbs_, !negative_); }

BigInteger operator-(const BigInteger& a, const BigInteger& b) { return a + (-b); }

BigInteger operator*(const BigInteger& a, const BigInteger& b) {
    return BigInteger::fromLimbs(mulMag(a.limbs_, b.limbs_), a.negative_ != b.negative_);
}

BigInteger BigInteger::operator<<(std::size_t bits) const { return fromLimbs(shlMag(limbs_, bits), negative_); }
BigInteger BigInteger::operator>>(std::size_t bits) const { return fromLimbs(shrMag(limbs_, bits), negative_); }

std::pair<BigInteger, BigInteger> BigInteger::divide(const BigInteger& a, const BigInteger& b) {
    // A zero divisor gives (0, 0) instead of failing.
    if (b.isZero() || a.isZero()) return {BigInteger(), BigInteger()};
    const int c = cmpMag(a.limbs_, b.limbs_);
    if (c < 0) return {BigInteger(), a};
    // Equal magnitudes give quotient ±1 and remainder 0 without calling divMag.
    if (c == 0) return {BigInteger(a.negative_ != b.negative_ ? -1 : 1), BigInteger()};
    auto [q, r] = divMag(a.limbs_, b.limbs_);
    return {fromLimbs(std::move(q), a.negative_ != b.negative_), fromLimbs(std::move(r), a.negative_)};
}

BigInteger BigInteger::mod(const BigInteger& m) const {
    BigInteger r = divide(*this, m).second;
    // m − (−r) = m + r for positive m; −7 mod 5: divide gives remainder −2, result 3.
    if (r.negative_) return m - (-r);
    return r;
}

BigInteger BigInteger::modAdd(const BigInteger& a, const BigInteger& b, const BigInteger& m) {
    return (a.mod(m) + b.mod(m)).mod(m);
}

BigInteger BigInteger::modSub(const BigInteger& a, const BigInteger& b, const BigInteger& m) {
    BigInteger d = a.mod(m) - b.mod(m);
    // Both residues lie in [0, m), so their difference is above −m and one added m makes it
    // non-negative.
    if (d.negative_) d = d + m;
    return d.mod(m);
}

BigInteger BigInteger::modMul(const BigInteger& a, const BigInteger& b, const BigInteger& m) {
    return (a.mod(m) * b.mod(m)).mod(m);
}

// b ends holding gcd(this, m); the result is an inverse only when that gcd is 1. Example, 3 mod 7:
// quotients 2, 3; back up from x = 0, y = 1 gives x = 1, then x = −2; (−2 mod 7 + 7) mod 7 = 5,
// and 3·5 = 15 ≡ 1.
BigInteger BigInteger::modInverse(const BigInteger& m) const {
    // egcd(a, b) = (b, 0, 1) when a = 0, else (g, y1 - (b / a) x1, x1) with (g, x1, y1) = egcd(b mod a, a);
    // unrolled: collect the quotients going down, combine them coming back up.
    BigInteger a = mod(m), b = m;
    std::vector<BigInteger> quotients;
    while (!a.isZero()) {
        quotients.push_back(b / a);
        BigInteger next = b.mod(a);
        b = a;
        a = next;
    }
    BigInteger x = 0, y = 1;
    for (auto it = quotients.rbegin(); it != quotients.rend(); ++it) {
        BigInteger nx = y - *it * x;
        y = x;
        x = nx;
    }
    // The x.mod(m) call already yields a value in [0, m) for positive m; the added m and second
    // mod leave it unchanged.
    return (x.mod(m) + m).mod(m);
}

}  // namespace tvx
