/*
 * Supplies the byte-level building blocks used by secure messaging. It pads and unpads data, runs
 * DES, triple DES and AES through the platform cipher calls, computes the retail MAC, and writes
 * BER lengths and DO'97. Cipher failures turn into empty results (or a zero block for AES-ECB),
 * and callers detect them by checking lengths. The BER helpers instead throw
 * SecureMessagingError(invalidASN1).
 */
#include "nfc/chip/sm_primitives.h"

#include "nfc/chip/protocol_errors.h"

namespace tvx {

using platform::BlockCipher;
using platform::CipherOperation;

Bytes padISO9797(ByteView data, std::size_t blockSize) {
    Bytes out(data.begin(), data.end());
    // Padding is added even to aligned data: 8 bytes with block size 8 become 16.
    out.push_back(0x80);
    while (out.size() % blockSize != 0) out.push_back(0x00);
    return out;
}

Bytes unpadISO9797(ByteView data) {
    std::size_t i = data.size();
    while (i > 0 && data[i - 1] == 0x00) --i;
    // Only a 0x80 directly before the trailing zeros is removed; for example, AA 80 00 00 becomes
    // AA.
    if (i > 0 && data[i - 1] == 0x80) return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(i - 1));
    return Bytes(data.begin(), data.end());
}

Bytes tripleDESEncrypt(ByteView key, ByteView data, ByteView iv) {
    return platform::cbc(BlockCipher::tripleDes, CipherOperation::encrypt, key, iv, data).value_or(Bytes());
}

Bytes tripleDESDecrypt(ByteView key, ByteView data, ByteView iv) {
    return platform::cbc(BlockCipher::tripleDes, CipherOperation::decrypt, key, iv, data).value_or(Bytes());
}

Bytes aesCBC(CipherOperation operation, ByteView key, ByteView data, ByteView iv) {
    // An empty key or empty data gives an empty result without calling the cipher.
    if (key.empty() || data.empty()) return {};
    return platform::cbc(BlockCipher::aes, operation, key, iv, data).value_or(Bytes());
}

Bytes aesECBEncrypt(ByteView key, ByteView block) {
    // Any failure yields 16 zero bytes rather than an empty result, so the returned IV always has
    // the block length.
    if (block.size() != 16) return Bytes(16, 0);
    auto out = platform::ecb(BlockCipher::aes, CipherOperation::encrypt, key, block);
    return out ? *out : Bytes(16, 0);
}

Bytes desEncrypt(ByteView key, ByteView data, std::optional<Bytes> iv) {
    // With an IV the call is CBC; without one it is ECB.
    auto out = iv ? platform::cbc(BlockCipher::des, CipherOperation::encrypt, key, *iv, data)
                  : platform::ecb(BlockCipher::des, CipherOperation::encrypt, key, data);
    return out.value_or(Bytes());
}

Bytes desDecrypt(ByteView key, ByteView data) {
    return platform::ecb(BlockCipher::des, CipherOperation::decrypt, key, data).value_or(Bytes());
}

Bytes retailMAC(ByteView key, ByteView paddedData) {
    if (key.size() < 16) return {};
    const ByteView ka = key.subspan(0, 8), kb = key.subspan(8, 8);
    // Rounded down to whole 8-byte blocks: 20 bytes give 16.
    const std::size_t whole = paddedData.size() - paddedData.size() % 8;
    Bytes h(8, 0);
    if (whole > 0) {
        // CBC over all whole blocks under Ka: the last block is the chained value.
        Bytes chained = desEncrypt(ka, paddedData.subspan(0, whole), Bytes(8, 0));
        if (chained.size() != whole) return {};
        h.assign(chained.end() - 8, chained.end());
    }
    // The final block is decrypted under Kb, then encrypted under Ka again.
    h = desDecrypt(kb, h);
    if (h.size() != 8) return {};
    h = desEncrypt(ka, h);
    if (h.size() != 8) return {};
    return h;
}

Bytes encodeBERLength(std::size_t length) {
    if (length < 0x80) return {static_cast<std::uint8_t>(length)};
    if (length < 0x100) return {0x81, static_cast<std::uint8_t>(length)};
    if (length < 0x10000) return {0x82, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    throw SecureMessagingError(SecureMessagingError::Case::invalidASN1);
}

std::pair<std::size_t, std::size_t> decodeBERLength(ByteView data) {
    if (data.empty()) throw SecureMessagingError(SecureMessagingError::Case::invalidASN1);
    const std::uint8_t first = data[0];
    if (first < 0x80) return {first, 1};
    if (first == 0x81 && data.size() >= 2) return {data[1], 2};
    // Two length bytes are read big-endian: 82 01 2C gives 300, using 3 bytes.
    if (first == 0x82 && data.size() >= 3) return {(static_cast<std::size_t>(data[1]) << 8) | data[2], 3};
    throw SecureMessagingError(SecureMessagingError::Case::invalidASN1);
}

Bytes buildDO97(int expectedLength) {
    Bytes value;
    // 65536 is written as 00 00, 256 as 00, 257 to 65535 as two bytes (300 becomes 01 2C), and
    // smaller values as one byte.
    if (expectedLength == 0x10000) {
        value = {0x00, 0x00};
    } else if (expectedLength == 256) {
        value = {0x00};
    } else if (expectedLength > 256) {
        value = {static_cast<std::uint8_t>(expectedLength >> 8), static_cast<std::uint8_t>(expectedLength)};
    } else {
        value = {static_cast<std::uint8_t>(expectedLength)};
    }
    Bytes out{0x97};
    // The value is one or two bytes long, so this length is always the single byte 01 or 02.
    Bytes length = encodeBERLength(value.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

}  // namespace tvx
