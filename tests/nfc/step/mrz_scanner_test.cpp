// The MRZ recognizer and its screen: frames at most every 0.5 s, one zone per scan, the region of
// interest (widened, clamped to the frame), camera refusals, and the screen's alert, close and
// error roads.

#include <gtest/gtest.h>

#include "nfc/step/camera_mrz.h"
#include "nfc/step/mrz_parsing.h"
#include "nfc/step/mrz_scanner_vc.h"
#include "platform/camera/capture_device.h"
#include "testkit/fixtures/mrz_zones.h"
#include "tests/nfc/step/step_fixture.h"

namespace tvx {
namespace {

using testing::kSpecimenLines;
using testing::NFCStepTest;

// Wraps each line as one observation holding a single candidate of that text at confidence 1.0,
// with the second field left empty, so the scanner is fed exactly these lines as if the camera had
// recognised them.
std::vector<platform::VNRecognizedTextObservation> observations(const std::vector<std::string>& lines) {
    std::vector<platform::VNRecognizedTextObservation> out;
    for (const auto& line : lines) out.push_back({{{line, 1.0f}}, {}});
    return out;
}

class MRZScannerTest : public NFCStepTest {
protected:
    // Gives the scanner a fresh 390 by 844 view to host its preview; each test builds a new one,
    // so no layout carries over between scanners.
    std::shared_ptr<platform::UIView> cameraView() {
        auto view = std::make_shared<platform::UIView>();
        view->setFrame(platform::CGRect(0, 0, 390, 844));
        return view;
    }
};

// Zones are counted through onMRZDetected. Taking a zone stops scanning, so the third identical
// read is ignored. After startScanning, the earlier reads are forgotten: one read is again held
// back. A non-zone line in between does not break the agreement, and the next matching read is
// taken.
TEST_F(MRZScannerTest, OneScanGivesOneZoneUntilScanningResumes) {
    auto scanner = TVXCameraMRZ::create();
    int zones = 0;
    scanner->onMRZDetected = [&](const MRZResult&) { ++zones; };
    scanner->setupAndStart(cameraView());
    ASSERT_TRUE(scanner->isScanning());
    // The first read waits for a second that agrees; then the zone is taken, once.
    scanner->processObservations(observations(kSpecimenLines));
    EXPECT_EQ(zones, 0);
    scanner->processObservations(observations(kSpecimenLines));
    scanner->processObservations(observations(kSpecimenLines));
    EXPECT_EQ(zones, 1);
    EXPECT_FALSE(scanner->isScanning());
    // A new scan starts afresh.
    scanner->startScanning();
    scanner->processObservations(observations(kSpecimenLines));
    EXPECT_EQ(zones, 1);
    scanner->processObservations(observations({"ONE LINE ONLY<<<<<<<<<<<<<<<<<<"}));
    scanner->processObservations(observations(kSpecimenLines));
    EXPECT_EQ(zones, 2);
    scanner->stopScanning();
}

// Each misread second line is fed four times unchanged, so any agreement between reads comes from
// the same wrong text.
TEST_F(MRZScannerTest, ZoneWhoseCheckDigitsFailIsNeverTaken) {
    // Read the same way in every frame, with no alternative: the check digits decide, and nothing
    // is guessed to make them hold.
    struct Case {
        const char* name;
        std::string line2;
        // What swapping a character or realigning the line makes of the number when that makes
        // every check digit hold; none when nothing does.
        std::optional<std::string> mended;
    } cases[] = {
        {"a birth date digit misread", "L898902C36UTO7408132F1204159ZE184226B<<<<<10", std::nullopt},
        // The L read as I: swapping the I for a 1 makes the check digit hold, on a wrong number.
        {"a number letter misread", "I898902C36UTO7408122F1204159ZE184226B<<<<<10", "1898902C3"},
        {"a filler lost", "L898902C36UTO7408122F1204159ZE184226B<<<<10", "L898902C3"},
        {"a filler too many", "L898902C36UTO7408122F1204159ZE184226B<<<<<<10", "L898902C3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> misread{kSpecimenLines[0], c.line2};
        // What the mending made of it, as the other text requests still read a zone.
        auto guessed = MRZParsing::parseMRZLines(misread);
        ASSERT_TRUE(guessed);
        // parseMRZLines may swap a character or realign fillers until the check digits hold; the
        // expectation records whether it managed to, and on which number.
        EXPECT_EQ(MRZParsing::checkDigitsHold(*guessed), c.mended.has_value());
        if (c.mended) {
            EXPECT_EQ(guessed->documentNumber, *c.mended);
        }
        auto scanner = TVXCameraMRZ::create();
        int zones = 0;
        scanner->onMRZDetected = [&](const MRZResult&) { ++zones; };
        scanner->setupAndStart(cameraView());
        // Four identical frames give no zone and leave the scanner running, even in the cases
        // where the parser's mending made every check digit hold.
        for (int i = 0; i < 4; ++i) scanner->processObservations(observations(misread));
        EXPECT_EQ(zones, 0);
        EXPECT_TRUE(scanner->isScanning());
        scanner->stopScanning();
    }
}

// The clock is the fixture's fake, so only the advances below move time. Frames go through
// captureOutputDidOutput and reach the fixture's recognizer only when enough time has passed.
TEST_F(MRZScannerTest, FramesGoToRecognitionAtMostEveryHalfSecond) {
    auto scanner = TVXCameraMRZ::create();
    scanner->setupAndStart(cameraView());
    auto frame = std::make_shared<const platform::PixelBuffer>(1280, 720);
    struct Step {
        double after;  // seconds since the previous frame
        std::size_t calls;
    } steps[] = {{0.0, 0}, {0.4, 0}, {0.1, 1}, {0.49, 1}, {0.01, 2}, {2.0, 3}};
    for (const auto& step : steps) {
        clock->advance(platform::seconds(step.after));
        scanner->captureOutputDidOutput(frame);
        EXPECT_EQ(recognizer->calls().size(), step.calls) << step.after;
    }
    // Once scanning stops, no frame reaches recognition, however long the wait.
    scanner->stopScanning();
    clock->advance(platform::seconds(1));
    scanner->captureOutputDidOutput(frame);
    EXPECT_EQ(recognizer->calls().size(), 3u);
}

TEST_F(MRZScannerTest, RegionOfInterestIsWidenedAndKeptWhenInvalid) {
    auto scanner = TVXCameraMRZ::create();
    // Before setupAndStart there is no preview layer to convert through, so the update leaves the
    // region unset.
    scanner->updateRegionOfInterest(platform::CGRect(10, 10, 100, 50));  // no preview yet
    EXPECT_FALSE(scanner->regionOfInterest());
    scanner->setupAndStart(cameraView());
    runFor(0.2);  // the preview learns the frame size from the camera's frames
    scanner->updateRegionOfInterest(platform::CGRect(30, 372, 330, 100));
    auto roi = scanner->regionOfInterest();
    ASSERT_TRUE(roi);
    auto direct = scanner->previewLayer()->metadataOutputRectConverted(platform::CGRect(30, 372, 330, 100));
    // The region is the preview's own conversion grown by 0.05 on every side. Each edge is clamped
    // separately: for example, a direct minX of 0.3 and width 0.4 become 0.25 and 0.5. Width and
    // height are capped at 1 without regard to the origin.
    EXPECT_NEAR(roi->minX(), std::max(direct.minX() - 0.05, 0.0), 1e-9);
    EXPECT_NEAR(roi->minY(), std::max(direct.minY() - 0.05, 0.0), 1e-9);
    EXPECT_NEAR(roi->width(), std::min(direct.width() + 0.1, 1.0), 1e-9);
    EXPECT_NEAR(roi->height(), std::min(direct.height() + 0.1, 1.0), 1e-9);
    // A zero-sized rectangle is refused, and the region from the previous call stays.
    scanner->updateRegionOfInterest(platform::CGRect(30, 372, 0, 0));
    EXPECT_EQ(scanner->regionOfInterest(), roi);
    // The request carries it.
    EXPECT_EQ(scanner->makeTextRecognitionRequest()->regionOfInterest, *roi);
    scanner->stopScanning();
}

// A normalised region is mapped onto a 100 by 100 frame. The expected crop is cut back to the
// frame rather than read outside it.
TEST(RegionOfInterest, ClampedToTheFrameBeforeCropping) {
    struct Case {
        platform::CaptureRect region;
        platform::PixelRect pixels;
    } cases[] = {
        {{0.25, 0.5, 0.5, 0.25}, {25, 50, 50, 25}},
        {{-0.1, 0.9, 1.3, 0.5}, {0, 90, 100, 10}},  // x + width past 1, as a widened region can be
        {{1.2, 0.2, 0.3, 0.3}, {}},                 // wholly outside
        {{0.5, 0.5, -0.2, 0.1}, {}},
        {{std::nan(""), 0, 1, 1}, {0, 0, 100, 100}},
    };
    platform::PixelBuffer frame(100, 100);
    frame.fill(10, 20, 30);
    for (const auto& c : cases) {
        EXPECT_EQ(platform::regionInPixels(c.region, 100, 100), c.pixels);
        // greyCrop must cut the same rectangle that regionInPixels reports, including the empty
        // ones.
        auto grey = platform::greyCrop(frame, c.region);
        EXPECT_EQ(grey.width(), c.pixels.width);
        EXPECT_EQ(grey.height(), c.pixels.height);
    }
}

TEST_F(MRZScannerTest, CameraRefusals) {
    using Registry = platform::CaptureDeviceRegistry;
    struct Case {
        const char* name;
        std::function<void(Registry&)> refuse;
        const char* text;
    } cases[] = {
        {"no back camera",
         [](Registry& r) {
             r.setDevices({std::make_shared<platform::AVCaptureDevice>("front", platform::AVCaptureDeviceType::builtInWideAngleCamera,
                                                                       platform::AVCaptureDevicePosition::front)});
         },
         "Camera is not available on this device"},
        {"no input", [](Registry& r) { r.setRefusesInputs(true); }, "Camera is not available on this device"},
        {"no output", [](Registry& r) { r.setRefusesOutputs(true); }, "Failed to configure camera output"},
    };
    // The shared registry is reset before each case, so only that case's single refusal applies.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Registry::shared().reset();
        c.refuse(Registry::shared());
        auto scanner = TVXCameraMRZ::create();
        ErrorPtr error;
        scanner->onError = [&](const ErrorPtr& e) { error = e; };
        scanner->setupAndStart(cameraView());
        // The error is not delivered during setupAndStart itself. It arrives only once the run
        // loop turns, and the scanner is then left with no preview layer and not scanning.
        EXPECT_FALSE(error);  // reported on the main queue
        runFor(0.1);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), c.text);
        EXPECT_FALSE(scanner->isScanning());
        EXPECT_FALSE(scanner->previewLayer());
    }
}

