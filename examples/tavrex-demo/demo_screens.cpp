#include "demo_screens.h"

#include <fstream>
#include <iostream>

#include "core/image_codec.h"
#include "flow/instruction_vc.h"
#include "capture/document_step_environment.h"
#include "capture/ocr_preview_vc.h"
#include "capture/ocr_screens.h"
#include "platform/camera/capture_device.h"
#include "capture/qr_screens.h"
#include "flow/flow_steps.h"
#include "flow/root_vc.h"
#include "nfc/step/nfc_vc.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/uuid.h"
#include "platform/ui/ui_image.h"
#include "screen_recorder.h"
#include "services/save_file_service.h"
#include "ui/popup_confirm.h"

namespace demo {

using namespace tvx;

namespace {

// A plain opaque picture of one colour, standing in for a camera photo.
TVXImage cannedPicture(int width, int height, double red, double green, double blue) {
    return platform::UIImage::filled(width, height, platform::UIColor(red, green, blue, 1));
}

// Writes a canned capture file of the liveness kind and gives its location.
TVXFileURL writeCapture(LivenessType kind, const Bytes& bytes) {
    // A new UUID as the name gives each canned file its own URL, so the several photos of one
    // capture do not share a file.
    auto url = TVXSaveFileService::shared().createTempFileURL(kind, platform::UUID().uuidString());
    std::ofstream out(url, std::ios::binary);
    // The stream is closed when the function returns, so the bytes are on disk before the URL is
    // handed on.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return url;
}

// A 480 × 640 portrait whose red share is `shade`. If encoding fails, the file is written empty
// and the capture is not dropped.
Bytes selfieJPEG(double shade) { return jpegData(cannedPicture(480, 640, shade, 0.6, 0.5), 0.9).value_or(Bytes{}); }

LivenessObject cannedCapture(LivenessType kind) {
    // The photos of one capture differ in shade, so each picture is distinct; for example, the
    // flash kind gets a dim 0.60 frame and a bright 0.95 one.
    auto photo = [kind](double shade) { return writeCapture(kind, selfieJPEG(shade)); };
    switch (kind) {
        case LivenessType::staticPhotoCapture:
            return LivenessObject::staticPhotoCapture({photo(0.80), photo(0.82)});
        case LivenessType::passiveVideoLiveness: {
            // A few bytes stand for the recorded clip: the service double checks form, not content.
            Bytes clip{0x00, 0x00, 0x00, 0x18, 'f', 't', 'y', 'p', 'm', 'p', '4', '2'};
            return LivenessObject::passiveVideoLiveness({writeCapture(kind, clip), 3.0});
        }
        case LivenessType::activeDistanceLiveness:
            return LivenessObject::activeDistanceLiveness({photo(0.70), photo(0.72), photo(0.90)});
        case LivenessType::headMovementLiveness:
            return LivenessObject::headMovementLiveness({photo(0.80), photo(0.78), photo(0.76)});
        case LivenessType::flashPhotoLiveness:
            return LivenessObject::flashPhotoLiveness({photo(0.60), photo(0.95)});
    }
    // Reached only for a value outside the enumerators; such a value falls back to the static
    // photo capture.
    return LivenessObject::staticPhotoCapture({photo(0.80), photo(0.82)});
}

}  // namespace

std::string cannedQRCode() { return "079099001234|123456789|NGUYEN VAN AN|01021990|Nam|12 Le Loi|15062021"; }

void ActingScreen::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // acted_ limits the action to once per screen, even when the screen appears again after
    // something it presented is dismissed.
    if (acted_) return;
    acted_ = true;
    // The block holds the screen weakly, so a screen that is gone by the time the main queue runs
    // the block is skipped. Running on the next turn also lets the appearance finish before the
    // screen acts.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    platform::MainQueue::shared().async([weak] {
        auto self = std::dynamic_pointer_cast<ActingScreen>(weak.lock());
        if (!self) return;
        // The recorder gets the screen as it appeared, before act changes it.
        if (ScreenRecorder::current) ScreenRecorder::current->recordIfChanged();
        self->act();
    });
}

void LivenessScreen::act() {
    // Without an injection there is no step to report to, so the screen does nothing.
    if (!injection) return;
    std::cout << "demo: liveness screen captures " << liveness_type::title(injection->livenessType()) << '\n';
    injection->submitCapture(cannedCapture(injection->livenessType()));
}

void LivenessFailureScreen::act() {
    std::string text = livenessError ? livenessError->description() : std::string();
    std::cout << "demo: liveness failed: " << text << '\n';
    // The session ends with the error's description, or with an empty text when no error was set.
    if (onEndSDK) onEndSDK(text);
}

void ResultScreen::act() {
    if (model) {
        std::cout << "demo: result screen shows " << model->progressText() << " ("
                  << (model->isSuccess() ? "verified" : "not verified") << ")\n";
    }
    if (didTapDoneBlock) didTapDoneBlock();
}

