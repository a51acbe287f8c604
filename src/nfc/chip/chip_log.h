#pragma once
// Small helpers of the chip code: its timestamped logger, SHA digests over byte arrays, the
// integer-from-bytes conversions and the BER length decoder used by tag-length-value parsing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/foundation/bytes.h"

namespace tvx {

class Log {
public:
    Log() = delete;
    // A message is printed only when its level is at least this value; level 5 never is.
    static std::atomic<std::uint8_t> minimumLevel;
    // Logs one line; the message is built only when the line will be printed.
    static void log(int level, const std::function<std::string()>& message);
};

// The text in double quotes with quotes, backslashes and control characters escaped: the
// form in which the chip code prints its console lines.
std::string debugQuoted(const std::string& text);
// Prints debugQuoted(text) and a newline to standard output.
void printDebugLine(const std::string& text);

Bytes sha1Digest(ByteView data);
Bytes sha224Digest(ByteView data);
Bytes sha256Digest(ByteView data);
Bytes sha384Digest(ByteView data);
Bytes sha512Digest(ByteView data);

std::int64_t byteToInt(std::uint8_t byte);
// Big-endian unsigned value of 1 to 8 bytes.
std::uint64_t sliceToInt(ByteView bytes);
// Big-endian value of 1 to 8 bytes as a signed 64-bit integer.
std::int64_t bytesToInt(ByteView bytes);
// Decodes the length field at the start of the bytes: (length, size of the length field).
// Throws DocumentReadingError::CannotDecodeASN1Length.
std::pair<std::int64_t, std::int64_t> decodeASN1Length(ByteView bytes);

// Declarations kept from an earlier design; nothing creates them.
class LegacyCryptoUtils {};
enum class SecureMessagingSupportedAlgorithms { DES, AES };
class SecureMessaging {
public:
    Bytes ksenc;
    Bytes ksmac;
    Bytes ssc;
    SecureMessagingSupportedAlgorithms algoName = SecureMessagingSupportedAlgorithms::DES;
    std::int64_t padLength = 0;
};

}  // namespace tvx
