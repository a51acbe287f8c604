#pragma once
// Files and folders. `FileManager` is the one door to the file system: it knows the process's
// caches and temporary directories (which tests point at folders of their own) and performs the
// few operations the system needs. Failures throw `FileError` with the system's error code.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/bytes.h"
#include "platform/foundation/date.h"
#include "platform/foundation/error.h"

namespace tvx::platform {

using Path = std::filesystem::path;

// What the file system tells about an item itself (a link is not followed).
struct FileAttributes {
    enum class Type { regular, directory, symbolicLink, other };
    Type type = Type::other;
    std::uint64_t size = 0;
    Date modificationDate;
};

// A failed file operation: what was attempted, on which path, and the system's reason.
class FileError : public Error {
public:
    FileError(std::string operation, Path path, std::error_code code);
    const Path& path() const noexcept { return path_; }
    const std::error_code& code() const noexcept { return code_; }
    // True when the failure is that nothing exists at the path.
    bool isNoSuchFile() const noexcept;

private:
    Path path_;
    std::error_code code_;
};

class FileManager {
public:
    FileManager();
    virtual ~FileManager() = default;
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // The process-wide manager.
    static std::shared_ptr<FileManager> shared();

    // The user's caches directory: set by hand, else $XDG_CACHE_HOME, else $HOME/.cache;
    // none when neither variable is usable.
    virtual std::optional<Path> cachesDirectory() const;
    // The temporary directory: set by hand, else a folder private to the user (see
    // privateTemporaryDirectory), never a shared folder itself.
    virtual Path temporaryDirectory() const;
    // "tavrexkit" inside $XDG_RUNTIME_DIR when that is a folder of the user's own with no access
    // for others, else "tavrexkit-<uid>" inside $TMPDIR or /tmp. It is created 0700 when missing,
    // and taken only while it is a real folder (not a link) owned by the user with no access for
    // others; otherwise a new private folder of this process (mkdtemp, beside it) is used instead.
    static Path privateTemporaryDirectory();
    // Tests point the roots at folders of their own; none restores the default.
    void setCachesDirectory(std::optional<Path> directory);
    void setTemporaryDirectory(std::optional<Path> directory);
    // Makes `cachesDirectory()` answer none (as on a system without one), until set again.
    void setCachesDirectoryUnavailable();

    // Everything the manager creates is private to the user whatever the umask: folders 0700,
    // files 0600.
    virtual bool fileExists(const Path& path) const;
    virtual bool isDirectory(const Path& path) const;
    // Creates a folder; with `intermediates`, missing parents too and an existing folder is fine.
    virtual void createDirectory(const Path& path, bool intermediates = true);
    // Writes through a temporary file in the same folder, renamed over the target when complete,
    // so a reader sees the old content or the new, never a part.
    virtual void writeAtomically(const Path& path, ByteView data);
    // Writes in place: creates the file, or replaces the content of the file already there (which
    // is made private as well).
    virtual void writeFile(const Path& path, ByteView data);
    virtual Bytes contents(const Path& path) const;
    // Removes a file, or a folder with everything inside it. Nothing at the path is an error.
    virtual void removeItem(const Path& path);
    // Entries directly inside a folder, sorted by name.
    virtual std::vector<Path> contentsOfDirectory(const Path& path) const;
    // Type, size and modification date of the item at the path; throws when there is none.
    virtual FileAttributes attributesOfItem(const Path& path) const;
    virtual void setModificationDate(const Path& path, Date date);
    // Moves (renames) an item; fails when something already exists at the destination.
    virtual void moveItem(const Path& from, const Path& to);
    virtual void copyItem(const Path& from, const Path& to);

    // Marks an item as not to be backed up, with the extended attribute
    // "user.tvx.exclude-from-backup"; where the file system has no user attributes the mark is
    // kept by this manager for the life of the process.
    virtual void setExcludedFromBackup(const Path& path, bool excluded);
    virtual bool isExcludedFromBackup(const Path& path) const;

private:
    mutable std::mutex mutex_;
    std::optional<Path> caches_;
    bool cachesUnavailable_ = false;
    std::optional<Path> temporary_;
    std::set<std::string> excludedWithoutAttributes_;
};

}  // namespace tvx::platform
