#include "user_player.h"

#include <iostream>

#include "capture/document_step_environment.h"
#include "capture/ocr_preview_vc.h"
#include "capture/ocr_screens.h"
#include "capture/qr_screens.h"
#include "core/session_context.h"
#include "entry/tavrex_service.h"
#include "flow/instruction_vc.h"
#include "flow/root_coordinator.h"
#include "flow/root_vc.h"
#include "liveness/liveness_injection.h"
#include "liveness/liveness_progress_animation_view.h"
#include "liveness/liveness_screens.h"
#include "nfc/step/mrz_scanner_vc.h"
#include "nfc/step/nfc_vc.h"
#include "result/result_cells.h"
#include "result/result_vc.h"
#include "platform/camera/capture_device.h"
#include "platform/camera/capture_session.h"
#include "platform/camera/preview_layer.h"
#include "platform/ui/application.h"
#include "platform/ui/scroll_view.h"
#include "testkit/fixtures/mrz_band.h"
#include "testkit/fixtures/qr_frames.h"
#include "testkit/modelpacks/heuristics.h"
#include "ui/popup_confirm.h"

namespace demo {

using namespace tvx;
using platform::UIViewController;

namespace {

// A still picture, over and over.
class StillFrameSource final : public platform::FrameSource {
public:
    explicit StillFrameSource(platform::PixelBuffer frame) : frame_(std::move(frame)) {}
    std::optional<platform::PixelBuffer> nextFrame() override { return frame_; }

private:
    platform::PixelBuffer frame_;
};

const char* const qrFixture = "demo_holder";

std::shared_ptr<UIViewController> shownStep() {
    auto session = TVXSession::current();
    auto coordinator = session ? std::dynamic_pointer_cast<TVXRootCoordinator>(session->currentCoordinator()) : nullptr;
    auto root = coordinator ? std::dynamic_pointer_cast<TVXRootVC>(coordinator->rootVC.lock()) : nullptr;
    if (!root || root->children().empty()) return nullptr;
    auto screen = root->children().front();
    return screen->appearance() == UIViewController::Appearance::appeared ? screen : nullptr;
}

// No dialog or overlay over the flow's screens.
bool standsAlone(const std::shared_ptr<UIViewController>& host) {
    auto flow = host ? host->presentedViewController() : nullptr;
    return flow && !flow->presentedViewController() && !flow->isBeingPresented();
}

// A running camera under `layer` shows frames.
bool cameraFilms(const std::shared_ptr<platform::CALayer>& layer) {
    if (!layer) return false;
    if (auto preview = std::dynamic_pointer_cast<platform::AVCaptureVideoPreviewLayer>(layer)) {
        auto session = preview->session();
        if (session && session->isRunning() && preview->videoDimensions().width > 0) return true;
    }
    for (const auto& sublayer : layer->sublayers())
        if (cameraFilms(sublayer)) return true;
    return false;
}

// The top of the chain of screens presented over the host.
std::shared_ptr<UIViewController> topScreen(const std::shared_ptr<UIViewController>& host) {
    auto top = host;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if (auto nav = std::dynamic_pointer_cast<platform::UINavigationController>(top); nav && nav->topViewController())
        top = nav->topViewController();
    return top == host || !top || top->appearance() != UIViewController::Appearance::appeared ? nullptr : top;
}

template <class T>
std::shared_ptr<T> findView(const std::shared_ptr<platform::UIView>& view) {
    if (!view || view->isHidden()) return nullptr;
    if (auto found = std::dynamic_pointer_cast<T>(view)) return found;
    for (const auto& subview : view->subviews())
        if (auto found = findView<T>(subview)) return found;
    return nullptr;
}

// The document held up to the upright phone so that its zone fills `region` (normalised
// coordinates of a camera picture of `size`) as far as it can: the largest lettering whose band
// fits, the band centred on the region, and the whole document around it in its own proportions
// (a passport's data page or an ID-1 card, its printed background, the zone across nearly all of
// its width at its foot), as a user lines a document up inside the scanning frame.
testkit::MRZBandScene zoneInside(std::vector<std::string> zone, const platform::CaptureRect& region, platform::CaptureSize size) {
    testkit::MRZBandScene scene;
    scene.width = static_cast<int>(size.width);
    scene.height = static_cast<int>(size.height);
    // A passport's zone has lines of 44 characters on a page of 125 × 88 mm; a card's lines of 30
    // or 36 characters on a card of 85.6 × 54 mm.
    const bool passportPage = !zone.empty() && zone.front().size() >= 44;
    const double documentHeightPerWidth = passportPage ? 88.0 / 125.0 : 54.0 / 85.6;
    scene.lines = std::move(zone);
    scene.cardPattern = true;
    for (scene.fontPixels = 48; scene.fontPixels > 10; --scene.fontPixels) {
        const auto band = testkit::mrzBandRegion(scene);
        if (band.width() <= region.width() && band.height() <= region.height()) break;
    }
    // The zone's band (its lines and half a line around them) takes 95 % of the document's width
    // and ends at the document's foot.
    auto band = testkit::mrzBandRegion(scene);
    const double width = band.width() / 0.95;
    const double height = width * scene.width * documentHeightPerWidth / scene.height;
    scene.card = platform::CaptureRect(band.midX() - width / 2, band.maxY() - height, width, height);
    band = testkit::mrzBandRegion(scene);
    scene.card = platform::CaptureRect(scene.card.minX() + region.midX() - band.midX(),
                                       scene.card.minY() + region.midY() - band.midY(), scene.card.width(),
                                       scene.card.height());
    return scene;
}

// The class the document detector gives a document's side, in the class order of the model
// group's pack; the detector reads it from the colour of the marker in the document's corner.
int detectorClass(TVXAIModelGroup group, TVXOCRType type, bool front) {
    if (group == TVXAIModelGroup::philippines) {
        switch (type) {
            case TVXOCRType::driverLicense: return 0;
            case TVXOCRType::passport: return 3;
            case TVXOCRType::tin: return 4;
            case TVXOCRType::umid: return 5;
            case TVXOCRType::idCard: break;
        }
        return front ? 1 : 2;
    }
    if (type == TVXOCRType::passport) return 6;
    return front ? 0 : 1;
}

std::array<std::uint8_t, 3> markerOf(int detectorClass) {
    const auto& colour = modelpacks::classMarkerColours().at(static_cast<std::size_t>(detectorClass));
    return {colour[0], colour[1], colour[2]};
}

// A document with its zone at the foot, the zone's lettering as large as fits the document's width,
// and the marker printed where the document's front has it; in a camera picture of `size`.
std::shared_ptr<platform::FrameSource> documentWithZone(std::vector<std::string> zone, const platform::CaptureRect& card,
                                                        std::array<std::uint8_t, 3> marker,
                                                        platform::CGSize size = {1280, 720}) {
    testkit::MRZBandScene scene;
    scene.width = static_cast<int>(size.width);
    scene.height = static_cast<int>(size.height);
    scene.lines = std::move(zone);
    scene.card = card;
    for (scene.fontPixels = 26; scene.fontPixels > 10; --scene.fontPixels)
        if (testkit::mrzBandRegion(scene).width() <= 0.94 * card.width()) break;
    auto frame = testkit::renderMRZDocumentFrame(scene);
    const double w = card.width() * scene.width, h = card.height() * scene.height;
    const int x0 = static_cast<int>(card.minX() * scene.width + 0.05 * w), x1 = static_cast<int>(card.minX() * scene.width + 0.20 * w);
    const int y0 = static_cast<int>(card.minY() * scene.height + 0.08 * h), y1 = static_cast<int>(card.minY() * scene.height + 0.28 * h);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            std::uint8_t* pixel = frame.pixel(x, y);
            pixel[0] = marker[2];
            pixel[1] = marker[1];
            pixel[2] = marker[0];
        }
    return std::make_shared<StillFrameSource>(std::move(frame));
}

// The document as the camera sees it: the same place in the picture for every side, inside the
// square the document camera keeps.
const platform::CaptureRect heldDocument{0.25, 0.2, 0.5, 0.6};

}  // namespace

