/*
 * Tests for the QR code step. They cover the payload check's rules, how the step handles scanned
 * codes (send, rejection popup, cooldown, failed sends), the back-camera search order, and the
 * built-in QR screen reading a code from camera frames. RecordingServices writes every popup,
 * session end and tracking line into one events list, each with a prefix. ScriptedUsecase records
 * each code it is asked to send and answers at once, either with success or with the configured
 * failure. QRStepTest builds a fresh step wired to both for each test, and tests drain the main
 * queue before checking work the step queued there.
 */
#include <gtest/gtest.h>

#include "capture/qr_code_section.h"
#include "capture/qr_screens.h"
#include "platform/camera/capture_device.h"
#include "testkit/fixtures/qr_frames.h"
#include "testkit/virtual_time.h"

namespace tvx {
namespace {

struct RecordingServices : CaptureStepServices {
    std::vector<std::string> events;
    // Holds the closed callback of the latest plain popup, so a test can choose when the user
    // dismisses it.
    std::function<void()> pendingClose;
    std::shared_ptr<TVXQRCodeUsecaseProtocol> usecase;
    void showMessagePlain(const std::shared_ptr<platform::UIViewController>&, const std::string& m,
                          std::function<void()> closed) override {
        events.push_back("popup:" + m);
        pendingClose = std::move(closed);
    }
    void showErrorAndEndSDK(const std::shared_ptr<platform::UIViewController>&, const std::string& m) override {
        events.push_back("end-popup:" + m);
    }
    void endSessionWithFailure(const std::string& m) override { events.push_back("end:" + m); }
    void track(const std::string& line) override { events.push_back("track:" + line); }
    std::shared_ptr<TVXQRCodeUsecaseProtocol> makeQRCodeUsecase() override { return usecase; }
};

struct ScriptedUsecase : TVXQRCodeUsecaseProtocol {
    std::vector<std::string> sent;
    std::optional<TVXNetworkError> failWith;
    // Answers synchronously before returning, so a send's outcome is already decided when
    // handleScannedCode returns; the tracking handler is ignored.
    void qrCode(std::string code, std::function<void(TVXQRCodeResponse)> success,
                std::function<void(TVXNetworkError)> failure, TVXTrackingHandler) override {
        sent.push_back(code);
        if (failWith)
            failure(*failWith);
        else
            success(TVXQRCodeResponse());
    }
};

struct QRStepTest : testkit::VirtualTimeTest {
    QRStepTest() : VirtualTimeTest(platform::seconds(100)) {}
    void SetUp() override {
        VirtualTimeTest::SetUp();
        services = std::make_shared<RecordingServices>();
        usecase = std::make_shared<ScriptedUsecase>();
        services->usecase = usecase;
        step = std::make_shared<QRCodeSectionInjection>(services);
        // The step's callbacks write into the same events list as the services, so tests can check
        // their relative order.
        step->onQRCodeScanned = [this](const std::string& p) { services->events.push_back("scanned:" + p); };
        step->onQRCodeError = [this](const std::string& e) { services->events.push_back("error:" + e); };
    }
    void drain() { platform::MainQueue::shared().drain(); }
    std::shared_ptr<RecordingServices> services;
    std::shared_ptr<ScriptedUsecase> usecase;
    std::shared_ptr<QRCodeSectionInjection> step;
};

// Expected behaviour per case. A payload needs at least five '|'-separated fields, so "|||" has
// four and fails while "||||" has five empty ones and passes. The OCR ID may appear anywhere, even
// inside a longer field. The field count is checked before the OCR ID. A byte that is not valid
// UTF-8 is rejected with the format message even though five fields are counted. 2950 'A's plus
// four pipes (2954 bytes) fail while 2953 bytes pass.
TEST(QRPayloadCheck, FieldCountOCRIDEncodingAndSize) {
    struct Case {
        std::string payload;
        std::optional<std::string> ocrID;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases{
        {"a|b|c|d", std::nullopt, "Invalid format (found 4 parts, expected >= 5)"},
        {"|||", std::nullopt, "Invalid format (found 4 parts, expected >= 5)"},
        {"||||", std::nullopt, std::nullopt},
        {"a|b|c|d|e", std::nullopt, std::nullopt},
        {"x|079201001234abc|c|d|e", "079201001234", std::nullopt},  // inside a longer field
        {"a|b|c|d|e", "079", "QR code does not contain OCR ID (079)"},
        {"a|b|c", "079", "Invalid format (found 3 parts, expected >= 5)"},  // the count goes first
        {std::string("Jos\xe9|1|2|3|4"), std::nullopt, "Invalid format (found 5 parts, expected >= 5)"},
        {std::string(2950, 'A') + "||||", std::nullopt, "Invalid format (found 5 parts, expected >= 5)"},
        {std::string(2949, 'A') + "||||", std::nullopt, std::nullopt},
    };
    // Only the first 20 characters are printed, so the long payloads stay readable in failure
    // output.
    for (const auto& c : cases) EXPECT_EQ(checkQRPayload(c.payload, c.ocrID), c.message) << c.payload.substr(0, 20);
}

TEST_F(QRStepTest, AcceptedPayloadIsSentUntrimmedAndReported) {
    step->ocrID = "001099012345";
    // The surrounding spaces are kept in the state, in the sent code and in the scanned callback.
    step->handleScannedCode("  001099012345|x|y|z|w  ");
    EXPECT_EQ(step->currentState.value(), QRCodeScanState::success("  001099012345|x|y|z|w  "));
    drain();
    ASSERT_EQ(usecase->sent, (std::vector<std::string>{"  001099012345|x|y|z|w  "}));
    EXPECT_EQ(services->events.back(), "scanned:  001099012345|x|y|z|w  ");
    // After a success, later scans are dropped, so nothing more is sent.
    step->handleScannedCode("001099012345|1|2|3|4");  // still handled: ignored
    EXPECT_EQ(usecase->sent.size(), 1u);
}

TEST_F(QRStepTest, GatesRejectionPopupAndResume) {
    // Whitespace only is treated as no scan at all, so the step stays unscanned and no popup
    // appears.
    step->handleScannedCode("   \n");  // blank: nothing
    EXPECT_FALSE(step->hasScanned());
    step->handleScannedCode("a|b|c");
    EXPECT_EQ(step->currentState.value(), QRCodeScanState::error("Invalid format (found 3 parts, expected >= 5)"));
    drain();
    EXPECT_EQ(services->events, (std::vector<std::string>{"popup:wrong_qrcode"}));
    // Two seconds is past the one-second cooldown, so only the open popup can be what blocks the
    // next scan.
    clock->advance(platform::seconds(2));
    step->handleScannedCode("a|b|c|d|e");  // the popup is still up
    EXPECT_TRUE(usecase->sent.empty());
    // Closing the popup returns the step to idle and clears hasScanned, and only then is a valid
    // code sent.
    services->pendingClose();
    EXPECT_EQ(step->currentState.value(), QRCodeScanState::idle());
    EXPECT_FALSE(step->hasScanned());
    step->handleScannedCode("a|b|c|d|e");
    drain();
    EXPECT_EQ(usecase->sent.size(), 1u);
}

// After the rejected payload, a valid code at 0.5 s is dropped and the same code at 1.0 s is sent.
TEST_F(QRStepTest, OneSecondCooldownAfterAPayload) {
    step->handleScannedCode("a|b|c");
    drain();
    services->pendingClose();
    clock->advance(platform::seconds(0.5));
    step->handleScannedCode("a|b|c|d|e");
    EXPECT_TRUE(usecase->sent.empty());
    clock->advance(platform::seconds(0.5));
    step->handleScannedCode("a|b|c|d|e");
    drain();
    EXPECT_EQ(usecase->sent.size(), 1u);
}

TEST_F(QRStepTest, FailedSendCallsTheErrorHandlerBeforeAnyPopup) {
    TVXErrorResponse body;
    struct Row {
        std::optional<std::string> action, code;
        std::string expectedLast;
    };
    // Expected outcomes per row: error code 500 with no action ends in a plain popup; 403 ends in
    // the popup that ends the SDK; action "exit" ends the session without any popup.
    const std::vector<Row> rows{{std::nullopt, std::string("500"), "popup:"},
                                {std::nullopt, std::string("403"), "end-popup:"},
                                {std::string("exit"), std::nullopt, "end:"}};
    for (const auto& row : rows) {
        // Runs SetUp again for each row, so every row starts from a new step, services and use
        // case.
        SetUp();
        TVXErrorResponse err;
        err.action = row.action;
        err.errorCode = row.code;
        usecase->failWith = TVXNetworkError::errorTVXErrorResponse(err);
        step->handleScannedCode("a|b|c|d|e");
        drain();
        ASSERT_FALSE(services->events.empty());
        // An rfind from position 0 that returns 0 is a starts-with test, so the first event must
        // be the error callback.
        EXPECT_EQ(services->events[0].rfind("error:", 0), 0u);
        EXPECT_EQ(services->events.size(), 1u);  // nothing else before 0.3 s
        // The follow-up only arrives once 0.3 s of main-queue time has passed; afterwards the step
        // is idle and can scan again.
        platform::MainQueue::shared().advance(platform::seconds(0.3));
        EXPECT_EQ(services->events.back().rfind(row.expectedLast, 0), 0u) << services->events.back();
        EXPECT_FALSE(step->hasScanned());
        EXPECT_EQ(step->currentState.value(), QRCodeScanState::idle());
    }
}

struct BackCameraTest : testkit::VirtualTimeTest {
    // Resets the shared registry, so devices and frame sources bound in one test do not carry into
    // the next.
    void TearDown() override {
        platform::CaptureDeviceRegistry::shared().reset();
        VirtualTimeTest::TearDown();
    }
};

TEST_F(BackCameraTest, SearchOrderOfTheQRCamera) {
    using T = platform::AVCaptureDeviceType;
    using P = platform::AVCaptureDevicePosition;
    auto dev = [](const char* id, T t, P p) { return std::make_shared<platform::AVCaptureDevice>(id, t, p); };
    auto& registry = platform::CaptureDeviceRegistry::shared();
    // Telephoto is listed first yet the dual-wide camera wins, so the choice follows device type
    // rather than list order. Dual beats triple and telephoto, telephoto is the last resort, and
    // front cameras are never chosen.
    registry.setDevices({dev("tele", T::builtInTelephotoCamera, P::back), dev("dualwide", T::builtInDualWideCamera, P::back),
                         dev("front", T::builtInWideAngleCamera, P::front)});
    EXPECT_EQ(TVXQRCodeCameraVC::findBackCamera()->uniqueID(), "dualwide");
    registry.setDevices({dev("tele", T::builtInTelephotoCamera, P::back), dev("triple", T::builtInTripleCamera, P::back),
                         dev("dual", T::builtInDualCamera, P::back)});
    EXPECT_EQ(TVXQRCodeCameraVC::findBackCamera()->uniqueID(), "dual");
    registry.setDevices({dev("tele", T::builtInTelephotoCamera, P::back)});
    EXPECT_EQ(TVXQRCodeCameraVC::findBackCamera()->uniqueID(), "tele");
    registry.setDevices({dev("front", T::builtInWideAngleCamera, P::front)});
    EXPECT_FALSE(TVXQRCodeCameraVC::findBackCamera());
}

// The built-in QR screen films a code through the camera and hands its payload to the step.
TEST_F(BackCameraTest, TheQRScreenReadsACodeFromCameraFrames) {
    const auto& code = testkit::qrMatrixFixture("ascii_fields");
    // Returns the same frame on every call, so any frame the camera reads holds the code.
    struct Still : platform::FrameSource {
        platform::PixelBuffer frame;
        std::optional<platform::PixelBuffer> nextFrame() override { return frame; }
    };
    auto still = std::make_shared<Still>();
    still->frame = testkit::renderQRFrame(code, {});
    // Frames for the device with id "back-wide" come from the still source.
    platform::CaptureDeviceRegistry::shared().bindFrameSource("back-wide", still);
    auto services = std::make_shared<RecordingServices>();
    auto usecase = std::make_shared<ScriptedUsecase>();
    services->usecase = usecase;
    auto step = std::make_shared<QRCodeSectionInjection>(services);
    clock->advance(platform::seconds(10));
    auto screen = std::make_shared<TVXQRCodeVC>();
    screen->injection = step;
    screen->loadViewIfNeeded();
    auto& main = platform::MainQueue::shared();
    main.drain();
    auto camera = step->cameraViewController();
    ASSERT_TRUE(camera);
    camera->loadViewIfNeeded();
    main.drain();
    ASSERT_TRUE(camera->captureSession()->isRunning());
    EXPECT_EQ(camera->captureDevice()->videoZoomFactor(), 2.5);
    // Runs at most ten frame intervals at 30 frames per second. Each round waits for the metadata
    // output's own work to finish, then drains so the results it posts to the main queue run, and
    // the loop stops as soon as a code has been sent.
    for (int i = 0; i < 10 && usecase->sent.empty(); ++i) {
        main.advance(platform::seconds(1.0 / 30));
        camera->metadataOutput()->waitUntilIdle();
        main.drain();
    }
    ASSERT_EQ(usecase->sent.size(), 1u);
    // The fixture's payload bytes, turned into a string, must arrive unchanged.
    EXPECT_EQ(usecase->sent[0], std::string(code.payload.begin(), code.payload.end()));
    EXPECT_FALSE(camera->captureSession()->isRunning());  // stopped once a payload is accepted
}

}  // namespace
}  // namespace tvx
