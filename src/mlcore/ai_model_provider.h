#pragma once
// The contract between the framework and a country model pack: a provider builds four model
// runners; the framework talks only to these interfaces.
//
// Tensor layouts every pack honours:
// - document detection and face mask take a 320×320 32-bit BGRA buffer and return a detection
//   tensor [1, N, C] or [N, C]; a row is centre x, centre y, width, height (input pixels, origin
//   top-left), objectness, then C − 5 class scores;
// - document quality takes either the Float32 array [1, 224, 224, 3] (RGB / 255, interleaved,
//   rows top to bottom) or the 320×320 BGRA buffer, and returns scores: element 1 blur, element 2
//   glare (higher is worse, 0 … 1);
// - face blur takes the Float32 array [1, 1, 320, 320, 3] and returns element 1 = blur score.

#include <memory>
#include <string>

#include "platform/foundation/error.h"
#include "platform/ml/multi_array.h"

namespace tvx::platform {
class PixelBuffer;
}

namespace tvx {

using platform::MLModelConfiguration;
using platform::MLMultiArray;

// What a pack reports when it cannot give a model or a runner refuses an input.
class AIModelProviderError : public tvx::Error {
public:
    enum class Kind { modelUnavailable, unsupportedInput };

    static AIModelProviderError modelUnavailable(std::string text) {
        return AIModelProviderError(Kind::modelUnavailable, std::move(text));
    }
    static AIModelProviderError unsupportedInput(std::string text) {
        return AIModelProviderError(Kind::unsupportedInput, std::move(text));
    }

    Kind kind() const noexcept { return kind_; }
    // The detail text the case carries.
    const std::string& text() const noexcept { return text_; }

private:
    AIModelProviderError(Kind kind, std::string text);
    Kind kind_;
    std::string text_;
};

enum class DocumentQualityModelInputType { normalizedMultiArray224, pixelBufferImage320 };

class DocumentDetectionModelRunner {
public:
    virtual ~DocumentDetectionModelRunner() = default;
    virtual MLMultiArray predict(const platform::PixelBuffer& image) = 0;
};

class DocumentQualityModelRunner {
public:
    virtual ~DocumentQualityModelRunner() = default;
    virtual DocumentQualityModelInputType inputType() const = 0;
    // A runner implements the overload its input type names; the other one refuses.
    virtual MLMultiArray predict(const MLMultiArray& input);
    virtual MLMultiArray predict(const platform::PixelBuffer& image);
};

class FaceMaskModelRunner {
public:
    virtual ~FaceMaskModelRunner() = default;
    virtual MLMultiArray predict(const platform::PixelBuffer& image) = 0;
};

class FaceBlurModelRunner {
public:
    virtual ~FaceBlurModelRunner() = default;
    virtual MLMultiArray predict(const MLMultiArray& input) = 0;
};

// A pack's provider. Each call builds a new runner or throws (AIModelProviderError, or any
// other error of the pack).
class AIModelProvider {
public:
    virtual ~AIModelProvider() = default;
    virtual std::shared_ptr<DocumentDetectionModelRunner> makeDocumentDetectionRunner(
        const MLModelConfiguration& configuration) = 0;
    virtual std::shared_ptr<DocumentQualityModelRunner> makeDocumentQualityRunner(
        const MLModelConfiguration& configuration) = 0;
    virtual std::shared_ptr<FaceMaskModelRunner> makeFaceMaskRunner(const MLModelConfiguration& configuration) = 0;
    virtual std::shared_ptr<FaceBlurModelRunner> makeFaceBlurRunner(const MLModelConfiguration& configuration) = 0;
};

// A provider with no models: every runner-making call throws modelUnavailable, so processors run
// without model checks. Used where a pack cannot be loaded.
class UnavailableAIModelProvider final : public AIModelProvider {
public:
    std::shared_ptr<DocumentDetectionModelRunner> makeDocumentDetectionRunner(const MLModelConfiguration&) override;
    std::shared_ptr<DocumentQualityModelRunner> makeDocumentQualityRunner(const MLModelConfiguration&) override;
    std::shared_ptr<FaceMaskModelRunner> makeFaceMaskRunner(const MLModelConfiguration&) override;
    std::shared_ptr<FaceBlurModelRunner> makeFaceBlurRunner(const MLModelConfiguration&) override;
};

}  // namespace tvx