UserPlayer::UserPlayer(TVXOCRType document, std::vector<std::string> zone, std::shared_ptr<FaceCamera> face)
    : document_(document), zone_(std::move(zone)), face_(std::move(face)) {
    for (const auto& device : platform::CaptureDeviceRegistry::shared().devices())
        if (device->position() == platform::AVCaptureDevicePosition::front)
            platform::CaptureDeviceRegistry::shared().bindFrameSource(device->uniqueID(), face_);
    testkit::QRFramePlacement placement;
    placement.modulePixels = 7;
    placement.noiseAmplitude = 6;
    qrCode_ = std::make_shared<StillFrameSource>(testkit::renderQRFrame(testkit::qrMatrixFixture(qrFixture), placement));
}

void UserPlayer::prepareDocument() {
    if (documentFront_) return;
    const auto group = TavrexService::shared().resolvedAIModelGroup();
    const bool passport = document_ == TVXOCRType::passport;
    if (passport) {
        // A passport has one side to photograph: its data page, the zone at its foot.
        documentFront_ = documentWithZone(zone_, heldDocument, markerOf(detectorClass(group, document_, true)));
        documentBack_ = documentFront_;
    } else {
        platform::SyntheticDocumentScene front;
        front.document = heldDocument;
        front.markerColour = markerOf(detectorClass(group, document_, true));
        documentFront_ = std::make_shared<platform::SyntheticDocumentFrameSource>(front);
        documentBack_ = documentWithZone(zone_, heldDocument, markerOf(detectorClass(group, document_, false)));
    }
    // For the MRZ scanner the phone is held upright: the camera films a tall picture, the
    // document across it.
    const platform::CGSize upright{1080, 1920};
    mrzCard_ = documentWithZone(zone_, {0.08, 0.35, 0.84, 0.3}, markerOf(detectorClass(group, document_, !passport)), upright);
}

