#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "capture/ocr_camera_vc.h"
#include "capture/ocr_section_injection.h"
#include "capture/ocr_screens.h"
#include "document_step_fakes.h"
#include "held_model_provider.h"
#include "platform/camera/capture_device.h"
#include "platform/ui/ui_image.h"
#include "services/pixel_buffer_helpers.h"
#include "testkit/modelpacks/scripted_runners.h"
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

// --- the camera on the virtual clock -----------------------------------------------------------------


namespace tvx {
namespace {

using namespace testing_fakes;
using Code = EKYCDocumentModelMessageOutput;

struct GrantingEnvironment : OCRCameraEnvironment {
    double threshold = 0.2;
    // None: the stand-in pack. The runners load at once, on the thread that makes the camera,
    // unless a test gives its own loader.
    std::shared_ptr<AIModelProvider> provider;
    TVXOCRCoreMLProcessor::Executor loader = [](std::function<void()> f) { f(); };
    double darkThreshold() const override { return threshold; }
    TVXAIModelGroup modelGroup() const override { return TVXAIModelGroup::vietnam; }
    void checkCameraAvailability(std::function<void(bool)> completion) override { completion(true); }
    std::shared_ptr<AIModelProvider> makeModelProvider(TVXAIModelGroup group) const override {
        return provider ? provider : OCRCameraEnvironment::makeModelProvider(group);
    }
    TVXOCRCoreMLProcessor::Executor modelLoadingExecutor() const override { return loader; }
};

// A detection runner that finds nothing, holds its inference until the test lets it go, and
// records the thread it ran on.
struct HeldDetectionRunner : DocumentDetectionModelRunner {
    Latch entered, release;
    std::thread::id thread;
    bool onMainQueue = true;
    int calls = 0;
    platform::MLMultiArray predict(const platform::PixelBuffer&) override {
        if (calls++ == 0) {
            thread = std::this_thread::get_id();
            onMainQueue = platform::MainQueue::shared().isCurrent();
            entered.open();
            release.wait();
        }
        return platform::MLMultiArray::float32({1, 1, 6}, {1, 1, 1, 1, 0.1f, 0.1f});
    }
};

// The real camera on the default back camera (bound to no frame source, so only the frames the
// test hands over arrive), beside a step object over fakes.
struct Camera : testkit::VirtualTimeTest {
    Camera() : VirtualTimeTest(platform::seconds(1000)) {}
    void SetUp() override {
        VirtualTimeTest::SetUp();
        platform::CaptureDeviceRegistry::shared().reset();
        env = std::make_shared<FakeEnvironment>();
        cameraEnv = std::make_shared<GrantingEnvironment>();
        step = OCRSectionInjection::create(env);
        parent = platform::UIViewController::create();
        parent->view()->setFrame({0, 0, 390, 390});
        camera = TVXOCRCameraViewController::make(step, cameraEnv);
        camera->loadViewIfNeeded();
    }
    void TearDown() override {
        camera.reset();
        step->cleanup();
        step.reset();
        platform::CaptureDeviceRegistry::shared().reset();
        VirtualTimeTest::TearDown();
    }
    void drain() { platform::MainQueue::shared().drain(); }
    // Runs what is ready on the main queue, waits for the processor's queue, and runs what it
    // handed back: a frame whose work has begun is finished after this.
    void settle() {
        drain();
        camera->mlProcessor()->sync([] {});
        drain();
    }
    // A new camera over the camera environment as the test has set it, embedded and processing.
    void remakeProcessingCamera() {
        camera = TVXOCRCameraViewController::make(step, cameraEnv);
        camera->loadViewIfNeeded();
        embed();
        drain();
        camera->setFrameProcessingEnabled(true);
    }
    void embed() {
        camera->embedCamera(parent->view(), parent, 18, nullptr);
    }
    // A processing camera whose detection model holds the first frame: returns once that frame
    // is inside the model (the main queue has handed it to the processor).
    std::shared_ptr<HeldDetectionRunner> frameHeldInTheModel() {
        auto provider = std::make_shared<testkit::ScriptedAIModelProvider>();
        auto runner = std::make_shared<HeldDetectionRunner>();
        provider->detection.runner = runner;
        cameraEnv->provider = provider;
        remakeProcessingCamera();
        at(1);
        deliver();
        drain();
        runner->entered.wait();
        return runner;
    }
    void at(double secondsAfterStart) { clock->setNow(platform::seconds(1000 + secondsAfterStart)); }
    // One frame through the video output's callback on the frame queue.
    void deliver(std::shared_ptr<const platform::PixelBuffer> frame = grey(120)) {
        camera->frameProcessingQueue()->sync([&] { camera->captureOutputDidOutput(frame); });
    }
    static std::shared_ptr<const platform::PixelBuffer> grey(std::uint8_t v) {
        auto f = std::make_shared<platform::PixelBuffer>(96, 96);
        f->fill(v, v, v);
        return f;
    }
    double lastAccepted() { return camera->frameGateState().lastScheduledProcessingTime - 1000; }
    bool inWork() { return camera->frameGateState().isFrameTaskScheduled; }

