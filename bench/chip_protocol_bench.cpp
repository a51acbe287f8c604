// Chip protocol hot paths beside an outside reference run in the same process: Brainpool ECDH
// and ECDSA verification against OpenSSL, and the secure messaging of a 32 KiB file read
// against the same bytes pushed through raw OpenSSL triple DES and a retail MAC.

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <string>
#include <vector>

#include "nfc/chip/brainpool.h"
#include "nfc/chip/secure_messaging.h"
#include "platform/crypto/digest.h"

using tvx::Bytes;

namespace {

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Generates a fresh EC key on the named curve for each call, so every benchmark and signature
// fixture works on its own random key pair; the deleter frees it when the handle goes out of
// scope.
Pkey keygen(const char* group) { return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", group), &EVP_PKEY_free); }

Bytes publicPoint(EVP_PKEY* key) {
    // 133 bytes holds an uncompressed point (one prefix byte plus two 66-byte coordinates), more
    // than either Brainpool curve needs; the resize below trims the buffer to the length OpenSSL
    // reports.
    Bytes out(133);
    std::size_t n = 0;
    EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &n);
    out.resize(n);
    return out;
}

Bytes privateScalar(EVP_PKEY* key, std::size_t size) {
    BIGNUM* d = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d);
    Bytes out(size);
    // Left-pads the big-endian scalar with zeros to the curve's coordinate size, so a scalar with
    // leading zero bytes still has the fixed width the Brainpool code is given.
    BN_bn2binpad(d, out.data(), static_cast<int>(size));
    BN_free(d);
    return out;
}

const tvx::BrainpoolDomainParameters& curveNamed(const std::string& name) {
    // Any name other than brainpoolP256r1 selects the 384-bit curve.
    return name == "brainpoolP256r1" ? tvx::brainpoolP256r1() : tvx::brainpoolP384r1();
}

void ecdhOurs(benchmark::State& state, std::string group) {
    const auto& curve = curveNamed(group);
    auto mine = keygen(group.c_str()), peer = keygen(group.c_str());
    // Both sides use OpenSSL-generated keys, so the measured call gets a valid scalar and a valid
    // peer point that OpenSSL itself would accept.
    const Bytes scalar = privateScalar(mine.get(), static_cast<std::size_t>(curve.coordinateSize));
    const Bytes point = publicPoint(peer.get());
    for (auto _ : state) benchmark::DoNotOptimize(tvx::brainpoolECDH(scalar, point, curve));
}

void ecdhOpenSSL(benchmark::State& state, std::string group) {
    auto mine = keygen(group.c_str()), peer = keygen(group.c_str());
    // 64 bytes is more than the 48-byte shared x-coordinate of the 384-bit curve; n is reset to
    // this size every iteration because derive overwrites it with the written length.
    Bytes secret(64);
    for (auto _ : state) {
        // The context is created and freed inside the loop, so OpenSSL's time includes its setup,
        // as the measured Brainpool call does its whole computation per iteration.
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(mine.get(), nullptr);
        std::size_t n = secret.size();
        EVP_PKEY_derive_init(ctx);
        EVP_PKEY_derive_set_peer(ctx, peer.get());
        EVP_PKEY_derive(ctx, secret.data(), &n);
        EVP_PKEY_CTX_free(ctx);
        benchmark::DoNotOptimize(secret.data());
    }
}

struct Signed {
    Pkey key{nullptr, &EVP_PKEY_free};
    Bytes point, data, signature;
};

Signed makeSignature(const std::string& group) {
    Signed s;
    s.key = keygen(group.c_str());
    s.point = publicPoint(s.key.get());
    s.data = Bytes(1200, 0x5A);  // about the size of signed attributes plus a certificate body
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t n = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, s.key.get());
    // The first call, with a null output, only reports the largest signature size; the second
    // writes the DER signature, whose real length varies, hence the second resize.
    EVP_DigestSign(ctx, nullptr, &n, s.data.data(), s.data.size());
    s.signature.resize(n);
    EVP_DigestSign(ctx, s.signature.data(), &n, s.data.data(), s.data.size());
    s.signature.resize(n);
    EVP_MD_CTX_free(ctx);
    return s;
}

void verifyOurs(benchmark::State& state, std::string group) {
    const Signed s = makeSignature(group);
    // The dotted curve identifier is picked by group name and handed to the verifier along with
    // the digest name.
    const std::string oid = group == "brainpoolP256r1" ? "1.3.36.3.3.2.8.1.1.7" : "1.3.36.3.3.2.8.1.1.11";
    for (auto _ : state) {
        if (!tvx::verifyBrainpoolECDSASignature(s.signature, s.data, s.point, oid, "sha256")) state.SkipWithError("bad");
    }
}

