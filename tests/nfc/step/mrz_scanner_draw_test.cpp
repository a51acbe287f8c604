// The MRZ scanner screen drawn as the user sees it, in a phone-sized window with a status bar and a
// home indicator, over a back camera that films one flat colour: the picture shows undimmed inside
// the rounded scanning frame and dimmed around it, and the four corner brackets are drawn in the
// host's secondary colour, or white without one. The pictures are left in build/snapshots/.

#include <gtest/gtest.h>

#include <cmath>

#include "core/resource_provider.h"
#include "nfc/step/mrz_scanner_vc.h"
#include "platform/camera/preview_layer.h"
#include "testkit/snapshot/snapshot.h"
#include "tests/nfc/step/step_fixture.h"

namespace tvx {
namespace {

using platform::UIColor;
using testkit::pixelAt;
using testkit::RGBA;
using testing::NFCStepTest;

// What the camera films, and the same seen through the overlay (black at alpha 0.6).
const RGBA kCamera{40, 160, 220, 255};
const RGBA kDimmed{16, 64, 88, 255};

struct FlatColourCamera : platform::FrameSource {
    std::optional<platform::PixelBuffer> nextFrame() override {
        platform::PixelBuffer frame(640, 360);
        frame.fill(static_cast<std::uint8_t>(kCamera.b), static_cast<std::uint8_t>(kCamera.g),
                   static_cast<std::uint8_t>(kCamera.r));
        return frame;
    }
};

struct CornerColours : KYCColorProvider {
    std::optional<UIColor> secondaryColor() const override { return UIColor(1, 0.5, 0, 1); }
};
struct CornerResources : KYCResourceProvider {
    std::shared_ptr<KYCColorProvider> colors() const override { return std::make_shared<CornerColours>(); }
    std::shared_ptr<KYCImageProvider> images() const override { return nullptr; }
    std::shared_ptr<KYCAnimationProvider> jsons() const override { return nullptr; }
    std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const override { return nullptr; }
    std::shared_ptr<KYCPopupStyleProvider> popupStyles() const override { return nullptr; }
    std::shared_ptr<platform::Bundle> localizationBundle() const override { return nullptr; }
};

class MRZScannerDrawTest : public NFCStepTest {};

TEST_F(MRZScannerDrawTest, TheCameraShowsClearInsideTheRoundedFrameDimmedAroundItUnderFourBrackets) {
    struct Case {
        const char* name;
        bool injected;
        RGBA corners;
    } cases[] = {
        {"mrz-scanner", false, {255, 255, 255, 255}},
        {"mrz-scanner-secondary-colour", true, {255, 128, 0, 255}},
    };
    platform::CaptureDeviceRegistry::shared().bindFrameSource("back-wide", std::make_shared<FlatColourCamera>());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVXResources::setResource(c.injected ? std::make_shared<CornerResources>() : nullptr);
        auto scanner = MRZScannerVC::create();
        host->present(scanner, false);
        runFor(1);
        window->layoutIfNeeded();
        ASSERT_GT(window->safeAreaInsets().top, 0);
        auto preview = scanner->mrzScanner()->previewLayer();
        ASSERT_TRUE(preview && preview->videoDimensions().width > 0);
        testkit::snapshot(window, testkit::snapshotPath("nfc/" + std::string(c.name)));
        const auto pixels = testkit::snapshotPixels(window, 1);
        ASSERT_EQ(pixels.width(), 390);
        ASSERT_EQ(pixels.height(), 844);

        const auto f = scanner->scanningAreaView()->frameInWindow();
        const double w = f.width(), h = f.height();
        // A point given in the frame's own coordinates, as the pixel that holds it.
        auto at = [&](double x, double y) {
            return pixelAt(pixels, static_cast<int>(std::floor(f.minX() + x)), static_cast<int>(std::floor(f.minY() + y)));
        };
        EXPECT_TRUE(at(w / 2, h / 2).near(kCamera, 3));
        EXPECT_TRUE(at(w / 2, -20).near(kDimmed, 3));      // above the frame
        EXPECT_TRUE(at(w / 2, h + 20).near(kDimmed, 3));   // below it, above the status line
        EXPECT_TRUE(at(-10, h / 2).near(kDimmed, 3));      // beside it
        EXPECT_TRUE(at(1.5, 1.5).near(kDimmed, 6));        // the frame's corner, outside its rounding
        EXPECT_TRUE(at(6, 50).near(kCamera, 3));           // inside the frame, between two brackets

        // Each bracket: an arm along each of its two edges.
        struct Arm {
            const char* corner;
            double x, y;
        } arms[] = {
            {"top left, down", 2, 15},         {"top left, across", 15, 2},
            {"top right, across", w - 15, 2},  {"top right, down", w - 2, 15},
            {"bottom right, up", w - 2, h - 15}, {"bottom right, across", w - 15, h - 2},
            {"bottom left, across", 15, h - 2}, {"bottom left, up", 2, h - 15},
        };
        for (const auto& arm : arms) EXPECT_TRUE(at(arm.x, arm.y).near(c.corners, 6)) << arm.corner;
        // The arms end 20 points from the corner (round caps reach 2 further).
        EXPECT_TRUE(at(2, 25).near(kCamera, 3));
        EXPECT_TRUE(at(w - 25, h - 2).near(kCamera, 3));

        scanner->closeButton()->tap();
        ASSERT_TRUE(waitFor([&] { return host->presentedViewController() == nullptr; }, 3));
    }
}

}  // namespace
}  // namespace tvx
