#pragma once
// RSA public-key encryption with PKCS#1 v1.5 padding (OpenSSL underneath).

#include <memory>

#include "platform/crypto/digest.h"
#include "platform/foundation/bytes.h"

namespace tvx::platform {

class RSAPublicKey {
public:
    // Reads a DER public key: PKCS#1 RSAPublicKey or X.509 SubjectPublicKeyInfo.
    // Throws CryptoError when the bytes are neither, or the key is not RSA.
    static RSAPublicKey fromDER(ByteView der);

    std::size_t bitLength() const;
    // Encrypts with PKCS#1 v1.5 padding; throws CryptoError on failure (too long a message).
    Bytes encryptPKCS1(ByteView message) const;

private:
    explicit RSAPublicKey(std::shared_ptr<void> key) : key_(std::move(key)) {}
    std::shared_ptr<void> key_;  // EVP_PKEY
};

}  // namespace tvx::platform
