#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding.
//
// Encoding never inserts line breaks. Decoding is strict by default: the text must consist of
// whole four-character groups of the alphabet, with "=" only as one or two final padding
// characters; white space, line breaks, the URL-safe alphabet and missing padding are refused.
// Bits left over in the last group are ignored.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/bytes.h"

namespace tvx::platform {

std::string base64Encode(ByteView data);
inline std::string base64Encode(std::string_view text) {
    return base64Encode(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct Base64DecodingOptions {
    // Skip every character outside the alphabet and "=" (line breaks, spaces, anything else)
    // before decoding what remains.
    bool ignoreUnknownCharacters = false;
};

// The bytes, or none when the text is not valid Base64.
std::optional<Bytes> base64Decode(std::string_view text, Base64DecodingOptions options = {});

}  // namespace tvx::platform
