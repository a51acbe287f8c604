/*
 * Drives the document camera screen. It builds the capture session and preview, draws a dimmed
 * veil with a cut-out card frame, passes sampled video frames through a brightness gate and the
 * model processor, and reports guidance and captured images to the section injection. The frame
 * queue owns the frame-gate flags; the main queue owns the views and the session set-up; the model
 * processor runs on its own queue. stop() raises two counters, setupGeneration_ and
 * frameGeneration_, so that set-up or frame work begun earlier finishes without starting the
 * session or reporting. Photos and frames pass through finishCapturedImage before hand-over.
 */
#include "capture/ocr_camera_vc.h"

#include <cmath>
#include <cstring>
#include <iostream>

#include "capture/ocr_section_injection.h"
#include "core/constants.h"
#include "core/errors.h"
#include "core/image_codec.h"
#include "core/localization.h"
#include "core/resource_provider.h"
#include "core/session_context.h"
#include "platform/ui/gestures.h"
#include "platform/ui/layout.h"
#include "platform/ui/ui_image.h"
#include "services/alert_service.h"
#include "services/font_service.h"
#include "services/image_helpers.h"
#include "services/pixel_buffer_helpers.h"

namespace tvx {

using platform::MainQueue;
using platform::UIColor;

namespace {

struct SessionCameraSettings final : CameraDeviceSettings {
    // Each call reads the session-wide constants, so a change to them takes effect on the next
    // read.
    bool isProDevice() const override { return TVXConstants::isProDevice(); }
    bool enableTripleCameraZoom() const override { return TVXConstants::Settings::enableTripleCameraZoom; }
};

// Converts a non-BGRA frame first. It copies with row(), taking width × 4 bytes per row whatever
// the buffer's row length, and returns null for an empty frame.
TVXImage imageOfFrame(const platform::PixelBuffer& frame) {
    if (frame.empty()) return nullptr;
    const platform::PixelBuffer* source = &frame;
    platform::PixelBuffer converted;
    if (frame.format() != platform::PixelFormat::bgra32) {
        converted = frame.converted(platform::PixelFormat::bgra32);
        source = &converted;
    }
    platform::Bitmap bitmap;
    bitmap.width = source->width();
    bitmap.height = source->height();
    bitmap.bgra.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bitmap.pixel(0, y), source->row(y), static_cast<std::size_t>(bitmap.width) * 4);
    return platform::UIImage::fromBitmap(std::move(bitmap));
}

}  // namespace

// --- environment ---------------------------------------------------------------------------------

double documentDarkThreshold(std::optional<double> brightness) {
    // A missing, non-finite or negative brightness gives the default 0.2.
    if (!brightness || !std::isfinite(*brightness) || *brightness < 0) return 0.2;
    // Values above 1 are read as tenths: 3 becomes 0.3, while 0.35 stays 0.35.
    return *brightness > 1 ? *brightness / 10 : *brightness;
}

double OCRCameraEnvironment::darkThreshold() const {
    auto session = TVXSession::current();
    // Without a session, or a session without a network, the default 0.2 applies.
    if (!session || !session->network()) return 0.2;
    auto answer = session->sessionAnswer();
    if (!answer || !answer->deviceModelConfig) return 0.2;
    return documentDarkThreshold(static_cast<double>(answer->deviceModelConfig->brightness));
}

TVXAIModelGroup OCRCameraEnvironment::modelGroup() const {
    auto session = TVXSession::current();
    // Without a session the vietnam group is used.
    return session ? session->resolvedAIModelGroup() : TVXAIModelGroup::vietnam;
}

void OCRCameraEnvironment::checkCameraAvailability(std::function<void(bool)> completion) {
    TVXAlertService::shared()->checkAvailability(TVXAlertService::PermissionType::camera, std::move(completion));
}

std::shared_ptr<const CameraDeviceSettings> OCRCameraEnvironment::cameraSettings() const {
    // Returns a new settings object on every call.
    return std::make_shared<SessionCameraSettings>();
}

std::shared_ptr<AIModelProvider> OCRCameraEnvironment::makeModelProvider(TVXAIModelGroup group) const {
    return makeAIModelProvider(group);
}

