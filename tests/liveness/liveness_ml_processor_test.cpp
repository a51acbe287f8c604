// The face models on scripted runners: the face-quality switch, unavailable models against other
// load failures, the mask vote ending the evaluation, and the blur score's smoothing.

#include <gtest/gtest.h>

#include "liveness/liveness_ml_processor.h"
#include "liveness_support.h"
#include "testkit/modelpacks/scripted_runners.h"

namespace tvx::testing {
namespace {

using G = TVXLivenessGuidance;
using testkit::ScriptedAnswer;

// Shape {1, 1, 7}; only the last two scores differ, 0.1 and 0.9 when masked and swapped otherwise.
MLMultiArray maskOutput(bool masked) {
    return MLMultiArray::float32({1, 1, 7}, {160, 160, 100, 100, 0.9f, masked ? 0.1f : 0.9f, masked ? 0.9f : 0.1f});
}
// Two class scores that sum to 1, the second one being the blur score.
MLMultiArray blurOutput(float score) { return MLMultiArray::float32({2}, {1 - score, score}); }

// The scripted provider records how often each model is requested and with what configuration, and
// hands out the runner or error set on it; each runner answers from a queue of pushed results.
struct Models : ::testing::Test {
    std::shared_ptr<testkit::ScriptedAIModelProvider> provider = std::make_shared<testkit::ScriptedAIModelProvider>();
    std::shared_ptr<testkit::ScriptedFaceMaskRunner> mask = std::make_shared<testkit::ScriptedFaceMaskRunner>();
    std::shared_ptr<testkit::ScriptedFaceBlurRunner> blur = std::make_shared<testkit::ScriptedFaceBlurRunner>();
    platform::PixelBuffer frame = platform::PixelBuffer(640, 480);

    // Installs a session whose device configuration carries the face-quality switch; TearDown
    // removes it so no switch leaks into later tests.
    void session(bool faceQuality) {
        DeviceModelConfig c;
        c.faceQuality = faceQuality;
        installSession(c);
    }
    void TearDown() override { TVXSession::install(nullptr); }

