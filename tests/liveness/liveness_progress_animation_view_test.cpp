// The overlay over the liveness preview: the oval and its veil, the ring's timeline and capture
// calls per kind, the wind-back, a stale run's end report, the active-distance oval growth, the
// splash colour, and the drawn picture. Time is virtual.

#include <gtest/gtest.h>

#include <thread>

#include "core/constants.h"
#include "core/resource_provider.h"
#include "platform/foundation/bundle.h"
#include "liveness/liveness_progress_animation_view.h"
#include "liveness_support.h"
#include "platform/ui/renderer.h"
#include "testkit/snapshot/snapshot.h"
#include "testkit/virtual_time.h"

namespace tvx::testing {
namespace {

using platform::MainQueue;
using platform::seconds;
using State = TVXLivenessAnimationState;

// Drives a LivenessProgressAnimationView and its TVXLivenessInjection under virtual time, checking
// the veil mask, the ring's three-second run and the capture calls it makes, stops and stale runs,
// active-distance oval resizing, splash recolouring, head-turn animations and a drawn snapshot.
// The fixture's make builds an injection and a view for one kind, counts the start and finish
// reports, and logs each capture call with its time since t0. start then records t0 and begins a
// run, and advance moves the main queue's virtual clock. make must come before start, since start
// uses view.
struct Overlay : testkit::VirtualTimeTest {
    std::shared_ptr<TVXLivenessInjection> injection;
    std::shared_ptr<LivenessProgressAnimationView> view;
    // (time since the start, argument) of every capture call.
    std::vector<std::pair<double, bool>> calls;
    int started = 0, finished = 0;
    double t0 = 0;
    const CGRect screen{0, 0, 375, 812};

