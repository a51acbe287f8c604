/*
 * Implements elliptic-curve arithmetic on fixed arrays of N 64-bit limbs, least significant first.
 * MontgomeryField keeps residues in Montgomery form, so modular multiplication needs no division.
 * PrimeCurve builds one field over the prime p and one over the order n, and converts BigInteger
 * affine points to Jacobian points held in that form. It multiplies points by scalars with 4-bit
 * windows over precomputed tables. Scalars are read nibble by nibble as plain limbs, while
 * coordinates stay in Montgomery form until toAffine converts them back.
 */
#pragma once
// Fixed-size arithmetic behind the Brainpool curves: Montgomery multiplication over N 64-bit
// limbs, points in Jacobian coordinates and windowed scalar multiplication. Internal to the
// chip protocol; the public surface is nfc/chip/brainpool.h.

#include <array>
#include <cstdint>
#include <vector>

#include "nfc/chip/big_integer.h"

namespace tvx::ec {

using u128 = unsigned __int128;

template <int N>
using Limbs = std::array<std::uint64_t, N>;

template <int N>
Limbs<N> limbsOf(const BigInteger& value) {  // value must be in [0, 2^(64N))
    Limbs<N> out{};
    const auto& l = value.limbs();
    for (std::size_t i = 0; i < l.size() && i < static_cast<std::size_t>(N); ++i) out[i] = l[i];
    return out;
}

template <int N>
BigInteger bigOf(const Limbs<N>& limbs) {
    return BigInteger::fromLimbs(std::vector<std::uint64_t>(limbs.begin(), limbs.end()));
}

template <int N>
bool isZero(const Limbs<N>& a) {
    std::uint64_t acc = 0;
    for (auto v : a) acc |= v;
    return acc == 0;
}

template <int N>
bool geq(const Limbs<N>& a, const Limbs<N>& b) {
    // Compares from the most significant limb down. Equal values return true, so the reductions
    // also subtract m when r == m.
    for (int i = N - 1; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return true;
}

// Returns the borrow.
template <int N>
std::uint64_t subInPlace(Limbs<N>& a, const Limbs<N>& b) {
    std::uint64_t borrow = 0;
    for (int i = 0; i < N; ++i) {
        // On underflow the 128-bit difference wraps, which sets bit 64; that bit becomes the
        // borrow for the next limb.
        u128 d = static_cast<u128>(a[i]) - b[i] - borrow;
        a[i] = static_cast<std::uint64_t>(d);
        borrow = static_cast<std::uint64_t>(d >> 64) & 1;
    }
    return borrow;
}

template <int N>
std::uint64_t addInPlace(Limbs<N>& a, const Limbs<N>& b) {
    std::uint64_t carry = 0;
    for (int i = 0; i < N; ++i) {
        u128 s = static_cast<u128>(a[i]) + b[i] + carry;
        a[i] = static_cast<std::uint64_t>(s);
        carry = static_cast<std::uint64_t>(s >> 64);
    }
    return carry;
}

// Arithmetic modulo an odd m < 2^(64N), elements kept in Montgomery form (x·R mod m, R = 2^(64N)).
template <int N>
class MontgomeryField {
public:
    using E = Limbs<N>;

    explicit MontgomeryField(const BigInteger& modulus) : m_(limbsOf<N>(modulus)) {
        std::uint64_t inv = 1;  // Newton iteration for m0^-1 mod 2^64
        // Starts from 1, which is m0's inverse mod 2 for odd m0. Each step doubles the number of
        // correct low bits: 1, 2, 4, 8, 16, 32, then 64 after six steps.
        for (int i = 0; i < 6; ++i) inv *= 2 - m_[0] * inv;
        // minv_ holds -m0^-1 mod 2^64, the factor that clears each row's low limb in mul.
        minv_ = ~inv + 1;
        // R^2 mod m, so toMont reaches x·R with one Montgomery product: x·R^2·R^-1.
        BigInteger r2 = (BigInteger(1) << (128 * N)).mod(modulus);
        r2_ = limbsOf<N>(r2);
        // R mod m is the Montgomery form of 1.
        one_ = limbsOf<N>((BigInteger(1) << (64 * N)).mod(modulus));
        // The exponent for the Fermat inversion in inverse.
        mMinus2_ = limbsOf<N>(modulus - BigInteger(2));
    }

    const E& modulus() const { return m_; }
    const E& one() const { return one_; }

    E add(const E& a, const E& b) const {
        E r = a;
        const std::uint64_t carry = addInPlace<N>(r, b);
        // Inputs below m give a sum below 2m, so one subtraction suffices. The carry covers a sum
        // that overflowed N limbs.
        if (carry || geq<N>(r, m_)) subInPlace<N>(r, m_);
        return r;
    }

    E sub(const E& a, const E& b) const {
        E r = a;
        // A borrow means a < b; adding m wraps the result back into [0, m).
        if (subInPlace<N>(r, b)) addInPlace<N>(r, m_);
        return r;
    }

    E mul(const E& a, const E& b) const {
        // Word-by-word Montgomery product a·b·R^-1 mod m. Each outer step adds a·b[i] into t, then
        // adds q·m so the low limb becomes zero, and shifts t down one limb. The two spare limbs
        // hold the carries.
        std::uint64_t t[N + 2] = {0};
        for (int i = 0; i < N; ++i) {
            std::uint64_t carry = 0;
            for (int j = 0; j < N; ++j) {
                u128 s = static_cast<u128>(a[j]) * b[i] + t[j] + carry;
                t[j] = static_cast<std::uint64_t>(s);
                carry = static_cast<std::uint64_t>(s >> 64);
            }
            u128 s = static_cast<u128>(t[N]) + carry;
            t[N] = static_cast<std::uint64_t>(s);
            t[N + 1] = static_cast<std::uint64_t>(s >> 64);

            // q = t0·(-m0^-1) makes t0 + q·m0 ≡ 0 mod 2^64, so the limb dropped by the shift is
            // zero.
            const std::uint64_t q = t[0] * minv_;
            s = static_cast<u128>(q) * m_[0] + t[0];
            carry = static_cast<std::uint64_t>(s >> 64);
            for (int j = 1; j < N; ++j) {
                s = static_cast<u128>(q) * m_[j] + t[j] + carry;
                t[j - 1] = static_cast<std::uint64_t>(s);
                carry = static_cast<std::uint64_t>(s >> 64);
            }
            s = static_cast<u128>(t[N]) + carry;
            t[N - 1] = static_cast<std::uint64_t>(s);
            t[N] = t[N + 1] + static_cast<std::uint64_t>(s >> 64);
        }
        E r;
        for (int i = 0; i < N; ++i) r[i] = t[i];
        // The accumulated value is below 2m, so one conditional subtraction brings it below m.
        if (t[N] || geq<N>(r, m_)) subInPlace<N>(r, m_);
        return r;
    }

    E sqr(const E& a) const { return mul(a, a); }

    // Plain integer (reduced below m) to Montgomery form and back.
    E toMont(const E& plain) const { return mul(plain, r2_); }
    E fromMont(const E& a) const {
        E one{};
        one[0] = 1;
        // Multiplying by plain 1 gives a·R·R^-1, the ordinary value.
        return mul(a, one);
    }
    // Reduces v modulo m first, so values at or above m are accepted.
    E fromBig(const BigInteger& v) const { return toMont(limbsOf<N>(v.mod(bigOf<N>(m_)))); }
    BigInteger toBig(const E& a) const { return bigOf<N>(fromMont(a)); }

    // a^(m-2): the inverse for a prime modulus (0 stays 0).
    E inverse(const E& a) const {
        // 4-bit fixed window.
        E table[16];
        table[0] = one_;
        // table[i] holds a^i in Montgomery form, one entry for each nibble value.
        for (int i = 1; i < 16; ++i) table[i] = mul(table[i - 1], a);
        E r = one_;
        bool started = false;
        // Scans the exponent from its top nibble. Leading zero nibbles are skipped; after the
        // first nonzero one, each nibble costs four squarings plus, when nonzero, one
        // multiplication.
        for (int i = N - 1; i >= 0; --i) {
            for (int shift = 60; shift >= 0; shift -= 4) {
                const int nibble = static_cast<int>((mMinus2_[i] >> shift) & 0xF);
                if (started) {
                    r = sqr(sqr(sqr(sqr(r))));
                }
                if (nibble) {
                    r = mul(r, table[nibble]);
                    started = true;
                }
            }
        }
        return r;
    }

private:
    E m_;
    E r2_;
    E one_;
    E mMinus2_;
    std::uint64_t minv_ = 0;
};

// Short Weierstrass curve y^2 = x^3 + a x + b over a prime field, any a.
template <int N>
class PrimeCurve {
public:
    static constexpr int kLimbs = N;
    using E = Limbs<N>;
    // Coordinates are in Montgomery form. (X, Y, Z) stands for the affine point (X/Z^2, Y/Z^3), as
    // toAffine computes.
    struct Jacobian {
        E x{}, y{}, z{};  // z == 0: the point at infinity
    };
    struct Affine {
        BigInteger x, y;
        // Defaults to the point at infinity; toAffine clears the flag only for finite points.
        bool infinity = true;
    };

    PrimeCurve(const BigInteger& p, const BigInteger& a, const BigInteger& b, const BigInteger& gx,
               const BigInteger& gy, const BigInteger& n)
        : fp_(p), fn_(n), p_(p), n_(n), a_(fp_.fromBig(a)), b_(fp_.fromBig(b)) {
        g_ = fromAffine(gx, gy);
        // gTable_ holds 0·G to 15·G, so multiplyBase and multiplyTwo never rebuild it.
        gTable_ = table(g_);
    }

    const MontgomeryField<N>& scalarField() const { return fn_; }
    const BigInteger& order() const { return n_; }
    const BigInteger& prime() const { return p_; }

    Jacobian fromAffine(const BigInteger& x, const BigInteger& y) const {
        return Jacobian{fp_.fromBig(x), fp_.fromBig(y), fp_.one()};
    }

    Affine toAffine(const Jacobian& P) const {
        Affine out;
        // Z = 0 returns the default Affine, which is flagged as infinity.
        if (isZero<N>(P.z)) return out;
        // One field inversion per conversion; Z^-2 and Z^-3 then recover x and y.
        const E zi = fp_.inverse(P.z);
        const E zi2 = fp_.sqr(zi);
        out.x = fp_.toBig(fp_.mul(P.x, zi2));
        out.y = fp_.toBig(fp_.mul(P.y, fp_.mul(zi2, zi)));
        out.infinity = false;
        return out;
    }

    bool isOnCurve(const BigInteger& x, const BigInteger& y) const {
        const E X = fp_.fromBig(x), Y = fp_.fromBig(y);
        const E lhs = fp_.sqr(Y);
        const E rhs = fp_.add(fp_.add(fp_.mul(fp_.sqr(X), X), fp_.mul(a_, X)), b_);
        // Both sides are reduced below p in Montgomery form, so equal arrays mean equal values.
        return lhs == rhs;
    }

    Jacobian dbl(const Jacobian& P) const {
        // A point with y = 0 is its own negative, so its double is infinity.
        if (isZero<N>(P.z) || isZero<N>(P.y)) return Jacobian{};
        const E xx = fp_.sqr(P.x);
        const E yy = fp_.sqr(P.y);
        const E yyyy = fp_.sqr(yy);
        const E zz = fp_.sqr(P.z);
        // s = 2((X+YY)^2 - XX - YYYY) = 4·X·Y^2, computed with squarings only.
        E s = fp_.sub(fp_.sub(fp_.sqr(fp_.add(P.x, yy)), xx), yyyy);
        s = fp_.add(s, s);
        // m = 3X^2 + a·Z^4. The a term keeps the formula valid for any curve coefficient a.
        const E m = fp_.add(fp_.add(fp_.add(xx, xx), xx), fp_.mul(a_, fp_.sqr(zz)));
        Jacobian R;
        R.x = fp_.sub(fp_.sqr(m), fp_.add(s, s));
        E y8 = fp_.add(yyyy, yyyy);
        y8 = fp_.add(y8, y8);
        y8 = fp_.add(y8, y8);
        R.y = fp_.sub(fp_.mul(m, fp_.sub(s, R.x)), y8);
        // (Y+Z)^2 - YY - ZZ = 2·Y·Z, the new Z.
        R.z = fp_.sub(fp_.sub(fp_.sqr(fp_.add(P.y, P.z)), yy), zz);
        return R;
    }

    Jacobian add(const Jacobian& P, const Jacobian& Q) const {
        if (isZero<N>(P.z)) return Q;
        if (isZero<N>(Q.z)) return P;
        const E z1z1 = fp_.sqr(P.z);
        const E z2z2 = fp_.sqr(Q.z);
        const E u1 = fp_.mul(P.x, z2z2);
        const E u2 = fp_.mul(Q.x, z1z1);
        const E s1 = fp_.mul(P.y, fp_.mul(Q.z, z2z2));
        const E s2 = fp_.mul(Q.y, fp_.mul(P.z, z1z1));
        const E h = fp_.sub(u2, u1);
        E r = fp_.sub(s2, s1);
        // Equal x after scaling. If y is also equal, then P == Q, which the general formula cannot
        // handle, so it doubles. Otherwise Q = -P and the sum is infinity.
        if (isZero<N>(h)) {
            if (isZero<N>(r)) return dbl(P);
            return Jacobian{};
        }
        const E h2 = fp_.add(h, h);
        const E i = fp_.sqr(h2);
        const E j = fp_.mul(h, i);
        r = fp_.add(r, r);
        const E v = fp_.mul(u1, i);
        Jacobian R;
        R.x = fp_.sub(fp_.sub(fp_.sqr(r), j), fp_.add(v, v));
        const E s1j = fp_.mul(s1, j);
        R.y = fp_.sub(fp_.mul(r, fp_.sub(v, R.x)), fp_.add(s1j, s1j));
        R.z = fp_.mul(fp_.sub(fp_.sub(fp_.sqr(fp_.add(P.z, Q.z)), z1z1), z2z2), h);
        return R;
    }

    // k·P for 0 <= k < 2^(64N), 4-bit fixed window.
    Jacobian multiply(const E& k, const Jacobian& P) const { return multiplyWith(k, table(P)); }
    Jacobian multiplyBase(const E& k) const { return multiplyWith(k, gTable_); }

    // u1·G + u2·Q, interleaved 4-bit windows.
    Jacobian multiplyTwo(const E& u1, const E& u2, const Jacobian& Q) const {
        // Q's table is built on every call; G's table comes from gTable_.
        const auto qTable = table(Q);
        Jacobian R{};
        for (int i = N - 1; i >= 0; --i) {
            for (int shift = 60; shift >= 0; shift -= 4) {
                // Both scalars share one run of doublings, so only the additions are extra.
                R = dbl(dbl(dbl(dbl(R))));
                const int a = static_cast<int>((u1[i] >> shift) & 0xF);
                const int b = static_cast<int>((u2[i] >> shift) & 0xF);
                if (a) R = add(R, gTable_[a]);
                if (b) R = add(R, qTable[b]);
            }
        }
        return R;
    }

private:
    std::array<Jacobian, 16> table(const Jacobian& P) const {
        std::array<Jacobian, 16> t{};
        t[1] = P;
        // Even entries double t[i/2] and odd ones add P to t[i-1], e.g. t[6] = 2·t[3] and t[7] =
        // t[6] + P. t[0] keeps its default value, infinity.
        for (int i = 2; i < 16; ++i) t[i] = (i % 2 == 0) ? dbl(t[i / 2]) : add(t[i - 1], P);
        return t;
    }

    Jacobian multiplyWith(const E& k, const std::array<Jacobian, 16>& t) const {
        Jacobian R{};
        for (int i = N - 1; i >= 0; --i) {
            for (int shift = 60; shift >= 0; shift -= 4) {
                // Left to right, four doublings shift the partial sum one nibble before that
                // nibble's multiple is added. For k = 0x23 this gives 2·P, then 16·2·P + 3·P =
                // 35·P. Doubling infinity returns at once, so leading zero nibbles cost little.
                R = dbl(dbl(dbl(dbl(R))));
                const int nibble = static_cast<int>((k[i] >> shift) & 0xF);
                if (nibble) R = add(R, t[nibble]);
            }
        }
        return R;
    }

    MontgomeryField<N> fp_;
    MontgomeryField<N> fn_;
    BigInteger p_, n_;
    E a_, b_;
    Jacobian g_;
    std::array<Jacobian, 16> gTable_;
};

}  // namespace tvx::ec
