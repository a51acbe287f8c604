/*
 * Carries out the Brainpool operations declared in the header by sending each call to one of two
 * ec::PrimeCurve engines, one per curve, each built on first use, after matching the caller's
 * parameter set against the built-in constants. Points travel as affine CurvePoint values with
 * BigInteger coordinates. They are turned into the engine's Jacobian form before each operation
 * and back afterwards. Scalars are reduced mod the engine's order and turned into fixed-width
 * limbs. Byte-level helpers read uncompressed keys and short-form DER signatures, so ECDH and
 * ECDSA verification check their inputs before any curve arithmetic runs.
 */
#include "nfc/chip/brainpool.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "nfc/chip/chip_crypto.h"
#include "nfc/chip/prime_curve.h"
#include "platform/crypto/digest.h"

namespace tvx {

namespace {

// Callers pass only literals that fromHex accepts; the optional is dereferenced without a check.
BigInteger hexConstant(const char* text) { return *BigInteger::fromHex(text); }

// coordinateSize 32 fixes the byte width for key import and export and for the ECDH result, and
// withEngine also uses it to pick the engine.
BrainpoolDomainParameters makeP256() {
    BrainpoolDomainParameters c;
    c.name = "brainpoolP256r1";
    c.p = hexConstant("A9FB57DBA1EEA9BC3E660A909D838D726E3BF623D52620282013481D1F6E5377");
    c.a = hexConstant("7D5A0975FC2C3057EEF67530417AFFE7FB8055C126DC5C6CE94A4B44F330B5D9");
    c.b = hexConstant("26DC5C6CE94A4B44F330B5D9BBD77CBF958416295CF7E1CE6BCCDC18FF8C07B6");
    c.gx = hexConstant("8BD2AEB9CB7E57CB2C4B482FFC81B7AFB9DE27E1E3BD23C23A4453BD9ACE3262");
    c.gy = hexConstant("547EF835C3DAC4FD97F8461A14611DC9C27745132DED8E545C1D54C72F046997");
    c.n = hexConstant("A9FB57DBA1EEA9BC3E660A909D838D718C397AA3B561A6F7901E0E82974856A7");
    c.h = BigInteger(1);
    c.coordinateSize = 32;
    return c;
}

// Same layout for the 384-bit set, with 48-byte coordinates.
BrainpoolDomainParameters makeP384() {
    BrainpoolDomainParameters c;
    c.name = "brainpoolP384r1";
    c.p = hexConstant(
        "8CB91E82A3386D280F5D6F7E50E641DF152F7109ED5456B412B1DA197FB71123ACD3A729901D1A71874700133107EC53");
    c.a = hexConstant(
        "7BC382C63D8C150C3C72080ACE05AFA0C2BEA28E4FB22787139165EFBA91F90F8AA5814A503AD4EB04A8C7DD22CE2826");
    c.b = hexConstant(
        "04A8C7DD22CE28268B39B55416F0447C2FB77DE107DCD2A62E880EA53EEB62D57CB4390295DBC9943AB78696FA504C11");
    c.gx = hexConstant(
        "1D1C64F068CF45FFA2A63A81B7C13F6B8847A3E77EF14FE3DB7FCAFE0CBD10E8E826E03436D646AAEF87B2E247D4AF1E");
    c.gy = hexConstant(
        "8ABE1D7520F9C2A45CB1EB8E95CFD55262B70B29FEEC5864E19C054FF99129280E4646217791811142820341263C5315");
    c.n = hexConstant(
        "8CB91E82A3386D280F5D6F7E50E641DF152F7109ED5456B31F166E6CAC0425A7CF3AB6AF6B7FC3103B883202E9046565");
    c.h = BigInteger(1);
    c.coordinateSize = 48;
    return c;
}

// The limb-count tag picks the overload, so each curve gets a PrimeCurve fixed at compile time
// with 4 or 6 64-bit limbs (4 × 64 = 256, 6 × 64 = 384 bits).
ec::PrimeCurve<4> makeEngine(const BrainpoolDomainParameters& c, std::integral_constant<int, 4>) {
    return ec::PrimeCurve<4>(c.p, c.a, c.b, c.gx, c.gy, c.n);
}
ec::PrimeCurve<6> makeEngine(const BrainpoolDomainParameters& c, std::integral_constant<int, 6>) {
    return ec::PrimeCurve<6>(c.p, c.a, c.b, c.gx, c.gy, c.n);
}

// Function-local static: it is built on the first call and then shared, and C++ runs its
// initialisation once even when first calls come at the same time.
const ec::PrimeCurve<4>& engine256() {
    static const ec::PrimeCurve<4> engine = makeEngine(brainpoolP256r1(), std::integral_constant<int, 4>());
    return engine;
}

const ec::PrimeCurve<6>& engine384() {
    static const ec::PrimeCurve<6> engine = makeEngine(brainpoolP384r1(), std::integral_constant<int, 6>());
    return engine;
}

// Runs `f` on the engine of the curve; `otherwise` for a parameter set that is neither curve
// (an engine computes with its own curve's constants, whatever the parameters say).
template <class R, class F>
R withEngine(const BrainpoolDomainParameters& curve, R otherwise, F&& f) {
    // The 384-bit test comes first. Each test also needs coordinateSize to agree, so a 256-bit
    // parameter set labelled 48 falls through to `otherwise`.
    if (curve.coordinateSize == 48 && curve.p == brainpoolP384r1().p && curve.a == brainpoolP384r1().a &&
        curve.b == brainpoolP384r1().b) {
        return f(engine384());
    }
    if (curve.coordinateSize == 32 && curve.p == brainpoolP256r1().p && curve.a == brainpoolP256r1().a &&
        curve.b == brainpoolP256r1().b) {
        return f(engine256());
    }
    // `otherwise` is returned as given, so each caller chooses its failure value: infinity for
    // point results, false for predicates.
    return otherwise;
}

template <class Engine>
typename Engine::Jacobian toJacobian(const Engine& engine, const CurvePoint& p) {
    // An infinite point becomes a default-constructed Jacobian instead of going through
    // fromAffine, which takes only coordinates.
    if (p.isInfinity) return typename Engine::Jacobian{};
    return engine.fromAffine(p.x, p.y);
}

template <class Engine>
CurvePoint toCurvePoint(const Engine& engine, const typename Engine::Jacobian& j) {
    // The engine's affine result carries its own infinity flag. It maps back to
    // CurvePoint::infinity(), so callers never get coordinates for the point at infinity.
    auto a = engine.toAffine(j);
    if (a.infinity) return CurvePoint::infinity();
    return CurvePoint{a.x, a.y, false};
}

template <class Engine>
typename Engine::E scalarLimbs(const Engine& engine, const BigInteger& k) {
    // Reducing mod the order first brings negative or oversized scalars into [0, n), so they fit
    // in kLimbs limbs; e.g. k = n + 5 acts as 5.
    return ec::limbsOf<Engine::kLimbs>(k.mod(engine.order()));
}

std::string lowerCased(std::string_view text) {
    std::string s(text);
    // The cast to unsigned char keeps std::tolower from seeing a negative char value.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// One INTEGER of a DER signature: 0x02, length, value; one leading zero byte removed.
std::optional<BigInteger> readSignatureInteger(ByteView& rest) {
    // More than the two header bytes are needed, so an empty INTEGER at the very end is rejected.
    // The length is a single short-form byte, so 0x81 would be taken as a length of 129.
    if (rest.size() <= 2 || rest[0] != 0x02) return std::nullopt;
    const std::size_t length = rest[1];
    if (rest.size() - 2 < length) return std::nullopt;
    ByteView value = rest.subspan(2, length);
    // Only one 0x00 is removed; any further leading zeros do not change the value fromBytes
    // builds.
    if (!value.empty() && value[0] == 0x00) value = value.subspan(1);
    // `rest` is advanced by reference, so the caller can read r and s in turn and then check that
    // nothing is left.
    rest = rest.subspan(2 + length);
    return BigInteger::fromBytes(value);
}

std::optional<CurvePoint> readPublicPoint(ByteView key, const BrainpoolDomainParameters& curve, bool allowBare) {
    const std::size_t cs = static_cast<std::size_t>(curve.coordinateSize);
    ByteView coordinates;
    // Prefixed form: 0x04, then X, then Y; for 32-byte coordinates that is 65 bytes.
    if (key.size() == 2 * cs + 1 && key[0] == 0x04) {
        coordinates = key.subspan(1);
    } else if (allowBare && key.size() == 2 * cs) {
        coordinates = key;
    } else {
        return std::nullopt;
    }
    // X is the first cs bytes and Y the rest, both read as unsigned big-endian.
    CurvePoint point{BigInteger::fromBytes(coordinates.subspan(0, cs)), BigInteger::fromBytes(coordinates.subspan(cs)),
                     false};
    // Coordinates are field elements: 0 <= x, y < p (x + p would name the same point).
    if (point.x >= curve.p || point.y >= curve.p) return std::nullopt;
    // Only the range is checked here; each caller checks that the point lies on the curve with
    // brainpoolIsOnCurve.
    return point;
}

Bytes uncompressed(const CurvePoint& p, const BrainpoolDomainParameters& curve) {
    const auto cs = static_cast<std::size_t>(curve.coordinateSize);
    Bytes out{0x04};
    // toBytes left-pads, so for coordinates below p each half is exactly cs bytes and the output
    // is 1 + 2·cs bytes long.
    Bytes x = p.x.toBytes(cs), y = p.y.toBytes(cs);
    out.insert(out.end(), x.begin(), x.end());
    out.insert(out.end(), y.begin(), y.end());
    return out;
}

}  // namespace

const BrainpoolDomainParameters& brainpoolP256r1() {
    // Built once per process on the first call. The engine accessors also read it, so the
    // parameter object exists before its engine.
    static const BrainpoolDomainParameters curve = makeP256();
    return curve;
}

const BrainpoolDomainParameters& brainpoolP384r1() {
    static const BrainpoolDomainParameters curve = makeP384();
    return curve;
}

const BrainpoolDomainParameters* brainpoolCurve(std::string_view identifier) {
    const std::string text = lowerCased(identifier);
    // Lower-casing lets upper-case hex match. find accepts the identifier anywhere inside a longer
    // text, in either the hex or the dotted spelling.
    if (text.find("2b2403030208010107") != std::string::npos || text.find("1.3.36.3.3.2.8.1.1.7") != std::string::npos) {
        return &brainpoolP256r1();
    }
    if (text.find("2b240303020801010b") != std::string::npos || text.find("1.3.36.3.3.2.8.1.1.11") != std::string::npos) {
        return &brainpoolP384r1();
    }
    return nullptr;
}

// Built straight from the parameter fields with no engine lookup, so it works for any parameter
// set.
CurvePoint brainpoolGenerator(const BrainpoolDomainParameters& curve) { return CurvePoint{curve.gx, curve.gy, false}; }

CurvePoint brainpoolPointAdd(const BrainpoolDomainParameters& curve, const CurvePoint& p, const CurvePoint& q) {
    // Both inputs go to the engine's Jacobian form and the sum comes back as an affine point. An
    // unrecognised parameter set yields infinity.
    return withEngine(curve, CurvePoint::infinity(),
                      [&](const auto& e) { return toCurvePoint(e, e.add(toJacobian(e, p), toJacobian(e, q))); });
}

CurvePoint brainpoolScalarMultiply(const BrainpoolDomainParameters& curve, const BigInteger& k, const CurvePoint& p) {
    return withEngine(curve, CurvePoint::infinity(), [&](const auto& e) {
        const auto scalar = scalarLimbs(e, k);
        // A scalar that is 0 mod n (e.g. k = n) or an infinite input returns infinity at once,
        // without calling multiply.
        if (ec::isZero<std::decay_t<decltype(e)>::kLimbs>(scalar) || p.isInfinity) return CurvePoint::infinity();
        return toCurvePoint(e, e.multiply(scalar, toJacobian(e, p)));
    });
}

CurvePoint brainpoolSimultaneousMultiply(const BrainpoolDomainParameters& curve, const BigInteger& u1,
                                         const BigInteger& u2, const CurvePoint& q) {
    return withEngine(curve, CurvePoint::infinity(), [&](const auto& e) {
        // u1 and u2 are each reduced mod n. The G term comes from the engine, which was built from
        // the built-in generator, not from the caller's gx and gy.
        return toCurvePoint(e, e.multiplyTwo(scalarLimbs(e, u1), scalarLimbs(e, u2), toJacobian(e, q)));
    });
}

bool brainpoolIsOnCurve(const BrainpoolDomainParameters& curve, const CurvePoint& p) {
    if (p.isInfinity) return true;
    // Coordinates outside [0, p) are rejected before the engine sees them.
    if (p.x >= curve.p || p.y >= curve.p || p.x < BigInteger(0) || p.y < BigInteger(0)) return false;
    // An unrecognised parameter set counts as not on the curve.
    return withEngine(curve, false, [&](const auto& e) { return e.isOnCurve(p.x, p.y); });
}

BrainpoolKeyPair generateBrainpoolKeyPair(const BrainpoolDomainParameters& curve) {
    // 64 extra random bits make the reduction's bias negligible.
    const Bytes random = platform::randomBytes(static_cast<std::size_t>(curve.coordinateSize) + 8);
    // mod (n - 1) gives [0, n-2] and adding 1 moves it to [1, n-1], so d is never zero; e.g. with
    // n = 7, a random value of 12 gives 12 mod 6 = 0 and d = 1.
    const BigInteger d = BigInteger::fromBytes(random).mod(curve.n - BigInteger(1)) + BigInteger(1);
    const CurvePoint q = withEngine(curve, CurvePoint::infinity(),
                                    [&](const auto& e) { return toCurvePoint(e, e.multiplyBase(scalarLimbs(e, d))); });
    // With d in [1, n-1], infinity here comes from withEngine's fallback, meaning the parameter
    // set matched neither engine.
    if (q.isInfinity) throw platform::CryptoError("unsupported curve parameters");
    // The scalar is padded to coordinateSize bytes, so a small d is still exported at full width.
    return BrainpoolKeyPair{d.toBytes(static_cast<std::size_t>(curve.coordinateSize)), uncompressed(q, curve)};
}

std::optional<Bytes> brainpoolECDH(ByteView privateKey, ByteView peerPublicKey, const BrainpoolDomainParameters& curve) {
    // A peer key must use the 0x04-prefixed form and must lie on the curve before any
    // multiplication happens.
    auto peer = readPublicPoint(peerPublicKey, curve, false);
    if (!peer || !brainpoolIsOnCurve(curve, *peer)) return std::nullopt;
    // The private key is read as unsigned big-endian and reduced mod n inside
    // brainpoolScalarMultiply; a key that is 0 mod n gives infinity and so no result.
    const CurvePoint r = brainpoolScalarMultiply(curve, BigInteger::fromBytes(privateKey), *peer);
    if (r.isInfinity) return std::nullopt;
    return r.x.toBytes(static_cast<std::size_t>(curve.coordinateSize));
}

bool verifyBrainpoolECDSASignature(ByteView signature, ByteView data, ByteView publicKey, std::string_view curveOID,
                                   std::string_view digestName) {
    const BrainpoolDomainParameters* curve = nullptr;
    // Exact dotted OIDs are checked first; any other text goes through brainpoolCurve's
    // case-insensitive substring search.
    if (curveOID == "1.3.36.3.3.2.8.1.1.7") {
        curve = &brainpoolP256r1();
    } else if (curveOID == "1.3.36.3.3.2.8.1.1.11") {
        curve = &brainpoolP384r1();
    } else {
        curve = brainpoolCurve(curveOID);
    }
    if (!curve) return false;

    // DER SEQUENCE { INTEGER r, INTEGER s } with short lengths, read strictly: the sequence
    // covers exactly the remaining bytes and ends with s, so no altered encoding verifies.
    if (signature.size() <= 2 || signature[0] != 0x30) return false;
    // Short form only: the second byte is the whole length and must equal the number of bytes that
    // follow.
    const std::size_t sequenceLength = signature[1];
    if (signature.size() - 2 != sequenceLength) return false;
    ByteView rest = signature.subspan(2);
    auto r = readSignatureInteger(rest);
    if (!r) return false;
    auto s = readSignatureInteger(rest);
    if (!s || !rest.empty()) return false;

    auto q = readPublicPoint(publicKey, *curve, true);
    if (!q) return false;

    // The result's length, not the digest name, decides the truncation below.
    const Bytes digest = computeDigestByName(data, digestName);
    BigInteger e = BigInteger::fromBytes(digest);
    const BigInteger one(1);
    // r and s outside [1, n-1] fail before any curve work, so zero or n itself never reaches the
    // inversion.
    if (*r < one || *r >= curve->n || *s < one || *s >= curve->n) return false;
    if (!brainpoolIsOnCurve(*curve, *q)) return false;
    const std::size_t orderBits = curve->n.bitLength();
    // Keeps the leftmost orderBits bits of the digest; e.g. a 256-bit order with a 48-byte digest
    // shifts e right by 384 - 256 = 128 bits, while a 32-byte digest is used whole.
    if (orderBits < 8 * digest.size()) e = e >> (8 * digest.size() - orderBits);

    return withEngine(*curve, false, [&](const auto& engine) {
        // w = s⁻¹, u1 = e·w and u2 = r·w are computed in the engine's scalar field. fromBig enters
        // its representation and fromMont leaves it, giving the plain limbs that multiplyTwo
        // takes.
        const auto& fn = engine.scalarField();
        const auto w = fn.inverse(fn.fromBig(*s));
        const auto u1 = fn.fromMont(fn.mul(fn.fromBig(e), w));
        const auto u2 = fn.fromMont(fn.mul(fn.fromBig(*r), w));
        const auto point = engine.toAffine(engine.multiplyTwo(u1, u2, toJacobian(engine, *q)));
        // An infinite sum has no x-coordinate and cannot match r.
        if (point.infinity) return false;
        // x is a field element below p, so it is reduced mod n before it is compared with r.
        return point.x.mod(curve->n) == *r;
    });
}

}  // namespace tvx