bool playBuiltInScreens() {
    auto session = TVXSession::current();
    // Any missing link in session → coordinator → root yields false, meaning nothing was pressed.
    auto coordinator = session ? std::dynamic_pointer_cast<TVXRootCoordinator>(session->currentCoordinator()) : nullptr;
    auto root = coordinator ? std::dynamic_pointer_cast<TVXRootVC>(coordinator->rootVC.lock()) : nullptr;
    if (!root || root->children().empty()) return false;
    // The screen acted on last; the document branch never sets it, because the same screen takes
    // both sides with repeated presses.
    static std::weak_ptr<UIViewController> lastPlayed;
    auto screen = root->children().front();
    // A screen that is still appearing, or the one pressed last time, is left alone until the next
    // call.
    if (lastPlayed.lock() == screen || screen->appearance() != UIViewController::Appearance::appeared) return false;
    if (auto guide = std::dynamic_pointer_cast<TVXInstructionVC>(screen)) {
        std::cout << "demo: taps continue on the "
                  << (guide->currentType() == TVXInstructionType::ocr ? "document" : "selfie") << " guide\n";
        lastPlayed = screen;
        return guide->captureButton()->tap();
    }
    if (auto document = std::dynamic_pointer_cast<TVXOCRVC>(screen)) {
        // The camera films a synthetic card; the user takes each side with the capture button.
        auto& registry = tvx::platform::CaptureDeviceRegistry::shared();
        // The synthetic card source is bound only when the slot is empty; later calls reuse it.
        if (!registry.frameSource("back-wide"))
            registry.bindFrameSource("back-wide", std::make_shared<tvx::platform::SyntheticDocumentFrameSource>());
        auto step = std::dynamic_pointer_cast<OCRSectionInjection>(document->injection);
        auto camera = step ? step->cameraViewController() : nullptr;
        auto session = camera ? camera->captureSession() : nullptr;
        // While the camera has no frame yet, both sides are done, or a capture or flip is running,
        // the call returns false and a later call tries again.
        if (!session || !session->isRunning() || !session->latestFrame() || step->allRequiredSidesCaptured() ||
            step->isManualCaptureInProgress() || step->isFlipAnimationInProgress() || step->isAutoCaptureInProgress())
            return false;
        auto button = std::dynamic_pointer_cast<TVXAnimatedCaptureButtonAdapter>(step->getCaptureButton());
        if (!button || !button->isUserInteractionEnabled()) return false;
        // The front side's state picks the side named here: once the front reports success, this
        // press takes the back.
        std::cout << "demo: photographs the " << (step->frontSideState().value().isSuccess() ? "back" : "front")
                  << " side\n";
        return button->button()->tap();
    }
    if (auto preview = std::dynamic_pointer_cast<TVXPreviewOCRVC>(screen)) {
        std::cout << "demo: confirms the document preview\n";
        lastPlayed = screen;
        return preview->continueButton()->tap();
    }
    if (auto chip = std::dynamic_pointer_cast<TVXNFCVC>(screen)) {
        // The MRZ card is tappable only while the step needs the zone; the read starts by itself.
        if (!chip->mrzButton()->isEnabled) return false;
        std::cout << "demo: taps the MRZ card and holds the document under the camera\n";
        lastPlayed = screen;
        return chip->mrzButton()->tap();
    }
    if (auto qr = std::dynamic_pointer_cast<TVXQRCodeVC>(screen)) {
        // The demo machine has no camera pointed at a document: it hands the code over as the
        // camera screen would once it has read it.
        std::cout << "demo: reads the QR code\n";
        lastPlayed = screen;
        if (!qr->injection) return false;
        // The text arrives through the same injection call the camera screen uses after a read.
        qr->injection->handleScannedText(cannedQRCode());
        return true;
    }
    return false;
}

std::optional<std::string> closeShownMessage(const std::shared_ptr<UIViewController>& host) {
    static std::weak_ptr<UIViewController> lastClosed;
    auto top = host;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    // The host itself carries no message, and the controller closed last time is skipped, so
    // nothing is closed twice.
    if (!top || top == host || top == lastClosed.lock()) return std::nullopt;
    if (top->appearance() != UIViewController::Appearance::appeared) return std::nullopt;
    if (auto popup = std::dynamic_pointer_cast<PopupConfirmVC>(top)) {
        lastClosed = top;
        auto text = popup->descriptionLabel()->text.value_or("");
        auto& button = popup->topVButton();
        // The top vertical button is tapped when it sits in a view and accepts the tap; otherwise
        // a tap at (1, 1) on the background closes the popup.
        if (!(button->superview() && button->tap())) popup->backgroundTap()->simulateTap({1, 1});
        return text;
    }
    if (auto alert = std::dynamic_pointer_cast<platform::UIAlertController>(top)) {
        // If the first action cannot be tapped, the alert is not recorded, so a later call tries
        // again.
        if (!alert->tapAction(0)) return std::nullopt;
        lastClosed = top;
        return alert->message.value_or("");
    }
    return std::nullopt;
}

}  // namespace demo
