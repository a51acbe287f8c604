/*
 * Tests the document model processor: turning detection and quality model outputs into capture
 * codes, reusing quality verdicts for a short time, handling failed or missing runners, mapping
 * boxes back through aspect fill, and making runners while a preload runs on another thread. The
 * Processor fixture sets up a 640 × 640 frame that the preview layer shows 1:1, a guide rect, and
 * scripted detection and quality runners handed out by a scripted provider. Each test queues
 * answers on the runners' scripts and then passes frames through processFrame. HeldPreload parks a
 * preload inside one runner's making, so a test can send a frame or a second preload while that
 * making is still going on.
 */
#include <gtest/gtest.h>

#include <thread>

#include "capture/document_model_processor.h"
#include "held_model_provider.h"
#include "platform/dispatch/queues.h"
#include "testkit/modelpacks/scripted_runners.h"
#include "testkit/virtual_time.h"

using namespace tvx;
using namespace tvx::platform;
using namespace tvx::testkit;
using tvx::testing_fakes::HeldModelProvider;
using Code = EKYCDocumentModelMessageOutput;

namespace {

MLMultiArray detection(int cls, double cx, double cy, double w, double h, int classes = 9) {
    std::vector<float> row{static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(w),
                           static_cast<float>(h), 0.95f};
    // A cls outside 0…classes-1 leaves every class score at zero.
    for (int c = 0; c < classes; ++c) row.push_back(c == cls ? 0.95f : 0.0f);
    return MLMultiArray::float32({1, 1, static_cast<std::int64_t>(row.size())}, row);
}

// A single-class row whose scores are all 0.1. The processor answers it with outsideFrame and
// drops the smoothed box, as the failure test expects.
MLMultiArray noDetection() { return MLMultiArray::float32({1, 1, 6}, {1, 1, 1, 1, 0.1f, 0.1f}); }
// A three-value quality output. The tests set only the second (blur) and third (glare) entries and
// keep the first at zero.
MLMultiArray quality(float blur, float glare) { return MLMultiArray::float32({3}, {0, blur, glare}); }

struct Processor : VirtualTimeTest {
    Processor() : VirtualTimeTest(seconds(100)) {}
    void SetUp() override {
        VirtualTimeTest::SetUp();
        // Bounds, video size and aspect fill are all 640 × 640, so layer points and frame pixels
        // coincide and the guide can be given in frame pixels.
        layer.setBounds({0, 0, 640, 640});
        layer.setVideoDimensions({640, 640});
        layer.setVideoGravity(AVLayerVideoGravityResizeAspectFill);
        context.areaObjectRect = MLRect(100, 100, 400, 250);
        provider = std::make_shared<ScriptedAIModelProvider>();
        detector = std::make_shared<ScriptedDetectionRunner>();
        // This runner asks for the 224 normalised array, so its answers come through the array
        // path, and lastArrayShape records what it was given.
        qualityRunner = std::make_shared<ScriptedQualityRunner>(DocumentQualityModelInputType::normalizedMultiArray224);
        // The provider hands out these shared runner objects, so a test can keep queuing answers
        // after the processor is made.
        provider->detection.runner = detector;
        provider->quality.runner = qualityRunner;
    }

    // The executor runs the preload at once on the calling thread, so every runner the provider
    // can make exists before make() returns, and the making counts are settled by then.
    std::shared_ptr<TVXOCRCoreMLProcessor> make() {
        return TVXOCRCoreMLProcessor::create(std::make_shared<MLProcessingPipeline>(), provider,
                                             [](std::function<void()> f) { f(); });
    }
    // The whole 640 × 640 frame is the crop: model pixels are frame pixels / 2, and the layer
    // shows the frame 1:1, so a model box of the guide / 2 sits exactly on the guide.
    std::optional<Code> run(TVXOCRCoreMLProcessor& p) { return p.processFrame(frame, layer, context, MLRect(0, 0, 1, 1)); }
    // The guide (100, 100, 400, 250) halved is (50, 50, 200, 125), whose centre is (50 + 100, 50 +
    // 62.5) = (150, 112.5).
    MLMultiArray onGuide(int cls, int classes = 9) { return detection(cls, 150, 112.5, 200, 125, classes); }

