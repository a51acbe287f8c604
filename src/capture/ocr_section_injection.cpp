/*
 * Drives capture of an identity document's front and, when the type and language need it, back
 * side. Observable front and back scan states, the current guidance code and a view state carry
 * all progress; subscriptions built at creation turn them into UI state and camera frame
 * switching. Pictures arrive from automatic capture (qualified guidance starts the ring, and a
 * completed ring captures the stored frame), from the manual button or from the photo library, and
 * `handleCapturedImage` routes each to the first side not yet captured. In per-side mode each side
 * is sent with `requestAPI`; in both-sides mode the screen is told through `bothSidesCaptured` and
 * sends with `submitCapturedImages`. Deferred steps run on the main queue through `later`, holding
 * only a weak reference.
 */
#include "capture/ocr_section_injection.h"

#include <cstdio>

#include "capture/ocr_presenter.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/view_controller.h"

namespace tvx {

using Code = EKYCDocumentModelMessageOutput;
using platform::MainQueue;
using ButtonState = TVXCaptureButtonProtocol::AnimationState;

namespace {
// Wall-clock seconds, used only for the guidance debounce and cooldown timestamps.
double now() { return platform::toSeconds(platform::Clock::current()->now()); }
// A side is "capturing" when its state is that case; success and idle both count as not capturing.
bool isCapturing(const DocumentScanState& s) { return s.kind() == DocumentScanState::Case::capturing; }
}  // namespace

// --- creation --------------------------------------------------------------------------------

OCRSectionInjection::OCRSectionInjection(std::shared_ptr<OCRStepEnvironment> environment)
    : environment_(std::move(environment)) {}

// Construction goes through `create` because the bindings and the presenter need `weak_from_this`
// and a shared self, which only exist once the shared pointer owns the object.
std::shared_ptr<OCRSectionInjection> OCRSectionInjection::create(std::shared_ptr<OCRStepEnvironment> environment) {
    std::shared_ptr<OCRSectionInjection> self(new OCRSectionInjection(std::move(environment)));
    self->setupBindings();
    self->presenter_ = TVXOCRPresenter::create(self, self->environment_->makeOCRUsecase());
    return self;
}

// Cancels every stored subscription so no sink outlives the object.
OCRSectionInjection::~OCRSectionInjection() { cancellables_.removeAll(); }

// Runs `task` on the main queue only if the object is still alive then; a delay of zero or less
// still defers the task to a later turn of the queue rather than running it inline.
void OCRSectionInjection::later(std::function<void(OCRSectionInjection&)> task, double delaySeconds) {
    std::weak_ptr<OCRSectionInjection> weak = weak_from_this();
    auto run = [weak, task = std::move(task)] {
        if (auto self = weak.lock()) task(*self);
    };
    if (delaySeconds > 0)
        MainQueue::shared().asyncAfter(delaySeconds, run);
    else
        MainQueue::shared().async(run);
}

// --- side rules ------------------------------------------------------------------------------

bool OCRSectionInjection::requiresBackSide() const {
    // Delegates to the shared side rule using the current document type and language.
    return tvx::requiresBackSide(environment_->currentOcrType(), environment_->language());
}

// Front must be captured; back only counts when the type needs it, so a front-only type with front
// success is complete whatever the back state is.
bool OCRSectionInjection::allRequiredSidesCaptured() const {
    if (!frontSideState_.value().isSuccess()) return false;
    return !requiresBackSide() || backSideState_.value().isSuccess();
}

// Back is being scanned when it is explicitly capturing, or when front is done and back is still
// missing, even before the view state has moved on.
bool OCRSectionInjection::isScanningBackSide() const {
    if (!requiresBackSide()) return false;
    const auto back = backSideState_.value();
    return isCapturing(back) || (frontSideState_.value().isSuccess() && !back.isSuccess());
}

// Idempotent: each send happens only when the value differs, so repeated calls after front success
// publish nothing new. Only in both-sides mode does a complete capture become `bothSidesCaptured`
// here.
void OCRSectionInjection::advanceToNextSideIfNeeded() {
    const auto front = frontSideState_.value(), back = backSideState_.value();
    if (requiresBackSide() && front.isSuccess() && !back.isSuccess()) {
        // Already on the back side with back capturing: nothing left to change.
        if (currentViewState_.value().kind() == OCRViewState::Case::capturingBack && isCapturing(back)) return;
        if (!isCapturing(back)) backSideState_.send(DocumentScanState::capturing());
        if (currentViewState_.value().kind() != OCRViewState::Case::capturingBack)
            currentViewState_.send(OCRViewState::capturingBack());
    } else if (allRequiredSidesCaptured() && environment_->scanOCRRequestType() == ScanRequestType::bothSides) {
        if (currentViewState_.value().kind() != OCRViewState::Case::bothSidesCaptured)
            currentViewState_.send(OCRViewState::bothSidesCaptured());
    }
}

// No guidance yet (nullopt) counts as not qualified.
bool OCRSectionInjection::guidanceIsQualified() const {
    const auto g = currentGuidance_.value();
    return g && *g == Code::qualified;
}

// Without a camera controller (before `viewDidLoad` or after `cleanup`) this does nothing.
void OCRSectionInjection::setFrameProcessing(bool enabled) {
    if (cameraViewController_) cameraViewController_->setFrameProcessingEnabled(enabled);
}

// --- accepting a picture ---------------------------------------------------------------------

void OCRSectionInjection::handleCapturedImage(const TVXImage& image) {
    // Ignored while a reset is running or once every needed side is in, so late camera callbacks
    // cannot overwrite a finished capture.
    if (isResetting_ || allRequiredSidesCaptured()) return;
    // The picture belongs to front until front succeeds, then to back; a second picture for a
    // captured back is dropped on the next line.
    const bool front = !frontSideState_.value().isSuccess();
    if (!front && backSideState_.value().isSuccess()) return;
    // The flags are read before `noteFlags` clears them, because the post-capture steps below need
    // to know whether the picture came from the ring or from a manual or imported capture.
    const bool wasManual = isManualCaptureInProgress_;
    const bool wasAuto = isAutoCaptureInProgress_;
    const bool perSide = environment_->scanOCRRequestType() == ScanRequestType::perSide;
    // Manual and imported captures turned frame processing off, so it is turned back on here
    // unless the document is now complete.
    auto noteFlags = [&] {
        if (wasManual) {
            isManualCaptureInProgress_ = false;
            if (!allRequiredSidesCaptured()) setFrameProcessing(true);
        }
        if (wasAuto) isAutoCaptureInProgress_ = false;
    };
    if (front) {
        frontSideState_.send(DocumentScanState::success(image));
        if (perSide) currentViewState_.send(OCRViewState::capturedFront(image));
        lastCapturedSide_ = TVXDocumentSide::front;
        noteFlags();
        // Post-capture work is queued before any side transition, so both run later on the main
        // queue in that order.
        startFrontPostCapture(wasAuto);
        if (requiresBackSide()) {
            // Only both-sides mode flips straight to the back; per-side mode moves on from
            // `startFrontPostCapture` instead.
            if (!perSide) transitionToBackSide(wasManual);
        } else {
            // Front-only type: the document is complete after one side.
            startFrontOnlyCompletion();
        }
        return;
    }
    backSideState_.send(DocumentScanState::success(image));
    if (perSide) currentViewState_.send(OCRViewState::capturedBack(image));
    lastCapturedSide_ = TVXDocumentSide::back;
    noteFlags();
    // Both-sides mode also publishes the captured back, but only after the flags are cleared.
    if (!perSide) currentViewState_.send(OCRViewState::capturedBack(image));
    startBackPostCapture(wasAuto);
}

// Runs `then` immediately when the ring is idle, otherwise once on the next idle state. The holder
// captures itself to keep the subscription alive until cancelled; `done` blocks a second idle that
// arrives before the deferred cancel runs.
void OCRSectionInjection::waitForAnimationIdle(std::function<void()> then) {
    auto button = captureButtonRing();
    if (button->animationState() == ButtonState::idle) {
        then();
        return;
    }
    auto holder = std::make_shared<platform::AnyCancellable>();
    auto done = std::make_shared<bool>(false);
    *holder = button->animationStatePublisher().sink([holder, done, then](const ButtonState& s) {
        if (*done || s != ButtonState::idle) return;
        *done = true;
        MainQueue::shared().async([holder] { holder->cancel(); });
        then();
    });
}

// After an automatic capture this waits for the ring to settle. If guidance stopped being
// qualified meanwhile, the front capture is undone (front back to capturing, frames on), unless
// the flip has already moved the view to the back.
void OCRSectionInjection::startFrontPostCapture(bool wasAuto) {
    later([wasAuto](OCRSectionInjection& self) {
        std::weak_ptr<OCRSectionInjection> weak = self.weak_from_this();
        auto rest = [weak, wasAuto] {
            auto s = weak.lock();
            if (!s) return;
            if (wasAuto) {
                if (isCapturing(s->backSideState_.value()) &&
                    s->currentViewState_.value().kind() == OCRViewState::Case::capturingBack)
                    return;
                if (!s->guidanceIsQualified()) {
                    s->frontSideState_.send(DocumentScanState::capturing());
                    s->setFrameProcessing(true);
                    return;
                }
            }
            // In per-side mode this is the step that moves the view on to the back side.
            if (s->environment_->scanOCRRequestType() == ScanRequestType::perSide && s->requiresBackSide())
                s->advanceToNextSideIfNeeded();
        };
        if (wasAuto)
            self.waitForAnimationIdle(rest);
        else
            rest();
    });
}

// Same as the front version: an automatic capture whose guidance was lost by the time the ring
// goes idle puts back into capturing again; in both-sides mode a kept back completes the document.
void OCRSectionInjection::startBackPostCapture(bool wasAuto) {
    later([wasAuto](OCRSectionInjection& self) {
        std::weak_ptr<OCRSectionInjection> weak = self.weak_from_this();
        auto rest = [weak, wasAuto] {
            auto s = weak.lock();
            if (!s) return;
            if (wasAuto && !s->guidanceIsQualified()) {
                s->backSideState_.send(DocumentScanState::capturing());
                s->setFrameProcessing(true);
                return;
            }
            if (s->environment_->scanOCRRequestType() == ScanRequestType::bothSides) s->advanceToNextSideIfNeeded();
        };
        if (wasAuto)
            self.waitForAnimationIdle(rest);
        else
            rest();
    });
}

// Reports completion for a front-only type in either request mode and stops frame analysis.
void OCRSectionInjection::startFrontOnlyCompletion() {
    later([](OCRSectionInjection& self) {
        self.currentViewState_.send(OCRViewState::bothSidesCaptured());
        self.setFrameProcessing(false);
    });
}

// Skipped while a flip is already running. An automatic capture whose guidance is no longer
// qualified restarts the front, with back reset to idle.
void OCRSectionInjection::transitionToBackSide(bool isManualCapture) {
    later([isManualCapture](OCRSectionInjection& self) {
        if (self.isFlipAnimationInProgress_) return;
        if (!isManualCapture && !self.guidanceIsQualified()) {
            self.resetCaptureButton();
            self.setCaptureButtonEnabled(true);
            self.frontSideState_.send(DocumentScanState::capturing());
            self.backSideState_.send(DocumentScanState::idle());
            self.currentViewState_.send(OCRViewState::capturingFront());
            if (!self.allRequiredSidesCaptured()) self.setFrameProcessing(true);
            return;
        }
        const auto animation = self.environment_->showSwitchAnimation();
        // A switch animation setting of exactly zero skips the flip instruction: manual captures
        // advance at once, automatic ones after 0.2 s. A missing setting or any other value shows
        // the instruction.
        if (animation && *animation == 0) {
            if (isManualCapture) {
                self.advanceToNextSideIfNeeded();
                self.finishSideTransition(false);
            } else {
                self.later(
                    [](OCRSectionInjection& s) {
                        s.advanceToNextSideIfNeeded();
                        s.finishSideTransition(false);
                    },
                    0.2);
            }
            return;
        }
        // The flip flag blocks auto capture, manual capture and import until
        // `finishSideTransition` clears it; frames and the button stay off meanwhile.
        self.isFlipAnimationInProgress_ = true;
        self.setFrameProcessing(false);
        self.later([](OCRSectionInjection& s) { s.captureButtonRing()->setUserInteractionEnabled(false); });
        std::weak_ptr<OCRSectionInjection> weak = self.weak_from_this();
        self.showFlipInstruction(
            [weak] {
                auto s = weak.lock();
                if (!s) return;
                const auto g = s->currentGuidance_.value();
                // Forcing a non-qualified guidance on the back side keeps a qualified code left
                // over from the front from starting auto capture at once; it is sent only if not
                // already set, to avoid a duplicate emission.
                if (!g || *g != Code::offCenter) s->currentGuidance_.send(Code::offCenter);
                s->advanceToNextSideIfNeeded();
            },
            [weak] {
                if (auto s = weak.lock()) s->finishSideTransition(true);
            });
    });
}

// Clears all in-progress flags and the stored frame. Frames resume only when asked and the back
// side is still missing.
void OCRSectionInjection::finishSideTransition(bool enableFrameProcessing) {
    isFlipAnimationInProgress_ = false;
    isAutoCaptureInProgress_ = false;
    isManualCaptureInProgress_ = false;
    firstQualifiedPixelBuffer_.reset();
    later([](OCRSectionInjection& s) { s.captureButtonRing()->setUserInteractionEnabled(true); });
    if (enableFrameProcessing && !backSideState_.value().isSuccess() && !allRequiredSidesCaptured())
        setFrameProcessing(true);
}

// Builds the instruction from the localized back-side title and guide text and the configured flip
// animation.
void OCRSectionInjection::showFlipInstruction(std::function<void()> onPresented, std::function<void()> onDismissed) {
    OCROverlayPresenting::FlipInstruction config{environment_->localized("text_backside"),
                                                 environment_->localized("text_guide_backside"), 2.0,
                                                 environment_->flipAnimation()};
    auto overlay = environment_->overlayService();
    if (!overlay) {
        // No overlay service: behave as if it was shown and dismissed at once.
        if (onPresented) onPresented();
        if (onDismissed) onDismissed();
        return;
    }
    // Presentation is deferred to the main queue; the callbacks are handed on to the overlay
    // service.
    later([overlay, config, onPresented, onDismissed](OCRSectionInjection&) {
        overlay->presentFlipInstruction(config, onPresented, onDismissed);
    });
}

// --- per-side request and both-sides submission ------------------------------------------------

void OCRSectionInjection::requestAPI() {
    // Per-side requests only; both-sides mode submits through `submitCapturedImages`.
    if (environment_->scanOCRRequestType() == ScanRequestType::bothSides) return;
    // Nothing captured yet, or cleared by a retake: nothing to send.
    if (!lastCapturedSide_) return;
    const TVXDocumentSide side = *lastCapturedSide_;
    const auto state = side == TVXDocumentSide::front ? frontSideState_.value() : backSideState_.value();
    if (!state.isSuccess()) return;
    // Remembered so a retake after this request targets the same side.
    lastRequestedSide_ = side;
    if (presenter_) presenter_->requestOCR(side, state.image(), false, true);
}

// Holds the image of each side that succeeded; nullopt when neither has, so callers never submit
// an empty entity.
std::optional<OCREntity> OCRSectionInjection::makeCapturedEntity() const {
    OCREntity entity;
    if (frontSideState_.value().isSuccess()) entity.images[TVXDocumentSide::front] = frontSideState_.value().image();
    if (backSideState_.value().isSuccess()) entity.images[TVXDocumentSide::back] = backSideState_.value().image();
    if (entity.images.empty()) return std::nullopt;
    return entity;
}

void OCRSectionInjection::submitCapturedImages(const OCREntity& entity,
                                               std::function<void(TVXOCRResponse, OCREntity)> onSuccess,
                                               std::function<void(TVXNetworkError)> onFailure,
                                               std::function<void(TVXNetworkError)> onSessionTermination,
                                               std::function<void(TVXNetworkError)> onShouldEndSDK) {
    // After `cleanup` there is no presenter: the call is dropped and no callback ever fires.
    if (!presenter_) return;
    // Handlers are replaced on each submission, so only the latest caller is notified.
    presenter_->onOCRSuccess = std::move(onSuccess);
    presenter_->onOCRFailure = std::move(onFailure);
    presenter_->onSessionTermination = std::move(onSessionTermination);
    presenter_->onShouldEndSDK = std::move(onShouldEndSDK);
    presenter_->requestOCRForBothSides(entity);
}

// Convenience form: the success callback ignores the echoed entity, and the error callbacks are
// wrapped to the by-value signature.
void OCRSectionInjection::submitCapturedImages(const OCREntity& entity,
                                               std::function<void(const TVXOCRResponse&)> onSuccess,
                                               std::function<void(const TVXNetworkError&)> onFailure,
                                               std::function<void(const TVXNetworkError&)> onSessionTermination,
                                               std::function<void(const TVXNetworkError&)> onShouldEndSDK) {
    submitCapturedImages(
        entity,
        [onSuccess](TVXOCRResponse response, OCREntity) {
            if (onSuccess) onSuccess(response);
        },
        std::function<void(TVXNetworkError)>(onFailure), std::function<void(TVXNetworkError)>(onSessionTermination),
        std::function<void(TVXNetworkError)>(onShouldEndSDK));
}

std::shared_ptr<TVXFlowDocumentPresenter> OCRSectionInjection::presenter() { return presenter_; }

// Emits once for each view state of the `bothSidesCaptured` case that the view-state subject
// publishes.
platform::Publisher<Unit> OCRSectionInjection::bothSidesCaptured() {
    return currentViewState_.filter([](const OCRViewState& s) { return s.kind() == OCRViewState::Case::bothSidesCaptured; })
        .map([](const OCRViewState&) { return Unit(); });
}

// --- guidance, automatic and manual capture ----------------------------------------------------

void OCRSectionInjection::updateGuidance(Code code) {
    const double t = now();
    const auto current = currentGuidance_.value();
    // A repeated qualified code within the cooldown is dropped; a new qualified code also restarts
    // the debounce clock.
    if (code == Code::qualified) {
        if (current && *current == Code::qualified && t - lastQualifiedTriggerTime_ < qualifiedTriggerCooldown) return;
        lastQualifiedTriggerTime_ = t;
        lastMLUpdateTime_ = t;
    } else {
        // A non-qualified code equal to the current one (or arriving with no current code) is
        // dropped inside the debounce interval, while a different code passes at once. Example:
        // current offCenter, the same code again at half the interval is dropped, a qualified code
        // is not.
        if ((!current || *current == code) && t - lastMLUpdateTime_ < mlUpdateDebounceInterval) return;
        lastMLUpdateTime_ = t;
    }
    currentGuidance_.send(code);
}

// Reacts on the side currently being scanned. Qualified guidance starts the ring unless a capture
// or flip is running or that side is already captured.
void OCRSectionInjection::onGuidance(const std::optional<Code>& guidance) {
    if (!guidance) return;
    const auto side = isScanningBackSide() ? backSideState_.value() : frontSideState_.value();
    if (*guidance == Code::qualified) {
        if (allRequiredSidesCaptured() || isAutoCaptureInProgress_ || isManualCaptureInProgress_ ||
            isFlipAnimationInProgress_ || side.isSuccess())
            return;
        isAutoCaptureInProgress_ = true;
        startAutoCapture();
        return;
    }
    // A loss of qualification only matters while the ring runs: it rewinds the ring, drops the
    // stored frame and returns the side to capturing.
    if (!isAutoCaptureInProgress_) return;
    resetCaptureButton();
    setCaptureButtonEnabled(true);
    isAutoCaptureInProgress_ = false;
    firstQualifiedPixelBuffer_.reset();
    if (!side.isSuccess()) (isScanningBackSide() ? backSideState_ : frontSideState_).send(DocumentScanState::capturing());
    if (!allRequiredSidesCaptured()) setFrameProcessing(true);
}

// A reset or a complete document cancels the request. Otherwise the ring's progress animation
// starts; if it cannot start, the automatic flag is cleared so a later qualified code can try
// again.
void OCRSectionInjection::startAutoCapture() {
    if (isResetting_ || allRequiredSidesCaptured()) {
        isAutoCaptureInProgress_ = false;
        setCaptureButtonEnabled(true);
        return;
    }
    later([](OCRSectionInjection& s) {
        if (!s.captureButtonRing()->startProgressAnimation()) s.isAutoCaptureInProgress_ = false;
        s.setCaptureButtonEnabled(true);
    });
}

// Fired when the ring completes. Every condition is checked again because the state may have
// changed during the animation, and a stored qualified frame is required; any failed check aborts
// the attempt.
void OCRSectionInjection::captureOnRingCompleted() {
    const auto side = isScanningBackSide() ? backSideState_.value() : frontSideState_.value();
    if (isFlipAnimationInProgress_ || isResetting_ || allRequiredSidesCaptured() || side.isSuccess() ||
        !guidanceIsQualified() || !firstQualifiedPixelBuffer_) {
        abortAutoCapture();
        return;
    }
    isAutoCaptureInProgress_ = false;
    // The frame is moved out so it cannot be used twice.
    auto frame = std::move(firstQualifiedPixelBuffer_);
    firstQualifiedPixelBuffer_.reset();
    if (cameraViewController_) cameraViewController_->captureFromPixelBuffer(std::move(frame));
}

void OCRSectionInjection::abortAutoCapture() {
    resetCaptureButton();
    setCaptureButtonEnabled(true);
    isAutoCaptureInProgress_ = false;
    firstQualifiedPixelBuffer_.reset();
}

// While a flip, manual capture or reset is running, or once the document is complete, the press
// only re-enables the button.
void OCRSectionInjection::handleManualCaptureObjC() {
    if (isFlipAnimationInProgress_ || isManualCaptureInProgress_ || isResetting_ || allRequiredSidesCaptured()) {
        setCaptureButtonEnabled(true);
        return;
    }
    // A manual press overrides an automatic capture in progress: the ring is rewound and its frame
    // dropped.
    if (isAutoCaptureInProgress_) {
        resetCaptureButton();
        isAutoCaptureInProgress_ = false;
        firstQualifiedPixelBuffer_.reset();
    }
    isAutoCaptureInProgress_ = false;
    isManualCaptureInProgress_ = true;
    setCaptureButtonEnabled(false);
    if (!cameraViewController_) {
        handleCaptureFailure();
        return;
    }
    // Frame analysis stops so guidance cannot start an automatic capture while the photo is taken.
    cameraViewController_->setFrameProcessingEnabled(false);
    auto session = cameraViewController_->captureSession();
    auto output = cameraViewController_->photoOutput();
    // A photo is taken only when the session runs and holds the photo output.
    if (session && output && session->isRunning() && session->containsOutput(output)) {
        if (cameraViewController_->captureDevice()) {
            cameraViewController_->focusAndCapturePhoto();
        } else {
            // Without a capture device, explicit settings are used: HEVC when the output offers
            // it, balanced quality, automatic flash, no red-eye reduction and a muted shutter
            // where supported.
            platform::AVCapturePhotoSettings settings;
            const auto codecs = output->availablePhotoCodecTypes();
            if (std::find(codecs.begin(), codecs.end(), platform::AVVideoCodecTypeHEVC) != codecs.end())
                settings.codec = platform::AVVideoCodecTypeHEVC;
            settings.photoQualityPrioritization = platform::AVCapturePhotoQualityPrioritization::balanced;
            settings.flashMode = platform::AVCaptureFlashMode::automatic;
            settings.isAutoRedEyeReductionEnabled = false;
            if (output->isShutterSoundSuppressionSupported()) settings.isShutterSoundSuppressionEnabled = true;
            cameraViewController_->capturePhoto(settings);
        }
        return;
    }
    // No photo can be taken: the capture fails like any other (button back, frames on again).
    handleCaptureFailure();
}

// Returns to the ready state: both capture flags off, button rewound and enabled, frames on unless
// the document is complete.
void OCRSectionInjection::handleCaptureFailure() {
    isAutoCaptureInProgress_ = false;
    isManualCaptureInProgress_ = false;
    firstQualifiedPixelBuffer_.reset();
    resetCaptureButton();
    setCaptureButtonEnabled(true);
    if (!allRequiredSidesCaptured()) setFrameProcessing(true);
}

// Created lazily on first access, so every caller shares one button.
const std::shared_ptr<TVXCaptureButtonProtocol>& OCRSectionInjection::captureButtonRing() {
    if (!captureButton_) captureButton_ = environment_->makeCaptureButton();
    return captureButton_;
}

std::shared_ptr<platform::UIButton> OCRSectionInjection::getCaptureButton() { return captureButtonRing()->uiButton(); }

// Hops to the main queue holding a strong reference, so the change applies even if the last owner
// has let go, unlike tasks queued with `later`.
void OCRSectionInjection::setCaptureButtonEnabled(bool enabled) {
    auto self = shared_from_this();
    MainQueue::shared().async([self, enabled] { self->captureButtonRing()->setUserInteractionEnabled(enabled); });
}

// Rewinds the ring's progress and re-enables touches on the main queue.
void OCRSectionInjection::resetCaptureButton() {
    auto self = shared_from_this();
    MainQueue::shared().async([self] {
        auto button = self->captureButtonRing();
        button->setUserInteractionEnabled(true);
        button->rewindProgressAnimation(true);
    });
}

// Snapshot of what frame analysis needs: the area rectangle, which side is scanned, the document
// type and the resolved model group.
DocumentFrameContext OCRSectionInjection::makeFrameContext() const {
    DocumentFrameContext c;
    c.areaObjectRect = areaObjectRect_;
    c.isScanningBackSide = isScanningBackSide();
    c.ocrType = environment_->currentOcrType();
    c.modelGroup = environment_->resolvedAIModelGroup();
    return c;
}

// --- photo import ------------------------------------------------------------------------------

bool OCRSectionInjection::canImportPhoto() const {
    // Import is refused during any capture, flip or reset and once the document is complete.
    return !isFlipAnimationInProgress_ && !isManualCaptureInProgress_ && !isAutoCaptureInProgress_ && !isResetting_ &&
           !allRequiredSidesCaptured();
}

// The checks run later on the main queue; permission is checked before the picker opens, and a
// denial or a vanished screen or object ends silently.
void OCRSectionInjection::importPhotoFromLibrary() {
    later([](OCRSectionInjection& self) {
        auto screen = self.presentingViewController_.lock();
        auto library = self.environment_->photoLibrary();
        if (!self.canImportPhoto() || !screen || !library) return;
        std::weak_ptr<OCRSectionInjection> weak = self.weak_from_this();
        std::weak_ptr<platform::UIViewController> weakScreen = screen;
        library->checkAvailability([weak, weakScreen, library](bool granted) {
            auto s = weak.lock();
            auto screen = weakScreen.lock();
            if (!s || !granted || !screen) return;
            library->presentPicker(screen, [weak](std::optional<TVXImage> image) {
                // A cancelled pick or an empty image is ignored.
                if (!image || !*image) return;
                MainQueue::shared().async([weak, image] {
                    if (auto s = weak.lock()) s->handleImportedImage(*image);
                });
            });
        });
    });
}

// The state is checked again because it may have changed while the picker was open.
void OCRSectionInjection::handleImportedImage(const TVXImage& image) {
    if (!canImportPhoto()) return;
    isAutoCaptureInProgress_ = false;
    // An imported picture is treated like a manual capture, so `handleCapturedImage` turns frames
    // back on afterwards.
    isManualCaptureInProgress_ = true;
    setCaptureButtonEnabled(false);
    setFrameProcessing(false);
    auto library = environment_->photoLibrary();
    TVXImage prepared = library ? library->prepareImportedImage(image) : image;
    // If preparation yields an empty image, the original one is used.
    handleCapturedImage(prepared ? prepared : image);
}

// --- subscriptions ---------------------------------------------------------------------------

void OCRSectionInjection::setupBindings() {
    // Each sink runs on the main queue with a weak reference, so subscriptions never keep the
    // object alive.
    std::weak_ptr<OCRSectionInjection> weak = weak_from_this();
    auto& main = MainQueue::shared();
    // The UI state is derived from front, back and guidance together; unchanged results are
    // dropped, and the first combination is skipped so the initial values do not trigger an
    // update.
    platform::combineLatest<DocumentScanState, DocumentScanState, std::optional<Code>>(frontSideState_, backSideState_,
                                                                                       currentGuidance_)
        .receiveOn(main)
        .map([weak](const std::tuple<DocumentScanState, DocumentScanState, std::optional<Code>>& t) {
            auto s = weak.lock();
            if (!s) return OCRUIState();
            return makeOCRUIState(std::get<0>(t), std::get<1>(t), std::get<2>(t), s->requiresBackSide(),
                                  s->allRequiredSidesCaptured());
        })
        .removeDuplicates()
        .dropFirst()
        .sink([weak](const OCRUIState& state) {
            if (auto s = weak.lock()) s->applyUIState(state);
        })
        .store(cancellables_);
    currentGuidance_.receiveOn(main)
        .sink([weak](const std::optional<Code>& g) {
            if (auto s = weak.lock()) s->onGuidance(g);
        })
        .store(cancellables_);
    frontSideState_.receiveOn(main)
        .sink([weak](const DocumentScanState& st) {
            if (auto s = weak.lock()) s->onSideState(st);
        })
        .store(cancellables_);
    backSideState_.receiveOn(main)
        .sink([weak](const DocumentScanState& st) {
            if (auto s = weak.lock()) s->onSideState(st);
        })
        .store(cancellables_);
    currentViewState_.receiveOn(main)
        .sink([weak](const OCRViewState& v) {
            auto s = weak.lock();
            if (!s) return;
            // In both-sides mode completion stops frame analysis; per-side mode keeps it running.
            if (v.kind() == OCRViewState::Case::bothSidesCaptured &&
                s->environment_->scanOCRRequestType() == ScanRequestType::bothSides)
                s->setFrameProcessing(false);
        })
        .store(cancellables_);
}

// Colours are updated on a later turn; the instruction text is set at once.
void OCRSectionInjection::applyUIState(const OCRUIState& state) {
    uiState_.send(state);
    later([qualified = state.isQualified](OCRSectionInjection& s) { s.updateFrameColors(qualified); });
    if (cameraViewController_) cameraViewController_->setInstructionText(state.instructionText);
}

// Qualified frames use the surface colour for frame and instruction background; otherwise the
// frame takes the secondary colour and the background the info colour. With no configured colours,
// nullopt is passed for each.
void OCRSectionInjection::updateFrameColors(bool isQualified) {
    if (!cameraViewController_) return;
    const auto colors = environment_->frameColors();
    auto pick = [&](std::optional<platform::UIColor> OCRFrameColors::*member) -> std::optional<platform::UIColor> {
        return colors ? (*colors).*member : std::nullopt;
    };
    if (isQualified) {
        cameraViewController_->setFrameTintColor(pick(&OCRFrameColors::surfaceColor));
        cameraViewController_->setInstructionBackgroundColor(pick(&OCRFrameColors::surfaceColor));
    } else {
        cameraViewController_->setFrameTintColor(pick(&OCRFrameColors::secondaryColor));
        cameraViewController_->setInstructionBackgroundColor(pick(&OCRFrameColors::infoColor));
    }
}

// A captured side rewinds and re-enables the button; a side back in capturing turns frames on
// unless a manual capture or flip is running or the document is complete.
void OCRSectionInjection::onSideState(const DocumentScanState& state) {
    if (state.isSuccess()) {
        resetCaptureButton();
        setCaptureButtonEnabled(true);
    } else if (isCapturing(state)) {
        if (!allRequiredSidesCaptured() && !isManualCaptureInProgress_ && !isFlipAnimationInProgress_)
            setFrameProcessing(true);
    }
}

// --- lifecycle ---------------------------------------------------------------------------------

void OCRSectionInjection::viewDidLoad(const std::shared_ptr<platform::UIViewController>& screen) {
    // The camera controller gets only a weak reference back to this object.
    cameraViewController_ = environment_->makeCameraViewController(weak_from_this());
    presentingViewController_ = screen;
    std::weak_ptr<OCRSectionInjection> weak = weak_from_this();
    // Only a completed ring triggers a capture attempt.
    captureButtonRing()
        ->animationStatePublisher()
        .filter([](const ButtonState& s) { return s == ButtonState::completed; })
        .receiveOn(MainQueue::shared())
        .sink([weak](const ButtonState&) {
            if (auto s = weak.lock()) s->captureOnRingCompleted();
        })
        .store(cancellables_);
    std::weak_ptr<platform::UIViewController> weakScreen = screen;
    // The button action and installation are deferred to the main queue and keep weak references
    // to both the object and the screen.
    later([weak, weakScreen](OCRSectionInjection& s) {
        auto button = s.captureButtonRing();
        button->setTouchUpInsideAction([weak] {
            if (auto self = weak.lock()) self->handleManualCaptureObjC();
        });
        if (auto screen = weakScreen.lock()) button->install(*screen);
    });
    // The camera is embedded only when the screen provides a camera container, and only if screen
    // and camera still exist when the task runs.
    if (auto host = std::dynamic_pointer_cast<TVXOCRViewProtocol>(screen)) {
        later([weakScreen](OCRSectionInjection& s) {
            auto screen = weakScreen.lock();
            auto host = std::dynamic_pointer_cast<TVXOCRViewProtocol>(screen);
            if (!screen || !host || !s.cameraViewController_) return;
            s.cameraViewController_->embedCamera(host->cameraContainerView(), screen, 18, nullptr);
        });
    }
}

void OCRSectionInjection::viewWillAppear() {
    // Frames resume unless the document is complete or a manual capture is still waiting for its
    // photo.
    if (!allRequiredSidesCaptured() && !isManualCaptureInProgress_) setFrameProcessing(true);
}

// Leaving stops frames and dismisses a running flip instruction. Unless the document is complete,
// the capture starts over from the front.
void OCRSectionInjection::viewWillDisappear() {
    setFrameProcessing(false);
    if (isFlipAnimationInProgress_) {
        later([](OCRSectionInjection& s) { s.hideGlobalOverlay(); });
        isFlipAnimationInProgress_ = false;
    }
    if (currentViewState_.value().kind() == OCRViewState::Case::bothSidesCaptured) return;
    resetCaptureState();
    resetCaptureButton();
    setCaptureButtonEnabled(true);
    // `resetCaptureState` raised the reset flag so that pictures arriving during the reset are
    // ignored; it is lowered only after the button is reset.
    isResetting_ = false;
}

// The camera always stops; the capture is reset only when the screen leaves its parent and the
// document is not complete.
void OCRSectionInjection::viewDidDisappear(bool isMovingFromParent) {
    if (cameraViewController_) cameraViewController_->stop();
    if (!isMovingFromParent) return;
    if (currentViewState_.value().kind() == OCRViewState::Case::bothSidesCaptured) return;
    resetCaptureState();
    resetCaptureButton();
    setCaptureButtonEnabled(true);
    isResetting_ = false;
}

// Front passes through idle before capturing, so its subscribers see a fresh capturing state even
// if it was capturing already.
void OCRSectionInjection::resetCaptureState() {
    isResetting_ = true;
    frontSideState_.send(DocumentScanState::idle());
    backSideState_.send(DocumentScanState::idle());
    frontSideState_.send(DocumentScanState::capturing());
    currentViewState_.send(OCRViewState::capturingFront());
    isAutoCaptureInProgress_ = false;
    isManualCaptureInProgress_ = false;
    isFlipAnimationInProgress_ = false;
    firstQualifiedPixelBuffer_.reset();
    lastMLUpdateTime_ = 0;
    lastQualifiedTriggerTime_ = 0;
}

// Priority: the failed side, then the last requested side, then front for front-only types, then
// the missing side. Example: front captured and back not gives back; neither or both captured
// follow the side being scanned.
TVXDocumentSide OCRSectionInjection::resolveRetakeSide() const {
    if (lastFailedSide_) return *lastFailedSide_;
    if (lastRequestedSide_) return *lastRequestedSide_;
    if (!requiresBackSide()) return TVXDocumentSide::front;
    const bool front = frontSideState_.value().isSuccess(), back = backSideState_.value().isSuccess();
    if (!front && back) return TVXDocumentSide::front;
    if (front && !back) return TVXDocumentSide::back;
    return isScanningBackSide() ? TVXDocumentSide::back : TVXDocumentSide::front;
}

// A back retake is refused while front is still capturing. A front retake returns a capturing back
// to idle, so the back waits for the front again.
void OCRSectionInjection::retakeSide() {
    if (resolveRetakeSide() == TVXDocumentSide::back) {
        if (isCapturing(frontSideState_.value())) {
            std::printf("retakeSide skipped: front is capturing\n");
            std::fflush(stdout);
            return;
        }
        backSideState_.send(DocumentScanState::capturing());
        currentViewState_.send(OCRViewState::capturingBack());
    } else {
        frontSideState_.send(DocumentScanState::capturing());
        currentViewState_.send(OCRViewState::capturingFront());
        if (isCapturing(backSideState_.value())) backSideState_.send(DocumentScanState::idle());
    }
    // Clearing the remembered sides makes the next resolution depend on the scan states alone.
    resetCaptureFlags();
    resumeAfterRetake();
}

// Both sides start over from the front with the remembered sides cleared.
void OCRSectionInjection::retakeAll() {
    resetCaptureFlags();
    frontSideState_.send(DocumentScanState::capturing());
    backSideState_.send(DocumentScanState::idle());
    currentViewState_.send(OCRViewState::capturingFront());
    resumeAfterRetake();
}

void OCRSectionInjection::resetCaptureFlags() {
    // Clearing guidance to nullopt keeps a stale qualified code from starting an automatic capture
    // after the retake.
    currentGuidance_.send(std::nullopt);
    isAutoCaptureInProgress_ = false;
    isManualCaptureInProgress_ = false;
    lastMLUpdateTime_ = 0;
    lastQualifiedTriggerTime_ = 0;
    lastCapturedSide_.reset();
    lastRequestedSide_.reset();
    lastFailedSide_.reset();
}

// Frames and the button come back after 0.1 s.
void OCRSectionInjection::resumeAfterRetake() {
    later(
        [](OCRSectionInjection& s) {
            s.setFrameProcessing(true);
            s.setCaptureButtonEnabled(true);
        },
        0.1);
}

// Full teardown. Presenter handlers are cleared before the presenter is released; the states are
// reset before the subscriptions are cancelled, and the button loses its action and leaves the
// view hierarchy.
void OCRSectionInjection::cleanup() {
    if (cameraViewController_) {
        cameraViewController_->setFrameProcessingEnabled(false);
        cameraViewController_->stop();
        cameraViewController_.reset();
    }
    if (presenter_) {
        presenter_->clearHandlers();
        presenter_.reset();
    }
    currentGuidance_.send(std::nullopt);
    frontSideState_.send(DocumentScanState::idle());
    backSideState_.send(DocumentScanState::idle());
    currentViewState_.send(OCRViewState::idle());
    isResetting_ = false;
    isAutoCaptureInProgress_ = false;
    isManualCaptureInProgress_ = false;
    isFlipAnimationInProgress_ = false;
    firstQualifiedPixelBuffer_.reset();
    lastCapturedSide_.reset();
    lastRequestedSide_.reset();
    lastFailedSide_.reset();
    lastQualifiedTriggerTime_ = 0;
    lastMLUpdateTime_ = 0;
    if (captureButton_) {
        captureButton_->setTouchUpInsideAction(nullptr);
        captureButton_->removeFromSuperview();
    }
    presentingViewController_.reset();
    cancellables_.removeAll();
}

// Hides the overlay on the main queue; without an overlay service this does nothing.
void OCRSectionInjection::hideGlobalOverlay() {
    auto overlay = environment_->overlayService();
    if (!overlay) return;
    MainQueue::shared().async([overlay] { overlay->hideOverlay(); });
}

}  // namespace tvx
