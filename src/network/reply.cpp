/*
 * Judges reply bytes. They are read as one JSON document in UTF-8 or UTF-16, error bodies are
 * built from a status code or the service's own JSON, and a value is checked before it is sent
 * back as a header.
 */
#include "network/reply.h"

#include "network/sealing.h"
#include "platform/foundation/utf8.h"

namespace tvx::reply {

namespace {
// The encoding is told by the first bytes, as JSON readers do: a UTF-16 byte-order mark or the
// zero bytes of UTF-16 ASCII; otherwise UTF-8.
bool looksLikeUtf16(ByteView data) {
    // "{}" in UTF-16LE is 7B 00 7D 00, so data[1] is 0 and it counts as UTF-16. UTF-8 "{}" is 7B
    // 7D, with no zero byte. An odd length never counts.
    return data.size() >= 2 && data.size() % 2 == 0 &&
           (data[0] == 0 || data[1] == 0 || (data[0] == 0xFE && data[1] == 0xFF) || (data[0] == 0xFF && data[1] == 0xFE));
}

std::optional<std::string> utf16Text(ByteView data) {
    bool bigEndian;
    std::size_t skip = 0;
    // A byte-order mark sets the order and is skipped. Without one, the order follows which of the
    // first two bytes is zero; two zeros give none.
    if (data[0] == 0xFE && data[1] == 0xFF) {
        bigEndian = true;
        skip = 2;
    } else if (data[0] == 0xFF && data[1] == 0xFE) {
        bigEndian = false;
        skip = 2;
    } else if (data[0] == 0 && data[1] != 0) {
        bigEndian = true;
    } else if (data[0] != 0 && data[1] == 0) {
        bigEndian = false;
    } else {
        return std::nullopt;
    }
    return platform::utf16ToUtf8(data.subspan(skip), bigEndian);
}
}  // namespace

std::optional<Json> document(ByteView data, bool isUtf8) {
    if (looksLikeUtf16(data)) {
        auto text = utf16Text(data);
        if (!text) return std::nullopt;
        return json::tryParseUniqueKeys(*text);
    }
    // Bytes that are neither UTF-16 nor valid UTF-8 give no document.
    if (!isUtf8) return std::nullopt;
    return json::tryParseUniqueKeys(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

TVXErrorResponse statusErrorBody(int statusCode, std::optional<std::string_view> text) {
    TVXErrorResponse e;
    e.code = std::to_string(statusCode);
    e.errorCode = e.code;
    // With text, message and rawJSON are the reply itself. Without it, status 404 gives the
    // message "HTTP Error: 404" and no rawJSON.
    if (text) {
        e.message = std::string(*text);
        e.rawJSON = e.message;
    } else {
        e.message = "HTTP Error: " + std::to_string(statusCode);
    }
    e.errorMessage = e.message;
    e.httpCode = statusCode;
    return e;
}

std::optional<TVXErrorResponse> meaningfulErrorBody(const Json& document) {
    try {
        auto body = json::decode<TVXErrorResponse>(document);
        // A body with a success code, no display message and no detail says nothing and gives
        // none, as a decoding error does.
        if (!isSuccessCode(body.errorCodeUnified()) || body.displayMessage() || (body.detail && !body.detail->empty())) {
            return body;
        }
    } catch (const JsonDecodingError&) {
    }
    return std::nullopt;
}

std::optional<std::string> genericErrorDetail(const Json& document) {
    if (!document.is_object()) return std::nullopt;
    auto it = document.find("detail");
    // Only a string "detail" in an object counts; any other type gives none.
    if (it == document.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool isHeaderSafeText(std::string_view value) {
    static constexpr std::size_t kLongest = 8 * 1024;
    // The limit is 8192 bytes, and an empty value passes. "a b" passes, while " ab", "ab " and
    // "a\tb" do not.
    if (value.size() > kLongest) return false;
    if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) return false;
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != ' ' && (byte < 0x21 || byte > 0x7E)) return false;
    }
    return true;
}

namespace detail {
std::optional<std::string> openedText(const std::string& text, const std::string& key) { return openAESGCM(text, key); }
}  // namespace detail

}  // namespace tvx::reply
