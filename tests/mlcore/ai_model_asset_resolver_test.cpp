/*
 * Tests for the model asset resolver on small folder trees built under a per-test temporary root.
 * Each tree holds compiled .mlmodelc folders and .mlmodel source files placed in the main bundle,
 * framework roots, resource folders and plug-ins. The tests check which path wins, that nested and
 * hidden entries are handled, and that repeated or missing roots are tolerated. A last test
 * resolves against the running process's own environment.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "mlcore/ai_model_asset_resolver.h"

using namespace tvx;
namespace fs = std::filesystem;

namespace {
struct ResolverTree : ::testing::Test {
    void SetUp() override {
        // The process id and test name keep roots apart across runs and tests. Removing first
        // clears any tree left by an earlier run.
        root = fs::temp_directory_path() / ("tvx-resolver-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path dir(const std::string& rel) {
        fs::create_directories(root / rel);
        return root / rel;
    }
    fs::path file(const std::string& rel) {
        fs::create_directories((root / rel).parent_path());
        // Writes one byte of content, so the entry is a real, non-empty file.
        std::ofstream(root / rel) << "x";
        return root / rel;
    }
    AIModelAssetResolver::Environment env(const std::string& main) {
        AIModelAssetResolver::Environment e;
        // Only the main bundle is set, with no separate resource folder. Tests add frameworks,
        // bundles and plug-ins themselves.
        e.mainBundle = {dir(main), std::nullopt};
        return e;
    }
    fs::path root;
};
}  // namespace

TEST_F(ResolverTree, CompiledModelWinsOverSourceInOneBundle) {
    auto e = env("app");
    const auto compiled = dir("app/Detect.mlmodelc");
    file("app/Detect.mlmodel");
    EXPECT_EQ(AIModelAssetResolver::resolveModelAssetURL("Detect", e), compiled);
}

TEST_F(ResolverTree, SourceFileFoundWhenNoCompiledFolder) {
    auto e = env("app");
    e.allFrameworks.push_back({dir("fw"), dir("fw/Resources")});
    const auto source = file("fw/Resources/Quality.mlmodel");
    EXPECT_EQ(AIModelAssetResolver::resolveModelAssetURL("Quality", e), source);
}

// The walk returns the .mlmodelc folder itself, not the model.bin file inside it.
TEST_F(ResolverTree, NestedCompiledFolderFoundByTheWalkAsTheFolderItself) {
    auto e = env("app");
    e.allFrameworks.push_back({dir("fw"), std::nullopt});
    const auto nested = dir("fw/models/v2/Detect.mlmodelc");
    file("fw/models/v2/Detect.mlmodelc/model.bin");
    EXPECT_EQ(AIModelAssetResolver::resolveModelAssetURL("Detect", e), nested);
}

// A match inside a hidden folder, a hidden file name, and a bare extension with no stem are all
// not found. So are an empty name and an absent one.
TEST_F(ResolverTree, HiddenMatchesAndEmptyNamesAreNotFound) {
    auto e = env("app");
    file("app/.cache/Detect.mlmodelc");
    file("app/.Hidden.mlmodel");
    file("app/sub/.mlmodelc");
    EXPECT_FALSE(AIModelAssetResolver::resolveModelAssetURL("Detect", e));
    EXPECT_FALSE(AIModelAssetResolver::resolveModelAssetURL(".Hidden", e));
    EXPECT_FALSE(AIModelAssetResolver::resolveModelAssetURL("", e));
    EXPECT_FALSE(AIModelAssetResolver::resolveModelAssetURL("Missing", e));
}

TEST_F(ResolverTree, MainBundleListedTwiceIsSearchedOnceAndMissingRootsAreSkipped) {
    auto e = env("app");
    // The trailing "./" names the same folder as the main bundle. A missing framework root must
    // not stop the search from reaching the plug-ins.
    e.allBundles.push_back({root / "app/./", std::nullopt});
    e.allFrameworks.push_back({root / "does-not-exist", std::nullopt});
    e.builtInPlugInsURL = dir("plugins");
    const auto plugin = dir("plugins/p/Face.mlmodelc");
    EXPECT_EQ(AIModelAssetResolver::resolveModelAssetURL("Face", e), plugin);
}

TEST(Resolver, ProcessEnvironmentStartsWithTheExecutableFolder) {
    const auto e = AIModelAssetResolver::currentEnvironment();
    EXPECT_FALSE(e.mainBundle.bundleURL.empty());
    EXPECT_FALSE(AIModelAssetResolver::resolveModelAssetURL("TavrexNoSuchModel-7f3a"));
}
