#pragma once
// What the entry tests play: a host's replacement screens that report canned outcomes to their
// steps, the user on the built-in screens, the chip of the recognised document on the simulated
// reader, and the user closing the framework's message dialog.

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/image_codec.h"
#include "core/resource_provider.h"
#include "entry/tavrex_service.h"
#include "flow/instruction_vc.h"
#include "capture/document_step_environment.h"
#include "capture/ocr_preview_vc.h"
#include "platform/camera/capture_device.h"
#include "flow/flow_steps.h"
#include "flow/root_coordinator.h"
#include "flow/root_vc.h"
#include "liveness/liveness_injection.h"
#include "liveness/liveness_result_manager.h"
#include "nfc/step/mrz_parsing.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/ui_image.h"
#include "services/save_file_service.h"
#include "testkit/chip/chip_with_mrz.h"
#include "testkit/chip/simulated_reader.h"
#include "tests/sanitized_build.h"
#include "ui/popup_confirm.h"

namespace tvx::testing {

// Sanitized builds run the whole flow several times slower; their real-time bounds grow with it.
constexpr double realTimeFactor = sanitizedBuild ? 4 : 1;

// Runs the main queue as work arrives (also the service double's answers, which come from real
// threads) and moves the virtual clock on by 50 ms whenever nothing is ready, until `done` holds
// or the real-time bound has passed. Returns `done()`.
inline bool settleMainQueue(const std::function<bool()>& done, double realSeconds) {
    auto& main = platform::MainQueue::shared();
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds * realTimeFactor);
    while (std::chrono::steady_clock::now() < limit) {
        if (main.runUntil(done, platform::seconds(0.01))) return true;
        main.advance(platform::seconds(0.05));
    }
    return done();
}

struct Acting : platform::UIViewController {
    void viewDidAppear(bool animated) override {
        UIViewController::viewDidAppear(animated);
        std::weak_ptr<UIViewController> weak = weak_from_this();
        platform::MainQueue::shared().async([weak] {
            if (auto self = std::dynamic_pointer_cast<Acting>(weak.lock())) self->act();
        });
    }
    virtual void act() = 0;
};
inline TVXImage side(double shade) { return platform::UIImage::filled(64, 40, platform::UIColor(shade, 0.4, 0.6, 1)); }
struct DocumentStandIn : Acting, TVXOCRViewProtocol {
    std::shared_ptr<UIViewController> toPresentable() override { return shared_from_this(); }
    std::shared_ptr<platform::UIView> cameraContainerView() override { return view(); }
    // A host screen hands its lifecycle to the step, which puts the camera and its button on it.
    void viewDidLoad() override {
        Acting::viewDidLoad();
        if (injection) injection->viewDidLoad(shared_from_this());
    }
    void viewWillAppear(bool animated) override {
        Acting::viewWillAppear(animated);
        if (injection) injection->viewWillAppear();
    }
    // The user photographs each side with the capture button (playUser below).
    void act() override {}
};

