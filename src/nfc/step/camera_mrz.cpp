/*
 * Drives a back-camera capture session that reads a passport-style machine-readable zone from
 * video frames. `setupAndStart` configures input, output and the two serial queues, then starts
 * the session on the main queue. Frames arrive on the process queue, are throttled to one per
 * `processInterval`, and are run through a fresh text-recognition request each time. Recognition
 * results hop to the parse queue, where `processObservations` parses them and offers them to
 * `confirmation_`. A confirmed zone turns scanning off and is reported through `onMRZDetected`;
 * errors go to `onError` on the main queue. Shared state is guarded by `mutex_`: the scanning
 * flag, the throttle time, the confirmation, the region of interest, the preview layer and the
 * queues.
 */
#include "nfc/step/camera_mrz.h"

#include <algorithm>
#include <iostream>

#include "nfc/step/mrz_reading_choice.h"
#include "platform/camera/capture_device.h"

namespace tvx {

namespace {

// Formats a rect as (x, y, width, height) for the log lines.
std::string describe(platform::CGRect r) {
    return "(" + std::to_string(r.minX()) + ", " + std::to_string(r.minY()) + ", " + std::to_string(r.width()) + ", " +
           std::to_string(r.height()) + ")";
}

}  // namespace

// Any case other than the two named ones gets the invalid-format message.
MRZScannerError::MRZScannerError(Case kind)
    : Error(kind == Case::cameraNotAvailable         ? "Camera is not available on this device"
            : kind == Case::outputConfigurationFailed ? "Failed to configure camera output"
                                                      : "Invalid MRZ format detected"),
      kind_(kind) {}

// `setupAndStart` does not reset this, so frames within `processInterval` of construction are
// skipped.
TVXCameraMRZ::TVXCameraMRZ() : lastProcessedTime_(platform::Clock::current()->now()) {}

// Built only through `shared_ptr`, because the callbacks and the frame delegate rely on
// `weak_from_this`.
std::shared_ptr<TVXCameraMRZ> TVXCameraMRZ::create() { return std::shared_ptr<TVXCameraMRZ>(new TVXCameraMRZ()); }

TVXCameraMRZ::~TVXCameraMRZ() {
    // A queue cannot end its own thread: released on one of them, the queues go on the main queue.
    const bool onOwnQueue = (processQueue_ && processQueue_->isCurrent()) || (parseQueue_ && parseQueue_->isCurrent());
    if (onOwnQueue) {
        // The empty task only holds the queues, so their last release happens when it finishes on
        // the main queue.
        platform::MainQueue::shared().async([process = std::move(processQueue_), parse = std::move(parseQueue_)] {});
    }
}

std::shared_ptr<platform::AVCaptureVideoPreviewLayer> TVXCameraMRZ::previewLayer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return previewLayer_;
}

bool TVXCameraMRZ::isScanning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return isScanning_;
}

std::optional<platform::CaptureRect> TVXCameraMRZ::regionOfInterest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return regionOfInterest_;
}

// Built fresh for every frame, so each request picks up the current region of interest.
std::shared_ptr<platform::VNRecognizeTextRequest> TVXCameraMRZ::makeTextRecognitionRequest() {
    std::weak_ptr<TVXCameraMRZ> weak = weak_from_this();
    auto request = std::make_shared<platform::VNRecognizeTextRequest>(
        [weak](platform::VNRecognizeTextRequest& done, ErrorPtr error) {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                platform::MainQueue::shared().async([weak, error] {
                    auto me = weak.lock();
                    if (me && me->onError) me->onError(error);
                });
                return;
            }
            auto observations = done.results();
            std::shared_ptr<platform::SerialQueue> parse;
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                parse = self->parseQueue_;
            }
            // The parse queue is null only before `configureCaptureSession` has created it.
            if (!parse) return;
            parse->async([weak, observations] {
                if (auto me = weak.lock()) me->processObservations(observations);
            });
        });
    request->recognitionLevel = platform::VNRequestTextRecognitionLevel::accurate;
    request->usesLanguageCorrection = false;
    request->customWords = {"<", "<<", "<<<"};
    // Read by the recognizer that knows the zone's font and grid.
    request->textContent = platform::VNTextContent::machineReadableZone;
    // With no region set, the request keeps its own default region.
    if (auto roi = regionOfInterest()) request->regionOfInterest = *roi;
    return request;
}

