// Frame preparation for the document models: a 1920 × 1080 BGRA frame to the 320 × 320
// aspect-filled model input and the 224 × 224 normalised quality array.
//
// BM_Preprocess/ours       the capture code (shared context, Lanczos resize, crops, arrays)
// BM_Preprocess/reference  a plain textbook separable Lanczos-3 in floating point, same sizes
//                          (OpenCV is not part of this build, so it is not the reference here)
// BM_FrameJudgement/<pack> the whole per-frame judgement with a stand-in pack: items per second
//                          is frames per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "capture/document_model_processor.h"
#include "capture/image_preprocessing.h"
#include "platform/camera/frame_source.h"
#include "testkit/modelpacks/heuristics.h"

using namespace tvx;
using namespace tvx::platform;

namespace {

const PixelBuffer& frame() {
    static const PixelBuffer f = [] {
        SyntheticDocumentScene s;
        s.width = 1920;
        s.height = 1080;
        s.document = CaptureRect(0.36, 0.25, 0.28, 0.5);
        const auto& c = modelpacks::classMarkerColours()[0];
        s.markerColour = std::array<std::uint8_t, 3>{c[0], c[1], c[2]};
        return renderSyntheticDocument(s);
    }();
    return f;
}

// The detected card in model-input pixels (what the quality patch is cut around).
const MLRect kBox{100, 70, 120, 180};

void BM_Preprocess_ours(benchmark::State& state) {
    for (auto _ : state) {
        auto input = resizePixelBufferAspectFill(frame(), 320, 320);
        auto patch = prepareQualityInput224(*input, frame(), false, kBox);
        auto array = makeNormalizedMultiArray(patch, NormalizedArrayKind::k224);
        benchmark::DoNotOptimize(array);
    }
}

// --- plain reference ----------------------------------------------------------------------------

double sinc(double x) {
    if (x == 0) return 1;
    const double p = M_PI * x;
    return std::sin(p) / p;
}
double lanczos(double x) { return std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0; }

// Resamples src (w × h, 4 channels, floats) to ow × oh with scale factors and a source offset.
std::vector<float> resample(const std::vector<float>& src, int w, int h, int ow, int oh, double sx, double sy,
                            double ox, double oy) {
    std::vector<float> tmp(static_cast<std::size_t>(ow) * h * 4), out(static_cast<std::size_t>(ow) * oh * 4);
    auto pass = [](const float* in, int inLen, int inStride, float* o, int outLen, int outStride, double scale,
                   double offset, int lines, int lineStrideIn, int lineStrideOut) {
        const double support = 3 * std::max(1.0, 1 / scale);
        for (int i = 0; i < outLen; ++i) {
            const double centre = (i + 0.5 + offset) / scale - 0.5;
            const int a = std::max(0, static_cast<int>(std::floor(centre - support)));
            const int b = std::min(inLen - 1, static_cast<int>(std::ceil(centre + support)));
            std::vector<double> wts;
            double sum = 0;
            for (int k = a; k <= b; ++k) {
                wts.push_back(lanczos((k - centre) / std::max(1.0, 1 / scale)));
                sum += wts.back();
            }
            for (int line = 0; line < lines; ++line)
                for (int c = 0; c < 4; ++c) {
                    double acc = 0;
                    for (int k = a; k <= b; ++k)
                        acc += wts[static_cast<std::size_t>(k - a)] * in[line * lineStrideIn + k * inStride + c];
                    o[line * lineStrideOut + i * outStride + c] = static_cast<float>(acc / sum);
                }
        }
    };
    pass(src.data(), w, 4, tmp.data(), ow, 4, sx, ox, h, w * 4, ow * 4);
    // Vertical pass: lines are columns.
    pass(tmp.data(), h, ow * 4, out.data(), oh, ow * 4, sy, oy, ow, 4, 4);
    return out;
}

void BM_Preprocess_reference(benchmark::State& state) {
    const PixelBuffer& f = frame();
    const int w = f.width(), h = f.height();
    for (auto _ : state) {
        std::vector<float> src(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 4; ++x) src[static_cast<std::size_t>(y) * w * 4 + x] = f.row(y)[x];
        const double s = std::max(320.0 / w, 320.0 / h);
        const double ox = (w * s - 320) / 2, oy = (h * s - 320) / 2;
        auto input = resample(src, w, h, 320, 320, s, s, ox, oy);
        // The square patch around the box, stretched to 224, then RGB / 255.
        const int side = static_cast<int>(std::lround(1.15 * std::max(kBox.width(), kBox.height())));
        const int px = static_cast<int>(std::lround(kBox.midX() - side / 2.0));
        const int py = static_cast<int>(std::lround(kBox.midY() - side / 2.0));
        std::vector<float> patch(static_cast<std::size_t>(side) * side * 4);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side * 4; ++x)
                patch[static_cast<std::size_t>(y) * side * 4 + x] = input[static_cast<std::size_t>(py + y) * 320 * 4 + px * 4 + x];
        auto small = resample(patch, side, side, 224, 224, 224.0 / side, 224.0 / side, 0, 0);
        std::vector<float> array(224 * 224 * 3);
        for (int i = 0; i < 224 * 224; ++i)
            for (int c = 0; c < 3; ++c) array[static_cast<std::size_t>(i) * 3 + c] = small[static_cast<std::size_t>(i) * 4 + 2 - c] / 255.0f;
        benchmark::DoNotOptimize(array);
    }
}

void judgement(benchmark::State& state, TVXAIModelGroup group) {
    auto processor = TVXOCRCoreMLProcessor::create(std::make_shared<MLProcessingPipeline>(), makeAIModelProvider(group),
                                                   [](std::function<void()> f) { f(); });
    AVCaptureVideoPreviewLayer layer;
    layer.setBounds({0, 0, 390, 844});
    layer.setVideoDimensions({1920, 1080});
    layer.setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    DocumentFrameContext context;
    context.modelGroup = group;
    context.areaObjectRect = MLRect(30, 300, 330, 210);
    for (auto _ : state) benchmark::DoNotOptimize(processor->processFrame(frame(), layer, context));
    state.SetItemsProcessed(state.iterations());
}

void BM_FrameJudgement_vietnam(benchmark::State& s) { judgement(s, TVXAIModelGroup::vietnam); }
void BM_FrameJudgement_philippines(benchmark::State& s) { judgement(s, TVXAIModelGroup::philippines); }

}  // namespace

BENCHMARK(BM_Preprocess_ours)->Name("BM_Preprocess/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preprocess_reference)->Name("BM_Preprocess/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameJudgement_vietnam)->Name("BM_FrameJudgement/vietnam")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameJudgement_philippines)->Name("BM_FrameJudgement/philippines")->Unit(benchmark::kMillisecond);
