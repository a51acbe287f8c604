#pragma once
// The MRZ recognizer: the back camera's frames, at most one every 0.5 s, go to text recognition
// on the recognizer's own queue (the OCR-B line recognizer); lines whose best candidate is shaped
// like a zone line are parsed (off that queue): when the recognizer gives alternatives, the zone
// is the one every reading whose check digits hold agrees on, or none (MRZReadingChoice). A zone
// is reported once per scan through `onMRZDetected` when it is sure (see MRZReadConfirmation: its
// check digits hold and a second read agrees on its key, or recent frames read each of its
// characters alike in pairs). Camera failures
// go to `onError` on the main queue.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/mrz_result.h"
#include "nfc/step/mrz_parsing.h"
#include "nfc/step/mrz_read_confirmation.h"
#include "platform/camera/capture_session.h"
#include "platform/camera/preview_layer.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/error.h"
#include "platform/ui/view.h"
#include "platform/vision/text_recognition.h"

namespace tvx {

class MRZScannerError : public Error {
public:
    enum class Case { cameraNotAvailable, outputConfigurationFailed, invalidMRZFormat };
    explicit MRZScannerError(Case kind);
    Case kind() const { return kind_; }
    friend bool operator==(const MRZScannerError& a, const MRZScannerError& b) { return a.kind_ == b.kind_; }

private:
    Case kind_;
};

class TVXCameraMRZ : public platform::AVCaptureVideoDataOutputSampleBufferDelegate,
                     public std::enable_shared_from_this<TVXCameraMRZ> {
public:
    static std::shared_ptr<TVXCameraMRZ> create();
    ~TVXCameraMRZ() override;

    std::function<void(const MRZResult&)> onMRZDetected;
    // Always called on the main queue.
    std::function<void(const ErrorPtr&)> onError;

    const std::shared_ptr<platform::AVCaptureSession> captureSession = std::make_shared<platform::AVCaptureSession>();
    const std::shared_ptr<platform::AVCaptureVideoDataOutput> videoDataOutput =
        std::make_shared<platform::AVCaptureVideoDataOutput>();
    std::shared_ptr<platform::AVCaptureVideoPreviewLayer> previewLayer() const;
    static constexpr double processInterval = 0.5;

    // A fresh request: accurate, no language correction, the filler words, the region of interest.
    std::shared_ptr<platform::VNRecognizeTextRequest> makeTextRecognitionRequest();
    // Camera set-up, preview in `view`, the session started and scanning on. Failures go to
    // onError.
    void setupAndStart(const std::shared_ptr<platform::UIView>& view);
    void startScanning();
    void stopScanning();
    // Throws MRZScannerError.
    void configureCaptureSession();
    void setupPreviewLayer(const std::shared_ptr<platform::UIView>& view);
    void processObservations(const std::vector<platform::VNRecognizedTextObservation>& observations);
    // `rect` in the preview layer's coordinates; stored widened by 0.05 on each side.
    void updateRegionOfInterest(platform::CGRect rect);

    void captureOutputDidOutput(const std::shared_ptr<const platform::PixelBuffer>& frame) override;

    bool isScanning() const;
    std::optional<platform::CaptureRect> regionOfInterest() const;
    // Waits until the frames and the parsing handed over so far are done (tests).
    void waitUntilIdle();

private:
    TVXCameraMRZ();
    void startSessionIfNeeded();

    mutable std::mutex mutex_;
    bool isScanning_ = false;
    platform::Duration lastProcessedTime_;
    std::optional<platform::CaptureRect> regionOfInterest_;
    MRZReadConfirmation confirmation_;
    std::shared_ptr<platform::AVCaptureVideoPreviewLayer> previewLayer_;
    std::shared_ptr<platform::SerialQueue> processQueue_;
    std::shared_ptr<platform::SerialQueue> parseQueue_;
};

}  // namespace tvx
