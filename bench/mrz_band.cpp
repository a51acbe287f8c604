// Reading machine-readable zones from 1920 × 1080 camera frames: OCR-B zones (passports and
// Vietnamese cards) drawn on a patterned card, at five levels of blur, noise, tilt, uneven light and
// JPEG loss (0 clean … 4 severe), three camera frames per zone (fresh noise in each).
//
// Each frame is kept as the grey crop of the band widened as the recognizer widens the scanning
// frame (a level's full frames would take a gigabyte); both sides read those same crops.
//
// BM_MRZRead/<level>      the scanner's own path, frame by frame: its text request (Tesseract
//                         through the text-recognition stand-in), then line selection, mending,
//                         parsing, check digits and the agreement of two reads, until the scanner
//                         takes a zone or the three frames are spent.
//                         Counters: right = share of zones taken with the right key, wrong = share
//                         taken with a wrong key, ms_per_frame = time of one frame through the path;
//                         frame_right / frame_wrong = share of single frames whose zone passes its
//                         check digits with the right / a wrong key (before the agreement).
// BM_MRZTesseract/<level> a bare Tesseract call on the same grey crops with the same engine
//                         settings (English model, single block, A-Z 0-9 "<", dictionaries off),
//                         lines from the text-line iterator. Counter: ms_per_frame.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <tesseract/baseapi.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "nfc/step/camera_mrz.h"
#include "nfc/step/mrz_parsing.h"
#include "platform/vision/text_recognition.h"
#include "testkit/fixtures/mrz_band.h"
#include "testkit/fixtures/mrz_zones.h"

using namespace tvx;
using namespace tvx::platform;

