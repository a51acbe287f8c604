// Frame preparation for the document models: a 1920 × 1080 or 1280 × 720 BGRA frame to the
// 320 × 320 aspect-filled model input and the 224 × 224 normalised quality array.
//
// BM_Preprocess/ours/W/H      the capture code (shared context, Lanczos resize, crops, arrays)
// BM_Preprocess/opencv/W/H    the same steps with OpenCV on one thread: the centre square cut
//                             from the frame and cv::resize (INTER_AREA) to 320, the patch cut
//                             and resized to 224, cvtColor to RGB, convertTo float / 255. Built
//                             only when OpenCV's imgproc is installed (`make bench` installs it).
// BM_Preprocess/reference/W/H a plain textbook separable Lanczos-3 in floating point, same sizes
// BM_FrameJudgement/<pack>    the whole per-frame judgement with a stand-in pack: items per
//                             second is frames per second. The judgement runs on the processor's
//                             queue while the caller waits, so the time is real time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "capture/document_model_processor.h"
#include "capture/image_preprocessing.h"
#include "platform/camera/frame_source.h"
#include "testkit/modelpacks/heuristics.h"

#if TVX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace tvx;
using namespace tvx::platform;

namespace {

PixelBuffer makeFrame(int width, int height) {
    SyntheticDocumentScene s;
    s.width = width;
    s.height = height;
    s.document = CaptureRect(0.36, 0.25, 0.28, 0.5);
    const auto& c = modelpacks::classMarkerColours()[0];
    s.markerColour = std::array<std::uint8_t, 3>{c[0], c[1], c[2]};
    return renderSyntheticDocument(s);
}

const PixelBuffer& frame(int width = 1920) {
    static const PixelBuffer hd = makeFrame(1920, 1080);
    static const PixelBuffer sd = makeFrame(1280, 720);
    return width == 1280 ? sd : hd;
}

// The detected card in model-input pixels (what the quality patch is cut around).
const MLRect kBox{100, 70, 120, 180};

void BM_Preprocess_ours(benchmark::State& state) {
    const PixelBuffer& f = frame(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto input = resizePixelBufferAspectFill(f, 320, 320);
        auto patch = prepareQualityInput224(*input, f, false, kBox);
        auto array = makeNormalizedMultiArray(patch, NormalizedArrayKind::k224);
        benchmark::DoNotOptimize(array);
    }
}

#if TVX_BENCH_OPENCV
// The same steps written with OpenCV: the frame's bytes wrapped (no copy), the centre square
// resized by pixel area, the patch around the box resized, then RGB floats / 255.
void BM_Preprocess_opencv(benchmark::State& state) {
    cv::setNumThreads(1);
    const PixelBuffer& f = frame(static_cast<int>(state.range(0)));
    const cv::Mat bgra(f.height(), f.width(), CV_8UC4, const_cast<std::uint8_t*>(f.data()), f.bytesPerRow());
    const int side = std::min(f.width(), f.height());
    const cv::Rect centre((f.width() - side) / 2, (f.height() - side) / 2, side, side);
    const auto rect = squareCropRect(kBox, MLRect(0, 0, 320, 320), 1.15, 32);
    const int x0 = static_cast<int>(std::lround(rect->minX())), y0 = static_cast<int>(std::lround(rect->minY()));
    const cv::Rect patchRect(x0, y0, static_cast<int>(std::lround(rect->maxX())) - x0,
                             static_cast<int>(std::lround(rect->maxY())) - y0);
    for (auto _ : state) {
        cv::Mat input, small, rgb, array;
        cv::resize(bgra(centre), input, cv::Size(320, 320), 0, 0, cv::INTER_AREA);
        cv::resize(input(patchRect), small, cv::Size(224, 224), 0, 0, cv::INTER_AREA);
        cv::cvtColor(small, rgb, cv::COLOR_BGRA2RGB);
        rgb.convertTo(array, CV_32FC3, 1.0 / 255.0);
        benchmark::DoNotOptimize(array.data);
    }
}
#endif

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
    const PixelBuffer& f = frame(static_cast<int>(state.range(0)));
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

BENCHMARK(BM_Preprocess_ours)->Name("BM_Preprocess/ours")->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);
#if TVX_BENCH_OPENCV
BENCHMARK(BM_Preprocess_opencv)->Name("BM_Preprocess/opencv")->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_Preprocess_reference)->Name("BM_Preprocess/reference")->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameJudgement_vietnam)->Name("BM_FrameJudgement/vietnam")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameJudgement_philippines)->Name("BM_FrameJudgement/philippines")->Unit(benchmark::kMillisecond)->UseRealTime();