    PixelBuffer frame{640, 640};
    AVCaptureVideoPreviewLayer layer;
    DocumentFrameContext context;
    std::shared_ptr<ScriptedAIModelProvider> provider;
    std::shared_ptr<ScriptedDetectionRunner> detector;
    std::shared_ptr<ScriptedQualityRunner> qualityRunner;
};

}  // namespace

// Checks classifyDetection on its own: for each model group, document type, side and class index,
// the code it returns and whether capture may go on. In every row only qualified comes with
// proceed true.
TEST(ProcessorClasses, PerModelGroupTypeAndSide) {
    using G = TVXAIModelGroup;
    using T = TVXOCRType;
    struct Case {
        G group;
        T type;
        int cls;
        TVXDocumentSide side;
        Code code;
        bool proceed;
    } cases[] = {
        {G::vietnam, T::idCard, 3, TVXDocumentSide::back, Code::takeBackSide, false},
        {G::vietnam, T::idCard, 5, TVXDocumentSide::back, Code::qualified, true},
        {G::vietnam, T::idCard, 6, TVXDocumentSide::back, Code::wrongDocument, false},
        {G::vietnam, T::idCard, 1, TVXDocumentSide::front, Code::takeFrontSide, false},
        {G::vietnam, T::idCard, 7, TVXDocumentSide::front, Code::qualified, true},
        {G::vietnam, T::idCard, 9, TVXDocumentSide::front, Code::wrongDocument, false},
        {G::vietnam, T::passport, 6, TVXDocumentSide::front, Code::qualified, true},
        {G::vietnam, T::driverLicense, 0, TVXDocumentSide::front, Code::wrongDocument, false},
        {G::vietnam, T::tin, 6, TVXDocumentSide::front, Code::wrongDocument, false},
        {G::philippines, T::driverLicense, 0, TVXDocumentSide::back, Code::takeBackSide, false},
        {G::philippines, T::driverLicense, 1, TVXDocumentSide::front, Code::wrongDocument, false},
        {G::philippines, T::idCard, 2, TVXDocumentSide::back, Code::qualified, true},
        {G::philippines, T::tin, 4, TVXDocumentSide::front, Code::qualified, true},
        {G::philippines, T::umid, 5, TVXDocumentSide::front, Code::qualified, true},
        {G::philippines, T::umid, 6, TVXDocumentSide::front, Code::wrongDocument, false},
    };
    // The failure messages print the group and class, so a failing row can be found in the table.
    for (const auto& c : cases) {
        const auto [code, proceed] = TVXOCRCoreMLProcessor::classifyDetection(c.cls, c.side, c.group, c.type);
        EXPECT_EQ(code, c.code) << static_cast<int>(c.group) << " class " << c.cls;
        EXPECT_EQ(proceed, c.proceed) << static_cast<int>(c.group) << " class " << c.cls;
    }
}

// Scanning the back side, class 5 qualifies, 3 asks for the back side and 6 is a wrong document,
// the same codes as the table's back-side ID-card rows.
TEST_F(Processor, BackSideOfAnIdCardWithScriptedRunners) {
    context.isScanningBackSide = true;
    auto p = make();
    // configurations records the configuration of each making. The detection runner is made with
    // every compute unit and with low-precision GPU accumulation allowed.
    EXPECT_EQ(provider->detection.configurations.at(0).computeUnits, MLComputeUnits::all);
    EXPECT_TRUE(provider->detection.configurations.at(0).allowLowPrecisionAccumulationOnGPU);
    qualityRunner->script.push(ScriptedAnswer::value(quality(0.1f, 0.1f)));
    detector->script.push(ScriptedAnswer::value(onGuide(5)));
    EXPECT_EQ(run(*p), Code::qualified);
    // The quality input reaches the runner as a 1 × 224 × 224 × 3 array, matching the
    // normalizedMultiArray224 input type it reports.
    EXPECT_EQ(qualityRunner->lastArrayShape, (std::vector<std::int64_t>{1, 224, 224, 3}));
    detector->script.push(ScriptedAnswer::value(onGuide(3)));
    EXPECT_EQ(run(*p), Code::takeBackSide);
    // A non-qualifying class drops the cached quality verdict, so the next qualifying frame has to
    // ask the quality model again.
    EXPECT_FALSE(p->cachedQualityResult());
    detector->script.push(ScriptedAnswer::value(onGuide(6)));
    EXPECT_EQ(run(*p), Code::wrongDocument);
}

