/*
 * Checks MLProcessingPipeline's decoding, suppression, voting, smoothing and geometry helpers
 * against hand-computed numbers. Detection tensors are built row by row by the local helper. Each
 * row holds centre x, centre y, width, height and objectness, then one score per class, and the
 * rows go through decodeDetections, applySoftNMS and bestDocumentDetection. Mask voting, blur and
 * glare hysteresis and rect smoothing keep state across calls on one pipeline, so the order of
 * calls in those tests is part of what is checked. A fresh pipeline or the reset methods start a
 * case from a clean state.
 */
#include <gtest/gtest.h>

#include "capture/ml_processing_pipeline.h"

using namespace tvx;
using tvx::platform::MLMultiArray;
using Prediction = MLProcessingPipeline::Prediction;

namespace {

// A detection tensor of shape [1, N, C] from rows.
MLMultiArray tensor(const std::vector<std::vector<float>>& rows, std::vector<std::int64_t> shape = {}) {
    // Rows are concatenated in order, so the flat data is row-major and matches the [1, N, C]
    // shape.
    std::vector<float> flat;
    for (const auto& r : rows) flat.insert(flat.end(), r.begin(), r.end());
    // The default shape reads rows[0], so callers that rely on it must pass at least one row.
    if (shape.empty()) shape = {1, static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(rows[0].size())};
    return MLMultiArray::float32(shape, flat);
}

}  // namespace

TEST(PipelineDecode, ObjectnessAndConfidenceThresholds) {
    MLProcessingPipeline p;
    struct Case {
        float objectness, classScore;
        bool kept;
    } cases[] = {{0.9f, 0.5f, false}, {0.8f, 0.7f, true}, {0.4f, 1.0f, false}, {1.0f, 0.5f, true}};
    for (const auto& c : cases) {
        auto out = p.decodeDetections(tensor({{100, 50, 40, 20, c.objectness, c.classScore}}));
        ASSERT_EQ(out.size(), c.kept ? 1u : 0u) << c.objectness << " " << c.classScore;
        if (c.kept) {
            EXPECT_FLOAT_EQ(out[0].confidence, c.objectness * c.classScore);
            // Centre (100, 50) with size 40×20 becomes the corner rect (100 − 20, 50 − 10) = (80,
            // 40).
            EXPECT_EQ(out[0].rect, (MLRect{80, 40, 40, 20}));
        }
    }
}

TEST(PipelineDecode, BestClassTiesKeepTheLowerAndShapesAreRead) {
    MLProcessingPipeline p;
    // The class scores are 0.2, 0.9, 0.9 and 0.1, so the two 0.9 scores tie and the first of them,
    // at index 1, is expected.
    auto out = p.decodeDetections(tensor({{10, 10, 4, 4, 1, 0.2f, 0.9f, 0.9f, 0.1f}}));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].classIndex, 1);
    // [N, C] rank 2 and [1, N, 6] rank 3 are read; [N, 5] and rank 1 give nothing.
    EXPECT_EQ(p.decodeDetections(tensor({{1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 1, 1}}, {2, 6})).size(), 2u);
    EXPECT_EQ(p.decodeDetections(tensor({{1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 1, 1}})).size(), 2u);
    EXPECT_TRUE(p.decodeDetections(tensor({{1, 1, 1, 1, 1}}, {1, 5})).empty());
    // A rank-1 array of six values is not read as one detection row.
    EXPECT_TRUE(p.decodeDetections(MLMultiArray::float32({6}, {1, 1, 1, 1, 1, 1})).empty());
    // A rank-4 shape whose first two dimensions claim more than the array holds yields nothing.
    EXPECT_TRUE(p.decodeDetections(MLMultiArray({2, 6, 1, 0}, tvx::platform::MLMultiArrayDataType::float32)).empty());
}

// The linear decay multiplies a same-class neighbour's score by (1 − IoU) once IoU reaches the
// threshold, so IoU 0.6 leaves 0.8 × 0.4. The input order {b, a} still yields the higher score
// first.
TEST(PipelineSoftNMS, LinearDecayAboveTheOverlapThresholdPerClass) {
    MLProcessingPipeline p;
    // Box B shifted so that IoU(A, B) = 0.6: A = (0,0,100,100), B = (25,0,100,100) → 75/125.
    Prediction a{0, 0.9f, {0, 0, 100, 100}}, b{0, 0.8f, {25, 0, 100, 100}};
    auto out = p.applySoftNMS({b, a});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].confidence, 0.9f);
    EXPECT_NEAR(out[1].confidence, 0.8f * 0.4f, 1e-6);
    // IoU 1/3 (a 50-wide overlap of two 100-wide boxes): below the threshold, kept as is.
    Prediction c{0, 0.8f, {50, 0, 100, 100}};
    out = p.applySoftNMS({a, c});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[1].confidence, 0.8f);
    // Another class never suppresses.
    Prediction d{1, 0.8f, {0, 0, 100, 100}};
    out = p.applySoftNMS({a, d});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[1].confidence, 0.8f);
    // A duplicate box decays to 0 and is dropped.
    out = p.applySoftNMS({a, Prediction{0, 0.7f, {0, 0, 100, 100}}});
    // IoU 1 gives the factor 1 − 1 = 0, and the zero score is removed from the output.
    EXPECT_EQ(out.size(), 1u);
}