TVXImage finishCapturedImage(const TVXImage& image) {
    // A null image is returned as it is.
    if (!image) return image;
    auto square = cropped(image);
    auto resized = resizedToFit(square);
    // A JPEG round trip at quality 0.8. If encoding fails, the resized image is returned
    // unencoded.
    auto jpeg = jpegData(resized, 0.8);
    if (!jpeg) return resized;
    auto decoded = imageFromData(*jpeg);
    // A JPEG that does not decode again leaves the scaled picture (never the larger crop).
    return decoded ? decoded : resized;
}

// --- creation ------------------------------------------------------------------------------------

TVXOCRCameraViewController::TVXOCRCameraViewController(std::weak_ptr<OCRSectionInjection> injection,
                                                       std::shared_ptr<OCRCameraEnvironment> env)
    : injection_(std::move(injection)), environment_(std::move(env)) {
    const MLProcessingPipeline::Configuration c;  // the camera screens run the default thresholds
    mlProcessor_ = TVXOCRCoreMLProcessor::create(std::make_shared<MLProcessingPipeline>(c),
                                                 environment_->makeModelProvider(environment_->modelGroup()),
                                                 environment_->modelLoadingExecutor());
    // These are only created here. The session gets its input and outputs later, in
    // configureSession.
    captureSession_ = std::make_shared<platform::AVCaptureSession>();
    photoOutput_ = std::make_shared<platform::AVCapturePhotoOutput>();
    dataOutput_ = std::make_shared<platform::AVCaptureVideoDataOutput>();
    frameProcessingQueue_ = std::make_shared<platform::SerialQueue>("camera_frame_processing_queue");
}

std::shared_ptr<TVXOCRCameraViewController> TVXOCRCameraViewController::make(
    std::weak_ptr<OCRSectionInjection> injection, std::shared_ptr<OCRCameraEnvironment> environment) {
    // A missing environment is replaced with the default one.
    if (!environment) environment = std::make_shared<OCRCameraEnvironment>();
    // The constructor is private and the object is owned by a shared_ptr from the start, so self()
    // and its shared_from_this work on every made controller.
    return std::shared_ptr<TVXOCRCameraViewController>(
        new TVXOCRCameraViewController(std::move(injection), std::move(environment)));
}

TVXOCRCameraViewController::~TVXOCRCameraViewController() {
    if (captureSession_) captureSession_->stopRunning();
    previewLayer_.reset();
}

std::shared_ptr<TVXOCRCameraViewController> TVXOCRCameraViewController::self() {
    return std::static_pointer_cast<TVXOCRCameraViewController>(shared_from_this());
}

double TVXOCRCameraViewController::now() {
    return platform::toSeconds(platform::Clock::current()->now());
}

void TVXOCRCameraViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    std::optional<UIColor> background;
    if (auto colors = TVXResources::colors()) background = colors->backgroundColor();
    // Black is the fallback when no colour resources are available.
    view()->setBackgroundColor(background ? *background : UIColor::black());
    configureVideoOutput();
}

void TVXOCRCameraViewController::configureVideoOutput() {
    std::weak_ptr<TVXOCRCameraViewController> weak = self();
    // Frames are delivered on frameProcessingQueue_, which is why the frame-gate flags are touched
    // only there. The delegate is held weakly.
    dataOutput_->setSampleBufferDelegate(weak, frameProcessingQueue_);
    // Late frames are dropped rather than queued, so the 0.15 s gate sees fresh frames.
    dataOutput_->alwaysDiscardsLateVideoFrames = true;
}

void TVXOCRCameraViewController::viewDidLayoutSubviews() { layoutPreview(); }

// --- lazily made views ---------------------------------------------------------------------------