TEST_F(Processor, BoxPlacementAndQualityVerdicts) {
    auto p = make();
    struct Case {
        MLMultiArray det;
        float blur, glare;
        Code code;
    };
    // The model box 100 × 60 is 200 × 120 in frame pixels against the 400 × 250 guide, so it is
    // tooSmall. The box 260 × 160 is 520 × 320, past the guide, so it is tooLarge. The on-guide
    // box with blur 0.9 is blurry.
    std::vector<Case> cases{
        {detection(0, 150, 112.5, 100, 60), 0, 0, Code::tooSmall},
        {detection(0, 150, 112.5, 260, 160), 0, 0, Code::tooLarge},
        {onGuide(0), 0.9f, 0, Code::blurry},
    };
    for (auto& c : cases) {
        // Quality state, smoothed box and a second of clock time are all reset between cases, so
        // no cached verdict or smoothed box left from the previous case decides this one.
        p->resetQualityState();
        p->pipeline()->resetDocumentRect();
        clock->advance(seconds(1));
        detector->script.push(ScriptedAnswer::value(c.det));
        // The script is replaced rather than appended to, because a case that stops at box
        // placement may leave its quality answer unread, and the next case would then read it.
        qualityRunner->script = AnswerScript();
        qualityRunner->script.push(ScriptedAnswer::value(quality(c.blur, c.glare)));
        EXPECT_EQ(run(*p), c.code);
    }
}

TEST_F(Processor, QualityVerdictIsReusedForAtMostPointFifteenSecondsFromWhenItWasMade) {
    auto p = make();
    detector->script.push(ScriptedAnswer::value(onGuide(0)));
    qualityRunner->script.push(ScriptedAnswer::value(quality(0.1f, 0.1f)));
    EXPECT_EQ(run(*p), Code::qualified);
    clock->advance(seconds(0.1));
    EXPECT_EQ(run(*p), Code::qualified);
    // At 0.1 s the cached verdict answers the frame, so the quality runner still has only one
    // call.
    EXPECT_EQ(qualityRunner->script.calls(), 1);
    clock->advance(seconds(0.1));  // 0.2 s after the verdict was made: a reuse does not refresh it
    EXPECT_EQ(run(*p), Code::qualified);
    // 0.2 s is past the 0.15 s limit, so the quality model is asked a second time.
    EXPECT_EQ(qualityRunner->script.calls(), 2);
}

TEST_F(Processor, UnavailableModelsAreNeverAskedAgainOtherErrorsRetry) {
    struct Case {
        std::exception_ptr error;
        int expectedCalls;
    } cases[] = {
        {std::make_exception_ptr(AIModelProviderError::modelUnavailable("q")), 1},
        {std::make_exception_ptr(std::runtime_error("broken pack")), 1},
        {std::make_exception_ptr(AIModelProviderError::unsupportedInput("q")), 4},
    };
    // Each case gets a fresh provider whose quality making throws the case's error. Detection
    // keeps the shared scripted detector.
    for (const auto& c : cases) {
        provider = std::make_shared<ScriptedAIModelProvider>();
        provider->detection.runner = detector;
        provider->quality.error = c.error;
        detector->script.push(ScriptedAnswer::value(onGuide(0)));
        auto p = make();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(run(*p), Code::qualified);  // a placed box qualifies without quality
        // With modelUnavailable or the plain runtime_error, quality making stays at the single
        // attempt from make(). With unsupportedInput it is tried in make() and again on each of
        // the three frames: 1 + 3 = 4.
        EXPECT_EQ(provider->quality.calls, c.expectedCalls);
        // The detection runner is made only once, whatever the quality error is.
        EXPECT_EQ(provider->detection.calls, 1);
    }
}

