/*
 * Gives the model-provider errors their message text and supplies the refusing defaults: the base
 * document-quality runner refuses both inputs, and the unavailable provider refuses every runner.
 */
#include "mlcore/ai_model_provider.h"

namespace tvx {

namespace {
std::string describe(AIModelProviderError::Kind kind, const std::string& text) {
    // The message has the form kind("text"): for example unsupportedInput with
    // "pixel_buffer_image_320" gives unsupportedInput("pixel_buffer_image_320").
    return (kind == AIModelProviderError::Kind::modelUnavailable ? "modelUnavailable(\"" : "unsupportedInput(\"") +
           text + "\")";
}
}  // namespace

AIModelProviderError::AIModelProviderError(Kind kind, std::string text)
    : tvx::Error(describe(kind, text)), kind_(kind), text_(std::move(text)) {}

MLMultiArray DocumentQualityModelRunner::predict(const MLMultiArray&) {
    // A runner overrides only the overload for its input type, so a call to the other overload
    // reaches this refusal, which names the unsupported input kind.
    throw AIModelProviderError::unsupportedInput("normalized_multi_array_224");
}

MLMultiArray DocumentQualityModelRunner::predict(const platform::PixelBuffer&) {
    throw AIModelProviderError::unsupportedInput("pixel_buffer_image_320");
}

std::shared_ptr<DocumentDetectionModelRunner> UnavailableAIModelProvider::makeDocumentDetectionRunner(
    const MLModelConfiguration&) {
    throw AIModelProviderError::modelUnavailable("document detection");
}

std::shared_ptr<DocumentQualityModelRunner> UnavailableAIModelProvider::makeDocumentQualityRunner(
    const MLModelConfiguration&) {
    throw AIModelProviderError::modelUnavailable("document quality");
}

std::shared_ptr<FaceMaskModelRunner> UnavailableAIModelProvider::makeFaceMaskRunner(const MLModelConfiguration&) {
    throw AIModelProviderError::modelUnavailable("face mask");
}

std::shared_ptr<FaceBlurModelRunner> UnavailableAIModelProvider::makeFaceBlurRunner(const MLModelConfiguration&) {
    throw AIModelProviderError::modelUnavailable("face blur");
}

}  // namespace tvx
