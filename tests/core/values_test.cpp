// The small public values: errors, enumerations, liveness kinds and captures, screen metrics.
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "core/constants.h"
#include "core/enums.h"
#include "core/errors.h"
#include "core/liveness_guidance.h"
#include "core/liveness_types.h"

namespace tvx {
namespace {

// Checks the small value types shared across the code: error descriptions, equality and hashing;
// the liveness kinds and which captures each accepts; the document-side, camera, language,
// gradient and model-group enumerations; guidance raw values and random head-movement orders; and
// the screen metrics held by TVXConstants. The screen tests install screen and navigation-bar
// sources and cached bar heights through static setters. The ScreenMetrics fixture therefore
// clears both sources and the cache after each test, so this process-wide state never reaches the
// next test.
TEST(Errors, DescriptionsAsTheHostSeesThem) {
    EXPECT_EQ(TVXCameraError::timeout().localizedDescription(), "Camera timeout");
    EXPECT_EQ(TVXCameraError::deviceNotFound().localizedDescription(), "Camera device not found");
    // readFailed keeps the separator and space even when the reason is empty.
    EXPECT_EQ(TVXNFCError::readFailed("").localizedDescription(), "Read failed: ");
    EXPECT_EQ(TVXNFCError::readFailed("tag lost").localizedDescription(), "Read failed: tag lost");
    EXPECT_EQ(TVXNFCError::dataCorrupted().localizedDescription(), "Chip data corrupted");
    // A code is shown in brackets before the text, including zero and negative codes. Without a
    // code, only the text remains.
    EXPECT_EQ(TVXError("Boom", 0).localizedDescription(), "[0] Boom");
    EXPECT_EQ(TVXError("Boom", -12).localizedDescription(), "[-12] Boom");
    EXPECT_EQ(TVXError("Boom").localizedDescription(), "Boom");
    EXPECT_EQ(LivenessError::recordingFailed("x").localizedDescription(), "Recording thất bại: x");
    EXPECT_EQ(LivenessError::userCancelled().localizedDescription(), "Người dùng đã hủy");
    // Thrown and caught as the common base, the description travels along.
    try {
        throw TVXCameraError::cancelled();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Operation cancelled");
    }
}

TEST(Errors, EqualityAndHashing) {
    // Equality compares both the case and its payload: different text differs, and the same text
    // under another case differs too.
    EXPECT_FALSE(LivenessError::recordingFailed("A") == LivenessError::recordingFailed("B"));
    EXPECT_TRUE(LivenessError::userCancelled() == LivenessError::userCancelled());
    EXPECT_FALSE(LivenessError::userCancelled() == LivenessError::cameraNotAvailable());
    EXPECT_FALSE(LivenessError::recordingFailed("A") == LivenessError::processingFailed("A"));
    // Hashing agrees with equality, so the duplicate recordingFailed A collapses and four inserts
    // leave three elements.
    std::unordered_set<LivenessError> set{LivenessError::recordingFailed("A"), LivenessError::recordingFailed("A"),
                                          LivenessError::recordingFailed("B"), LivenessError::userCancelled()};
    EXPECT_EQ(set.size(), 3u);
    std::unordered_set<TVXCameraError> cameras{TVXCameraError::timeout(), TVXCameraError::timeout()};
    EXPECT_EQ(cameras.size(), 1u);
}

TEST(LivenessKinds, Table) {
    using namespace liveness_type;
    // There are five kinds. Passive video needs no photo but one capture, a video of 3 seconds.
    EXPECT_EQ(allCases().size(), 5u);
    EXPECT_EQ(title(LivenessType::flashPhotoLiveness), "Deep flash Photo");
    EXPECT_EQ(iconName(LivenessType::headMovementLiveness), "globe");
    EXPECT_EQ(requiredPhotoCount(LivenessType::passiveVideoLiveness), 0);
    EXPECT_EQ(requiredCaptureCount(LivenessType::passiveVideoLiveness), 1);
    EXPECT_DOUBLE_EQ(videoDuration(LivenessType::passiveVideoLiveness), 3.0);
    EXPECT_TRUE(requiresVideo(LivenessType::passiveVideoLiveness));
    EXPECT_FALSE(requiresVideo(LivenessType::staticPhotoCapture));
}

TEST(LivenessKinds, ValidateCaptureResult) {
    using P = std::optional<std::vector<TVXFileURL>>;
    const TVXFileURL a("/t/a.jpg"), b("/t/b.jpg"), c("/t/c.jpg"), v("/t/v.mp4");
    // Each kind accepts only its own media. Passive video needs a video and no photos, where an
    // empty list and nullopt both count as none. Static capture takes two photos and head movement
    // exactly three, with no video. In these rows, adding a video to photos fails, and active
    // distance with nothing fails.
    const struct {
        LivenessType type;
        P photos;
        std::optional<TVXFileURL> video;
        bool valid;
    } cases[] = {
        {LivenessType::passiveVideoLiveness, P(std::vector<TVXFileURL>{}), v, true},
        {LivenessType::passiveVideoLiveness, std::nullopt, v, true},
        {LivenessType::passiveVideoLiveness, P({a}), v, false},
        {LivenessType::passiveVideoLiveness, P({a, b}), std::nullopt, false},
        {LivenessType::staticPhotoCapture, P({a, b}), std::nullopt, true},
        {LivenessType::flashPhotoLiveness, P({a, b}), v, false},
        {LivenessType::headMovementLiveness, P({a, b, c}), std::nullopt, true},
        {LivenessType::headMovementLiveness, P({a, b, c}), v, false},
        {LivenessType::headMovementLiveness, P({a, b}), std::nullopt, false},
        {LivenessType::activeDistanceLiveness, std::nullopt, std::nullopt, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(liveness_type::validateCaptureResult(k.type, k.photos, k.video), k.valid)
            << liveness_type::title(k.type);
    }
}

TEST(LivenessObjects, MediaAndEquality) {
    // Equality includes the duration, so 2.9 and 3.0 differ.
    auto video = LivenessObject::passiveVideoLiveness({"/t/v.mp4", 3.0});
    EXPECT_FALSE(video.photoURLs().has_value());
    EXPECT_EQ(video.videoURL(), TVXFileURL("/t/v.mp4"));
    EXPECT_EQ(video.livenessType(), LivenessType::passiveVideoLiveness);
    EXPECT_FALSE(video == LivenessObject::passiveVideoLiveness({"/t/v.mp4", 2.9}));
    EXPECT_TRUE(video == LivenessObject::passiveVideoLiveness({"/t/v.mp4", 3.0}));

    ActiveDistanceLivenessEntity distance{"/t/far.jpg", "/t/far2.jpg", "/t/close.jpg"};
    // allPhotoURLs lists the two far photos first and the close one last, and farPhotos returns
    // just those first two.
    EXPECT_EQ(distance.allPhotoURLs().back(), TVXFileURL("/t/close.jpg"));
    EXPECT_EQ(distance.farPhotos(), (std::vector<TVXFileURL>{"/t/far.jpg", "/t/far2.jpg"}));
    auto object = LivenessObject::activeDistanceLiveness(distance);
    EXPECT_EQ(object.livenessType(), LivenessType::activeDistanceLiveness);
    EXPECT_EQ(object.photoURLs()->size(), 3u);
    EXPECT_FALSE(object.videoURL());
    // Objects of different kinds differ even when they hold identical URLs.
    EXPECT_FALSE(object == LivenessObject::headMovementLiveness({"/t/far.jpg", "/t/far2.jpg", "/t/close.jpg"}));
}

TEST(Enumerations, DocumentSide) {
    // from matches ids ignoring case but not surrounding spaces, and rejects empty or unknown
    // text. Raw values 2 and -1 are rejected.
    EXPECT_EQ(TVXDocumentSide::from("FrOnT"), TVXDocumentSide(TVXDocumentSide::front));
    EXPECT_EQ(TVXDocumentSide::from("back"), TVXDocumentSide(TVXDocumentSide::back));
    EXPECT_FALSE(TVXDocumentSide::from("front "));
    EXPECT_FALSE(TVXDocumentSide::from(""));
    EXPECT_FALSE(TVXDocumentSide::from("side"));
    EXPECT_FALSE(TVXDocumentSide::fromRawValue(2));
    EXPECT_FALSE(TVXDocumentSide::fromRawValue(-1));
    TVXDocumentSide front = TVXDocumentSide::front;
    // opposite flips between the two sides, so applying it twice returns the starting side.
    EXPECT_EQ(front.opposite().opposite(), front);
    EXPECT_EQ(front.opposite().id(), "back");
    EXPECT_EQ(TVXDocumentSide::allSides(), (std::vector<TVXDocumentSide>{TVXDocumentSide::front, TVXDocumentSide::back}));
    // makeTVXCameraType maps raw 1 to back and rejects 2.
    EXPECT_EQ(makeTVXCameraType(1), TVXCameraType::back);
    EXPECT_FALSE(makeTVXCameraType(2));
}

TEST(Enumerations, LanguagesAndGradients) {
    // Folder and service codes can differ, as for Indonesian, or match, as for Filipino.
    EXPECT_EQ(ekyc_language::folderCode(EKYCLanguage::indonesian), "id");
    EXPECT_EQ(ekyc_language::serviceCode(EKYCLanguage::indonesian), "idn");
    EXPECT_EQ(ekyc_language::folderCode(EKYCLanguage::filipino), "fil");
    EXPECT_EQ(ekyc_language::serviceCode(EKYCLanguage::filipino), "fil");
    EXPECT_EQ(ekyc_language::displayName(EKYCLanguage::vietnamese), "Tiếng Việt");
    EXPECT_EQ(ekyc_language::displayName(EKYCLanguage::indonesian), "INDONESIA");
    EXPECT_EQ(ekyc_language::allCases().front(), EKYCLanguage::english);
    // Gradient points are unit coordinates with y growing downward, so bottomRight is (1, 1) and
    // left is the middle of the left edge.
    EXPECT_EQ(point(TVXGradientDirection::bottomRight), (TVXUnitPoint{1.0, 1.0}));
    EXPECT_EQ(point(TVXGradientDirection::left), (TVXUnitPoint{0.0, 0.5}));
}

TEST(Enumerations, ModelGroupParser) {
    // The parser trims outer whitespace, ignores case and accepts several spellings per group.
    // Empty text, unknown text and inner spaces give nullopt.
    const struct {
        const char* text;
        std::optional<TVXAIModelGroup> group;
    } cases[] = {
        {" VNM\n", TVXAIModelGroup::vietnam}, {"VietNam", TVXAIModelGroup::vietnam},
        {"vi", TVXAIModelGroup::vietnam},     {"PH", TVXAIModelGroup::philippines},
        {"fil", TVXAIModelGroup::philippines}, {"\tphilippines ", TVXAIModelGroup::philippines},
        {"", std::nullopt},                   {"xx", std::nullopt},
        {"v n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(makeTVXAIModelGroup(c.text), c.group) << c.text;
}

TEST(Guidance, RawValuesAndDirections) {
    // Raw 16 is rejected, 8 is success, and exactly one case reports success.
    EXPECT_FALSE(liveness_guidance::fromRawValue(16));
    EXPECT_EQ(liveness_guidance::fromRawValue(8), TVXLivenessGuidance::success);
    int successes = 0;
    for (auto g : liveness_guidance::allCases()) successes += liveness_guidance::isSuccess(g);
    EXPECT_EQ(successes, 1);
    // Two guidance cases share one message key.
    EXPECT_EQ(liveness_guidance::messageKey(TVXLivenessGuidance::centerFace),
              liveness_guidance::messageKey(TVXLivenessGuidance::positionFace));
    // invalid is raw 3 and 4 is rejected. An invalid direction asks the user to look straight.
    EXPECT_FALSE(head_movement::fromRawValue(4));
    EXPECT_EQ(head_movement::fromRawValue(3), HeadMovementDirection::invalid);
    EXPECT_EQ(head_movement::instructionGuidance(HeadMovementDirection::invalid), TVXLivenessGuidance::lookStraight);
    EXPECT_EQ(head_movement::displayName(HeadMovementDirection::left), "Left");
    // Each draw must be a permutation of front, left and right, and 200 draws should reach all 3!
    // = 6 orders.
    std::set<std::vector<HeadMovementDirection>> orders;
    for (int i = 0; i < 200; ++i) {
        auto sequence = head_movement::generateRandomSequence();
        std::multiset<HeadMovementDirection> seen(sequence.begin(), sequence.end());
        EXPECT_EQ(seen, (std::multiset<HeadMovementDirection>{HeadMovementDirection::front, HeadMovementDirection::left,
                                                              HeadMovementDirection::right}));
        orders.insert(sequence);
    }
    EXPECT_EQ(orders.size(), 6u);  // 200 draws miss one of six orders with probability < 1e-15
}

class ScreenMetrics : public ::testing::Test {
protected:
    // The description is captured by value, so the installed source outlives this call. Bounds and
    // main-screen bounds are set to the same size.
    void use(double w, double h, bool pad = false) {
        TVXScreenDescription d;
        d.bounds = {w, h};
        d.mainScreenBounds = {w, h};
        d.isPad = pad;
        TVXConstants::setScreenSource([d] { return d; });
    }
    void TearDown() override {
        TVXConstants::setScreenSource(nullptr);
        TVXConstants::setNavigationBarSource(nullptr);
        TVXConstants::resetBarHeights();
    }
};

TEST_F(ScreenMetrics, TheStatusBarIsTheScenesWhenOneReportsIt) {
    using Scene = TVXSceneDescription;
    const Scene active47{true, 47}, inactive30{false, 30}, activeWithoutManager{true, std::nullopt};
    // With system version 16 or later, the first foreground-active scene is used: if it reports no
    // height, the table applies, even when a later scene has one. Before 16 the first scene is
    // used whether active or not. Without a scene the table is keyed by height, pad and version,
    // e.g. 932 points gives 54 from 16 and 44 before, 667 gives 20, and a pad 24.
    const struct Case {
        const char* name;
        double w, h;
        bool pad;
        int version;
        std::vector<Scene> scenes;
        double expected;
    } cases[] = {
        {"an 812-point phone whose scene reports 47", 375, 812, false, 17, {active47}, 47},
        {"16+: the first foreground-active scene", 375, 812, false, 17, {inactive30, active47}, 47},
        {"16+: no active scene, the table", 375, 812, false, 17, {inactive30}, 44},
        {"16+: the active scene has no manager, the table", 375, 812, false, 16, {activeWithoutManager, active47}, 44},
        {"before 16: the first scene, active or not", 375, 812, false, 15, {inactive30, active47}, 30},
        {"before 16: no manager, the table", 375, 812, false, 15, {activeWithoutManager}, 44},
        {"no scene: 932 points from 16", 430, 932, false, 17, {}, 54},
        {"no scene: 932 points before 16", 430, 932, false, 15, {}, 44},
        {"no scene: a short phone", 375, 667, false, 17, {}, 20},
        {"no scene: a pad", 768, 1024, true, 17, {}, 24},
        {"a pad whose scene reports 32", 768, 1024, true, 17, {Scene{true, 32}}, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVXScreenDescription d;
        d.bounds = {c.w, c.h};
        d.mainScreenBounds = {c.w, c.h};
        d.isPad = c.pad;
        d.systemMajorVersion = c.version;
        d.scenes = c.scenes;
        TVXConstants::setScreenSource([d] { return d; });
        // Clearing the cache makes each row measure afresh instead of reading the previous row's
        // value.
        TVXConstants::resetBarHeights();
        EXPECT_EQ(TVXConstants::statusBarHeight(), c.expected);
    }
    // Measured once: a scene that changes later does not change the value; a write does.
    TVXConstants::resetBarHeights();
    use(375, 812);
    EXPECT_EQ(TVXConstants::statusBarHeight(), 44);
    TVXScreenDescription later;
    later.scenes = {active47};
    TVXConstants::setScreenSource([later] { return later; });
    EXPECT_EQ(TVXConstants::statusBarHeight(), 44);
    // setStatusBarHeight overwrites the cached value directly.
    TVXConstants::setStatusBarHeight(50);
    EXPECT_EQ(TVXConstants::statusBarHeight(), 50);
}

TEST_F(ScreenMetrics, TheNavigationBarIsMeasuredFromABar) {
    const struct {
        std::function<double()> source;
        double expected;
    } cases[] = {{nullptr, 44}, {[] { return 0.0; }, 44}, {[] { return 50.0; }, 50}, {[] { return 44.0; }, 44}};
    for (const auto& c : cases) {
        TVXConstants::setNavigationBarSource(c.source);
        TVXConstants::resetBarHeights();
        EXPECT_EQ(TVXConstants::navigationBarHeight(), c.expected);
    }
    int measured = 0;
    // Counting calls shows the source is read once and then cached until the next reset.
    TVXConstants::setNavigationBarSource([&] { return ++measured, 50.0; });
    TVXConstants::resetBarHeights();
    TVXConstants::navigationBarHeight();
    TVXConstants::navigationBarHeight();
    EXPECT_EQ(measured, 1);
}

TEST_F(ScreenMetrics, ScaleHelpersClamp) {
    const struct {
        double width, ui, font;
    } cases[] = {{280, 80, 85}, {375, 100, 100}, {600, 130, 120}, {430, 100 * 430 / 375.0, 100 * 430 / 375.0}};
    for (const auto& c : cases) {
        use(c.width, 800);
        EXPECT_NEAR(TVXConstants::scaleForUI(100), c.ui, 1e-9) << c.width;
        EXPECT_NEAR(TVXConstants::scaleForFont(100), c.font, 1e-9) << c.width;
    }
}

TEST_F(ScreenMetrics, ScreenClassesAndProDevices) {
    const struct {
        double w, h;
        bool pad;
        int cls;
        bool pro;
    } cases[] = {
        {414, 896, false, 3, false}, {390, 844, false, 4, true}, {375, 667, false, 2, false},
        {320, 568, false, 1, false}, {440, 956, false, 5, true}, {375, 812, false, 4, true},
        {768, 1024, true, 0, true},  {744, 1000, true, 0, false},
    };
    for (const auto& c : cases) {
        use(c.w, c.h, c.pad);
        EXPECT_EQ(TVXConstants::deviceScreenClass(), c.cls) << c.w << "x" << c.h;
        EXPECT_EQ(TVXConstants::isProDevice(), c.pro) << c.w << "x" << c.h;
    }
}

TEST_F(ScreenMetrics, CardFrameAndTopInset) {
    use(390, 844);
    // The card is 95% of the 390-point width, 370.5, and its height keeps the 85.6 to 53.98 ratio.
    auto card = TVXConstants::cardFrameSize();
    EXPECT_NEAR(card.width, 370.5, 1e-9);
    EXPECT_NEAR(card.height, 370.5 * 53.98 / 85.6, 1e-9);
    TVXConstants::setStatusBarHeight(20);
    TVXConstants::setNavigationBarHeight(44);
    // A 20-point status bar adds the whole 44-point navigation bar, giving 64. With 47 only 40% of
    // it is added on this 844-point screen, and 35% on the 932-point one.
    EXPECT_DOUBLE_EQ(TVXConstants::topInset(), 64);
    TVXConstants::setStatusBarHeight(47);
    EXPECT_DOUBLE_EQ(TVXConstants::topInset(), 47 + 0.4 * 44);
    use(430, 932);
    EXPECT_DOUBLE_EQ(TVXConstants::topInset(), 47 + 0.35 * 44);
    EXPECT_STREQ(TVXConstants::sdkVersion, "4.1.0");
}

}  // namespace
}  // namespace tvx