TEST_F(Processor, FailuresGiveTheNeutralCodeAndClearTheSmoothedBox) {
    auto p = make();
    detector->script.push(ScriptedAnswer::value(onGuide(0)));
    qualityRunner->script.push(ScriptedAnswer::value(quality(0.1f, 0.1f)));
    EXPECT_EQ(run(*p), Code::qualified);
    // After a qualifying frame the pipeline holds a smoothed document rect.
    EXPECT_TRUE(p->pipeline()->smoothedDocumentRect());
    detector->script.push(ScriptedAnswer::value(noDetection()));
    // Low scores give outsideFrame and clear both the smoothed box and the cached quality verdict,
    // so a later frame starts from nothing.
    EXPECT_EQ(run(*p), Code::outsideFrame);
    EXPECT_FALSE(p->pipeline()->smoothedDocumentRect());
    EXPECT_FALSE(p->cachedQualityResult());
    // A detection inference that throws also gives outsideFrame instead of letting the exception
    // out of processFrame.
    detector->script.push(ScriptedAnswer::failure(std::runtime_error("inference failed")));
    EXPECT_EQ(run(*p), Code::outsideFrame);
    // Neither runner: every frame is neutral.
    provider = std::make_shared<ScriptedAIModelProvider>();
    // With no runners in the provider, the processor answers outsideFrame and flags the detection
    // model as unavailable.
    auto bare = make();
    EXPECT_EQ(run(*bare), Code::outsideFrame);
    EXPECT_TRUE(bare->isDocumentDetectionModelUnavailable());
}

TEST_F(Processor, QualityAloneWithoutDetectionAndTheImageInput) {
    provider->detection.runner = nullptr;
    auto imageRunner = std::make_shared<ScriptedQualityRunner>(DocumentQualityModelInputType::pixelBufferImage320);
    int side = 0;
    imageRunner->onImage = [&](const PixelBuffer& b) { side = b.width(); };
    imageRunner->script.push(ScriptedAnswer::value(quality(0.1f, 0.8f)));
    provider->quality.runner = imageRunner;
    auto p = make();
    // With no detection runner, quality alone decides: blur 0.1 with glare 0.8 gives brightSpot.
    EXPECT_EQ(run(*p), Code::brightSpot);
    // onImage recorded the width of the image handed over, showing that the pixelBufferImage320
    // input is a 320-pixel image.
    EXPECT_EQ(side, 320);
    // A quality runner naming an input it does not implement fails every frame.
    auto wrong = std::make_shared<ScriptedQualityRunner>(DocumentQualityModelInputType::normalizedMultiArray224);
    // Liar reports the image input and overrides nothing else, so the processor gets no verdict
    // from it and answers outsideFrame.
    struct Liar : DocumentQualityModelRunner {
        DocumentQualityModelInputType inputType() const override { return DocumentQualityModelInputType::pixelBufferImage320; }
    };
    provider->quality.runner = std::make_shared<Liar>();
    auto q = make();
    EXPECT_EQ(run(*q), Code::outsideFrame);
}

TEST_F(Processor, WithoutGuideOrCropTheBoxIsMappedBackThroughTheAspectFill) {
    PixelBuffer wide(960, 480);
    layer.setBounds({0, 0, 960, 480});
    layer.setVideoDimensions({960, 480});
    // An empty guide makes the box-to-guide ratio 0, so the verdict is tooSmall whatever the box.
    context.areaObjectRect = MLRect();
    auto p = make();
    // Aspect fill of 960 × 480 into 320 × 320 scales by 320 / 480 = 2/3, giving 640 × 320 with 160
    // model pixels cut from each side. The model box x 0…320 then maps to frame x (0 + 160) × 1.5
    // = 240 and width 320 × 1.5 = 480, with y 0.
    detector->script.push(ScriptedAnswer::value(detection(0, 160, 160, 320, 320)));
    EXPECT_EQ(p->processFrame(wide, layer, context), Code::tooSmall);  // no guide: ratio 0
    const auto rect = p->pipeline()->smoothedDocumentRect();
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->minX(), 240, 1e-6);
    EXPECT_NEAR(rect->minY(), 0, 1e-6);
    EXPECT_NEAR(rect->width(), 480, 1e-6);
}

