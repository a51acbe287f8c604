/*
 * Wraps the nlohmann::json library behind the Json type: parsing that throws JsonDecodingError,
 * parsing that returns none on failure, and parsing that also rejects a key repeated within one
 * object. Writing is done here rather than by the library's dump. writeValue walks the value
 * recursively and calls writeString and writeDouble. One indent setting switches between compact
 * output and pretty output with two-space indentation and " : " separators.
 */
#include "platform/json/json.h"

#include <charconv>
#include <set>
#include <cstdio>

namespace tvx::json {

namespace detail {
// The message names the expected type and the library's type_name of the value actually found.
void typeMismatch(std::string_view expected, const Json& value) {
    throw JsonDecodingError("typeMismatch: expected " + std::string(expected) + ", found " +
                            std::string(value.type_name()));
}
}  // namespace detail

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw JsonDecodingError(std::string("dataCorrupted: ") + e.what());
    }
}

std::optional<Json> tryParse(std::string_view text) {
    // With no callback and exceptions turned off, a parse failure produces a discarded value
    // instead of a throw.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<Json> tryParseUniqueKeys(std::string_view text) {
    // The keys seen so far in each object that is open, innermost last.
    std::vector<std::set<std::string>> open;
    bool repeated = false;
    // The callback returns true for every event, so nothing is dropped; it only records repeated
    // keys.
    auto check = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start: open.emplace_back(); break;
            case Json::parse_event_t::object_end:
                if (!open.empty()) open.pop_back();
                break;
            case Json::parse_event_t::key: {
                if (open.empty()) break;
                // Each open object has its own set, so {"a":1,"b":{"a":2}} passes while
                // {"a":1,"a":2} sets repeated.
                if (!open.back().insert(parsed.get_ref<const std::string&>()).second) repeated = true;
                break;
            }
            default: break;
        }
        return true;
    };
    // Parsing runs to the end even after a repeat is found, so an invalid text and a repeated key
    // both end in none.
    Json value = Json::parse(text.begin(), text.end(), check, false);
    if (repeated || value.is_discarded()) return std::nullopt;
    return value;
}

namespace {

void writeString(std::string& out, const std::string& s) {
    out.push_back('"');
    // Bytes of 0x80 and above are copied unchanged, so UTF-8 text passes through as is.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            // '/' is written as "\/", which JSON allows and which decodes back to '/'.
            case '/': out += "\\/"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

void writeDouble(std::string& out, double d) {
    if (!std::isfinite(d)) {
        // JSON has no form for these; the platform refuses them. Write null rather than bad text.
        out += "null";
        return;
    }
    // Whole values below 1e15 in magnitude are written without a fraction: 3.0 gives "3". Every
    // other value uses to_chars' shortest form that reads back exactly, so 0.1 gives "0.1".
    if (std::floor(d) == d && std::fabs(d) < 1e15) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d));
        out.append(buf, r.ptr);
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
}

void writeValue(std::string& out, const Json& v, int indent, int depth) {
    auto newline = [&](int d) {
        // A negative indent means compact output, with no newlines and no spaces.
        if (indent < 0) return;
        out.push_back('\n');
        out.append(static_cast<std::size_t>(indent * d), ' ');
    };
    switch (v.type()) {
        case Json::value_t::null: out += "null"; break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
        case Json::value_t::number_float: writeDouble(out, v.get<double>()); break;
        case Json::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : v) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth + 1);
                writeValue(out, item, indent, depth + 1);
            }
            // Empty arrays and objects stay as "[]" and "{}", with no line break inside.
            if (!v.empty()) newline(depth);
            out.push_back(']');
            break;
        }
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth + 1);
                writeString(out, it.key());
                out += indent < 0 ? ":" : " : ";
                writeValue(out, it.value(), indent, depth + 1);
            }
            if (!v.empty()) newline(depth);
            out.push_back('}');
            break;
        }
        // Any other value type is written as null.
        default: out += "null"; break;
    }
}

}  // namespace

std::string write(const Json& value) {
    std::string out;
    // An indent of -1 selects the compact form.
    writeValue(out, value, -1, 0);
    return out;
}

std::string writePretty(const Json& value) {
    std::string out;
    // Two spaces per nesting level.
    writeValue(out, value, 2, 0);
    return out;
}

}  // namespace tvx::json
