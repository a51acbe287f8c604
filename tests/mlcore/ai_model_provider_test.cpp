/*
 * Checks the refusal paths of the model provider layer. A quality runner refuses an input form it
 * does not implement, and the unavailable provider refuses every runner it could make. The pack
 * loader refuses unknown, path-like and empty names.
 */
#include <gtest/gtest.h>

#include "mlcore/ai_model_pack_loader.h"
#include "mlcore/ai_model_provider.h"

using namespace tvx;

namespace {
// A quality runner that wants the 320 buffer and implements only that overload.
class ImageOnlyQualityRunner : public DocumentQualityModelRunner {
public:
    // Only the input kind is overridden. The using-declaration brings the base predict overloads
    // into scope, so the call below reaches the base default.
    DocumentQualityModelInputType inputType() const override { return DocumentQualityModelInputType::pixelBufferImage320; }
    using DocumentQualityModelRunner::predict;
};
}  // namespace

TEST(AIModelProvider, QualityRunnerDefaultOverloadRefusesWithTheInputKind) {
    ImageOnlyQualityRunner runner;
    try {
        runner.predict(MLMultiArray({1, 224, 224, 3}, platform::MLMultiArrayDataType::float32));
        FAIL() << "no error";
    } catch (const AIModelProviderError& e) {
        EXPECT_EQ(e.kind(), AIModelProviderError::Kind::unsupportedInput);
        // The message names the 224 multi-array form that was passed, while the runner itself asks
        // for the 320 buffer.
        EXPECT_EQ(e.text(), "normalized_multi_array_224");
    }
}

TEST(AIModelProvider, UnavailableProviderRefusesEveryRunner) {
    UnavailableAIModelProvider provider;
    MLModelConfiguration configuration;
    auto expectUnavailable = [](auto&& make) {
        try {
            make();
            ADD_FAILURE() << "no error";
        } catch (const AIModelProviderError& e) {
            EXPECT_EQ(e.kind(), AIModelProviderError::Kind::modelUnavailable);
        }
    };
    expectUnavailable([&] { provider.makeDocumentDetectionRunner(configuration); });
    expectUnavailable([&] { provider.makeDocumentQualityRunner(configuration); });
    expectUnavailable([&] { provider.makeFaceMaskRunner(configuration); });
    expectUnavailable([&] { provider.makeFaceBlurRunner(configuration); });
}

TEST(AIModelPackLoader, UnknownAndUnsafeNamesAreRefused) {
    auto& loader = AIModelPackLoader::shared();
    EXPECT_FALSE(loader.isAvailable("TavrexMLNowhere"));
    EXPECT_THROW(loader.makeProvider("TavrexMLNowhere"), AIModelPackError);
    EXPECT_THROW(loader.makeProvider("../evil"), AIModelPackError);
    EXPECT_THROW(loader.makeProvider(""), AIModelPackError);
}
