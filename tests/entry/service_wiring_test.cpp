// The running session reaches the framework's own shared services: its message dialog for
// refusals and fatal flow errors, the bottom sheet for the back confirmation (with the step bar
// following the sheet's visibility), the screen protection and the session fonts switched on by
// the session and off by the teardown, and the loading and processing overlays. Everything runs
// on a virtual clock against the local service double.
#include <gtest/gtest.h>

#include "core/localization.h"
#include "entry/service_wiring.h"
#include "flow/step_navigation.h"
#include "network/image_download.h"
#include "network/usecases.h"
#include "platform/dispatch/clock.h"
#include "services/alert_service.h"
#include "services/bottom_sheet_service.h"
#include "services/font_service.h"
#include "services/overlay_service.h"
#include "services/screen_protection_service.h"
#include "services/session_bridge.h"
#include "testkit/service/service_double.h"
#include "testkit/virtual_time.h"
#include "tests/entry/host_stand_ins.h"
#include "tests/flow/flow_fixture.h"
#include "tests/service_double_suite.h"

namespace tvx {
namespace {

using namespace testing;

// A host theme whose primary button style gives the dialog its closing button.
struct PrimaryButton : KYCButtonStyleProvider {
    // Returns an engaged optional with a default configuration; the refusal test only needs it to
    // be present, and expects the dialog's button in the view tree only in the case that injects
    // this provider.
    std::optional<TVXButtonConfigurable> primaryButton() const override { return TVXButtonConfigurable{}; }
};
struct ButtonResources : HostResources {
    // A fresh provider on each call; the refusal test hands the theme to the session through
    // inject.
    std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const override { return std::make_shared<PrimaryButton>(); }
};

// The session, host and window come from the flow fixture, and double_ is the local service double
// the session talks to once keyAndBase points it there.
class WiredSession : public testing::WithServiceDouble<FlowTest> {
protected:
    // Runs once per suite, before any SetUp installs a virtual clock, so these two shared objects
    // are never first built while a test's virtual clock is current.
    static void SetUpTestSuite() {
        // Shared objects with queues of their own are made on the process clock.
        TVXDownloadImageService::shared();
        TVXSaveFileService::shared();
        WithServiceDouble::SetUpTestSuite();
    }
    // The order matters: the virtual clock goes in before FlowTest::SetUp so the main queue runs
    // on it, then every shared service and the double are reset so nothing carries over from the
    // previous test, and the entry wiring is installed before the failure callbacks are
    // registered.
    void SetUp() override {
        clock = testkit::installVirtualTime();
        platform::UIScreen::main().reset();
        FlowTest::SetUp();  // the main queue now runs on the virtual clock
        TVXBottomSheetService::shared()->reset();
        TVXOverlayService::shared()->reset();
        TVXSessionBridge::reset();
        double_->reset();
        installEntryWiring(*session);
        session->setClientUUID("CLIENT-1");
        session->onEKYCFailure([this](const std::optional<std::string>& r) { failureResult = r.value_or("<none>"); },
                               [this](const std::string& m) { failure = m; });
    }
    void TearDown() override {
        // The result of this wait is ignored: a session that never ends makes the teardown go on
        // after the 20-second budget rather than fail here.
        settle([&] { return !session->isCleaningUp() && !host->presentedViewController(); });
        FlowTest::TearDown();
        TVXBottomSheetService::shared()->reset();
        TVXOverlayService::shared()->reset();
        TVXSessionBridge::reset();
        platform::UIScreen::main().reset();
        // Real time comes back only after the flow fixture and every shared service have been torn
        // down.
        testkit::restoreRealTime();
    }
    // Returns whether done became true within the budget in real seconds; an always-false
    // predicate with a small budget, such as 0.05, just runs the main queue for that long.
    bool settle(const std::function<bool()>& done, double realSeconds = 20) {
        return settleMainQueue(done, realSeconds);
    }
    // Without this call the API key stays empty, which is the refusal the first test relies on;
    // the base URL points the session at the double.
    void keyAndBase() { session->setAPIKey("KEY").setBaseURL(double_->baseURL()); }
    // A dialog of the framework is on its way on top, appeared or not.
    bool dialogPresented() const {
        // Walks the presented chain from the host to its topmost controller and checks only that
        // topmost one.
        auto top = std::static_pointer_cast<platform::UIViewController>(host);
        while (top->presentedViewController()) top = top->presentedViewController();
        return std::dynamic_pointer_cast<PopupConfirmVC>(top) != nullptr;
    }
    // All three must hold: no cleanup running, nothing presented on the host, and the session no
    // longer inside the SDK.
    bool ended() { return !session->isCleaningUp() && !host->presentedViewController() && !session->isInSdk(); }

