/*
 * Runs text-recognition requests through one process-wide, swappable backend and supplies three
 * backends: Tesseract over a grey crop, a standard one that routes by content, and a scripted one
 * for tests. The request handler turns each request's settings into options, asks the current
 * backend, stores the lines or clears them on error, then calls the request's completion. A
 * normalised region of interest is clamped, turned into whole pixels and cut out as a grey crop.
 * recognizeRegion maps each line's crop-pixel box back to normalised coordinates of the whole
 * frame.
 */
#include "platform/vision/text_recognition.h"

#include <dlfcn.h>
#include <tesseract/baseapi.h>

#include "platform/vision/ocrb_line_recognition.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tvx::platform {

namespace {

// Guards the installed backend. Both current() and setCurrent() take it, so a swap cannot race
// with the lazy creation of the standard backend.
std::mutex backendMutex;
// A function-local static is built on first use, whatever order static objects of other files are
// built in. It stays empty until current() or setCurrent() fills it.
std::shared_ptr<TextRecognitionBackend>& installedBackend() {
    static std::shared_ptr<TextRecognitionBackend> backend;
    return backend;
}

// Drops trailing newlines, carriage returns and spaces, and leading spaces only. "  P<UTO\n"
// becomes "P<UTO". Null text gives an empty line, which recognizeGrey skips.
std::string trimmedLine(const char* text) {
    std::string line = text ? text : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    std::size_t start = 0;
    while (start < line.size() && line[start] == ' ') ++start;
    return line.substr(start);
}

// The engine parallelises with OpenMP. On a busy machine its spinning worker threads starve each
// other, so the calling thread lets the runtime size each team by the free processors.
void adaptThreadTeamsToLoad() {
    using SetDynamic = void (*)(int);
    // The symbol is looked up at run time, so without a loaded OpenMP runtime the pointer is null
    // and nothing is done, and there is no link-time tie to OpenMP.
    if (auto setDynamic = reinterpret_cast<SetDynamic>(dlsym(RTLD_DEFAULT, "omp_set_dynamic"))) setDynamic(1);
}

// The engine of the calling thread, made on first use per data folder.
tesseract::TessBaseAPI* threadEngine(const std::optional<std::string>& tessdata, std::string& failure) {
    // Each thread owns its engines, so SetImage and Recognize need no lock, and an engine lives
    // until its thread ends. The key is the data folder, with no folder stored under an empty key.
    thread_local std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> engines;
    const std::string key = tessdata.value_or("");
    auto it = engines.find(key);
    if (it != engines.end()) return it->second.get();
    // This is reached only when no engine exists yet, so it runs once per thread and folder.
    adaptThreadTeamsToLoad();
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    // Dictionaries off: the zone is not language, and the engine must not correct it.
    const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
    const std::vector<std::string> values{"0", "0"};
    // Init returns non-zero on failure. The engine is then dropped without being cached, so the
    // next call tries again.
    if (engine->Init(tessdata ? tessdata->c_str() : nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
                     &values, false) != 0) {
        failure = "The text recognition engine could not be started (English model missing)";
        return nullptr;
    }
    engine->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    engine->SetVariable("tessedit_char_whitelist", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<");
    // Sends the engine's diagnostic output nowhere.
    engine->SetVariable("debug_file", "/dev/null");
    // The pointer is taken before the move. The map owns the engine from then on, and map nodes do
    // not move, so the pointer stays valid.
    auto* raw = engine.get();
    engines.emplace(key, std::move(engine));
    return raw;
}

}  // namespace

// Copies at most `count` candidates, best first. A count of zero or no candidates gives an empty
// list.
std::vector<VNRecognizedText> VNRecognizedTextObservation::topCandidates(std::size_t count) const {
    std::vector<VNRecognizedText> out(candidates.begin(), candidates.begin() + std::min(count, candidates.size()));
    return out;
}

// A non-finite edge falls back to the frame's edge: a min to 0, a max to 1. For x = -0.2 and width
// 0.5, minX clamps to 0 and maxX is 0.3, giving 0 … 0.3. An inverted result keeps its clamped
// origin with zero size.
CaptureRect clampedRegionOfInterest(CaptureRect region) {
    auto finite = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
    double x0 = std::clamp(finite(region.minX(), 0), 0.0, 1.0);
    double y0 = std::clamp(finite(region.minY(), 0), 0.0, 1.0);
    double x1 = std::clamp(finite(region.maxX(), 1), 0.0, 1.0);
    double y1 = std::clamp(finite(region.maxY(), 1), 0.0, 1.0);
    if (x1 <= x0 || y1 <= y0) return CaptureRect(x0, y0, 0, 0);
    return CaptureRect(x0, y0, x1 - x0, y1 - y0);
}

// Min edges are floored and max edges ceiled, so the pixels cover the whole region. On a
// 100-pixel-wide frame, 0.123 … 0.456 gives x0 12 and x1 46, a width of 34.
PixelRect regionInPixels(CaptureRect region, int width, int height) {
    CaptureRect r = clampedRegionOfInterest(region);
    if (r.isEmpty() || width <= 0 || height <= 0) return PixelRect{};
    int x0 = static_cast<int>(std::floor(r.minX() * width));
    int y0 = static_cast<int>(std::floor(r.minY() * height));
    int x1 = static_cast<int>(std::ceil(r.maxX() * width));
    int y1 = static_cast<int>(std::ceil(r.maxY() * height));
    x0 = std::clamp(x0, 0, width);
    x1 = std::clamp(x1, 0, width);
    y0 = std::clamp(y0, 0, height);
    y1 = std::clamp(y1, 0, height);
    return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

// An empty region gives an empty buffer. Otherwise each crop pixel is read from the frame at the
// rectangle's offset: grey is copied, and colour formats are reduced to luma.
PixelBuffer greyCrop(const PixelBuffer& frame, CaptureRect region) {
    PixelRect rect = regionInPixels(region, frame.width(), frame.height());
    if (rect.empty()) return PixelBuffer();
    PixelBuffer grey(rect.width, rect.height, PixelFormat::gray8);
    const bool isGrey = frame.format() == PixelFormat::gray8;
    for (int y = 0; y < rect.height; ++y) {
        std::uint8_t* out = grey.row(y);
        for (int x = 0; x < rect.width; ++x) {
            const std::uint8_t* p = frame.pixel(rect.x + x, rect.y + y);
            if (isGrey) {
                out[x] = p[0];
                continue;
            }
            // The weights sum to 1024, so white (255, 255, 255) stays 255, and adding 512 before
            // the shift rounds to nearest.
            int r = 0, g = 0, b = 0;
            switch (frame.format()) {
                case PixelFormat::bgra32: b = p[0], g = p[1], r = p[2]; break;
                case PixelFormat::rgba32: r = p[0], g = p[1], b = p[2]; break;
                case PixelFormat::argb32: r = p[1], g = p[2], b = p[3]; break;
                case PixelFormat::gray8: break;
            }
            // Integer luma (0.299, 0.587, 0.114 in 1/1024ths).
            out[x] = static_cast<std::uint8_t>((306 * r + 601 * g + 117 * b + 512) >> 10);
        }
    }
    return grey;
}

// Creates the standard backend when none is installed, including after setCurrent(nullptr). The
// caller's shared pointer keeps the backend alive even if another is installed meanwhile.
std::shared_ptr<TextRecognitionBackend> TextRecognitionBackend::current() {
    std::lock_guard<std::mutex> lock(backendMutex);
    auto& backend = installedBackend();
    if (!backend) backend = std::make_shared<StandardTextRecognitionBackend>();
    return backend;
}

void TextRecognitionBackend::setCurrent(std::shared_ptr<TextRecognitionBackend> backend) {
    std::lock_guard<std::mutex> lock(backendMutex);
    installedBackend() = std::move(backend);
}

VNImageRequestHandler::VNImageRequestHandler(std::shared_ptr<const PixelBuffer> frame, CGImagePropertyOrientation)
    : frame_(std::move(frame)) {}

// The empty-frame check throws before any request runs. The backend is fetched once, so every
// request of one call uses the same backend. Null requests are skipped and get no completion.
void VNImageRequestHandler::perform(const std::vector<std::shared_ptr<VNRecognizeTextRequest>>& requests) {
    if (!frame_ || frame_->empty()) throw TextRecognitionError("The image has no pixels");
    auto backend = TextRecognitionBackend::current();
    for (const auto& request : requests) {
        if (!request) continue;
        TextRecognitionOptions options{request->recognitionLevel, request->usesLanguageCorrection,
                                       request->customWords, request->regionOfInterest, request->textContent};
        auto outcome = backend->recognize(*frame_, options);
        ErrorPtr error;
        if (outcome.ok()) {
            request->results_ = std::move(outcome).value();
        } else {
            request->results_.clear();
            error = outcome.error();
        }
        // On success `error` stays null, so the completion tells failure from success by it.
        if (request->completion_) request->completion_(*request, error);
    }
}

// ---- Tesseract --------------------------------------------------------------------------------

TesseractTextRecognitionBackend::TesseractTextRecognitionBackend(std::optional<std::string> tessdata)
    : tessdata_(std::move(tessdata)) {}

// An empty or non-grey image gives success with no lines, not an error.
Result<std::vector<VNRecognizedTextObservation>> TesseractTextRecognitionBackend::recognizeGrey(const PixelBuffer& grey) {
    using Lines = std::vector<VNRecognizedTextObservation>;
    if (grey.empty() || grey.format() != PixelFormat::gray8) return Result<Lines>::success({});
    std::string failure;
    auto* engine = threadEngine(tessdata_, failure);
    if (!engine) return Result<Lines>::failure(makeError<TextRecognitionError>(failure));
    engine->SetImage(grey.data(), grey.width(), grey.height(), 1, static_cast<int>(grey.bytesPerRow()));
    if (engine->Recognize(nullptr) != 0) {
        // The engine is cleared on failure as on success, so the thread's next image starts from a
        // clean engine.
        engine->Clear();
        return Result<Lines>::failure(makeError<TextRecognitionError>("Text recognition failed"));
    }
    Lines lines;
    // The iterator can be null when nothing was found; unique_ptr deletes it either way.
    std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            std::string line = trimmedLine(text.get());
            // Inside do-while, `continue` jumps to the condition, so the iterator still advances
            // past a blank line.
            if (line.empty()) continue;
            VNRecognizedTextObservation observation;
            // The engine's 0–100 confidence is scaled to 0–1.
            observation.candidates.push_back({line, it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f});
            int left = 0, top = 0, right = 0, bottom = 0;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) {
                // The box is in crop pixels; recognizeRegion normalises it. When no box is given,
                // the default rectangle stays.
                observation.boundingBox = CaptureRect(left, top, right - left, bottom - top);
            }
            lines.push_back(std::move(observation));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    engine->Clear();
    return Result<Lines>::success(std::move(lines));
}

// The rectangle comes from the same regionInPixels call greyCrop makes, so its offset matches the
// crop. On a 1000-pixel-wide frame cropped from x 200, a box at x 50 with width 300 becomes x
// 0.25, width 0.3.
Result<std::vector<VNRecognizedTextObservation>> recognizeRegion(
    const PixelBuffer& frame, CaptureRect region,
    const std::function<Result<std::vector<VNRecognizedTextObservation>>(const PixelBuffer& grey)>& readGrey) {
    const PixelRect rect = regionInPixels(region, frame.width(), frame.height());
    auto outcome = readGrey(greyCrop(frame, region));
    if (!outcome.ok()) return outcome;
    auto lines = std::move(outcome).value();
    for (auto& line : lines) {
        auto& box = line.boundingBox;
        box = CaptureRect((rect.x + box.minX()) / frame.width(), (rect.y + box.minY()) / frame.height(),
                          box.width() / frame.width(), box.height() / frame.height());
    }
    return Result<std::vector<VNRecognizedTextObservation>>::success(std::move(lines));
}

Result<std::vector<VNRecognizedTextObservation>> TesseractTextRecognitionBackend::recognize(
    const PixelBuffer& frame, const TextRecognitionOptions& options) {
    // Captures `this`; the call is synchronous, so the backend outlives the lambda.
    return recognizeRegion(frame, options.regionOfInterest, [this](const PixelBuffer& grey) { return recognizeGrey(grey); });
}

// ---- standard ---------------------------------------------------------------------------------

StandardTextRecognitionBackend::StandardTextRecognitionBackend()
    : general_(std::make_shared<TesseractTextRecognitionBackend>()),
      machineReadable_(std::make_shared<OCRBLineRecognitionBackend>()) {}

Result<std::vector<VNRecognizedTextObservation>> StandardTextRecognitionBackend::recognize(
    const PixelBuffer& frame, const TextRecognitionOptions& options) {
    // Only `content` chooses the backend; every option is passed on unchanged.
    if (options.content == VNTextContent::machineReadableZone) return machineReadable_->recognize(frame, options);
    return general_->recognize(frame, options);
}

// ---- scripted ---------------------------------------------------------------------------------

void ScriptedTextRecognitionBackend::enqueue(std::vector<std::string> lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.push_back(Answer{std::move(lines), std::nullopt});
}

void ScriptedTextRecognitionBackend::enqueueError(std::string description) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.push_back(Answer{{}, std::move(description)});
}

