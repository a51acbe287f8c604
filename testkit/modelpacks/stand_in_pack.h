#pragma once
// The runners of the stand-in packs: the heuristics of heuristics.h behind the model interfaces.

#include <memory>

#include "mlcore/ai_model_provider.h"
#include "testkit/modelpacks/heuristics.h"

namespace tvx::modelpacks {

class HeuristicDetectionRunner final : public DocumentDetectionModelRunner {
public:
    // The class count is kept as given; the constructor does not check it.
    explicit HeuristicDetectionRunner(int classCount) : classCount_(classCount) {}
    MLMultiArray predict(const platform::PixelBuffer& image) override;

private:
    int classCount_;
};

class HeuristicQualityRunner final : public DocumentQualityModelRunner {
public:
    // The input type is fixed at construction and reported unchanged by inputType().
    explicit HeuristicQualityRunner(DocumentQualityModelInputType type) : type_(type) {}
    DocumentQualityModelInputType inputType() const override { return type_; }
    // Both predict overloads are overridden, so the runner answers whichever quality input form a
    // caller sends.
    MLMultiArray predict(const MLMultiArray& input) override;
    MLMultiArray predict(const platform::PixelBuffer& image) override;

private:
    DocumentQualityModelInputType type_;
};

// Sees no face, so never a mask.
class HeuristicFaceMaskRunner final : public FaceMaskModelRunner {
public:
    MLMultiArray predict(const platform::PixelBuffer& image) override;
};

class HeuristicFaceBlurRunner final : public FaceBlurModelRunner {
public:
    MLMultiArray predict(const MLMultiArray& input) override;
};

// A pack's provider: its class count and the quality input its quality runner wants.
class StandInAIModelProvider : public AIModelProvider {
public:
    // Both values are only stored here; a subclass such as a country pack passes them up from its
    // own constructor.
    StandInAIModelProvider(int classCount, DocumentQualityModelInputType qualityInput)
        : classCount_(classCount), qualityInput_(qualityInput) {}
    // Each factory ignores its configuration parameter, which has no name here.
    std::shared_ptr<DocumentDetectionModelRunner> makeDocumentDetectionRunner(const MLModelConfiguration&) override;
    std::shared_ptr<DocumentQualityModelRunner> makeDocumentQualityRunner(const MLModelConfiguration&) override;
    std::shared_ptr<FaceMaskModelRunner> makeFaceMaskRunner(const MLModelConfiguration&) override;
    std::shared_ptr<FaceBlurModelRunner> makeFaceBlurRunner(const MLModelConfiguration&) override;

private:
    int classCount_;
    DocumentQualityModelInputType qualityInput_;
};

}  // namespace tvx::modelpacks
