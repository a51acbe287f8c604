// A whole session on the built-in document and QR screens against the local service double: the
// document camera films a synthetic card and captures both sides by itself with the stand-in
// model packs, the preview's continue sends one "/ocr" with both sides, the QR screen reads a code
// rendered into the camera's frames, and its exact payload reaches "/qrcode" and the result.
#include <gtest/gtest.h>

#include <chrono>

#include "capture/ocr_camera_vc.h"
#include "capture/ocr_screens.h"
#include "capture/qr_screens.h"
#include "entry/service_wiring.h"
#include "network/image_download.h"
#include "platform/camera/frame_source.h"
#include "platform/http/url_session.h"
#include "services/bottom_sheet_service.h"
#include "services/overlay_service.h"
#include "services/session_bridge.h"
#include "testkit/fixtures/qr_frames.h"
#include "testkit/modelpacks/heuristics.h"
#include "testkit/service/service_double.h"
#include "tests/platform/foundation/temp_folder.h"
#include "tests/entry/host_stand_ins.h"
#include "testkit/virtual_time.h"
#include "tests/flow/flow_fixture.h"
#include "tests/service_double_suite.h"

namespace tvx {
namespace {

using namespace testing;

// The host brings its own liveness and result screens; the document, QR and chip screens are the
// framework's.
struct BuiltInDocumentScreens : StandIns {
    std::shared_ptr<TVXPresentable> ocrViewController() const override { return nullptr; }
};
// Only the screen provider differs from HostResources; the colours, images, animations, styles and
// bundle stay null as there.
struct Resources : HostResources {
    std::shared_ptr<KYCViewControllerProvider> viewControllers() const override {
        return std::make_shared<BuiltInDocumentScreens>();
    }
};

// A camera that films one picture.
struct Still : platform::FrameSource {
    platform::PixelBuffer frame;
    // Every call hands back the same picture and never an empty optional, so the QR screen gets
    // the rendered code on each frame it asks for.
    std::optional<platform::PixelBuffer> nextFrame() override { return frame; }
};

// Searches a whole JSON tree for one exact string: strings compare directly, objects and arrays
// are searched member by member, and numbers, booleans and null never match. For example,
// holdsString({"a":[{"b":"x"}]}, "x") is true.
bool holdsString(const Json& value, const std::string& text) {
    if (value.is_string()) return value.get<std::string>() == text;
    if (value.is_object() || value.is_array()) {
        for (const auto& item : value) {
            if (holdsString(item, text)) return true;
        }
    }
    return false;
}

class DocumentAndQRFlow : public testing::WithServiceDouble<FlowTest> {
protected:
    static void SetUpTestSuite() {
        TVXDownloadImageService::shared();
        TVXSaveFileService::shared();
        WithServiceDouble::SetUpTestSuite();
    }
    void SetUp() override {
        // The session's files live in this test's own folders: other test programs clear theirs.
        platform::FileManager::shared()->setTemporaryDirectory(folders.path / "tmp");
        platform::FileManager::shared()->setCachesDirectory(folders.path / "caches");
        // Only the temporary folder is created here; the caches folder is only set.
        std::filesystem::create_directories(folders.path / "tmp");
        clock = testkit::installVirtualTime();
        platform::UIScreen::main().reset();
        FlowTest::SetUp();
        TVXBottomSheetService::shared()->reset();
        TVXOverlayService::shared()->reset();
        TVXSessionBridge::reset();
        platform::CaptureDeviceRegistry::shared().reset();
        double_->reset();
        installEntryWiring(*session);
        // Chip reading is reported available and the simulated reader holds the card the service
        // double recognises, so the built-in chip screen finishes without any user action.
        TVXFlowServices::chipReadingAvailable = [] { return true; };
        installRecognisedCardChip();
        session->setClientUUID("CLIENT-1");
        session->setAPIKey("KEY").setBaseURL(double_->baseURL());
        session->setLanguage(EKYCLanguage::vietnamese);
        setCurrentLanguage(EKYCLanguage::vietnamese);
    }
    void TearDown() override {
        // Waits for the session to finish cleaning up and for the host to present nothing before
        // the shared services are reset under it.
        settle([&] { return !session->isCleaningUp() && !host->presentedViewController(); });
        FlowTest::TearDown();
        TVXBottomSheetService::shared()->reset();
        TVXOverlayService::shared()->reset();
        TVXSessionBridge::reset();
        TVXSaveFileService::shared().clearAllData();
        platform::CaptureDeviceRegistry::shared().reset();
        platform::UIScreen::main().reset();
        testkit::restoreRealTime();
        platform::FileManager::shared()->setTemporaryDirectory(std::nullopt);
        platform::FileManager::shared()->setCachesDirectory(std::nullopt);
    }
    TempFolder folders;
    // The 60 s bound is real time and is scaled by realTimeFactor, so a sanitized build waits up
    // to 240 s.
    bool settle(const std::function<bool()>& done, double realSeconds = 60) {
        return settleMainQueue(done, realSeconds);
    }

