#pragma once
// Text recognition as the MRZ recognizer calls it: a request (recognition level, language
// correction, custom words, region of interest, completion) performed synchronously by an image
// request handler over a BGRA buffer, giving one observation per recognised line, in reading
// order, each with its candidates best first.
//
// The work is done by a switchable backend: the standard one (`StandardTextRecognitionBackend`:
// Tesseract 5 for general text, the OCR-B line recognizer for machine-readable print),
// `TesseractTextRecognitionBackend` alone, or `ScriptedTextRecognitionBackend` for tests. The region of interest is a normalised
// rectangle of the frame (0 … 1) with the origin at the top-left, the convention of the preview
// layer's conversion; it is clamped to the frame before cropping.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera/capture_geometry.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/error.h"
#include "platform/image/pixel_buffer.h"

namespace tvx::platform {

enum class VNRequestTextRecognitionLevel { fast, accurate };
enum class CGImagePropertyOrientation { up };
// What a request reads: any text, or the lines of machine-readable print in OCR-B (a passport's or
// an identity card's machine-readable zone).
enum class VNTextContent { general, machineReadableZone };

struct VNRecognizedText {
    std::string string;
    float confidence = 0;
};

struct VNRecognizedTextObservation {
    // Candidates, best first.
    std::vector<VNRecognizedText> candidates;
    // Normalised rectangle of the line in the whole frame (origin top-left).
    CaptureRect boundingBox;
    std::vector<VNRecognizedText> topCandidates(std::size_t count) const;
};

// What a backend is asked for.
struct TextRecognitionOptions {
    VNRequestTextRecognitionLevel recognitionLevel = VNRequestTextRecognitionLevel::accurate;
    bool usesLanguageCorrection = true;
    std::vector<std::string> customWords;
    CaptureRect regionOfInterest{0, 0, 1, 1};
    VNTextContent content = VNTextContent::general;
};

class TextRecognitionError : public Error {
public:
    using Error::Error;
};

class VNRecognizeTextRequest {
public:
    // Called synchronously by `perform`, with the error when recognition failed.
    using CompletionHandler = std::function<void(VNRecognizeTextRequest& request, ErrorPtr error)>;

    explicit VNRecognizeTextRequest(CompletionHandler completion = nullptr) : completion_(std::move(completion)) {}

    VNRequestTextRecognitionLevel recognitionLevel = VNRequestTextRecognitionLevel::accurate;
    bool usesLanguageCorrection = true;
    std::vector<std::string> customWords;
    CaptureRect regionOfInterest{0, 0, 1, 1};
    VNTextContent textContent = VNTextContent::general;

    const std::vector<VNRecognizedTextObservation>& results() const { return results_; }

private:
    friend class VNImageRequestHandler;
    CompletionHandler completion_;
    std::vector<VNRecognizedTextObservation> results_;
};

// The region of interest clamped to 0 … 1 (an empty rectangle when nothing of it lies inside).
CaptureRect clampedRegionOfInterest(CaptureRect region);
// The region of interest in whole pixels of a frame of the given size, clamped to the frame.
PixelRect regionInPixels(CaptureRect region, int width, int height);
// The region of a BGRA (or grey) frame as a tightly packed grey crop.
PixelBuffer greyCrop(const PixelBuffer& frame, CaptureRect region);
// Reads the region of a frame with `readGrey` over its grey crop, then turns each line's box from
// crop pixels into normalised coordinates of the whole frame.
Result<std::vector<VNRecognizedTextObservation>> recognizeRegion(
    const PixelBuffer& frame, CaptureRect region,
    const std::function<Result<std::vector<VNRecognizedTextObservation>>(const PixelBuffer& grey)>& readGrey);

class TextRecognitionBackend {
public:
    virtual ~TextRecognitionBackend() = default;
    // Lines of the frame's region, in reading order; an error when recognition failed.
    virtual Result<std::vector<VNRecognizedTextObservation>> recognize(const PixelBuffer& frame,
                                                                       const TextRecognitionOptions& options) = 0;

    // The backend requests use (the standard one unless a test installed another).
    static std::shared_ptr<TextRecognitionBackend> current();
    static void setCurrent(std::shared_ptr<TextRecognitionBackend> backend);
};

class VNImageRequestHandler {
public:
    VNImageRequestHandler(std::shared_ptr<const PixelBuffer> frame,
                          CGImagePropertyOrientation orientation = CGImagePropertyOrientation::up);
    // Runs each request and its completion; throws TextRecognitionError when the frame cannot be
    // handled at all (empty, unsupported format).
    void perform(const std::vector<std::shared_ptr<VNRecognizeTextRequest>>& requests);

private:
    std::shared_ptr<const PixelBuffer> frame_;
};

// Tesseract 5 with the English model: one engine per thread (a recognizer's own queue), the
// region as a grey crop, single-block page mode, only A-Z, 0-9 and "<", lines from the text-line
// iterator. `tessdata` none: the system's data folder.
class TesseractTextRecognitionBackend final : public TextRecognitionBackend {
public:
    explicit TesseractTextRecognitionBackend(std::optional<std::string> tessdata = std::nullopt);
    Result<std::vector<VNRecognizedTextObservation>> recognize(const PixelBuffer& frame,
                                                               const TextRecognitionOptions& options) override;

    // The lines of a grey image, top to bottom, as the engine of the calling thread reads them.
    Result<std::vector<VNRecognizedTextObservation>> recognizeGrey(const PixelBuffer& grey);

private:
    std::optional<std::string> tessdata_;
};

// General text to Tesseract, machine-readable print to the OCR-B line recognizer
// (OCRBLineRecognitionBackend).
class StandardTextRecognitionBackend final : public TextRecognitionBackend {
public:
    StandardTextRecognitionBackend();
    Result<std::vector<VNRecognizedTextObservation>> recognize(const PixelBuffer& frame,
                                                               const TextRecognitionOptions& options) override;

private:
    std::shared_ptr<TextRecognitionBackend> general_;
    std::shared_ptr<TextRecognitionBackend> machineReadable_;
};

// Answers from a script, one answer per recognition, and records what it was asked.
class ScriptedTextRecognitionBackend final : public TextRecognitionBackend {
public:
    struct Call {
        int frameWidth = 0;
        int frameHeight = 0;
        TextRecognitionOptions options;
        Duration at{};  // the process clock's time of the call
    };
    // The lines of the next recognitions, in order; after the script runs out every recognition
    // gives `fallback`.
    void enqueue(std::vector<std::string> lines);
    void enqueueError(std::string description);
    void setFallback(std::vector<std::string> lines);

    Result<std::vector<VNRecognizedTextObservation>> recognize(const PixelBuffer& frame,
                                                               const TextRecognitionOptions& options) override;
    std::vector<Call> calls() const;

private:
    struct Answer {
        std::vector<std::string> lines;
        std::optional<std::string> error;
    };
    mutable std::mutex mutex_;
    std::deque<Answer> script_;
    std::vector<std::string> fallback_;
    std::vector<Call> calls_;
};

}  // namespace tvx::platform