TEST_F(MRZScannerTest, TorchTogglesOnAndOff) {
    auto scanner = MRZScannerVC::create();
    host->present(scanner, false);
    runFor(0.5);
    auto device = platform::AVCaptureDevice::defaultDevice(platform::AVMediaTypeVideo);
    ASSERT_TRUE(device && device->hasTorch());
    // The symbol follows the torch state: slashed while the torch is off, plain while it is on.
    EXPECT_EQ(scanner->flashSymbol(), "bolt.slash.fill");
    scanner->flashButton()->tap();
    EXPECT_EQ(device->torchMode(), platform::AVCaptureTorchMode::on);
    EXPECT_EQ(scanner->flashSymbol(), "bolt.fill");
    scanner->flashButton()->tap();
    EXPECT_EQ(device->torchMode(), platform::AVCaptureTorchMode::off);
    EXPECT_EQ(scanner->flashSymbol(), "bolt.slash.fill");
    // A camera without a torch: nothing changes, not even the picture.
    platform::CaptureDeviceRegistry::shared().setDevices({std::make_shared<platform::AVCaptureDevice>(
        "plain", platform::AVCaptureDeviceType::builtInWideAngleCamera, platform::AVCaptureDevicePosition::back)});
    scanner->flashButton()->tap();
    EXPECT_EQ(scanner->flashSymbol(), "bolt.slash.fill");
    scanner->closeButton()->tap();
    waitFor([&] { return host->presentedViewController() == nullptr; }, 3);
}

