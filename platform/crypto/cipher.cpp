/*
 * Runs one-shot, unpadded block encryption or decryption through OpenSSL's EVP cipher interface.
 * The public cbc and ecb functions both call run. run picks a cipher object with cipherFor, checks
 * the key, IV and data lengths, widens DES keys with expandKey, then makes one init–update–final
 * pass. The eight cipher objects are fetched as function-local statics on the first cipherFor call
 * and shared by every later call.
 */
#include "platform/crypto/cipher.h"

#include <openssl/evp.h>

#include <memory>

namespace tvx::platform {

namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Fetched once per process; the library keeps them alive until exit.
const EVP_CIPHER* fetched(const char* name) {
    return EVP_CIPHER_fetch(nullptr, name, nullptr);
}

const EVP_CIPHER* cipherFor(BlockCipher cipher, bool cbcMode, std::size_t keyLength) {
    static const EVP_CIPHER* ede3Cbc = fetched("DES-EDE3-CBC");
    static const EVP_CIPHER* ede3Ecb = fetched("DES-EDE3-ECB");
    static const EVP_CIPHER* aes128Cbc = fetched("AES-128-CBC");
    static const EVP_CIPHER* aes192Cbc = fetched("AES-192-CBC");
    static const EVP_CIPHER* aes256Cbc = fetched("AES-256-CBC");
    static const EVP_CIPHER* aes128Ecb = fetched("AES-128-ECB");
    static const EVP_CIPHER* aes192Ecb = fetched("AES-192-ECB");
    static const EVP_CIPHER* aes256Ecb = fetched("AES-256-ECB");
    switch (cipher) {
        case BlockCipher::des:
            // Both DES variants map to the three-key EDE3 cipher because expandKey always gives it
            // 24 bytes. A null result here makes run report failure.
            return keyLength == 8 ? (cbcMode ? ede3Cbc : ede3Ecb) : nullptr;
        case BlockCipher::tripleDes:
            return (keyLength == 16 || keyLength == 24) ? (cbcMode ? ede3Cbc : ede3Ecb) : nullptr;
        case BlockCipher::aes:
            switch (keyLength) {
                case 16: return cbcMode ? aes128Cbc : aes128Ecb;
                case 24: return cbcMode ? aes192Cbc : aes192Ecb;
                case 32: return cbcMode ? aes256Cbc : aes256Ecb;
                default: return nullptr;
            }
    }
    return nullptr;
}

// The 24-byte key OpenSSL's triple DES takes.
Bytes expandKey(BlockCipher cipher, ByteView key) {
    if (cipher == BlockCipher::des) {
        Bytes k;
        for (int i = 0; i < 3; ++i) k.insert(k.end(), key.begin(), key.end());
        return k;
    }
    if (cipher == BlockCipher::tripleDes && key.size() == 16) {
        Bytes k(key.begin(), key.end());
        // Two-key form: the 16 bytes plus the first 8 again give K1 K2 K1, which is 24 bytes.
        k.insert(k.end(), key.begin(), key.begin() + 8);
        return k;
    }
    return Bytes(key.begin(), key.end());
}

std::optional<Bytes> run(BlockCipher cipher, bool cbcMode, CipherOperation operation, ByteView key, ByteView iv,
                         ByteView data) {
    const EVP_CIPHER* evp = cipherFor(cipher, cbcMode, key.size());
    const std::size_t block = blockSize(cipher);
    // A null cipher also means the key length does not fit the cipher. Example: 20 bytes of AES
    // data fail here because 20 % 16 is 4.
    if (!evp || data.size() % block != 0 || (cbcMode && iv.size() != block)) return std::nullopt;
    // Empty input returns before any library context is created.
    if (data.empty()) return Bytes();
    const Bytes fullKey = expandKey(cipher, key);
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    const int enc = operation == CipherOperation::encrypt ? 1 : 0;
    if (EVP_CipherInit_ex2(ctx.get(), evp, fullKey.data(), cbcMode ? iv.data() : nullptr, enc, nullptr) != 1) {
        return std::nullopt;
    }
    // Padding is off because the input is already a whole number of blocks, and on decrypt no
    // padding is stripped.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One extra block of room for what EVP_CipherUpdate may write. With padding off, Final adds
    // nothing, so for 32 bytes of AES data written is 32, tail is 0 and the buffer shrinks from 48
    // to 32.
    Bytes out(data.size() + block);
    int written = 0, tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

}  // namespace

std::size_t blockSize(BlockCipher cipher) { return cipher == BlockCipher::aes ? 16 : 8; }

std::optional<Bytes> cbc(BlockCipher cipher, CipherOperation operation, ByteView key, ByteView iv, ByteView data) {
    return run(cipher, true, operation, key, iv, data);
}

std::optional<Bytes> ecb(BlockCipher cipher, CipherOperation operation, ByteView key, ByteView data) {
    return run(cipher, false, operation, key, {}, data);
}

}  // namespace tvx::platform
