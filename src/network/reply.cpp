#include "network/reply.h"

#include "network/sealing.h"
#include "platform/foundation/utf8.h"

namespace tvx::reply {

std::optional<std::string> jsonText(ByteView data) {
    std::string text = platform::stringOf(data);
    if (platform::isValidUtf8(text)) return text;
    if (data.size() >= 2 && data.size() % 2 == 0) {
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
