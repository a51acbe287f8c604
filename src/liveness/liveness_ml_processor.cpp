#include "liveness/liveness_ml_processor.h"

#include "capture/image_preprocessing.h"
#include "core/session_context.h"

namespace tvx {

using G = TVXLivenessGuidance;

namespace {

constexpr int kModelSide = 320;

MLModelConfiguration faceRunnerConfiguration() {
    MLModelConfiguration c;
    c.allowLowPrecisionAccumulationOnGPU = true;
    c.computeUnits = platform::MLComputeUnits::cpuAndGPU;
    return c;
}

// The load rule: keep a runner, mark unavailability for good, retry any other failure later.
template <class R, class Make>
void loadRunner(std::shared_ptr<R>& slot, bool& unavailable, Make&& make) {
    if (slot || unavailable) return;
    try {
        slot = make(faceRunnerConfiguration());
    } catch (const AIModelProviderError& e) {
        if (e.kind() == AIModelProviderError::Kind::modelUnavailable) unavailable = true;
    } catch (...) {
        // Tried again on a later frame.
    }
}

G guidanceOf(int raw) { return liveness_guidance::fromRawValue(raw).value_or(G::success); }

}  // namespace

std::shared_ptr<TVXLivenessMLProcessor> TVXLivenessMLProcessor::create(std::shared_ptr<MLProcessingPipeline> pipeline,
                                                                       std::shared_ptr<AIModelProvider> modelProvider) {
    auto processor = std::shared_ptr<TVXLivenessMLProcessor>(
        new TVXLivenessMLProcessor(std::move(pipeline), std::move(modelProvider)));
    // Tasks on the queue never hold the processor (see `evaluateFrame`).
    std::weak_ptr<TVXLivenessMLProcessor> weak = processor;
    auto* self = processor.get();
    processor->queue_->async([self, weak] {
        if (!weak.expired()) self->warmUpModels();
    });
    return processor;
}

TVXLivenessMLProcessor::TVXLivenessMLProcessor(std::shared_ptr<MLProcessingPipeline> pipeline,
                                               std::shared_ptr<AIModelProvider> provider)
    : pipeline_(std::move(pipeline)),
      modelProvider_(std::move(provider)),
      queue_(std::make_unique<platform::SerialQueue>("com.tvx.liveness.mlprocessor")) {}

TVXLivenessMLProcessor::~TVXLivenessMLProcessor() {
    // Stops and joins the worker first, while the models its last task may use are still there.
    queue_.reset();
}

bool TVXLivenessMLProcessor::faceQualityEnabled() {
    auto session = TVXSession::current();
    if (!session) return false;
    auto network = session->network();
    if (!network) return false;
    auto answer = network->sessionAnswer();
    return answer && answer->deviceModelConfig && answer->deviceModelConfig->faceQuality;
}

void TVXLivenessMLProcessor::warmUpModels() {
    loadFaceBlurModelIfNeeded();
    if (faceQualityEnabled()) loadFaceMaskModelIfNeeded();
}

void TVXLivenessMLProcessor::loadFaceMaskModelIfNeeded() {
    loadRunner(faceMaskModel_, isFaceMaskModelUnavailable_,
               [this](const MLModelConfiguration& c) { return modelProvider_->makeFaceMaskRunner(c); });
}

void TVXLivenessMLProcessor::loadFaceBlurModelIfNeeded() {
    loadRunner(faceBlurModel_, isFaceBlurModelUnavailable_,
               [this](const MLModelConfiguration& c) { return modelProvider_->makeFaceBlurRunner(c); });
}

void TVXLivenessMLProcessor::evaluateFrame(std::shared_ptr<const platform::PixelBuffer> frame,
                                           std::function<void(std::optional<TVXLivenessGuidance>)> completion) {
    // The task never holds the processor: were it the last owner, the processor would go on its
    // own worker, which then could not be joined. The destructor joins the worker, so `this`
    // outlives every task; once the owners are gone a waiting frame is answered without a verdict.
    std::weak_ptr<TVXLivenessMLProcessor> weak = weak_from_this();
    queue_->async([this, weak, frame = std::move(frame), completion = std::move(completion)] {
        std::optional<TVXLivenessGuidance> code;
        if (!weak.expired()) code = evaluateFrameNow(*frame);
        if (completion) completion(code);
    });
}

std::optional<TVXLivenessGuidance> TVXLivenessMLProcessor::evaluateFrameNow(const platform::PixelBuffer& frame) {
    if (faceQualityEnabled() && !faceMaskModel_ && !isFaceMaskModelUnavailable_) {
        loadFaceMaskModelIfNeeded();
        if (!faceMaskModel_ && !isFaceMaskModelUnavailable_) return std::nullopt;
    }
    if (!faceBlurModel_ && !isFaceBlurModelUnavailable_) {
        loadFaceBlurModelIfNeeded();
        if (!faceBlurModel_ && !isFaceBlurModelUnavailable_) return std::nullopt;
    }
    bool useMask = faceQualityEnabled() && faceMaskModel_;
    if (!useMask && !faceBlurModel_) return G::success;

    auto input = resizePixelBufferAspectFill(frame, kModelSide, kModelSide);
    if (!input) return std::nullopt;

    if (useMask) {
        try {
            int verdict = pipeline_->evaluateFaceMask(faceMaskModel_->predict(*input));
            if (verdict != MLProcessingPipeline::kFaceOK) return guidanceOf(verdict);
        } catch (...) {
            return std::nullopt;
        }
    }
    if (!faceBlurModel_) return G::success;
    auto array = makeNormalizedMultiArray(*input, NormalizedArrayKind::k320);
    if (!array) return std::nullopt;
    float score = 0;
    try {
        MLMultiArray output = faceBlurModel_->predict(*array);
        score = output.count() >= 2 ? output.floatAt(1) : 0.0f;
    } catch (...) {
        return std::nullopt;
    }
    return guidanceOf(pipeline_->evaluateFaceBlur(score));
}

}  // namespace tvx
