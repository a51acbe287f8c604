// What the coordinator does when the document step's service call fails: in per-side mode a failed
// side shows its message 0.3 s later and is taken again, an error that ends the session shows its
// message and ends the session when it is closed, and "exit" ends the session at once without a
// message; in both-sides mode none of these handlers does anything. The per-side answers come
// from the local service double through the built-in document step.
#include <gtest/gtest.h>

#include "capture/ocr_screens.h"
#include "capture/ocr_section_injection.h"
#include "entry/tavrex_service.h"
#include "platform/camera/capture_device.h"
#include "platform/camera/frame_source.h"
#include "services/bottom_sheet_service.h"
#include "services/overlay_service.h"
#include "testkit/service/service_double.h"
#include "testkit/virtual_time.h"
#include "tests/entry/host_stand_ins.h"
#include "tests/flow/flow_fixture.h"
#include "tests/service_double_suite.h"

namespace tvx {
namespace {

using namespace testing;

// A camera that films an empty dark table: nothing is ever captured by itself.
struct EmptyTable : platform::FrameSource {
    std::optional<platform::PixelBuffer> nextFrame() override { return platform::PixelBuffer(640, 480); }
};

enum class Outcome { retake, endAfterMessage, endAtOnce, nothing };

struct FailureCase {
    const char* name;
    ScanRequestType mode;
    int status;               // the service's answer to the side's "/ocr": status and error body
    const char* body;         // (a preset of the service double)
    std::string description;  // the text of the error the answer makes
    Outcome outcome;
};

// The error bodies of the service double's presets.
TVXErrorResponse errorBody(const std::string& preset) {
    TVXErrorResponse body;
    body.code = body.errorCode = preset == "terminate_403" ? "403" : "E400";
    if (preset == "terminate_exit") body.action = "exit";
    return body;
}

class DocumentFailures : public testing::WithServiceDouble<FlowTest>, public ::testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override {
        clock = testkit::installVirtualTime();
        FlowTest::SetUp();
        TVXBottomSheetService::shared()->reset();
        TVXOverlayService::shared()->reset();
        platform::CaptureDeviceRegistry::shared().reset();
        platform::CaptureDeviceRegistry::shared().bindFrameSource("back-wide", std::make_shared<EmptyTable>());
        double_->reset();
        installEntryWiring(*session);
        session->setAPIKey("KEY").setBaseURL(double_->baseURL());
        session->onEKYCFailure(nullptr, [this](const std::string& m) { failure = m; })
            .onEKYCSuccess([this](const std::string&) { success = true; });
    }
    void TearDown() override {
        if (flowRoot(session)) session->endSDK();  // a flow the case left running
        settleMainQueue([&] { return !session->isCleaningUp() && !host->presentedViewController(); }, 30);
        FlowTest::TearDown();
        TVXBottomSheetService::shared()->reset();
        TVXOverlayService::shared()->reset();
        platform::CaptureDeviceRegistry::shared().reset();
        testkit::restoreRealTime();
    }

    // Starts a document flow and returns its document step once its screen is shown.
    std::shared_ptr<OCRSectionInjection> showDocumentStep(ScanRequestType mode) {
        session->setScanRequestType(mode).setFlow(KYCFlow::ocr());
        session->start(host);
        std::shared_ptr<OCRSectionInjection> step;
        settleMainQueue(
            [&] {
                auto root = flowRoot(session);
                auto screen = root && !root->children().empty()
                                  ? std::dynamic_pointer_cast<TVXOCRVC>(root->children().front())
                                  : nullptr;
                if (!screen) {
                    playUser(session);  // the guide
                    return false;
                }
                ocrScreen = screen;
                step = std::dynamic_pointer_cast<OCRSectionInjection>(screen->injection);
                return step && screen->appearance() == platform::UIViewController::Appearance::appeared;
            },
            30);
        return step;
    }
    // Runs the main queue (the service's answer comes from another thread) without moving the
    // clock, until `done` holds.
    bool pumpWithoutTime(const std::function<bool()>& done) {
        return platform::MainQueue::shared().runUntil(done, platform::seconds(20 * realTimeFactor));
    }
    // Moves the clock on, running what is ready before, at each timer and after.
    void advance(double seconds) { platform::MainQueue::shared().advance(platform::seconds(seconds)); }

