#pragma once
// Judges each camera frame of the document step: runs the pack's detection and quality runners,
// checks the detected document's type and side and its place in the guide frame, and answers
// with one guidance code (11: the frame qualifies).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "capture/image_preprocessing.h"
#include "capture/ml_processing_pipeline.h"
#include "core/document_types.h"
#include "core/enums.h"
#include "mlcore/ai_model_provider.h"
#include "platform/camera/preview_layer.h"
#include "platform/dispatch/clock.h"

namespace tvx {

// The box-against-guide limits, the same for both sides.
struct DocumentAlignmentLimits {
    double horizontalTolerancePercent;
    double verticalTolerancePercent;
    double minimumAreaRatio;
    double maximumAreaRatio;
    static const DocumentAlignmentLimits front;
    static const DocumentAlignmentLimits back;
};

// What the processor needs of the document step and the session for one frame, read on the
// main queue and handed over as a copy.
struct DocumentFrameContext {
    MLRect areaObjectRect;  // guide frame in preview-layer points
    bool isScanningBackSide = false;
    TVXOCRType ocrType = TVXOCRType::idCard;
    TVXAIModelGroup modelGroup = TVXAIModelGroup::vietnam;
};

// The pack to load for a model group: "TavrexMLPhilippines" or "TavrexMLVietnam".
const char* modelPackName(TVXAIModelGroup group);
// The group's pack provider; a provider without models when the pack cannot be loaded.
std::shared_ptr<AIModelProvider> makeAIModelProvider(TVXAIModelGroup group);

class TVXOCRCoreMLProcessor : public std::enable_shared_from_this<TVXOCRCoreMLProcessor> {
public:
    // Runs work off the caller's thread (the preload).
    using Executor = std::function<void(std::function<void()>)>;

    // Creates the processor and starts preloading both runners on `executor` (a background
    // queue when none is given).
    static std::shared_ptr<TVXOCRCoreMLProcessor> create(std::shared_ptr<MLProcessingPipeline> pipeline,
                                                          std::shared_ptr<AIModelProvider> provider,
                                                          Executor executor = nullptr);

    void preloadModels();
    // The guidance for one BGRA frame. `cropRect` is in normalised frame coordinates. Never throws.
    EKYCDocumentModelMessageOutput processFrame(const PixelBuffer& frame,
                                                const platform::AVCaptureVideoPreviewLayer& previewLayer,
                                                const DocumentFrameContext& context,
                                                const std::optional<MLRect>& cropRect = std::nullopt);
    void resetQualityState();

    // (code, proceed) for a detected class on the side being captured.
    static std::pair<EKYCDocumentModelMessageOutput, bool> classifyDetection(int classIndex, TVXDocumentSide side,
                                                                              TVXAIModelGroup group, TVXOCRType type);

    // State, for diagnostics and tests.
    bool hasDetectionRunner() const;
    bool hasQualityRunner() const;
    bool isDocumentDetectionModelUnavailable() const;
    bool isDocumentQualityModelUnavailable() const;
    std::optional<EKYCDocumentModelMessageOutput> cachedQualityResult() const;
    const std::shared_ptr<MLProcessingPipeline>& pipeline() const { return pipeline_; }

private:
    TVXOCRCoreMLProcessor(std::shared_ptr<MLProcessingPipeline> pipeline, std::shared_ptr<AIModelProvider> provider);

    void loadRunnersLocked();
    EKYCDocumentModelMessageOutput resetExitLocked();
    void clearQualityCacheLocked();
    EKYCDocumentModelMessageOutput evaluateQualityLocked(const PixelBuffer& modelInput, const PixelBuffer& source,
                                                         bool sourceIsCrop, const std::optional<MLRect>& box);
    EKYCDocumentModelMessageOutput evaluateDetectionLocked(const MLProcessingPipeline::Prediction& best,
                                                           TVXDocumentSide side, const PixelBuffer& frame,
                                                           const PixelBuffer& modelInput,
                                                           const platform::AVCaptureVideoPreviewLayer& layer,
                                                           const DocumentFrameContext& context,
                                                           const std::optional<SquareCrop>& crop);
    static double nowSeconds();

    mutable std::mutex mutex_;
    std::shared_ptr<DocumentDetectionModelRunner> detectCCCDModel_;
    std::shared_ptr<DocumentQualityModelRunner> checkblurCCCDModel_;
    bool isDocumentDetectionModelUnavailable_ = false;
    bool isDocumentQualityModelUnavailable_ = false;
    std::shared_ptr<MLProcessingPipeline> pipeline_;
    std::shared_ptr<AIModelProvider> modelProvider_;
    std::optional<EKYCDocumentModelMessageOutput> cachedQualityResult_;
    double lastQualityEvaluationTime_ = 0;
};

}  // namespace tvx