    // Drops the view before the injection it was made from, then lets the virtual-time base tear
    // down.
    void TearDown() override {
        view.reset();
        injection.reset();
        VirtualTimeTest::TearDown();
    }
    // Times in calls are relative to the last start(), so a capture 2 s into a run is logged as 2.
    double now() const { return platform::toSeconds(clock->now()) - t0; }
    void make(LivenessType kind) {
        injection = TVXLivenessInjection::create(kind, false);
        injection->previewLayerBounds = screen;
        injection->onProgressAnimationStarted = [this](const platform::UUID&) { ++started; };
        injection->onProgressAnimationFinished = [this](const platform::UUID&) { ++finished; };
        view = LivenessProgressAnimationView::create(screen, injection);
        view->onCaptureNeeded = [this](bool early) { calls.emplace_back(now(), early); };
        view->setupOverlay(kind, screen, 0);
        // Runs the overlay's queued main-queue work so that ovalFrame and the mask exist before
        // the test reads them.
        MainQueue::shared().drain();
    }
    void start() {
        // t0 is taken before the run starts, so the capture call made at the start reads 0.
        t0 = platform::toSeconds(clock->now());
        view->startProgressAnimation();
        MainQueue::shared().drain();
    }
    void advance(double s) { MainQueue::shared().advance(seconds(s)); }
};

TEST_F(Overlay, OvalGeometryOnAPhone) {
    make(LivenessType::staticPhotoCapture);
    // On the 375×812 screen the oval is 281.25 wide (0.75 × 375) and 421.875 tall (1.5 × width),
    // centred at (187.5, 406): x = (375 − 281.25) / 2 = 46.875 and y = 406 − 210.9375 = 195.0625.
    EXPECT_EQ(injection->ovalFrame, CGRect(46.875, 195.0625, 281.25, 421.875));
    EXPECT_EQ(injection->ovalCenter(), (CGPoint{187.5, 406.0}));
    auto mask = view->backgroundMaskLayer();
    ASSERT_TRUE(mask);
    // The veil is the bottom sublayer, so the ring and any head-turn view are drawn over it.
    EXPECT_EQ(view->layer()->sublayers().front(), mask);
    // Even-odd filling turns the oval inside the mask path into a hole through which the preview
    // shows.
    EXPECT_EQ(mask->fillRule, platform::CAShapeLayerFillRule::evenOdd);
    EXPECT_EQ(*mask->path, LivenessProgressAnimationView::maskPath(screen, injection->ovalFrame));
    EXPECT_EQ(mask->fillColor, platform::UIColor::black().withAlphaComponent(0.5));
    // No ring before the first run.
    EXPECT_FALSE(view->progressAnimationLayer());
}

TEST_F(Overlay, RingTimelineAndCaptureCallsPerKind) {
    struct Case {
        LivenessType kind;
        std::vector<std::pair<double, bool>> calls;
    } cases[] = {
        {LivenessType::staticPhotoCapture, {{0, false}, {2, true}}},
        {LivenessType::flashPhotoLiveness, {{0, false}, {2, true}}},
        {LivenessType::passiveVideoLiveness, {{0, false}, {3, false}}},
        {LivenessType::activeDistanceLiveness, {{0, false}, {3, false}}},
    };
    // The fixture is reused for every kind, so the log and the counters are cleared, and make
    // replaces the injection and the view.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        calls.clear();
        started = finished = 0;
        make(c.kind);
        start();
        EXPECT_TRUE(view->isAnimating.get());
        EXPECT_EQ(injection->animationState(), State::running);
        EXPECT_EQ(started, 1);
        auto ring = view->progressAnimationLayer();
        ASSERT_TRUE(ring);
        auto anim = ring->animationForKey("progress");
        ASSERT_TRUE(anim);
        EXPECT_EQ(anim->duration, 3.0);
        // The run's animation carries the current animation ID as its session, which ties its end
        // report to that run.
        EXPECT_EQ(anim->value("sessionID"), view->currentAnimationID()->uuidString());
        advance(1.5);
        // The stroke grows evenly over the 3 s, so at 1.5 s it is 1.5 / 3 = 0.5.
        EXPECT_NEAR(ring->presentationValue("strokeEnd"), 0.5, 1e-9);
        // At 2.9 s there is no finish yet; the next 0.1 s reaches 3.0 and brings exactly one
        // finish report.
        advance(1.4);
        EXPECT_EQ(finished, 0);
        advance(0.1);
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(view->isAnimating.get());
        EXPECT_EQ(injection->animationState(), State::completed);
        // After completion the ring is emptied back to 0.
        EXPECT_EQ(ring->presentationValue("strokeEnd"), 0);
        // Five more seconds prove that no capture call comes after the run: photo kinds log an
        // early capture at 2 s, video and active distance a normal one at 3 s.
        advance(5);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(Overlay, ARingOnAnOvalThatStartsAtTheTop) {
    make(LivenessType::passiveVideoLiveness);
    start();
    auto ring = view->progressAnimationLayer();
    const CGRect oval = injection->ovalFrame;
    // Bounds (0, 0, height, width) about the oval's centre, turned back onto the oval.
    EXPECT_EQ(ring->bounds(), CGRect(0, 0, oval.height(), oval.width()));
    EXPECT_EQ(ring->position(), (CGPoint{oval.midX(), oval.midY()}));
    // A −π/2 rotation moves the path's starting point to the top of the oval.
    EXPECT_EQ(ring->affineTransform, platform::CGAffineTransform::rotation(-1.5707963267948966));
    EXPECT_EQ(ring->lineCap, platform::CAShapeLayerLineCap::round);
    // The setting is clamped to [6, 20]; a setting of 4, for example, would draw a 6-point line.
    EXPECT_EQ(ring->lineWidth, std::clamp(TVXConstants::Settings::livenessProgressAnimationLayerLineWidth, 6.0, 20.0));
    // Blue is the ring colour when no host colour provider is set;
    // HeadTurnAnimationShowsOnceAndFadesOut gets green from one.
    EXPECT_EQ(ring->strokeColor, platform::UIColor(0, 0, 1, 1));
}

TEST_F(Overlay, AStopWindsTheRingBackAndSilencesTheRun) {
    make(LivenessType::staticPhotoCapture);
    start();
    advance(1.2);
    view->stopProgressAnimation();
    EXPECT_FALSE(view->isAnimating.get());
    EXPECT_EQ(injection->animationState(), State::cancelled);
    EXPECT_FALSE(view->currentAnimationID());
    auto ring = view->progressAnimationLayer();
    auto rewind = ring->animationForKey("rewind");
    ASSERT_TRUE(rewind);
    // Stopped 1.2 s into a 3 s run, the ring stands at 1.2 / 3 = 0.4, and it winds from there to
    // 0.
    EXPECT_NEAR(*rewind->fromValue, 0.4, 1e-9);
    EXPECT_EQ(*rewind->toValue, 0);
    EXPECT_EQ(rewind->duration, 0.4);
    EXPECT_EQ(rewind->timingFunction, platform::CAMediaTimingFunction::easeOut());
    // The model value is already 0, so the ring stays empty once the wind-back ends.
    EXPECT_EQ(ring->strokeEnd, 0);
    EXPECT_FALSE(ring->animationForKey("progress"));
    advance(5);
    // Only the start's capture is logged; the early capture due at 2 s belongs to the stopped run
    // and never fires.
    EXPECT_EQ(calls, (std::vector<std::pair<double, bool>>{{0, false}}));
    // A stopped run sends no finish report, and its state stays cancelled.
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(injection->animationState(), State::cancelled);
    // A stop with an empty ring adds no wind-back.
    view->stopProgressAnimation();
    EXPECT_FALSE(ring->animationForKey("rewind"));
    // The second stop moves the state from cancelled to idle.
    EXPECT_EQ(injection->animationState(), State::idle);
}

TEST_F(Overlay, TheEndOfAStaleRunChangesNothing) {
    make(LivenessType::staticPhotoCapture);
    start();
    advance(1.0);
    // A stop from another thread leaves its drawing part queued; a new run starts before it runs,
    // so the old run's end report arrives while the new run is current.
    std::thread([this] { view->stopProgressAnimation(); }).join();
    // Only the new run's calls are compared below.
    calls.clear();
    // The drain inside start() runs the old stop's queued part after the new run began; the checks
    // below show it leaves the new run alone.
    start();
    EXPECT_TRUE(view->isAnimating.get());
    EXPECT_TRUE(view->hasPendingEarlyCapture());
    EXPECT_EQ(injection->animationState(), State::running);
    advance(2.0);
    // The captures come at 0 and 2 s from the new start, so the old run's pending early capture
    // did not replace them.
    EXPECT_EQ(calls, (std::vector<std::pair<double, bool>>{{0, false}, {2, true}}));
    advance(1.0);
    // 3 s after the new start exactly one finish is reported, the new run's.
    EXPECT_EQ(finished, 1);
}

TEST_F(Overlay, NothingStartsWhileAResultIsHeldOrWithoutAnOval) {
    make(LivenessType::staticPhotoCapture);
    // A held result blocks a run: no ring is built and no start is reported.
    injection->livenessObjectSubject.send(LivenessObject::staticPhotoCapture({}));
    start();
    EXPECT_FALSE(view->isAnimating.get());
    EXPECT_FALSE(view->progressAnimationLayer());
    EXPECT_EQ(started, 0);

    auto bare = TVXLivenessInjection::create(LivenessType::staticPhotoCapture, false);
    // This view never gets setupOverlay and has a zero frame, so it has no oval and a start does
    // nothing.
    auto unset = LivenessProgressAnimationView::create(CGRect::zero(), bare);
    unset->startProgressAnimation();
    MainQueue::shared().drain();
    EXPECT_FALSE(unset->isAnimating.get());
    EXPECT_FALSE(unset->progressAnimationLayer());
}

TEST_F(Overlay, ActiveDistanceOvalGrowsForTheClosePhotoAndShrinksOnReset) {
    make(LivenessType::activeDistanceLiveness);
    // Active distance starts with a narrower oval, 0.6 × 375 = 225.
    EXPECT_DOUBLE_EQ(injection->ovalFrame.width(), 0.6 * 375);
    start();
    injection->activeDistancePhotoIndex.set(1);
    MainQueue::shared().drain();
    // Photo index 1 keeps the far width, so no resize animation is added.
    EXPECT_DOUBLE_EQ(injection->ovalFrame.width(), 0.6 * 375);
    EXPECT_FALSE(view->backgroundMaskLayer()->animationForKey("ovalResizePath"));
    const CGRect far = injection->ovalFrame;

    injection->activeDistancePhotoIndex.set(2);
    MainQueue::shared().drain();
    const CGRect close = injection->ovalFrame;
    // Index 2, the close photo, widens the oval to 0.8 × 375 = 300.
    EXPECT_DOUBLE_EQ(close.width(), 0.8 * 375);
    auto mask = view->backgroundMaskLayer();
    auto maskAnim = mask->animationForKey("ovalResizePath");
    ASSERT_TRUE(maskAnim);
    EXPECT_EQ(maskAnim->duration, 0.4);
    EXPECT_EQ(maskAnim->timingFunction, platform::CAMediaTimingFunction::easeInEaseOut());
    // The mask's model path is final at once; the 0.4 s animation only shows the change.
    EXPECT_EQ(*mask->path, LivenessProgressAnimationView::maskPath(screen, close));
    auto ring = view->progressAnimationLayer();
    auto group = ring->animationForKey("ovalResize");
    ASSERT_TRUE(group);
    // The ring resizes with one group that animates its path, bounds and position together.
    EXPECT_EQ(group->kind(), platform::CAAnimation::Kind::group);
    ASSERT_EQ(group->animations.size(), 3u);
    EXPECT_EQ(group->animations[0]->keyPath(), "path");
    EXPECT_EQ(group->animations[1]->keyPath(), "bounds");
    EXPECT_EQ(group->animations[2]->keyPath(), "position");
    // The ring's bounds keep their swapped order: height first, then width.
    EXPECT_EQ(ring->bounds(), CGRect(0, 0, close.height(), close.width()));
    // Halfway, the veil's hole and the ring lie between the two sizes.
    advance(0.2);
    // At 0.2 s of the 0.4 s resize, the hole's width is read from the mask's presentation path.
    const double mid = mask->presentationPath()->elements()[1].rect.rect.width();
    EXPECT_GT(mid, far.width());
    EXPECT_LT(mid, close.width());
    // The ring's presentation height is its unrotated width, so it is compared with the oval
    // widths.
    const double ringMid = ring->presentationBounds().height();
    EXPECT_GT(ringMid, far.width());
    EXPECT_LT(ringMid, close.width());
    advance(0.2);
    // Once the 0.4 s are over, the animation is gone and the presentation matches the model path.
    EXPECT_FALSE(mask->animationForKey("ovalResizePath"));
    EXPECT_EQ(mask->presentationPath(), mask->path);

    injection->activeDistancePhotoIndex.set(0);
    // With the index back at 0, resetOverlay restores the far oval.
    view->resetOverlay();
    MainQueue::shared().drain();
    EXPECT_EQ(injection->ovalFrame, far);
}

TEST_F(Overlay, SplashRecoloursTheVeilInPlace) {
    make(LivenessType::flashPhotoLiveness);
    auto mask = view->backgroundMaskLayer();
    injection->isSplashMode.set(true);
    MainQueue::shared().drain();
    // The splash keeps the same mask layer and only changes its fill.
    EXPECT_EQ(view->backgroundMaskLayer(), mask);
    const auto& c = TVXConstants::Configuration::Flash::color();
    EXPECT_EQ(mask->fillColor, platform::UIColor(c.red, c.green, c.blue, c.alpha));
    injection->isSplashMode.set(false);
    MainQueue::shared().drain();
    // Leaving the splash restores black at half alpha.
    EXPECT_EQ(mask->fillColor, platform::UIColor::black().withAlphaComponent(0.5));
}

TEST_F(Overlay, ALostPoseStopsTheRingOrRestartsACapturedAttempt) {
    make(LivenessType::staticPhotoCapture);
    start();
    injection->currentGuidance.set(TVXLivenessGuidance::success);
    MainQueue::shared().drain();
    EXPECT_TRUE(view->isAnimating.get());
    // Losing the pose after success stops the running ring.
    injection->currentGuidance.set(TVXLivenessGuidance::centerFace);
    MainQueue::shared().drain();
    EXPECT_FALSE(view->isAnimating.get());

    // With the result already captured and the ring still running, the attempt restarts in place.
    start();
    // The result arrives while the new ring is still running.
    injection->livenessObjectSubject.send(LivenessObject::staticPhotoCapture({}));
    const auto session = injection->currentSessionID.get();
    injection->currentGuidance.set(TVXLivenessGuidance::centerFace);
    MainQueue::shared().drain();
    // The attempt restarts in place: a new session ID, no held result, no reset under way, and
    // buffer processing on.
    EXPECT_NE(injection->currentSessionID.get(), session);
    EXPECT_FALSE(injection->livenessObjectSubject.value());
    EXPECT_FALSE(injection->isResetting.get());
    EXPECT_TRUE(injection->enableBufferProcessing.get());
}

// Both head turns use the same spinner JSON from testkit/fixtures.
struct HeadTurnAnimations : KYCAnimationProvider {
    static TVXJsonConfiguration spinner() {
        TVXJsonConfiguration c;
        c.jsonName = "spinner";
        c.subdirectory = "animations";
        c.bundle = platform::Bundle::open(std::filesystem::path(TVX_SOURCE_DIR) / "testkit/fixtures");
        return c;
    }
    std::optional<TVXJsonConfiguration> headToLeftAnimation() const override { return spinner(); }
    std::optional<TVXJsonConfiguration> headToRightAnimation() const override { return spinner(); }
};
// Green, to tell the host's ring colour apart from the default blue.
struct RingColour : KYCColorProvider {
    std::optional<platform::UIColor> livenessAnimationColor() const override { return platform::UIColor(0, 1, 0, 1); }
};
// Only colours and animations are supplied; every other provider is null.
struct OverlayResources : KYCResourceProvider {
    std::shared_ptr<KYCColorProvider> colors() const override { return std::make_shared<RingColour>(); }
    std::shared_ptr<KYCImageProvider> images() const override { return nullptr; }
    std::shared_ptr<KYCAnimationProvider> jsons() const override { return std::make_shared<HeadTurnAnimations>(); }
    std::shared_ptr<KYCButtonStyleProvider> buttonStyles() const override { return nullptr; }
    std::shared_ptr<KYCPopupStyleProvider> popupStyles() const override { return nullptr; }
    std::shared_ptr<platform::Bundle> localizationBundle() const override { return nullptr; }
};

TEST_F(Overlay, HeadTurnAnimationShowsOnceAndFadesOut) {
    // The resource is global, so it is set back to null at the end of the test.
    TVXResources::setResource(std::make_shared<OverlayResources>());
    make(LivenessType::headMovementLiveness);
    const auto sequence = injection->headMovementSequence();
    // Finds where left falls in the kind's turn sequence, so the index and the guidance below both
    // point at left.
    const auto left = std::find(sequence.begin(), sequence.end(), HeadMovementDirection::left) - sequence.begin();
    injection->currentHeadMovementIndex.set(static_cast<int>(left));
    injection->currentGuidance.set(TVXLivenessGuidance::turnLeft);
    MainQueue::shared().drain();
    auto shown = view->headMovementAnimationView();
    ASSERT_TRUE(shown);
    // The view's tag records its direction, 200×200 and centred on the oval.
    EXPECT_EQ(shown->tag, static_cast<int>(HeadMovementDirection::left));
    EXPECT_EQ(shown->superview(), view);
    EXPECT_EQ(shown->frame().size, (platform::CGSize{200, 200}));
    EXPECT_EQ(shown->center(), injection->ovalCenter());
    // The same prompt again keeps the playing animation.
    injection->currentGuidance.set(TVXLivenessGuidance::turnLeft);
    MainQueue::shared().drain();
    // The same prompt leaves the same view in place.
    EXPECT_EQ(view->headMovementAnimationView(), shown);
    // Any other guidance fades it out in 0.2 s; the ring is not touched.
    injection->currentGuidance.set(TVXLivenessGuidance::success);
    MainQueue::shared().drain();
    // The fade starts at once; the view stays attached until its 0.2 s are over.
    EXPECT_EQ(shown->alpha(), 0);
    EXPECT_EQ(shown->superview(), view);
    advance(0.2);
    EXPECT_FALSE(view->headMovementAnimationView());
    EXPECT_FALSE(shown->superview());
    // The head-turn animation never starts a ring.
    EXPECT_FALSE(view->progressAnimationLayer());
    // The host's ring colour.
    start();
    EXPECT_EQ(view->progressAnimationLayer()->strokeColor, platform::UIColor(0, 1, 0, 1));
    TVXResources::setResource(nullptr);
}

// The veil over a white backdrop: grey outside the oval, white inside, the ring drawn from the top
// clockwise; at 1.5 s the right half is drawn and the left half is not.
TEST_F(Overlay, DrawnOverlay) {
    make(LivenessType::staticPhotoCapture);
    auto screenVC = platform::UIViewController::create();
    screenVC->view()->setFrame(screen);
    screenVC->view()->setBackgroundColor(platform::UIColor::whiteColor());
    screenVC->view()->addSubview(view);
    start();
    advance(1.5);
    // Pixels are taken at scale 1, so pixel coordinates equal points.
    auto pixels = testkit::snapshotPixels(screenVC, 1);
    // The stored snapshot is taken at scale 2.
    ASSERT_TRUE(testkit::snapshot(screenVC, testkit::snapshotPath("liveness_overlay_ring_half"), 2));
    const CGRect oval = injection->ovalFrame;
    const testkit::RGBA grey{128, 128, 128, 255}, white{255, 255, 255, 255}, blue{0, 0, 255, 255};
    // Outside the oval, black at half alpha over the white backdrop gives about 128 grey.
    EXPECT_TRUE(testkit::pixelAt(pixels, 10, 10).near(grey, 2));
    EXPECT_TRUE(testkit::pixelAt(pixels, int(oval.midX()), int(oval.midY())).near(white));
    // At 1.5 s of 3 s, half the ring is drawn from the top clockwise: the top and right of the
    // oval are blue and the left edge is not; the wide tolerance allows for the round caps and
    // edge blending.
    EXPECT_TRUE(testkit::pixelAt(pixels, int(oval.midX()), int(oval.minY())).near(blue, 40));
    EXPECT_TRUE(testkit::pixelAt(pixels, int(oval.maxX()), int(oval.midY())).near(blue, 40));
    EXPECT_FALSE(testkit::pixelAt(pixels, int(oval.minX()) + 1, int(oval.midY())).near(blue, 60));

    injection->isSplashMode.set(true);
    MainQueue::shared().drain();
    ASSERT_TRUE(testkit::snapshot(screenVC, testkit::snapshotPath("liveness_overlay_splash"), 2));
    auto splash = testkit::snapshotPixels(screenVC, 1);
    // In splash mode the veil outside the oval takes the splash mask colour.
    EXPECT_TRUE(testkit::pixelAt(splash, 10, 10).near(testkit::rgbaOf(LivenessProgressAnimationView::maskColor(true))));
    EXPECT_TRUE(testkit::pixelAt(splash, int(oval.midX()), int(oval.midY())).near(white));
}

}  // namespace
}  // namespace tvx::testing