void TVXCameraMRZ::configureCaptureSession() {
    captureSession->beginConfiguration();
    auto device = platform::AVCaptureDevice::defaultDevice(platform::AVCaptureDeviceType::builtInWideAngleCamera,
                                                           platform::AVMediaTypeVideo,
                                                           platform::AVCaptureDevicePosition::back);
    if (!device) throw MRZScannerError(MRZScannerError::Case::cameraNotAvailable);
    auto input = platform::AVCaptureDeviceInput::deviceInput(device);
    if (!input || !captureSession->canAddInput(input)) throw MRZScannerError(MRZScannerError::Case::cameraNotAvailable);
    captureSession->addInput(input);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Created once and reused if configuration runs again.
        if (!processQueue_) processQueue_ = std::make_shared<platform::SerialQueue>("com.tvx.mrzscanner.process");
        if (!parseQueue_) parseQueue_ = std::make_shared<platform::SerialQueue>("com.tvx.mrzscanner.parse");
    }
    // Frames are delivered to `captureOutputDidOutput` on `processQueue_`.
    videoDataOutput->setSampleBufferDelegate(weak_from_this(), processQueue_);
    // Frames come as 32-bit BGRA.
    if (!captureSession->canAddOutput(videoDataOutput)) {
        throw MRZScannerError(MRZScannerError::Case::outputConfigurationFailed);
    }
    captureSession->addOutput(videoDataOutput);
    captureSession->sessionPreset = platform::AVCaptureSessionPresetHigh;
    captureSession->commitConfiguration();
}

void TVXCameraMRZ::setupPreviewLayer(const std::shared_ptr<platform::UIView>& view) {
    // The layer is inserted at index 0, below the view's other sublayers; with a null view it is
    // kept but shown nowhere.
    auto layer = platform::AVCaptureVideoPreviewLayer::make(captureSession);
    layer->setVideoGravity(platform::AVLayerVideoGravityResizeAspectFill);
    if (view) {
        layer->frame = view->bounds();
        view->layer()->insertSublayer(layer, 0);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    previewLayer_ = std::move(layer);
}

void TVXCameraMRZ::setupAndStart(const std::shared_ptr<platform::UIView>& view) {
    // A configuration failure is reported later on the main queue, and scanning stays off.
    try {
        configureCaptureSession();
    } catch (const MRZScannerError& error) {
        auto shared = std::make_shared<const MRZScannerError>(error);
        std::weak_ptr<TVXCameraMRZ> weak = weak_from_this();
        platform::MainQueue::shared().async([weak, shared] {
            auto self = weak.lock();
            if (self && self->onError) self->onError(shared);
        });
        return;
    }
    setupPreviewLayer(view);
    startSessionIfNeeded();
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the session actually runs, since the start is posted asynchronously; frames only
    // come once it runs.
    isScanning_ = true;
    // Cleared so that reads from an earlier scan cannot count toward this one.
    confirmation_.reset();
}

void TVXCameraMRZ::startSessionIfNeeded() {
    // Started away from the caller, only when still not running by then.
    auto session = captureSession;
    platform::MainQueue::shared().async([session] {
        if (!session->isRunning()) session->startRunning();
    });
}

void TVXCameraMRZ::startScanning() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (isScanning_) return;
        isScanning_ = true;
        // Resetting the throttle time makes the first frame after a restart wait a full
        // `processInterval`.
        lastProcessedTime_ = platform::Clock::current()->now();
        confirmation_.reset();
    }
    startSessionIfNeeded();
}

