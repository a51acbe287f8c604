// Building the sealed "/ocr" body for two 1.5 MB JPEGs (payload hashes, key wrap, AES-256-GCM,
// multipart) beside the floor: SHA-256 and AES-256-GCM of the same bytes with raw OpenSSL calls.

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>

#include "network/ocr_provider.h"
#include "network/sealing.h"
#include "platform/crypto/digest.h"
#include "platform/foundation/base64.h"

using namespace tvx;

namespace {

// Two random 1.5 MiB buffers, made once and reused, are the inputs to both variants. The "ours"
// variant wraps the request key with an RSA public key, encodes each side with its payload hash
// and writes the multipart body; the floor variant hashes and encrypts each buffer with OpenSSL's
// one-shot digest and GCM calls. Both report throughput over the same input bytes, plus the size
// of the last body built.
const Bytes& jpeg(int which) {
    static const Bytes a = platform::randomBytes(1536 * 1024);
    static const Bytes b = platform::randomBytes(1536 * 1024);
    return which == 0 ? a : b;
}

const std::string& publicKey() {
    static const std::string key = [] {
        std::string out;
        // Generates a 2048-bit RSA key once per process with the openssl and base64 command-line
        // tools, keeping only the public half as single-line base64 DER.
        FILE* pipe = ::popen("openssl genrsa 2048 2>/dev/null | openssl rsa -pubout -outform DER 2>/dev/null | base64 -w0", "r");
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
        ::pclose(pipe);
        return out;
    }();
    return key;
}

void BM_SealedOCRBody(benchmark::State& state, bool ours) {
    // Deriving the request key stays outside the timed loop; its bytes also serve as the floor's
    // AES key.
    const std::string keyText = makeRequestKey("SESSION-0001-abcdefgh");
    const std::string& pk = publicKey();
    const Bytes key = platform::bytesOf(keyText);
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (ours) {
            // Key wrapping runs on every iteration, so its cost is part of the timing.
            auto wrapped = encryptKey(keyText, pk);
            std::map<TVXDocumentSide, TVXEncodedSide> sides;
            sides.emplace(TVXDocumentSide::front, encodeSide(jpeg(0), "api-key"));
            sides.emplace(TVXDocumentSide::back, encodeSide(jpeg(1), "api-key"));
            auto body = writeOCRBody("6F1C0F5E-3D0B-4C1E-9B8A-2C4D5E6F7A8B", wrapped, sides, keyText);
            benchmark::DoNotOptimize(body.data());
            bytes = body.size();
        } else {
            for (int i = 0; i < 2; ++i) {
                const Bytes& in = jpeg(i);
                unsigned char digest[32];
                unsigned int dl = 0;
                EVP_Digest(in.data(), in.size(), digest, &dl, EVP_sha256(), nullptr);
                benchmark::DoNotOptimize(digest);
                // Laid out as a 12-byte nonce, the ciphertext, then a 16-byte tag: 1,572,864 + 28
                // = 1,572,892 bytes per buffer.
                Bytes out(12 + in.size() + 16);
                unsigned char nonce[12] = {0};
                EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
                int n = 0;
                EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce);
                EVP_EncryptUpdate(ctx, out.data() + 12, &n, in.data(), static_cast<int>(in.size()));
                EVP_EncryptFinal_ex(ctx, out.data() + 12 + n, &n);
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + 12 + in.size());
                EVP_CIPHER_CTX_free(ctx);
                benchmark::DoNotOptimize(out.data());
            }
            bytes = 2 * jpeg(0).size();
        }
    }
    // Only the two inputs count, 3,145,728 bytes per iteration, so both variants' rates compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * jpeg(0).size()));
    state.counters["body_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SealedOCRBody, ours, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SealedOCRBody, floor, false)->Unit(benchmark::kMillisecond);
