// The liveness step inside whole sessions: a liveness flow started through the entry object runs
// the built-in liveness screen on the synthetic face camera against the service double. A
// not-live answer shows the built-in failure screen, whose retry opens a new liveness screen and
// sends a second request; an answer that ends the session ("exit") ends it without a failure
// screen; a 403 answer shows the failure screen with close, which ends the session.

#include <gtest/gtest.h>

#include "core/localization.h"
#include "entry/service_wiring.h"
#include "flow/flow_steps.h"
#include "flow/root_coordinator.h"
#include "flow/root_vc.h"
#include "liveness/liveness_camera_vc.h"
#include "liveness/liveness_failure_vc.h"
#include "liveness/liveness_screens.h"
#include "platform/camera/capture_device.h"
#include "services/overlay_service.h"
#include "testkit/camera/face_frame_source.h"
#include "testkit/modelpacks/scripted_runners.h"
#include "testkit/service/service_double.h"
#include "testkit/virtual_time.h"
#include "testkit/vision/scripted_faces.h"
#include "tests/entry/host_stand_ins.h"
#include "tests/flow/flow_fixture.h"
#include "tests/liveness/liveness_camera_rig.h"

namespace tvx {
namespace {

using testing::flowRoot;

class LivenessSession : public testing::FlowTest {
protected:
    static void SetUpTestSuite() { double_ = new testkit::ServiceDouble(); }
    static void TearDownTestSuite() {
        delete double_;
        double_ = nullptr;
    }

