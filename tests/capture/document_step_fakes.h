/*
 * Supplies fakes for everything the document capture step talks to: session settings and factories
 * (FakeEnvironment), the camera screen, the capture button, the flip overlay, the photo library
 * and the OCR use case. Each fake records what it was asked and answers synchronously. The camera
 * also turns a captured frame straight back into a picture for the step's injection. The
 * environment returns the same fake objects on every call, so a test keeps its own pointers to
 * them. awaitRequests and settle let a test wait for work the step has posted to its request queue
 * and to the main queue.
 */
#pragma once
// Fakes of the document step's neighbours: session settings, camera screen, capture button,
// overlay, photo library and the document use case.

#include <map>
#include <thread>
#include <vector>

#include "capture/ocr_presenter.h"
#include "capture/ocr_section_injection.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_image.h"

namespace tvx::testing_fakes {

// White images 3 pixels high. Tests tell images apart by their width.
inline TVXImage makeImage(int width = 4) { return platform::UIImage::filled(width, 3, platform::UIColor(1, 1, 1)); }
// Gives 0 for a null image or one without a bitmap, so a missing picture compares as width 0.
inline int widthOf(const TVXImage& image) { return image && image->bitmap() ? image->bitmap()->width : 0; }

struct FakeButton : TVXCaptureButtonProtocol {
    // The ring state lives in a CurrentValueSubject, so subscribers to the publisher see each
    // change made by start, rewind or complete.
    platform::CurrentValueSubject<AnimationState> state{AnimationState::idle};
    bool interaction = true;
    bool hasSize = true;
    int starts = 0, rewinds = 0;
    std::function<void()> action;
    bool installed = false;
    std::shared_ptr<platform::UIButton> view = std::make_shared<platform::UIButton>();
    std::shared_ptr<platform::UIButton> uiButton() const override { return view; }
    platform::Publisher<AnimationState> animationStatePublisher() const override { return state; }
    AnimationState animationState() const override { return state.value(); }
    bool startProgressAnimation() override {
        // Refuses to start when the button has no size or is already animating. Only an accepted
        // start is counted.
        if (!hasSize || state.value() == AnimationState::animating) return false;
        ++starts;
        state.send(AnimationState::animating);
        return true;
    }
    // Every rewind goes straight back to idle, whatever the flag says.
    void rewindProgressAnimation(bool) override {
        ++rewinds;
        state.send(AnimationState::idle);
    }
    void setUserInteractionEnabled(bool e) override { interaction = e; }
    bool isUserInteractionEnabled() const override { return interaction; }
    void setTouchUpInsideAction(std::function<void()> a) override { action = std::move(a); }
    void install(platform::UIViewController&) override { installed = true; }
    void removeFromSuperview() override { installed = false; }
    // The ring ran to its end.
    void complete() { state.send(AnimationState::completed); }
    void tap() {
        // A tap does nothing while interaction is off or before an action is set.
        if (interaction && action) action();
    }
};

struct FakeCamera : TVXOCRCameraViewControllerProtocol {
    std::weak_ptr<OCRSectionInjection> injection;
    std::vector<bool> processing;  // every switch, in order
    int stops = 0, focusCaptures = 0;
    std::vector<platform::AVCapturePhotoSettings> photos;
    std::vector<std::shared_ptr<const platform::PixelBuffer>> capturedFrames;
    std::optional<std::string> instruction;
    std::optional<platform::UIColor> tint, instructionBackground;
    int colourUpdates = 0;
    std::shared_ptr<platform::AVCaptureSession> session;
    std::shared_ptr<platform::AVCapturePhotoOutput> output;
    std::shared_ptr<platform::AVCaptureDevice> device;
    bool embedded = false;

