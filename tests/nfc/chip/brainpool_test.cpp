/*
 * Checks the Brainpool P-256 and P-384 curve code against OpenSSL and against its own group laws.
 * Domain constants are compared with OpenSSL's built-in groups, and point addition and scalar
 * multiplication are checked through identities such as n·G being the point at infinity. ECDH
 * secrets and ECDSA verification are checked with keys and signatures made by OpenSSL through the
 * test helpers. Further cases pin down which inputs must be refused: malformed or out-of-range
 * signatures, altered points, coordinates at or above the prime, and parameter sets whose size or
 * prime differ from both curves.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <random>

#include "nfc/chip/brainpool.h"
#include "platform/crypto/digest.h"
#include "openssl_ec.h"
#include "test_support.h"

using tvx::BigInteger;
using tvx::BrainpoolDomainParameters;
using tvx::Bytes;
using tvx::CurvePoint;
using tvx::test::hex;

namespace {

// Ties one set of domain parameters to OpenSSL's numeric curve id, the group name used by the test
// helpers and the dotted OID passed to signature verification; params refers to the object the
// library returns rather than holding a copy.
struct CurveCase {
    const BrainpoolDomainParameters& params;
    int nid;
    const char* group;
    const char* oid;
};

// Built anew on each call; every test that loops over it runs each check once per curve.
std::vector<CurveCase> curves() {
    return {{tvx::brainpoolP256r1(), NID_brainpoolP256r1, "brainpoolP256r1", "1.3.36.3.3.2.8.1.1.7"},
            {tvx::brainpoolP384r1(), NID_brainpoolP384r1, "brainpoolP384r1", "1.3.36.3.3.2.8.1.1.11"}};
}

// Copies an OpenSSL number out as minimal big-endian bytes, sized by BN_num_bytes, into the
// library's integer type so the two can be compared with EXPECT_EQ.
BigInteger bnToBig(const BIGNUM* v) {
    Bytes b(static_cast<std::size_t>(BN_num_bytes(v)));
    BN_bn2bin(v, b.data());
    return BigInteger::fromBytes(b);
}

}  // namespace

// Each constant and the curve name must match the OpenSSL group with the same curve id. The order
// and cofactor are borrowed through get0 and are not freed, while the five numbers allocated here
// are freed before the group.
TEST(Brainpool, ParametersEqualOpenSSL) {
    for (const auto& c : curves()) {
        EC_GROUP* group = EC_GROUP_new_by_curve_name(c.nid);
        BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
        EC_GROUP_get_curve(group, p, a, b, nullptr);
        EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), x, y, nullptr);
        EXPECT_EQ(c.params.p, bnToBig(p)) << c.group;
        EXPECT_EQ(c.params.a, bnToBig(a));
        EXPECT_EQ(c.params.b, bnToBig(b));
        EXPECT_EQ(c.params.gx, bnToBig(x));
        EXPECT_EQ(c.params.gy, bnToBig(y));
        EXPECT_EQ(c.params.n, bnToBig(EC_GROUP_get0_order(group)));
        EXPECT_EQ(c.params.h, bnToBig(EC_GROUP_get0_cofactor(group)));
        EXPECT_EQ(c.params.name, c.group);
        for (BIGNUM* v : {p, a, b, x, y}) BN_free(v);
        EC_GROUP_free(group);
    }
}

// The lookup accepts the dotted OID and its hex content bytes in either letter case and returns
// the same object, compared by address; an unknown Brainpool arc and a non-Brainpool curve name
// both give null.
TEST(Brainpool, CurveLookup) {
    EXPECT_EQ(tvx::brainpoolCurve("1.3.36.3.3.2.8.1.1.7"), &tvx::brainpoolP256r1());
    EXPECT_EQ(tvx::brainpoolCurve("2B2403030208010107"), &tvx::brainpoolP256r1());
    EXPECT_EQ(tvx::brainpoolCurve("1.3.36.3.3.2.8.1.1.11"), &tvx::brainpoolP384r1());
    EXPECT_EQ(tvx::brainpoolCurve("2b240303020801010b"), &tvx::brainpoolP384r1());
    EXPECT_EQ(tvx::brainpoolCurve("1.3.36.3.3.2.8.1.1.13"), nullptr);
    EXPECT_EQ(tvx::brainpoolCurve("prime256v1"), nullptr);
}

// Checks the group law through identities: n·G is infinity, so (n+1)·G is G again; G plus its
// negation (x, p − y) is infinity; doubling by addition equals 2·G; and 5·G + 7·(2G) from the
// simultaneous multiply must equal 19·G, since 5 + 14 = 19.
TEST(Brainpool, PointArithmeticEdges) {
    for (const auto& c : curves()) {
        const CurvePoint g = tvx::brainpoolGenerator(c.params);
        EXPECT_TRUE(tvx::brainpoolIsOnCurve(c.params, g));
        EXPECT_TRUE(tvx::brainpoolScalarMultiply(c.params, c.params.n, g).isInfinity);
        EXPECT_EQ(tvx::brainpoolScalarMultiply(c.params, c.params.n + BigInteger(1), g), g);
        const CurvePoint minusG{g.x, c.params.p - g.y, false};
        EXPECT_TRUE(tvx::brainpoolPointAdd(c.params, g, minusG).isInfinity);
        const CurvePoint twoG = tvx::brainpoolPointAdd(c.params, g, g);
        EXPECT_EQ(twoG, tvx::brainpoolScalarMultiply(c.params, 2, g));
        EXPECT_EQ(tvx::brainpoolPointAdd(c.params, twoG, g), tvx::brainpoolScalarMultiply(c.params, 3, g));
        EXPECT_EQ(tvx::brainpoolSimultaneousMultiply(c.params, 5, 7, twoG), tvx::brainpoolScalarMultiply(c.params, 19, g));
        EXPECT_FALSE(tvx::brainpoolIsOnCurve(c.params, CurvePoint{g.x, g.y + BigInteger(1), false}));
    }
}

// Eight rounds per curve test both directions. OpenSSL derives with its own key and our public
// point, which must first import, and our ECDH with our private key and OpenSSL's point must give
// the same bytes. Then a private scalar exported from a second OpenSSL key is used on our side.
TEST(Brainpool, ECDHEqualsOpenSSLDerive) {
    for (const auto& c : curves()) {
        const auto cs = static_cast<std::size_t>(c.params.coordinateSize);
        for (int i = 0; i < 8; ++i) {
            auto theirs = tvx::test::generateKey(c.group);
            const auto mine = tvx::generateBrainpoolKeyPair(c.params);
            // A key pair holds a private scalar of coordinateSize bytes and a public point of one
            // prefix byte plus both coordinates, e.g. 1 + 2·32 = 65 bytes on P-256.
            ASSERT_EQ(mine.privateKey.size(), cs);
            ASSERT_EQ(mine.publicKey.size(), 2 * cs + 1);
            auto minePublic = tvx::test::importPublic(c.group, mine.publicKey);
            ASSERT_TRUE(minePublic) << "OpenSSL refuses our public point";
            const auto expected = tvx::test::derive(theirs.get(), minePublic.get());
            const auto ours = tvx::brainpoolECDH(mine.privateKey, tvx::test::publicPoint(theirs.get()), c.params);
            ASSERT_TRUE(ours);
            EXPECT_EQ(*ours, expected);
            // The other way round, with OpenSSL's private scalar on our side.
            auto other = tvx::test::generateKey(c.group);
            const auto ours2 = tvx::brainpoolECDH(tvx::test::privateScalar(other.get(), cs),
                                                  tvx::test::publicPoint(theirs.get()), c.params);
            ASSERT_TRUE(ours2);
            EXPECT_EQ(*ours2, tvx::test::derive(theirs.get(), other.get()));
        }
        const auto mine = tvx::generateBrainpoolKeyPair(c.params);
        // Without its leading prefix byte the peer point is refused for key agreement, although
        // signature verification accepts this bare form in the next test.
        Bytes bare(mine.publicKey.begin() + 1, mine.publicKey.end());
        EXPECT_FALSE(tvx::brainpoolECDH(mine.privateKey, bare, c.params));
        Bytes offCurve = mine.publicKey;
        // Flipping the lowest bit of y must make agreement fail rather than go on with the altered
        // point.
        offCurve.back() ^= 1;
        EXPECT_FALSE(tvx::brainpoolECDH(mine.privateKey, offCurve, c.params));
    }
}

// Signs with OpenSSL under four digests and expects verification with the matching digest name,
// with or without the point's prefix byte, and failure under any other digest. The generator's
// fixed seed makes the twelve random single-bit flips per digest, in signature, data or key, the
// same on every run.
TEST(Brainpool, VerifiesOpenSSLSignaturesAndRejectsFlippedBits) {
    std::mt19937 rng(7);
    const std::pair<const char*, const EVP_MD*> digests[] = {
        {"sha1", EVP_sha1()}, {"sha256", EVP_sha256()}, {"sha384", EVP_sha384()}, {"sha512", EVP_sha512()}};
    for (const auto& c : curves()) {
        auto key = tvx::test::generateKey(c.group);
        const Bytes point = tvx::test::publicPoint(key.get());
        const Bytes bare(point.begin() + 1, point.end());
        for (const auto& [name, md] : digests) {
            const Bytes data = tvx::platform::bytesOf(std::string("signed attributes ") + name);
            const Bytes signature = tvx::test::sign(key.get(), md, data);
            EXPECT_TRUE(tvx::verifyBrainpoolECDSASignature(signature, data, point, c.oid, name)) << c.group << name;
            EXPECT_TRUE(tvx::verifyBrainpoolECDSASignature(signature, data, bare, c.oid, name));
            EXPECT_FALSE(tvx::verifyBrainpoolECDSASignature(signature, data, point, c.oid,
                                                            std::string(name) == "sha1" ? "sha256" : "sha1"));
            for (int k = 0; k < 12; ++k) {
                Bytes badSig = signature;
                badSig[rng() % badSig.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                EXPECT_FALSE(tvx::verifyBrainpoolECDSASignature(badSig, data, point, c.oid, name));
                Bytes badData = data;
                badData[rng() % badData.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                EXPECT_FALSE(tvx::verifyBrainpoolECDSASignature(signature, badData, point, c.oid, name));
                Bytes badKey = point;
                // Byte 0 is skipped, so the flip always lands in a coordinate and never in the
                // prefix byte.
                badKey[1 + rng() % (badKey.size() - 1)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                EXPECT_FALSE(tvx::verifyBrainpoolECDSASignature(signature, data, badKey, c.oid, name));
            }
        }
    }
}

// Builds DER signatures by hand to probe the range checks: r = 0, r = n and s = n all lie outside
// 1 ≤ value < n and must fail even though they are well formed.
TEST(Brainpool, SignatureRangeAndFormatChecks) {
    const auto& curve = tvx::brainpoolP256r1();
    auto key = tvx::test::generateKey("brainpoolP256r1");
    const Bytes point = tvx::test::publicPoint(key.get());
    const Bytes data = tvx::platform::bytesOf("x");
    auto der = [](const BigInteger& r, const BigInteger& s) {
        auto integer = [](const BigInteger& v) {
            // A DER INTEGER is signed, so a zero byte is put in front when the top bit is set;
            // without it a value such as 0x9A… would read as negative. A one-byte length is enough
            // for values of this size.
            Bytes b = v.toBytes(1);
            if (b[0] & 0x80) b.insert(b.begin(), 0);
            Bytes out{0x02, static_cast<std::uint8_t>(b.size())};
            out.insert(out.end(), b.begin(), b.end());
            return out;
        };
        Bytes body = integer(r);
        Bytes sb = integer(s);
        body.insert(body.end(), sb.begin(), sb.end());
        Bytes out{0x30, static_cast<std::uint8_t>(body.size())};
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    EXPECT_FALSE(tvx::verifyBrainpoolECDSASignature(der(0, 1), data, point, "1.3.36.3.3.2.8.1.1.7", "sha256"));
    EXPECT_FALSE(tvx::verifyBrainpoolECDSASignature(der(curve.n, 1), data, point, "1.3.36.3.3.2.8.1.1.7", "sha256"));
    EXPECT_FALSE(tvx::verifyBrainpoolECDSASignature(der(1, curve.n), data, point, "1.3.36.3.3.2.8.1.1.7", "sha256"));
    // An empty sequence and a sequence whose stated length exceeds its content are refused before
    // any arithmetic.
    EXPECT_FALSE(tvx::verifyBrainpoolECDSASignature(hex("3000"), data, point, "1.3.36.3.3.2.8.1.1.7", "sha256"));
    EXPECT_FALSE(tvx::verifyBrainpoolECDSASignature(hex("30060201010201"), data, point, "1.3.36.3.3.2.8.1.1.7", "sha256"));
    const Bytes good = tvx::test::sign(key.get(), EVP_sha256(), data);
    // A valid signature fails under the P-256 curve OID, yet passes with the hex form of the
    // Brainpool OID and the algorithm name SHA256withECDSA in place of the digest name.
    EXPECT_FALSE(tvx::verifyBrainpoolECDSASignature(good, data, point, "1.2.840.10045.3.1.7", "sha256"));
    EXPECT_TRUE(tvx::verifyBrainpoolECDSASignature(good, data, point, "2B2403030208010107", "SHA256withECDSA"));
    // Altered encodings of a valid signature do not verify.
    Bytes trailing = good;
    trailing.push_back(0x00);
    EXPECT_FALSE(tvx::verifyBrainpoolECDSASignature(trailing, data, point, "1.3.36.3.3.2.8.1.1.7", "sha256"));
    // Raising the outer length to cover the appended zero still fails, so bytes after the second
    // INTEGER are not accepted either.
    trailing[1] = static_cast<std::uint8_t>(trailing[1] + 1);
    EXPECT_FALSE(tvx::verifyBrainpoolECDSASignature(trailing, data, point, "1.3.36.3.3.2.8.1.1.7", "sha256"));
    Bytes shortened = good;
    // An outer length one short of the content must also fail.
    shortened[1] = static_cast<std::uint8_t>(shortened[1] - 1);
    EXPECT_FALSE(tvx::verifyBrainpoolECDSASignature(shortened, data, point, "1.3.36.3.3.2.8.1.1.7", "sha256"));
}

// A coordinate at or above the field prime names the same residue but is not a field element:
// refused for key agreement and for signature keys, as OpenSSL refuses it.
TEST(Brainpool, CoordinatesAtOrAboveThePrimeAreRefused) {
    for (const auto& c : curves()) {
        const auto cs = static_cast<std::size_t>(c.params.coordinateSize);
        // room is the gap between 2^(8·cs) and p; a coordinate below it still fits in cs bytes
        // after adding p, since x < room gives x + p < 2^(8·cs).
        const BigInteger room = (BigInteger(1) << (8 * cs)) - c.params.p;
        // An OpenSSL key whose x and y leave room for + p within the coordinate size.
        auto key = tvx::test::generateKey(c.group);
        // Draws up to 200 OpenSSL keys until both coordinates fall below room; if none qualifies,
        // the ASSERT below stops the test.
        for (int i = 0; i < 200; ++i) {
            const Bytes point = tvx::test::publicPoint(key.get());
            if (BigInteger::fromBytes(Bytes(point.begin() + 1, point.begin() + 1 + cs)) < room &&
                BigInteger::fromBytes(Bytes(point.begin() + 1 + cs, point.end())) < room) {
                break;
            }
            key = tvx::test::generateKey(c.group);
        }
        const Bytes point = tvx::test::publicPoint(key.get());
        const BigInteger x = BigInteger::fromBytes(Bytes(point.begin() + 1, point.begin() + 1 + cs));
        const BigInteger y = BigInteger::fromBytes(Bytes(point.begin() + 1 + cs, point.end()));
        ASSERT_TRUE(x < room && y < room) << c.group;
        auto withCoordinates = [&](const BigInteger& px, const BigInteger& py) {
            return tvx::test::cat({Bytes{0x04}, px.toBytes(cs), py.toBytes(cs)});
        };

        const auto mine = tvx::generateBrainpoolKeyPair(c.params);
        const Bytes message{'s', 'o', 'd'};
        const Bytes signature = tvx::test::sign(key.get(), EVP_sha256(), message);
        // The untouched point must first be accepted by both ECDH and verification, so the later
        // refusals come from the added p alone.
        EXPECT_TRUE(tvx::brainpoolECDH(mine.privateKey, point, c.params)) << c.group;
        EXPECT_TRUE(tvx::verifyBrainpoolECDSASignature(signature, message, point, c.oid, "sha256")) << c.group;
        // Each alias replaces one coordinate by the same residue plus p; OpenSSL import, our ECDH
        // and our verification must all refuse it.
        for (const Bytes& alias : {withCoordinates(x + c.params.p, y), withCoordinates(x, y + c.params.p)}) {
            EXPECT_FALSE(tvx::test::importPublic(c.group, alias)) << "OpenSSL takes it: " << c.group;
            EXPECT_FALSE(tvx::brainpoolECDH(mine.privateKey, alias, c.params)) << c.group;
            EXPECT_FALSE(tvx::verifyBrainpoolECDSASignature(signature, message, alias, c.oid, "sha256")) << c.group;
        }
    }
}

// A parameter set that is neither curve never runs on either curve's arithmetic.
TEST(Brainpool, OtherParameterSetsRunOnNoEngine) {
    // Copies the P-256 parameters but declares 40-byte coordinates, so the set matches neither
    // curve: the curve check is false, multiply and add return infinity, ECDH refuses, and key
    // generation throws CryptoError.
    BrainpoolDomainParameters odd = tvx::brainpoolP256r1();
    odd.coordinateSize = 40;
    const CurvePoint g = tvx::brainpoolGenerator(odd);
    EXPECT_FALSE(tvx::brainpoolIsOnCurve(odd, g));
    EXPECT_TRUE(tvx::brainpoolScalarMultiply(odd, BigInteger(2), g).isInfinity);
    EXPECT_TRUE(tvx::brainpoolPointAdd(odd, g, g).isInfinity);
    const auto genuine = tvx::generateBrainpoolKeyPair(tvx::brainpoolP256r1());
    EXPECT_FALSE(tvx::brainpoolECDH(Bytes(40, 1), tvx::test::cat({Bytes{0x04}, g.x.toBytes(40), g.y.toBytes(40)}), odd));
    EXPECT_THROW(tvx::generateBrainpoolKeyPair(odd), tvx::platform::CryptoError);
    // The right size with another prime is not the curve either.
    BrainpoolDomainParameters otherPrime = tvx::brainpoolP256r1();
    // Keeping the size but lowering p by two makes ECDH refuse even a genuine P-256 key pair.
    otherPrime.p = otherPrime.p - BigInteger(2);
    EXPECT_FALSE(tvx::brainpoolECDH(genuine.privateKey, genuine.publicKey, otherPrime));
}
