/*
 * Walks the format once, copying plain text and turning each specifier into a printf directive of
 * flags, width and precision. That directive goes to snprintf with a long long or a double that
 * matches the argument's kind, while texts are padded here instead. Length modifiers are skipped,
 * so %lu and %u behave alike.
 */
#include "platform/foundation/string_format.h"

#include <cstdio>

namespace tvx::platform {
namespace {

std::string printfNumber(const std::string& directive, long long v) {
    char buffer[128];
    // The lld suffix keeps the directive matched to the long long passed: "%05" with 42 gives
    // "00042". Output past 127 characters is cut.
    std::snprintf(buffer, sizeof buffer, (directive + "lld").c_str(), v);
    return buffer;
}

std::string printfDouble(const std::string& directive, char conversion, double v) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, (directive + conversion).c_str(), v);
    return buffer;
}

std::string asText(const FormatArgument& a) {
    if (const auto* s = std::get_if<std::string>(&a)) return *s;
    if (const auto* i = std::get_if<long long>(&a)) return std::to_string(*i);
    char buffer[64];
    // Doubles that reach a text spot print with %g, so 0.5 becomes "0.5".
    std::snprintf(buffer, sizeof buffer, "%g", std::get<double>(a));
    return buffer;
}

// Pads a text to the width in `directive` ("%-8" pads on the right).
std::string padText(const std::string& directive, std::string text) {
    bool left = directive.find('-') != std::string::npos;
    std::size_t width = 0;
    // Digits up to the first '.' form the width: "%-8" with "ab" gives "ab" followed by six
    // spaces. Precision digits are ignored.
    for (char c : directive) {
        if (c >= '0' && c <= '9') width = width * 10 + static_cast<std::size_t>(c - '0');
        if (c == '.') break;
    }
    if (width > 4096) width = 4096;
    if (text.size() < width) {
        std::string pad(width - text.size(), ' ');
        text = left ? text + pad : pad + text;
    }
    return text;
}

}  // namespace

std::string formatString(std::string_view format, const std::vector<FormatArgument>& arguments) {
    std::string out;
    std::size_t next = 0;  // next sequential argument
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // Optional position "n$".
        std::size_t j = i, position = 0;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') position = position * 10 + static_cast<std::size_t>(format[j++] - '0');
        // Digits count as a position only when a '$' follows them and their value is above zero.
        // Otherwise i is not moved, and the same digits are read again below as the width, as in
        // "%5d".
        bool positional = j > i && j < format.size() && format[j] == '$' && position > 0;
        if (positional) i = j + 1;
        // Flags, width and precision.
        std::string directive = "%";
        while (i < format.size() && std::string_view("-+ #0123456789.").find(format[i]) != std::string_view::npos &&
               directive.size() < 16) {
            directive.push_back(format[i++]);
        }
        while (i < format.size() && (format[i] == 'l' || format[i] == 'h' || format[i] == 'q' || format[i] == 'z')) ++i;
        if (i >= format.size()) {
            // A specifier cut off by the end of the format, such as a trailing "%5", is copied as
            // it stands.
            out.append(format.substr(start));
            break;
        }
        char conversion = format[i++];
        const std::string_view known = "@sdiuDUfFgGeE";
        if (known.find(conversion) == std::string_view::npos) {
            // An unknown conversion copies its whole specifier and uses up no argument, so "%x"
            // stays "%x".
            out.append(format.substr(start, i - start));
            continue;
        }
        // Positional specifiers leave the sequential counter alone; "%2$d" reads argument index 1.
        std::size_t index = positional ? position - 1 : next++;
        // A missing argument writes nothing, though the sequential counter has already moved on.
        if (index >= arguments.size()) continue;
        const FormatArgument& arg = arguments[index];
        switch (conversion) {
            case '@':
            case 's': out += padText(directive, asText(arg)); break;
            case 'd':
            case 'i':
            case 'u':
            case 'D':
            case 'U':
                if (const auto* v = std::get_if<long long>(&arg)) {
                    out += printfNumber(directive, *v);
                } else if (const auto* d = std::get_if<double>(&arg)) {
                    // A double is cast to long long, which drops its fraction: 2.9 prints as 2.
                    out += printfNumber(directive, static_cast<long long>(*d));
                } else {
                    out += asText(arg);
                }
                break;
            default:
                if (const auto* d = std::get_if<double>(&arg)) {
                    out += printfDouble(directive, conversion, *d);
                } else if (const auto* v = std::get_if<long long>(&arg)) {
                    out += printfDouble(directive, conversion, static_cast<double>(*v));
                } else {
                    out += asText(arg);
                }
        }
    }
    return out;
}

}  // namespace tvx::platform