    std::shared_ptr<FakeEnvironment> env;
    std::shared_ptr<GrantingEnvironment> cameraEnv;
    std::shared_ptr<OCRSectionInjection> step;
    std::shared_ptr<platform::UIViewController> parent;
    std::shared_ptr<TVXOCRCameraViewController> camera;
};

TEST_F(Camera, TheFrameGateDropsInItsOrderAndAcceptsOneFrameEveryPointFifteenSeconds) {
    embed();
    drain();
    ASSERT_TRUE(camera->captureSession()->isRunning());
    enum Kind { frame, noPixels, emptyFrame, switchOn };
    struct Row {
        const char* what;
        double at;
        bool finishFirst;  // the main queue ends the frame in work first
        Kind kind;
        std::optional<double> lastAccepted;  // none: nothing accepted yet
        bool inWork;
    };
    const std::vector<Row> rows{
        {"processing off", 0.00, false, frame, std::nullopt, false},
        {"switched on", 0.00, false, switchOn, std::nullopt, false},
        {"first frame", 0.01, false, frame, 0.01, true},
        {"the previous frame is still in work, whatever the time", 0.50, false, frame, 0.01, true},
        {"finished: accepted", 0.50, true, frame, 0.50, true},
        {"finished, 0.1 s after the accepted one", 0.60, true, frame, 0.50, false},
        {"0.14 s after", 0.64, false, frame, 0.50, false},
        {"0.16 s after", 0.66, false, frame, 0.66, true},
        {"no pixel buffer", 1.00, true, noPixels, 0.66, false},
        {"an empty pixel buffer", 1.00, false, emptyFrame, 0.66, false},
        {"a good frame", 1.00, false, frame, 1.00, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.finishFirst) settle();
        at(row.at);
        switch (row.kind) {
            case frame: deliver(); break;
            case noPixels: deliver(nullptr); break;
            case emptyFrame: deliver(std::make_shared<platform::PixelBuffer>()); break;
            case switchOn: camera->setFrameProcessingEnabled(true); break;
        }
        const double last = camera->frameGateState().lastScheduledProcessingTime;
        if (row.lastAccepted)
            EXPECT_NEAR(last, 1000 + *row.lastAccepted, 1e-9);
        else
            EXPECT_EQ(last, 0);
        EXPECT_EQ(inWork(), row.inWork);
    }
}

TEST_F(Camera, SwitchingProcessingOffAndOnWhileAFrameIsInWorkLetsNoSecondFrameIn) {
    embed();
    drain();
    camera->setFrameProcessingEnabled(true);
    at(1);
    deliver();
    ASSERT_TRUE(inWork());
    camera->setFrameProcessingEnabled(false);
    camera->setFrameProcessingEnabled(true);
    EXPECT_EQ(camera->frameGateState().lastScheduledProcessingTime, 0);  // cleared by the switch
    at(2);
    deliver();  // the first is still in work: dropped
    EXPECT_TRUE(inWork());
    EXPECT_EQ(camera->frameGateState().lastScheduledProcessingTime, 0);
    settle();  // the first one ends
    EXPECT_FALSE(inWork());
    deliver();
    EXPECT_TRUE(inWork());
    EXPECT_NEAR(lastAccepted(), 2, 1e-9);
    EXPECT_FALSE(camera->frameGateState().normalizedCropMetadataRect);  // cleared until the next layout
}

TEST_F(Camera, BrightnessGateAtItsEdges) {
    embed();
    drain();
    ASSERT_TRUE(camera->previewLayer());
    camera->setFrameProcessingEnabled(true);
    const auto codeFor = [&](std::uint8_t v, double threshold) -> std::optional<Code> {
        cameraEnv->threshold = threshold;
        step->currentGuidance().send(std::nullopt);
        clock->advance(platform::seconds(1));  // past the step's guidance throttle
        camera->processFrame(grey(v), std::nullopt, [] {});
        settle();
        return step->currentGuidance().value();
    };
    const double b120 = averageBrightness(*grey(120), 24);
    // Equal to the dark threshold: not too dark; just above it: too dark.
    EXPECT_NE(codeFor(120, b120), Code::tooDark);
    EXPECT_EQ(codeFor(120, std::nextafter(b120, 1.0)), Code::tooDark);
    // Exactly full white is too dark with the threshold 1 (every frame darker is).
    EXPECT_EQ(codeFor(250, 1.0), Code::tooDark);
    // Around 0.8: 203/255 is processed, 205/255 is too bright.
    EXPECT_LT(averageBrightness(*grey(203), 24), 0.8);
    EXPECT_GT(averageBrightness(*grey(205), 24), 0.8);
    const auto normal = codeFor(203, 0.2);
    ASSERT_TRUE(normal);
    EXPECT_NE(*normal, Code::brightSpot);
    EXPECT_NE(*normal, Code::tooDark);
    EXPECT_EQ(codeFor(205, 0.2), Code::brightSpot);
    // Brightness 0: no code at all.
    EXPECT_EQ(codeFor(0, 0.2), std::nullopt);
}

TEST_F(Camera, StoppedWhileTheSetUpWaitsNothingStarts) {
    embed();  // the set-up waits for its main-queue turn
    EXPECT_FALSE(camera->captureSession()->isRunning());
    camera->stop();
    drain();
    platform::MainQueue::shared().advance(platform::seconds(2));
    EXPECT_FALSE(camera->captureSession()->isRunning());
    EXPECT_FALSE(camera->captureDevice());
    EXPECT_FALSE(camera->isCameraSetupInProgress());

    // A stop of a session that is not running leaves the frame fields as they were.
    camera->setFrameProcessingEnabled(true);
    at(5);
    deliver();
    settle();
    const auto before = camera->frameGateState();
    camera->stop();
    drain();
    const auto after = camera->frameGateState();
    EXPECT_EQ(after.isBufferProcessingEnabled, before.isBufferProcessingEnabled);
    EXPECT_EQ(after.lastScheduledProcessingTime, before.lastScheduledProcessingTime);

    // Without the stop the same set-up starts the session.
    auto other = TVXOCRCameraViewController::make(step, cameraEnv);
    other->loadViewIfNeeded();
    other->embedCamera(parent->view(), parent, 18, nullptr);
    drain();
    EXPECT_TRUE(other->captureSession()->isRunning());
    EXPECT_TRUE(other->captureDevice());
    other->stop();
    drain();
    EXPECT_FALSE(other->captureSession()->isRunning());
    EXPECT_FALSE(other->captureDevice());
}

TEST_F(Camera, TheModelsRunOffTheMainThreadWhileTheMainQueueGoesOn) {
    auto runner = frameHeldInTheModel();
    EXPECT_NE(runner->thread, std::this_thread::get_id());
    EXPECT_FALSE(runner->onMainQueue);
    // While the model works, the main queue runs other work and no guidance has come yet.
    bool ran = false;
    platform::MainQueue::shared().async([&] { ran = true; });
    drain();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(step->currentGuidance().value());
    EXPECT_TRUE(inWork());
    runner->release.open();
    settle();
    EXPECT_EQ(step->currentGuidance().value(), Code::outsideFrame);
    EXPECT_FALSE(inWork());
}

TEST_F(Camera, AFrameWhileTheModelsLoadIsJudgedOnceTheyAreThere) {
    auto provider = std::make_shared<testkit::ScriptedAIModelProvider>();
    auto held = std::make_shared<HeldModelProvider>(provider, HeldModelProvider::Held::detection);
    auto runner = std::make_shared<testkit::ScriptedDetectionRunner>();
    runner->script.push(testkit::ScriptedAnswer::value(platform::MLMultiArray::float32({1, 1, 6}, {1, 1, 1, 1, 0.1f, 0.1f})));
    provider->detection.runner = runner;
    cameraEnv->provider = held;
    std::thread loading;
    cameraEnv->loader = [&](std::function<void()> f) { loading = std::thread(std::move(f)); };
    remakeProcessingCamera();
    held->entered.wait();  // the loading is under way, inside the provider

    at(1);
    deliver();
    drain();  // the main queue hands the frame to the processor, where it waits for the runner
    EXPECT_TRUE(inWork());
    EXPECT_FALSE(step->currentGuidance().value());

    held->release.open();
    loading.join();
    settle();
    EXPECT_EQ(step->currentGuidance().value(), Code::outsideFrame);  // no document in the frame
    EXPECT_FALSE(inWork());
    EXPECT_EQ(runner->script.calls(), 1);
    EXPECT_EQ(provider->detection.calls, 1);  // made once, by the preload
}

TEST_F(Camera, StoppedWhileAFrameIsInWorkNothingIsReported) {
    auto runner = frameHeldInTheModel();
    camera->stop();
    drain();
    EXPECT_FALSE(camera->captureSession()->isRunning());
    runner->release.open();
    settle();
    EXPECT_FALSE(step->currentGuidance().value());
    EXPECT_FALSE(inWork());  // the frame still ended: the gate is free for a camera set up again
}

}  // namespace
}  // namespace tvx