    void SetUp() override {
        FlowTest::SetUp();
        clock = testkit::installVirtualTime(platform::seconds(1000));
        double_->reset();
        root = std::filesystem::temp_directory_path() / ("tvx-livesession-" + platform::UUID().uuidString());
        std::filesystem::create_directories(root / "caches");
        std::filesystem::create_directories(root / "tmp");
        platform::FileManager::shared()->setCachesDirectory(root / "caches");
        platform::FileManager::shared()->setTemporaryDirectory(root / "tmp");
        platform::FaceLandmarksBackend::setCurrent(faces);
        platform::CaptureDeviceRegistry::shared().reset();
        for (const auto& d : platform::CaptureDeviceRegistry::shared().devices())
            if (d->position() == platform::AVCaptureDevicePosition::front)
                platform::CaptureDeviceRegistry::shared().bindFrameSource(d->uniqueID(), source);
        // The flow's liveness step with the camera's queues inline and the scripted face models.
        TVXFlowSteps::makeLivenessStep = [this](LivenessType kind, bool full) -> std::shared_ptr<TVXFlowLivenessStep> {
            auto step = TVXLivenessInjection::create(kind, full);
            TVXLivenessCameraViewController::Options options;
            options.modelProvider = provider;
            options.runQueuesInline = true;
            step->makeCameraViewController = TVXLivenessCameraViewController::factory(options);
            return step;
        };
        installEntryWiring(*session);
        registerCallbacks();
    }
    void TearDown() override {
        runFor(3);
        TVXOverlayService::shared()->reset();
        platform::CaptureDeviceRegistry::shared().reset();
        platform::FaceLandmarksBackend::setCurrent(nullptr);
        platform::MainQueue::shared().reset();
        testkit::restoreRealTime();
        FlowTest::TearDown();
        platform::FileManager::shared()->setCachesDirectory(std::nullopt);
        platform::FileManager::shared()->setTemporaryDirectory(std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void registerCallbacks() {
        session->onTracking([this](const std::string& line) { tracked.push_back(line); })
            .onEKYCFailure([this](const std::optional<std::string>& r) { failureResult = r.value_or("<none>"); },
                           [this](const std::string& m) { failure = m; })
            .onEKYCSuccess([this](const std::string& json) { successJSON = json; });
    }
    void start(LivenessType kind) {
        session->setAPIKey("KEY").setBaseURL(double_->baseURL());
        session->setFlow(KYCFlow::liveness(kind));
        session->start(host);
    }

    // The step screen on show, when it has appeared.
    template <class Screen>
    std::shared_ptr<Screen> shown() {
        auto rootVC = flowRoot(session);
        if (!rootVC || rootVC->children().empty()) return nullptr;
        auto child = rootVC->children().front();
        auto screen = std::dynamic_pointer_cast<Screen>(child);
        if (!screen || child->appearance() != platform::UIViewController::Appearance::appeared) return nullptr;
        return screen;
    }
    // The faces of the scripted detector fill the oval of the step on show.
    void scriptFaces(const TVXLivenessInjection& step) {
        const CGRect bounds = step.previewLayerBounds;
        const double y = step.yOffset;
        const int size = step.livenessType() == LivenessType::activeDistanceLiveness ? 0 : 1;
        auto oval = LivenessProgressAnimationView::ovalFrame(bounds, size, y);
        faces->setScene(testing::kFarFace,
                        {testing::face(testing::faceBoxFilling(oval, bounds, y), 0.95f, testing::landmarksFor({}))});
    }
    // Moves virtual time a camera frame at a time, letting answers arrive in between.
    bool waitFor(const std::function<bool()>& done, double virtualSeconds = 20) {
        auto& main = platform::MainQueue::shared();
        for (double t = 0; t <= virtualSeconds; t += 1.0 / 30) {
            main.drain();
            if (done()) return true;
            main.runUntil(done, platform::seconds(0.003));
            if (done()) return true;
            main.advance(platform::seconds(1.0 / 30));
        }
        main.drain();
        return done();
    }
    void runFor(double s) { waitFor([] { return false; }, s); }
    // Waits for the liveness screen, scripts its faces, and runs the camera until the answer.
    std::shared_ptr<TVXLivenessVC> captureOnLivenessScreen() {
        std::shared_ptr<TVXLivenessVC> screen;
        if (!waitFor([&] {
                testing::playUser(session);  // continues on the instruction screen
                return (screen = shown<TVXLivenessVC>()) != nullptr;
            })) {
            auto rootVC = flowRoot(session);
            ADD_FAILURE() << "no liveness screen; root " << (rootVC ? "shown" : "absent") << ", failure "
                          << failure.value_or("-") << ", children " << (rootVC ? rootVC->children().size() : 0);
            return nullptr;
        }
        auto step = std::dynamic_pointer_cast<TVXLivenessInjection>(screen->injection);
        if (!step) return nullptr;
        waitFor([&] { return step->previewLayerBounds != CGRect::zero(); }, 1);
        scriptFaces(*step);
        return screen;
    }
    std::size_t sent() { return double_->requestsTo("/dmp/liveness/v3").size(); }

    static testkit::ServiceDouble* double_;
    std::shared_ptr<platform::VirtualClock> clock;
    std::filesystem::path root;
    std::shared_ptr<testkit::ScriptedFaceLandmarksBackend> faces = std::make_shared<testkit::ScriptedFaceLandmarksBackend>();
    std::shared_ptr<testkit::ScriptedAIModelProvider> provider = std::make_shared<testkit::ScriptedAIModelProvider>();
    std::shared_ptr<testkit::FaceFrameSource> source = std::make_shared<testkit::FaceFrameSource>(testing::kFarFace);
    std::vector<std::string> tracked;
    std::optional<std::string> failure, failureResult, successJSON;
};

testkit::ServiceDouble* LivenessSession::double_ = nullptr;

TEST_F(LivenessSession, NotLiveShowsTheFailureScreenAndRetrySendsASecondRequest) {
    double_->setScenario(Json{{"/dmp/liveness/v3", Json::array({Json{{"preset", "liveness_not_live"}}})}});
    start(LivenessType::staticPhotoCapture);
    auto first = captureOnLivenessScreen();
    ASSERT_TRUE(first);
    std::shared_ptr<TVXLivenessFailureVC> failed;
    ASSERT_TRUE(waitFor([&] { return (failed = shown<TVXLivenessFailureVC>()) != nullptr; }));
    EXPECT_EQ(sent(), 1u);
    EXPECT_EQ(failed->actionButton()->title(), localizedString("try_agan"));
    ASSERT_TRUE(std::dynamic_pointer_cast<const TVXLivenessError>(failed->livenessError));
    failed->actionButton()->tap();
    auto second = captureOnLivenessScreen();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    ASSERT_TRUE(waitFor([&] { return sent() == 2u && (successJSON || shown<TVXResultViewProtocol>()); }));
    EXPECT_FALSE(failure);
}

TEST_F(LivenessSession, AnExitAnswerEndsTheSessionWithoutAFailureScreen) {
    double_->setScenario(Json{{"/dmp/liveness/v3", Json{{"preset", "terminate_exit"}}}});
    start(LivenessType::staticPhotoCapture);
    ASSERT_TRUE(captureOnLivenessScreen());
    bool sawFailureScreen = false;
    ASSERT_TRUE(waitFor([&] {
        sawFailureScreen = sawFailureScreen || shown<TVXLivenessFailureVC>() != nullptr;
        return failure.has_value();
    }));
    EXPECT_FALSE(sawFailureScreen);
    EXPECT_EQ(sent(), 1u);
    EXPECT_NE(failure->find("exit"), std::string::npos) << *failure;
    EXPECT_FALSE(successJSON);
}

TEST_F(LivenessSession, AForbiddenAnswerShowsCloseWhichEndsTheSession) {
    double_->setScenario(Json{{"/dmp/liveness/v3", Json{{"preset", "terminate_403"}}}});
    start(LivenessType::passiveVideoLiveness);
    ASSERT_TRUE(captureOnLivenessScreen());
    std::shared_ptr<TVXLivenessFailureVC> failed;
    ASSERT_TRUE(waitFor([&] { return (failed = shown<TVXLivenessFailureVC>()) != nullptr; }));
    EXPECT_EQ(failed->actionButton()->title(), localizedString("key_close"));
    EXPECT_FALSE(failure);
    failed->actionButton()->tap();
    ASSERT_TRUE(waitFor([&] { return failure.has_value(); }, 5));
    EXPECT_NE(failure->find("403"), std::string::npos) << *failure;
    EXPECT_FALSE(successJSON);
    bool trackedTheEnd = false;
    for (const auto& line : tracked) trackedTheEnd = trackedTheEnd || line.rfind("failed|live|", 0) == 0;
    EXPECT_TRUE(trackedTheEnd);
}

}  // namespace
}  // namespace tvx
