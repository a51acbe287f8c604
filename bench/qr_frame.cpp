// Reading a QR code in a 1280 × 720 BGRA camera frame: our metadata output's reading of a frame
// (what its worker runs for each frame) beside a bare zxing-cpp call with the same options on
// the same bytes, in the same run. The frame's bytes go to the decoder where they lie.
//
// BM_QRFrame/ours   AVCaptureMetadataOutput::readFrame (QR only, whole frame): decode, then the
//                   code objects with normalised bounds and corners
// BM_QRFrame/zxing  ZXing::ReadBarcodes on an ImageView of the frame (BGRX, its stride)

#include <benchmark/benchmark.h>

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <vector>

#include "platform/camera/metadata_output.h"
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
