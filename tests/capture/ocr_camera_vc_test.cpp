#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture/ocr_camera_vc.h"
#include "capture/ocr_screens.h"
#include "platform/ui/ui_image.h"
#include "testkit/virtual_time.h"

namespace tvx {
namespace {

TEST(DocumentCamera, DarkThresholdAtItsEdges) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<std::optional<double>, double>> rows{
        {3.0, 0.3}, {0.5, 0.5}, {1.0, 1.0}, {1.0001, 0.10001}, {0.0, 0.0}, {std::nullopt, 0.2},
        {nan, 0.2}, {inf, 0.2}, {-1.0, 0.2}};
    for (const auto& [value, expected] : rows) EXPECT_NEAR(documentDarkThreshold(value), expected, 1e-12);
}

TEST(DocumentCamera, FinishedImagesAreSquareAndAtMost1536) {
    const std::vector<std::pair<std::pair<int, int>, int>> rows{{{4032, 3024}, 1536}, {{1080, 1920}, 1080}, {{300, 200}, 200}};
    for (const auto& [size, side] : rows) {
        auto image = platform::UIImage::filled(size.first, size.second, platform::UIColor(0.3, 0.5, 0.7, 1));
        auto finished = finishCapturedImage(image);
        ASSERT_TRUE(finished && finished->bitmap());
        EXPECT_EQ(finished->bitmap()->width, side);
        EXPECT_EQ(finished->bitmap()->height, side);
    }
}

TEST(DocumentScreen, SideIndicatorRules) {
    using T = TVXOCRType;
    using L = EKYCLanguage;
    EXPECT_TRUE(showsSideIndicator(T::idCard, L::english));
    EXPECT_TRUE(showsSideIndicator(T::idCard, L::vietnamese));
    EXPECT_FALSE(showsSideIndicator(T::idCard, L::indonesian));
    EXPECT_TRUE(showsSideIndicator(T::driverLicense, L::vietnamese));
    EXPECT_FALSE(showsSideIndicator(T::driverLicense, L::english));
    for (auto t : {T::passport, T::tin, T::umid}) EXPECT_FALSE(showsSideIndicator(t, L::vietnamese));
    EXPECT_EQ(documentTitle(T::tin), "TIN");
    EXPECT_EQ(documentTitle(T::umid), "UMID");
}

}  // namespace
}  // namespace tvx