    std::shared_ptr<TVXLivenessMLProcessor> make() {
        auto p = TVXLivenessMLProcessor::create(std::make_shared<MLProcessingPipeline>(), provider);
        // An empty sync task is queued behind the warm-up, so when make returns the warm-up's
        // model loads have already run.
        p->sync([] {});  // the warm-up has run
        return p;
    }
};

TEST_F(Models, SwitchOffNeverLoadsTheMask) {
    session(false);
    provider->faceMask.runner = mask;
    provider->faceBlur.runner = blur;
    blur->script.push(ScriptedAnswer::value(blurOutput(0)));
    auto p = make();
    // With face quality off the mask model is never requested, and the blur model is loaded once
    // and run on the frame.
    EXPECT_EQ(p->evaluateFrameNow(frame), G::success);
    EXPECT_EQ(provider->faceMask.calls, 0);
    EXPECT_EQ(provider->faceBlur.calls, 1);
    EXPECT_EQ(blur->script.calls(), 1);
    ASSERT_EQ(provider->faceBlur.configurations.size(), 1u);
    // The blur model is configured for CPU and GPU with low-precision GPU accumulation allowed.
    EXPECT_EQ(provider->faceBlur.configurations[0].computeUnits, platform::MLComputeUnits::cpuAndGPU);
    EXPECT_TRUE(provider->faceBlur.configurations[0].allowLowPrecisionAccumulationOnGPU);
}

TEST_F(Models, MaskVerdictThreeOfFiveEndsTheEvaluation) {
    session(true);
    provider->faceMask.runner = mask;
    provider->faceBlur.runner = blur;
    blur->script.push(ScriptedAnswer::value(blurOutput(0)));
    auto p = make();
    EXPECT_EQ(provider->faceMask.calls, 1);  // loaded by the warm-up
    // The verdict counts masked frames among the last five, and three masked frames give faceMask:
    // frame 4 sees T F T T (3), frame 5 sees T F T T F (3), frame 6 sees F T T F F (2) and frame 7
    // sees T T F F F (2).
    const bool masked[] = {true, false, true, true, false, false, false};
    const G expected[] = {G::success, G::success, G::success, G::faceMask, G::faceMask, G::success, G::success};
    int blurRuns = 0;
    for (std::size_t i = 0; i < std::size(masked); ++i) {
        mask->script.push(ScriptedAnswer::value(maskOutput(masked[i])));
        EXPECT_EQ(p->evaluateFrameNow(frame), expected[i]) << i;
        // A faceMask verdict ends the evaluation before the blur model, so blur runs only on the
        // other frames.
        if (expected[i] != G::faceMask) ++blurRuns;
        EXPECT_EQ(blur->script.calls(), blurRuns) << i;  // the blur model skips masked frames
    }
}

TEST_F(Models, BlurSmoothingWithHysteresis) {
    session(false);
    provider->faceBlur.runner = blur;
    auto p = make();
    struct Step {
        float score;
        G code;
    } steps[] = {{1.0f, G::faceBlurred}, {0.9f, G::faceBlurred}, {0.0f, G::success}, {0.9f, G::success}};
    for (const auto& s : steps) {
        blur->script.push(ScriptedAnswer::value(blurOutput(s.score)));
        EXPECT_EQ(p->evaluateFrameNow(frame), s.code) << s.score;
    }
    // An output of one element scores 0: the warning winds down.
    blur->script.push(ScriptedAnswer::value(MLMultiArray::float32({1}, {5.0f})));
    EXPECT_EQ(p->evaluateFrameNow(frame), G::success);
    EXPECT_LT(*p->pipeline()->smoothedFaceBlurScore(), 0.5f);
}

TEST_F(Models, UnavailableIsFinalOtherLoadErrorsRetryEveryFrame) {
    session(true);
    // modelUnavailable marks the mask model unavailable for good; any other load error leaves the
    // blur model retryable.
    provider->faceMask.error = std::make_exception_ptr(AIModelProviderError::modelUnavailable("no mask"));
    provider->faceBlur.error = std::make_exception_ptr(std::runtime_error("disk busy"));
    auto p = make();
    EXPECT_TRUE(p->isFaceMaskModelUnavailable());
    EXPECT_FALSE(p->isFaceBlurModelUnavailable());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p->evaluateFrameNow(frame), std::nullopt);
    EXPECT_EQ(provider->faceMask.calls, 1);  // never asked again
    // Four blur requests: one from the warm-up and one for each of the three frames, each giving
    // no verdict.
    EXPECT_EQ(provider->faceBlur.calls, 4);  // warm-up and every frame
    // unsupportedInput is one of the retried errors; then the load succeeds.
    provider->faceBlur.error = std::make_exception_ptr(AIModelProviderError::unsupportedInput("x"));
    EXPECT_EQ(p->evaluateFrameNow(frame), std::nullopt);
    provider->faceBlur.error = nullptr;
    provider->faceBlur.runner = blur;
    blur->script.push(ScriptedAnswer::value(blurOutput(0)));
    EXPECT_EQ(p->evaluateFrameNow(frame), G::success);
    // The fifth request fails with unsupportedInput, the sixth loads the model; once loaded it is
    // kept, so the next frame makes no request.
    EXPECT_EQ(provider->faceBlur.calls, 6);
    EXPECT_EQ(p->evaluateFrameNow(frame), G::success);
    EXPECT_EQ(provider->faceBlur.calls, 6);
}

TEST_F(Models, MaskLoadFailureHoldsTheBlurBack) {
    session(true);
    provider->faceMask.error = std::make_exception_ptr(std::runtime_error("busy"));
    provider->faceBlur.runner = blur;
    blur->script.push(ScriptedAnswer::value(blurOutput(0)));
    auto p = make();
    // A mask model that failed to load but is not unavailable withholds the verdict, and the blur
    // model is never run.
    EXPECT_EQ(p->evaluateFrameNow(frame), std::nullopt);
    EXPECT_EQ(blur->script.calls(), 0);
}

TEST_F(Models, NeitherModelAnswersSuccessWithoutLookingAtTheFrame) {
    for (bool faceQuality : {false, true}) {
        session(faceQuality);
        auto none = std::make_shared<testkit::ScriptedAIModelProvider>();  // every model unavailable
        auto p = TVXLivenessMLProcessor::create(std::make_shared<MLProcessingPipeline>(), none);
        p->sync([] {});
        EXPECT_EQ(p->evaluateFrameNow(platform::PixelBuffer()), G::success);  // an empty frame is never resized
        EXPECT_EQ(p->evaluateFrameNow(platform::PixelBuffer()), G::success);
        // With no models at all every frame is success in both settings, and the unavailable blur
        // model is not requested again after the warm-up.
        EXPECT_EQ(none->faceBlur.calls, 1);
    }
    TVXSession::install(nullptr);
    // Without a session the face-quality switch reads as off.
    EXPECT_FALSE(TVXLivenessMLProcessor::faceQualityEnabled());
}

TEST_F(Models, PredictionErrorGivesNoVerdict) {
    session(false);
    provider->faceBlur.runner = blur;
    blur->script.push(ScriptedAnswer::failure(std::runtime_error("bad input")));
    auto p = make();
    // A prediction that throws yields no verdict rather than a guess.
    EXPECT_EQ(p->evaluateFrameNow(frame), std::nullopt);
    // Through the processor's queue.
    blur->script.push(ScriptedAnswer::value(blurOutput(0)));
    std::optional<std::optional<G>> answer;
    // evaluateFrame answers on the processor's queue, so the callback hops to the main queue and
    // the test pumps it until the answer lands.
    p->evaluateFrame(std::make_shared<platform::PixelBuffer>(frame),
                     [&](std::optional<G> g) { platform::MainQueue::shared().async([&, g] { answer = g; }); });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, G::success);
}

}  // namespace
}  // namespace tvx::testing
