// The liveness step state: set-up, the UI-state binding, the oval centre and the label offset,
// resets of an attempt, active-distance counting and the embedding of the camera child.

#include <gtest/gtest.h>

#include <set>

#include "core/constants.h"
#include "liveness/liveness_api_actor.h"
#include "liveness/liveness_injection.h"
#include "liveness_support.h"
#include "testkit/virtual_time.h"

namespace tvx::testing {
namespace {

using G = TVXLivenessGuidance;
using HD = HeadMovementDirection;

// Records each camera call by name, in order, so a test can compare the exact sequence of
// restarts, stops and clean-ups a reset or restart causes.
struct FakeCamera : TVXLivenessCameraChild {
    std::shared_ptr<platform::UIViewController> controller = platform::UIViewController::create();
    std::vector<std::string> calls;
    std::shared_ptr<platform::UIViewController> viewController() override { return controller; }
    void restartCapture() override { calls.push_back("restart"); }
    void updateProgressOverlay(const CGRect&) override { calls.push_back("overlay"); }
    void stopProgressAnimation() override { calls.push_back("stop"); }
    void cleanupCapture() override { calls.push_back("cleanup"); }
};

// Stands in for a liveness screen: its container is the view that the camera child's view must end
// up in, which the embedding test checks through superview().
struct LivenessScreen : platform::UIViewController, TVXLivenessViewProtocol {
    std::shared_ptr<platform::UIViewController> toPresentable() override { return shared_from_this(); }
    std::shared_ptr<platform::UIView> container = std::make_shared<platform::UIView>();
    std::shared_ptr<platform::UIView> cameraContainerView() override { return container; }
};

// Runs every step test on the virtual clock against a fixed 390 x 844 screen with bars of 47 and
// 44, so the oval and label numbers below are reproducible.
struct StepState : testkit::VirtualTimeTest {
    void SetUp() override {
        VirtualTimeTest::SetUp();
        TVXConstants::setScreenSource([] {
            TVXScreenDescription d;
            d.bounds = {390, 844};
            d.mainScreenBounds = {390, 844};
            return d;
        });
        TVXConstants::setStatusBarHeight(47);
        TVXConstants::setNavigationBarHeight(44);
    }
    void TearDown() override {
        // Clears the screen source so that no later test sees this fixture's screen or a
        // replacement set inside a test.
        TVXConstants::setScreenSource(nullptr);
        VirtualTimeTest::TearDown();
    }
};

TEST_F(StepState, SetUpAndTheUIStateBinding) {
    auto head = TVXLivenessInjection::create(LivenessType::headMovementLiveness, true);
    auto sequence = head->headMovementSequence();
    // Comparing as a set and then checking the size proves that the head-movement sequence holds
    // front, left and right exactly once each, in whatever order.
    EXPECT_EQ(std::set<HD>(sequence.begin(), sequence.end()), (std::set<HD>{HD::front, HD::left, HD::right}));
    EXPECT_EQ(sequence.size(), 3u);
    auto still = TVXLivenessInjection::create(LivenessType::staticPhotoCapture, false);
    EXPECT_TRUE(still->headMovementSequence().empty());
    EXPECT_EQ(still->currentHeadMovementDirection(), HD::invalid);
    // A still-photo step has no sequence, so its direction is invalid and its UI state starts as
    // the face-positioning message with index 0.
    EXPECT_EQ(still->uiState.get(), LivenessUIState(liveness_guidance::message(G::positionFace), 0));
    EXPECT_EQ(still->currentGuidance.get(), G::positionFace);
    EXPECT_EQ(still->progressAnimationDuration(), 3.0);
    EXPECT_TRUE(still->apiActor());

    head->currentGuidance.set(G::turnLeft);
    // The UI state follows both bindings, pairing the current guidance's message with the
    // head-movement index.
    head->currentHeadMovementIndex.set(2);
    EXPECT_EQ(head->uiState.get(), LivenessUIState(liveness_guidance::message(G::turnLeft), 2));
    EXPECT_EQ(head->currentHeadMovementDirection(), sequence[2]);
    // An index past the end (3 for a sequence of 3) or below zero gives invalid rather than
    // reading outside the sequence.
    head->currentHeadMovementIndex.set(3);
    EXPECT_EQ(head->currentHeadMovementDirection(), HD::invalid);
    head->currentHeadMovementIndex.set(-1);
    EXPECT_EQ(head->currentHeadMovementDirection(), HD::invalid);

    // Every write publishes, also an unchanged one.
    int seen = 0;
    auto sub = still->enableBufferProcessing.publisher().sink([&](bool) { ++seen; });
    still->viewDidAppear();
    still->viewDidAppear();
    // Two writes account for two calls; the third is the value delivered when the sink attaches,
    // before either write.
    EXPECT_EQ(seen, 3);
    EXPECT_TRUE(still->enableBufferProcessing.get());
}

TEST_F(StepState, OvalCentreAndLabelOffset) {
    auto s = TVXLivenessInjection::create(LivenessType::staticPhotoCapture, false);
    std::vector<CGPoint> centres;
    auto sub = s->ovalCenterPublisher().sink([&](CGPoint p) { centres.push_back(p); });
    s->previewLayerBounds = CGRect(0, 0, 390, 600);
    s->yOffset = 100;
    s->updateOvalCenter();
    // With no oval frame the centre is taken from the preview bounds, shifted up by yOffset: x =
    // 390 / 2 = 195, y = 600 / 2 - 100 = 200.
    EXPECT_EQ(s->ovalCenter(), (CGPoint{195, 200}));
    s->ovalFrame = CGRect(50, 60, 200, 300);
    s->updateOvalCenter();
    // Once an oval frame is set its midpoint wins: x = 50 + 200 / 2 = 150, y = 60 + 300 / 2 = 210,
    // and yOffset no longer applies.
    EXPECT_EQ(s->ovalCenter(), (CGPoint{150, 210}));
    // Three deliveries for two updates: the sink also receives a value when it attaches.
    EXPECT_EQ(centres.size(), 3u);
    s->updateLayoutConfiguration(CGRect());
    // An empty layout rect publishes nothing; a non-empty one publishes twice and sets yOffset to
    // the top inset.
    EXPECT_EQ(centres.size(), 3u);
    s->updateLayoutConfiguration(CGRect(0, 0, 390, 700));
    EXPECT_EQ(centres.size(), 5u);
    EXPECT_DOUBLE_EQ(s->yOffset, TVXConstants::topInset());

    EXPECT_NEAR(TVXConstants::topInset(), 64.6, 1e-9);
    EXPECT_NEAR(s->calculateOptimalLabelTopConstant(), 19.5125, 1e-9);
    // The oval for size 1 on the full screen is 390 * 0.75 = 292.5 wide and 292.5 * 1.5 = 438.75
    // high.
    auto size = TVXLivenessInjection::calculateOvalSize(1, CGRect(0, 0, 390, 844));
    EXPECT_DOUBLE_EQ(size.width, 292.5);
    EXPECT_NEAR(size.height, 438.75, 1e-9);
    // The active-distance kind places its label for the large oval: 12.2 here (b = 12.4), and
    // on a shorter screen b itself once it is below 12.
    auto distance = TVXLivenessInjection::create(LivenessType::activeDistanceLiveness, false);
    // On 844: b = (844 - 468) * 0.5 - 64.6 - 47 - 64 = 188 - 175.6 = 12.4, and the label is placed
    // at 12.2.
    EXPECT_NEAR(distance->calculateOptimalLabelTopConstant(), 12.2, 1e-9);
    TVXConstants::setScreenSource([] {
        TVXScreenDescription d;
        d.bounds = {390, 700};
        return d;
    });
    // On 700: b = 116 - 175.6 = -59.6, below 12, so b itself is returned, even though it is
    // negative.
    EXPECT_NEAR(distance->calculateOptimalLabelTopConstant(), (700 - 468) * 0.5 - 64.6 - 47 - 64, 1e-9);
    TVXConstants::setScreenSource([] {
        TVXScreenDescription d;
        d.bounds = {0, 0};
        return d;
    });
    // With a zero-sized screen the label constant falls back to 18.
    EXPECT_EQ(s->calculateOptimalLabelTopConstant(), 18);
}

TEST_F(StepState, ResetStartsANewAttemptAndInvalidatesTheOldOne) {
    auto s = TVXLivenessInjection::create(LivenessType::activeDistanceLiveness, true);
    auto camera = std::make_shared<FakeCamera>();
    s->cameraViewController = camera;
    // Every piece of attempt state is dirtied first, so the assertions after the reset show that
    // each of them is cleared.
    s->animationStateValue.set(TVXLivenessAnimationState::running);
    s->currentGuidance.set(G::success);
    s->isSplashMode.set(true);
    s->livenessObjectSubject.send(LivenessObject::staticPhotoCapture({"a", "b"}));
    s->trackingSessionID = s->currentSessionID.get();
    s->advanceActiveDistancePhoto();
    s->advanceActiveDistancePhoto();
    auto old = s->currentSessionID.get();
    // resetSession(true) finishes the reset at once: new session ID, buffer processing on,
    // guidance and animation back to their start, photo index and resize timestamp cleared, the
    // old ID invalidated on the API actor, and exactly one camera restart.
    s->resetSession(true);
    EXPECT_NE(s->currentSessionID.get(), old);
    EXPECT_FALSE(s->isResetting.get());
    EXPECT_TRUE(s->enableBufferProcessing.get());
    EXPECT_EQ(s->currentGuidance.get(), G::positionFace);
    EXPECT_EQ(s->animationState(), TVXLivenessAnimationState::idle);
    EXPECT_FALSE(s->isSplashMode.get());
    EXPECT_FALSE(s->livenessObjectSubject.value());
    EXPECT_FALSE(s->trackingSessionID);
    EXPECT_EQ(s->activeDistancePhotoIndex.get(), 0);
    EXPECT_FALSE(s->lastOvalResizeTimestamp);
    EXPECT_TRUE(s->apiActor()->isInvalidated(old));
    EXPECT_EQ(camera->calls, std::vector<std::string>{"restart"});

    camera->calls.clear();
    // A full restart adds two restarts, then a stop and a clean-up, and leaves frame processing
    // off.
    s->restartSession();
    EXPECT_FALSE(s->isResetting.get());
    EXPECT_FALSE(s->enableBufferProcessing.get());
    EXPECT_EQ(camera->calls, (std::vector<std::string>{"restart", "restart", "stop", "cleanup"}));

    auto head = TVXLivenessInjection::create(LivenessType::headMovementLiveness, true);
    head->currentHeadMovementIndex.set(2);
    // With false the reset stays pending: isResetting remains true and buffer processing stays
    // off, while the head-movement index still returns to 0 and the sequence keeps its three
    // moves.
    head->resetSession(false);
    EXPECT_EQ(head->currentHeadMovementIndex.get(), 0);
    EXPECT_EQ(head->headMovementSequence().size(), 3u);
    EXPECT_TRUE(head->isResetting.get());
    EXPECT_FALSE(head->enableBufferProcessing.get());
}

TEST_F(StepState, ActiveDistancePhotosAndTheOvalResize) {
    auto s = TVXLivenessInjection::create(LivenessType::activeDistanceLiveness, false);
    // The clock is moved to 5 s so the resize timestamp can be checked against a known value.
    clock->advance(platform::seconds(5));
    s->advanceActiveDistancePhoto();
    EXPECT_EQ(s->activeDistancePhotoIndex.get(), 1);
    // The first photo only counts; the second records the oval-resize time (5 s).
    EXPECT_FALSE(s->lastOvalResizeTimestamp);
    s->advanceActiveDistancePhoto();
    ASSERT_TRUE(s->lastOvalResizeTimestamp);
    EXPECT_DOUBLE_EQ(*s->lastOvalResizeTimestamp, 5);
    clock->advance(platform::seconds(1));
    s->advanceActiveDistancePhoto();
    EXPECT_EQ(s->activeDistancePhotoIndex.get(), 3);
    // A third photo at 6 s still counts, but the resize time stays at 5 s; only the second photo
    // sets it.
    EXPECT_DOUBLE_EQ(*s->lastOvalResizeTimestamp, 5);
    auto other = TVXLivenessInjection::create(LivenessType::flashPhotoLiveness, false);
    other->advanceActiveDistancePhoto();
    // For any kind other than active distance, advancing the photo does not move the index from 0.
    EXPECT_EQ(other->activeDistancePhotoIndex.get(), 0);
}

TEST_F(StepState, CameraChildIsEmbeddedOnALaterTurn) {
    auto s = TVXLivenessInjection::create(LivenessType::staticPhotoCapture, false);
    auto camera = std::make_shared<FakeCamera>();
    s->makeCameraViewController = [camera](std::shared_ptr<TVXLivenessInjection>) { return camera; };
    auto screen = platform::UIViewController::create<LivenessScreen>();
    s->viewDidLoad(screen);
    // viewDidLoad builds the camera child at once through the factory, but embedding waits for the
    // main queue.
    EXPECT_EQ(s->getCameraViewController(), camera->controller);
    EXPECT_TRUE(screen->children().empty());
    // Only after the queue is drained is the camera a child, its view inside the screen's
    // container and laid out by constraints.
    platform::MainQueue::shared().drain();
    ASSERT_EQ(screen->children().size(), 1u);
    EXPECT_EQ(screen->children()[0], camera->controller);
    EXPECT_EQ(camera->controller->view()->superview(), screen->container);
    EXPECT_FALSE(camera->controller->view()->translatesAutoresizingMaskIntoConstraints);
    // A screen that is not a liveness screen gets a camera child that is never embedded.
    auto plain = platform::UIViewController::create();
    // A screen without the liveness protocol has no container, so the camera child is built but
    // never added.
    s->viewDidLoad(plain);
    platform::MainQueue::shared().drain();
    EXPECT_TRUE(plain->children().empty());
}

// What a screen may do with the step: a replacement screen reads the step and embeds its camera,
// whose capture goes out through the step's media subject (the session tests play it); neither the
// flow's view of the step nor the step itself takes media from a screen.
template <class Step>
concept TakesMediaFromAScreen = requires(Step& step, LivenessObject media) { step.submitCapture(media); };

// Checked at compile time through the concept: neither type has a submitCapture that accepts
// media.
TEST(StepInterface, NoScreenHandsMediaToTheStep) {
    EXPECT_FALSE(TakesMediaFromAScreen<TVXFlowLivenessStep>);
    EXPECT_FALSE(TakesMediaFromAScreen<TVXLivenessInjection>);
}

}  // namespace
}  // namespace tvx::testing
