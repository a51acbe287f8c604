// Photos from the library, of every size phones and cameras make, through the real picker and
// the photo library to the picture the document step stores: scaled so that the longer side is
// 1536, its content where it was. Photos no camera makes are refused, as a pick without a picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "capture/document_step_environment.h"
#include "platform/ui/application.h"
#include "platform/ui/photo_picker.h"
#include "platform/ui/ui_image.h"
#include "tests/platform/ui/key_window.h"
#include "testkit/chip/hostile_files.h"
#include "testkit/fixtures/photo_files.h"
#include "testkit/virtual_time.h"

namespace tvx {
namespace {

using testkit::JpegInk;

struct Photo {
    std::string name;  // also the file's name in its own library folder
    int width, height;
    bool stored;  // false: refused from its header
};

const Photo kPhotos[] = {
    {"12mp.jpg", 4000, 3000, true},        {"24mp.jpg", 6000, 4000, true},
    {"48mp.jpg", 8000, 6000, true},        {"108mp.jpg", 12000, 9000, true},
    {"48mp.png", 8000, 6000, true},        {"portrait.jpg", 3000, 4000, true},
    {"grey.jpg", 4000, 3000, true},        {"cmyk.jpg", 4000, 3000, true},
    {"small.jpg", 1200, 900, true},        {"bomb.jpg", 60000, 60000, false},
    {"bomb.png", 60000, 60000, false},
};

struct PhotoImport : testkit::VirtualTimeTest {
    // The photos are written once for the suite, each into a library folder of its own.
    static void SetUpTestSuite() {
        folder() = std::filesystem::temp_directory_path() / ("tvx-photo-import-" + std::to_string(::getpid()));
        for (const auto& p : kPhotos) {
            const auto rows = testkit::quadrantRows(p.width, p.height);
            Bytes file;
            if (p.name == "bomb.jpg") file = testkit::arithmeticCodedJpeg(p.width, p.height);
            else if (p.name == "bomb.png") file = testkit::pngWithClaimedSize(p.width, p.height);
            else if (p.name.ends_with(".png")) file = testkit::pngPhoto(p.width, p.height, rows);
            else if (p.name == "grey.jpg") file = testkit::jpegPhoto(p.width, p.height, JpegInk::grey, rows);
            else if (p.name == "cmyk.jpg") file = testkit::jpegPhoto(p.width, p.height, JpegInk::adobeCmyk, rows);
            else file = testkit::jpegPhoto(p.width, p.height, JpegInk::rgb, rows);
            const auto dir = libraryOf(p);
            std::filesystem::create_directories(dir);
            std::ofstream(dir / p.name, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                                 static_cast<std::streamsize>(file.size()));
        }
    }
    static void TearDownTestSuite() {
        platform::PHPickerViewController::setLibraryFolder({});
        std::filesystem::remove_all(folder());
    }
    static std::filesystem::path& folder() {
        static std::filesystem::path f;
        return f;
    }
    // A library holding only this photo (the picker reads every picture of its library).
    static std::filesystem::path libraryOf(const Photo& photo) { return folder() / photo.name; }

    void SetUp() override {
        VirtualTimeTest::SetUp();
        platform::UIApplication::shared().reset();
    }
    void TearDown() override {
        platform::UIApplication::shared().reset();
        VirtualTimeTest::TearDown();
    }
    void pump() {
        auto& main = platform::MainQueue::shared();
        main.drain();
        main.advance(platform::seconds(2));
        main.drain();
    }

    // Picks the photo in the real picker; what the library hands on, or none.
    std::optional<TVXImage> pick(const Photo& photo) {
        platform::PHPickerViewController::setLibraryFolder(libraryOf(photo));
        auto screen = platform::UIViewController::create();
        auto window = makeKeyWindow(screen);
        TVXPhotoLibrary library;
        std::optional<std::optional<TVXImage>> picked;
        library.presentPicker(screen, [&](std::optional<TVXImage> p) { picked = std::move(p); });
        pump();
        auto picker = std::dynamic_pointer_cast<platform::PHPickerViewController>(screen->presentedViewController());
        EXPECT_TRUE(picker);
        if (!picker) return std::nullopt;
        EXPECT_EQ(picker->items().size(), 1u);
        picker->pick(0);
        pump();
        EXPECT_TRUE(picked) << "the picker did not finish";
        EXPECT_FALSE(screen->presentedViewController());
        if (!picked || !*picked) return std::nullopt;
        return library.prepareImportedImage(**picked);
    }
};

TEST_F(PhotoImport, EveryCameraPhotoIsStoredScaledWithItsContent) {
    for (const auto& photo : kPhotos) {
        SCOPED_TRACE(photo.name);
        const auto stored = pick(photo);
        if (!photo.stored) {
            EXPECT_FALSE(stored);
            continue;
        }
        ASSERT_TRUE(stored && *stored);
        const platform::Bitmap* bitmap = (*stored)->bitmap();
        ASSERT_TRUE(bitmap);
        // The longer side is 1536 (or the photo's own when smaller), the shape kept to a pixel.
        const int longer = std::max(photo.width, photo.height), shorter = std::min(photo.width, photo.height);
        const double scale = longer > 1536 ? 1536.0 / longer : 1.0;
        const int storedLonger = std::max(bitmap->width, bitmap->height), storedShorter = std::min(bitmap->width, bitmap->height);
        EXPECT_EQ(storedLonger, static_cast<int>(longer * scale));
        EXPECT_NEAR(storedShorter, shorter * scale, 1.0);
        EXPECT_EQ(bitmap->width > bitmap->height, photo.width > photo.height);
        EXPECT_EQ((*stored)->scale(), 1.0);
        // Each quadrant's colour at its centre, and on both sides of the middle lines.
        const bool grey = photo.name == "grey.jpg";
        for (int q = 0; q < 4; ++q) {
            const auto c = testkit::quadrantColour(q);
            const int want[3] = {grey ? c.g : c.b, c.g, grey ? c.g : c.r};  // B, G, R
            const int w = bitmap->width, h = bitmap->height;
            const int xs[] = {w / 4 + (q % 2) * w / 2, (q % 2) ? w / 2 + 12 : w / 2 - 13};
            const int ys[] = {h / 4 + (q / 2) * h / 2, (q / 2) ? h / 2 + 12 : h / 2 - 13};
            for (int x : xs) {
                for (int y : ys) {
                    const std::uint8_t* p = bitmap->bgra.data() + (static_cast<std::size_t>(y) * w + x) * 4;
                    for (int ch = 0; ch < 3; ++ch)
                        EXPECT_NEAR(p[ch], want[ch], 8) << "quadrant " << q << " at " << x << ", " << y;
                    EXPECT_EQ(p[3], 255);
                }
            }
        }
    }
}

}  // namespace
}  // namespace tvx
