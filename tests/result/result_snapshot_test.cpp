// The drawn result screen: the media with its tabs above the verdicts and the recognised fields,
// and the liveness video showing the frame that plays now. The pictures are left in
// build/snapshots/ for a person to look at.
#include <fstream>

#include "platform/camera/frame_source.h"
#include "platform/foundation/bundle.h"
#include "testkit/snapshot/snapshot.h"
#include "tests/result/result_fixture.h"

namespace tvx {
namespace {

using testkit::pixelAt;
using testkit::RGBA;
using testkit::rgbaOf;

TVXImage documentPicture() {
    platform::SyntheticDocumentFrameSource source;
    auto frame = source.nextFrame();
    platform::Bitmap bitmap;
    bitmap.width = frame->width();
    bitmap.height = frame->height();
    bitmap.bgra.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
    for (int y = 0; y < bitmap.height; ++y) {
        std::copy_n(frame->row(y), bitmap.width * 4, bitmap.bgra.data() + static_cast<std::size_t>(y) * bitmap.width * 4);
    }
    return platform::UIImage::fromBitmap(std::move(bitmap));
}

// The host's texts, so that the picture reads as a user sees it.
struct ResultTexts : testing::ResultResources {
    std::shared_ptr<platform::Bundle> bundle;
    std::shared_ptr<platform::Bundle> localizationBundle() const override { return bundle; }
};

class ResultSnapshot : public testing::ResultScreenTest {
protected:
    void SetUp() override {
        ResultScreenTest::SetUp();
        std::filesystem::create_directories(folder.path / "texts" / "en.lproj");
        std::ofstream(folder.path / "texts" / "en.lproj" / "Localizable.strings")
            << "\"text_front\" = \"Front\";\n\"text_back\" = \"Back\";\n\"text_selca\" = \"Selfie\";\n"
               "\"tvx_liveness\" = \"Liveness\";\n\"tvx_facematch\" = \"Face match\";\n"
               "\"tvx_similarity\" = \"Similarity\";\n\"tvx_true\" = \"Passed\";\n\"false\" = \"Failed\";\n"
               "\"title_idcard\" = \"IDENTITY CARD\";\n\"key_next\" = \"Continue\";\n";
        auto resources = std::make_shared<ResultTexts>();
        resources->bundle = platform::Bundle::open(folder.path / "texts");
        session->inject(resources);
    }
};

TEST_F(ResultSnapshot, MediaTabsVerdictsAndFields) {
    auto model = EKYCEntity::create();
    model->setFrontCardImage(documentPicture());
    model->setBackCardImage(testing::picture(400, 250, 0.3));
    model->setSelfieImage(testing::picture(300, 400, 0.8));
    model->setLivenessResult(true);
    model->setFaceMatchResult(true);
    model->setSimilarityScore(97.5);
    TVXOCRResponse ocr;
    ocr.data = std::vector<TVXOCRData>{{"ID", "ID", "079099001234", std::nullopt},
                                       {"Name", "Full name", "NGUYEN VAN AN", std::nullopt},
                                       {"Type", "Type", "8", std::nullopt},
                                       {"Address", "Address", "12 Le Loi, Ben Nghe, Quan 1, TP Ho Chi Minh", std::nullopt}};
    model->ocrData = ocr;
    auto screen = show(model);
    const auto path = testkit::snapshotPath("result-tabs");
    ASSERT_TRUE(testkit::snapshot(window, path, 1));
    auto pixels = testkit::snapshotPixels(window, 1);

    // Below the safe area: the square media (390 wide), then the 50-point tab strip whose first
    // tab (front) is selected, then three 44-point verdicts and the 50-point section header.
    const int top = 47;
    const RGBA selected = rgbaOf(*testing::ResultColors().resultTabSelectedBackgroundColor());
    const RGBA plain = rgbaOf(*testing::ResultColors().backgroundColor());
    EXPECT_TRUE(pixelAt(pixels, 10, top + 390 + 5).near(selected));   // "front" tab
    EXPECT_TRUE(pixelAt(pixels, 200, top + 390 + 5).near(plain));     // "back" tab
    EXPECT_GT(testkit::inkCount(pixels, {0, top, 390, 390}, plain), 390u * 100);  // the document picture
    const int header = top + 440 + 3 * 44;
    EXPECT_TRUE(pixelAt(pixels, 5, header + 5).near(rgbaOf(*testing::ResultColors().primaryColor())));
    // Text in the verdict rows and on the header.
    EXPECT_GT(testkit::inkCount(pixels, {0, top + 440, 390, 44}, plain), 50u);
    EXPECT_GT(testkit::inkCount(pixels, {0, header, 390, 50}, rgbaOf(*testing::ResultColors().primaryColor())), 50u);

    // Scrolled to the end: the wrapped address and the continue button above the home indicator.
    auto& cv = screen->collectionView();
    cv->setContentOffset(cv->maximumContentOffset());
    window->layoutIfNeeded();
    ASSERT_TRUE(testkit::snapshot(window, testkit::snapshotPath("result-tabs-end"), 1));
    pixels = testkit::snapshotPixels(window, 1);
    auto footer = std::dynamic_pointer_cast<TVXResultActionFooterView>(
        cv->supplementaryView(TVXResultActionFooterElementKind, {3, 0}));
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->continueButton()->title(), "Continue");
    // The footer's place on screen: its place in the content, less the scrolled offset.
    auto place = cv->frameForSupplementaryView(TVXResultActionFooterElementKind, 3);
    ASSERT_TRUE(place);
    const double buttonMidY = cv->frameInWindow().minY() + place->minY() - cv->contentOffset().y + 24 + 25;
    EXPECT_LE(buttonMidY + 25, 844 - 34);
    EXPECT_TRUE(pixelAt(pixels, 30, int(buttonMidY)).near(rgbaOf(*testing::ResultColors().primaryColor())));
    auto address = cellAt<TVXResultDataCollectionCell>(screen, 3, 2);
    ASSERT_TRUE(address);
    EXPECT_GT(address->valueLabel->frame().height(), 30);  // two lines
}

TEST_F(ResultSnapshot, TheInlineVideoShowsItsCurrentFrame) {
    auto model = EKYCEntity::create();
    model->setFrontCardImage(testing::picture(400, 250, 0.3));
    model->setLivenessVideoURL(movie());
    model->setLivenessResult(true);
    auto screen = show(model);
    clock->advance(platform::seconds(1.0));  // 0.5 s already ran while the screen appeared: green now
    ASSERT_TRUE(testkit::snapshot(window, testkit::snapshotPath("result-video"), 1));
    auto pixels = testkit::snapshotPixels(window, 1);
    const auto green = testing::kGreen;
    EXPECT_TRUE(pixelAt(pixels, 195, 47 + 195).near({green[0], green[1], green[2], 255}, 16));
    clock->advance(platform::seconds(1.0));
    pixels = testkit::snapshotPixels(window, 1);
    const auto blue = testing::kBlue;
    EXPECT_TRUE(pixelAt(pixels, 195, 47 + 195).near({blue[0], blue[1], blue[2], 255}, 16));
}

}  // namespace
}  // namespace tvx