    std::shared_ptr<platform::VirtualClock> clock;
    std::optional<std::string> failure, failureResult;
};

TEST_F(WiredSession, ARefusalIsTheFrameworksDialogAndTheSessionEndsWhenItCloses) {
    const struct {
        const char* name;
        std::shared_ptr<KYCResourceProvider> resources;
        bool hasButton;
    } cases[] = {
        {"no theme: closed beside the card", nullptr, false},
        {"host button style: closed by its button", std::make_shared<ButtonResources>(), true},
    };
    // No key is set in this test, so start refuses with exactly this text, which must appear both
    // in the dialog and in the failure callback.
    const std::string message = "API key is empty, please set it at configure function";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failure.reset();
        failureResult.reset();
        // The no-theme case comes first and runs before any provider is injected into this
        // session.
        if (c.resources) session->inject(c.resources);
        session->onEKYCFailure([this](const std::optional<std::string>& r) { failureResult = r.value_or("<none>"); },
                               [this](const std::string& m) { failure = m; });
        session->start(host);
        ASSERT_TRUE(settle([&] { return shownPopup(host) != nullptr; }));
        auto popup = shownPopup(host);
        EXPECT_EQ(popup->presentingViewController(), host);
        EXPECT_EQ(popup->view()->window(), window);
        EXPECT_EQ(popup->modalPresentationStyle, platform::UIModalPresentationStyle::overFullScreen);
        EXPECT_EQ(popup->titleLabel()->text, localizedString("kyc_doc_verification_title"));
        EXPECT_EQ(popup->descriptionLabel()->text, message);
        // The close button is in the view tree only when the host theme supplies a primary button
        // style; otherwise the dialog is closed beside the card.
        EXPECT_EQ(popup->topVButton()->superview() != nullptr, c.hasButton);
        if (c.hasButton) {
            EXPECT_EQ(popup->topVButton()->title(), localizedString("key_close"));
        }
        // Runs the queue for 50 ms with no goal, so a failure callback fired without waiting for
        // the user would show up in the next check.
        settle([] { return false; }, 0.05);
        EXPECT_FALSE(failure);  // the session waits for the user

        closePopup(popup);
        ASSERT_TRUE(settle([&] { return failure.has_value(); }));
        EXPECT_EQ(*failure, message);
        // No session was opened, so the result is only the session information, with clientUUID as
        // its single field.
        EXPECT_EQ(failureResult, R"({"clientUUID":"CLIENT-1"})");
        ASSERT_TRUE(settle([&] { return ended(); }));
        EXPECT_FALSE(popup->view()->window());
    }
}

TEST_F(WiredSession, AFatalFlowErrorShowsTheDialogOverTheFlowThenEndsWithTheResult) {
    TVXFlowServices::chipReadingAvailable = [] { return true; };
    // The double answers the document upload with its terminate_403 preset; the test expects that
    // answer to stop the flow behind a dialog.
    double_->setScenario(Json{{"/ocr", Json{{"preset", "terminate_403"}}}});
    keyAndBase();
    session->inject(std::make_shared<HostResources>());
    session->start(host);
    // The user plays until the dialog comes up, then reads it.
    ASSERT_TRUE(settle([&] {
        if (!dialogPresented()) playUser(session);
        return shownPopup(host) != nullptr || failure.has_value();
    }));
    ASSERT_FALSE(failure) << *failure;
    auto popup = shownPopup(host);
    auto root = flowRoot(session);
    ASSERT_TRUE(root);
    // Unlike the refusal, this dialog is presented over the flow's navigation controller, not over
    // the host.
    EXPECT_EQ(popup->presentingViewController(), root->navigationController());
    EXPECT_EQ(popup->view()->window(), window);
    const std::string shown = popup->descriptionLabel()->text.value_or("");
    EXPECT_FALSE(shown.empty());
    // Exactly one document upload: the fatal answer is not retried.
    EXPECT_EQ(double_->requestsTo("/ocr").size(), 1u);
    settle([] { return false; }, 0.05);
    EXPECT_FALSE(failure);

    closePopup(popup);
    ASSERT_TRUE(settle([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, shown);
    // The running flow's result (with the session answer), not the bare session information.
    auto result = json::parse(failureResult.value_or("{}"));
    EXPECT_EQ(result.value("clientUUID", ""), "CLIENT-1");
    EXPECT_TRUE(result.contains("session")) << *failureResult;
    EXPECT_TRUE(result.contains("photos")) << *failureResult;
    ASSERT_TRUE(settle([&] { return ended(); }));
    EXPECT_EQ(window->rootViewController(), host);
}

TEST_F(WiredSession, BackConfirmationSheetProtectionAndFontsComeFromTheServices) {
    // Merges block_screenshot into the session answer's sdk_config, so this session asks for
    // screen protection.
    double_->setScenario(Json{{"/init_session", Json{{"merge", Json{{"sdk_config", Json{{"block_screenshot", true}}}}}}}});
    keyAndBase();
    // The window's layer starts under the display layer; the protection moves it and the teardown
    // must put it back, as checked after the user leaves.
    const auto displayLayer = platform::UIScreen::main().displayLayer();
    ASSERT_EQ(window->layer()->superlayer(), displayLayer);
    session->start(host);

    // The session's fonts and the protection of the window, once the flow is on screen.
    auto protection = TVXScreenProtectionService::shared();
    std::shared_ptr<StepNavigationView> bar;
    ASSERT_TRUE(settle([&] {
        auto root = flowRoot(session);
        bar = root ? std::dynamic_pointer_cast<StepNavigationView>(root->installedStepNavigationView()) : nullptr;
        // Shown, and its presentation over (a flow cannot close while it is being presented).
        return bar && root->appearance() == platform::UIViewController::Appearance::appeared &&
               !root->navigationController()->isBeingPresented() && TVXFontService::areFontsConfigured();
    }));
    auto root = flowRoot(session);
    EXPECT_TRUE(protection->isProtectionActive);
    ASSERT_TRUE(protection->secureTextField);
    EXPECT_EQ(protection->secureTextField->superview(), window);
    // Protection hangs the window's layer under the secure text field: its superlayer is the last
    // sublayer of the field's layer.
    EXPECT_EQ(window->layer()->superlayer(), protection->secureTextField->layer()->sublayers().back());
    EXPECT_EQ(flow_services::font(TVXFontWeight::bold, 14), TVXFontService::font(TVXFontWeight::bold, 14));
    // Checked only where that font is installed on the machine.
    if (TVXFontService::isFontAvailable("DejaVuSans-Bold")) {  // the double's session names it
        EXPECT_EQ(flow_services::font(TVXFontWeight::bold, 14), *platform::UIFont::named("DejaVuSans-Bold", 14));
    }

    // The back button asks through the bottom sheet; the bar's back button waits while it shows.
    auto sheets = TVXBottomSheetService::shared();
    // Taps back, waits until the sheet's content is up and the bar's back button is disabled, and
    // returns the content view so each caller picks a button; it uses EXPECT rather than ASSERT
    // because the lambda returns a value.
    auto askToLeave = [&] {
        EXPECT_TRUE(bar->backButton()->tap());
        EXPECT_TRUE(settle([&] { return sheets->currentContentView && !bar->backButton()->isEnabled; }));
        EXPECT_TRUE(sheets->isShowingBottomSheet.value());
        EXPECT_EQ(sheets->currentBottomSheet->superview(), root->view());
        EXPECT_EQ(sheets->currentContentView->titleLabel->text, localizedString("kamo_alert"));
        return sheets->currentContentView;
    };
    auto sheet = askToLeave();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->confirmButton->tap());  // go on
    // Going on closes the sheet and enables the back button again, with no failure and the session
    // still inside the SDK.
    ASSERT_TRUE(settle([&] { return !sheets->isShowingBottomSheet.value() && bar->backButton()->isEnabled; }));
    EXPECT_FALSE(sheets->currentBottomSheet);
    EXPECT_FALSE(failure);
    EXPECT_TRUE(session->isInSdk());

    sheet = askToLeave();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->cancelButton->tap());  // leave
    ASSERT_TRUE(settle([&] { return failure.has_value() && ended(); }));
    // Leaving through the sheet ends the session with the failure message "back".
    EXPECT_EQ(*failure, "back");
    EXPECT_FALSE(sheets->isShowingBottomSheet.value());

    // The teardown switched the protection off and forgot the session's fonts.
    EXPECT_FALSE(protection->isProtectionActive);
    EXPECT_FALSE(protection->secureTextField);
    EXPECT_EQ(window->layer()->superlayer(), displayLayer);
    for (auto& view : window->subviews()) EXPECT_FALSE(std::dynamic_pointer_cast<platform::UITextField>(view));
    // Forgetting the fonts happens after the end has been heard, hence the wait.
    ASSERT_TRUE(settle([] { return !TVXFontService::areFontsConfigured(); }));
    // Skipped on a machine that has DejaVuSans-Bold but not HelveticaNeue-Bold, where the default
    // bold face may be that same font.
    if (TVXFontService::isFontAvailable("HelveticaNeue-Bold") || !TVXFontService::isFontAvailable("DejaVuSans-Bold")) {
        EXPECT_NE(flow_services::font(TVXFontWeight::bold, 14), *platform::UIFont::named("DejaVuSans-Bold", 14));
    }
}

TEST_F(WiredSession, ASessionThatEndsUnderTheBackConfirmationLeavesNoSheetForTheNext) {
    keyAndBase();
    auto sheets = TVXBottomSheetService::shared();
    // Two sessions in a row: the second checks that the first, ended under the sheet, left its
    // back button usable and no sheet showing.
    for (int session_ = 0; session_ < 2; ++session_) {
        SCOPED_TRACE(session_);
        failure.reset();
        // No result callback is given; only the message is recorded.
        session->onEKYCFailure(nullptr, [this](const std::string& m) { failure = m; });
        session->start(host);
        std::shared_ptr<StepNavigationView> bar;
        ASSERT_TRUE(settle([&] {
            auto root = flowRoot(session);
            bar = root ? std::dynamic_pointer_cast<StepNavigationView>(root->installedStepNavigationView()) : nullptr;
            return bar && !root->navigationController()->isBeingPresented();
        }));
        // A new session starts with its back button usable.
        settle([] { return false; }, 0.05);
        EXPECT_TRUE(bar->backButton()->isEnabled);
        EXPECT_FALSE(sheets->isShowingBottomSheet.value());
        ASSERT_TRUE(bar->backButton()->tap());
        ASSERT_TRUE(settle([&] { return sheets->currentContentView != nullptr; }));
        session->endSDK("Stopped by host");  // the sheet is still up
        ASSERT_TRUE(settle([&] { return failure.has_value() && ended(); }));
        ASSERT_TRUE(settle([&] { return !sheets->isShowingBottomSheet.value(); }));
        EXPECT_FALSE(sheets->currentBottomSheet);
    }
}

TEST_F(WiredSession, RefusedCameraAccessEndsTheFlowThenTellsTheUserOnTheHostsScreen) {
    // Reports the camera as denied on every ask.
    struct Refusing : PermissionService {
        TVXAuthorizationStatus cameraStatus() override { return TVXAuthorizationStatus::denied; }
    };
    keyAndBase();
    session->start(host);
    std::shared_ptr<TVXRootVC> root;
    ASSERT_TRUE(settle([&] {
        root = flowRoot(session);
        return root && !root->navigationController()->isBeingPresented();
    }));
    // A separate alert service instance, not the shared one, carrying the refusing permission
    // service.
    auto alerts = std::make_shared<TVXAlertService>();
    alerts->setPermissionService(std::make_shared<Refusing>());
    std::optional<bool> answer;
    alerts->checkAvailability(TVXAlertService::PermissionType::camera, [&](bool ok) { answer = ok; });
    // The answer comes back before checkAvailability returns, so it can be checked at once.
    EXPECT_EQ(answer, false);
    ASSERT_TRUE(settle([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, "You must allow the app for using the camera");
    EXPECT_TRUE(json::parse(failureResult.value_or("{}")).contains("session"));  // the flow's result
    // The alert waits for the flow to leave, then shows on the host's screen.
    std::shared_ptr<platform::UIAlertController> alert;
    ASSERT_TRUE(settle([&] {
        alert = std::dynamic_pointer_cast<platform::UIAlertController>(host->presentedViewController());
        return alert && alert->appearance() == platform::UIViewController::Appearance::appeared;
    }));
    // The alert is shown only after the flow's root has left the window.
    EXPECT_FALSE(root->view()->window());
    EXPECT_EQ(alert->title, "Permission Denied");
    // Tapping its first action must succeed; the teardown then waits for the host to present
    // nothing.
    EXPECT_TRUE(alert->tapAction(0));
}

TEST_F(WiredSession, TheFlowHidesTheServicesOverlaysAndTheTeardownTheLoadingScreen) {
    auto overlays = TVXOverlayService::shared();
    // No session is started in this test; the overlay is made directly on the shared service.
    overlays->makeProcessingOverlayConfig();
    ASSERT_TRUE(settle([&] { return overlays->currentOverlayVC && overlays->currentOverlayVC->view()->window(); }));
    flow_services::hideProcessingOverlay();
    // Hiding clears isShow at once, while the overlay's removal from screen waits for the main
    // queue.
    EXPECT_FALSE(overlays->isShow);
    ASSERT_TRUE(settle([&] { return !overlays->currentOverlayVC && !host->presentedViewController(); }));

    auto& loading = TVXLoadingService::shared();
    // The loading screen's views are put on the window by hand, as a flow would have left them.
    loading.overlayView = std::make_shared<platform::UIView>();
    loading.containerView = std::make_shared<platform::UIView>();
    window->addSubview(loading.overlayView);
    loading.overlayView->addSubview(loading.containerView);
    auto shownView = loading.overlayView;
    // Ending without a started session still runs the teardown that removes the loading screen and
    // clears its overlay view.
    session->endSDK();
    ASSERT_TRUE(settle([&] { return !session->isCleaningUp(); }));
    EXPECT_FALSE(shownView->superview());
    EXPECT_FALSE(loading.overlayView);
}

TEST_F(WiredSession, AServiceCallShowsTheProcessingOverlayUntilItsAnswerArrives) {
    keyAndBase();
    openSession();
    double_->configure(Json{{"accept_unknown_sessions", true}});
    // The answer is held until the overlay has been seen.
    double_->setScenario(Json{{"/qrcode", Json{{"hold", "answer"}}}});
    auto overlays = TVXOverlayService::shared();
    // Both the success and the error callback count, so the single-answer check holds whichever
    // way the call ends.
    std::atomic<int> answers{0};
    TVXQRCodeUsecase().qrCode(
        "QR-TEXT", [&](TVXQRCodeResponse) { ++answers; }, [&](TVXNetworkError) { ++answers; });
    ASSERT_TRUE(settle([&] { return overlays->currentOverlayVC && overlays->currentOverlayVC->view()->window(); }));
    EXPECT_TRUE(overlays->isShow);
    // The overlay is up while the double still holds the answer.
    EXPECT_EQ(answers, 0);
    double_->release("answer");
    // Once released, exactly one answer arrives, the overlay is removed and the host presents
    // nothing.
    ASSERT_TRUE(settle([&] { return answers == 1 && !overlays->currentOverlayVC && !host->presentedViewController(); }));
    EXPECT_FALSE(overlays->isShow);
    EXPECT_EQ(double_->requestsTo("/qrcode").size(), 1u);
}

TEST_F(WiredSession, AHookTheHostFilledIsKept) {
    // Clears every hook first, so the only filled one is the host's chip-reading hook set next.
    TVXFlowServices::reset();
    int asked = 0;
    TVXFlowServices::chipReadingAvailable = [&] {
        ++asked;
        return true;
    };
    installSharedServiceHooks();
    // The call goes through to the host's lambda, counted once, rather than to a hook installed by
    // the wiring.
    EXPECT_TRUE(flow_services::chipReadingAvailable());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(static_cast<bool>(TVXFlowServices::showMessage));  // the empty ones are filled
}

}  // namespace
}  // namespace tvx
