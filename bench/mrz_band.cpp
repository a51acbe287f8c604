// Reading machine-readable zones from 1920 × 1080 camera frames: OCR-B zones (passports and
// Vietnamese cards) drawn on a patterned card, at five levels of blur, noise, tilt, uneven light,
// glare and JPEG loss (0 clean … 4 severe, as testkit::mrzDegradationLevel lists them; level 2 is
// a hand-held phone's ordinary frame: tilt 2°, one end of the zone 2 % smaller than the other,
// blur, noise, glare, JPEG 75-85, and from it on the visual zone's text and the signature just
// above the band), three camera frames per zone (fresh noise and glare in each).
//
// Each frame is kept as the grey crop of the band widened as the recognizer widens the scanning
// frame (a level's full frames would take a gigabyte); both sides read those same crops.
//
// BM_MRZRead/<level>      the scanner's own path, frame by frame: its text request (the OCR-B line
//                         recognizer through the text-recognition stand-in), then line selection,
//                         the choice among the candidate readings, parsing, check digits and the
//                         agreement of two reads, until the scanner takes a zone or the three
//                         frames are spent.
//                         Counters: right_passport / right_card = share of passports / cards taken
//                         with the right key, wrong_passport / wrong_card = share taken with a
//                         wrong key; ms_per_frame = thread CPU time of one frame through the path;
//                         tesseract_ms_per_frame = thread CPU time of a bare Tesseract call on the
//                         same crops (one thread; each zone's first frame), ratio = the first
//                         over the second;
//                         frame_right / frame_wrong = share of single frames whose zone passes its
//                         check digits with the right / a wrong key (before the agreement).
// BM_MRZReadVaried/<level> the same on scenes that vary what the first keeps fixed: 1280 × 720
//                         and 1920 × 1080 frames, font sizes from 18 to 46 pixels, the card moved
//                         and resized, the pattern on or off, the signature over the zone's start,
//                         middle or end.
// BM_MRZReadTesseract/<level> the scanner's path with Tesseract as its recognizer, for reference,
//                         at the first three levels. (Tesseract offers no alternatives, so each
//                         frame is one reading, taken only as read: the mending by check digits
//                         that once made its readings hold is no longer on the scanner's path.)
// BM_MRZTesseract/<level> a bare Tesseract call on the same grey crops with the same engine
//                         settings (English model, single block, A-Z 0-9 "<", dictionaries off),
//                         lines from the text-line iterator. Counter: ms_per_frame.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <tesseract/baseapi.h>

#include <time.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "nfc/step/camera_mrz.h"
#include "nfc/step/mrz_parsing.h"
#include "nfc/step/mrz_reading_choice.h"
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

testkit::MRZBandScene sceneOf(const std::vector<std::string>& lines, bool varied, std::size_t z, int level) {
    testkit::MRZBandScene scene;
    scene.width = 1920;
    scene.height = 1080;
    scene.fontPixels = 44;
    scene.cardPattern = true;
    scene.lines = lines;
    if (varied) {
        const bool small = z % 2 == 0;
        scene.width = small ? 1280 : 1920;
        scene.height = small ? 720 : 1080;
        const int sizes[] = {18, 22, 26, 30, 34, 38, 42, 46};
        scene.fontPixels = sizes[z % 8] * scene.width / 1920 + 6;
        scene.card = CaptureRect(0.04 + 0.02 * double(z % 4), 0.08 + 0.03 * double(z % 5), 0.9 - 0.02 * double(z % 3), 0.7);
        scene.cardPattern = z % 3 != 0;
        // The zone printed inside its card, as on a document.
        while (scene.fontPixels > 12 && testkit::mrzBandRegion(scene).width() > 0.94 * scene.card.width()) --scene.fontPixels;
        // The signature over the zone's start, its middle or its end.
        scene.signatureAt = 0.02 + 0.3 * double(z % 3);
    }
    return testkit::mrzSceneAtLevel(scene, level);
}