    std::shared_ptr<platform::VirtualClock> clock;
    std::shared_ptr<TVXOCRVC> ocrScreen;
    std::optional<std::string> failure;
    bool success = false;
};

TEST_P(DocumentFailures, FollowThePerSideRules) {
    const auto& c = GetParam();
    double_->setScenario(Json{{"/ocr", Json{{"status", c.status}, {"preset", c.body}}}});
    auto step = showDocumentStep(c.mode);
    ASSERT_TRUE(step);
    auto coordinator = std::dynamic_pointer_cast<TVXRootCoordinator>(session->currentCoordinator());
    ASSERT_TRUE(coordinator);

    if (c.mode == ScanRequestType::perSide) {
        // The user photographs the front and the host's screen sends it; the presenter hands the
        // service's error to the coordinator's handlers in the turn that marks the side as failed
        // (or ends the session).
        step->handleCapturedImage(side(0.2));
        advance(0.1);
        ASSERT_EQ(step->frontSideState().value().kind(), DocumentScanState::Case::success);
        ocrScreen->requestPerSideIfNeeded(TVXDocumentSide::front);
        ASSERT_TRUE(pumpWithoutTime(
            [&] { return step->lastFailedSide().has_value() || session->isCleaningUp() || failure.has_value(); }));
        EXPECT_EQ(double_->requestsTo("/ocr").size(), 1u);
    } else {
        // Both sides go in one call from the preview, which handles its own errors; the
        // coordinator's handlers on the presenter are called as the presenter would call them.
        auto presenter = coordinator->currentOCRInjection()->presenter();
        ASSERT_TRUE(presenter);
        const auto error = TVXNetworkError::errorTVXErrorResponse(errorBody(c.body));
        presenter->onOCRFailure(error);
        presenter->onOCRFailureForSide(error, TVXDocumentSide::front);
        presenter->onSessionTermination(error);
        presenter->onShouldEndSDK(error);
        EXPECT_TRUE(double_->requestsTo("/ocr").empty());
    }

    const auto frontBefore = step->frontSideState().value().kind();
    const bool endedAtOnce = failure.has_value() || session->isCleaningUp();  // before any time passed
    // Nothing is shown before 0.3 s have passed.
    advance(0.29);
    EXPECT_FALSE(shownPopup(host));
    advance(0.02);
    auto popup = shownPopup(host);
    switch (c.outcome) {
        case Outcome::retake:
            ASSERT_TRUE(popup);
            EXPECT_EQ(popup->descriptionLabel()->text, c.description);
            // The failed side is taken again while the message shows.
            EXPECT_EQ(step->frontSideState().value().kind(), DocumentScanState::Case::capturing);
            closePopup(popup);
            settleMainQueue([&] { return !shownPopup(host); }, 5);
            advance(1);
            EXPECT_FALSE(failure);
            EXPECT_EQ(coordinator->flowObservable().value().kind(), FlowState::Case::ocr);
            break;
        case Outcome::endAfterMessage:
            ASSERT_TRUE(popup);
            EXPECT_EQ(popup->descriptionLabel()->text, c.description);
            EXPECT_FALSE(failure);
            closePopup(popup);
            ASSERT_TRUE(settleMainQueue([&] { return failure.has_value(); }, 10));
            EXPECT_EQ(*failure, c.description);
            break;
        case Outcome::endAtOnce:
            EXPECT_TRUE(endedAtOnce);
            EXPECT_FALSE(popup);
            ASSERT_TRUE(settleMainQueue([&] { return failure.has_value(); }, 10));
            EXPECT_EQ(*failure, c.description);
            EXPECT_FALSE(shownPopup(host));
            break;
        case Outcome::nothing:
            EXPECT_FALSE(endedAtOnce);
            EXPECT_FALSE(popup);
            advance(1);
            EXPECT_FALSE(shownPopup(host));
            EXPECT_FALSE(failure);
            EXPECT_EQ(step->frontSideState().value().kind(), frontBefore);
            break;
    }
    EXPECT_FALSE(success);
    EXPECT_EQ(testkit::violationsText(double_->requestLog()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentFailures,
    ::testing::Values(
        FailureCase{"perSideFailedSide", ScanRequestType::perSide, 400, "error_body", "Bad request", Outcome::retake},
        FailureCase{"perSideTermination", ScanRequestType::perSide, 403, "terminate_403", "Forbidden",
                    Outcome::endAfterMessage},
        FailureCase{"perSideExit", ScanRequestType::perSide, 400, "terminate_exit", "Session closed", Outcome::endAtOnce},
        FailureCase{"bothSidesFailedSide", ScanRequestType::bothSides, 400, "error_body", "", Outcome::nothing},
        FailureCase{"bothSidesTermination", ScanRequestType::bothSides, 403, "terminate_403", "", Outcome::nothing},
        FailureCase{"bothSidesExit", ScanRequestType::bothSides, 400, "terminate_exit", "", Outcome::nothing}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tvx