TEST_F(MRZScannerTest, ScreenSharesTheSpaceAboveTheFrameAndAboveTheSampleEqually) {
    auto scanner = MRZScannerVC::create();
    host->present(scanner, false);
    runFor(1);
    window->layoutIfNeeded();
    const auto safe = window->safeAreaInsets();
    ASSERT_GT(safe.top, 0);
    const auto frame = scanner->scanningAreaView()->frameInWindow();
    const auto instruction = scanner->instructionLabel()->frameInWindow();
    const auto sample = scanner->sampleImageView()->frameInWindow();
    // The sample image ends 100 points above the bottom safe-area inset of the 844-point-high
    // window.
    EXPECT_DOUBLE_EQ(sample.maxY(), 844 - safe.bottom - 100);
    // The two spacers (safe-area top to the frame, instruction to the sample) are equally high.
    const double above = frame.minY() - safe.top;
    const double below = sample.minY() - instruction.maxY();
    EXPECT_GE(above, 40);
    EXPECT_NEAR(above, below, 1e-6);
    EXPECT_DOUBLE_EQ(frame.height(), 100);
    // The frame is 100 points high and centred across the 390-point width.
    EXPECT_DOUBLE_EQ(frame.midX(), 195);
}

TEST_F(MRZScannerTest, ScreenTurnsDownAZoneWithoutKeyThenResumesOnRetry) {
    auto scanner = MRZScannerVC::create();
    int results = 0;
    scanner->onResult = [&](const MRZResult&) { ++results; };
    host->present(scanner, false);
    runFor(1);
    // A zone whose birth date does not read gives no key (its check digits hold).
    scanner->mrzScanner()->processObservations(observations(testkit::passportZone(
        {"P<", "UTO", "ERIKSSON", "ANNA<MARIA", "L898902C3", "UTO", "749999", "F", "120415", "ZE184226B"})));
    runFor(1);
    auto alert = std::dynamic_pointer_cast<platform::UIAlertController>(scanner->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, std::optional<std::string>("Lỗi quét MRZ"));
    EXPECT_EQ(alert->message, std::optional<std::string>("Không thể đọc thông tin MRZ. Vui lòng thử lại."));
    ASSERT_EQ(alert->actions().size(), 1u);
    // Scanning stays stopped while the alert is shown. The single action restarts it without
    // closing the screen or reporting a result.
    EXPECT_FALSE(scanner->mrzScanner()->isScanning());
    ASSERT_TRUE(alert->tapAction("Thử lại"));
    runFor(1);
    EXPECT_TRUE(scanner->mrzScanner()->isScanning());
    EXPECT_EQ(results, 0);
    EXPECT_EQ(host->presentedViewController(), scanner);
}

