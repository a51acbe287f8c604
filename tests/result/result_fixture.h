/*
 * Gives the result-screen tests a shared stage: each test runs on a virtual clock that starts at
 * 1000 seconds, with the main screen reset and the window given a 47-point top and 34-point bottom
 * safe area. show() presents a TVXResultCollectionVC full screen over the host and settles the
 * main queue. cellAt() lays the view out before it fetches a cell. movie() records the liveness
 * clip into the test's own temporary folder at most once. The theme types supply colours and a
 * primary button style through KYCResourceProvider, and ResultResources can switch both off with
 * its themed flag.
 */
#pragma once
// The result screen on a window, a virtual clock, and a short liveness movie recorded by the
// camera's movie output (red, then green, then blue).

#include <gtest/gtest.h>

#include "core/ekyc_entity.h"
#include "platform/ui/application.h"
#include "result/result_vc.h"
#include "testkit/virtual_time.h"
#include "tests/flow/flow_fixture.h"
#include "tests/platform/foundation/temp_folder.h"
#include "tests/platform/media/recorded_movie.h"

namespace tvx::testing {

// A solid w×h picture; shade changes only the first colour component, so tests can tell pictures
// apart by reading a single pixel.
inline TVXImage picture(int w, int h, double shade = 0.5) {
    return platform::UIImage::filled(w, h, platform::UIColor(shade, 0.3, 0.6, 1));
}

// A colour provider with what the media cell and the footer need to look themed.
struct ResultColors : KYCColorProvider {
    std::optional<platform::UIColor> textPrimaryColor() const override { return platform::UIColor(0.1, 0.1, 0.1, 1); }
    std::optional<platform::UIColor> backgroundColor() const override { return platform::UIColor(1, 1, 1, 1); }
    std::optional<platform::UIColor> surfaceColor() const override { return platform::UIColor(0.95, 0.95, 0.97, 1); }
    std::optional<platform::UIColor> primaryColor() const override { return platform::UIColor(0.0, 0.35, 0.75, 1); }
    std::optional<platform::UIColor> textOnPrimaryColor() const override { return platform::UIColor(1, 1, 1, 1); }
    // Same value as the primary colour; ResultScreen's selectedTitle finds the selected tab by
    // comparing each button's background with this value.
    std::optional<platform::UIColor> resultTabSelectedBackgroundColor() const override {
        return platform::UIColor(0.0, 0.35, 0.75, 1);
    }
    std::optional<platform::UIColor> resultTabSelectedTextColor() const override { return platform::UIColor(1, 1, 1, 1); }
};
// Styles only the primary button: a white title on the primary blue with 12-point corners.
struct ResultButtons : KYCButtonStyleProvider {
    std::optional<TVXButtonConfigurable> primaryButton() const override {
        TVXButtonConfigurable style;
        style.titleColor = platform::UIColor(1, 1, 1, 1);
        style.backgroundColor = platform::UIColor(0.0, 0.35, 0.75, 1);
        style.cornerRadius = 12;
        return style;
    }
};
struct ResultResources : KYCResourceProvider {
    // When false, colors() and buttonStyles() return null. Images, animations, popups and the
    // localisation bundle are null either way.
    bool themed = true;
    std::shared_ptr<KYCColorProvider> colors() const override {
        return themed ? std::make_shared<ResultColors>() : nullptr;
    }
    std::shared_ptr<KYCImageProvider> images() const override { return nullptr; }
    std::shared_ptr<KYCAnimationProvider> jsons() const override { return nullptr; }
    std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const override {
        return themed ? std::make_shared<ResultButtons>() : nullptr;
    }
    std::shared_ptr<KYCPopupStyleProvider> popupStyles() const override { return nullptr; }
    std::shared_ptr<platform::Bundle> localizationBundle() const override { return nullptr; }
};

class ResultScreenTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        // Time starts at 1000 s on the virtual clock; the tab-debounce tests move this clock by
        // hand between taps.
        clock = testkit::installVirtualTime(platform::seconds(1000));
        // Reset before and after each test so one test's screen settings don't carry into the
        // next; downscaling reads the main screen's scale.
        platform::UIScreen::main().reset();
        // The 34-point bottom inset reappears in the footer inset checks.
        window->setSafeAreaInsets({47, 0, 34, 0});
    }
    void TearDown() override {
        platform::UIScreen::main().reset();
        // Reverse of set-up: real time comes back before the flow fixture tears down.
        testkit::restoreRealTime();
        FlowTest::TearDown();
    }
    // A three-second movie, recorded once per test that asks.
    std::filesystem::path movie() {
        auto url = folder.path / "liveness.mp4";
        // An existing file is reused, so tests that call movie() twice (once to set the URL, once
        // to compare it) record only once.
        if (std::filesystem::exists(url)) return url;
        MovieRig rig(std::make_shared<ColourFrames>(std::vector{kRed, kGreen, kBlue}, 10, 80, 60));
        auto outcome = rig.record(*clock, url, 30, std::chrono::milliseconds(100));
        // A failed recording is a non-fatal expectation; the path is still returned and the test
        // goes on with a missing file.
        EXPECT_TRUE(outcome && !outcome->error);
        return url;
    }
    // The screen shown over the host (presented full screen) and laid out.
    std::shared_ptr<TVXResultCollectionVC> show(std::shared_ptr<EKYCEntity> model,
                                                std::shared_ptr<TVXResultCollectionVC> screen = nullptr) {
        // A null screen gets a plain TVXResultCollectionVC; tests pass subclasses to override cell
        // classes or footer pinning.
        if (!screen) screen = std::make_shared<TVXResultCollectionVC>();
        screen->model = std::move(model);
        screen->modalPresentationStyle = platform::UIModalPresentationStyle::fullScreen;
        // Presented without animation and then settled, so the screen has appeared and been laid
        // out by the time show() returns.
        host->present(screen, false);
        settle();
        return screen;
    }
    void settle() {
        auto& q = platform::MainQueue::shared();
        // Drain, advance half a second so delayed work becomes due, then drain again to run it;
        // layout last so cell frames are current.
        q.drain();
        q.advance(platform::seconds(0.5));
        q.drain();
        window->layoutIfNeeded();
    }
    template <class Cell>
    std::shared_ptr<Cell> cellAt(const std::shared_ptr<TVXResultCollectionVC>& screen, int section, int item = 0) {
        // Layout first so the collection view has created its cells; a cell of another class comes
        // back null from the dynamic cast.
        screen->view()->layoutIfNeeded();
        return std::dynamic_pointer_cast<Cell>(screen->collectionView()->cellForItem({section, item}));
    }

    std::shared_ptr<platform::VirtualClock> clock;
    TempFolder folder;
};

}  // namespace tvx::testing