void UserPlayer::say(const std::string& action) {
    lastAction_ = action;
    std::cout << "demo: " << action << '\n';
}

const Bytes& UserPlayer::qrPayload() const { return testkit::qrMatrixFixture(qrFixture).payload; }

bool UserPlayer::shownScreenReady() const {
    // The MRZ scanner's picture waits for the zone inside its frame.
    if (auto scanner = std::dynamic_pointer_cast<MRZScannerVC>(topScreen(host_.lock()))) {
        if (!zoneLinedUp_) return false;
        auto session = scanner->mrzScanner()->captureSession;
        if (session && session->latestFrame() == staleFrame_) return false;
    }
    auto screen = shownStep();
    if (!screen) return true;
    if (auto document = std::dynamic_pointer_cast<TVXOCRVC>(screen)) {
        auto step = std::dynamic_pointer_cast<OCRSectionInjection>(document->injection);
        auto camera = step ? step->cameraViewController() : nullptr;
        return camera && cameraFilms(screen->view()->layer());
    }
    if (std::dynamic_pointer_cast<TVXQRCodeVC>(screen) || std::dynamic_pointer_cast<TVXLivenessBaseViewController>(screen))
        return cameraFilms(screen->view()->layer());
    return true;
}

bool UserPlayer::film(const std::shared_ptr<platform::FrameSource>& source) {
    if (filming_ == source) return false;
    filming_ = source;
    platform::CaptureDeviceRegistry::shared().bindFrameSource("back-wide", source);
    return true;
}