TEST_F(MRZScannerTest, ScreenTakesAZoneWhoseChecksFailForNotYetRead) {
    auto scanner = MRZScannerVC::create();
    int results = 0;
    scanner->onResult = [&](const MRZResult&) { ++results; };
    host->present(scanner, false);
    runFor(1);
    // Scanning is stopped first, so isScanning being true afterwards shows that handleDetectedMRZ
    // itself restarted it.
    scanner->mrzScanner()->stopScanning();
    auto misread = *MRZParsing::parseMRZLines({kSpecimenLines[0], "L898902C36UTO7408132F1204159ZE184226B<<<<<10"});
    ASSERT_TRUE(misread.generateMRZKey().ok());  // a key could be made, but a wrong one
    // The zone is handed straight to the screen, bypassing read confirmation. Because its checks
    // fail, it is quietly dropped and scanning resumes, with no alert.
    scanner->handleDetectedMRZ(misread);
    runFor(1);
    EXPECT_EQ(scanner->presentedViewController(), nullptr);  // no alert
    EXPECT_TRUE(scanner->mrzScanner()->isScanning());
    EXPECT_EQ(results, 0);
    EXPECT_EQ(host->presentedViewController(), scanner);
}

TEST_F(MRZScannerTest, ScreenHandsTheZoneBackAfterClosing) {
    auto scanner = MRZScannerVC::create();
    std::optional<MRZResult> result;
    bool closedAtResult = false;
    // closedAtResult records whether the screen was already dismissed when onResult ran, which
    // shows that the result is delivered only after closing.
    scanner->onResult = [&](const MRZResult& r) {
        result = r;
        closedAtResult = host->presentedViewController() == nullptr;
    };
    host->present(scanner, false);
    runFor(1);
    EXPECT_TRUE(scanner->mrzScanner()->regionOfInterest());
    scanner->mrzScanner()->processObservations(observations(kSpecimenLines));
    scanner->mrzScanner()->processObservations(observations(kSpecimenLines));
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 3));
    EXPECT_TRUE(closedAtResult);
    EXPECT_EQ(result->documentNumber, "L898902C3");
    // Once a zone is taken, the capture session itself is stopped, not just the scanning flag.
    EXPECT_FALSE(scanner->mrzScanner()->captureSession->isRunning());
}

TEST_F(MRZScannerTest, ScreenCloseAndCameraErrorRoads) {
    for (bool cameraError : {false, true}) {
        SCOPED_TRACE(cameraError ? "camera error" : "close");
        // An empty device list makes the camera fail. The screen then dismisses itself with no tap
        // and reports that camera error; the close road reports nothing.
        if (cameraError) platform::CaptureDeviceRegistry::shared().setDevices({});
        auto scanner = MRZScannerVC::create();
        int results = 0;
        ErrorPtr error;
        scanner->onResult = [&](const MRZResult&) { ++results; };
        scanner->onError = [&](const ErrorPtr& e) { error = e; };
        host->present(scanner, false);
        runFor(1);
        if (!cameraError) scanner->closeButton()->tap();
        ASSERT_TRUE(waitFor([&] { return host->presentedViewController() == nullptr; }, 3));
        runFor(0.5);
        EXPECT_EQ(results, 0);
        EXPECT_EQ(error != nullptr, cameraError);
        if (error) {
            EXPECT_EQ(error->description(), "Camera is not available on this device");
        }
        EXPECT_FALSE(scanner->mrzScanner()->isScanning());
    }
}

}  // namespace
}  // namespace tvx