void verifyOpenSSL(benchmark::State& state, std::string group) {
    const Signed s = makeSignature(group);
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, s.key.get());
        if (EVP_DigestVerify(ctx, s.signature.data(), s.signature.size(), s.data.data(), s.data.size()) != 1) {
            state.SkipWithError("bad");
        }
        EVP_MD_CTX_free(ctx);
    }
}

// --- secure messaging of a 32 KiB read in 224-byte chunks ----------------------------------

constexpr std::size_t kFileSize = 32 * 1024;
constexpr std::size_t kChunk = 224;

const Bytes kEnc = tvx::platform::fromHex("979EC13B1CBFE9DCD01AB0FED307EAE5979EC13B1CBFE9DC");
const Bytes kMac = tvx::platform::fromHex("F1CB1F1FB5ADF208806B89DC579DC1F8F1CB1F1FB5ADF208");
const Bytes kSsc = tvx::platform::fromHex("887022120C06C226");

Bytes rawCipher(const EVP_CIPHER* cipher, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& data) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding is switched off below, so callers must pass a multiple of 8 bytes; the extra 8 bytes
    // give room for what the final call may write.
    Bytes out(data.size() + 8);
    int n = 0, m = 0;
    // An empty IV passes null, which is what the ECB callers do.
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

Bytes kkk(const Bytes& k8) {
    Bytes out;
    // Repeating one 8-byte key three times makes the encrypt-decrypt-encrypt of triple DES
    // collapse to single DES with that key.
    for (int i = 0; i < 3; ++i) out.insert(out.end(), k8.begin(), k8.end());
    return out;
}

// Retail MAC straight on OpenSSL (single DES as triple DES with K1 = K2 = K3).
Bytes floorMac(const Bytes& data) {
    Bytes padded = data;
    // Padding always adds the 0x80 byte, then zeros up to a multiple of 8: 19 bytes become 24, and
    // 16 bytes become 24 as well.
    padded.push_back(0x80);
    while (padded.size() % 8) padded.push_back(0);
    // Built once on first use from bytes 0–7 and 8–15 of kMac, so later calls do not pay for the
    // key copies.
    static const Bytes ka = kkk(Bytes(kMac.begin(), kMac.begin() + 8));
    static const Bytes kb = kkk(Bytes(kMac.begin() + 8, kMac.begin() + 16));
    // CBC with a zero IV over the whole message; only the last block is kept, then decrypted with
    // the second key and encrypted again with the first, giving the retail MAC's final transform.
    Bytes chained = rawCipher(EVP_des_ede3_cbc(), true, ka, Bytes(8, 0), padded);
    Bytes h(chained.end() - 8, chained.end());
    h = rawCipher(EVP_des_ede3_ecb(), false, kb, {}, h);
    return rawCipher(EVP_des_ede3_ecb(), true, ka, {}, h);
}

void increment(Bytes& c) {
    // Big-endian increment with carry: a low byte of FF becomes 00 and the next byte up is
    // incremented; a counter of all FF wraps to all zeros.
    for (std::size_t i = c.size(); i-- > 0;) {
        if (++c[i] != 0) break;
    }
}

struct Exchange {
    tvx::platform::Apdu command;
    Bytes response;  // protected answer data (without the status bytes)
};