bool UserPlayer::play(const std::shared_ptr<UIViewController>& host,
                      const std::function<void(const std::string&)>& record) {
    host_ = host;
    auto screen = shownStep();
    // The result screen may be shown over the flow.
    if (auto top = topScreen(host); top && std::dynamic_pointer_cast<TVXResultBaseViewController>(top)) screen = top;
    // The MRZ scanner is shown over the chip step: the user lines the card's zone up inside its
    // frame once the camera films.
    else if (auto scanner = std::dynamic_pointer_cast<MRZScannerVC>(topScreen(host))) {
        auto preview = scanner->mrzScanner()->previewLayer();
        if (zoneLinedUp_ || !preview || preview->videoDimensions().width <= 0) return false;
        const auto region = preview->metadataOutputRectConverted(scanner->scanningAreaView()->frame());
        if (!(region.width() > 0 && region.height() > 0)) return false;
        say("lines the document's zone up inside the scanning frame");
        zoneLinedUp_ = true;
        staleFrame_ = scanner->mrzScanner()->captureSession->latestFrame();
        return film(std::make_shared<testkit::MRZDocumentFrameSource>(zoneInside(zone_, region, preview->videoDimensions())));
    }
    // Nothing is done through a dialog or an overlay over the flow.
    else if (!screen || !standsAlone(host)) return false;
    // The user looks at a new screen for a moment before acting on it.
    if (lookingAt_.lock() != screen) {
        lookingAt_ = screen;
        return false;
    }
    const bool seen = lastPlayed_.lock() == screen;
    if (auto guide = std::dynamic_pointer_cast<TVXInstructionVC>(screen)) {
        if (seen) return false;
        lastPlayed_ = screen;
        say(std::string("taps continue on the ") + (guide->currentType() == TVXInstructionType::ocr ? "document" : "selfie") +
            " guide");
        return guide->captureButton()->tap();
    }
    if (auto document = std::dynamic_pointer_cast<TVXOCRVC>(screen)) {
        // The user holds the card's front under the camera, then its back, and takes each side
        // with the capture button (unless the camera took it by itself first).
        auto step = std::dynamic_pointer_cast<OCRSectionInjection>(document->injection);
        if (!step) return false;
        prepareDocument();
        const bool frontTaken = step->frontSideState().value().isSuccess();
        auto camera = step->cameraViewController();
        auto session = camera ? camera->captureSession() : nullptr;
        if (film(frontTaken ? documentBack_ : documentFront_)) staleFrame_ = session ? session->latestFrame() : nullptr;
        if (!session || !session->isRunning() || !session->latestFrame() || step->allRequiredSidesCaptured() ||
            step->isManualCaptureInProgress() || step->isFlipAnimationInProgress() || step->isAutoCaptureInProgress())
            return false;
        // The camera shows the side the user now holds (a frame after the switch) before the
        // shutter is pressed.
        if (session->latestFrame() == staleFrame_) return false;
        auto button = step->getCaptureButton();
        if (!button || !button->isUserInteractionEnabled()) return false;
        say(std::string("photographs the ") + (frontTaken ? "back" : "front") + " side");
        return button->tap();
    }
    if (auto preview = std::dynamic_pointer_cast<TVXPreviewOCRVC>(screen)) {
        if (seen) return false;
        // A look at the back side first (its picture once the side switch has been restyled, on
        // the next turn), then continue.
        if (!preview->sideStack()->isHidden() && preview->currentViewState.value() == TVXDocumentSide::front &&
            !lookedAtBack_) {
            lookedAtBack_ = true;
            say("looks at the back side on the preview");
            return preview->backSideButton()->tap();
        }
        if (lookedAtBack_) record("back");
        lookedAtBack_ = false;
        lastPlayed_ = screen;
        say("confirms the document preview");
        return preview->continueButton()->tap();
    }
    if (auto qr = std::dynamic_pointer_cast<TVXQRCodeVC>(screen)) {
        // Once the screen stands alone and its camera films, the user holds the code under it;
        // the screen's camera reads it by itself.
        if (seen || !cameraFilms(qr->view()->layer())) return false;
        lastPlayed_ = screen;
        say("holds the QR code of the card under the camera");
        film(qrCode_);
        record("code");
        return true;
    }
    if (std::dynamic_pointer_cast<TVXLivenessBaseViewController>(screen)) {
        // The user keeps the face in the oval, turning or coming closer when asked; the screen
        // takes its pictures by itself.
        if (!seen) say("faces the front camera");
        lastPlayed_ = screen;
        faceTheCamera(screen);
        return false;
    }
    if (std::dynamic_pointer_cast<TVXResultBaseViewController>(screen)) {
        if (seen) return false;
        // The continue button sits at the end of the list: the user scrolls down to it (after a
        // picture of the top of the screen).
        auto footer = findView<TVXResultActionFooterView>(screen->view());
        if (!footer) {
            auto list = findView<platform::UIScrollView>(screen->view());
            if (!list || scrolledDown_.lock() == screen) return false;
            scrolledDown_ = screen;
            const double bottom = list->contentSize().height - list->bounds().height();
            list->setContentOffset({0, std::max(bottom, 0.0)});
            list->layoutIfNeeded();
            record("end");
            say("scrolls to the end of the result screen");
            return true;
        }
        lastPlayed_ = screen;
        say("taps continue on the result screen");
        return footer->continueButton()->tap();
    }
    if (auto chip = std::dynamic_pointer_cast<TVXNFCVC>(screen)) {
        // The MRZ card is tappable only while the step needs the zone; the read starts by itself.
        if (!chip->mrzButton()->isEnabled) return false;
        if (seen) return false;
        lastPlayed_ = screen;
        prepareDocument();
        say(document_ == TVXOCRType::passport ? "taps the MRZ card and holds the passport's data page under the camera"
                                              : "taps the MRZ card and holds the card's back under the camera");
        film(mrzCard_);
        zoneLinedUp_ = false;
        return chip->mrzButton()->tap();
    }
    return false;
}

