// Real recognition: an OCR-B zone drawn on a camera-sized frame, read by Tesseract through the
// text-recognition request, selected and parsed as the recognizer does it.

#include <gtest/gtest.h>

#include "nfc/step/mrz_parsing.h"
#include "platform/vision/text_recognition.h"
#include "testkit/chip/chip_documents.h"
#include "testkit/fixtures/mrz_band.h"

namespace tvx {
namespace {

using platform::TesseractTextRecognitionBackend;
using platform::TextRecognitionBackend;

std::vector<std::string> recognise(const testkit::MRZBandScene& scene, platform::CaptureRect region) {
    auto frame = std::make_shared<const platform::PixelBuffer>(testkit::renderMRZDocumentFrame(scene));
    std::vector<std::string> lines;
    auto request = std::make_shared<platform::VNRecognizeTextRequest>([&](platform::VNRecognizeTextRequest& done, ErrorPtr error) {
        ASSERT_FALSE(error) << error->description();
        for (const auto& observation : done.results()) lines.push_back(observation.topCandidates(1).front().string);
    });
    request->usesLanguageCorrection = false;
    request->customWords = {"<", "<<", "<<<"};
    request->regionOfInterest = region;
    platform::VNImageRequestHandler(frame).perform({request});
    return lines;
}

struct RealRecognition : ::testing::Test {
    void SetUp() override { TextRecognitionBackend::setCurrent(std::make_shared<TesseractTextRecognitionBackend>()); }
    void TearDown() override { TextRecognitionBackend::setCurrent(nullptr); }
};

TEST_F(RealRecognition, OCRBPassportZoneGivesNumberDatesCheckDigitsAndKey) {
    testkit::MRZBandScene scene;
    scene.lines = testkit::td3SpecimenLines();
    auto lines = recognise(scene, testkit::mrzBandRegion(scene));
    auto selected = MRZParsing::selectMRZLines(lines);
    ASSERT_EQ(selected.size(), 2u);
    auto mrz = MRZParsing::parseMRZLines(selected);
    ASSERT_TRUE(mrz);
    EXPECT_EQ(mrz->documentNumber, "L898902C3");
    EXPECT_EQ(mrz->checkDigits.at("documentNumber"), true);
    EXPECT_EQ(mrz->checkDigits.at("dateOfBirth"), true);
    EXPECT_EQ(mrz->checkDigits.at("expiryDate"), true);
    ASSERT_TRUE(mrz->dateOfBirth && mrz->expiryDate);
    EXPECT_EQ(formatMRZDate(*mrz->dateOfBirth), "740812");
    EXPECT_EQ(formatMRZDate(*mrz->expiryDate), "120415");
    auto key = mrz->generateMRZKey();
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key.value(), testkit::kPassportMRZKey);
}

}  // namespace
}  // namespace tvx