namespace {

constexpr std::size_t kZones = 40;
constexpr int kFrames = 3;
constexpr int kLevels = 5;

struct ZoneFrames {
    testkit::MRZZoneFixture zone;
    // Per camera frame, the band widened as the recognizer widens the scanning frame, in grey:
    // what the text request crops out of the frame.
    std::vector<std::shared_ptr<const PixelBuffer>> crops;
};

testkit::MRZBandScene sceneOf(const std::vector<std::string>& lines) {
    testkit::MRZBandScene scene;
    scene.width = 1920;
    scene.height = 1080;
    scene.fontPixels = 44;
    scene.cardPattern = true;
    scene.lines = lines;
    return scene;
}

const std::vector<ZoneFrames>& levelFrames(int level) {
    static std::mutex mutex;
    static std::map<int, std::vector<ZoneFrames>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto& cached = cache[level];
    if (!cached.empty()) return cached;
    auto zones = testkit::mrzZoneTable();
    for (auto& zone : testkit::generatedMRZZones(kZones - zones.size(), 2024)) zones.push_back(std::move(zone));
    for (std::size_t z = 0; z < zones.size(); ++z) {
        ZoneFrames entry;
        entry.zone = zones[z];
        const auto scene = sceneOf(entry.zone.lines);
        const auto band = testkit::mrzBandRegion(scene);
        const CaptureRect region(band.minX() - 0.05, band.minY() - 0.05, band.width() + 0.1, band.height() + 0.1);
        for (int f = 0; f < kFrames; ++f) {
            const auto seed = static_cast<std::uint32_t>(1000 * level + 10 * z + f + 1);
            const auto frame = testkit::renderMRZDocumentFrame(scene, testkit::mrzDegradationLevel(level, seed, z % 2 ? 1 : -1));
            entry.crops.push_back(std::make_shared<const PixelBuffer>(greyCrop(frame, region)));
        }
        cached.push_back(std::move(entry));
    }
    return cached;
}

// Both sides let the thread-team size follow the machine's load (a busy machine otherwise makes
// the engine's spinning threads the whole measurement).
void adaptTeams() {
    using SetDynamic = void (*)(int);
    if (auto set = reinterpret_cast<SetDynamic>(dlsym(RTLD_DEFAULT, "omp_set_dynamic"))) set(1);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MRZRead(benchmark::State& state) {
    adaptTeams();
    TextRecognitionBackend::setCurrent(std::make_shared<TesseractTextRecognitionBackend>());
    const auto& zones = levelFrames(static_cast<int>(state.range(0)));
    std::size_t right = 0, wrong = 0, frames = 0, frameRight = 0, frameWrong = 0, passes = 0;
    double spent = 0;
    for (auto _ : state) {
        double iteration = 0;
        for (const auto& entry : zones) {
            auto scanner = TVXCameraMRZ::create();
            std::optional<std::string> taken;
            scanner->onMRZDetected = [&](const MRZResult& zone) {
                auto key = zone.generateMRZKey();
                taken = key.ok() ? key.value() : "(no key)";
            };
            scanner->startScanning();
            for (const auto& crop : entry.crops) {
                const auto start = std::chrono::steady_clock::now();
                auto request = scanner->makeTextRecognitionRequest();
                VNImageRequestHandler(crop).perform({request});
                scanner->processObservations(request->results());
                iteration += secondsSince(start);
                ++frames;
                // The frame on its own, as a single read would take it.
                std::vector<std::string> candidates;
                for (const auto& line : request->results()) candidates.push_back(line.candidates.front().string);
                auto single = MRZParsing::parseMRZLines(MRZParsing::selectMRZLines(candidates));
                if (single && MRZParsing::checkDigitsHold(*single)) {
                    auto key = single->generateMRZKey();
                    (key.ok() && key.value() == entry.zone.key ? frameRight : frameWrong) += 1;
                }
                if (taken) break;
            }
            if (taken) (*taken == entry.zone.key ? right : wrong) += 1;
            scanner->stopScanning();
        }
        state.SetIterationTime(iteration);
        spent += iteration;
        passes += zones.size();
    }
    TextRecognitionBackend::setCurrent(nullptr);
    state.counters["right"] = double(right) / double(passes);
    state.counters["wrong"] = double(wrong) / double(passes);
    state.counters["frame_right"] = double(frameRight) / double(frames);
    state.counters["frame_wrong"] = double(frameWrong) / double(frames);
    state.counters["ms_per_frame"] = 1000 * spent / double(frames);
}

void BM_MRZTesseract(benchmark::State& state) {
    adaptTeams();
    const auto& zones = levelFrames(static_cast<int>(state.range(0)));
    std::vector<std::shared_ptr<const PixelBuffer>> crops;
    for (const auto& entry : zones) crops.insert(crops.end(), entry.crops.begin(), entry.crops.end());
    tesseract::TessBaseAPI api;
    const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
    const std::vector<std::string> values{"0", "0"};
    if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        state.SkipWithError("no English model");
        return;
    }
    api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    api.SetVariable("tessedit_char_whitelist", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<");
    api.SetVariable("debug_file", "/dev/null");
    std::size_t frames = 0, lines = 0;
    double spent = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& crop : crops) {
            const PixelBuffer& grey = *crop;
            api.SetImage(grey.data(), grey.width(), grey.height(), 1, static_cast<int>(grey.bytesPerRow()));
            api.Recognize(nullptr);
            std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
            if (it) {
                do {
                    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                    lines += text != nullptr;
                } while (it->Next(tesseract::RIL_TEXTLINE));
            }
            api.Clear();
            ++frames;
        }
        const double iteration = secondsSince(start);
        state.SetIterationTime(iteration);
        spent += iteration;
    }
    api.End();
    state.counters["lines"] = double(lines) / double(frames);
    state.counters["ms_per_frame"] = 1000 * spent / double(frames);
}

}  // namespace

// One pass over every zone per level (the pass is long: a few dozen recognitions).
BENCHMARK(BM_MRZRead)->DenseRange(0, kLevels - 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MRZTesseract)->DenseRange(0, kLevels - 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
