// The Lanczos resize must give exactly the bytes of the plain fixed-point form below (14-bit
// weights, 32-bit products, an accumulator array per output row), whatever the sizes, strides,
// formats and modes: the fast form only reorders exact integer sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/image/pixel_buffer.h"
#include "platform/image/resize.h"

using namespace tvx::platform;

namespace {

namespace plain {

// Weights are fixed point with 14 fraction bits, so kOne = 16384 stands for a weight of 1.0.
constexpr int kPrecisionBits = 14;
constexpr int kOne = 1 << kPrecisionBits;

// For one output sample: the first input index it reads, how many inputs it reads, and where its
// weights start in the shared weights array.
struct Taps {
    int first = 0;
    int count = 0;
    std::size_t offset = 0;
};
// All weights of one axis in one flat array, each output sample finding its slice through its
// Taps.
struct Coefficients {
    std::vector<Taps> taps;
    std::vector<std::int32_t> weights;
};

// Maps each output centre back to input coordinates and weighs the inputs within three lobes. When
// shrinking, the kernel is widened by 1/scale: at scale 1/6, filterScale is 6 and support 18, so
// output i has centre 6i + 3 and reads inputs 6i − 15 up to 6i + 21, 36 taps, before clamping to
// the image.
Coefficients computeCoefficients(int inSize, int outSize, double scale, double shift) {
    Coefficients c;
    c.taps.resize(static_cast<std::size_t>(outSize));
    const double filterScale = std::max(1.0, 1.0 / scale);
    const double support = 3 * filterScale;
    std::vector<double> w;
    for (int i = 0; i < outSize; ++i) {
        const double center = (i + 0.5 + shift) / scale;
        int first = static_cast<int>(std::floor(center - support));
        int last = static_cast<int>(std::ceil(center + support));
        first = std::max(first, 0);
        last = std::min(last, inSize);
        // If clamping to the image leaves an empty window, a single tap on the nearest in-range
        // input is used instead.
        if (last <= first) {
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
        // If every Lanczos weight is zero, all the weight goes to the tap nearest the centre so
        // the sum is never divided by zero.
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
            // Normalised weights are rounded one by one, so their sum can miss kOne; e.g. three
            // equal weights round to 5461 each, summing to 16383.
            auto q = static_cast<std::int32_t>(std::lround(w[k] / total * kOne));
            c.weights.push_back(q);
            sum += q;
            if (std::abs(w[k]) > std::abs(w[largest])) largest = k;
        }
        // The rounding remainder goes to the largest-magnitude weight (the first on ties, since
        // the comparison is strict), so every tap set sums to exactly 16384 and a flat colour
        // stays flat; in the example above the first weight becomes 5462.
        c.weights[t.offset + largest] += kOne - sum;
    }
    return c;
}

// Rounds to nearest by adding half of 16384 before the shift, and keeps values below 0 or above
// 255 from Lanczos overshoot for the second pass instead of clamping them.
std::int16_t roundKeep(std::int32_t acc) {
    return static_cast<std::int16_t>((acc + (1 << (kPrecisionBits - 1))) >> kPrecisionBits);
}
// Same rounding as roundKeep, then clamped to a byte for the final output.
std::uint8_t clampByte(std::int32_t acc) {
    acc = (acc + (1 << (kPrecisionBits - 1))) >> kPrecisionBits;
    return static_cast<std::uint8_t>(acc < 0 ? 0 : (acc > 255 ? 255 : acc));
}

// Horizontal pass first, into a packed 16-bit intermediate holding only the source rows some
// vertical tap reads; then, per output row, a 32-bit accumulator row summing the weighted
// intermediate rows. Every channel, alpha included, is filtered alike.
template <int Channels>
PixelBuffer resample(const PixelBuffer& src, int width, int height, double sx, double sy, double shiftX, double shiftY) {
    Coefficients cx = computeCoefficients(src.width(), width, sx, shiftX);
    Coefficients cy = computeCoefficients(src.height(), height, sy, shiftY);
    // Starting at the extremes lets the min/max loop find the span of source rows the vertical
    // taps touch.
    int rowFirst = src.height(), rowLast = 0;
    for (const Taps& t : cy.taps) {
        rowFirst = std::min(rowFirst, t.first);
        rowLast = std::max(rowLast, t.first + t.count);
    }
    const int rowCount = rowLast - rowFirst;
    // The intermediate is packed at output width × channels, unlike the source, whose padded rows
    // are reached through row().
    const std::size_t stride = static_cast<std::size_t>(width) * Channels;
    std::vector<std::int16_t> mid(stride * static_cast<std::size_t>(rowCount));
    for (int r = 0; r < rowCount; ++r) {
        const std::uint8_t* in = src.row(rowFirst + r);
        std::int16_t* o = mid.data() + static_cast<std::size_t>(r) * stride;
        for (int x = 0; x < width; ++x) {
            const Taps& t = cx.taps[static_cast<std::size_t>(x)];
            const std::int32_t* w = cx.weights.data() + t.offset;
            const std::uint8_t* p = in + static_cast<std::size_t>(t.first) * Channels;
            std::int32_t acc[Channels] = {};
            for (int k = 0; k < t.count; ++k, p += Channels)
                for (int ch = 0; ch < Channels; ++ch) acc[ch] += p[ch] * w[k];
            for (int ch = 0; ch < Channels; ++ch) o[x * Channels + ch] = roundKeep(acc[ch]);
        }
    }
    // Channels are filtered independently, so the output keeps the source's byte order.
    PixelBuffer out(width, height, src.format());
    std::vector<std::int32_t> acc(stride);
    for (int y = 0; y < height; ++y) {
        const Taps& t = cy.taps[static_cast<std::size_t>(y)];
        const std::int32_t* w = cy.weights.data() + t.offset;
        std::fill(acc.begin(), acc.end(), 0);
        for (int k = 0; k < t.count; ++k) {
            // Intermediate rows are indexed from rowFirst, the first source row that was filtered
            // horizontally.
            const std::int16_t* p = mid.data() + static_cast<std::size_t>(t.first + k - rowFirst) * stride;
            for (std::size_t i = 0; i < stride; ++i) acc[i] += p[i] * w[k];
        }
        for (std::size_t i = 0; i < stride; ++i) out.row(y)[i] = clampByte(acc[i]);
    }
    return out;
}

// Stretch scales each axis on its own. Aspect fill uses the larger scale so the picture covers the
// target, with shifts centring the cut: 200 × 100 to 50 × 50 gives s = 0.5, shiftX = (100 − 50) /
// 2 = 25, shiftY = 0.
PixelBuffer resize(const PixelBuffer& source, int width, int height, ResizeMode mode) {
    const double W = source.width(), H = source.height();
    double sx = width / W, sy = height / H, shiftX = 0, shiftY = 0;
    if (mode == ResizeMode::aspectFill) {
        const double s = std::max(sx, sy);
        sx = sy = s;
        shiftX = (W * s - width) / 2;
        shiftY = (H * s - height) / 2;
    }
    // One-byte pixels take the single-channel path; every other format is treated as four
    // interleaved channels.
    if (bytesPerPixel(source.format()) == 1) return resample<1>(source, width, height, sx, sy, shiftX, shiftY);
    return resample<4>(source, width, height, sx, sy, shiftX, shiftY);
}

}  // namespace plain

// Seeded, so each call with the same seed gives the same bytes; only the w × bytesPerPixel bytes
// of each row are written, leaving any padding alone.
PixelBuffer noise(int w, int h, unsigned seed, PixelFormat format = PixelFormat::bgra32, std::size_t stride = 0) {
    std::mt19937 rng(seed);
    PixelBuffer p(w, h, format, stride);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * bytesPerPixel(format);
    for (int y = 0; y < h; ++y)
        for (std::size_t i = 0; i < rowBytes; ++i) p.row(y)[i] = static_cast<std::uint8_t>(rng() & 0xFF);
    return p;
}

// Hard edges ring most: black and white stripes and blocks push the sums to their extremes.
PixelBuffer stripes(int w, int h) {
    PixelBuffer p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blocks 3 pixels wide and 5 rows tall alternate black and white, green is the
            // inverse, and alpha is zero on every seventh column.
            const std::uint8_t v = ((x / 3) + (y / 5)) % 2 ? 255 : 0;
            std::uint8_t* q = p.pixel(x, y);
            q[0] = v, q[1] = static_cast<std::uint8_t>(255 - v), q[2] = v, q[3] = (x % 7) ? 255 : 0;
        }
    return p;
}

}  // namespace

