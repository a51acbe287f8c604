#pragma once
// The ISO/IEC 7816-4 tag that chip protocols talk to: command APDUs in, response data and
// status bytes out.
//
// A tag is driven by one protocol task at a time: the caller sends one command, waits for its
// completion, and only then sends the next. `sendCommand` completes exactly once, on whatever
// thread the tag chooses (the reader session, a simulated chip, a PC/SC reader), with either
// the response or the tag's own transport error, which callers pass on unchanged.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/foundation/bytes.h"
#include "platform/foundation/error.h"

namespace tvx::platform {

// A command APDU.
struct Apdu {
    std::uint8_t instructionClass = 0;
    std::uint8_t instructionCode = 0;
    std::uint8_t p1Parameter = 0;
    std::uint8_t p2Parameter = 0;
    // Command data; absent or empty means none (no Lc).
    std::optional<Bytes> data;
    // Le: -1 (or 0) when the command expects no data, otherwise 1 to 65536 (256 is sent as
    // 00 in short form, 65536 as 00 00 in extended form).
    int expectedResponseLength = -1;

    // Parses raw command bytes in short or extended form (ISO/IEC 7816-3 cases 1 to 4);
    // nothing when the bytes are malformed.
    static std::optional<Apdu> fromBytes(ByteView raw);
    // The command bytes: short form when Lc ≤ 255 and Le ≤ 256, extended form otherwise.
    // Empty when the APDU cannot be encoded (data over 65535 bytes, Le out of range).
    Bytes bytes() const;

    friend bool operator==(const Apdu&, const Apdu&) = default;
};

// A response APDU: data and the two status bytes.
struct ApduResponse {
    Bytes data;
    std::uint8_t sw1 = 0;
    std::uint8_t sw2 = 0;

    bool isSuccess() const { return sw1 == 0x90 && sw2 == 0x00; }
    friend bool operator==(const ApduResponse&, const ApduResponse&) = default;
};

class ISO7816Tag {
public:
    using Completion = std::function<void(Result<ApduResponse>)>;

    virtual ~ISO7816Tag() = default;
    // Sends one command; `completion` runs exactly once with the response or an error.
    virtual void sendCommand(const Apdu& apdu, Completion completion) = 0;
};

}  // namespace tvx::platform
