/*
 * Implements the chip helpers: a leveled logger that stamps each line with local time and prints
 * it quoted and escaped, digest wrappers that forward to the platform crypto layer, big-endian
 * byte-to-integer conversion, and the BER length decoder, which throws DocumentReadingError when
 * the field cannot be read.
 */
#include "nfc/chip/chip_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "nfc/chip/document_reading_error.h"
#include "platform/crypto/digest.h"

namespace tvx {

// The default threshold of 2 drops levels 0 and 1 until it is lowered. The value is atomic, so it
// can be changed while other threads log.
std::atomic<std::uint8_t> Log::minimumLevel{2};

namespace {

// "y-MM-dd H:m:ss.SSSS" in the local time zone.
std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Sub-second part in microseconds. Dividing by 100 below keeps four digits, e.g. 123456 µs
    // prints as 1234.
    const auto fraction =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d %d:%d:%02d.%04d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(fraction / 100));
    return buffer;
}

}  // namespace

void Log::log(int level, const std::function<std::string()>& message) {
    // Level 5 is rejected before the threshold test, so no minimumLevel setting can print it.
    if (level == 5) return;
    if (level < static_cast<int>(minimumLevel.load())) return;
    // message() runs only here, after both filters, so the text of a dropped line is never built.
    printDebugLine(timestamp() + " - " + message());
}

std::string debugQuoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buffer[12];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

void printDebugLine(const std::string& text) { std::cout << debugQuoted(text) << '\n' << std::flush; }

// sha1Digest is defined with Basic Access Control (nfc/chip/bac.cpp), which declares it too.
Bytes sha224Digest(ByteView data) { return platform::sha224(data); }
Bytes sha256Digest(ByteView data) { return platform::sha256(data); }
Bytes sha384Digest(ByteView data) { return platform::sha384(data); }
Bytes sha512Digest(ByteView data) { return platform::sha512(data); }

std::int64_t byteToInt(std::uint8_t byte) { return byte; }

std::uint64_t sliceToInt(ByteView bytes) {
    std::uint64_t value = 0;
    // Only the first eight bytes count, each shifting the value left by one byte: 01 00 gives 256,
    // and an empty view gives 0.
    for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) value = (value << 8) | bytes[i];
    return value;
}

std::int64_t bytesToInt(ByteView bytes) { return static_cast<std::int64_t>(sliceToInt(bytes)); }

// A first byte below 0x80 is the length itself. 0x81 and 0x82 take one or two following bytes,
// e.g. 82 01 00 gives (256, 3). Any other first byte, or too few bytes, throws.
std::pair<std::int64_t, std::int64_t> decodeASN1Length(ByteView bytes) {
    using K = DocumentReadingError::Kind;
    if (bytes.empty()) throw DocumentReadingError(K::CannotDecodeASN1Length);
    const std::uint8_t b = bytes[0];
    if (b < 0x80) return {b, 1};
    if (b == 0x81 && bytes.size() >= 2) return {bytes[1], 2};
    if (b == 0x82 && bytes.size() >= 3) return {static_cast<std::int64_t>(sliceToInt(bytes.subspan(1, 2))), 3};
    throw DocumentReadingError(K::CannotDecodeASN1Length);
}

}  // namespace tvx