const std::vector<ZoneFrames>& levelFrames(int level, bool varied = false) {
    static std::mutex mutex;
    static std::map<std::pair<int, bool>, std::vector<ZoneFrames>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto& cached = cache[{level, varied}];
    if (!cached.empty()) return cached;
    auto zones = testkit::mrzZoneTable();
    for (auto& zone : testkit::generatedMRZZones(kZones - zones.size(), 2024)) zones.push_back(std::move(zone));
    for (std::size_t z = 0; z < zones.size(); ++z) {
        ZoneFrames entry;
        entry.zone = zones[z];
        const auto scene = sceneOf(entry.zone.lines, varied, z, level);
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

// CPU time of the calling thread, in seconds: what one core spends, whatever else the machine runs.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Tesseract as the text-recognition stand-in sets it up, on one thread.
struct BareTesseract {
    tesseract::TessBaseAPI api;
    bool ready = false;
    BareTesseract() {
        using SetThreads = void (*)(int);
        if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
        const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
        const std::vector<std::string> values{"0", "0"};
        ready = api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) == 0;
        api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        api.SetVariable("tessedit_char_whitelist", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<");
        api.SetVariable("debug_file", "/dev/null");
    }
    ~BareTesseract() { api.End(); }
    std::size_t read(const PixelBuffer& grey) {
        std::size_t lines = 0;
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
        return lines;
    }
};

void readZones(benchmark::State& state, bool varied, std::shared_ptr<TextRecognitionBackend> backend) {
    adaptTeams();
    TextRecognitionBackend::setCurrent(std::move(backend));
    const auto& zones = levelFrames(static_cast<int>(state.range(0)), varied);
    BareTesseract tesseract;
    std::size_t frames = 0, frameRight = 0, frameWrong = 0;
    std::size_t right[2] = {0, 0}, wrong[2] = {0, 0}, passes[2] = {0, 0};
    std::size_t tesseractFrames = 0;
    double spent = 0, cpu = 0, tesseractCpu = 0;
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
            const std::size_t kind = entry.zone.lines.size() == 2 ? 0 : 1;
            for (const auto& crop : entry.crops) {
                const auto start = std::chrono::steady_clock::now();
                const double cpuStart = threadSeconds();
                auto request = scanner->makeTextRecognitionRequest();
                VNImageRequestHandler(crop).perform({request});
                scanner->processObservations(request->results());
                cpu += threadSeconds() - cpuStart;
                iteration += secondsSince(start);
                // The reference on each zone's first frame (it is slow).
                if (tesseract.ready && crop == entry.crops.front()) {
                    const double tesseractStart = threadSeconds();
                    tesseract.read(*crop);
                    tesseractCpu += threadSeconds() - tesseractStart;
                    ++tesseractFrames;
                }
                ++frames;
                // The frame on its own, as a single read would take it.
                const auto single = MRZReadingChoice::zoneOf(request->results());
                if (single && MRZParsing::checkDigitsHold(*single)) {
                    auto key = single->generateMRZKey();
                    (key.ok() && key.value() == entry.zone.key ? frameRight : frameWrong) += 1;
                }
                if (taken) break;
            }
            if (taken) (*taken == entry.zone.key ? right : wrong)[kind] += 1;
            passes[kind] += 1;
            scanner->stopScanning();
        }
        state.SetIterationTime(iteration);
        spent += iteration;
    }
    TextRecognitionBackend::setCurrent(nullptr);
    const char* kinds[] = {"passport", "card"};
    for (std::size_t k = 0; k < 2; ++k) {
        state.counters[std::string("right_") + kinds[k]] = double(right[k]) / double(std::max<std::size_t>(passes[k], 1));
        state.counters[std::string("wrong_") + kinds[k]] = double(wrong[k]) / double(std::max<std::size_t>(passes[k], 1));
    }
    state.counters["frame_right"] = double(frameRight) / double(frames);
    state.counters["frame_wrong"] = double(frameWrong) / double(frames);
    state.counters["ms_per_frame"] = 1000 * cpu / double(frames);
    state.counters["wall_ms_per_frame"] = 1000 * spent / double(frames);
    if (tesseract.ready) {
        state.counters["tesseract_ms_per_frame"] = 1000 * tesseractCpu / double(tesseractFrames);
        state.counters["ratio"] = (cpu / double(frames)) / (tesseractCpu / double(tesseractFrames));
    }
}

void BM_MRZRead(benchmark::State& state) { readZones(state, false, std::make_shared<StandardTextRecognitionBackend>()); }
void BM_MRZReadVaried(benchmark::State& state) { readZones(state, true, std::make_shared<StandardTextRecognitionBackend>()); }
void BM_MRZReadTesseract(benchmark::State& state) {
    readZones(state, false, std::make_shared<TesseractTextRecognitionBackend>());
}

void BM_MRZTesseract(benchmark::State& state) {
    adaptTeams();
    const auto& zones = levelFrames(static_cast<int>(state.range(0)));
    std::vector<std::shared_ptr<const PixelBuffer>> crops;
    for (const auto& entry : zones) crops.insert(crops.end(), entry.crops.begin(), entry.crops.end());
    BareTesseract tesseract;
    if (!tesseract.ready) {
        state.SkipWithError("no English model");
        return;
    }
    std::size_t frames = 0, lines = 0;
    double spent = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& crop : crops) {
            lines += tesseract.read(*crop);
            ++frames;
        }
        const double iteration = secondsSince(start);
        state.SetIterationTime(iteration);
        spent += iteration;
    }
    state.counters["lines"] = double(lines) / double(frames);
    state.counters["ms_per_frame"] = 1000 * spent / double(frames);
}

}  // namespace

// One pass over every zone per level (the pass is long: a few dozen recognitions).
BENCHMARK(BM_MRZRead)->DenseRange(0, kLevels - 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MRZReadVaried)->DenseRange(0, kLevels - 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MRZReadTesseract)->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MRZTesseract)->DenseRange(0, kLevels - 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