void UserPlayer::faceTheCamera(const std::shared_ptr<UIViewController>& screen) {
    auto liveness = std::dynamic_pointer_cast<TVXLivenessBaseViewController>(screen);
    auto step = liveness ? std::dynamic_pointer_cast<TVXLivenessInjection>(liveness->livenessInjection()) : nullptr;
    if (!face_ || !step) return;
    const platform::CGRect bounds = step->previewLayerBounds;
    if (bounds.width() <= 0 || bounds.height() <= 0) return;
    const double y = step->yOffset;
    const bool distance = step->livenessType() == LivenessType::activeDistanceLiveness;
    const int size = distance ? (step->activeDistancePhotoIndex.get() >= 2 ? 2 : 0) : 1;
    const platform::CGRect oval = LivenessProgressAnimationView::ovalFrame(bounds, size, y);
    // The face box whose grown view rectangle is the oval (the step grows the face box by 40 %
    // and mirrors it for the front camera).
    const double rw = oval.width() / 1.4, rh = oval.height() / 1.4;
    const double rx = oval.minX() + 0.2 * rw, ry = oval.minY() + 0.2 * rh;
    const double bw = rw / bounds.width(), bh = rh / bounds.height();
    const platform::CGRect box(1 - bw - rx / bounds.width(), 1 - bh - (ry + 0.5 * y) / bounds.height(), bw, bh);
    HeadTurn turn = HeadTurn::none;
    if (step->livenessType() == LivenessType::headMovementLiveness) {
        const auto direction = step->currentHeadMovementDirection();
        if (direction == HeadMovementDirection::left) turn = HeadTurn::left;
        if (direction == HeadMovementDirection::right) turn = HeadTurn::right;
    }
    face_->holdFace(box, turn);
}

std::optional<std::string> UserPlayer::closeShownMessage(const std::shared_ptr<UIViewController>& host) {
    auto top = host;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    if (!top || top == host || top == lastClosed_.lock()) return std::nullopt;
    if (top->appearance() != UIViewController::Appearance::appeared) return std::nullopt;
    if (auto popup = std::dynamic_pointer_cast<PopupConfirmVC>(top)) {
        lastClosed_ = top;
        auto text = popup->descriptionLabel()->text.value_or("");
        auto& button = popup->topVButton();
        if (!(button->superview() && button->tap())) popup->backgroundTap()->simulateTap({1, 1});
        return text;
    }
    if (auto alert = std::dynamic_pointer_cast<platform::UIAlertController>(top)) {
        if (!alert->tapAction(0)) return std::nullopt;
        lastClosed_ = top;
        return alert->message.value_or("");
    }
    return std::nullopt;
}

}  // namespace demo
