#include "platform/image/resize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tvx::platform {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSupport = 3;
constexpr int kPrecisionBits = 14;
constexpr int kOne = 1 << kPrecisionBits;

// The taps of one output sample along one axis: first source index and fixed-point weights.
struct Taps {
    int first = 0;
    int count = 0;
    std::size_t offset = 0;  // into Coefficients::weights
};

struct Coefficients {
    std::vector<Taps> taps;
    std::vector<std::int32_t> weights;
};

// Output sample i sits at (i + 0.5 + shift) / scale − 0.5 in source pixel centres.
Coefficients computeCoefficients(int inSize, int outSize, double scale, double shift) {
    Coefficients c;
    c.taps.resize(static_cast<std::size_t>(outSize));
    const double filterScale = std::max(1.0, 1.0 / scale);
    const double support = kSupport * filterScale;
    std::vector<double> w;
    for (int i = 0; i < outSize; ++i) {
        const double center = (i + 0.5 + shift) / scale;
        int first = static_cast<int>(std::floor(center - support));
        int last = static_cast<int>(std::ceil(center + support));
        first = std::max(first, 0);
        last = std::min(last, inSize);
        if (last <= first) {  // far outside: use the nearest edge pixel
            first = std::clamp(static_cast<int>(center), 0, inSize - 1);
            last = first + 1;
        }
        w.assign(static_cast<std::size_t>(last - first), 0.0);
        double total = 0;
        for (int j = first; j < last; ++j) {
            double v = lanczos3((j + 0.5 - center) / filterScale);
            w[static_cast<std::size_t>(j - first)] = v;
            total += v;
        }
        if (total == 0) {
            std::fill(w.begin(), w.end(), 0.0);
            w[static_cast<std::size_t>(std::clamp(static_cast<int>(center), first, last - 1) - first)] = 1.0;
            total = 1.0;
        }
        Taps& t = c.taps[static_cast<std::size_t>(i)];
        t.first = first;
        t.count = last - first;
        t.offset = c.weights.size();
        std::int32_t sum = 0;
        std::size_t largest = 0;
        for (std::size_t k = 0; k < w.size(); ++k) {
            auto q = static_cast<std::int32_t>(std::lround(w[k] / total * kOne));
            c.weights.push_back(q);
            sum += q;
            if (std::abs(w[k]) > std::abs(w[largest])) largest = k;
        }
        c.weights[t.offset + largest] += kOne - sum;  // weights sum to exactly one
    }
    return c;
}

// The horizontal pass keeps overshoot (Lanczos rings past 0 and 255) for the vertical pass.
inline std::int16_t roundKeep(std::int32_t acc) {
    return static_cast<std::int16_t>((acc + (1 << (kPrecisionBits - 1))) >> kPrecisionBits);
}

inline std::uint8_t clampByte(std::int32_t acc) {
    acc = (acc + (1 << (kPrecisionBits - 1))) >> kPrecisionBits;
    return static_cast<std::uint8_t>(acc < 0 ? 0 : (acc > 255 ? 255 : acc));
}

template <int Channels>
void horizontalPass(const PixelBuffer& src, int rowFirst, int rowCount, const Coefficients& cx, std::int16_t* out,
                    std::size_t outStride) {
    const int outWidth = static_cast<int>(cx.taps.size());
    for (int r = 0; r < rowCount; ++r) {
        const std::uint8_t* in = src.row(rowFirst + r);
        std::int16_t* o = out + static_cast<std::size_t>(r) * outStride;
        for (int x = 0; x < outWidth; ++x) {
            const Taps& t = cx.taps[static_cast<std::size_t>(x)];
            const std::int32_t* w = cx.weights.data() + t.offset;
            const std::uint8_t* p = in + static_cast<std::size_t>(t.first) * Channels;
            std::int32_t acc[Channels] = {};
            for (int k = 0; k < t.count; ++k, p += Channels) {
                for (int ch = 0; ch < Channels; ++ch) acc[ch] += p[ch] * w[k];
            }
            for (int ch = 0; ch < Channels; ++ch) o[x * Channels + ch] = roundKeep(acc[ch]);
        }
    }
}

template <int Channels>
void verticalPass(const std::int16_t* in, std::size_t inStride, int rowFirst, const Coefficients& cy, PixelBuffer& out) {
    const std::size_t rowBytes = static_cast<std::size_t>(out.width()) * Channels;
    std::vector<std::int32_t> acc(rowBytes);
    for (int y = 0; y < out.height(); ++y) {
        const Taps& t = cy.taps[static_cast<std::size_t>(y)];
        const std::int32_t* w = cy.weights.data() + t.offset;
        std::fill(acc.begin(), acc.end(), 0);
        for (int k = 0; k < t.count; ++k) {
            const std::int16_t* p = in + static_cast<std::size_t>(t.first + k - rowFirst) * inStride;
            const std::int32_t wk = w[k];
            for (std::size_t i = 0; i < rowBytes; ++i) acc[i] += p[i] * wk;
        }
        std::uint8_t* o = out.row(y);
        for (std::size_t i = 0; i < rowBytes; ++i) o[i] = clampByte(acc[i]);
    }
}

template <int Channels>
PixelBuffer resample(const PixelBuffer& src, int width, int height, double sx, double sy, double shiftX, double shiftY) {
    Coefficients cx = computeCoefficients(src.width(), width, sx, shiftX);
    Coefficients cy = computeCoefficients(src.height(), height, sy, shiftY);
    int rowFirst = src.height(), rowLast = 0;
    for (const Taps& t : cy.taps) {
        rowFirst = std::min(rowFirst, t.first);
        rowLast = std::max(rowLast, t.first + t.count);
    }
    const int rowCount = rowLast - rowFirst;
    const std::size_t stride = static_cast<std::size_t>(width) * Channels;
    std::vector<std::int16_t> intermediate(stride * static_cast<std::size_t>(rowCount));
    horizontalPass<Channels>(src, rowFirst, rowCount, cx, intermediate.data(), stride);
    PixelBuffer out(width, height, src.format());
    verticalPass<Channels>(intermediate.data(), stride, rowFirst, cy, out);
    return out;
}

}  // namespace

double lanczos3(double x) {
    if (x == 0) return 1.0;
    if (x <= -kSupport || x >= kSupport) return 0.0;
    const double px = kPi * x;
    return kSupport * std::sin(px) * std::sin(px / kSupport) / (px * px);
}

std::optional<PixelBuffer> resizeLanczos(const PixelBuffer& source, int width, int height, ResizeMode mode) {
    if (source.empty() || width <= 0 || height <= 0) return std::nullopt;
    const double W = source.width(), H = source.height();
    double sx = width / W, sy = height / H, shiftX = 0, shiftY = 0;
    if (mode == ResizeMode::aspectFill) {
        const double s = std::max(sx, sy);
        sx = sy = s;
        shiftX = (W * s - width) / 2;
        shiftY = (H * s - height) / 2;
    }
    if (bytesPerPixel(source.format()) == 1) return resample<1>(source, width, height, sx, sy, shiftX, shiftY);
    return resample<4>(source, width, height, sx, sy, shiftX, shiftY);
}

}  // namespace tvx::platform