void ScriptedTextRecognitionBackend::setFallback(std::vector<std::string> lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(lines);
}

// The call is recorded before an answer is chosen, so errors and fallbacks are recorded too.
// Observations are built after the lock is released.
Result<std::vector<VNRecognizedTextObservation>> ScriptedTextRecognitionBackend::recognize(
    const PixelBuffer& frame, const TextRecognitionOptions& options) {
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(Call{frame.width(), frame.height(), options, Clock::current()->now()});
        if (script_.empty()) {
            // The fallback is copied, not consumed, so it repeats for every later call.
            answer.lines = fallback_;
        } else {
            answer = std::move(script_.front());
            script_.pop_front();
        }
    }
    using Lines = std::vector<VNRecognizedTextObservation>;
    if (answer.error) return Result<Lines>::failure(makeError<TextRecognitionError>(*answer.error));
    Lines lines;
    for (std::size_t i = 0; i < answer.lines.size(); ++i) {
        VNRecognizedTextObservation observation;
        observation.candidates.push_back({answer.lines[i], 1.0f});
        // The lines split the frame into equal horizontal bands: with 4 lines each band is 0.25
        // high, and line i starts at i/4. With no lines the loop never divides.
        observation.boundingBox = CaptureRect(0, double(i) / double(answer.lines.size()), 1,
                                              1.0 / double(answer.lines.size()));
        lines.push_back(std::move(observation));
    }
    return Result<Lines>::success(std::move(lines));
}

std::vector<ScriptedTextRecognitionBackend::Call> ScriptedTextRecognitionBackend::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, so callers can read it while recognitions continue.
    return calls_;
}

}  // namespace tvx::platform
