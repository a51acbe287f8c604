#pragma once
// Runs the two face models of the liveness step on a frame and answers one guidance code: 13 a
// covered face (the mask vote), 9 a blurred face (the blur warning), 8 no objection, or absent
// when there is no verdict for this frame. The face-mask model is used only when the session's
// model settings ask for the face-quality check; a model the pack reports unavailable is never
// asked for again, any other load failure is retried on a later frame.
//
// A single-owner object: its operations run one at a time on its own serial queue.

#include <functional>
#include <memory>
#include <optional>

#include "capture/ml_processing_pipeline.h"
#include "core/liveness_guidance.h"
#include "mlcore/ai_model_provider.h"
#include "platform/dispatch/queues.h"
#include "platform/image/pixel_buffer.h"

namespace tvx {

class TVXLivenessMLProcessor : public std::enable_shared_from_this<TVXLivenessMLProcessor> {
public:
    // Creates the processor and starts warming up its models on its queue.
    static std::shared_ptr<TVXLivenessMLProcessor> create(std::shared_ptr<MLProcessingPipeline> pipeline,
                                                          std::shared_ptr<AIModelProvider> modelProvider);
    // Joins the processor's worker: no completion runs after the processor is gone.
    ~TVXLivenessMLProcessor();

    // Evaluates the frame on the processor's queue; the completion runs there.
    void evaluateFrame(std::shared_ptr<const platform::PixelBuffer> frame,
                       std::function<void(std::optional<TVXLivenessGuidance>)> completion);
    // The same, on the caller's thread (the processor's queue, or a test with no queue work pending).
    std::optional<TVXLivenessGuidance> evaluateFrameNow(const platform::PixelBuffer& frame);
    // Runs `work` on the processor's queue and waits for it (tests use it to wait for the warm-up).
    void sync(const std::function<void()>& work) { queue_->sync(work); }

    // The face-quality switch of the running session, read afresh at each use.
    static bool faceQualityEnabled();

    bool hasFaceMaskModel() const { return faceMaskModel_ != nullptr; }
    bool hasFaceBlurModel() const { return faceBlurModel_ != nullptr; }
    bool isFaceMaskModelUnavailable() const { return isFaceMaskModelUnavailable_; }
    bool isFaceBlurModelUnavailable() const { return isFaceBlurModelUnavailable_; }
    const std::shared_ptr<MLProcessingPipeline>& pipeline() const { return pipeline_; }

private:
    TVXLivenessMLProcessor(std::shared_ptr<MLProcessingPipeline> pipeline, std::shared_ptr<AIModelProvider> provider);
    void warmUpModels();
    void loadFaceMaskModelIfNeeded();
    void loadFaceBlurModelIfNeeded();

    std::shared_ptr<FaceMaskModelRunner> faceMaskModel_;
    std::shared_ptr<FaceBlurModelRunner> faceBlurModel_;
    bool isFaceMaskModelUnavailable_ = false;
    bool isFaceBlurModelUnavailable_ = false;
    std::shared_ptr<MLProcessingPipeline> pipeline_;
    std::shared_ptr<AIModelProvider> modelProvider_;
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace tvx