TEST(PipelineSoftNMS, LimitAndMinimumScore) {
    MLProcessingPipeline::Configuration cfg;
    cfg.nmsLimit = 1;
    MLProcessingPipeline p(cfg);
    // Of the two scores 0.6 and 0.7, only the highest survives the limit of one, and 0.04 is the
    // lowest.
    auto out = p.applySoftNMS({{0, 0.6f, {0, 0, 1, 1}}, {0, 0.7f, {10, 10, 1, 1}}, {0, 0.04f, {20, 20, 1, 1}}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0].confidence, 0.7f);
    cfg.nmsLimit = 0;
    // A limit of zero returns nothing, even for a single prediction.
    EXPECT_TRUE(MLProcessingPipeline(cfg).applySoftNMS({{0, 0.6f, {0, 0, 1, 1}}}).empty());
}

TEST(PipelineBestDetection, MostConfidentSurvivor) {
    MLProcessingPipeline p;
    // The first row scores 0.9 × 0.8 = 0.72 for class 1, and the second 0.95 × 0.9 = 0.855 for
    // class 0, so the second wins.
    auto best = p.bestDocumentDetection(
        tensor({{160, 160, 200, 120, 0.9f, 0.1f, 0.8f}, {100, 100, 50, 50, 0.95f, 0.9f, 0.1f}}));
    ASSERT_TRUE(best);
    EXPECT_EQ(best->classIndex, 0);
    EXPECT_NEAR(best->confidence, 0.855f, 1e-6);
    // 0.1 × 0.1 = 0.01 leaves no survivor, so the optional is empty.
    EXPECT_FALSE(p.bestDocumentDetection(tensor({{1, 1, 1, 1, 0.1f, 0.1f}})));
    // The description prints the confidence 0.855 as 0.85, and rfind at position 0 tests that it
    // starts with this prefix.
    EXPECT_EQ(best->description().rfind("Prediction(class: 0, confidence: 0.85, rect: ", 0), 0u);
}

TEST(PipelineFaceMask, VoteOverTheLastFive) {
    MLProcessingPipeline p;
    std::vector<int> got;
    // The first two positives return 8. The third positive, on the fourth frame, reaches three of
    // the last five and returns 13.
    for (bool v : {true, true, false, true}) got.push_back(p.voteFaceMask(v));
    EXPECT_EQ(got, (std::vector<int>{8, 8, 8, 13}));
    EXPECT_EQ(p.voteFaceMask(false), 13);  // T T F T F: still three
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.voteFaceMask(false), 8) << i;
    // The history keeps only the five most recent votes, oldest first: T T F T F F F F trimmed to
    // T F F F F.
    EXPECT_EQ(p.faceMaskHistory(), (std::vector<bool>{true, false, false, false, false}));
    // A mask tensor whose top prediction is class 1 counts as a positive frame.
    MLProcessingPipeline q;
    // The class scores are 0.1 and 0.9, so class 1 is the top prediction and each call counts as a
    // positive vote. The third positive returns 13, as in the plain voting above.
    auto mask = tensor({{100, 100, 80, 80, 0.9f, 0.1f, 0.9f}});
    EXPECT_EQ(q.evaluateFaceMask(mask), 8);
    EXPECT_EQ(q.evaluateFaceMask(mask), 8);
    EXPECT_EQ(q.evaluateFaceMask(mask), 13);
}

// A minimum of five positives in a window of one is expected to be met by the single positive
// frame.
TEST(PipelineFaceMask, SmallWindowsNeedOnePositive) {
    MLProcessingPipeline::Configuration cfg;
    cfg.maskVoteWindow = 1;
    cfg.maskVoteMinPositive = 5;
    MLProcessingPipeline p(cfg);
    EXPECT_EQ(p.voteFaceMask(true), 13);
    EXPECT_EQ(p.voteFaceMask(false), 8);
}