const std::shared_ptr<platform::UIView>& TVXOCRCameraViewController::overlayView() {
    // The view is created on first access; later calls return the same view.
    if (!overlayView_) {
        overlayView_ = platform::UIView::create();
        overlayView_->setBackgroundColor(UIColor::black().withAlphaComponent(0.5));
        overlayView_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return overlayView_;
}

const std::shared_ptr<platform::UIImageView>& TVXOCRCameraViewController::frameRectangleView() {
    if (!frameRectangleView_) {
        frameRectangleView_ = platform::UIView::create<platform::UIImageView>();
        auto images = TVXResources::images();
        auto session = TVXSession::current();
        // Filipino language together with a passport session selects the dedicated frame image,
        // which is left untinted.
        const bool philPassport = currentLanguage() == EKYCLanguage::filipino && session &&
                                  session->currentOcrType() == TVXOCRType::passport;
        if (images) {
            if (philPassport) {
                frameRectangleView_->image = images->ocrFramePhilPassport();
            } else if (auto frame = images->ocrFrame()) {
                // Template rendering lets the tint colour set below, and later by
                // setFrameTintColor, colour the frame.
                frameRectangleView_->image = frame->withRenderingMode(platform::UIImageRenderingMode::alwaysTemplate);
            }
        }
        frameRectangleView_->setBackgroundColor(UIColor::clear());
        if (auto colors = TVXResources::colors()) frameRectangleView_->setTintColor(colors->backgroundColor());
        frameRectangleView_->setContentMode(platform::UIViewContentMode::scaleToFill);
        frameRectangleView_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return frameRectangleView_;
}

const std::shared_ptr<platform::UIView>& TVXOCRCameraViewController::instructionOverlayView() {
    if (!instructionOverlayView_) {
        instructionOverlayView_ = platform::UIView::create();
        if (auto colors = TVXResources::colors()) {
            if (auto info = colors->infoColor()) instructionOverlayView_->setBackgroundColor(*info);
        }
        instructionOverlayView_->layer()->cornerRadius = 8;
        instructionOverlayView_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return instructionOverlayView_;
}

const std::shared_ptr<platform::UILabel>& TVXOCRCameraViewController::instructionLabel() {
    if (!instructionLabel_) {
        instructionLabel_ = platform::UIView::create<platform::UILabel>();
        instructionLabel_->text = localizedString("key_centerpaper");
        instructionLabel_->textColor = UIColor::whiteColor();
        instructionLabel_->font = TVXFontService::font(TVXFontWeight::regular, TVXConstants::scaled(14, 0.85, 1.2));
        instructionLabel_->textAlignment = platform::NSTextAlignment::center;
        instructionLabel_->numberOfLines = 0;
        instructionLabel_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return instructionLabel_;
}

// --- embedding and set-up --------------------------------------------------------------------------

void TVXOCRCameraViewController::embedCamera(std::shared_ptr<platform::UIView> container,
                                             std::shared_ptr<platform::UIViewController> parent, double cornerRadius,
                                             std::function<void()> done) {
    // With no container or parent nothing is embedded, but done is still called.
    if (!container || !parent) {
        if (done) done();
        return;
    }
    // Child containment order: addChild, add the view, then didMove.
    parent->addChild(self());
    container->addSubview(view());
    // The view fills the container from its origin, so the container's and the view's points
    // coincide. updateCropRegion relies on this.
    view()->setFrame(container->bounds());
    didMove(parent);
    std::weak_ptr<TVXOCRCameraViewController> weak = self();
    std::weak_ptr<platform::UIView> weakContainer = container;
    // The permission check calls back later. The controller and the container are held weakly, and
    // done runs on every path, including a refusal.
    environment_->checkCameraAvailability([weak, weakContainer, cornerRadius, done](bool granted) {
        auto self = weak.lock();
        auto container = weakContainer.lock();
        if (!self || !granted || !container) {
            if (done) done();
            return;
        }
        // The overlay is built and done is called before the camera is set up; the session starts
        // afterwards.
        self->setupOverlay(container, cornerRadius);
        if (done) done();
        // A stop() between here and the end of set-up raises setupGeneration_, so the check below
        // skips startSession.
        const auto generation = self->setupGeneration_;
        MainQueue::shared().async([weak, generation] {
            auto self = weak.lock();
            if (!self) return;
            self->setupCamera(generation, [weak, generation](ErrorPtr error) {
                auto self = weak.lock();
                if (!self) return;
                if (error) {
                    std::cout << "❌ OCR Camera: Failed to setup camera - " << error->description() << '\n';
                    return;
                }
                // The step stopped the camera while the set-up waited: nothing starts.
                if (generation != self->setupGeneration_) return;
                self->startSession();
            });
        });
    });
}

void TVXOCRCameraViewController::setupCamera(std::uint64_t generation, std::function<void(ErrorPtr)> completion) {
    // A second call while set-up is running completes at once with no error and does no
    // configuration.
    if (isCameraSetupInProgress_) {
        completion(nullptr);
        return;
    }
    isCameraSetupInProgress_ = true;
    captureSession_->sessionPreset = platform::AVCaptureSessionPresetHigh;
    // The configuration service is created once and reused by later set-ups and by tap-to-focus.
    if (!cameraConfigService_)
        cameraConfigService_ = std::make_shared<TVXCameraConfigurationService>(environment_->cameraSettings());
    auto service = cameraConfigService_;
    std::weak_ptr<TVXOCRCameraViewController> weak = self();
    // The configuration runs in its own turn of the main queue, as an awaited call would.
    MainQueue::shared().async([weak, service, generation, completion] {
        auto result = service->configureCamera(AVCaptureDevicePosition::back, nullptr);
        auto self = weak.lock();
        if (!self) return;
        // The flag is cleared before the result is checked, so a failed set-up can be tried again.
        self->isCameraSetupInProgress_ = false;
        if (!result.ok()) {
            completion(std::make_shared<CameraConfigurationError>(result.error()));
            return;
        }
        // The device is not taken and the session is not configured once stop() has run.
        if (generation != self->setupGeneration_) {
            completion(nullptr);  // stopped meanwhile; the completion starts nothing
            return;
        }
        self->captureDevice_ = result.value().device;
        self->configureSession(self->captureDevice_, completion);
    });
}

void TVXOCRCameraViewController::configureSession(const std::shared_ptr<platform::AVCaptureDevice>& device,
                                                  std::function<void(ErrorPtr)> completion) {
    ErrorPtr inputError;
    auto input = platform::AVCaptureDeviceInput::deviceInput(device, &inputError);
    if (!input) {
        // If the input fails without an error, a cannot-add-input error is reported instead.
        completion(inputError ? inputError : std::make_shared<TVXCameraError>(TVXCameraError::cannotAddInput()));
        return;
    }
    // The canAdd checks keep a repeated set-up from adding the same input or output twice; stop()
    // removes them all.
    if (captureSession_->canAddInput(input)) captureSession_->addInput(input);
    if (captureSession_->canAddOutput(photoOutput_)) captureSession_->addOutput(photoOutput_);
    if (captureSession_->canAddOutput(dataOutput_)) captureSession_->addOutput(dataOutput_);
    // The preview layer is made only after the outputs are attached, and it replaces any earlier
    // layer.
    setupPreviewLayer();
    if (cameraConfigService_) cameraConfigService_->configureDevice(*device);
    completion(nullptr);
}

void TVXOCRCameraViewController::setupPreviewLayer() {
    // The preview uses aspect fill and goes in at index 0, below the other sublayers of the view.
    previewLayer_ = platform::AVCaptureVideoPreviewLayer::make(captureSession_);
    previewLayer_->setVideoGravity(platform::AVLayerVideoGravityResizeAspectFill);
    previewLayer_->frame = view()->bounds();
    view()->layer()->insertSublayer(previewLayer_, 0);
    std::weak_ptr<TVXOCRCameraViewController> weak = self();
    auto tap = std::make_shared<platform::UITapGestureRecognizer>([weak](platform::UIGestureRecognizer& g) {
        auto self = weak.lock();
        if (self) self->handleTapToFocus(g.location(self->view().get()));
    });
    view()->addGestureRecognizer(tap);
    // A crop region is computed only now, because updateCropRegion yields none until a preview
    // layer exists.
    updateCropRegion();
}

void TVXOCRCameraViewController::startSession() {
    if (!captureSession_->isRunning()) captureSession_->startRunning();
}

void TVXOCRCameraViewController::handleTapToFocus(platform::CGPoint point) {
    std::weak_ptr<TVXOCRCameraViewController> weak = self();
    MainQueue::shared().async([weak, point] {
        auto self = weak.lock();
        // Focusing happens later on the main queue and is skipped when no service or focus
        // coordinator exists.
        if (!self || !self->cameraConfigService_) return;
        if (auto coordinator = self->cameraConfigService_->focusCoordinator()) coordinator->focusManager()->focus(point);
    });
}

// --- overlay ---------------------------------------------------------------------------------------

void TVXOCRCameraViewController::setupOverlay(const std::shared_ptr<platform::UIView>& container, double cornerRadius) {
    // The order of insertion stacks the veil under the frame, and the frame under the instruction
    // box.
    container->addSubview(overlayView());
    container->addSubview(frameRectangleView());
    container->addSubview(instructionOverlayView());
    instructionOverlayView()->addSubview(instructionLabel());
    container->translatesAutoresizingMaskIntoConstraints = false;
    const auto card = TVXConstants::cardFrameSize();
    platform::NSLayoutConstraint::activate({
        overlayView()->topAnchor().constraint(container->topAnchor()),
        overlayView()->bottomAnchor().constraint(container->bottomAnchor()),
        overlayView()->leadingAnchor().constraint(container->leadingAnchor()),
        overlayView()->trailingAnchor().constraint(container->trailingAnchor()),
        frameRectangleView()->centerXAnchor().constraint(container->centerXAnchor()),
        frameRectangleView()->centerYAnchor().constraint(container->centerYAnchor()),
        frameRectangleView()->widthAnchor().constraintEqualToConstant(card.width),
        frameRectangleView()->heightAnchor().constraintEqualToConstant(card.height),
        instructionOverlayView()->centerXAnchor().constraint(frameRectangleView()->centerXAnchor()),
        instructionOverlayView()->centerYAnchor().constraint(frameRectangleView()->centerYAnchor()),
        instructionOverlayView()->leadingAnchor().constraintGreaterThanOrEqual(frameRectangleView()->leadingAnchor(), 16),
        instructionLabel()->topAnchor().constraint(instructionOverlayView()->topAnchor(), 8),
        instructionLabel()->bottomAnchor().constraint(instructionOverlayView()->bottomAnchor(), -8),
        instructionLabel()->leadingAnchor().constraint(instructionOverlayView()->leadingAnchor(), 16),
        instructionLabel()->trailingAnchor().constraint(instructionOverlayView()->trailingAnchor(), -16),
    });
    // Forces layout so that the frame view has its final rectangle before the mask path is built
    // from it.
    container->layoutIfNeeded();
    updateOverlayMask(cornerRadius);
}

// The mask holds the veil's bounds plus the frame's rounded rectangle. Under the even-odd rule the
// frame becomes a clear hole in the dimmed veil.
void TVXOCRCameraViewController::updateOverlayMask(double cornerRadius) {
    auto veil = overlayView();
    auto mask = platform::CAShapeLayer::make();
    mask->frame = veil->bounds();
    auto path = platform::UIBezierPath::rect(veil->bounds());
    // When the frame view is not in a hierarchy, the mask is the whole rectangle and the veil dims
    // everything.
    if (frameRectangleView()->superview()) {
        // The veil and the frame share the container, so the frame's rectangle is in veil points.
        path.append(platform::UIBezierPath::rect(frameRectangleView()->frame(), cornerRadius));
        path.usesEvenOddFillRule = true;
        mask->fillRule = platform::CAShapeLayerFillRule::evenOdd;
    }
    mask->path = path;
    mask->fillColor = UIColor::black();
    overlayMask_ = mask;
    veil->layer()->mask = mask;
}

void TVXOCRCameraViewController::layoutPreview() {
    if (previewLayer_) previewLayer_->frame = view()->bounds();
    if (auto injection = injection_.lock()) {
        const auto f = frameRectangleView()->frame();
        // Reports the frame rectangle in its superview's points, which are also this view's
        // points.
        injection->setAreaObjectRect(MLRect{f.minX(), f.minY(), f.width(), f.height()});
    }
    updateCropRegion();
}

// Builds a square 1.3 × the frame's larger side, centred on the frame: a 300×190 frame gives a
// side of 390. The preview layer converts it into normalised metadata-output coordinates. The
// result is none without a preview or with an empty frame.
void TVXOCRCameraViewController::updateCropRegion() {
    std::optional<platform::CGRect> rect;
    const auto f = frameRectangleView()->frame();
    if (previewLayer_ && f.width() > 0 && f.height() > 0) {
        const double side = 1.3 * std::max(f.width(), f.height());
        const platform::CGRect square{f.midX() - side * 0.5, f.midY() - side * 0.5, side, side};
        rect = previewLayer_->metadataOutputRectConverted(square);
    }
    std::weak_ptr<TVXOCRCameraViewController> weak = self();
    // The value is written on the frame queue, where captureOutputDidOutput reads it.
    frameProcessingQueue_->async([weak, rect] {
        if (auto self = weak.lock()) self->normalizedCropMetadataRect_ = rect;
    });
}

// --- frames ----------------------------------------------------------------------------------------

void TVXOCRCameraViewController::captureOutputDidOutput(const std::shared_ptr<const platform::PixelBuffer>& frame) {
    // On the frame queue.
    if (!isBufferProcessingEnabled_) return;
    // Only one frame is in work at a time. The flag is cleared only through the done callback,
    // which runs on this queue.
    if (isFrameTaskScheduled_) return;
    const double t = now();
    // At most one frame every 0.15 s: with the last start at 10.00, a frame at 10.10 is skipped. A
    // time reset to 0 lets the next frame through.
    if (!(t - lastScheduledProcessingTime_ >= 0.15)) return;
    if (!frame || frame->empty()) return;
    // The crop and the generation are copied here, so the main-queue work uses the values seen
    // when the frame was accepted.
    const auto crop = normalizedCropMetadataRect_;
    const std::uint64_t generation = frameGeneration_;
    isFrameTaskScheduled_ = true;
    lastScheduledProcessingTime_ = t;
    std::weak_ptr<TVXOCRCameraViewController> weak = self();
    auto queue = frameProcessingQueue_;
    MainQueue::shared().async([weak, frame, crop, generation, queue] {
        auto self = weak.lock();
        if (!self) return;
        self->processFrame(frame, crop, generation, [weak, queue] {
            // Clearing the flag goes back to the frame queue, which owns it.
            queue->async([weak] {
                if (auto self = weak.lock()) self->isFrameTaskScheduled_ = false;
            });
        });
    });
}

void TVXOCRCameraViewController::processFrame(const std::shared_ptr<const platform::PixelBuffer>& frame,
                                              std::optional<platform::CGRect> cropRect, std::function<void()> done) {
    // Uses the current generation, so this overload is never treated as stale.
    processFrame(frame, cropRect, frameGeneration_, std::move(done));
}

void TVXOCRCameraViewController::processFrame(const std::shared_ptr<const platform::PixelBuffer>& frame,
                                              std::optional<platform::CGRect> cropRect, std::uint64_t generation,
                                              std::function<void()> done) {
    // Main queue: the step's state, the threshold and the preview layer are read here, nothing else.
    auto injection = injection_.lock();
    // A stale generation, a missing preview or a missing injection ends the work at once. done
    // still runs, so the frame gate reopens.
    if (generation != frameGeneration_ || !previewLayer_ || !injection) {
        done();
        return;
    }
    std::optional<MLRect> crop;
    if (cropRect) crop = MLRect{cropRect->minX(), cropRect->minY(), cropRect->width(), cropRect->height()};
    // The request and the threshold are read here on the main queue, before the work moves to the
    // processor's queue.
    auto request = DocumentFrameRequest::make(*previewLayer_, injection->makeFrameContext(), crop);
    const double threshold = environment_->darkThreshold();
    std::weak_ptr<TVXOCRCameraViewController> weak = self();
    mlProcessor_->async([weak, frame, request = std::move(request), threshold, generation,
                         done = std::move(done)](TVXOCRCoreMLProcessor& processor) mutable {
        // The processor's queue: the brightness gate, then the models.
        std::optional<EKYCDocumentModelMessageOutput> code;
        const double b = averageBrightness(*frame, 24);
        // A brightness of 0 or less leaves no code, so nothing is reported for that frame.
        if (b > 0) {
            // With threshold 0.2, a brightness of 0.15 gives tooDark, 0.9 gives brightSpot and 0.5
            // runs the models. Either refusal resets the quality state, so smoothing starts afresh
            // once the light is acceptable.
            if (b < threshold || b > 0.8) {
                processor.resetQualityState();
                code = b < threshold ? EKYCDocumentModelMessageOutput::tooDark : EKYCDocumentModelMessageOutput::brightSpot;
            } else {
                code = processor.processFrame(*frame, request);
            }
        }
        // done runs on the main queue on every path, so the frame flag is cleared even when no
        // code is reported.
        MainQueue::shared().async([weak, frame, code, generation, done = std::move(done)] {
            if (auto self = weak.lock(); self && code) self->reportGuidance(*code, frame, generation);
            done();
        });
    });
}

void TVXOCRCameraViewController::reportGuidance(EKYCDocumentModelMessageOutput code,
                                                const std::shared_ptr<const platform::PixelBuffer>& frame,
                                                std::uint64_t generation) {
    if (generation != frameGeneration_) return;  // the camera stopped while the frame was in work
    auto injection = injection_.lock();
    if (!injection) return;
    // During auto-capture only the first qualified frame is kept; later qualified frames leave it
    // as it is.
    if (code == EKYCDocumentModelMessageOutput::qualified && injection->isAutoCaptureInProgress() &&
        !injection->firstQualifiedPixelBuffer())
        injection->setFirstQualifiedPixelBuffer(frame);
    injection->updateGuidance(code);
}

void TVXOCRCameraViewController::setFrameProcessingEnabled(bool enabled) {
    std::weak_ptr<TVXOCRCameraViewController> weak = self();
    frameProcessingQueue_->async([weak, enabled] {
        auto self = weak.lock();
        if (!self) return;
        // The change is made on the frame queue, so it takes effect from the next delivered frame.
        self->isBufferProcessingEnabled_ = enabled;
        if (!enabled) {
            // A frame still in work clears its own flag when it ends, so switching off and on
            // again never lets a second frame in beside it.
            self->lastScheduledProcessingTime_ = 0;
            self->normalizedCropMetadataRect_.reset();
        }
    });
}

TVXOCRCameraViewController::FrameGateState TVXOCRCameraViewController::frameGateState() const {
    FrameGateState s;
    // Reads all four flags in one turn of the frame queue, so the snapshot is consistent.
    frameProcessingQueue_->sync([&] {
        s.isBufferProcessingEnabled = isBufferProcessingEnabled_;
        s.isFrameTaskScheduled = isFrameTaskScheduled_;
        s.lastScheduledProcessingTime = lastScheduledProcessingTime_;
        s.normalizedCropMetadataRect = normalizedCropMetadataRect_;
    });
    return s;
}

void TVXOCRCameraViewController::stop() {
    ++setupGeneration_;  // a set-up still waiting starts nothing
    ++frameGeneration_;  // a frame still in work reports nothing
    // The generations are raised even when the session is not running; only the teardown below is
    // skipped.
    if (!captureSession_->isRunning()) return;
    std::weak_ptr<TVXOCRCameraViewController> weak = self();
    // The enabled flag is left as it is; only the timing and the crop are reset.
    frameProcessingQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->lastScheduledProcessingTime_ = 0;
        self->normalizedCropMetadataRect_.reset();
    });
    MainQueue::shared().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto& session = *self->captureSession_;
        session.stopRunning();
        if (session.containsOutput(self->photoOutput_)) session.removeOutput(self->photoOutput_);
        if (session.containsOutput(self->dataOutput_)) session.removeOutput(self->dataOutput_);
        // Removing every output and input lets a later setupCamera attach them again.
        for (const auto& input : session.inputs()) session.removeInput(input);
        self->captureDevice_.reset();
    });
}

