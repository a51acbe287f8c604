// One document request with both sides as the preview's continue sends it: the presenter is
// called on the main thread, the request (each 1920 × 1080 side reduced to its budget, re-encoded
// as JPEG, hashed and sealed, the key wrapped) is built on the request handler's thread and sent
// to the local service double, and the answer comes back to the main queue.
//
// BM_DocumentRequestMainThread   per request:
//   main_ms    CPU time of the main thread from the presenter's call to its return (what the
//              screen loses; the target is at most 1 ms)
//   built_ms   wall time from the call until the request has been built and handed to the URL
//              session: what the main thread lost while the request was built on it
//   total_ms   wall time from the call until the answer has reached the handler on the main queue

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <random>

#include "bench/bench_clocks.h"
#include "bench/bench_step_environment.h"
#include "capture/document_step_environment.h"
#include "capture/ocr_presenter.h"
#include "capture/ocr_section_injection.h"
#include "entry/tavrex_service.h"
#include "network/network_service.h"
#include "platform/camera/frame_source.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/ui_image.h"
#include "testkit/service/service_double.h"

using namespace tvx;
using namespace tvx::platform;
using tvx::bench::threadCPUSeconds;
using tvx::bench::wallSeconds;
using tvx::bench::BenchStepEnvironment;

namespace {

// The entry object as the running session, its network service pointed at the double.
struct BenchSession : TavrexService {};

// A card filling most of a 1920 × 1080 photo, with a little sensor noise as a camera's has.
TVXImage side(std::uint8_t marker, std::uint32_t seed) {
    SyntheticDocumentScene s;
    s.width = 1920;
    s.height = 1080;
    s.document = CaptureRect(0.08, 0.08, 0.84, 0.84);
    s.markerColour = std::array<std::uint8_t, 3>{marker, 40, 40};
    s.textLines = 9;
    const PixelBuffer frame = renderSyntheticDocument(s);
    Bitmap bitmap;
    bitmap.width = frame.width();
    bitmap.height = frame.height();
    bitmap.bgra.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
    std::mt19937 noise(seed);
    std::uniform_int_distribution<int> delta(-3, 3);
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* row = frame.data() + static_cast<std::size_t>(y) * frame.bytesPerRow();
        for (int x = 0; x < bitmap.width; ++x) {
            std::uint8_t* out = bitmap.pixel(x, y);
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(std::clamp(row[x * 4 + c] + delta(noise), 0, 255));
            out[3] = 255;
        }
    }
    return UIImage::fromBitmap(std::move(bitmap));
}

void BM_DocumentRequestMainThread(benchmark::State& state) {
    Clock::setCurrent(nullptr);
    MainQueue::shared().reset();
    auto& main = MainQueue::shared();
    testkit::ServiceDouble service;
    auto session = std::make_shared<BenchSession>();
    TVXSession::install(session);
    session->setNetworkServiceMaker([](const std::string& key) { return TVXNetworkService::make(key); });
    session->setAPIKey("bench-api-key").setBaseURL(service.baseURL());
    auto network = std::dynamic_pointer_cast<TVXNetworkService>(session->network());

    // A session with a public key: the sides go sealed.
    service.setScenario(Json{{"/init_session", Json{{"public_key", "pkcs1"}}}});
    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> opened;
    network->initSDKAsync([&](TVXServiceResult<SDKSessionResponse> result) {
        std::lock_guard<std::mutex> lock(m);
        opened = result.ok();
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return opened.has_value(); });
    }
    if (!opened.value_or(false)) {
        state.SkipWithError("the session did not open");
        TVXSession::install(TavrexService::sharedInstance());
        return;
    }

    auto step = OCRSectionInjection::create(std::make_shared<BenchStepEnvironment>());
    auto presenter = step->ocrPresenter();
    OCREntity entity;
    entity.images[TVXDocumentSide::front] = side(220, 1);
    entity.images[TVXDocumentSide::back] = side(40, 2);
    std::optional<std::string> outcome;
    presenter->onOCRSuccess = [&](const TVXOCRResponse&, const OCREntity&) { outcome = "success"; };
    presenter->onOCRFailure = [&](const TVXNetworkError& e) { outcome = e.description(); };
    presenter->onSessionTermination = [&](const TVXNetworkError& e) { outcome = e.description(); };
    presenter->onShouldEndSDK = [&](const TVXNetworkError& e) { outcome = e.description(); };
    main.drain();

    double mainCPU = 0, built = 0, total = 0;
    for (auto _ : state) {
        outcome.reset();
        const double wall0 = wallSeconds();
        const double cpu0 = threadCPUSeconds();
        presenter->requestOCRForBothSides(entity);
        mainCPU += threadCPUSeconds() - cpu0;
        presenter->apiHandler()->waitUntilIdle();
        built += wallSeconds() - wall0;
        main.runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(60));
        total += wallSeconds() - wall0;
        if (outcome != "success") {
            state.SkipWithError(("the request did not succeed: " + outcome.value_or("no answer")).c_str());
            break;
        }
    }
    const auto sent = service.requestsTo("/ocr");
    if (sent.empty() || !sent[0].value("sealed", false)) state.SkipWithError("the sides did not go sealed");
    const double n = static_cast<double>(state.iterations());
    state.counters["main_ms"] = n > 0 ? mainCPU * 1000 / n : 0;
    state.counters["built_ms"] = n > 0 ? built * 1000 / n : 0;
    state.counters["total_ms"] = n > 0 ? total * 1000 / n : 0;
    state.SetItemsProcessed(state.iterations());
    step->cleanup();
    main.drain();
    TVXSession::install(TavrexService::sharedInstance());
    MainQueue::shared().reset();
}

}  // namespace

BENCHMARK(BM_DocumentRequestMainThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
