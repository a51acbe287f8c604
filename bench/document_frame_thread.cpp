// One analysed document frame as the document camera runs it: the main queue reads the step's
// state and the preview layer and hands the frame to the processor, whose queue gates the
// brightness and runs the stand-in pack's models, and the guidance comes back to the main queue.
//
// BM_DocumentFrameMainThread/<pack>   per frame:
//   main_ms    CPU time of the main thread, from the hand-over to the guidance shown (what the
//              screen loses; the target is at most 1 ms)
//   whole_ms   wall time of the same span: the whole analysis, for comparison with
//              BM_FrameJudgement, which runs it all on the caller's thread
//
// The clock is virtual and moves 0.2 s per frame, so the quality model's verdict is never reused;
// the card lies on the guide frame, so every frame runs both models (the label shows guidance 11).

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "bench/bench_clocks.h"
#include "bench/bench_step_environment.h"
#include "capture/document_step_environment.h"
#include "capture/ocr_camera_vc.h"
#include "capture/ocr_section_injection.h"
#include "platform/camera/capture_device.h"
#include "platform/camera/frame_source.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/view_controller.h"
#include "platform/dispatch/clock.h"
#include "testkit/modelpacks/heuristics.h"

using namespace tvx;
using namespace tvx::platform;
using tvx::bench::threadCPUSeconds;
using tvx::bench::wallSeconds;

namespace {

struct BenchCameraEnvironment : OCRCameraEnvironment {
    TVXAIModelGroup group;
    explicit BenchCameraEnvironment(TVXAIModelGroup g) : group(g) {}
    double darkThreshold() const override { return 0.2; }
    TVXAIModelGroup modelGroup() const override { return group; }
    void checkCameraAvailability(std::function<void(bool)> completion) override { completion(true); }
    // The pack is loaded before the first frame.
    TVXOCRCoreMLProcessor::Executor modelLoadingExecutor() const override {
        return [](std::function<void()> f) { f(); };
    }
};

// The step's neighbours as the framework makes them; the bench's camera is its own.
struct BenchStepEnvironment : bench::BenchStepEnvironment {
    TVXAIModelGroup group;
    explicit BenchStepEnvironment(TVXAIModelGroup g) : group(g) {}
    TVXAIModelGroup resolvedAIModelGroup() const override { return group; }
};

// An identity card's front lying on the guide frame (a 1920 × 1080 frame filling a 390 × 844 layer),
// so that a frame runs both models.
PixelBuffer makeFrame(TVXAIModelGroup group) {
    SyntheticDocumentScene s;
    s.width = 1920;
    s.height = 1080;
    s.document = CaptureRect(0.377, 0.362, 0.246, 0.276);
    const auto& c = modelpacks::classMarkerColours()[group == TVXAIModelGroup::philippines ? 1 : 0];
    s.markerColour = std::array<std::uint8_t, 3>{c[0], c[1], c[2]};
    return renderSyntheticDocument(s);
}

void mainThread(benchmark::State& state, TVXAIModelGroup group) {
    auto clock = std::make_shared<VirtualClock>();
    clock->setNow(seconds(1000));
    Clock::setCurrent(clock);
    MainQueue::shared().reset();
    CaptureDeviceRegistry::shared().reset();
    auto& main = MainQueue::shared();
    auto step = OCRSectionInjection::create(std::make_shared<BenchStepEnvironment>(group));
    auto parent = UIViewController::create();
    parent->view()->setFrame({0, 0, 390, 844});
    auto camera = TVXOCRCameraViewController::make(step, std::make_shared<BenchCameraEnvironment>(group));
    camera->loadViewIfNeeded();
    camera->embedCamera(parent->view(), parent, 18, nullptr);
    main.drain();
    if (!camera->previewLayer()) {
        state.SkipWithError("the camera did not set up");
        return;
    }
    camera->previewLayer()->setVideoDimensions({1920, 1080});
    parent->view()->layoutIfNeeded();
    camera->viewDidLayoutSubviews();  // the guide frame and the crop region
    const auto frame = std::make_shared<const PixelBuffer>(makeFrame(group));

    double mainCPU = 0, whole = 0;
    for (auto _ : state) {
        clock->advance(seconds(0.2));
        bool finished = false;
        const double cpu0 = threadCPUSeconds(), wall0 = wallSeconds();
        camera->processFrame(frame, std::nullopt, [&] { finished = true; });
        main.runUntil([&] { return finished; }, std::chrono::seconds(30));
        mainCPU += threadCPUSeconds() - cpu0;
        whole += wallSeconds() - wall0;
        if (!finished) {
            state.SkipWithError("a frame never finished");
            break;
        }
    }
    const auto guidance = step->currentGuidance().value();
    if (!guidance || *guidance == EKYCDocumentModelMessageOutput::tooDark ||
        *guidance == EKYCDocumentModelMessageOutput::brightSpot)
        state.SkipWithError("the frame never reached the models");
    const double n = static_cast<double>(state.iterations());
    state.counters["main_ms"] = n > 0 ? mainCPU * 1000 / n : 0;
    state.counters["whole_ms"] = n > 0 ? whole * 1000 / n : 0;
    state.SetItemsProcessed(state.iterations());
    if (guidance) state.SetLabel("guidance " + std::to_string(static_cast<int>(*guidance)));
    camera.reset();
    step->cleanup();
    Clock::setCurrent(nullptr);
    MainQueue::shared().reset();
    CaptureDeviceRegistry::shared().reset();
}

void BM_DocumentFrameMainThread_vietnam(benchmark::State& s) { mainThread(s, TVXAIModelGroup::vietnam); }
void BM_DocumentFrameMainThread_philippines(benchmark::State& s) { mainThread(s, TVXAIModelGroup::philippines); }

}  // namespace

BENCHMARK(BM_DocumentFrameMainThread_vietnam)
    ->Name("BM_DocumentFrameMainThread/vietnam")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DocumentFrameMainThread_philippines)
    ->Name("BM_DocumentFrameMainThread/philippines")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