void TVXCameraMRZ::stopScanning() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        isScanning_ = false;
    }
    // Stopped directly on the caller's thread, unlike the start.
    captureSession->stopRunning();
}

void TVXCameraMRZ::captureOutputDidOutput(const std::shared_ptr<const platform::PixelBuffer>& frame) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!isScanning_) return;
        const auto now = platform::Clock::current()->now();
        // For example, with an interval of 0.5 s, a frame 0.3 s after the last processed one is
        // dropped. The time is updated before the emptiness check, so an empty frame still uses
        // the slot.
        if (now - lastProcessedTime_ < platform::seconds(processInterval)) return;
        lastProcessedTime_ = now;
    }
    if (!frame || frame->empty()) return;
    auto request = makeTextRecognitionRequest();
    try {
        platform::VNImageRequestHandler(frame, platform::CGImagePropertyOrientation::up).perform({request});
    } catch (const std::exception& error) {
        // Failures are only logged; scanning continues with later frames.
        std::cout << "Failed to perform text detection: " << error.what() << '\n';
    }
}

// Runs on `parseQueue_`; parsing happens outside the lock, and `onMRZDetected` is called on this
// queue, not the main queue.
void TVXCameraMRZ::processObservations(const std::vector<platform::VNRecognizedTextObservation>& observations) {
    const auto lines = MRZReadingChoice::zoneLines(observations);
    const std::optional<MRZResult> parsed = MRZReadingChoice::zoneOf(lines);
    std::optional<MRZResult> taken;
    {
        // One scan gives one zone: only the read that turns scanning off reports. A frame that
        // reads nothing still counts, so confirming reads are close in time.
        std::lock_guard<std::mutex> lock(mutex_);
        // Scanning may have ended while this work was queued, through `stopScanning` or an earlier
        // confirmed read.
        if (!isScanning_) return;
        taken = confirmation_.offer(parsed, lines);
        if (!taken) return;
        isScanning_ = false;
    }
    if (onMRZDetected) onMRZDetected(*taken);
}

// `rect` is in preview-layer coordinates and is converted to normalized capture coordinates. The
// result is then widened by 0.05 on each side, for example (0.2, 0.6, 0.5, 0.2) becomes (0.15,
// 0.55, 0.6, 0.3). It affects only requests built afterwards.
void TVXCameraMRZ::updateRegionOfInterest(platform::CGRect rect) {
    auto layer = previewLayer();
    if (!layer) {
        std::cout << "⚠️ [MRZ] Preview layer not ready, cannot set ROI\n";
        return;
    }
    // A zero-size layer cannot give a meaningful conversion.
    if (layer->bounds() == platform::CGRect()) {
        std::cout << "⚠️ [MRZ] Preview layer frame is zero, cannot set ROI\n";
        return;
    }
    auto converted = layer->metadataOutputRectConverted(rect);
    if (converted.width() > 0 && converted.height() > 0) {
        platform::CGRect widened(std::max(converted.minX() - 0.05, 0.0), std::max(converted.minY() - 0.05, 0.0),
                                 std::min(converted.width() + 0.1, 1.0), std::min(converted.height() + 0.1, 1.0));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            regionOfInterest_ = widened;
        }
        std::cout << "✅ [MRZ] ROI set: " << describe(widened) << '\n';
        return;
    }
    // In this case the region of interest set earlier, if any, is kept.
    std::cout << "⚠️ [MRZ] Invalid converted rect: " << describe(converted) << '\n';
}

// Drains the process queue first, because its frames can queue parse work; the parse queue is
// drained after that, so that work is covered too.
void TVXCameraMRZ::waitUntilIdle() {
    std::shared_ptr<platform::SerialQueue> process, parse;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        process = processQueue_;
        parse = parseQueue_;
    }
    if (process) process->sync([] {});
    if (parse) parse->sync([] {});
}

}  // namespace tvx
