/*
 * Wraps POSIX file calls behind a shared FileManager that reports failures as FileError, carrying
 * the operation, the path and the errno message. Folders it creates get mode 0700 and files 0600
 * regardless of the umask. Cache and temporary locations can be overridden under mutex_; otherwise
 * they come from environment variables, re-read on each call. Backup exclusion is an extended
 * attribute. When a file system refuses such attributes, an in-memory set of normalized paths
 * stands in for it, and removeItem and isExcludedFromBackup consult that set too.
 */
#include "platform/foundation/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>

namespace tvx::platform {
namespace fs = std::filesystem;

namespace {
// On Linux, unprivileged processes may set attributes only in the "user." namespace.
constexpr const char* kBackupAttribute = "user.tvx.exclude-from-backup";

// Reads errno at once, before another call can change it.
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

[[noreturn]] void fail(const char* operation, const Path& path, std::error_code code) {
    throw FileError(operation, path, code);
}

std::optional<Path> environmentPath(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty or relative values give none, so a relative path never resolves against the
    // working folder.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return Path(value);
}

// Creates one folder, 0700 whatever the umask.
bool makePrivateFolder(const Path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return false;
    // A umask that takes bits from the owner would leave the folder unusable.
    return ::chmod(path.c_str(), 0700) == 0;
}

// A real folder (not a link) of this user that no one else may enter or read.
bool isPrivateFolder(const Path& path) {
    // lstat does not follow a link, so a link pointing to a folder fails the S_ISDIR test.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Writes all of `data` to `fd`, retrying short writes.
bool writeAll(int fd, ByteView data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // A short write advances done and loops. A failure other than EINTR returns false with
        // errno left for the caller's lastError.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
}  // namespace

FileError::FileError(std::string operation, Path path, std::error_code code)
    : Error(operation + " \"" + path.string() + "\": " + code.message()), path_(std::move(path)), code_(code) {}

bool FileError::isNoSuchFile() const noexcept { return code_ == std::errc::no_such_file_or_directory; }

FileManager::FileManager() = default;

std::shared_ptr<FileManager> FileManager::shared() {
    // A function-local static is created once, even when several threads call this first.
    static const std::shared_ptr<FileManager> instance = std::make_shared<FileManager>();
    return instance;
}

std::optional<Path> FileManager::cachesDirectory() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The unavailable mark wins over both the override and the environment.
        if (cachesUnavailable_) return std::nullopt;
        if (caches_) return caches_;
    }
    // XDG_CACHE_HOME comes before $HOME/.cache. Neither is cached, so environment changes are seen
    // on the next call.
    if (auto xdg = environmentPath("XDG_CACHE_HOME")) return xdg;
    if (auto home = environmentPath("HOME")) return *home / ".cache";
    return std::nullopt;
}

Path FileManager::temporaryDirectory() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (temporary_) return *temporary_;
    }
    // Without an override, the private folder is located, and made if missing, on every call.
    return privateTemporaryDirectory();
}

Path FileManager::privateTemporaryDirectory() {
    const std::string uid = std::to_string(::geteuid());
    // The folder, made private when missing, if it is private now.
    auto taken = [](const Path& folder) {
        // An existing entry (EEXIST) still counts only if it passes the private-folder check.
        // Another user's folder, or one with group or other bits, is refused.
        if (!makePrivateFolder(folder) && errno != EEXIST) return false;
        return isPrivateFolder(folder);
    };
    // The runtime folder itself must be private before a sub-folder in it is trusted.
    if (auto runtime = environmentPath("XDG_RUNTIME_DIR"); runtime && isPrivateFolder(*runtime)) {
        Path folder = *runtime / "tavrexkit";
        if (taken(folder)) return folder;
    }
    const Path base = environmentPath("TMPDIR").value_or(Path("/tmp"));
    Path folder = base / ("tavrexkit-" + uid);
    if (taken(folder)) return folder;
    // Someone else's folder, or something that is not one, holds the name: a folder of this
    // process's own beside it, made once per base folder and kept while it stays private. When
    // even that cannot be made, the answer is a path that does not exist, so writes fail rather
    // than land in a shared folder.
    static std::mutex mutex;
    // The map is keyed by base, so each TMPDIR value gets its own process folder, reused while it
    // stays private.
    static std::map<std::string, Path> ownFolders;
    std::lock_guard<std::mutex> lock(mutex);
    auto& own = ownFolders[base.string()];
    if (own.empty() || !isPrivateFolder(own)) {
        std::cerr << "[files] \"" << folder.string() << "\" is not a private folder of this user; using one of this process\n";
        std::string pattern = (base / ("tavrexkit-" + uid + "-XXXXXX")).string();
        // mkdtemp fills in the X's in place and creates the folder with mode 0700.
        own = ::mkdtemp(pattern.data()) != nullptr ? Path(pattern) : Path(pattern) / "unavailable";
    }
    return own;
}

