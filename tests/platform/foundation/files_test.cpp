/*
 * Tests FileManager on real folders under TempFolder. It covers caches and temporary roots that
 * can be injected or left to environment defaults, atomic and in-place writes, listing, moving and
 * removal, errors reported through FileError, and a backup-exclusion flag. Everything it creates
 * must end with owner-only modes, 0700 for folders and 0600 for files, whatever the process umask.
 * The temporary folder is taken from XDG_RUNTIME_DIR or TMPDIR and must be a real directory owned
 * by the user with mode 0700. A name already taken by something that fails these checks is passed
 * over for another name. Helper scopes set the umask and environment variables and restore them on
 * exit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/files.h"
#include "temp_folder.h"

using namespace tvx;
using namespace tvx::platform;

TEST(FileManager, RootsCanBeInjectedAndRestored) {
    FileManager files;
    TempFolder caches, temporary;
    files.setCachesDirectory(caches.path);
    files.setTemporaryDirectory(temporary.path);
    EXPECT_EQ(files.cachesDirectory(), caches.path);
    EXPECT_EQ(files.temporaryDirectory(), temporary.path);
    // setCachesDirectoryUnavailable leaves no caches path at all; passing nullopt to the setters
    // then brings back the defaults.
    files.setCachesDirectoryUnavailable();
    EXPECT_FALSE(files.cachesDirectory().has_value());
    files.setCachesDirectory(std::nullopt);
    files.setTemporaryDirectory(std::nullopt);
    // Defaults come from the environment.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // Only absolute values count: XDG_CACHE_HOME first, then HOME/.cache; with neither, the caches
    // path is not checked.
    if (xdg && xdg[0] == '/') {
        EXPECT_EQ(files.cachesDirectory(), Path(xdg));
    } else if (home && home[0] == '/') {
        EXPECT_EQ(files.cachesDirectory(), Path(home) / ".cache");
    }
    EXPECT_FALSE(files.temporaryDirectory().empty());
}

TEST(FileManager, WriteReadListMoveRemove) {
    FileManager files;
    TempFolder root;
    Path folder = root.path / "a" / "b";
    files.createDirectory(folder);
    // With intermediates an existing folder is accepted, but with the flag false the same call
    // throws.
    files.createDirectory(folder);  // an existing folder is fine with intermediates
    EXPECT_TRUE(files.isDirectory(folder));
    EXPECT_THROW(files.createDirectory(folder, false), FileError);

    Path file = folder / "one.bin";
    files.writeAtomically(file, bytesOf("first"));
    // The second atomic write replaces the first.
    files.writeAtomically(file, bytesOf("second"));
    EXPECT_EQ(stringOf(files.contents(file)), "second");
    // No temporary file is left behind.
    EXPECT_EQ(files.contentsOfDirectory(folder), (std::vector<Path>{file}));

    files.writeAtomically(folder / "two.bin", bytesOf("x"));
    // moveItem will not overwrite an existing destination.
    EXPECT_THROW(files.moveItem(file, folder / "two.bin"), FileError);  // destination exists
    files.moveItem(file, folder / "three.bin");
    EXPECT_FALSE(files.fileExists(file));
    EXPECT_EQ(stringOf(files.contents(folder / "three.bin")), "second");

    // Removing a folder removes what is in it; removing it again throws a FileError that reports
    // no such file.
    files.removeItem(root.path / "a");
    EXPECT_FALSE(files.fileExists(root.path / "a"));
    try {
        files.removeItem(root.path / "a");
        FAIL();
    } catch (const FileError& e) {
        EXPECT_TRUE(e.isNoSuchFile());
    }
}

TEST(FileManager, FailuresCarryTheSystemReason) {
    FileManager files;
    TempFolder root;
    try {
        // Writing into a missing folder fails with no such file, and the message includes the
        // path.
        files.writeAtomically(root.path / "missing" / "file", bytesOf("x"));
        FAIL();
    } catch (const FileError& e) {
        EXPECT_TRUE(e.isNoSuchFile());
        EXPECT_NE(e.description().find("missing/file"), std::string::npos);
    }
    // Reading, listing or moving a missing path each throw.
    EXPECT_THROW(files.contents(root.path / "nothing"), FileError);
    EXPECT_THROW(files.contentsOfDirectory(root.path / "nothing"), FileError);
    EXPECT_THROW(files.moveItem(root.path / "nothing", root.path / "else"), FileError);
}

TEST(FileManager, BackupExclusionIsRecorded) {
    FileManager files;
    TempFolder root;
    Path folder = root.path / "session";
    files.createDirectory(folder);
    // A new folder starts without the flag, which can then be set and cleared; a missing path
    // throws.
    EXPECT_FALSE(files.isExcludedFromBackup(folder));
    files.setExcludedFromBackup(folder, true);
    EXPECT_TRUE(files.isExcludedFromBackup(folder));
    files.setExcludedFromBackup(folder, false);
    EXPECT_FALSE(files.isExcludedFromBackup(folder));
    EXPECT_THROW(files.setExcludedFromBackup(root.path / "nothing", true), FileError);
}

namespace {

// Returns the permission bits together with setuid, setgid and sticky, read with lstat so a
// symlink is not followed.
mode_t modeOf(const Path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets the process's umask for a scope.
struct UmaskScope {
    mode_t before;
    // umask hands back the previous mask, which is kept and put back on destruction.
    explicit UmaskScope(mode_t mask) : before(::umask(mask)) {}
    ~UmaskScope() { ::umask(before); }
};

// Sets (or, with none, removes) environment variables for a scope.
struct EnvironmentScope {
    // Each variable's value before the scope, or nullopt if it was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    EnvironmentScope(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            // A value sets the variable and overwrites any old one; nullopt removes it.
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        }
    }
    ~EnvironmentScope() {
        for (const auto& [name, value] : saved) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
};

}  // namespace

TEST(FileManager, WhatItCreatesIsPrivateWhateverTheUmask) {
    // 0277 takes the owner's own write and run bits: still 0700 and 0600.
    for (mode_t mask : {mode_t(022), mode_t(0), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        FileManager files;
        TempFolder root;
        // The mask is set after TempFolder exists, so it covers only what FileManager creates; it
        // is reset by hand before the modes are read and again when the scope ends.
        UmaskScope scope(mask);
        files.createDirectory(root.path / "a" / "b");
        files.createDirectory(root.path / "single", false);
        files.writeAtomically(root.path / "a" / "b" / "atomic.jpg", bytesOf("x"));
        files.writeFile(root.path / "a" / "plain.jpg", bytesOf("y"));
        // An existing file written over in place becomes private too.
        const Path loose = root.path / "loose.mp4";
        { std::ofstream(loose) << "old"; }
        ::chmod(loose.c_str(), 0644);
        // The file was set to 0644 first, and writing it in place must both replace the text and
        // tighten it to 0600.
        files.writeFile(loose, bytesOf("new"));
        ::umask(scope.before);

        // The intermediate folder a, made on the way to a/b, must be 0700 as well.
        for (const Path& folder : {root.path / "a", root.path / "a" / "b", root.path / "single"}) {
            EXPECT_EQ(modeOf(folder), 0700u) << folder;
        }
        for (const Path& file : {root.path / "a" / "b" / "atomic.jpg", root.path / "a" / "plain.jpg", loose}) {
            EXPECT_EQ(modeOf(file), 0600u) << file;
        }
        EXPECT_EQ(stringOf(files.contents(loose)), "new");
    }
}

TEST(FileManager, TemporaryFilesGoToAPrivateFolderOfTheUser) {
    // The expected name ends in the effective user id, so users who share one temporary folder get
    // different names.
    const std::string own = "tavrexkit-" + std::to_string(::geteuid());
    struct Case {
        const char* name;
        std::function<void(const Path& shared)> prepare;
        bool ownNameUsed;
    };
    // Each case puts something at the expected name, or nothing, and states whether that name
    // should be kept; a readable folder, a symlink or a plain file there must make FileManager
    // choose another name in the same folder.
    const std::vector<Case> cases = {
        {"nothing there yet", [](const Path&) {}, true},
        {"our own private folder from before", [&](const Path& shared) { ::mkdir((shared / own).c_str(), 0700); }, true},
        {"a folder others may read",
         [&](const Path& shared) {
             ::mkdir((shared / own).c_str(), 0700);
             ::chmod((shared / own).c_str(), 0755);
         },
         false},
        {"a link to a private folder",
         [&](const Path& shared) {
             ::mkdir((shared / "elsewhere").c_str(), 0700);
             ::symlink((shared / "elsewhere").c_str(), (shared / own).c_str());
         },
         false},
        {"a file", [&](const Path& shared) { std::ofstream(shared / own) << "x"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder shared;
        ::chmod(shared.path.c_str(), 01777);
        // The shared folder has just been set to 01777, writable by all with the sticky bit, like
        // a system temporary folder.
        c.prepare(shared.path);
        // XDG_RUNTIME_DIR is removed so TMPDIR decides, and both are set before the FileManager is
        // built.
        EnvironmentScope environment{{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", shared.path.string()}};
        FileManager files;
        const Path folder = files.temporaryDirectory();
        EXPECT_EQ(folder.parent_path(), shared.path);
        EXPECT_EQ(folder == shared.path / own, c.ownNameUsed) << folder;
        struct stat st {};
        // lstat is used rather than stat, so a symlink at the chosen name would fail the directory
        // check.
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        // Asked again, the same folder.
        EXPECT_EQ(files.temporaryDirectory(), folder);
    }

    // A runtime folder of the user's own comes first; one that others may enter is passed over.
    TempFolder runtime, shared;
    ::chmod(runtime.path.c_str(), 0700);
    {
        EnvironmentScope environment{{"XDG_RUNTIME_DIR", runtime.path.string()}, {"TMPDIR", shared.path.string()}};
        // An owner-only XDG_RUNTIME_DIR wins over TMPDIR and gets a folder of a fixed name without
        // the user id.
        EXPECT_EQ(FileManager().temporaryDirectory(), runtime.path / "tavrexkit");
        EXPECT_EQ(modeOf(runtime.path / "tavrexkit"), 0700u);
    }
    ::chmod(runtime.path.c_str(), 0755);
    {
        EnvironmentScope environment{{"XDG_RUNTIME_DIR", runtime.path.string()}, {"TMPDIR", shared.path.string()}};
        // Once the runtime folder is 0755 it is passed over, and the TMPDIR choice returns.
        EXPECT_EQ(FileManager().temporaryDirectory(), shared.path / own);
    }
}