    // The card held in the camera's guide: red marker for the front, green for the back.
    void holdCard(OCRSectionInjection& step) {
        auto camera = std::dynamic_pointer_cast<TVXOCRCameraViewController>(step.cameraViewController());
        // Until the camera has a preview layer there is no frame geometry to place the card in,
        // and the next poll tries again.
        if (!camera || !camera->previewLayer()) return;
        const MLRect guide = step.areaObjectRect();
        // Written as a negated comparison so that a NaN width is rejected along with zero and
        // negative widths.
        if (!(guide.width() > 0)) return;
        // Maps the on-screen guide into the camera frame's coordinates, so the synthetic card
        // lands where the step looks for it.
        const auto inFrame = camera->previewLayer()->metadataOutputRectConverted(
            platform::CGRect{guide.minX(), guide.minY(), guide.width(), guide.height()});
        platform::SyntheticDocumentScene scene;
        scene.document = platform::CaptureRect(inFrame.minX(), inFrame.minY(), inFrame.width(), inFrame.height());
        // Once the front side has succeeded, the card shows the back's marker colour.
        const bool back = step.frontSideState().value().isSuccess();
        const auto& c = modelpacks::classMarkerColours()[back ? 1 : 0];
        scene.markerColour = std::array<std::uint8_t, 3>{c[0], c[1], c[2]};
        auto source = std::dynamic_pointer_cast<platform::SyntheticDocumentFrameSource>(
            platform::CaptureDeviceRegistry::shared().frameSource("back-wide"));
        // Binds the synthetic source on the first call; afterwards the scene is replaced only when
        // its colour or rectangle has changed, so repeated polls do not reset the source's scene
        // each time.
        if (!source) {
            platform::CaptureDeviceRegistry::shared().bindFrameSource(
                "back-wide", std::make_shared<platform::SyntheticDocumentFrameSource>(scene));
        } else if (source->scene().markerColour != scene.markerColour ||
                   !(source->scene().document == scene.document)) {
            source->setScene(scene);
        }
    }

    std::shared_ptr<platform::VirtualClock> clock;
};

TEST_F(DocumentAndQRFlow, BothSidesCapturedByThemselvesThenTheQRCodeFromTheCamera) {
    const auto& code = testkit::qrMatrixFixture("vn_id_card");
    const std::string payload(code.payload.begin(), code.payload.end());
    // Takes the payload up to its first '|'. "0123|NAME" gives "0123"; a payload with no '|' is
    // kept whole, because find returns npos.
    const std::string ocrID = payload.substr(0, payload.find('|'));
    // The recognition answer names the card whose code the user then films.
    auto entry = [](const std::string& key, const std::string& value) {
        return Json{{"key", key}, {"name", key}, {"value", value}, {"score", "0.99"}, {"locale", "vn"}};
    };
    // The /ocr answer returns the same ID as the QR code, so the two readings agree.
    double_->setScenario(Json{{"/ocr", Json{{"merge", Json{{"data", Json::array({entry("ID", ocrID),
                                                                                    entry("Name", "NGUYEN VAN AN")})}}}}}});
    session->inject(std::make_shared<Resources>());
    std::optional<std::string> success, failure;
    session->onEKYCFailure(nullptr, [&](const std::string& m) { failure = m; })
        .onEKYCSuccess([&](const std::string& json) { success = json; });
    auto still = std::make_shared<Still>();
    testkit::QRFramePlacement placement;
    // Each module of the code is drawn as a square 4 pixels on a side.
    placement.modulePixels = 4;
    still->frame = testkit::renderQRFrame(code, placement);

    std::vector<std::string> met;  // the built-in screens, in order
    std::weak_ptr<platform::UIViewController> last;
    session->start(host);
    // A single polling predicate drives the whole session: it records each new front screen once,
    // keeps the card in the guide while the document screen shows, and plays the user on every
    // other screen.
    ASSERT_TRUE(settle([&] {
        auto root = flowRoot(session);
        if (root && !root->children().empty()) {
            auto screen = root->children().front();
            // Comparing with the weak last screen means a screen that stays up across many polls
            // is only recorded once.
            if (screen != last.lock()) {
                last = screen;
                if (std::dynamic_pointer_cast<TVXOCRVC>(screen)) met.push_back("document");
                if (std::dynamic_pointer_cast<TVXPreviewOCRVC>(screen)) met.push_back("preview");
                if (std::dynamic_pointer_cast<TVXQRCodeVC>(screen)) {
                    met.push_back("qr");
                    // The QR picture replaces the synthetic card only when the QR screen appears,
                    // so the document step never films the code.
                    platform::CaptureDeviceRegistry::shared().bindFrameSource("back-wide", still);
                }
            }
            if (auto document = std::dynamic_pointer_cast<TVXOCRVC>(screen)) {
                if (auto step = std::dynamic_pointer_cast<OCRSectionInjection>(document->injection)) holdCard(*step);
            } else {
                playUser(session);  // guides and the preview; the document screen is never tapped
            }
        }
        return success.has_value() || failure.has_value();
    }, 120));
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(met, (std::vector<std::string>{"document", "preview", "qr"}));

    const Json ocr = double_->requestsTo("/ocr");
    ASSERT_EQ(ocr.size(), 1u);
    // Exactly one recognition request carries both sides, front before back.
    EXPECT_EQ(ocr[0]["payload"]["sides"], Json::array({"Front.jpg", "Back.jpg"}));
    const Json qr = double_->requestsTo("/qrcode");
    ASSERT_EQ(qr.size(), 1u);
    EXPECT_EQ(qr[0]["payload"]["qrcode"], payload);
    // An empty violation text means no request the session sent broke the service double's rules.
    EXPECT_EQ(testkit::violationsText(double_->requestLog()), "");
    // The payload may sit at any depth of the success JSON, hence the recursive search.
    EXPECT_TRUE(holdsString(json::parse(*success), payload)) << *success;
}

}  // namespace
}  // namespace tvx