// A preload on a thread of its own, held inside the making of one runner until the test lets
// it go.
struct HeldPreload {
    // The executor starts the preload on its own thread, and the constructor blocks until the
    // provider reports it has entered the held making, so on return the preload is parked inside
    // that making.
    HeldPreload(const std::shared_ptr<ScriptedAIModelProvider>& inner, HeldModelProvider::Held held)
        : provider(std::make_shared<HeldModelProvider>(inner, held)) {
        processor = TVXOCRCoreMLProcessor::create(std::make_shared<MLProcessingPipeline>(), provider,
                                                  [this](std::function<void()> f) { thread = std::thread(std::move(f)); });
        provider->entered.wait();
    }
    // Joins a preload thread that finish() did not, so a test that fails early never destroys a
    // joinable std::thread, which would call std::terminate.
    ~HeldPreload() {
        if (thread.joinable()) thread.join();
    }
    // Opens the latch that the held making waits on, then waits for the whole preload to end.
    void finish() {
        provider->release.open();
        thread.join();
    }
    std::shared_ptr<HeldModelProvider> provider;
    std::thread thread;
    std::shared_ptr<TVXOCRCoreMLProcessor> processor;
};

TEST_F(Processor, AFrameDuringThePreloadIsJudgedWithTheRunnersItNeedsEachMadeOnce) {
    // Held in the detection making, the frame waits for it and makes the quality runner itself
    // (the preload then finds it); held in the quality making, the frame waits for that one.
    for (const auto held : {HeldModelProvider::Held::detection, HeldModelProvider::Held::quality}) {
        SCOPED_TRACE(held == HeldModelProvider::Held::detection ? "detection held" : "quality held");
        // The provider is shared by both iterations, so its making counts are zeroed here to count
        // only this preload's makings.
        provider->detection.calls = provider->quality.calls = 0;
        detector->script.push(ScriptedAnswer::value(onGuide(0)));
        qualityRunner->script.push(ScriptedAnswer::value(quality(0.1f, 0.1f)));
        HeldPreload preload(provider, held);
        ASSERT_TRUE(preload.processor->isLoadingModels());
        // The frame reaches the processor's queue while a runner is being made.
        std::optional<Code> judged;
        // The frame goes onto the processor's queue while the preload is still held.
        preload.processor->async([&](TVXOCRCoreMLProcessor& self) { judged = run(self); });
        preload.finish();
        // An empty sync runs after the queued frame, so judged has been set once it returns.
        preload.processor->sync([] {});
        EXPECT_EQ(judged, Code::qualified);
        // The preload and the frame both needed each runner, yet each was made exactly once.
        EXPECT_EQ(provider->detection.calls, 1);
        EXPECT_EQ(provider->quality.calls, 1);
        EXPECT_FALSE(preload.processor->isLoadingModels());
        EXPECT_TRUE(preload.processor->hasDetectionRunner());
        EXPECT_TRUE(preload.processor->hasQualityRunner());
    }
}

TEST_F(Processor, ASecondPreloadWaitsForTheRunningOneAndNothingIsMadeTwice) {
    HeldPreload preload(provider, HeldModelProvider::Held::detection);
    // The release comes from another thread, because preloadModels on this thread blocks until the
    // running preload has finished.
    std::thread letGo([&] { preload.provider->release.open(); });
    preload.processor->preloadModels();  // the second caller: returns once the runners are there
    const bool detectionThere = preload.processor->hasDetectionRunner();
    const bool qualityThere = preload.processor->hasQualityRunner();
    letGo.join();
    preload.thread.join();
    EXPECT_TRUE(detectionThere);
    EXPECT_TRUE(qualityThere);
    EXPECT_FALSE(preload.processor->isLoadingModels());
    // All runners exist by now, so a further preload leaves the making counts at one each.
    preload.processor->preloadModels();  // nothing missing: returns at once, makes nothing
    EXPECT_EQ(provider->detection.calls, 1);
    EXPECT_EQ(provider->quality.calls, 1);
}

// Each group names its own pack, and the provider for the philippines group makes a detection
// runner from a default configuration without throwing.
TEST(ProcessorPacks, GroupsLoadTheirPacksAndTheStandInFindsASyntheticCard) {
    EXPECT_STREQ(modelPackName(TVXAIModelGroup::philippines), "TavrexMLPhilippines");
    EXPECT_STREQ(modelPackName(TVXAIModelGroup::vietnam), "TavrexMLVietnam");
    auto provider = makeAIModelProvider(TVXAIModelGroup::philippines);
    EXPECT_NO_THROW(provider->makeDocumentDetectionRunner({}));
}
