#pragma once
// Byte-level primitives of secure messaging and Basic Access Control: ISO/IEC 9797-1 padding
// method 2, one-shot DES / triple-DES / AES without padding, the retail MAC (ISO/IEC 9797-1
// MAC algorithm 3 with DES), and the BER lengths and DO'97 of protected commands.

#include <cstddef>
#include <optional>
#include <utility>

#include "platform/crypto/cipher.h"
#include "platform/foundation/bytes.h"

namespace tvx {

// The bytes, 0x80, then zeros up to the next multiple of `blockSize` (0x80 always appended).
Bytes padISO9797(ByteView data, std::size_t blockSize);
// Drops trailing zeros and the 0x80 before them; data without that 0x80 comes back unchanged.
Bytes unpadISO9797(ByteView data);

// Triple DES CBC without padding; a 16-byte key K1 K2 is used as K1 K2 K1. Empty on failure.
Bytes tripleDESEncrypt(ByteView key, ByteView data, ByteView iv);
Bytes tripleDESDecrypt(ByteView key, ByteView data, ByteView iv);
// AES CBC without padding; empty on failure or when key or data is empty.
Bytes aesCBC(platform::CipherOperation operation, ByteView key, ByteView data, ByteView iv);
// AES-ECB of one 16-byte block; 16 zero bytes when the block is not 16 bytes or the cipher fails.
Bytes aesECBEncrypt(ByteView key, ByteView block);
// Single DES with an 8-byte key: CBC with `iv`, or ECB without one. Empty on failure.
Bytes desEncrypt(ByteView key, ByteView data, std::optional<Bytes> iv = std::nullopt);
Bytes desDecrypt(ByteView key, ByteView data);

// ISO/IEC 9797-1 MAC algorithm 3 with DES over already padded data: Ka = key[0..8),
// Kb = key[8..16). A trailing partial block is ignored. 8 bytes; empty for a short key.
Bytes retailMAC(ByteView key, ByteView paddedData);

// BER definite length: one byte below 128, 0x81 n below 256, 0x82 hi lo below 0x10000;
// throws SecureMessagingError(invalidASN1) from 0x10000 up.
Bytes encodeBERLength(std::size_t length);
// (value, bytes used) from bytes that begin with a one-, two- or three-byte length; throws
// SecureMessagingError(invalidASN1) otherwise.
std::pair<std::size_t, std::size_t> decodeBERLength(ByteView data);
// DO'97 of an expected length: 97 01 Le for 1..255, 97 01 00 for 256, 97 02 hi lo for
// 257..65535, 97 02 00 00 for 65536.
Bytes buildDO97(int expectedLength);

}  // namespace tvx