// --- capture ---------------------------------------------------------------------------------------

void TVXOCRCameraViewController::handOver(TVXImage image) {
    std::weak_ptr<OCRSectionInjection> injection = injection_;
    MainQueue::shared().async([injection, image] {
        auto step = injection.lock();
        if (!step) return;
        // A null image reports a capture failure. The injection is held weakly, and the call is
        // delivered on the main queue.
        if (image)
            step->handleCapturedImage(image);
        else
            step->handleCaptureFailure();
    });
}

// Unlike handOver, this calls the injection directly on the caller's thread.
void TVXOCRCameraViewController::captureFromPixelBuffer(std::shared_ptr<const platform::PixelBuffer> frame) {
    auto injection = injection_.lock();
    if (!injection) return;
    auto image = frame ? imageOfFrame(*frame) : nullptr;
    if (!image) {
        injection->handleCaptureFailure();
        return;
    }
    injection->handleCapturedImage(finishCapturedImage(image));
}

void TVXOCRCameraViewController::lockFocusAndCapture(const std::shared_ptr<platform::AVCaptureDevice>& device,
                                                     double delay) {
    // A missing device, or one that cannot be locked, is captured at once without locking focus or
    // exposure.
    if (!device || !device->lockForConfiguration()) {
        capturePhoto();
        return;
    }
    if (device->isFocusModeSupported(platform::AVCaptureFocusMode::locked))
        device->setFocusMode(platform::AVCaptureFocusMode::locked);
    if (device->isExposureModeSupported(platform::AVCaptureExposureMode::locked))
        device->setExposureMode(platform::AVCaptureExposureMode::locked);
    std::weak_ptr<TVXOCRCameraViewController> weak = self();
    // Capture waits `delay` seconds. The configuration lock is released straight after scheduling,
    // and the locked modes stay set.
    MainQueue::shared().asyncAfter(platform::seconds(delay), [weak] {
        if (auto self = weak.lock()) self->capturePhoto();
    });
    device->unlockForConfiguration();
}

