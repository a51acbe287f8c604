// The liveness step inside whole sessions: a liveness flow started through the entry object runs
// the built-in liveness screen on the synthetic face camera against the service double. A
// not-live answer shows the built-in failure screen, whose retry opens a new liveness screen and
// sends a second request; an answer that ends the session ("exit") ends it without a failure
// screen; a 403 answer shows the failure screen with close, which ends the session. Every file
// and folder such a session writes is private to the user whatever the umask.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>
#include <vector>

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
#include "tests/service_double_suite.h"

namespace tvx {
namespace {

using testing::flowRoot;

class LivenessSession : public testing::WithServiceDouble<testing::FlowTest> {
protected:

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

    std::shared_ptr<platform::VirtualClock> clock;
    std::filesystem::path root;
    std::shared_ptr<testkit::ScriptedFaceLandmarksBackend> faces = std::make_shared<testkit::ScriptedFaceLandmarksBackend>();
    std::shared_ptr<testkit::ScriptedAIModelProvider> provider = std::make_shared<testkit::ScriptedAIModelProvider>();
    std::shared_ptr<testkit::FaceFrameSource> source = std::make_shared<testkit::FaceFrameSource>(testing::kFarFace);
    std::vector<std::string> tracked;
    std::optional<std::string> failure, failureResult, successJSON;
};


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

// Every file and folder a session writes is private to the user whatever the umask: the session
// folder (and the caches folder above it, which did not exist), the saved result media, and the
// temporary selfies or video, which go to a private folder and never straight into the shared
// temporary folder. The temporary files are gone by the end, so the folders are walked at every
// step of the session as well as after it.
class LivenessSessionFiles : public LivenessSession,
                             public ::testing::WithParamInterface<std::tuple<mode_t, LivenessType>> {};

TEST_P(LivenessSessionFiles, EveryFileAndFolderItWritesIsPrivateWhateverTheUmask) {
    namespace fs = std::filesystem;
    const auto [mask, kind] = GetParam();
    // The shared temporary folder of a system, and a runtime folder of the user's own.
    const fs::path shared = root / "shared-tmp", runtime = root / "run", caches = root / "cache-home" / "app";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    platform::FileManager::shared()->setTemporaryDirectory(std::nullopt);
    platform::FileManager::shared()->setCachesDirectory(caches);
    struct Environment {
        std::optional<std::string> runtime, tmp;
        Environment() {
            if (const char* v = std::getenv("XDG_RUNTIME_DIR")) runtime = v;
            if (const char* v = std::getenv("TMPDIR")) tmp = v;
        }
        ~Environment() {
            runtime ? ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
            tmp ? ::setenv("TMPDIR", tmp->c_str(), 1) : ::unsetenv("TMPDIR");
        }
    } restored;
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("TMPDIR", shared.c_str(), 1);
    struct Umask {
        mode_t before;
        explicit Umask(mode_t m) : before(::umask(m)) {}
        ~Umask() { ::umask(before); }
    } umaskDuringTheSession(mask);

    // What the SDK wrote: below the runtime folder, and the caches folder with what it holds.
    std::map<std::string, fs::file_status> seen;
    auto walk = [&] {
        for (const fs::path& top : {runtime, root / "cache-home"}) {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                // A file being written whole is renamed into place: its temporary name may be gone
                // by the time it is looked at, and then there is nothing of it to check.
                std::error_code statusError;
                auto status = fs::symlink_status(it->path(), statusError);
                if (!statusError && status.type() != fs::file_type::not_found) seen[it->path().string()] = status;
            }
        }
        if (fs::exists(root / "cache-home")) seen[(root / "cache-home").string()] = fs::symlink_status(root / "cache-home");
        // Nothing lands in the shared folder itself.
        EXPECT_TRUE(fs::is_empty(shared));
    };

    start(kind);
    ASSERT_TRUE(captureOnLivenessScreen());
    ASSERT_TRUE(waitFor([&] {
        walk();
        if (auto result = shown<TVXResultViewProtocol>(); result && result->didTapDoneBlock) result->didTapDoneBlock();
        return successJSON.has_value() || failure.has_value();
    }));
    ASSERT_TRUE(successJSON) << failure.value_or("");
    runFor(1);
    walk();

    std::vector<std::string> names;
    for (const auto& [path, status] : seen) {
        const auto permissions = status.permissions() & (fs::perms::all | fs::perms::set_uid | fs::perms::set_gid |
                                                          fs::perms::sticky_bit);
        if (status.type() == fs::file_type::directory) {
            EXPECT_EQ(permissions, fs::perms::owner_all) << path;
        } else {
            EXPECT_EQ(status.type(), fs::file_type::regular) << path;
            EXPECT_EQ(permissions, fs::perms::owner_read | fs::perms::owner_write) << path;
            names.push_back(fs::path(path).filename().string());
        }
    }
    // The folders and files the session had to write were all among those walked.
    EXPECT_TRUE(seen.count((runtime / "tavrexkit").string()));
    EXPECT_TRUE(seen.count((caches / "TVXUserSessionCache").string()));
    EXPECT_TRUE(seen.count((root / "cache-home").string()));
    auto wrote = [&](const std::string& prefix) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
    };
    if (kind == LivenessType::passiveVideoLiveness) {
        EXPECT_TRUE(wrote("temp_video_")) << ::testing::PrintToString(names);
        EXPECT_TRUE(wrote("video_")) << ::testing::PrintToString(names);
    } else {
        EXPECT_TRUE(wrote("temp_selfies_")) << ::testing::PrintToString(names);
    }
}

INSTANTIATE_TEST_SUITE_P(Umasks, LivenessSessionFiles,
                         ::testing::Combine(::testing::Values(mode_t(022), mode_t(0)),
                                            ::testing::Values(LivenessType::staticPhotoCapture,
                                                              LivenessType::passiveVideoLiveness)));

}  // namespace
}  // namespace tvx
