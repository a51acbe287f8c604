// Reading the machine-readable zone of a 1280 × 720 camera frame (an OCR-B passport zone drawn on
// a document card).
//
// BM_MRZBand/ours       the recognizer's request: crop of the widened region of interest to grey,
//                       Tesseract through the text-recognition stand-in, then line selection and
//                       parsing of the zone
// BM_MRZBand/tesseract  a bare Tesseract call on the same grey crop with the same engine settings
//                       (English model, single block, A-Z 0-9 "<", dictionaries off), lines from
//                       the text-line iterator

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <tesseract/baseapi.h>

#include <memory>

#include "nfc/step/mrz_parsing.h"
#include "platform/vision/text_recognition.h"
#include "testkit/fixtures/mrz_band.h"

using namespace tvx;
using namespace tvx::platform;

namespace {

testkit::MRZBandScene scene() {
    testkit::MRZBandScene s;
    s.lines = testkit::td3SpecimenLines();
    return s;
}

const std::shared_ptr<const PixelBuffer>& frame() {
    static const auto f = std::make_shared<const PixelBuffer>(testkit::renderMRZDocumentFrame(scene()));
    return f;
}

// The band's region widened as the recognizer widens the scanning frame (0.05 on each side).
CaptureRect region() {
    auto band = testkit::mrzBandRegion(scene());
    return CaptureRect(band.minX() - 0.05, band.minY() - 0.05, band.width() + 0.1, band.height() + 0.1);
}

// Both sides let the thread-team size follow the machine's load (a busy machine otherwise makes
// the engine's spinning threads the whole measurement).
void adaptTeams() {
    using SetDynamic = void (*)(int);
    if (auto set = reinterpret_cast<SetDynamic>(dlsym(RTLD_DEFAULT, "omp_set_dynamic"))) set(1);
}

void BM_MRZBand_ours(benchmark::State& state) {
    adaptTeams();
    TextRecognitionBackend::setCurrent(std::make_shared<TesseractTextRecognitionBackend>());
    const CaptureRect roi = region();
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<std::string> candidates;
        auto request = std::make_shared<VNRecognizeTextRequest>([&](VNRecognizeTextRequest& done, ErrorPtr) {
            for (const auto& observation : done.results()) candidates.push_back(observation.topCandidates(1).front().string);
        });
        request->usesLanguageCorrection = false;
        request->customWords = {"<", "<<", "<<<"};
        request->regionOfInterest = roi;
        VNImageRequestHandler(frame()).perform({request});
        auto mrz = MRZParsing::parseMRZLines(MRZParsing::selectMRZLines(candidates));
        found += mrz && mrz->documentNumber == "L898902C3";
        benchmark::DoNotOptimize(mrz);
    }
    TextRecognitionBackend::setCurrent(nullptr);
    state.counters["zones"] = benchmark::Counter(double(found) / double(state.iterations()));
}

void BM_MRZBand_tesseract(benchmark::State& state) {
    adaptTeams();
    const PixelBuffer grey = greyCrop(*frame(), region());
    tesseract::TessBaseAPI api;
    const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
    const std::vector<std::string> values{"0", "0"};
    if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        state.SkipWithError("no English model");
        return;
    }
    api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    api.SetVariable("tessedit_char_whitelist", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<");
    std::size_t lines = 0;
    for (auto _ : state) {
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
    }
    api.End();
    state.counters["lines"] = benchmark::Counter(double(lines) / double(state.iterations()));
}

}  // namespace

BENCHMARK(BM_MRZBand_ours)->Name("BM_MRZBand/ours")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_MRZBand_tesseract)->Name("BM_MRZBand/tesseract")->Unit(benchmark::kMillisecond)->MinTime(2);