TEST(PipelineHysteresis, DocumentBlurEntersAtHighAndLeavesBelowLow) {
    MLProcessingPipeline p;
    // The first score is taken as the smoothed value unchanged (0.7). It is above the entry level,
    // so the blur warning turns on at once.
    EXPECT_EQ(p.evaluateDocumentQuality(0.7, 0), 6);
    EXPECT_DOUBLE_EQ(*p.smoothedDocumentBlurScore(), 0.7);
    int code = 6;
    int steps = 0;
    // The loop is capped at 100 calls so that a warning which never clears cannot hang the test.
    while (code == 6 && steps < 100) {
        code = p.evaluateDocumentQuality(0.55, 0);
        ++steps;
        if (code == 6) {
            EXPECT_GE(*p.smoothedDocumentBlurScore(), 0.5);
        }
    }
    EXPECT_EQ(steps, 100);  // 0.55 never drops below 0.5: the warning stays on
    // Inputs of 0.2 pull the smoothed score below the 0.5 exit level within twenty calls.
    for (int i = 0; i < 20 && code == 6; ++i) code = p.evaluateDocumentQuality(0.2, 0);
    EXPECT_EQ(code, 11);
    EXPECT_LT(*p.smoothedDocumentBlurScore(), 0.5);
}

TEST(PipelineHysteresis, GlareAtExactlyEnterAndBlurWins) {
    MLProcessingPipeline p;
    // A glare of exactly 0.5 is enough to enter the glare warning.
    EXPECT_EQ(p.evaluateDocumentQuality(0.1, 0.5), 3);
    MLProcessingPipeline q;
    // With both scores high, the blur code 6 is returned, while the bright warning is still set
    // underneath.
    EXPECT_EQ(q.evaluateDocumentQuality(0.9, 0.9), 6);
    EXPECT_TRUE(q.isDocumentBrightWarningActive());
    // The reset clears the smoothed score and both warnings, so the next call starts from scratch.
    q.resetDocumentQualityState();
    EXPECT_FALSE(q.smoothedDocumentBlurScore());
    EXPECT_FALSE(q.isDocumentBlurWarningActive());
    EXPECT_EQ(q.evaluateDocumentQuality(0.1, 0.1), 11);
}

TEST(PipelineHysteresis, FaceBlurUsesItsOwnBand) {
    MLProcessingPipeline p;
    // 0.99 does not reach the face-blur entry level, while 1.0 on a fresh pipeline does.
    EXPECT_EQ(p.evaluateFaceBlur(0.99f), 8);
    MLProcessingPipeline q;
    // The trace keeps the newest value at weight 0.35: 0.65 · 1.0 + 0.35 · 0.9 = 0.965, then 0.65
    // · 0.965 = 0.627.
    EXPECT_EQ(q.evaluateFaceBlur(1.0f), 9);
    EXPECT_EQ(q.evaluateFaceBlur(0.9f), 9);   // 0.965 ≥ 0.85
    EXPECT_EQ(q.evaluateFaceBlur(0.0f), 8);   // 0.627 < 0.85
}

TEST(PipelineQualityScores, ShortOutputs) {
    // Element 0 is never returned: one element gives (0, 0), element 1 is the first score and
    // element 2 the second.
    EXPECT_EQ(MLProcessingPipeline::readQualityScores(MLMultiArray::float32({1}, {0.9f})), std::make_pair(0.0, 0.0));
    auto two = MLProcessingPipeline::readQualityScores(MLMultiArray::float32({2}, {0.9f, 0.25f}));
    EXPECT_DOUBLE_EQ(two.first, 0.25);
    EXPECT_DOUBLE_EQ(two.second, 0.0);
    // A [1, 3] shape reads the same three values as a flat array.
    auto three = MLProcessingPipeline::readQualityScores(MLMultiArray::float32({1, 3}, {0.9f, 0.25f, 0.5f}));
    EXPECT_DOUBLE_EQ(three.second, 0.5);
}

TEST(PipelineRectSmoothing, BlendsAndResets) {
    MLProcessingPipeline p;
    // The first rect is stored as given, and later rects move 25 % of the way toward the new
    // value: 0 + 0.25 · 40 = 10.
    EXPECT_EQ(p.smoothDocumentRect({0, 0, 100, 100}), (MLRect{0, 0, 100, 100}));
    EXPECT_EQ(p.smoothDocumentRect({40, 0, 100, 100}), (MLRect{10, 0, 100, 100}));
    // A zero-width rect is returned as passed but leaves the stored smoothed rect untouched.
    EXPECT_EQ(p.smoothDocumentRect({0, 0, 0, 100}), (MLRect{0, 0, 0, 100}));  // ignored
    EXPECT_EQ(*p.smoothedDocumentRect(), (MLRect{10, 0, 100, 100}));
    p.resetDocumentRect();
    // After the reset, the next rect is again taken as is.
    EXPECT_EQ(p.smoothDocumentRect({40, 0, 100, 100}), (MLRect{40, 0, 100, 100}));
}

