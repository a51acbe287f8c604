#include "network/reply.h"

#include "network/sealing.h"
#include "platform/foundation/utf8.h"

namespace tvx::reply {

std::optional<std::string> jsonText(ByteView data) {
    // The encoding is told by the first bytes, as JSON readers do: a UTF-16 byte-order mark or
    // the zero bytes of UTF-16 ASCII; otherwise UTF-8.
    if (data.size() >= 2 && data.size() % 2 == 0 && (data[0] == 0 || data[1] == 0 || (data[0] == 0xFE && data[1] == 0xFF) ||
                                                     (data[0] == 0xFF && data[1] == 0xFE))) {
        bool bigEndian;
        std::size_t skip = 0;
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
    std::string text = platform::stringOf(data);
    if (platform::isValidUtf8(text)) return text;
    return std::nullopt;
}

TVXErrorResponse statusErrorBody(int statusCode, ByteView data) {
    TVXErrorResponse e;
    e.code = std::to_string(statusCode);
    e.errorCode = e.code;
    std::string text = platform::stringOf(data);
    if (platform::isValidUtf8(text)) {
        e.message = text;
        e.rawJSON = text;
    } else {
        e.message = "HTTP Error: " + std::to_string(statusCode);
    }
    e.errorMessage = e.message;
    e.httpCode = statusCode;
    return e;
}

std::optional<TVXErrorResponse> meaningfulErrorBody(ByteView data) {
    auto text = jsonText(data);
    if (!text) return std::nullopt;
    try {
        auto body = json::decodeText<TVXErrorResponse>(*text);
        if (!isSuccessCode(body.errorCodeUnified()) || body.displayMessage() || (body.detail && !body.detail->empty())) {
            return body;
        }
    } catch (const JsonDecodingError&) {
    }
    return std::nullopt;
}

std::optional<std::string> genericErrorDetail(const std::string& text) {
    auto value = json::tryParse(text);
    if (!value || !value->is_object()) return std::nullopt;
    auto it = value->find("detail");
    if (it == value->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

namespace detail {
std::optional<std::string> openedText(const std::string& text, const std::string& key) { return openAESGCM(text, key); }
}  // namespace detail

}  // namespace tvx::reply
