/*
 * Resolves resources inside a bundle folder. Names and sub-folder arguments are screened first so
 * that a lookup stays under path_, and only then are paths built and checked on disk. Localized
 * lookups chain stringsTable, which reads and parses a .strings file through FileManager on every
 * call, into lookUp, which falls back to the caller's value or to the key. Missing files, refused
 * names and read or parse errors all come back as none or as the fallback, never as exceptions.
 */
#include "platform/foundation/bundle.h"

#include <algorithm>
#include <system_error>

namespace tvx::platform {
namespace fs = std::filesystem;

namespace {
// A single path component without separators or parent references.
bool isPlainComponent(const std::string& part) {
    // A plain substring search refuses "a/b" or a name holding a NUL. "." and ".." are refused
    // because they would name the folder itself or its parent.
    return part.find('/') == std::string::npos && part.find('\0') == std::string::npos && part != ".." &&
           part != ".";
}

// Nested sub-folders such as "en.lproj/extra" pass. An absolute path is refused because operator/
// would let it replace path_ entirely, and so is any ".." component.
bool isPlainRelative(const std::string& directory) {
    if (directory.empty()) return true;
    Path p(directory);
    if (p.is_absolute()) return false;
    for (const auto& part : p) {
        if (part == ".." ) return false;
    }
    return true;
}
}  // namespace

std::shared_ptr<Bundle> Bundle::open(const Path& path) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path yield null instead of throwing.
    if (!fs::is_directory(path, ec)) return nullptr;
    // make_shared cannot reach the private constructor, hence the explicit new.
    return std::shared_ptr<Bundle>(new Bundle(path));
}

std::optional<Path> Bundle::pathForResource(const std::string& name, const std::string& extension,
                                            const std::string& directory) const {
    if (name.empty() || !isPlainComponent(name) || !isPlainRelative(directory)) return std::nullopt;
    if (!extension.empty() && !isPlainComponent(extension)) return std::nullopt;
    std::string file = extension.empty() ? name : name + "." + extension;
    Path candidate = directory.empty() ? path_ / file : path_ / directory / file;
    std::error_code ec;
    if (!fs::exists(candidate, ec)) return std::nullopt;
    return candidate;
}

std::vector<Path> Bundle::pathsForResources(const std::string& extension, const std::string& directory) const {
    std::vector<Path> found;
    if (!isPlainRelative(directory)) return found;
    Path folder = directory.empty() ? path_ : path_ / directory;
    std::error_code ec;
    // The loop stops quietly at the first listing error, so a missing folder gives an empty list.
    // Entries are not filtered by type, so folders with the extension are included.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const Path& p = it->path();
        // extension() keeps its dot ("logo.png" gives ".png"), hence the "." prefix. An empty
        // extension accepts every entry.
        if (extension.empty() || p.extension() == "." + extension) found.push_back(p);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> languages;
    for (const auto& p : pathsForResources("lproj")) {
        std::error_code ec;
        // A regular file named "x.lproj" is skipped. stem turns "en.lproj" into "en".
        if (fs::is_directory(p, ec)) languages.push_back(p.stem().string());
    }
    return languages;
}

std::optional<StringsTable> Bundle::stringsTable(const std::string& table, const std::string& language) const {
    const std::string name = table.empty() ? "Localizable" : table;
    std::optional<Path> file;
    if (language.empty()) {
        file = pathForResource(name, "strings");
    } else {
        // Without this check, a language such as "../x" would join into a folder name that climbs
        // out of the bundle.
        if (!isPlainComponent(language) || language.empty()) return std::nullopt;
        file = pathForResource(name, "strings", language + ".lproj");
    }
    if (!file) return std::nullopt;
    try {
        // Any Error thrown while reading or parsing becomes none.
        Bytes data = FileManager::shared()->contents(*file);
        return parseStringsTable(data);
    } catch (const Error&) {
        return std::nullopt;
    }
}

namespace {
std::string lookUp(const std::optional<StringsTable>& table, const std::string& key, const std::string& value) {
    if (table) {
        auto it = table->find(key);
        if (it != table->end()) return it->second;
    }
    // For example, key "ok" with an empty value gives "ok", and with value "OK" gives "OK".
    return value.empty() ? key : value;
}
}  // namespace

std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& table) const {
    return lookUp(stringsTable(table), key, value);
}

std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& table,
                                    const std::string& language) const {
    return lookUp(stringsTable(table, language), key, value);
}

}  // namespace tvx::platform
