// The grid of a zone seen as a phone sees it: the document at a slant (one end of the zone smaller),
// light falling off toward one side, a glare, the visual zone's text and a signature just above the
// band. Each line is read whole, to its first and last character, whatever its neighbours show.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/vision/ocrb_line_recognition.h"
#include "platform/vision/text_line_grid.h"
#include "platform/vision/text_recognition.h"
#include "testkit/fixtures/mrz_band.h"
#include "testkit/fixtures/mrz_zones.h"

namespace tvx::platform {
namespace {

struct SlantedFrame {
    const char* shows;
    std::size_t zone;  // in the benchmark's zones: the table, then generated ones
    bool small;        // 1280 × 720 (else 1920 × 1080)
    int fontPixels;
    CaptureRect card;
    bool cardPattern;
    double signatureAt;
    std::uint32_t seed;
    int tiltSign;
};

std::vector<testkit::MRZZoneFixture> zones() {
    auto all = testkit::mrzZoneTable();
    for (auto& zone : testkit::generatedMRZZones(40 - all.size(), 2024)) all.push_back(std::move(zone));
    return all;
}

// The heavy level's frame of the case, cropped to the band widened as the scanner widens it.
PixelBuffer bandOf(const SlantedFrame& c, const std::vector<std::string>& lines) {
    testkit::MRZBandScene scene;
    scene.width = c.small ? 1280 : 1920;
    scene.height = c.small ? 720 : 1080;
    scene.fontPixels = c.fontPixels;
    scene.card = c.card;
    scene.cardPattern = c.cardPattern;
    scene.signatureAt = c.signatureAt;
    scene.lines = lines;
    scene = testkit::mrzSceneAtLevel(scene, 3);
    const auto band = testkit::mrzBandRegion(scene);
    const auto frame = testkit::renderMRZDocumentFrame(scene, testkit::mrzDegradationLevel(3, c.seed, c.tiltSign));
    return greyCrop(frame, CaptureRect(band.minX() - 0.05, band.minY() - 0.05, band.width() + 0.1, band.height() + 0.1));
}

TEST(TextGridAtASlant, EveryLineIsReadToItsEnds) {
    const SlantedFrame cases[] = {
        // A glare over the middle of the first line left its halves apart: only the longer half
        // was a line.
        {"first line split by a glare", 0, true, 18, {0.04, 0.08, 0.9, 0.7}, false, 0.02, 3001, -1},
        {"second line's end faded", 0, true, 18, {0.04, 0.08, 0.9, 0.7}, false, 0.02, 3002, -1},
        {"second line's end under a glare", 2, true, 23, {0.08, 0.14, 0.86, 0.7}, true, 0.62, 3021, -1},
        {"first line's end under a glare", 2, true, 23, {0.08, 0.14, 0.86, 0.7}, true, 0.62, 3022, -1},
        // Specks of the glare beside the card's second line were taken for three more characters.
        {"card line run past its end", 5, false, 44, {0.06, 0.08, 0.86, 0.7}, true, 0.62, 3051, 1},
        // A glare over the card's last line left its fillers as specks: the line was lost, though
        // its neighbours were found.
        {"card's last line lost to a glare", 33, false, 28, {0.06, 0.17, 0.9, 0.7}, false, 0.02, 3332, 1},
        {"last check digit lost at the far end", 7, false, 47, {0.1, 0.14, 0.88, 0.7}, true, 0.32, 3071, 1},
    };
    const auto all = zones();
    OCRBLineRecognitionBackend backend;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shows);
        const auto& printed = all[c.zone].lines;
        const auto read = backend.recognizeGrey(bandOf(c, printed));
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read.value().size(), printed.size());
        for (std::size_t i = 0; i < std::min(printed.size(), read.value().size()); ++i) {
            const std::string& best = read.value()[i].candidates.front().string;
            // Every cell where its character stands, the ends above all.
            EXPECT_EQ(best, printed[i]);
        }
    }
}

TEST(TextGridAtASlant, PitchFollowsTheSlantToTheFarEnd) {
    // A clean zone seen at a slant either way: the cells close up toward the far end by about the
    // slant, and the line keeps all its cells.
    for (const double slant : {0.02, -0.02}) {
        SCOPED_TRACE(slant);
        testkit::MRZBandScene scene;
        scene.width = 1920, scene.height = 1080, scene.fontPixels = 44, scene.cardPattern = true;
        scene.lines = testkit::td3SpecimenLines();
        scene = testkit::mrzSceneAtLevel(scene, 2);
        testkit::MRZFrameDegradation slanted;
        slanted.perspective = slant;
        const auto band = testkit::mrzBandRegion(scene);
        const auto grid = findTextGrid(greyCrop(testkit::renderMRZDocumentFrame(scene, slanted),
                                                CaptureRect(band.minX() - 0.05, band.minY() - 0.05, band.width() + 0.1, band.height() + 0.1)));
        ASSERT_TRUE(grid);
        ASSERT_EQ(grid->lines.size(), 2u);
        for (const auto& line : grid->lines) {
            ASSERT_EQ(line.cells.size(), 44u);
            ASSERT_EQ(line.pitches.size(), 44u);
            // The pitch shrinks as the picture's scale does, squared (across and in depth).
            const double change = line.pitches.back() / line.pitches.front() - 1;
            EXPECT_NEAR(change, -2 * slant, 0.015);
        }
    }
}

TEST(TextGridInALargePicture, AZoneAtTheBottomRightIsRead) {
    // A photo of 6000 × 4000 pixels, white but for a zone at its bottom right, where the running
    // sums of its light pass 2^32: the zone was thresholded against wrapped sums and lost.
    testkit::MRZBandScene scene;
    scene.fontPixels = 26;
    scene.lines = testkit::td3SpecimenLines();
    const auto region = testkit::mrzBandRegion(scene);
    const auto band = greyCrop(testkit::renderMRZDocumentFrame(scene),
                               CaptureRect(region.minX() - 0.05, region.minY() - 0.05, region.width() + 0.1, region.height() + 0.1));
    const int width = 6000, height = 4000;
    PixelBuffer photo(width, height, PixelFormat::gray8);
    photo.fill(255, 255, 255);
    for (int y = 0; y < band.height(); ++y) {
        std::copy_n(band.row(y), band.width(), photo.row(height - band.height() + y) + (width - band.width()));
    }
    const auto read = OCRBLineRecognitionBackend().recognizeGrey(photo);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.value().size(), scene.lines.size());
    for (std::size_t i = 0; i < scene.lines.size(); ++i) EXPECT_EQ(read.value()[i].candidates.front().string, scene.lines[i]);
}

}  // namespace
}  // namespace tvx::platform