void TVXOCRCameraViewController::capturePhoto() {
    auto settings = makePhotoSettings(*photoOutput_);
    settings.photoQualityPrioritization = platform::AVCapturePhotoQualityPrioritization::balanced;
    settings.flashMode = platform::AVCaptureFlashMode::automatic;
    settings.isAutoRedEyeReductionEnabled = false;
    if (photoOutput_->isShutterSoundSuppressionSupported()) settings.isShutterSoundSuppressionEnabled = true;
    capturePhoto(settings);
}

void TVXOCRCameraViewController::capturePhoto(const platform::AVCapturePhotoSettings& settings) {
    photoOutput_->capturePhoto(settings, std::weak_ptr<TVXOCRCameraViewController>(self()));
}

void TVXOCRCameraViewController::photoOutputDidFinishProcessingPhoto(platform::AVCapturePhotoOutput&,
                                                                      std::shared_ptr<platform::AVCapturePhoto> photo,
                                                                      ErrorPtr error) {
    // After every photo, including failed ones, continuous focus and exposure are restored on the
    // main queue where the device supports them.
    if (captureDevice_) {
        std::weak_ptr<platform::AVCaptureDevice> device = captureDevice_;
        MainQueue::shared().async([device] {
            auto d = device.lock();
            if (!d || !d->lockForConfiguration()) return;
            if (d->isFocusModeSupported(platform::AVCaptureFocusMode::continuousAutoFocus))
                d->setFocusMode(platform::AVCaptureFocusMode::continuousAutoFocus);
            if (d->isExposureModeSupported(platform::AVCaptureExposureMode::continuousAutoExposure))
                d->setExposureMode(platform::AVCaptureExposureMode::continuousAutoExposure);
            d->unlockForConfiguration();
        });
    }
    // An error or a missing photo is handed over as a failure.
    if (error || !photo) {
        handOver(nullptr);
        return;
    }
    handleCapturedPhoto(photo);
}

