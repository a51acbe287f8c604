/*
 * Tests Bundle against a temporary folder that the fixture fills with two language folders holding
 * strings tables, an extra table, plain resources and a top-level table. Bundle::open accepts only
 * existing folders. Resources are found by name, extension and an optional subfolder.
 * localizedString looks up a key in a named table for a given language and falls back to a default
 * text or to the key itself. The table file is read on each lookup, so edits show up at once.
 */
#include <gtest/gtest.h>

#include "platform/foundation/bundle.h"
#include "temp_folder.h"

using namespace tvx;
using namespace tvx::platform;

namespace {
struct BundleTest : ::testing::Test {
    // Only the en folder holds Other.strings, and the top-level Localizable.strings holds a key
    // found in neither language folder.
    void SetUp() override {
        auto files = FileManager::shared();
        files->createDirectory(dir.path / "en.lproj");
        files->createDirectory(dir.path / "vi.lproj");
        files->writeAtomically(dir.path / "en.lproj" / "Localizable.strings",
                               bytesOf("\"accept_key\" = \"Accept\";\n\"same\" = \"same\";\n"));
        files->writeAtomically(dir.path / "vi.lproj" / "Localizable.strings", bytesOf("\"accept_key\" = \"Đồng ý\";\n"));
        files->writeAtomically(dir.path / "en.lproj" / "Other.strings", bytesOf("\"k\" = \"other\";"));
        files->writeAtomically(dir.path / "logo.png", bytesOf("png"));
        files->writeAtomically(dir.path / "data.json", bytesOf("{}"));
        files->writeAtomically(dir.path / "Localizable.strings", bytesOf("\"top\" = \"level\";"));
    }
    TempFolder dir;
};
}  // namespace

TEST_F(BundleTest, OpensOnlyFolders) {
    EXPECT_NE(Bundle::open(dir.path), nullptr);
    // A file path and a missing path both give nullptr.
    EXPECT_EQ(Bundle::open(dir.path / "logo.png"), nullptr);
    EXPECT_EQ(Bundle::open(dir.path / "missing"), nullptr);
}

TEST_F(BundleTest, FindsResourcesByNameAndExtension) {
    auto bundle = Bundle::open(dir.path);
    EXPECT_EQ(bundle->pathForResource("logo", "png"), dir.path / "logo.png");
    EXPECT_EQ(bundle->pathForResource("vi", "lproj"), dir.path / "vi.lproj");
    EXPECT_EQ(bundle->pathForResource("Other", "strings", "en.lproj"), dir.path / "en.lproj" / "Other.strings");
    // A language folder that does not exist, a wrong extension, and any name or subfolder
    // containing .. all give no path.
    EXPECT_FALSE(bundle->pathForResource("id", "lproj"));
    EXPECT_FALSE(bundle->pathForResource("logo", "jpg"));
    EXPECT_FALSE(bundle->pathForResource("../logo", "png"));
    EXPECT_FALSE(bundle->pathForResource("..", ""));
    EXPECT_FALSE(bundle->pathForResource("Other", "strings", "../x"));
    // Only the top-level json file is listed, and the localizations are the names of the .lproj
    // folders.
    EXPECT_EQ(bundle->pathsForResources("json"), (std::vector<Path>{dir.path / "data.json"}));
    EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"en", "vi"}));
}

TEST_F(BundleTest, LooksUpTextsByLanguageAndFallsBackToTheKey) {
    auto bundle = Bundle::open(dir.path);
    EXPECT_EQ(bundle->localizedString("accept_key", "", "Localizable", "en"), "Accept");
    EXPECT_EQ(bundle->localizedString("accept_key", "", "Localizable", "vi"), "Đồng ý");
    // There is no id.lproj, so the key itself comes back.
    EXPECT_EQ(bundle->localizedString("accept_key", "", "Localizable", "id"), "accept_key");
    EXPECT_EQ(bundle->localizedString("missing", "", "Localizable", "en"), "missing");
    // A non-empty default text takes the place of the key as the fallback.
    EXPECT_EQ(bundle->localizedString("missing", "Fallback", "Localizable", "en"), "Fallback");
    EXPECT_EQ(bundle->localizedString("k", "", "Other", "en"), "other");
    // With only the key given, the top-level Localizable.strings answers.
    EXPECT_EQ(bundle->localizedString("top"), "level");

    // A language folder opened as a bundle has its tables at the top.
    auto vi = Bundle::open(*bundle->pathForResource("vi", "lproj"));
    EXPECT_EQ(vi->localizedString("accept_key", "", "Localizable"), "Đồng ý");
    // An empty table name also reads Localizable; vi has no Other.strings, so k comes back.
    EXPECT_EQ(vi->localizedString("accept_key", "", ""), "Đồng ý");
    EXPECT_EQ(vi->localizedString("k", "", "Other"), "k");
}

TEST_F(BundleTest, TablesAreReadAnewOnEveryLookup) {
    auto en = Bundle::open(dir.path / "en.lproj");
    EXPECT_EQ(en->localizedString("accept_key"), "Accept");
    FileManager::shared()->writeAtomically(dir.path / "en.lproj" / "Localizable.strings",
                                           bytesOf("\"accept_key\" = \"OK\";"));
    // The rewritten text is seen without reopening the bundle.
    EXPECT_EQ(en->localizedString("accept_key"), "OK");
    // A malformed table counts as missing.
    FileManager::shared()->writeAtomically(dir.path / "en.lproj" / "Localizable.strings", bytesOf("\"accept_key\" ="));
    EXPECT_EQ(en->localizedString("accept_key"), "accept_key");
    // stringsTable also gives no value for the malformed file.
    EXPECT_FALSE(en->stringsTable());
}
