#pragma once
// Judges each camera frame of the document step: runs the pack's detection and quality runners,
// checks the detected document's type and side and its place in the guide frame, and answers
// with one guidance code (11: the frame qualifies).

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "capture/image_preprocessing.h"
#include "capture/ml_processing_pipeline.h"
#include "core/document_types.h"
#include "core/enums.h"
#include "mlcore/ai_model_provider.h"
#include "platform/camera/preview_layer.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queues.h"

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

// One frame's work for the processor: the step's state and what the preview layer tells, all
// read on the main queue, so that the processor never touches the layer.
struct DocumentFrameRequest {
    DocumentFrameContext context;
    std::string videoGravity = platform::AVLayerVideoGravityResizeAspect;
    MLSize layerSize;
    // The region to examine, in normalised frame coordinates; none: the whole frame.
    std::optional<MLRect> cropRect;

    // Reads the layer: its gravity and size, and the region, which is `cropRect` when given, else
    // the square of 1.3 × the guide frame's larger side around the guide frame, converted by the
    // layer (none when the guide frame is empty).
    static DocumentFrameRequest make(const platform::AVCaptureVideoPreviewLayer& layer,
                                     const DocumentFrameContext& context,
                                     const std::optional<MLRect>& cropRect = std::nullopt);
};

// The pack to load for a model group: "TavrexMLPhilippines" or "TavrexMLVietnam".
const char* modelPackName(TVXAIModelGroup group);
// The group's pack provider; a provider without models when the pack cannot be loaded.
std::shared_ptr<AIModelProvider> makeAIModelProvider(TVXAIModelGroup group);

// The processor's state lives on its own serial queue: frames are judged there, one at a time,
// and each runner is loaded there too, so a frame that comes while a runner loads waits for it
// and no runner is ever made twice.
class TVXOCRCoreMLProcessor : public std::enable_shared_from_this<TVXOCRCoreMLProcessor> {
public:
    // Runs work off the caller's thread (the preload).
    using Executor = std::function<void(std::function<void()>)>;

    // Creates the processor and starts preloading both runners on `executor` (a background
    // queue when none is given).
    static std::shared_ptr<TVXOCRCoreMLProcessor> create(std::shared_ptr<MLProcessingPipeline> pipeline,
                                                          std::shared_ptr<AIModelProvider> provider,
                                                          Executor executor = nullptr);
    ~TVXOCRCoreMLProcessor();

    // Loads the missing runners, each on the processor's queue in turn with the frames; returns
    // once each runner is loaded or known to be unavailable. A second caller while a preload runs
    // waits for it to end (on the processor's queue it loads what is missing itself).
    void preloadModels();
    bool isLoadingModels() const;

    // The guidance for one BGRA frame, judged on the processor's queue (the caller waits when it
    // is elsewhere); a runner still missing is loaded first, or awaited while it loads. Never
    // throws.
    EKYCDocumentModelMessageOutput processFrame(const PixelBuffer& frame, const DocumentFrameRequest& request);
    // The same with the layer read on the caller's thread (see DocumentFrameRequest::make).
    EKYCDocumentModelMessageOutput processFrame(const PixelBuffer& frame,
                                                const platform::AVCaptureVideoPreviewLayer& previewLayer,
                                                const DocumentFrameContext& context,
                                                const std::optional<MLRect>& cropRect = std::nullopt);
    void resetQualityState();

    // Runs `work` on the processor's queue, in turn with its other work; nothing when the
    // processor is gone by then.
    void async(std::function<void(TVXOCRCoreMLProcessor&)> work);
    // Runs `work` on the processor's queue and waits for it (tests wait for the queue this way).
    void sync(const std::function<void()>& work) { queue_->sync(work); }
    bool isCurrent() const { return queue_->isCurrent(); }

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

    // Runs `work` on the queue: at once when already there, else waiting for it.
    template <class F>
    auto onQueue(F&& work) const;

    // The rest runs on the processor's queue only.
    void loadDetectionRunner();
    void loadQualityRunner();
    bool areRunnersSettled() const;
    EKYCDocumentModelMessageOutput judgeFrame(const PixelBuffer& frame, const DocumentFrameRequest& request);
    EKYCDocumentModelMessageOutput resetExit();
    void clearQualityCache();
    EKYCDocumentModelMessageOutput evaluateQuality(const PixelBuffer& modelInput, const PixelBuffer& source,
                                                   bool sourceIsCrop, const std::optional<MLRect>& box);
    EKYCDocumentModelMessageOutput evaluateDetection(const MLProcessingPipeline::Prediction& best,
                                                     TVXDocumentSide side, const PixelBuffer& frame,
                                                     const PixelBuffer& modelInput, const DocumentFrameRequest& request,
                                                     const std::optional<SquareCrop>& crop);
    static double nowSeconds();

    std::unique_ptr<platform::SerialQueue> queue_;
    // A preload is running; guarded by the mutex, which later preloads wait on.
    mutable std::mutex loadingMutex_;
    std::condition_variable loadingEnded_;
    bool isLoadingModels_ = false;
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