void FileManager::setCachesDirectory(std::optional<Path> directory) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Passing none restores the environment defaults, and any override clears the unavailable
    // mark.
    caches_ = std::move(directory);
    cachesUnavailable_ = false;
}

void FileManager::setTemporaryDirectory(std::optional<Path> directory) {
    std::lock_guard<std::mutex> lock(mutex_);
    temporary_ = std::move(directory);
}

void FileManager::setCachesDirectoryUnavailable() {
    std::lock_guard<std::mutex> lock(mutex_);
    caches_.reset();
    cachesUnavailable_ = true;
}

bool FileManager::fileExists(const Path& path) const {
    struct stat st {};
    // lstat makes a dangling link count as existing. isDirectory below follows links instead.
    return ::lstat(path.c_str(), &st) == 0;
}

bool FileManager::isDirectory(const Path& path) const {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

void FileManager::createDirectory(const Path& path, bool intermediates) {
    if (!intermediates) {
        // In this mode an existing entry fails with EEXIST.
        if (!makePrivateFolder(path)) fail("Could not create folder", path, lastError());
        return;
    }
    // Each missing folder from the outermost in, every one of them private.
    std::vector<Path> missing;
    // The loop walks up from the normalized path until an existing ancestor, the empty parent of a
    // relative path, or the root, whose parent is itself.
    for (Path p = path.lexically_normal(); !p.empty() && !fileExists(p); p = p.parent_path()) {
        missing.push_back(p);
        if (p.parent_path() == p) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Folders are made outermost first. EEXIST is tolerated when another process creates one
        // in between. Ancestors that already existed keep their modes.
        if (!makePrivateFolder(*it) && errno != EEXIST) fail("Could not create folder", path, lastError());
    }
    std::error_code ec;
    // This catches a path that already existed as a file, so "intermediates" never reports success
    // for a non-folder.
    if (!fs::is_directory(path, ec)) fail("Could not create folder", path, std::make_error_code(std::errc::not_a_directory));
}

void FileManager::writeAtomically(const Path& path, ByteView data) {
    Path folder = path.has_parent_path() ? path.parent_path() : Path(".");
    // The hidden temporary file sits beside the target, so the rename stays on one file system and
    // replaces the target atomically.
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) fail("Could not write file", path, lastError());
    // fsync happens before the rename, so the name never points at data that has not reached the
    // disk.
    bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    std::error_code ec = ok ? std::error_code() : lastError();
    // Only the first error is kept in ec. Later failures do not overwrite it.
    if (::fchmod(fd, 0600) != 0 && ok) {
        ok = false;
        ec = lastError();
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        ec = lastError();
    }
    if (ok && ::rename(pattern.c_str(), path.c_str()) != 0) {
        ok = false;
        ec = lastError();
    }
    if (!ok) {
        ::unlink(pattern.c_str());
        fail("Could not write file", path, ec);
    }
}

void FileManager::writeFile(const Path& path, ByteView data) {
    // O_TRUNC empties an existing file before writing. The 0600 passed to open applies only to a
    // new file, hence the fchmod.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("Could not write file", path, lastError());
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, data);
    std::error_code ec = ok ? std::error_code() : lastError();
    if (::close(fd) != 0 && ok) {
        ok = false;
        ec = lastError();
    }
    if (!ok) fail("Could not write file", path, ec);
}

Bytes FileManager::contents(const Path& path) const {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("Could not read file", path, lastError());
    Bytes out;
    std::uint8_t buffer[65536];
    for (;;) {
        // The file is read in 64 KiB chunks until read returns 0 at end of file.
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto ec = lastError();
            ::close(fd);
            fail("Could not read file", path, ec);
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return out;
}

void FileManager::removeItem(const Path& path) {
    // This check is needed because remove_all reports nothing for a missing path.
    if (!fileExists(path)) fail("Could not remove", path, std::make_error_code(std::errc::no_such_file_or_directory));
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) fail("Could not remove", path, ec);
    std::lock_guard<std::mutex> lock(mutex_);
    // Only this exact normalized path is dropped from the fallback set. Entries for items inside a
    // removed folder stay.
    excludedWithoutAttributes_.erase(path.lexically_normal().string());
}