TEST(ResizeFixedPoint, SameBytesAsThePlainFormForEverySizeAndMode) {
    struct Case {
        int sw, sh;
        int w, h;
        ResizeMode mode;
        std::size_t stride;
    };
    const Case cases[] = {
        {1920, 1080, 320, 320, ResizeMode::aspectFill, 0},  // camera frames to the model inputs
        {1280, 720, 320, 320, ResizeMode::aspectFill, 0},
        {1920, 1080, 224, 224, ResizeMode::aspectFill, 0},
        {1280, 720, 224, 224, ResizeMode::stretch, 0},
        {1080, 1920, 333, 517, ResizeMode::stretch, 1080 * 4 + 12},
        {368, 368, 224, 224, ResizeMode::stretch, 0},        // the quality patch
        {37, 23, 12, 9, ResizeMode::stretch, 37 * 4 + 8},  // odd sizes, padded rows
        {37, 23, 80, 50, ResizeMode::stretch, 0},          // enlarging
        {31, 17, 15, 40, ResizeMode::aspectFill, 0},
        {7, 5, 3, 1, ResizeMode::stretch, 0},
        {1, 1, 5, 3, ResizeMode::stretch, 0},
        {3, 2, 1, 1, ResizeMode::stretch, 0},
        {101, 3, 29, 17, ResizeMode::stretch, 0},
        {320, 320, 1024, 1024, ResizeMode::stretch, 0},
        {2000, 9, 3, 9, ResizeMode::stretch, 0},  // very long kernels
    };
    // The seed advances per case, so no two cases resize the same noise.
    unsigned seed = 1;
    for (const auto& c : cases) {
        const PixelBuffer src = noise(c.sw, c.sh, seed++, PixelFormat::bgra32, c.stride);
        auto ours = resizeLanczos(src, c.w, c.h, c.mode);
        ASSERT_TRUE(ours);
        // Byte-for-byte equality with the plain form, not a tolerance.
        EXPECT_TRUE(ours->samePixels(plain::resize(src, c.w, c.h, c.mode)))
            << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h;
        // Twice in a row (the second time from the kept coefficient tables): same bytes.
        EXPECT_TRUE(resizeLanczos(src, c.w, c.h, c.mode)->samePixels(*ours));
    }
}