// Taps the document step's capture button when the camera films and the step waits for a side.
inline void photographDocument(const std::shared_ptr<OCRSectionInjection>& step) {
    auto& registry = platform::CaptureDeviceRegistry::shared();
    if (!registry.frameSource("back-wide"))
        registry.bindFrameSource("back-wide", std::make_shared<platform::SyntheticDocumentFrameSource>());
    auto camera = step->cameraViewController();
    auto session = camera ? camera->captureSession() : nullptr;
    if (!session || !session->isRunning() || !session->latestFrame()) return;
    if (step->allRequiredSidesCaptured() || step->isManualCaptureInProgress() || step->isFlipAnimationInProgress() ||
        step->isAutoCaptureInProgress())
        return;
    auto button = step->getCaptureButton();
    if (button && button->isUserInteractionEnabled()) button->tap();
}
// The chip step keeps the built-in screen, which reads the chip by itself in the full flow: the
// simulated reader holds the identity card whose zone the service double recognises, and the user
// presents it at once. The session has no time limit, so nothing of it waits on the queue.
inline std::shared_ptr<testkit::SimulatedReaderBackend> installRecognisedCardChip() {
    const auto zone = testkit::serviceDoubleCardZone();
    const std::string key = MRZParsing::parseMRZLines(zone)->generateMRZKey().value();
    auto reader = std::make_shared<testkit::SimulatedReaderBackend>(testkit::cardChipWithZone(zone, key));
    reader->script.detectDelay = platform::Duration{0};
    reader->script.sessionTimeout.reset();
    platform::NFCTagReaderBackend::setCurrent(reader);
    return reader;
}
// A host's liveness screen: it hands its lifecycle to the step, which embeds the step's camera in
// it. The user's capture is played on that camera: its media go into the camera's result manager
// and the camera publishes them through the step, as the built-in camera ends a capture; the
// step's presenter then sends them.
struct LivenessStandIn : Acting, TVXLivenessViewProtocol {
    std::shared_ptr<UIViewController> toPresentable() override { return shared_from_this(); }
    std::shared_ptr<platform::UIView> cameraContainerView() override { return view(); }
    void viewDidLoad() override {
        Acting::viewDidLoad();
        if (injection) injection->viewDidLoad(shared_from_this());
    }
    void viewDidAppear(bool animated) override {
        Acting::viewDidAppear(animated);
        if (injection) injection->viewDidAppear();
    }
    void act() override {
        auto step = std::dynamic_pointer_cast<TVXLivenessInjection>(injection);
        auto camera = step ? step->cameraViewController : nullptr;
        auto manager = camera ? camera->resultManager() : nullptr;
        if (!manager) return;
        const LivenessType kind = step->livenessType();
        std::weak_ptr<TVXLivenessInjection> weakStep = step;
        auto publish = [weakStep, manager, kind] {
            auto step = weakStep.lock();
            if (!step) return;
            if (auto object = manager->makeLivenessObject(kind)) step->livenessObjectSubject.send(std::move(*object));
        };
        if (kind == LivenessType::passiveVideoLiveness) {
            // The recording, read into the manager in the background; published on the main queue.
            auto url = TVXSaveFileService::shared().createTempFileURL(kind, "clip");
            std::ofstream(url, std::ios::binary) << "a recorded face";
            manager->addVideo(url, nullptr, [publish](ErrorPtr) { platform::MainQueue::shared().async(publish); });
            return;
        }
        const auto jpeg = jpegData(side(0.7), 0.9).value();
        const HeadMovementDirection turns[] = {HeadMovementDirection::front, HeadMovementDirection::left,
                                               HeadMovementDirection::right};
        const int photos =
            kind == LivenessType::staticPhotoCapture || kind == LivenessType::flashPhotoLiveness ? 2 : 3;
        for (int i = 0; i < photos; ++i) {
            manager->addCapturedPhoto(jpeg, kind == LivenessType::headMovementLiveness ? turns[i]
                                                                                       : HeadMovementDirection::front);
        }
        publish();
    }
};
struct ResultStandIn : Acting, TVXResultViewProtocol {
    std::shared_ptr<UIViewController> toPresentable() override { return shared_from_this(); }
    void act() override { didTapDoneBlock(); }
};
// Every screen but the chip step's, which stays built in.
struct StandIns : KYCViewControllerProvider {
    std::shared_ptr<TVXPresentable> ocrViewController() const override { return std::make_shared<DocumentStandIn>(); }
    std::shared_ptr<TVXPresentable> livenessViewController() const override { return std::make_shared<LivenessStandIn>(); }
    std::shared_ptr<TVXPresentable> resultViewController() const override { return std::make_shared<ResultStandIn>(); }
};
struct HostResources : KYCResourceProvider {
    std::shared_ptr<KYCColorProvider> colors() const override { return nullptr; }
    std::shared_ptr<KYCImageProvider> images() const override { return nullptr; }
    std::shared_ptr<KYCAnimationProvider> jsons() const override { return nullptr; }
    std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const override { return nullptr; }
    std::shared_ptr<KYCPopupStyleProvider> popupStyles() const override { return nullptr; }
    std::shared_ptr<KYCViewControllerProvider> viewControllers() const override { return std::make_shared<StandIns>(); }
    std::shared_ptr<platform::Bundle> localizationBundle() const override { return nullptr; }
};

inline std::shared_ptr<TVXRootVC> flowRoot(const std::shared_ptr<TVXSessionContext>& session) {
    auto coordinator = std::dynamic_pointer_cast<TVXRootCoordinator>(session->currentCoordinator());
    return coordinator ? std::dynamic_pointer_cast<TVXRootVC>(coordinator->rootVC.lock()) : nullptr;
}

// The user on the built-in screens: continue on the guides, confirm the preview.
inline void playUser(const std::shared_ptr<TVXSessionContext>& session) {
    auto root = flowRoot(session);
    if (!root || root->children().empty()) return;
    auto screen = root->children().front();
    if (screen->appearance() != platform::UIViewController::Appearance::appeared) return;
    if (auto guide = std::dynamic_pointer_cast<TVXInstructionVC>(screen)) guide->captureButton()->tap();
    if (auto document = std::dynamic_pointer_cast<DocumentStandIn>(screen)) {
        if (auto step = std::dynamic_pointer_cast<OCRSectionInjection>(document->injection)) photographDocument(step);
    }
    if (auto preview = std::dynamic_pointer_cast<TVXPreviewOCRVC>(screen)) preview->continueButton()->tap();
}

// The framework's message dialog when it is the top-most screen above `host` and has appeared.
inline std::shared_ptr<PopupConfirmVC> shownPopup(const std::shared_ptr<platform::UIViewController>& host) {
    auto top = host;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    auto popup = std::dynamic_pointer_cast<PopupConfirmVC>(top);
    if (!popup || popup->appearance() != platform::UIViewController::Appearance::appeared) return nullptr;
    return popup;
}

// Closes the dialog as the user would: its button when it shows one, else a tap beside the card.
inline void closePopup(const std::shared_ptr<PopupConfirmVC>& popup) {
    auto& button = popup->topVButton();
    if (button->superview() && button->tap()) return;
    popup->backgroundTap()->simulateTap({1, 1});
}

}  // namespace tvx::testing