std::vector<Path> FileManager::contentsOfDirectory(const Path& path) const {
    std::error_code ec;
    // The listing is not recursive. Errors at opening and at each step are all thrown.
    fs::directory_iterator it(path, ec);
    if (ec) fail("Could not list folder", path, ec);
    std::vector<Path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) fail("Could not list folder", path, ec);
        entries.push_back(it->path());
    }
    if (ec) fail("Could not list folder", path, ec);
    std::sort(entries.begin(), entries.end());
    return entries;
}

FileAttributes FileManager::attributesOfItem(const Path& path) const {
    struct stat st {};
    // lstat makes a link report symbolicLink with the size of the link itself.
    if (::lstat(path.c_str(), &st) != 0) fail("Could not read attributes of", path, lastError());
    FileAttributes attributes;
    attributes.type = S_ISREG(st.st_mode)   ? FileAttributes::Type::regular
                      : S_ISDIR(st.st_mode) ? FileAttributes::Type::directory
                      : S_ISLNK(st.st_mode) ? FileAttributes::Type::symbolicLink
                                            : FileAttributes::Type::other;
    attributes.size = static_cast<std::uint64_t>(st.st_size);
    attributes.modificationDate = Date::fromUnixMicroseconds(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000 +
                                                             st.st_mtim.tv_nsec / 1000);
    return attributes;
}

void FileManager::setModificationDate(const Path& path, Date date) {
    const std::int64_t us = date.unixMicroseconds();
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    times[1].tv_sec = static_cast<time_t>(us / 1000000);
    times[1].tv_nsec = static_cast<long>((us % 1000000) * 1000);
    // For moments before 1970 the remainder is negative, so one second is borrowed. For example,
    // us=-1 gives sec 0 and nsec -1000, which become -1 and 999999000.
    if (times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1000000000L;
    }
    // AT_SYMLINK_NOFOLLOW changes the link's own time, not its target's.
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        fail("Could not set the modification date of", path, lastError());
    }
}

void FileManager::moveItem(const Path& from, const Path& to) {
    if (!fileExists(from)) fail("Could not move", from, std::make_error_code(std::errc::no_such_file_or_directory));
    // rename would silently replace an existing destination, so one is refused first.
    if (fileExists(to)) fail("Could not move to", to, std::make_error_code(std::errc::file_exists));
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    // EXDEV means the two paths are on different file systems.
    if (errno != EXDEV) fail("Could not move", from, lastError());
    // Another file system: copy, then remove the source.
    copyItem(from, to);
    std::error_code ec;
    fs::remove_all(from, ec);
    if (ec) fail("Could not move", from, ec);
}

void FileManager::copyItem(const Path& from, const Path& to) {
    if (fileExists(to)) fail("Could not copy to", to, std::make_error_code(std::errc::file_exists));
    std::error_code ec;
    // The copy is recursive, and copy_symlinks copies links as links rather than their targets.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) fail("Could not copy", from, ec);
}

void FileManager::setExcludedFromBackup(const Path& path, bool excluded) {
    if (!fileExists(path)) fail("Could not set attribute of", path, std::make_error_code(std::errc::no_such_file_or_directory));
    int rc = excluded ? ::setxattr(path.c_str(), kBackupAttribute, "1", 1, 0) : ::removexattr(path.c_str(), kBackupAttribute);
    // Removing an attribute that is not there (ENODATA) counts as success.
    if (rc == 0 || (!excluded && errno == ENODATA)) return;
    // When the file system or file type refuses user attributes, the mark is kept in memory only,
    // for this FileManager for the life of the process.
    if (errno != ENOTSUP && errno != EPERM) fail("Could not set attribute of", path, lastError());
    std::lock_guard<std::mutex> lock(mutex_);
    auto key = path.lexically_normal().string();
    if (excluded) {
        excludedWithoutAttributes_.insert(key);
    } else {
        excludedWithoutAttributes_.erase(key);
    }
}

bool FileManager::isExcludedFromBackup(const Path& path) const {
    char value[4];
    // The attribute's presence with any content counts. Otherwise the fallback set is consulted
    // under the lock.
    if (::getxattr(path.c_str(), kBackupAttribute, value, sizeof value) > 0) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    // Paths are matched by their lexically normalized form, so "a/./b" matches "a/b", but a link
    // does not match its target.
    return excludedWithoutAttributes_.count(path.lexically_normal().string()) > 0;
}

}  // namespace tvx::platform
