/*
 * Shared harness for presenter tests that drive a liveness step against the service double on
 * virtual time. SetUp installs a virtual clock, temporary cache and temp folders, and a session
 * pointed at the double; it opens that session before a window and root screen are made. makeStep
 * builds a step whose camera factory returns a FakeCameraChild and whose handlers record request
 * starts, completion and failure in the fixture's fields. Tests then fill the camera's result
 * manager, publish a capture and call waitFor, which alternates short real-time runs of the main
 * queue with 10 ms virtual steps.
 */
#pragma once
// A liveness step driven against the service double on virtual time: a running session that
// records how it ends, a camera child with a real result manager, and a wait that lets the
// double's answers arrive while virtual time moves on.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "liveness/liveness_injection.h"
#include "liveness/liveness_presenter.h"
#include "liveness/liveness_result_manager.h"
#include "platform/crypto/digest.h"
#include "platform/foundation/files.h"
#include "platform/ui/application.h"
#include "services/overlay_service.h"
#include "testkit/virtual_time.h"
#include "tests/network/service_fixture.h"
#include "tests/service_double_suite.h"

namespace tvx::testing {

// The running session, recording its ending.
class EndingHost : public TestHost {
public:
    // The result and message passed to finishWithFailure. The ending stays empty while the session
    // has not failed.
    struct Ending {
        std::optional<std::string> result;
        std::string message;
    };
    std::optional<Ending> ending;
    void finishWithFailure(const std::optional<std::string>& result, const std::string& message) override {
        ending = Ending{result, message};
    }
    std::string sessionInfoJSON() const override { return R"({"clientUUID":"client-uuid-1"})"; }
};

// The camera child as the presenter sees it: a real result manager; saving can be made to fail.
class FakeCameraChild : public TVXLivenessCameraChild {
public:
    // Held weakly because the step's camera factory captures this child strongly, and a strong
    // link back would form a cycle.
    std::weak_ptr<TVXLivenessInjection> injection;
    std::shared_ptr<platform::UIViewController> controller = platform::UIViewController::create();
    std::shared_ptr<LivenessResultManager> manager = LivenessResultManager::create();
    // When set, or once the step is gone, persisting reports a "disk full" error without touching
    // the manager.
    bool failSaving = false;
    // Counts calls to stopProgressAnimation, so tests can check how often the presenter stops the
    // overlay.
    int progressStops = 0;

    std::shared_ptr<platform::UIViewController> viewController() override { return controller; }
    void restartCapture() override {}
    void updateProgressOverlay(const CGRect&) override {}
    void stopProgressAnimation() override { ++progressStops; }
    void cleanupCapture() override {}
    const std::shared_ptr<LivenessResultManager>& resultManager() const override { return manager; }
    // With saving allowed and the step still alive, saving goes to the real result manager under
    // the step's liveness type, and its completion is passed through unchanged.
    void persistCapturedMedia(std::function<void(ErrorPtr)> completion) override {
        auto step = injection.lock();
        if (failSaving || !step) {
            completion(std::make_shared<Error>("disk full"));
            return;
        }
        manager->saveCapturedFiles(step->livenessType(), std::move(completion));
    }
};

class LivenessStepTest : public WithServiceDouble<::testing::Test> {
protected:

    // Order matters. The clock starts at 1000 virtual seconds, shared services are cleared, and
    // the file folders point at a fresh, uniquely named temp tree. The session is installed and
    // opened against the double before any window exists.
    void SetUp() override {
        clock = testkit::installVirtualTime(platform::seconds(1000));
        double_->reset();
        TVXAESKeyManager::shared().removeAll();
        TVXOverlayService::shared()->reset();
        root = std::filesystem::temp_directory_path() / ("tvx-presenter-" + platform::UUID().uuidString());
        std::filesystem::create_directories(root / "caches");
        std::filesystem::create_directories(root / "tmp");
        platform::FileManager::shared()->setCachesDirectory(root / "caches");
        platform::FileManager::shared()->setTemporaryDirectory(root / "tmp");
        host = std::make_shared<EndingHost>();
        host->service = TVXNetworkService::make("e2e-api-key");
        // The service's configuration is rebuilt on the double's base URL, so its requests reach
        // the double.
        host->service->setConfiguration(host->service->applyBaseURL(double_->baseURL()));
        TVXSession::install(host);
        openSession();
        platform::UIApplication::shared().reset();
        window = platform::UIWindow::make(platform::UIApplication::shared().connectScene());
        screen = std::make_shared<platform::UIViewController>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }

