// Reading a QR code in a 1280 × 720 BGRA camera frame: our metadata output's reading of a frame
// (what its worker runs for each frame) beside a bare zxing-cpp call with the same options on
// the same bytes, in the same run. The frame's bytes go to the decoder where they lie.
//
// BM_QRFrame/ours         AVCaptureMetadataOutput::readFrame (QR only, whole frame): decode, then
//                         the code objects with normalised bounds and corners
// BM_QRFrame/zxing        ZXing::ReadBarcodes on an ImageView of the frame (BGRX, its stride)
// BM_QRFrameNoCode/...    the same two on a frame without a code: a document card with its printed
//                         zone and a fine pattern (where our reader may take its second look)
// BM_QRDenseFrames/...    a table of dense codes (versions 20–25) at 2.2–2.8 pixels per module,
//                         sharp or blurred, clean or noisy, straight or turned: the share read
//                         right ("read") and read wrong ("wrong") by each, and the time per frame

#include <benchmark/benchmark.h>

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "platform/camera/metadata_output.h"
#include "testkit/fixtures/mrz_band.h"
#include "testkit/fixtures/qr_frames.h"

using namespace tvx;
using namespace tvx::platform;

namespace {

const PixelBuffer& frame() {
    static const PixelBuffer f = [] {
        testkit::QRFramePlacement placement;
        placement.frameWidth = 1280;
        placement.frameHeight = 720;
        placement.modulePixels = 6;
        placement.angleDegrees = 7;
        placement.noiseAmplitude = 12;
        return testkit::renderQRFrame(testkit::qrMatrixFixture("vn_id_card"), placement);
    }();
    return f;
}

const PixelBuffer& noCodeFrame() {
    static const PixelBuffer f = [] {
        testkit::MRZBandScene scene;
        scene.lines = testkit::td3SpecimenLines();
        scene.cardPattern = true;
        return testkit::renderMRZDocumentFrame(scene, testkit::mrzDegradationLevel(1));
    }();
    return f;
}

struct DenseFrame {
    PixelBuffer frame;
    Bytes payload;
};

const std::vector<DenseFrame>& denseFrames() {
    static const std::vector<DenseFrame> frames = [] {
        std::vector<DenseFrame> all;
        std::uint32_t seed = 1;
        for (const char* name : {"dense_v20", "dense_v22", "dense_v25"})
            for (double module : {2.2, 2.5, 2.8})
                for (double angle : {0.0, 7.0, 30.0})
                    for (double blur : {0.0, 0.6})
                        for (int noise : {0, 16}) {
                            const auto& code = testkit::qrMatrixFixture(name);
                            testkit::QRFramePlacement p;
                            p.modulePixels = module;
                            p.angleDegrees = angle;
                            p.blurSigma = blur;
                            p.noiseAmplitude = noise;
                            p.noiseSeed = ++seed;
                            p.centerX = 0.4 + 0.05 * (seed % 5);
                            p.centerY = 0.45 + 0.03 * (seed % 3);
                            all.push_back({testkit::renderQRFrame(code, p), code.payload});
                        }
        return all;
    }();
    return frames;
}

ZXing::DecodeHints zxingHints() {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true).setTryRotate(true);
    return hints;
}

std::vector<Bytes> zxingRead(const PixelBuffer& f) {
    const ZXing::ImageView view(f.data(), f.width(), f.height(), ZXing::ImageFormat::BGRX,
                                static_cast<int>(f.bytesPerRow()));
    std::vector<Bytes> payloads;
    for (const auto& result : ZXing::ReadBarcodes(view, zxingHints()))
        if (result.isValid()) payloads.emplace_back(result.bytes().begin(), result.bytes().end());
    return payloads;
}

std::vector<Bytes> ourRead(AVCaptureMetadataOutput& output, const PixelBuffer& f) {
    std::vector<Bytes> payloads;
    for (const auto& object : output.readFrame(f))
        if (auto code = std::dynamic_pointer_cast<const AVMetadataMachineReadableCodeObject>(object);
            code && code->stringValue())
            payloads.emplace_back(code->stringValue()->begin(), code->stringValue()->end());
    return payloads;
}

void countReads(benchmark::State& state, const std::function<std::vector<Bytes>(const PixelBuffer&)>& read) {
    const auto& frames = denseFrames();  // drawn before the clock runs
    int right = 0, wrong = 0;
    double seconds = 0;
    for (auto _ : state) {
        right = wrong = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& dense : frames)
            for (const auto& payload : read(dense.frame)) (payload == dense.payload ? right : wrong) += 1;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const auto n = static_cast<double>(frames.size());
    state.counters["read"] = right / n;
    state.counters["wrong"] = wrong / n;
    state.counters["ms_per_frame"] = seconds * 1000 / n;
}

void BM_QRDenseFrames_ours(benchmark::State& state) {
    auto output = std::make_shared<AVCaptureMetadataOutput>();
    output->setMetadataObjectTypes({AVMetadataObjectTypeQRCode});
    countReads(state, [&](const PixelBuffer& f) { return ourRead(*output, f); });
}

void BM_QRDenseFrames_zxing(benchmark::State& state) { countReads(state, zxingRead); }

void BM_QRFrameNoCode_ours(benchmark::State& state) {
    auto output = std::make_shared<AVCaptureMetadataOutput>();
    output->setMetadataObjectTypes({AVMetadataObjectTypeQRCode});
    const PixelBuffer& f = noCodeFrame();
    for (auto _ : state) {
        auto objects = output->readFrame(f);
        if (!objects.empty()) state.SkipWithError("a code was read where there is none");
        benchmark::DoNotOptimize(objects);
    }
}

void BM_QRFrameNoCode_zxing(benchmark::State& state) {
    const PixelBuffer& f = noCodeFrame();
    for (auto _ : state) {
        auto payloads = zxingRead(f);
        if (!payloads.empty()) state.SkipWithError("a code was read where there is none");
        benchmark::DoNotOptimize(payloads);
    }
}

void BM_QRFrame_ours(benchmark::State& state) {
    auto output = std::make_shared<AVCaptureMetadataOutput>();
    output->setMetadataObjectTypes({AVMetadataObjectTypeQRCode});
    const PixelBuffer& f = frame();
    for (auto _ : state) {
        auto objects = output->readFrame(f);
        if (objects.size() != 1) state.SkipWithError("the code was not read");
        benchmark::DoNotOptimize(objects);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_QRFrame_zxing(benchmark::State& state) {
    const PixelBuffer& f = frame();
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true).setTryRotate(true);
    for (auto _ : state) {
        const ZXing::ImageView view(f.data(), f.width(), f.height(), ZXing::ImageFormat::BGRX,
                                    static_cast<int>(f.bytesPerRow()));
        auto results = ZXing::ReadBarcodes(view, hints);
        if (results.size() != 1) state.SkipWithError("the code was not read");
        benchmark::DoNotOptimize(results);
    }
    state.SetItemsProcessed(state.iterations());
}

// On a shared machine single runs vary: each side runs several times and the fastest counts.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_QRFrame_ours)->Name("BM_QRFrame/ours")->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(BM_QRFrame_zxing)->Name("BM_QRFrame/zxing")->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(BM_QRFrameNoCode_ours)->Name("BM_QRFrameNoCode/ours")->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(BM_QRFrameNoCode_zxing)->Name("BM_QRFrameNoCode/zxing")->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", fastest);
BENCHMARK(BM_QRDenseFrames_ours)->Name("BM_QRDenseFrames/ours")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QRDenseFrames_zxing)->Name("BM_QRDenseFrames/zxing")->Unit(benchmark::kMillisecond)->Iterations(1);
