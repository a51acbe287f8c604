#pragma once
// Multipart form bodies: CR LF line ends, UTF-8 text, parts in the order they are appended.

#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/bytes.h"

namespace tvx {

struct MultipartFormBody {
    std::string boundary;
    Bytes body;

    explicit MultipartFormBody(std::string boundary) : boundary(std::move(boundary)) {}

    // Reserves room for about `bytes` more bytes (file parts are large).
    void reserve(std::size_t bytes) { body.reserve(body.size() + bytes); }
    void appendField(std::string_view name, std::string_view value);
    void appendFile(std::string_view name, std::string_view fileName, std::string_view mimeType, ByteView data);
    // A file part of `size` bytes written in place by `fill`; false (and the body unchanged) when
    // `fill` fails.
    bool appendFile(std::string_view name, std::string_view fileName, std::string_view mimeType, std::size_t size,
                    const std::function<bool(std::uint8_t*)>& fill);
    // Appends the closing delimiter and hands the body over.
    Bytes finish();

private:
    void append(std::string_view text) { body.insert(body.end(), text.begin(), text.end()); }
    void appendFileHeader(std::string_view name, std::string_view fileName, std::string_view mimeType);
};

}  // namespace tvx
