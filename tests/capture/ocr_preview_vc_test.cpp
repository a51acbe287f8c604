// The preview's continue against the local service double: one "/ocr" with both sides, and each
// outcome (answer, failure, "403", "exit") as the screen shows it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "capture/ocr_preview_vc.h"
#include "document_step_fakes.h"
#include "entry/tavrex_service.h"
#include "network/image_download.h"
#include "network/network_service.h"
#include "platform/http/url_session.h"
#include "services/save_file_service.h"
#include "testkit/service/service_double.h"
#include "testkit/virtual_time.h"
#include "tests/service_double_suite.h"

namespace tvx {
namespace {

using namespace testing_fakes;

// The step's neighbours are fakes, but its document use case is the real one.
struct ServiceEnvironment : FakeEnvironment {
    std::shared_ptr<TVXOCRUsecaseProtocol> makeOCRUsecase() override { return OCRStepEnvironment::makeOCRUsecase(); }
};

struct RecordingServices : CaptureStepServices {
    std::vector<std::string> events;
    void showMessage(const std::shared_ptr<platform::UIViewController>&, const std::string& m,
                     std::function<void()>) override {
        events.push_back("popup:" + m);
    }
    void showErrorAndEndSDK(const std::shared_ptr<platform::UIViewController>&, const std::string& m) override {
        events.push_back("end-popup:" + m);
    }
    void endSessionWithFailure(const std::string& m) override { events.push_back("end:" + m); }
};

struct Session : TavrexService {};

class Preview : public testing::WithServiceDouble<::testing::Test> {
protected:
    static void SetUpTestSuite() {
        TVXDownloadImageService::shared();
        TVXSaveFileService::shared();
        WithServiceDouble::SetUpTestSuite();
    }
    void SetUp() override {
        // Virtual time starts at 1000 s. Delays and throttles inside the step only move forward
        // when settle advances the main queue, so a test never waits on the real clock for them.
        clock = testkit::installVirtualTime(platform::seconds(1000));
        setCurrentLanguage(EKYCLanguage::english);
        // Each test, and each row of the failure table, starts with no scenario and an empty
        // request log, so the counts from requestsTo start at zero.
        double_->reset();
        session = std::make_shared<Session>();
        TVXSession::install(session);
        // Gives the session the real network service for its key, so its requests go over HTTP to
        // the double at the base URL set on the next line.
        session->setNetworkServiceMaker(
            [](const std::string& key) -> std::shared_ptr<TVXNetworkServiceBase> { return TVXNetworkService::make(key); });
        session->setAPIKey("KEY").setBaseURL(double_->baseURL());
        // A session opened with the double.
        auto opened = std::make_shared<std::atomic<bool>>(false);
        auto network = std::dynamic_pointer_cast<TVXNetworkService>(session->network());
        ASSERT_TRUE(network);
        network->initSDKAsync([opened](auto) { *opened = true; });
        ASSERT_TRUE(settle([&] { return opened->load(); }));
        // Checks that opening the session left an answer on the network service before the step
        // and screen are built on top of it.
        ASSERT_TRUE(session->network()->sessionAnswer());

        env = std::make_shared<ServiceEnvironment>();
        // With no switch animation there is no flip overlay. The first photo moves the step
        // straight to the back, so the second takePhoto fills the back side.
        env->switchAnimation = 0;
        step = OCRSectionInjection::create(env);
        step->viewDidLoad(platform::UIViewController::create());
        platform::MainQueue::shared().drain();
        // Two photos, front then back, so both required sides are captured before the preview
        // screen exists.
        takePhoto();
        takePhoto();
        services = std::make_shared<RecordingServices>();
        screen = std::make_shared<TVXPreviewOCRVC>(step, services);
        // Collects the entity of each success. Failures go to RecordingServices instead, which is
        // why the failure rows expect completed to stay empty.
        screen->onOCRCompleted = [this](TVXOCRResponse, std::optional<OCREntity> e) { completed.push_back(*e); };
        screen->loadViewIfNeeded();
    }
    void TearDown() override {
        // Waits first for requests still being built off the main thread, then for URL tasks to
        // finish, and only then releases the screen and step. A late answer therefore cannot land
        // on a released object or on the next row's fresh setup.
        awaitRequests(step);
        settle([] { return platform::URLSession::unfinishedTaskCount() == 0; });
        screen.reset();
        step->cleanup();
        step.reset();
        // Puts the shared entry object back as the installed session, in place of this test's own
        // instance.
        TVXSession::install(TavrexService::sharedInstance());
        testkit::restoreRealTime();
    }
    // Starts the fake camera session with a photo output once, so the button tap starts a manual
    // capture. The image is then handed in as if it were that photo's result.
    void takePhoto() {
        if (!env->camera->session) {
            env->camera->session = std::make_shared<platform::AVCaptureSession>();
            env->camera->output = std::make_shared<platform::AVCapturePhotoOutput>();
            env->camera->session->addOutput(env->camera->output);
            env->camera->session->startRunning();
        }
        env->button->tap();
        step->handleCapturedImage(platform::UIImage::filled(120, 120, platform::UIColor(0.8, 0.7, 0.6, 1)));
        platform::MainQueue::shared().drain();
    }
    // Runs the main queue as answers arrive, moving the clock on by 50 ms when nothing is ready.
    bool settle(const std::function<bool()>& done, double realSeconds = 20) {
        // Each pass runs up to 10 ms of queued main-queue work, then moves virtual time on by 50
        // ms. If done never holds within realSeconds of wall time, the result is one last call to
        // done().
        auto& main = platform::MainQueue::shared();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
        while (std::chrono::steady_clock::now() < limit) {
            if (main.runUntil(done, platform::seconds(0.01))) return true;
            main.advance(platform::seconds(0.05));
        }
        return done();
    }
    // Both buttons are disabled while a request is in flight. Success, or a failure that keeps the
    // session open, turns them back on.
    bool buttonsEnabled() const { return screen->continueButton()->isEnabled && screen->retakeButton()->isEnabled; }

