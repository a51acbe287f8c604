/*
 * Checks that each model pack, loaded by name, returns runners whose outputs the processing
 * pipeline reads correctly on rendered synthetic scenes. The helpers build those scenes and feed
 * every runner one of two input shapes. The first is a 320 × 320 pixel buffer made by aspect-fill.
 * The second is a 1 × 224 × 224 × 3 float array of normalised pixels. The detection, quality and
 * face runners are each tested on their own, and the quality test also checks that each pack
 * rejects the other pack's input kind.
 */
#include <gtest/gtest.h>

#include "capture/ml_processing_pipeline.h"
#include "mlcore/ai_model_pack_loader.h"
#include "platform/camera/frame_source.h"
#include "platform/image/normalize.h"
#include "platform/image/resize.h"
#include "testkit/modelpacks/heuristics.h"

using namespace tvx;
using namespace tvx::platform;

namespace {

// Renders the scene and crops it to a square by aspect-fill, so a 960 × 540 scene keeps only its
// centre 540 columns. The dereference assumes the resize succeeds.
PixelBuffer modelInput(const SyntheticDocumentScene& scene, int side = 320) {
    return *resizeLanczos(renderSyntheticDocument(scene), side, side, ResizeMode::aspectFill);
}

// The input is already square, so stretching it to 224 only scales it and does not distort it. The
// normalised floats are then packed into a rank-4 tensor in NHWC order.
MLMultiArray array224(const PixelBuffer& input320) {
    auto small = *resizeLanczos(input320, 224, 224, ResizeMode::stretch);
    return MLMultiArray::float32({1, 224, 224, 3}, *normalizedFloats(small));
}

SyntheticDocumentScene cardScene(int classIndex) {
    SyntheticDocumentScene s;
    s.width = 960;
    s.height = 540;
    // A square-ish frame area in the middle: the aspect-fill keeps the centre 540 × 540.
    s.document = CaptureRect(0.35, 0.25, 0.3, 0.5);
    // classIndex must be a valid index into the marker colour table; it selects the colour the
    // card is drawn with.
    const auto& c = modelpacks::classMarkerColours()[static_cast<std::size_t>(classIndex)];
    s.markerColour = std::array<std::uint8_t, 3>{c[0], c[1], c[2]};
    return s;
}

}  // namespace

TEST(ModelPacks, BothPacksLoadByNameAndFindTheCardAndItsClass) {
    const MLModelConfiguration configuration;
    struct Case {
        const char* pack;
        int classIndex;
    } cases[] = {{"TavrexMLVietnam", 5}, {"TavrexMLVietnam", 8}, {"TavrexMLPhilippines", 3}};
    MLProcessingPipeline pipeline;
    for (const auto& c : cases) {
        auto provider = AIModelPackLoader::shared().makeProvider(c.pack);
        auto detection = provider->makeDocumentDetectionRunner(configuration);
        auto best = pipeline.bestDocumentDetection(detection->predict(modelInput(cardScene(c.classIndex))));
        ASSERT_TRUE(best) << c.pack;
        EXPECT_EQ(best->classIndex, c.classIndex) << c.pack;
        // Card: x 336…624, y 135…405 of 960 × 540; the centre 540 square from x 210, scaled 320/540.
        const double k = 320.0 / 540;
        EXPECT_NEAR(best->rect.minX(), (336 - 210) * k, 3);
        EXPECT_NEAR(best->rect.minY(), 135 * k, 3);
        EXPECT_NEAR(best->rect.width(), 288 * k, 4);
        EXPECT_NEAR(best->rect.height(), 270 * k, 4);
    }
}

TEST(ModelPacks, EmptyBackgroundHasNoDetection) {
    auto provider = AIModelPackLoader::shared().makeProvider("TavrexMLPhilippines");
    auto detection = provider->makeDocumentDetectionRunner(MLModelConfiguration());
    SyntheticDocumentScene s = cardScene(0);
    // A zero-sized document leaves only the background, so the best detection must be empty.
    s.document = CaptureRect(0, 0, 0, 0);
    EXPECT_FALSE(MLProcessingPipeline().bestDocumentDetection(detection->predict(modelInput(s))));
}

TEST(ModelPacks, QualityScoresBlurAndGlareThroughEitherInput) {
    auto vietnam = AIModelPackLoader::shared().makeProvider("TavrexMLVietnam")->makeDocumentQualityRunner({});
    auto philippines = AIModelPackLoader::shared().makeProvider("TavrexMLPhilippines")->makeDocumentQualityRunner({});
    ASSERT_EQ(vietnam->inputType(), DocumentQualityModelInputType::normalizedMultiArray224);
    ASSERT_EQ(philippines->inputType(), DocumentQualityModelInputType::pixelBufferImage320);
    auto sharp = cardScene(1);
    auto blurred = sharp;
    blurred.blurRadius = 5;
    auto glare = sharp;
    glare.glareSpot = CaptureRect(0.42, 0.35, 0.12, 0.2);
    // Sends the same 320 input either through the 224 array to the first pack or directly as a
    // pixel buffer to the second. The returned pair is read as blur first and glare second.
    auto scores = [&](const SyntheticDocumentScene& s, bool viaArray) {
        const auto input = modelInput(s);
        return MLProcessingPipeline::readQualityScores(viaArray ? vietnam->predict(array224(input))
                                                                : philippines->predict(input));
    };
    for (bool viaArray : {true, false}) {
        const auto [sharpBlur, sharpGlare] = scores(sharp, viaArray);
        EXPECT_LT(sharpBlur, 0.5) << viaArray;
        EXPECT_LT(sharpGlare, 0.45) << viaArray;
        EXPECT_GT(scores(blurred, viaArray).first, 0.65) << viaArray;
        EXPECT_GT(scores(glare, viaArray).second, 0.5) << viaArray;
    }
    // Each quality runner refuses the other input kind.
    EXPECT_THROW(vietnam->predict(modelInput(sharp)), AIModelProviderError);
    EXPECT_THROW(philippines->predict(array224(modelInput(sharp))), AIModelProviderError);
}

TEST(ModelPacks, FaceRunnersFollowTheirLayouts) {
    auto provider = AIModelPackLoader::shared().makeProvider("TavrexMLVietnam");
    auto mask = provider->makeFaceMaskRunner({});
    MLProcessingPipeline pipeline;
    EXPECT_EQ(pipeline.evaluateFaceMask(mask->predict(modelInput(cardScene(0)))), 8);
    auto blur = provider->makeFaceBlurRunner({});
    // The face blur runner takes a rank-5 tensor, unlike the rank-4 array used for quality.
    const auto out = blur->predict(MLMultiArray::float32({1, 1, 320, 320, 3}, *normalizedFloats(modelInput(cardScene(0)))));
    ASSERT_GE(out.count(), 2);
    EXPECT_LT(out.floatAt(1), 0.85f);
}
