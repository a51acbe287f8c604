#pragma once
// Message digests and random bytes (OpenSSL underneath).

#include <string_view>

#include "platform/foundation/bytes.h"
#include "platform/foundation/error.h"

namespace tvx::platform {

class CryptoError : public Error {
public:
    using Error::Error;
};

enum class DigestAlgorithm { sha1, sha224, sha256, sha384, sha512 };

Bytes digest(DigestAlgorithm algorithm, ByteView data);
inline Bytes sha1(ByteView data) { return digest(DigestAlgorithm::sha1, data); }
inline Bytes sha224(ByteView data) { return digest(DigestAlgorithm::sha224, data); }
inline Bytes sha256(ByteView data) { return digest(DigestAlgorithm::sha256, data); }
inline Bytes sha384(ByteView data) { return digest(DigestAlgorithm::sha384, data); }
inline Bytes sha512(ByteView data) { return digest(DigestAlgorithm::sha512, data); }
std::size_t digestLength(DigestAlgorithm algorithm);

// Incremental digest for large inputs.
class DigestContext {
public:
    explicit DigestContext(DigestAlgorithm algorithm);
    ~DigestContext();
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;
    void update(ByteView data);
    Bytes finish();

private:
    void* ctx_;
};

// Cryptographically strong random bytes; throws CryptoError when the source fails.
Bytes randomBytes(std::size_t count);

}  // namespace tvx::platform