    // False until the step has switched processing at least once. After that, the last switch
    // decides.
    bool frameProcessing() const { return !processing.empty() && processing.back(); }
    void setFrameProcessingEnabled(bool e) override { processing.push_back(e); }
    void stop() override { ++stops; }
    void setFrameTintColor(std::optional<platform::UIColor> c) override {
        tint = c;
        ++colourUpdates;
    }
    void setInstructionBackgroundColor(std::optional<platform::UIColor> c) override { instructionBackground = c; }
    void setInstructionText(std::optional<std::string> t) override { instruction = t; }
    // Behaves as the screen does: turns the frame into a picture and hands it over.
    void captureFromPixelBuffer(std::shared_ptr<const platform::PixelBuffer> frame) override {
        capturedFrames.push_back(frame);
        // The picture is as wide as the frame (1 for a null frame), so a test can tell which frame
        // became the picture. Nothing is handed over once the injection is gone.
        if (auto i = injection.lock()) i->handleCapturedImage(makeImage(frame ? frame->width() : 1));
    }
    void focusAndCapturePhoto() override { ++focusCaptures; }
    void capturePhoto(const platform::AVCapturePhotoSettings& s) override { photos.push_back(s); }
    std::shared_ptr<platform::AVCaptureSession> captureSession() const override { return session; }
    std::shared_ptr<platform::AVCapturePhotoOutput> photoOutput() const override { return output; }
    std::shared_ptr<platform::AVCaptureDevice> captureDevice() const override { return device; }
    void embedCamera(std::shared_ptr<platform::UIView>, std::shared_ptr<platform::UIViewController>, double,
                     std::function<void()> done) override {
        embedded = true;
        // done runs at once, so embedding completes before embedCamera returns.
        if (done) done();
    }
};

struct FakeOverlay : OCROverlayPresenting {
    // Keeps every instruction shown, but only the callbacks from the latest one.
    std::vector<FlipInstruction> shown;
    std::function<void()> presented, dismissed;
    int hides = 0;
    void presentFlipInstruction(const FlipInstruction& c, std::function<void()> onPresented,
                                std::function<void()> onDismissed) override {
        shown.push_back(c);
        presented = std::move(onPresented);
        dismissed = std::move(onDismissed);
    }
    void hideOverlay() override {
        ++hides;
        finish();
    }
    void present() {
        if (presented) presented();
    }
    void finish() {
        // The callback is moved out and cleared before it runs, so it fires at most once, even if
        // it presents or hides the overlay again from inside.
        auto d = std::move(dismissed);
        dismissed = nullptr;
        if (d) d();
    }
};

struct FakeLibrary : OCRPhotoLibrary {
    bool granted = true;
    int pickers = 0;
    std::optional<TVXImage> pick;
    std::vector<TVXImage> prepared;
    // Answers at once with granted.
    void checkAvailability(std::function<void(bool)> completion) override { completion(granted); }
    void presentPicker(const std::shared_ptr<platform::UIViewController>&,
                       std::function<void(std::optional<TVXImage>)> picked) override {
        ++pickers;
        // Answers at once with pick, which stays empty unless a test sets it.
        picked(pick);
    }
    TVXImage prepareImportedImage(const TVXImage& image) override {
        // The prepared image is 100 pixels wider than the input and is recorded, so a test can
        // tell a prepared image from the original.
        auto out = makeImage(widthOf(image) + 100);
        prepared.push_back(out);
        return out;
    }
};

// Requests reach it on the presenter's request queue: a test reads `calls` after awaitRequests().
struct FakeUsecase : TVXOCRUsecaseProtocol {
    struct Call {
        OCREntity entity;
        std::function<void(TVXOCRResponse)> success;
        std::function<void(TVXNetworkError)> failure;
        TVXTrackingHandler tracking;
        std::thread::id thread;  // where the request reached the use case
    };
    std::vector<Call> calls;
    // Runs on the request's thread before the call is recorded (a test may hold the request there).
    std::function<void()> onCall;
    void ocr(TVXDocumentImages images, std::function<void(TVXOCRResponse)> s, std::function<void(TVXNetworkError)> f,
             TVXTrackingHandler t) override {
        // onCall runs before the call is pushed, so a test that blocks inside onCall holds the
        // request before it appears in calls.
        if (onCall) onCall();
        calls.push_back({OCREntity(std::move(images)), std::move(s), std::move(f), std::move(t),
                         std::this_thread::get_id()});
    }
};

struct FakeEnvironment : OCRStepEnvironment {
    TVXOCRType type = TVXOCRType::idCard;
    ScanRequestType mode = ScanRequestType::bothSides;
    EKYCLanguage lang = EKYCLanguage::english;
    std::optional<std::int64_t> switchAnimation;
    std::optional<OCRFrameColors> colors;
    std::vector<std::string> tracked;
    std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
    std::shared_ptr<FakeButton> button = std::make_shared<FakeButton>();
    std::shared_ptr<FakeOverlay> overlay = std::make_shared<FakeOverlay>();
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
    std::shared_ptr<FakeUsecase> usecase = std::make_shared<FakeUsecase>();

    TVXOCRType currentOcrType() const override { return type; }
    ScanRequestType scanOCRRequestType() const override { return mode; }
    EKYCLanguage language() const override { return lang; }
    std::optional<std::int64_t> showSwitchAnimation() const override { return switchAnimation; }
    void track(const std::string& line) override { tracked.push_back(line); }
    std::optional<OCRFrameColors> frameColors() const override { return colors; }
    // Returns the key itself, so tests match instruction text against keys.
    std::string localized(const std::string& key) const override { return key; }
    std::shared_ptr<TVXOCRCameraViewControllerProtocol> makeCameraViewController(
        std::weak_ptr<OCRSectionInjection> injection) override {
        // The camera keeps the injection only weakly, so the fake does not keep the step alive.
        camera->injection = injection;
        return camera;
    }
    std::shared_ptr<TVXCaptureButtonProtocol> makeCaptureButton() override { return button; }
    std::shared_ptr<OCROverlayPresenting> overlayService() override { return overlay; }
    std::shared_ptr<OCRPhotoLibrary> photoLibrary() override { return library; }
    std::shared_ptr<TVXOCRUsecaseProtocol> makeOCRUsecase() override { return usecase; }
};

// Waits until the step's requests so far have reached the use case (they are built on the
// presenter's request queue, off the main thread).
inline void awaitRequests(const std::shared_ptr<OCRSectionInjection>& step) {
    // With no step or no presenter there is nothing to wait for.
    if (!step || !step->ocrPresenter()) return;
    step->ocrPresenter()->apiHandler()->waitUntilIdle();
}

// Runs the main queue and the step's request queue until neither has work left.
inline void settle(const std::shared_ptr<OCRSectionInjection>& step) {
    // A finished request may post to the main queue, and main-queue work may issue new requests.
    // The loop ends only when the main queue has nothing to drain after the requests have gone
    // idle.
    do {
        awaitRequests(step);
    } while (platform::MainQueue::shared().drain() > 0);
}

}  // namespace tvx::testing_fakes