TEST(PipelineMapping, AspectFillCropAndLayerGravities) {
    // 1920×1080 aspect-filled to 320: s = 320/1080, horizontal offset (568.89 − 320)/2.
    const MLRect m = MLProcessingPipeline::mapModelRectToBuffer({0, 0, 320, 320}, {320, 320}, {1920, 1080});
    // Aspect-fill scales by max(320/1920, 320/1080) = 320/1080, so the frame is 568.89 model units
    // wide with 124.44 cropped on each side. Mapping back, x = 124.44 · 1080/320 = 420 and width =
    // 320 · 1080/320 = 1080.
    EXPECT_NEAR(m.minX(), 420, 1e-9);
    EXPECT_NEAR(m.minY(), 0, 1e-9);
    EXPECT_NEAR(m.width(), 1080, 1e-9);
    // A 320-unit model over a 640-pixel crop scales by 2, then the crop origin (100, 50) is added:
    // (64 + 100, 128 + 50) = (164, 178), size 320.
    const MLRect c = MLProcessingPipeline::mapCropRectToBuffer({32, 64, 160, 160}, {320, 320}, {100, 50}, {640, 640});
    EXPECT_EQ(c, (MLRect{164, 178, 320, 320}));
    // A crop of zero width maps to the empty rect.
    EXPECT_EQ(MLProcessingPipeline::mapCropRectToBuffer({1, 1, 1, 1}, {320, 320}, {5, 5}, {0, 10}), MLRect{});
    const MLRect r{100, 100, 200, 100};
    // Frame 1000×500 into a 500×500 layer.
    EXPECT_EQ(MLProcessingPipeline::mapBufferRectToLayer(AVLayerVideoGravityResize, r, {1000, 500}, {500, 500}),
              (MLRect{50, 100, 100, 100}));
    // Aspect scales by min(0.5, 1) = 0.5, so the 250-tall picture is centred with 125 above it: y
    // = 50 + 125 = 175 and height 50.
    EXPECT_EQ(MLProcessingPipeline::mapBufferRectToLayer(AVLayerVideoGravityResizeAspect, r, {1000, 500}, {500, 500}),
              (MLRect{50, 175, 100, 50}));
    // Fill scales by max(0.5, 1) = 1 and centres the 1000-wide frame, shifting x by −250.
    const MLRect fill{100 - 250, 100, 200, 100};
    EXPECT_EQ(MLProcessingPipeline::mapBufferRectToLayer(AVLayerVideoGravityResizeAspectFill, r, {1000, 500}, {500, 500}),
              fill);
    // An unknown gravity string is handled like aspect-fill.
    EXPECT_EQ(MLProcessingPipeline::mapBufferRectToLayer("other", r, {1000, 500}, {500, 500}), fill);
}

// The size ratio is box area over guide area (80 × 100 / 100² = 0.8). It is checked before
// containment and centring, and the bounds here are 0.75 and 1.15.
TEST(PipelineAlignment, Table) {
    const MLRect guide{0, 0, 100, 100};
    struct Case {
        MLRect box;
        int code;
        const char* what;
    } cases[] = {
        {{20, 0, 80, 100}, 11, "inside, ratio 0.8, centre off by 10 % of the width"},
        {{0, 0, 70, 100}, 1, "ratio 0.7: too small before any other check"},
        {{-5, -5, 110, 110}, 2, "ratio 1.21: too large"},
        {{1, 0, 100, 100}, 11, "1 % outside (share 0.99) passes containment"},
        {{3, 0, 100, 100}, 0, "3 % outside (share 0.97)"},
        {{0, 0, 100, 100}, 11, "the guide itself"},
    };
    // Containment needs at least 0.99 of the box inside the guide: 0.99 passes and 0.97 gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(MLProcessingPipeline::evaluateBoxAlignment(c.box, guide, 50, 50, 0.75, 1.15), c.code) << c.what;
    // A third argument of 5 instead of 50 turns the 10 % horizontal centre offset into code 7.
    EXPECT_EQ(MLProcessingPipeline::evaluateBoxAlignment({20, 0, 80, 100}, guide, 5, 50, 0.75, 1.15), 7);
    // A guide with zero area gives code 1 rather than dividing into a valid ratio.
    EXPECT_EQ(MLProcessingPipeline::evaluateBoxAlignment({0, 0, 10, 10}, {0, 0, 0, 0}, 50, 50, 0.75, 1.15), 1);
}