    std::shared_ptr<platform::VirtualClock> clock;
    std::shared_ptr<Session> session;
    std::shared_ptr<ServiceEnvironment> env;
    std::shared_ptr<OCRSectionInjection> step;
    std::shared_ptr<RecordingServices> services;
    std::shared_ptr<TVXPreviewOCRVC> screen;
    std::vector<OCREntity> completed;
};

// One tap sends one /ocr carrying both sides. A second tap while the request is in flight adds
// nothing. The answer then re-enables the buttons and hands on one entity with two images, and no
// popup is raised.
TEST_F(Preview, ContinueSendsBothSidesInOneRequestAndHandsTheAnswerOn) {
    ASSERT_TRUE(step->allRequiredSidesCaptured());
    screen->continueButton()->sendActions(platform::UIControlEvent::touchUpInside);
    EXPECT_TRUE(screen->isOCRRequested());
    EXPECT_FALSE(buttonsEnabled());
    screen->continueButton()->sendActions(platform::UIControlEvent::touchUpInside);  // in flight: ignored
    ASSERT_TRUE(settle([&] { return !completed.empty(); }));
    EXPECT_FALSE(screen->isOCRRequested());
    EXPECT_TRUE(buttonsEnabled());
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_TRUE(completed[0].hasFrontImage());
    EXPECT_EQ(completed[0].images.size(), 2u);
    // The double logs every request it receives; "payload.sides" lists the sides in the order
    // front, then back.
    const Json requests = double_->requestsTo("/ocr");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["payload"]["sides"], Json::array({"Front.jpg", "Back.jpg"}));
    // An empty violation text means the double found nothing wrong with how the request was
    // formed.
    EXPECT_EQ(testkit::violationsText(requests), "");
    EXPECT_TRUE(services->events.empty());
}

// Each row scripts /ocr to fail in one way. A service error shows a popup and keeps the session,
// so the buttons come back. A 403 or an exit action ends the session, so the buttons stay off.
TEST_F(Preview, EachFailedOutcomeAsTheScreenShowsIt) {
    struct Row {
        const char* what;
        Json script;
        std::string shown;  // the event's kind
        bool buttonsAfter;
    };
    const std::vector<Row> rows{
        {"service error", Json{{"preset", "service_error"}}, "popup:", true},
        {"code 403", Json{{"preset", "terminate_403"}}, "end-popup:", false},
        {"action exit", Json{{"preset", "terminate_exit"}}, "end:", false},
    };
    bool first = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // gtest has already run SetUp for the first row. Later rows tear down and rebuild the same
        // fixture so that no state carries over between rows.
        if (!first) {  // a fresh step, screen and session for each outcome
            TearDown();
            SetUp();
        }
        first = false;
        double_->setScenario(Json{{"/ocr", row.script}});
        screen->continueButton()->sendActions(platform::UIControlEvent::touchUpInside);
        ASSERT_TRUE(settle([&] { return !services->events.empty(); }));
        ASSERT_EQ(services->events.size(), 1u);
        // A rfind of the prefix starting at index 0 returns 0 only when the event begins with that
        // prefix.
        EXPECT_EQ(services->events[0].rfind(row.shown, 0), 0u) << services->events[0];
        EXPECT_GT(services->events[0].size(), row.shown.size());  // the error's description
        EXPECT_FALSE(screen->isOCRRequested());
        EXPECT_EQ(buttonsEnabled(), row.buttonsAfter);
        EXPECT_TRUE(completed.empty());
        // A tap on continue now: a second request only when the session goes on.
        screen->continueButton()->tap();
        awaitRequests(step);  // built off the main thread: handed to the URL session by now, or dropped
        settle([] { return platform::URLSession::unfinishedTaskCount() == 0; });
        // For example, the service-error row leaves the buttons on, so the tap sends a second /ocr
        // and the count is 2. The 403 row leaves them off, so the tap sends nothing and the count
        // stays 1.
        EXPECT_EQ(double_->requestsTo("/ocr").size(), row.buttonsAfter ? 2u : 1u);
    }
}

}  // namespace
}  // namespace tvx