TEST(ResizeFixedPoint, SameBytesOnHardEdgesGrayAndOtherByteOrders) {
    const PixelBuffer edges = stripes(1280, 720);
    // 2000 × 1100 enlarges the 1280 × 720 stripes, so both shrinking and enlarging ring on hard
    // edges.
    for (auto [w, h] : {std::pair{320, 320}, std::pair{417, 239}, std::pair{2000, 1100}}) {
        for (auto mode : {ResizeMode::stretch, ResizeMode::aspectFill}) {
            EXPECT_TRUE(resizeLanczos(edges, w, h, mode)->samePixels(plain::resize(edges, w, h, mode))) << w << "x" << h;
        }
    }
    // gray8 takes the one-channel path; rgba32 and argb32 take the four-channel path and must keep
    // their format.
    for (auto format : {PixelFormat::gray8, PixelFormat::rgba32, PixelFormat::argb32}) {
        const PixelBuffer src = noise(97, 61, 9, format);
        for (auto [w, h] : {std::pair{31, 17}, std::pair{150, 99}}) {
            auto ours = resizeLanczos(src, w, h);
            ASSERT_TRUE(ours);
            EXPECT_EQ(ours->format(), format);
            EXPECT_TRUE(ours->samePixels(plain::resize(src, w, h, ResizeMode::stretch)));
        }
    }
}
