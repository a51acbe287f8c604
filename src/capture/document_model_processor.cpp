/*
 * Judges camera frames of a document with two model runners, one detecting the document's class
 * and box and one scoring blur and glare, and returns a message code for each frame. A serial
 * queue owns the runners, their unavailability flags and the quality cache; processFrame and the
 * query methods run their work synchronously on it. The runners load lazily, through a preload
 * started at creation and again on every frame, so a frame uses whichever runner is present. A box
 * with the wrong class or side or a poor alignment ends the judgement early; only a qualified box
 * goes on to the briefly cached quality check.
 */
#include "capture/document_model_processor.h"

#include <type_traits>

#include "mlcore/ai_model_pack_loader.h"

namespace tvx {

using Code = EKYCDocumentModelMessageOutput;
using platform::MLComputeUnits;

// Both sides share the same tolerances and area ratios; evaluateDetection picks one set by the
// side being scanned.
const DocumentAlignmentLimits DocumentAlignmentLimits::front{50, 50, 0.75, 1.15};
const DocumentAlignmentLimits DocumentAlignmentLimits::back{50, 50, 0.75, 1.15};

namespace {

// How long, in seconds, a quality verdict may be reused; see evaluateQuality.
constexpr double kQualityReuseSeconds = 0.15;
// Side length of the square input that every frame is scaled to before detection.
constexpr int kModelInputSide = 320;

// A raw value that names no message code counts as outsideFrame, so an unknown pipeline result
// reads as no document.
Code codeOf(int raw) { return document_message::fromRawValue(raw).value_or(Code::outsideFrame); }

// Both runners get the same configuration: all compute units, with low-precision GPU accumulation
// allowed.
MLModelConfiguration documentRunnerConfiguration() {
    MLModelConfiguration c;
    c.allowLowPrecisionAccumulationOnGPU = true;
    c.computeUnits = MLComputeUnits::all;
    return c;
}

// Loads one runner unless present or marked unavailable. modelUnavailable and errors of other
// kinds mark it unavailable for good; unsupportedInput leaves it to the next frame.
template <class R, class Make>
void loadRunner(std::shared_ptr<R>& runner, bool& unavailable, Make&& make) {
    if (runner || unavailable) return;
    try {
        runner = make(documentRunnerConfiguration());
        // A factory that returns null is treated like a missing model and is never asked again.
        if (!runner) unavailable = true;
    } catch (const AIModelProviderError& e) {
        if (e.kind() == AIModelProviderError::Kind::modelUnavailable) unavailable = true;
    } catch (...) {
        unavailable = true;
    }
}

// Which document and side a class names, per model group.
struct ClassInfo {
    TVXOCRType type;
    bool front;
};

// In the Vietnam table several indices share one side, e.g. 3 is an ID card front and 5 an ID card
// back. Every other group uses the second table, where 4 is a TIN front. An index outside the
// table gives nullopt, which classifyDetection reports as wrongDocument.
std::optional<ClassInfo> classInfo(int c, TVXAIModelGroup group) {
    if (group == TVXAIModelGroup::vietnam) {
        switch (c) {
            case 0: case 3: case 4: case 7: return ClassInfo{TVXOCRType::idCard, true};
            case 1: case 2: case 5: case 8: return ClassInfo{TVXOCRType::idCard, false};
            case 6: return ClassInfo{TVXOCRType::passport, true};
            default: return std::nullopt;
        }
    }
    switch (c) {
        case 0: return ClassInfo{TVXOCRType::driverLicense, true};
        case 1: return ClassInfo{TVXOCRType::idCard, true};
        case 2: return ClassInfo{TVXOCRType::idCard, false};
        case 3: return ClassInfo{TVXOCRType::passport, true};
        case 4: return ClassInfo{TVXOCRType::tin, true};
        case 5: return ClassInfo{TVXOCRType::umid, true};
        default: return std::nullopt;
    }
}

}  // namespace

const char* modelPackName(TVXAIModelGroup group) {
    // Any group other than philippines loads the Vietnam pack.
    return group == TVXAIModelGroup::philippines ? "TavrexMLPhilippines" : "TavrexMLVietnam";
}

std::shared_ptr<AIModelProvider> makeAIModelProvider(TVXAIModelGroup group) {
    try {
        return AIModelPackLoader::shared().makeProvider(modelPackName(group));
    } catch (const std::exception&) {
        return std::make_shared<UnavailableAIModelProvider>();
    }
}

DocumentFrameRequest DocumentFrameRequest::make(const platform::AVCaptureVideoPreviewLayer& layer,
                                                const DocumentFrameContext& context,
                                                const std::optional<MLRect>& cropRect) {
    DocumentFrameRequest r;
    r.context = context;
    r.videoGravity = layer.videoGravity();
    r.layerSize = layer.bounds().size;
    // An explicit crop rect takes precedence over the one derived from the guide frame on the
    // layer.
    r.cropRect = cropRect ? cropRect : guideFrameCropRect(layer, context.areaObjectRect, 1.3);
    return r;
}

// --- processor -------------------------------------------------------------------------------------

template <class F>
auto TVXOCRCoreMLProcessor::onQueue(F&& work) const {
    using R = decltype(work());
    // Runs the work synchronously on the serial queue; preloadModels checks isCurrent before using
    // it. The optional carries a result type that need not be default-constructible.
    if constexpr (std::is_void_v<R>) {
        queue_->sync(work);
    } else {
        std::optional<R> result;
        queue_->sync([&] { result.emplace(work()); });
        return std::move(*result);
    }
}

TVXOCRCoreMLProcessor::TVXOCRCoreMLProcessor(std::shared_ptr<MLProcessingPipeline> pipeline,
                                             std::shared_ptr<AIModelProvider> provider)
    : pipeline_(std::move(pipeline)), modelProvider_(std::move(provider)) {
    // Null arguments fall back to a fresh pipeline and to the unavailable provider, so the members
    // are never null afterwards.
    if (!pipeline_) pipeline_ = std::make_shared<MLProcessingPipeline>();
    if (!modelProvider_) modelProvider_ = std::make_shared<UnavailableAIModelProvider>();
    queue_ = std::make_unique<platform::SerialQueue>("document_model_processor_queue");
}

TVXOCRCoreMLProcessor::~TVXOCRCoreMLProcessor() = default;

std::shared_ptr<TVXOCRCoreMLProcessor> TVXOCRCoreMLProcessor::create(std::shared_ptr<MLProcessingPipeline> pipeline,
                                                                      std::shared_ptr<AIModelProvider> provider,
                                                                      Executor executor) {
    std::shared_ptr<TVXOCRCoreMLProcessor> p(new TVXOCRCoreMLProcessor(std::move(pipeline), std::move(provider)));
    std::weak_ptr<TVXOCRCoreMLProcessor> weak = p;
    // The preload holds only a weak reference, so a processor released before the preload runs is
    // neither kept alive nor loaded.
    auto preload = [weak] {
        if (auto self = weak.lock()) self->preloadModels();
    };
    // Without an executor the preload runs on the global concurrent queue.
    if (executor)
        executor(preload);
    else
        platform::ConcurrentQueue::global().async(preload);
    return p;
}

bool TVXOCRCoreMLProcessor::isLoadingModels() const {
    std::lock_guard lock(loadingMutex_);
    return isLoadingModels_;
}

void TVXOCRCoreMLProcessor::preloadModels() {
    if (queue_->isCurrent()) {
        // Waiting here would hold up the very queue a running preload loads on; loading what is
        // missing ends in the same state, and that preload then finds the runners present.
        loadDetectionRunner();
        loadQualityRunner();
        return;
    }
    // Returns once both runners are settled. Otherwise one caller claims isLoadingModels_ and the
    // others wait until it clears, then check again, so concurrent preloads do not load side by
    // side.
    for (;;) {
        if (onQueue([this] { return areRunnersSettled(); })) return;
        std::unique_lock lock(loadingMutex_);
        if (!isLoadingModels_) {
            isLoadingModels_ = true;
            break;
        }
        loadingEnded_.wait(lock, [this] { return !isLoadingModels_; });
    }
    // Each runner on the queue by itself, so a frame may come between the two and load the
    // second one first; the preload then finds it present.
    onQueue([this] { loadDetectionRunner(); });
    onQueue([this] { loadQualityRunner(); });
    {
        std::lock_guard lock(loadingMutex_);
        isLoadingModels_ = false;
    }
    // Wakes the waiting preloads so that they recheck; by then they find the runners settled, or
    // they retry a runner left empty by unsupportedInput.
    loadingEnded_.notify_all();
}

void TVXOCRCoreMLProcessor::async(std::function<void(TVXOCRCoreMLProcessor&)> work) {
    std::weak_ptr<TVXOCRCoreMLProcessor> weak = weak_from_this();
    queue_->async([weak, work = std::move(work)] {
        // Work queued for a processor that has since been released is dropped.
        if (auto self = weak.lock()) work(*self);
    });
}

void TVXOCRCoreMLProcessor::loadDetectionRunner() {
    loadRunner(detectCCCDModel_, isDocumentDetectionModelUnavailable_,
               [&](const MLModelConfiguration& c) { return modelProvider_->makeDocumentDetectionRunner(c); });
}

void TVXOCRCoreMLProcessor::loadQualityRunner() {
    loadRunner(checkblurCCCDModel_, isDocumentQualityModelUnavailable_,
               [&](const MLModelConfiguration& c) { return modelProvider_->makeDocumentQualityRunner(c); });
}

bool TVXOCRCoreMLProcessor::areRunnersSettled() const {
    // Settled means each runner is either loaded or marked unavailable for good; a runner left
    // empty by unsupportedInput keeps this false.
    return (detectCCCDModel_ || isDocumentDetectionModelUnavailable_) &&
           (checkblurCCCDModel_ || isDocumentQualityModelUnavailable_);
}

double TVXOCRCoreMLProcessor::nowSeconds() { return platform::toSeconds(platform::Clock::current()->now()); }

void TVXOCRCoreMLProcessor::clearQualityCache() {
    cachedQualityResult_.reset();
    lastQualityEvaluationTime_ = 0;
}

// Every failure path ends here: it drops the smoothed box, the quality state and the cached
// verdict, and reports outsideFrame.
Code TVXOCRCoreMLProcessor::resetExit() {
    pipeline_->resetDocumentRect();
    pipeline_->resetDocumentQualityState();
    clearQualityCache();
    return Code::outsideFrame;
}

void TVXOCRCoreMLProcessor::resetQualityState() {
    onQueue([this] {
        pipeline_->resetDocumentQualityState();
        clearQualityCache();
    });
}

Code TVXOCRCoreMLProcessor::processFrame(const PixelBuffer& frame, const DocumentFrameRequest& request) {
    return onQueue([&] { return judgeFrame(frame, request); });
}

Code TVXOCRCoreMLProcessor::processFrame(const PixelBuffer& frame, const platform::AVCaptureVideoPreviewLayer& layer,
                                         const DocumentFrameContext& context, const std::optional<MLRect>& cropRect) {
    return processFrame(frame, DocumentFrameRequest::make(layer, context, cropRect));
}

Code TVXOCRCoreMLProcessor::judgeFrame(const PixelBuffer& frame, const DocumentFrameRequest& request) {
    try {
        // Loading on every frame lets a runner that failed with unsupportedInput be retried;
        // loaded or unavailable runners return at once.
        loadDetectionRunner();
        loadQualityRunner();
        std::optional<SquareCrop> crop;
        if (request.cropRect) crop = cropSquareRegion(frame, *request.cropRect);
        std::optional<PixelBuffer> modelInput =
            crop ? scalePixelBuffer(crop->buffer, kModelInputSide, kModelInputSide)
                 : resizePixelBufferAspectFill(frame, kModelInputSide, kModelInputSide);
        // A failed crop scale or resize counts as no document in the frame.
        if (!modelInput) return resetExit();
        // The quality input is prepared from the crop when there is one, else from the whole
        // frame.
        const PixelBuffer& source = crop ? crop->buffer : frame;

        if (detectCCCDModel_) {
            const auto output = detectCCCDModel_->predict(*modelInput);
            const auto best = pipeline_->bestDocumentDetection(output);
            if (!best) return resetExit();
            const TVXDocumentSide side =
                request.context.isScanningBackSide ? TVXDocumentSide::back : TVXDocumentSide::front;
            const Code boxCode = evaluateDetection(*best, side, frame, *modelInput, request, crop);
            // A non-qualified box, or a missing quality runner, ends the judgement here. Clearing
            // the cache makes the next qualified frame run the quality model instead of reusing an
            // older verdict.
            if (boxCode != Code::qualified || !checkblurCCCDModel_) {
                clearQualityCache();
                return boxCode;
            }
            return evaluateQuality(*modelInput, source, crop.has_value(), best->rect);
        }
        // Without a detector, the quality check alone decides, with no box.
        if (checkblurCCCDModel_) return evaluateQuality(*modelInput, source, crop.has_value(), std::nullopt);
        return resetExit();
    } catch (...) {
        return resetExit();
    }
}

Code TVXOCRCoreMLProcessor::evaluateQuality(const PixelBuffer& modelInput, const PixelBuffer& source,
                                                  bool sourceIsCrop, const std::optional<MLRect>& box) {
    const double now = nowSeconds();
    // A verdict younger than 0.15 s is reused. Reusing it deliberately leaves its time alone, so
    // that while frames keep coming the model judges a fresh frame at least every 0.15 s.
    if (cachedQualityResult_ && now - lastQualityEvaluationTime_ < kQualityReuseSeconds) return *cachedQualityResult_;
    MLMultiArray output = [&] {
        // A model taking the 320 image gets the model input as it is; any other input type gets a
        // normalized 224 array instead.
        if (checkblurCCCDModel_->inputType() == DocumentQualityModelInputType::pixelBufferImage320)
            return checkblurCCCDModel_->predict(modelInput);
        const PixelBuffer input224 = prepareQualityInput224(modelInput, source, sourceIsCrop, box);
        auto array = makeNormalizedMultiArray(input224, NormalizedArrayKind::k224);
        if (!array) throw AIModelProviderError::unsupportedInput("normalized_multi_array_224");
        return checkblurCCCDModel_->predict(*array);
    }();
    const auto [blur, glare] = MLProcessingPipeline::readQualityScores(output);
    // The pipeline turns the two scores into a raw verdict, and codeOf maps a value it does not
    // know to outsideFrame.
    const Code verdict = codeOf(pipeline_->evaluateDocumentQuality(blur, glare));
    cachedQualityResult_ = verdict;
    lastQualityEvaluationTime_ = now;
    return verdict;
}

Code TVXOCRCoreMLProcessor::evaluateDetection(const MLProcessingPipeline::Prediction& best, TVXDocumentSide side,
                                              const PixelBuffer& frame, const PixelBuffer& modelInput,
                                              const DocumentFrameRequest& request,
                                              const std::optional<SquareCrop>& crop) {
    const DocumentFrameContext& context = request.context;
    const auto [code, proceed] = classifyDetection(best.classIndex, side, context.modelGroup, context.ocrType);
    if (!proceed) {
        // A wrong class or side drops the smoothed box, so smoothing starts afresh on the next
        // matching document.
        pipeline_->resetDocumentRect();
        pipeline_->resetDocumentQualityState();
        return code;
    }
    const MLSize modelSize{static_cast<double>(modelInput.width()), static_cast<double>(modelInput.height())};
    const MLSize frameSize{static_cast<double>(frame.width()), static_cast<double>(frame.height())};
    // The box is in model-input coordinates. With a crop it maps back through the crop's origin
    // and size, otherwise straight onto the full frame, and then onto the layer according to its
    // gravity.
    const MLRect inFrame =
        crop ? MLProcessingPipeline::mapCropRectToBuffer(
                   best.rect, modelSize, MLPoint{static_cast<double>(crop->rect.x), static_cast<double>(crop->rect.y)},
                   MLSize{static_cast<double>(crop->buffer.width()), static_cast<double>(crop->buffer.height())})
             : MLProcessingPipeline::mapModelRectToBuffer(best.rect, modelSize, frameSize);
    const MLRect inLayer =
        MLProcessingPipeline::mapBufferRectToLayer(request.videoGravity, inFrame, frameSize, request.layerSize);
    // Smoothing carries state across frames, which resetDocumentRect clears.
    const MLRect smoothed = pipeline_->smoothDocumentRect(inLayer);
    const auto& limits = side == TVXDocumentSide::back ? DocumentAlignmentLimits::back : DocumentAlignmentLimits::front;
    return codeOf(MLProcessingPipeline::evaluateBoxAlignment(smoothed, context.areaObjectRect,
                                                             limits.horizontalTolerancePercent,
                                                             limits.verticalTolerancePercent, limits.minimumAreaRatio,
                                                             limits.maximumAreaRatio));
}

// E.g. Vietnam class 2 (ID card back) while scanning an ID card front gives takeFrontSide and
// stops. A class of another document type gives wrongDocument, whatever the side.
std::pair<Code, bool> TVXOCRCoreMLProcessor::classifyDetection(int classIndex, TVXDocumentSide side,
                                                               TVXAIModelGroup group, TVXOCRType type) {
    const auto info = classInfo(classIndex, group);
    if (!info || info->type != type) return {Code::wrongDocument, false};
    if (info->front) return side == TVXDocumentSide::front ? std::pair{Code::qualified, true} : std::pair{Code::takeBackSide, false};
    return side == TVXDocumentSide::back ? std::pair{Code::qualified, true} : std::pair{Code::takeFrontSide, false};
}

bool TVXOCRCoreMLProcessor::hasDetectionRunner() const {
    // Each query reads its state on the queue, so it waits for any frame being judged to finish.
    return onQueue([this] { return detectCCCDModel_ != nullptr; });
}
bool TVXOCRCoreMLProcessor::hasQualityRunner() const {
    return onQueue([this] { return checkblurCCCDModel_ != nullptr; });
}
bool TVXOCRCoreMLProcessor::isDocumentDetectionModelUnavailable() const {
    return onQueue([this] { return isDocumentDetectionModelUnavailable_; });
}
bool TVXOCRCoreMLProcessor::isDocumentQualityModelUnavailable() const {
    return onQueue([this] { return isDocumentQualityModelUnavailable_; });
}
std::optional<Code> TVXOCRCoreMLProcessor::cachedQualityResult() const {
    return onQueue([this] { return cachedQualityResult_; });
}

}  // namespace tvx
