#pragma once
// One-shot block ciphers without padding (OpenSSL underneath): single DES, two- and three-key
// triple DES and AES, in CBC or ECB mode. Single DES runs as triple DES with the key K‖K‖K,
// which needs no legacy provider.

#include <optional>

#include "platform/foundation/bytes.h"

namespace tvx::platform {

enum class BlockCipher {
    des,        // 8-byte key
    tripleDes,  // 16-byte (K1 K2, used as K1 K2 K1) or 24-byte key
    aes,        // 16, 24 or 32-byte key
};

enum class CipherOperation { encrypt, decrypt };

std::size_t blockSize(BlockCipher cipher);

// CBC with the given IV (one block). Nothing when the key or IV has the wrong length, the
// data is not a whole number of blocks, or the library fails. Empty data gives empty output.
std::optional<Bytes> cbc(BlockCipher cipher, CipherOperation operation, ByteView key, ByteView iv, ByteView data);

// ECB; same failure rules as `cbc`.
std::optional<Bytes> ecb(BlockCipher cipher, CipherOperation operation, ByteView key, ByteView data);

}  // namespace tvx::platform
