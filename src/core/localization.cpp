/*
 * Holds the host-injected bundle behind a mutex and resolves a key by opening the current
 * language's folder inside that bundle on every lookup, then fills the found text with a small
 * positional formatter. lookUp is shared by localizedString, which falls back to the key, and by
 * hasLocalization, which only tests for a real text. The mutex guards only reading and replacing
 * the bundle pointer; each lookup then works on its own copy of the shared pointer, so a bundle
 * replaced mid-lookup stays alive until that lookup ends.
 */
#include "core/localization.h"

#include <mutex>

#include "core/enums.h"
#include "platform/foundation/utf8.h"
#include "platform/json/json.h"

namespace tvx {
namespace {

struct LocalizationState {
    std::mutex mutex;
    std::shared_ptr<platform::Bundle> bundle;
};

LocalizationState& state() {
    // Created on first use, so it is already constructed even when called from another static
    // initializer.
    static LocalizationState s;
    return s;
}

// Steps shared by lookup and test: the text the language folder gives, or none where the
// lookup falls back to the key.
std::optional<std::string> lookUp(std::string_view key, std::string_view table) {
    auto bundle = localizationBundle();
    if (!bundle) return std::nullopt;
    // The language is read on each lookup, so switching language takes effect without injecting
    // the bundle again.
    auto folder = bundle->pathForResource(ekyc_language::folderCode(currentLanguage()), "lproj");
    if (!folder) return std::nullopt;
    auto languageBundle = platform::Bundle::open(*folder);
    if (!languageBundle) return std::nullopt;
    return languageBundle->localizedString(std::string(key), "", std::string(table));
}

std::string formatted(const std::string& format, const std::vector<std::string>& arguments) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A '%' that ends the format has no spec after it and is copied as is.
        if (format[i] == '%' && i + 1 < format.size()) {
            char spec = format[i + 1];
            if (spec == '%') {
                out += '%';
                ++i;
                continue;
            }
            // Markers beyond the argument count stay in the text verbatim: "%@ of %@" with one
            // argument "2" gives "2 of %@"; other spec letters are copied unchanged too.
            if ((spec == '@' || spec == 'd' || spec == 's') && next < arguments.size()) {
                out += arguments[next++];
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

}  // namespace

void setLocalizationBundle(std::shared_ptr<platform::Bundle> bundle) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().bundle = std::move(bundle);
}

std::shared_ptr<platform::Bundle> localizationBundle() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().bundle;
}

std::string localizedString(std::string_view key, std::string_view table, const std::vector<std::string>& arguments) {
    auto text = lookUp(key, table);
    if (!text) return std::string(key);
    // Without arguments the text is not formatted, so a "%%" in it stays doubled.
    if (arguments.empty()) return *text;
    return formatted(*text, arguments);
}

bool hasLocalization(std::string_view key, std::string_view table) {
    auto text = lookUp(key, table);
    // A table that maps a key to itself counts as having no text of its own.
    return text && !text->empty() && *text != key;
}

std::string trackingErrorDetail(const std::string& message, const std::optional<std::string>& detail) {
    if (detail && !detail->empty()) return *detail;
    // Text that is not UTF-8 cannot be written as JSON.
    if (!platform::isValidUtf8(message)) return message;
    try {
        Json object = Json::object();
        object["error"] = message;
        // A failure while building or writing the JSON falls back to the plain message.
        return json::write(object);
    } catch (const std::exception&) {
        return message;
    }
}

}  // namespace tvx
