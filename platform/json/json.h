#pragma once
// JSON for the system's records: a strict typed decoder and a writer that matches the phone's
// output (compact, keys in declared order, "/" written as "\/", whole doubles without ".0").
//
// Records map themselves with two free functions found by argument-dependent lookup:
//   void to_json(tvx::Json& j, const Record& r);      // put keys in declared order
//   void from_json(const tvx::Json& j, Record& r);    // read with required()/optional()

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/error.h"

namespace tvx {

using Json = nlohmann::ordered_json;

// A document that is not JSON, or that does not fit the record it is read into.
class JsonDecodingError : public Error {
public:
    using Error::Error;
};

namespace json {

// Parses text; throws JsonDecodingError when it is not JSON.
Json parse(std::string_view text);
// Parses text; nullopt when it is not JSON.
std::optional<Json> tryParse(std::string_view text);
// Parses text that must name each key of an object once, at every level; nullopt when it is not
// JSON or repeats a key (which reading would otherwise settle silently, the last one winning).
std::optional<Json> tryParseUniqueKeys(std::string_view text);

// Compact text with the phone's escaping and number form.
std::string write(const Json& value);
// Indented text (two spaces), same escaping; for logs and the demo.
std::string writePretty(const Json& value);

template <class T>
T decode(const Json& value);

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};

[[noreturn]] void typeMismatch(std::string_view expected, const Json& value);

inline std::int64_t integerOf(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            typeMismatch("integer", value);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // A whole-valued number decodes as an integer.
        if (std::isfinite(d) && std::floor(d) == d && d >= -9.2e18 && d <= 9.2e18) {
            return static_cast<std::int64_t>(d);
        }
    }
    typeMismatch("integer", value);
}
}  // namespace detail

template <class T>
T decode(const Json& value) {
    if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) detail::typeMismatch("boolean", value);
        return value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        std::int64_t v = detail::integerOf(value);
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
            detail::typeMismatch("integer in range", value);
        }
        return static_cast<T>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number()) detail::typeMismatch("number", value);
        return static_cast<T>(value.get<double>());
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) detail::typeMismatch("string", value);
        return value.get<std::string>();
    } else if constexpr (detail::is_optional<T>::value) {
        if (value.is_null()) return std::nullopt;
        return decode<typename T::value_type>(value);
    } else if constexpr (detail::is_vector<T>::value) {
        if (!value.is_array()) detail::typeMismatch("array", value);
        T out;
        out.reserve(value.size());
        for (const auto& item : value) out.push_back(decode<typename T::value_type>(item));
        return out;
    } else if constexpr (detail::is_string_map<T>::value) {
        if (!value.is_object()) detail::typeMismatch("object", value);
        T out;
        for (auto it = value.begin(); it != value.end(); ++it) {
            out.emplace(it.key(), decode<typename T::mapped_type>(it.value()));
        }
        return out;
    } else {
        if (!value.is_object()) detail::typeMismatch("object", value);
        T out{};
        from_json(value, out);
        return out;
    }
}

// A key that must be present and of the right type.
template <class T>
T required(const Json& object, std::string_view key) {
    if (!object.is_object()) detail::typeMismatch("object", object);
    auto it = object.find(key);
    if (it == object.end()) throw JsonDecodingError("keyNotFound: \"" + std::string(key) + "\"");
    try {
        return decode<T>(*it);
    } catch (const JsonDecodingError& e) {
        throw JsonDecodingError(std::string(key) + ": " + e.description());
    }
}

// A key that may be absent or null; present with another type fails the whole document.
template <class T>
std::optional<T> optional(const Json& object, std::string_view key) {
    if (!object.is_object()) detail::typeMismatch("object", object);
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    try {
        return decode<T>(*it);
    } catch (const JsonDecodingError& e) {
        throw JsonDecodingError(std::string(key) + ": " + e.description());
    }
}

// Decodes a whole document from text; any failure fails the whole document.
template <class T>
T decodeText(std::string_view text) {
    return decode<T>(parse(text));
}

// Encodes a value: records through their to_json, optionals as null, containers element-wise.
template <class T>
Json encode(const T& value);

template <class T>
Json encode(const T& value) {
    if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return Json(value);
    } else if constexpr (std::is_convertible_v<T, std::string_view>) {
        return Json(std::string(std::string_view(value)));
    } else if constexpr (detail::is_optional<T>::value) {
        if (!value) return Json(nullptr);
        return encode(*value);
    } else if constexpr (detail::is_vector<T>::value) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(encode(item));
        return out;
    } else if constexpr (detail::is_string_map<T>::value) {
        Json out = Json::object();
        for (const auto& [k, v] : value) out[k] = encode(v);
        return out;
    } else {
        Json out = Json::object();
        to_json(out, value);
        return out;
    }
}

// Writes a key; an absent optional is left out.
template <class T>
void put(Json& object, std::string_view key, const T& value) {
    if constexpr (detail::is_optional<T>::value) {
        if (!value) return;
        object[std::string(key)] = encode(*value);
    } else {
        object[std::string(key)] = encode(value);
    }
}

}  // namespace json
}  // namespace tvx
