// The built-in NFC screen: which step card is usable in each view state and mode, the completion
// marks, when the skip button shows, the chip-position picture, and the lifecycle forwarding.

#include <gtest/gtest.h>

#include "network/image_view.h"
#include "nfc/step/nfc_vc.h"
#include "tests/nfc/step/step_fixture.h"

namespace tvx {
namespace {

using testing::NFCStepTest;
using testing::specimenMRZ;
using V = NFCViewState;

// show presents a screen for the given state object and runs half a second so that it has loaded
// and appeared. look reads whether each card is enabled and whether its completion mark is
// visible.
class NFCScreenTest : public NFCStepTest {
protected:
    std::shared_ptr<TVXNFCVC> show(const std::shared_ptr<TVXFlowNFCStep>& injection) {
        auto screen = std::make_shared<TVXNFCVC>();
        screen->injection = injection;
        host->present(screen, false);
        runFor(0.5);
        return screen;
    }
    struct Look {
        bool mrzEnabled, nfcEnabled, mrzMark, nfcMark;
        // The defaulted comparison lets EXPECT_EQ compare all four flags at once.
        friend bool operator==(const Look&, const Look&) = default;
    };
    static Look look(TVXNFCVC& screen) {
        return {screen.mrzButton()->isEnabled, screen.nfcButton()->isEnabled, !screen.mrzCompletionIndicator()->isHidden(),
                !screen.nfcCompletionIndicator()->isHidden()};
    }
};

// The specimen MRZ without an expiry date; it makes a full-flow state object that still starts at
// idleMRZ.
MRZResult withoutExpiry() {
    auto mrz = specimenMRZ();
    mrz.expiryDate.reset();
    return mrz;
}

// Sending idleNFC always enables only the chip card and shows the MRZ mark, even in the standalone
// case with no MRZ, so the mark follows the view state. A ready MRZ starts the screen in that look
// straight away.
TEST_F(NFCScreenTest, StepCardsFollowTheViewState) {
    struct Case {
        const char* name;
        std::optional<MRZResult> mrz;
        Look first;
        Look afterIdleNFC;
    } cases[] = {
        {"standalone", std::nullopt, {true, false, false, false}, {false, true, true, false}},
        {"full flow, ready MRZ", specimenMRZ(), {false, true, true, false}, {false, true, true, false}},
        {"full flow, MRZ without expiry", withoutExpiry(), {true, false, false, false}, {false, true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto injection = NFCSectionInjection::create(c.mrz, std::nullopt);
        auto screen = show(injection);
        EXPECT_EQ(look(*screen), c.first);
        injection->currentViewState().send(V::idleNFC);
        runFor(0.1);
        EXPECT_EQ(look(*screen), c.afterIdleNFC);
        // Dismissing and running half a second lets the next case present its screen on a clear
        // host.
        host->dismiss(false);
        runFor(0.5);
    }
}

// The chip mark shows even in idleMRZ once the session state is completed, while the cards follow
// the view state.
TEST_F(NFCScreenTest, CompletedReadShowsTheChipMarkBackInIdleMRZ) {
    auto injection = NFCSectionInjection::create(std::nullopt, std::nullopt);
    auto screen = show(injection);
    injection->setMRZResult(specimenMRZ());
    injection->currentState.send(NFCSessionState::completed());
    injection->currentViewState().send(V::idleMRZ);
    runFor(0.1);
    EXPECT_EQ(look(*screen), (Look{true, false, true, true}));
}

// A host's state object that is not the built-in one never counts as a usable MRZ.
struct HostInjection : NFCInjectionProtocol {
    // Starts at idleMRZ; isFullFlow and mrzResult still report a ready full flow, which the test
    // shows the screen ignores.
    platform::CurrentValueSubject<NFCViewState> subject{NFCViewState::idleMRZ};
    platform::CurrentValueSubject<NFCViewState>& currentViewState() override { return subject; }
    NFCSessionState currentNFCState() const override { return NFCSessionState::idle(); }
    bool isFullFlow() const override { return true; }
    std::optional<MRZResult> mrzResult() const override { return specimenMRZ(); }
    void setOnFlowComplete(Completion) override {}
    Completion onFlowComplete() const override { return nullptr; }
    void handleMRZTap(std::shared_ptr<UIViewController>) override {}
    void handleNFCTap() override {}
    void resetForCleanup() override {}
};

// Despite a ready MRZ and full-flow mode, the screen looks like a standalone step waiting for a
// scan.
TEST_F(NFCScreenTest, HostStateObjectIsNeverUsable) {
    auto screen = show(std::make_shared<HostInjection>());
    EXPECT_EQ(look(*screen), (Look{true, false, false, false}));
}

// The button exists only with a session answer, isSkipNfc set and the full flow. A tap calls
// didTapSkipButton exactly once.
TEST_F(NFCScreenTest, SkipButtonOnlyInTheFullFlowWhenTheSessionAllowsIt) {
    struct Case {
        const char* name;
        bool session, skip, fullFlow, shown;
    } cases[] = {
        {"allowed", true, true, true, true},
        {"standalone", true, true, false, false},
        {"not allowed", true, false, true, false},
        {"no session answer", false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session->setAPIKey("KEY");
        if (c.session) {
            openSession([&](SDKConfig& config) { config.isSkipNfc = c.skip; });
        } else {
            // Removing the usecase leaves the screen with no session answer.
            session->network()->setSectionResponseUsecase(nullptr);
        }
        auto injection = NFCSectionInjection::create(c.fullFlow ? std::optional(specimenMRZ()) : std::nullopt, std::nullopt);
        auto screen = show(injection);
        ASSERT_EQ(screen->skipButton() != nullptr, c.shown);
        if (screen->skipButton()) {
            int skips = 0;
            screen->didTapSkipButton = [&] { ++skips; };
            runFor(0.1);
            EXPECT_TRUE(screen->skipButton()->tap());
            EXPECT_EQ(skips, 1);
            // The fallback style: bordered, 4-pt corners.
            EXPECT_EQ(screen->skipButton()->layer()->borderWidth, 1);
            EXPECT_EQ(screen->skipButton()->layer()->cornerRadius, 4);
        }
        host->dismiss(false);
        runFor(0.5);
    }
}

TEST_F(NFCScreenTest, PresentedAloneTheSkipButtonAndTheCardsKeepToTheWindowsSafeArea) {
    // The screen loads before it is in the window, when it has no insets of its own yet.
    struct Case {
        const char* name;
        platform::UIEdgeInsets insets;
    } cases[] = {
        {"portrait, home indicator", {47, 0, 34, 0}},
        {"landscape, side insets", {0, 47, 21, 47}},
        {"no insets", {0, 0, 0, 0}},
    };
    // The 844-point height fixes the numbers below: with a 21-point bottom inset the skip button
    // ends at 844 - 21 - 24 = 799, and with no insets it ends at 820.
    const auto bounds = window->bounds();
    ASSERT_EQ(bounds.height(), 844);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->setSafeAreaInsets(c.insets);
        openSession([](SDKConfig& config) { config.isSkipNfc = true; });
        auto screen = std::make_shared<TVXNFCVC>();
        screen->injection = NFCSectionInjection::create(specimenMRZ(), std::nullopt);
        // Full-screen presentation makes the screen's view cover the whole window, as asserted
        // below.
        screen->modalPresentationStyle = platform::UIModalPresentationStyle::fullScreen;
        host->present(screen, false);
        runFor(0.5);
        // Forces a layout pass so the frames take the window's insets into account.
        window->layoutIfNeeded();
        ASSERT_EQ(screen->view()->frameInWindow(), bounds);
        ASSERT_TRUE(screen->skipButton());
        const auto skip = screen->skipButton()->frameInWindow();
        EXPECT_DOUBLE_EQ(skip.maxY(), bounds.height() - c.insets.bottom - 24);  // 786 on the phone
        EXPECT_DOUBLE_EQ(skip.height(), 52);
        // The cards' row runs from the safe area's leading edge to its trailing edge, less the padding.
        auto cards = screen->mrzButton()->superview()->superview();
        ASSERT_TRUE(cards);
        const auto row = cards->frameInWindow();
        // With 47-point side insets the row starts at 47 + 16 = 63 points.
        EXPECT_DOUBLE_EQ(row.minX(), c.insets.left + 16);
        EXPECT_DOUBLE_EQ(row.maxX(), bounds.width() - c.insets.right - 16);
        host->dismiss(false);
        runFor(0.5);
    }
}

// The session's chip-position address is attached to the guide picture. setDeviceImage attaches
// any address it is given, and with no address and no session answer it attaches an empty one.
TEST_F(NFCScreenTest, GuidePictureIsTheSessionsChipPosition) {
    session->setAPIKey("KEY");
    openSession([&](SDKConfig& config) { config.showNfcPosition = "http://127.0.0.1:9/images/nfc_position.jpg"; });
    auto screen = show(NFCSectionInjection::create(std::nullopt, std::nullopt));
    EXPECT_EQ(attachedImageAddress(*screen->guideImageView()), "http://127.0.0.1:9/images/nfc_position.jpg");

    auto view = std::make_shared<platform::UIImageView>();
    setDeviceImage(view, std::string("http://127.0.0.1:9/images/other.jpg"));
    EXPECT_EQ(attachedImageAddress(*view), "http://127.0.0.1:9/images/other.jpg");
    session->network()->setSectionResponseUsecase(nullptr);
    setDeviceImage(view, std::nullopt);
    EXPECT_EQ(attachedImageAddress(*view), "");
}

// The read starts when the screen appears in the full flow. Presenting the same screen again after
// a dismissal must not start a second session or a second completion.
TEST_F(NFCScreenTest, AppearanceStartsTheFullFlowReadOnce) {
    openServiceSession();
    makeStep(specimenMRZ());
    auto screen = std::make_shared<TVXNFCVC>();
    screen->injection = step;
    host->present(screen, false);
    ASSERT_TRUE(waitFor([&] { return completions > 0; }));
    host->dismiss(false);
    runFor(0.5);
    host->present(screen, false);  // shown again: no second automatic attempt
    runFor(3);
    EXPECT_EQ(reader->sessions.size(), 1u);
    EXPECT_EQ(completions, 1);
}

}  // namespace
}  // namespace tvx