// The protected answers a chip gives to the 147 READ BINARY commands, built on OpenSSL.
std::vector<Exchange> chipAnswers() {
    Bytes file(kFileSize);
    // Byte i is i × 31 truncated to 8 bits, so chunks differ and every ciphertext block changes.
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 31);
    std::vector<Exchange> out;
    Bytes ssc = kSsc;
    for (std::size_t offset = 0; offset < kFileSize; offset += kChunk) {
        // 32768 / 224 gives 146 full chunks and a final one of 64 bytes, 147 exchanges in all.
        const std::size_t n = std::min(kChunk, kFileSize - offset);
        // The counter is stepped once for the command and once for the response, so the response
        // MAC covers the second value, the same order the secure messaging under test must follow.
        increment(ssc);  // command
        increment(ssc);  // response
        Bytes plain(file.begin() + static_cast<std::ptrdiff_t>(offset),
                    file.begin() + static_cast<std::ptrdiff_t>(offset + n));
        // A full 224-byte chunk pads to 232 bytes and the final 64-byte one to 72.
        plain.push_back(0x80);
        while (plain.size() % 8) plain.push_back(0);
        Bytes cipher = rawCipher(EVP_des_ede3_cbc(), true, kEnc, Bytes(8, 0), plain);
        // The length after 0x81 counts the 0x01 padding indicator plus the ciphertext, 233 for a
        // full chunk.
        Bytes do87{0x87, 0x81, static_cast<std::uint8_t>(cipher.size() + 1), 0x01};
        do87.insert(do87.end(), cipher.begin(), cipher.end());
        Bytes macInput = ssc;
        macInput.insert(macInput.end(), do87.begin(), do87.end());
        macInput.insert(macInput.end(), {0x99, 0x02, 0x90, 0x00});
        Bytes response = do87;
        // The answer carries the encrypted data object, status 9000 in its own object, then the
        // 8-byte MAC object, whose value is the MAC over the counter, the encrypted object and the
        // status object.
        response.insert(response.end(), {0x99, 0x02, 0x90, 0x00, 0x8E, 0x08});
        Bytes mac = floorMac(macInput);
        response.insert(response.end(), mac.begin(), mac.end());
        // P1 and P2 are the high and low bytes of the offset, and the expected length is the chunk
        // size.
        tvx::platform::Apdu command{0x00, 0xB0, static_cast<std::uint8_t>(offset >> 8),
                                    static_cast<std::uint8_t>(offset), std::nullopt, static_cast<int>(n)};
        out.push_back({command, response});
    }
    return out;
}

void secureMessagingOurs(benchmark::State& state) {
    const auto exchanges = chipAnswers();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new instance per pass restarts the counter at kSsc, which the precomputed answers
        // assume; reusing one would leave its counter out of step and the MAC checks would fail.
        tvx::TVXCoreNFCSecureMessaging sm(kEnc, kMac, kSsc);
        for (const auto& e : exchanges) {
            benchmark::DoNotOptimize(sm.protect(e.command));
            auto plain = sm.unprotect(e.response, 0x90, 0x00);
            bytes += plain.data.size();
        }
    }
    // bytes sums across all passes, so the reported rate is total plaintext over total time.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void secureMessagingFloor(benchmark::State& state) {
    const auto exchanges = chipAnswers();
    std::size_t bytes = 0;
    for (auto _ : state) {
        Bytes ssc = kSsc;
        for (const auto& e : exchanges) {
            // Command: MAC over SSC ‖ padded header ‖ DO'97.
            increment(ssc);
            Bytes n = ssc;
            // The command header is padded to 8 bytes with 80 00 00 00 before the expected-length
            // object; floorMac then pads the whole input.
            n.insert(n.end(), {0x0C, 0xB0, e.command.p1Parameter, e.command.p2Parameter, 0x80, 0, 0, 0, 0x97, 0x01,
                               static_cast<std::uint8_t>(e.command.expectedResponseLength)});
            benchmark::DoNotOptimize(floorMac(n));
            // Response: MAC over SSC ‖ DO'87 ‖ DO'99, then decrypt.
            increment(ssc);
            // The encrypted object's header is three bytes, followed by as many bytes as its
            // length byte gives; the four bytes after it are the status object.
            const std::size_t do87End = 3 + e.response[2];
            Bytes k = ssc;
            k.insert(k.end(), e.response.begin(), e.response.begin() + static_cast<std::ptrdiff_t>(do87End + 4));
            if (floorMac(k) != Bytes(e.response.end() - 8, e.response.end())) state.SkipWithError("mac");
            // Starts after the 0x01 indicator, so only ciphertext is decrypted; the padding stays
            // in the plaintext.
            Bytes cipher(e.response.begin() + 4, e.response.begin() + static_cast<std::ptrdiff_t>(do87End));
            Bytes plain = rawCipher(EVP_des_ede3_cbc(), false, kEnc, Bytes(8, 0), cipher);
            bytes += plain.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Registering in a namespace-scope initialiser makes these benchmarks known before the benchmark
// main runs; the returned 0 only gives the lambda something to initialise.
const int registered = [] {
    for (const char* group : {"brainpoolP256r1", "brainpoolP384r1"}) {
        const std::string g = group;
        benchmark::RegisterBenchmark(("BM_ECDH/" + g + "/ours").c_str(), ecdhOurs, g)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_ECDH/" + g + "/openssl").c_str(), ecdhOpenSSL, g)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_ECDSAVerify/" + g + "/ours").c_str(), verifyOurs, g)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_ECDSAVerify/" + g + "/openssl").c_str(), verifyOpenSSL, g)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_SecureMessaging/read32k/ours", secureMessagingOurs)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_SecureMessaging/read32k/floor", secureMessagingFloor)->Unit(benchmark::kMicrosecond);
    return 0;
}();

}  // namespace
