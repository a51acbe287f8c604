// Real recognition: OCR-B zones drawn on camera-sized frames, read by Tesseract through the
// text-recognition request, selected and parsed as the recognizer does it; and the recognizer
// itself taking zones from spoilt frames.

#include <gtest/gtest.h>

#include <set>

#include "nfc/step/camera_mrz.h"
#include "nfc/step/mrz_parsing.h"
#include "platform/vision/text_recognition.h"
#include "testkit/chip/chip_documents.h"
#include "testkit/fixtures/mrz_band.h"
#include "testkit/fixtures/mrz_zones.h"
#include "testkit/virtual_time.h"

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

struct ScannerOnRealFrames : testkit::VirtualTimeTest {
    void SetUp() override {
        VirtualTimeTest::SetUp();
        TextRecognitionBackend::setCurrent(std::make_shared<TesseractTextRecognitionBackend>());
    }
    void TearDown() override {
        TextRecognitionBackend::setCurrent(nullptr);
        VirtualTimeTest::TearDown();
    }

    // The key the recognizer takes from up to three camera frames of the zone (fresh noise in
    // each), or none.
    std::optional<std::string> scan(const std::vector<std::string>& lines, int level, std::uint32_t seed) {
        testkit::MRZBandScene scene;
        scene.lines = lines;
        scene.cardPattern = true;
        scene.fontPixels = 30;  // the longest line well inside the card
        auto scanner = TVXCameraMRZ::create();
        std::optional<std::string> taken;
        scanner->onMRZDetected = [&](const MRZResult& zone) {
            auto key = zone.generateMRZKey();
            taken = key.ok() ? key.value() : "(no key)";
        };
        // A preview as large as the frame; the scanning frame is the band.
        auto view = std::make_shared<platform::UIView>();
        view->setFrame(platform::CGRect(0, 0, scene.width, scene.height));
        scanner->setupAndStart(view);
        scanner->previewLayer()->setVideoDimensions({double(scene.width), double(scene.height)});
        const auto band = testkit::mrzBandRegion(scene);
        scanner->updateRegionOfInterest(platform::CGRect(band.minX() * scene.width, band.minY() * scene.height,
                                                         band.width() * scene.width, band.height() * scene.height));
        EXPECT_TRUE(scanner->regionOfInterest());
        for (std::uint32_t frame = 0; frame < 3 && !taken; ++frame) {
            clock->advance(platform::seconds(0.5));
            scanner->captureOutputDidOutput(std::make_shared<const platform::PixelBuffer>(
                testkit::renderMRZDocumentFrame(scene, testkit::mrzDegradationLevel(level, seed * 10 + frame + 1, seed % 2 ? 1 : -1))));
            scanner->waitUntilIdle();
        }
        scanner->stopScanning();
        return taken;
    }
};

TEST_F(ScannerOnRealFrames, NeverTakesAWrongKey) {
    // Zones as printed, read from lightly spoilt frames: a zone is taken with its own key or not at
    // all (the engine misreads some of these zones the same way in every frame).
    const auto zones = testkit::mrzZoneTable();
    std::set<std::string> read;
    for (std::size_t i = 0; i < zones.size(); ++i) {
        SCOPED_TRACE(zones[i].name);
        auto taken = scan(zones[i].lines, 1, static_cast<std::uint32_t>(i));
        if (!taken) continue;
        EXPECT_EQ(*taken, zones[i].key);
        read.insert(zones[i].name);
    }
    // (Tesseract reads the compound-name card's composite digit wrong or not at all in these
    // frames: it is refused, as any zone whose composite digit fails.)
    for (const char* name : {"specimen", "Vietnamese card"}) EXPECT_TRUE(read.count(name)) << name;
    // Zones printed with a wrong check digit are never taken, however clean the picture.
    struct Mutation {
        std::size_t zone, line, position;
    } mutations[] = {{0, 1, 19}, {1, 1, 43}, {4, 0, 14}};
    for (const auto& m : mutations) {
        auto lines = zones[m.zone].lines;
        char& c = lines[m.line][m.position];
        c = c == '3' ? '4' : '3';
        SCOPED_TRACE(lines[m.line]);
        EXPECT_EQ(scan(lines, 0, static_cast<std::uint32_t>(m.zone)), std::nullopt);
    }
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// The scanner with its own recognizer (the OCR-B line recognizer behind the standard backend).
struct ScannerWithZoneRecognizer : ScannerOnRealFrames {
    void SetUp() override {
        ScannerOnRealFrames::SetUp();
        TextRecognitionBackend::setCurrent(nullptr);
    }
};

TEST_F(ScannerWithZoneRecognizer, ReadsZonesThatUsedToBeMisreadAndNeverTakesAWrongKey) {
    const auto passport = [](std::string name, std::string surnames, std::string given, std::string number,
                             std::string personal) {
        return testkit::passportFixture(std::move(name), {"P<", "UTO", std::move(surnames), std::move(given), std::move(number),
                                                          "UTO", "740812", "F", "320415", std::move(personal)});
    };
    struct Zone {
        testkit::MRZZoneFixture zone;
        // Whether it must be read from clean and lightly spoilt frames; a zone whose number is
        // made of nothing but one confusable pair may be refused (two of its characters unclear
        // leave two readings that both hold), never misread.
        bool read;
    };
    const Zone zones[] = {
        // G and 6 weigh alike in the check digits.
        {passport("G and 6 in the number", "GAGE", "GIGI", "AG6123G56", ""), true},
        // O and 0, I and 1 differ in the check digits, which settle them.
        {passport("O and 0 in the number", "OBRIEN", "ODO", "ZO1250863", ""), true},
        {passport("I and 1 in the number", "IVI", "ILIA", "I11I1IL1T", "I1I1"), true},
        // Long runs of fillers, where a general text model inserted characters.
        {passport("long filler runs", "LI", "AN", "X1", ""), true},
        {testkit::vietnameseCardFixture("card of zeros and sixes", {"006600606066", "660606", "F", "360606", "GO", "GIO"}), true},
        {passport("a number of Os and 0s", "OBRIEN", "ODO", "O0OO0O0DQ", ""), false},
        {passport("a number of Gs and 6s", "GAGE", "GIGI", "G6GG66G6G", ""), false},
    };
    for (const auto& [zone, read] : zones) {
        for (int level = 0; level <= 2; ++level) {
            SCOPED_TRACE(zone.name + ", level " + std::to_string(level));
            auto taken = scan(zone.lines, level, static_cast<std::uint32_t>(level + 1));
            if (read && level < 2) {
                EXPECT_EQ(taken, zone.key);
            } else if (taken) {
                EXPECT_EQ(*taken, zone.key);
            }
        }
    }
}

}  // namespace
}  // namespace tvx
