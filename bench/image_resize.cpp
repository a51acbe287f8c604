// Lanczos resize of a camera frame to the model input sizes, beside a plain reference: the same
// kernel evaluated for every tap of every pixel in floating point (separable, no precomputed
// weights), as a straightforward implementation would do it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/image/resize.h"

using namespace tvx::platform;

namespace {
// Fills a w × h buffer with pseudo-random bytes, four per pixel (w * 4 per row). The fixed seed 7
// makes each call give the same picture, so both resizers always work on identical data.
PixelBuffer frame(int w, int h) {
    std::mt19937 rng(7);
    PixelBuffer p(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w * 4; ++x) p.row(y)[x] = static_cast<std::uint8_t>(rng());
    }
    return p;
}

// Resizes in two separable passes: horizontally into a float buffer of w columns by the source
// height, then vertically into the w × h output. Each tap's Lanczos weight is computed on the spot
// rather than taken from a table.
PixelBuffer plainResize(const PixelBuffer& src, int w, int h) {
    const double sx = static_cast<double>(w) / src.width(), sy = static_cast<double>(h) / src.height();
    // When shrinking, the kernel is widened by the inverse scale. For 1920 → 320, sx = 1/6 and fx
    // = 6, so the three lobes reach 3 · 6 = 18 source pixels on each side. When enlarging, the
    // factor stays 1.
    const double fx = std::max(1.0, 1 / sx), fy = std::max(1.0, 1 / sy);
    std::vector<float> mid(static_cast<std::size_t>(w) * src.height() * 4);
    for (int y = 0; y < src.height(); ++y) {
        for (int ox = 0; ox < w; ++ox) {
            // The output pixel's centre in source coordinates: at scale 1/6, ox = 0 maps to 0.5 ·
            // 6 = 3.0.
            const double c = (ox + 0.5) / sx;
            double acc[4] = {}, total = 0;
            // The tap window is clipped to the image, so pixels near an edge use fewer taps.
            // Dividing by total below scales the remaining weights back to a sum of one.
            for (int x = std::max(0, static_cast<int>(c - 3 * fx)); x < std::min(src.width(), static_cast<int>(c + 3 * fx) + 1); ++x) {
                double k = lanczos3((x + 0.5 - c) / fx);
                for (int ch = 0; ch < 4; ++ch) acc[ch] += k * src.pixel(x, y)[ch];
                total += k;
            }
            for (int ch = 0; ch < 4; ++ch) mid[(static_cast<std::size_t>(y) * w + ox) * 4 + ch] = static_cast<float>(acc[ch] / total);
        }
    }
    PixelBuffer out(w, h);
    for (int oy = 0; oy < h; ++oy) {
        // The vertical pass reads mid, whose rows are still source rows but whose columns are
        // already output columns.
        const double c = (oy + 0.5) / sy;
        for (int ox = 0; ox < w; ++ox) {
            double acc[4] = {}, total = 0;
            for (int y = std::max(0, static_cast<int>(c - 3 * fy)); y < std::min(src.height(), static_cast<int>(c + 3 * fy) + 1); ++y) {
                double k = lanczos3((y + 0.5 - c) / fy);
                for (int ch = 0; ch < 4; ++ch) acc[ch] += k * mid[(static_cast<std::size_t>(y) * w + ox) * 4 + ch];
                total += k;
            }
            for (int ch = 0; ch < 4; ++ch) {
                // The negative lobes can push a sum past the byte range, so it is rounded and
                // clamped to 0..255.
                out.pixel(ox, oy)[ch] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[ch] / total), 0L, 255L));
            }
        }
    }
    return out;
}

// Built once on first use, so generating the frame stays out of the timed loops.
const PixelBuffer& hdFrame() {
    static const PixelBuffer f = frame(1920, 1080);
    return f;
}
}  // namespace

static void BM_ResizeLanczos_1080p_to_320(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(resizeLanczos(hdFrame(), 320, 320));
}
BENCHMARK(BM_ResizeLanczos_1080p_to_320)->Unit(benchmark::kMillisecond);

static void BM_PlainReference_1080p_to_320(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(plainResize(hdFrame(), 320, 320));
}
BENCHMARK(BM_PlainReference_1080p_to_320)->Unit(benchmark::kMillisecond);

static void BM_ResizeLanczos_AspectFill_1080p_to_224(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(resizeLanczos(hdFrame(), 224, 224, ResizeMode::aspectFill));
}
BENCHMARK(BM_ResizeLanczos_AspectFill_1080p_to_224)->Unit(benchmark::kMillisecond);

static void BM_ResizeLanczos_Enlarge_320_to_1024(benchmark::State& state) {
    // The 320 × 320 source is generated once and reused across iterations.
    static const PixelBuffer small = frame(320, 320);
    for (auto _ : state) benchmark::DoNotOptimize(resizeLanczos(small, 1024, 1024));
}
BENCHMARK(BM_ResizeLanczos_Enlarge_320_to_1024)->Unit(benchmark::kMillisecond);

static void BM_PlainReference_Enlarge_320_to_1024(benchmark::State& state) {
    static const PixelBuffer small = frame(320, 320);
    for (auto _ : state) benchmark::DoNotOptimize(plainResize(small, 1024, 1024));
}
BENCHMARK(BM_PlainReference_Enlarge_320_to_1024)->Unit(benchmark::kMillisecond);
