/*
 * Heuristic runners turn images into model-shaped outputs through the heuristics, and the provider
 * builds a new runner on every call, ignoring the model configuration. The detection runner passes
 * the provider's class count to both detectCard and detectionTensor. The quality runner answers
 * only the overload matching its input type and leaves the other to the base class.
 */
#include "testkit/modelpacks/stand_in_pack.h"

#include "platform/image/pixel_buffer.h"

namespace tvx::modelpacks {

MLMultiArray HeuristicDetectionRunner::predict(const platform::PixelBuffer& image) {
    return detectionTensor(detectCard(image, classCount_), classCount_);
}

MLMultiArray HeuristicQualityRunner::predict(const MLMultiArray& input) {
    if (type_ != DocumentQualityModelInputType::normalizedMultiArray224)
        return DocumentQualityModelRunner::predict(input);
    return qualityOutput(lumaOf(input, 224));
}

MLMultiArray HeuristicQualityRunner::predict(const platform::PixelBuffer& image) {
    if (type_ != DocumentQualityModelInputType::pixelBufferImage320) return DocumentQualityModelRunner::predict(image);
    return qualityOutput(lumaOf(image));
}

MLMultiArray HeuristicFaceMaskRunner::predict(const platform::PixelBuffer& image) {
    (void)lumaOf(image);
    return detectionTensor(CardDetection{}, 2);
}

MLMultiArray HeuristicFaceBlurRunner::predict(const MLMultiArray& input) {
    // Expects a 320 × 320 three-channel array. Only element 1, the blur score, is written to the
    // [1, 2] output.
    const auto luma = lumaOf(input, 320);
    MLMultiArray out({1, 2}, platform::MLMultiArrayDataType::float32);
    out.setValue(1, blurScore(luma));
    return out;
}

std::shared_ptr<DocumentDetectionModelRunner> StandInAIModelProvider::makeDocumentDetectionRunner(
    const MLModelConfiguration&) {
    return std::make_shared<HeuristicDetectionRunner>(classCount_);
}

std::shared_ptr<DocumentQualityModelRunner> StandInAIModelProvider::makeDocumentQualityRunner(
    const MLModelConfiguration&) {
    return std::make_shared<HeuristicQualityRunner>(qualityInput_);
}

std::shared_ptr<FaceMaskModelRunner> StandInAIModelProvider::makeFaceMaskRunner(const MLModelConfiguration&) {
    return std::make_shared<HeuristicFaceMaskRunner>();
}

std::shared_ptr<FaceBlurModelRunner> StandInAIModelProvider::makeFaceBlurRunner(const MLModelConfiguration&) {
    return std::make_shared<HeuristicFaceBlurRunner>();
}

}  // namespace tvx::modelpacks
