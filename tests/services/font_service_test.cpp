/*
 * Tests the font service's fallback rules and its configuration of custom face names for regular,
 * medium and bold. It also tests clearing that configuration, availability checks, raw weight
 * parsing, registering faces from font files in a bundle, and the scaled text styles. Configuring
 * and clearing are each followed by waitForStorage before the synchronous state is read. Tests
 * that need a real face use the installed DejaVu Sans and skip when it is absent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/constants.h"
#include "platform/foundation/bundle.h"

#include <condition_variable>
#include <unistd.h>
#include "services/font_service.h"

using namespace tvx;
using namespace tvx::platform;

namespace {
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Blocks until the asynchronous query has called back, ignoring its answer, so earlier configuring
// or clearing has been handled before the test reads state.
void waitForStorage() {
    bool done = false;
    std::mutex m;
    std::condition_variable cv;
    TVXFontService::areFontsConfiguredAsync([&](bool) {
        std::lock_guard<std::mutex> l(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return done; });
}

// A copy of an installed face renamed to `name` (same length as "DejaVuSans"), so that it is a
// font the system does not know yet.
std::filesystem::path renamedFace(const std::filesystem::path& dir, const std::string& name) {
    std::ifstream in(kDejaVu, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each search resumes past the text just written, so a replacement is never matched again.
    auto replaceAll = [&](const std::string& from, const std::string& to) {
        for (std::size_t p = bytes.find(from); p != std::string::npos; p = bytes.find(from, p + to.size()))
            bytes.replace(p, from.size(), to);
    };
    // Builds the name as two-byte big-endian characters, the form TrueType name tables also use,
    // by putting a zero byte before each ASCII byte.
    auto wide = [](const std::string& s) {
        std::string w;
        for (char c : s) {
            w.push_back('\0');
            w.push_back(c);
        }
        return w;
    };
    // Because the new name has the same length, every offset and length in the file stays valid.
    replaceAll("DejaVuSans", name);
    replaceAll(wide("DejaVuSans"), wide(name));
    std::filesystem::create_directories(dir);
    auto out = dir / (name + ".ttf");
    std::ofstream(out, std::ios::binary) << bytes;
    return out;
}
}  // namespace

TEST(FontService, FallbacksConfigurationAndClearing) {
    TVXFontService::clearFontConfiguration();
    EXPECT_FALSE(TVXFontService::areFontsConfigured());
    // No Helvetica Neue here: the system font of the weight.
    auto medium = TVXFontService::font(TVXFontWeight::medium, 16);
    EXPECT_EQ(medium.pointSize(), 16);
    // Helvetica Neue Medium when the system has it, else the system font of that weight.
    EXPECT_EQ(medium, UIFont::named("HelveticaNeue-Medium", 16).value_or(UIFont::systemFont(16, UIFont::Weight::medium)));

    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu fonts installed";
    // Names go regular, medium, bold: the empty medium and the unknown bold fall back to system
    // fonts of their weight, while regular gets DejaVu Sans.
    TVXFontService::configureFonts({"DejaVuSans", "", "NoSuchFont"});
    waitForStorage();
    EXPECT_TRUE(TVXFontService::areFontsConfigured());  // empty names count
    EXPECT_EQ(TVXFontService::font(TVXFontWeight::regular, 14).fontName(), "DejaVuSans");
    EXPECT_EQ(TVXFontService::font(TVXFontWeight::medium, 14), UIFont::systemFont(14, UIFont::Weight::medium));
    EXPECT_EQ(TVXFontService::font(TVXFontWeight::bold, 14), UIFont::boldSystemFont(14));
    TVXFontService::clearFontConfiguration();
    waitForStorage();
    EXPECT_FALSE(TVXFontService::areFontsConfigured());
    EXPECT_TRUE(TVXFontService::font(TVXFontWeight::regular, 14).isSystemFont());
    // The installed face stays available after clearing; an empty name never is.
    EXPECT_TRUE(TVXFontService::isFontAvailable("DejaVuSans"));
    EXPECT_FALSE(TVXFontService::isFontAvailable(""));
    EXPECT_EQ(fontWeightFromRawValue("medium"), TVXFontWeight::medium);
    EXPECT_FALSE(fontWeightFromRawValue("light"));
}

TEST(FontService, FontFromBundleFileRegistersOnce) {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu fonts installed";
    // The process id keeps the directory apart from other runs.
    auto dir = std::filesystem::temp_directory_path() / ("tvx-fonts-" + std::to_string(::getpid()));
    renamedFace(dir, "TvxFixtur1");
    renamedFace(dir, "TvxFixtur2");
    auto bundle = Bundle::open(dir);
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(TVXFontService::isFontAvailable("TvxFixtur1"));
    // Asking for the face from its bundle file registers it with the system, and a second request
    // gives the same font.
    auto f = TVXFontService::font({"TvxFixtur1", bundle, "ttf"}, 20, UIFont::Weight::bold);
    EXPECT_EQ(f.fontName(), "TvxFixtur1");
    EXPECT_EQ(f.pointSize(), 20);
    EXPECT_TRUE(TVXFontService::isFontAvailable("TvxFixtur1"));
    EXPECT_EQ(TVXFontService::font({"TvxFixtur1", bundle, "ttf"}, 20, UIFont::Weight::bold), f);
    // Missing file: the system font of the weight.
    EXPECT_EQ(TVXFontService::font({"Missing", bundle, "ttf"}, 12, UIFont::Weight::bold), UIFont::boldSystemFont(12));
    EXPECT_EQ(TVXFontService::font({"Missing", bundle, "ttf"}, 12, UIFont::Weight::light),
              UIFont::systemFont(12, UIFont::Weight::light));
    // A file whose face has another name is registered but never gives that name.
    std::filesystem::copy_file(dir / "TvxFixtur2.ttf", dir / "Other.ttf");
    // Other.ttf holds the face named TvxFixtur2, so asking for Other registers the file yet falls
    // back, on the second request too.
    EXPECT_TRUE(TVXFontService::font({"Other", bundle, "ttf"}, 12, UIFont::Weight::regular).isSystemFont());
    EXPECT_TRUE(TVXFontService::font({"Other", bundle, "ttf"}, 12, UIFont::Weight::regular).isSystemFont());
    std::filesystem::remove_all(dir);
}

TEST(FontService, TextStylesScaleLikeFonts) {
    EXPECT_EQ(TVXFonts::headingLarge().pointSize(), TVXConstants::scaleForFont(28));
    EXPECT_EQ(TVXFonts::caption().pointSize(), TVXConstants::scaleForFont(12));
}
