#include <gtest/gtest.h>

#include <cstdlib>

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
    files.setCachesDirectoryUnavailable();
    EXPECT_FALSE(files.cachesDirectory().has_value());
    files.setCachesDirectory(std::nullopt);
    files.setTemporaryDirectory(std::nullopt);
    // Defaults come from the environment.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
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
    files.createDirectory(folder);  // an existing folder is fine with intermediates
    EXPECT_TRUE(files.isDirectory(folder));
    EXPECT_THROW(files.createDirectory(folder, false), FileError);

    Path file = folder / "one.bin";
    files.writeAtomically(file, bytesOf("first"));
    files.writeAtomically(file, bytesOf("second"));
    EXPECT_EQ(stringOf(files.contents(file)), "second");
    // No temporary file is left behind.
    EXPECT_EQ(files.contentsOfDirectory(folder), (std::vector<Path>{file}));

    files.writeAtomically(folder / "two.bin", bytesOf("x"));
    EXPECT_THROW(files.moveItem(file, folder / "two.bin"), FileError);  // destination exists
    files.moveItem(file, folder / "three.bin");
    EXPECT_FALSE(files.fileExists(file));
    EXPECT_EQ(stringOf(files.contents(folder / "three.bin")), "second");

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
        files.writeAtomically(root.path / "missing" / "file", bytesOf("x"));
        FAIL();
    } catch (const FileError& e) {
        EXPECT_TRUE(e.isNoSuchFile());
        EXPECT_NE(e.description().find("missing/file"), std::string::npos);
    }
    EXPECT_THROW(files.contents(root.path / "nothing"), FileError);
    EXPECT_THROW(files.contentsOfDirectory(root.path / "nothing"), FileError);
    EXPECT_THROW(files.moveItem(root.path / "nothing", root.path / "else"), FileError);
}

TEST(FileManager, BackupExclusionIsRecorded) {
    FileManager files;
    TempFolder root;
    Path folder = root.path / "session";
    files.createDirectory(folder);
    EXPECT_FALSE(files.isExcludedFromBackup(folder));
    files.setExcludedFromBackup(folder, true);
    EXPECT_TRUE(files.isExcludedFromBackup(folder));
    files.setExcludedFromBackup(folder, false);
    EXPECT_FALSE(files.isExcludedFromBackup(folder));
    EXPECT_THROW(files.setExcludedFromBackup(root.path / "nothing", true), FileError);
}