void TVXOCRCameraViewController::handleCapturedPhoto(const std::shared_ptr<platform::AVCapturePhoto>& photo) {
    // If the injection is gone, the photo is dropped without any hand-over.
    if (!injection_.lock()) return;
    auto data = photo->fileDataRepresentation();
    auto image = data ? imageFromData(*data) : nullptr;
    // Data that is missing or does not decode is reported as a failure.
    handOver(image ? finishCapturedImage(image) : nullptr);
}

// --- colours and text --------------------------------------------------------------------------------

void TVXOCRCameraViewController::setFrameTintColor(std::optional<UIColor> color) {
    std::weak_ptr<TVXOCRCameraViewController> weak = self();
    // Each setter defers its change to the main queue, so callers on any queue can use it.
    MainQueue::shared().async([weak, color] {
        auto self = weak.lock();
        if (!self) return;
        self->frameRectangleView()->setTintColor(color);
        self->frameRectangleView()->setNeedsLayout();
    });
}

void TVXOCRCameraViewController::setInstructionBackgroundColor(std::optional<UIColor> color) {
    std::weak_ptr<TVXOCRCameraViewController> weak = self();
    MainQueue::shared().async([weak, color] {
        if (auto self = weak.lock()) self->instructionOverlayView()->setBackgroundColor(color);
    });
}

void TVXOCRCameraViewController::setInstructionText(std::optional<std::string> text) {
    std::weak_ptr<TVXOCRCameraViewController> weak = self();
    MainQueue::shared().async([weak, text] {
        // An empty optional is assigned as it is.
        if (auto self = weak.lock()) self->instructionLabel()->text = text;
    });
}

}  // namespace tvx