    // Drops the step and camera first, then the queue, window, application and session. The
    // folders and real time are restored last.
    void TearDown() override {
        step.reset();
        camera.reset();
        TVXOverlayService::shared()->reset();
        platform::MainQueue::shared().reset();
        window.reset();
        screen.reset();
        platform::UIApplication::shared().reset();
        TVXSession::install(nullptr);
        platform::FileManager::shared()->setCachesDirectory(std::nullopt);
        platform::FileManager::shared()->setTemporaryDirectory(std::nullopt);
        testkit::restoreRealTime();
        std::error_code ignored;
        // The error_code overload lets a failed removal pass without throwing from TearDown.
        std::filesystem::remove_all(root, ignored);
    }

    // Scripts /init_session to answer with a public key and waits for initSDKAsync to succeed. It
    // then clears that entry so later tests script their own answers.
    void openSession() {
        double_->setScenario(Json{{"/init_session", Json{{"public_key", "pkcs1"}}}});
        Awaited<TVXServiceResult<SDKSessionResponse>> done;
        host->service->initSDKAsync(done.handler());
        auto result = done.wait();
        ASSERT_TRUE(result.ok());
        double_->setScenario(Json{{"/init_session", nullptr}});
    }

    // A step of the kind with the fake camera, its handlers recording the outcome.
    void makeStep(LivenessType kind, bool isFullFlow) {
        step = TVXLivenessInjection::create(kind, isFullFlow);
        camera = std::make_shared<FakeCameraChild>();
        camera->injection = step;
        auto fake = camera;
        // Every camera the step asks for is this same fake, so the test keeps one handle on its
        // manager and counters.
        step->makeCameraViewController = [fake](std::shared_ptr<TVXLivenessInjection>) { return fake; };
        step->viewDidLoad(platform::UIViewController::create());
        step->setOnAPIRequestStarted([this] { ++requestStarts; });
        step->setOnComplete([this](const TVXLivenessResponse& r, const std::optional<LivenessObject>& media) {
            completed = r;
            completedMedia = media;
        });
        step->setOnShowFailure([this](ErrorPtr e) {
            failure = std::dynamic_pointer_cast<const TVXLivenessError>(e);
            failureAt = platform::toSeconds(clock->now());
            // The cast is null for any other error type, and this assertion then records a failure
            // in the test.
            ASSERT_TRUE(failure) << "the flow gets a TVXLivenessError";
        });
    }

    // `count` distinct photos in the camera's manager, as a capture sequence leaves them.
    void capturePhotos(int count) {
        // Photo i takes name i % 3 and, for head movement only, turn i % 3. Other kinds always use
        // front. For example, count 4 gives video, compared, public, video with front, left,
        // right, front.
        const char* names[] = {"video_face.jpg", "compared_face.jpg", "public_face.jpg"};
        const HeadMovementDirection turns[] = {HeadMovementDirection::front, HeadMovementDirection::left,
                                               HeadMovementDirection::right};
        const bool head = step->livenessType() == LivenessType::headMovementLiveness;
        for (int i = 0; i < count; ++i) {
            camera->manager->addCapturedPhoto(readFile(doubleImage(names[i % 3])),
                                              head ? turns[i % 3] : HeadMovementDirection::front);
        }
    }

    // The camera publishes its capture: the presenter takes over.
    void publishCapture() { step->livenessObjectSubject.send(LivenessObject::staticPhotoCapture({"x", "y"})); }

    // Moves virtual time in small steps, letting the double's answers arrive in between.
    bool waitFor(const std::function<bool()>& done, double virtualSeconds = 10) {
        // Each round drains the queue, lets up to 3 ms of real time pass for the double's answers,
        // then moves virtual time 10 ms. Ten virtual seconds is about 1001 rounds.
        auto& main = platform::MainQueue::shared();
        for (double t = 0; t <= virtualSeconds; t += 0.01) {
            main.drain();
            if (done()) return true;
            main.runUntil(done, platform::seconds(0.003));
            if (done()) return true;
            main.advance(platform::seconds(0.01));
        }
        main.drain();
        return done();
    }
    // The condition is never met, so this always runs the full virtual duration.
    void runFor(double virtualSeconds) { waitFor([] { return false; }, virtualSeconds); }

    Json requestsTo(const std::string& path) { return double_->requestsTo(path); }

    // Hex of the SHA-256 digest, for comparing uploaded bytes with the files sent.
    static std::string sha256Hex(const Bytes& data) { return platform::toHex(platform::sha256(data)); }

    std::shared_ptr<platform::VirtualClock> clock;
    std::filesystem::path root;
    std::shared_ptr<EndingHost> host;
    std::shared_ptr<platform::UIWindow> window;
    std::shared_ptr<platform::UIViewController> screen;
    std::shared_ptr<TVXLivenessInjection> step;
    std::shared_ptr<FakeCameraChild> camera;
    int requestStarts = 0;
    std::optional<TVXLivenessResponse> completed;
    std::optional<LivenessObject> completedMedia;
    std::shared_ptr<const TVXLivenessError> failure;
    // -1 until a failure is shown; after that, the virtual second at which it arrived.
    double failureAt = -1;
};


}  // namespace tvx::testing
