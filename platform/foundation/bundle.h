#pragma once
// Bundles: folders of resources. Localized texts live in one folder per language,
// "<lang>.lproj", each holding tables named "<table>.strings" ("Localizable.strings" by default).
//
//     MyResources/
//       logo.png
//       en.lproj/Localizable.strings
//       vi.lproj/Localizable.strings
//
// A language folder can itself be opened as a bundle; its tables then sit at its top. Tables are
// read from disk on every lookup (nothing is cached), so a changed file is seen at once.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/files.h"
#include "platform/foundation/strings_table.h"

namespace tvx::platform {

class Bundle {
public:
    // The bundle of a folder; none when the path is not a folder.
    static std::shared_ptr<Bundle> open(const Path& path);

    const Path& bundlePath() const noexcept { return path_; }

    // The file "<name>.<extension>" (or "<name>" when the extension is empty) directly in the
    // bundle, or in its sub-folder `directory`; none when missing. A name or extension holding a
    // path separator or "..", or an empty name, finds nothing.
    std::optional<Path> pathForResource(const std::string& name, const std::string& extension,
                                        const std::string& directory = "") const;
    // The files with the given extension directly in the bundle (or `directory`), sorted.
    std::vector<Path> pathsForResources(const std::string& extension, const std::string& directory = "") const;
    // The language codes that have a "<lang>.lproj" folder, sorted.
    std::vector<std::string> localizations() const;

    // The table "<table>.strings" at the top of the bundle, or in "<language>.lproj" when a
    // language is given. None when the file is missing, unreadable or malformed.
    std::optional<StringsTable> stringsTable(const std::string& table = "Localizable",
                                             const std::string& language = "") const;

    // The text of `key` in the table at the top of the bundle (an empty table name means
    // "Localizable"). When the table or the key is missing: `value` when it is not empty, else
    // the key itself.
    std::string localizedString(const std::string& key, const std::string& value = "",
                                const std::string& table = "Localizable") const;
    // The same, looked up in the language's folder.
    std::string localizedString(const std::string& key, const std::string& value, const std::string& table,
                                const std::string& language) const;

private:
    explicit Bundle(Path path) : path_(std::move(path)) {}
    Path path_;
};

}  // namespace tvx::platform
