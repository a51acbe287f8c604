/*
 * Resizes a PixelBuffer with a separable Lanczos-3 filter in fixed point. resizeLanczos picks a
 * scale per axis, plus a centring shift for aspectFill, and then resample does the work. resample
 * gets a horizontal and a vertical coefficient table from a small shared cache. It filters the
 * source rows that the vertical taps reach horizontally into int16 intermediate rows, then filters
 * those rows vertically into output bytes. When SSE2 is compiled in and a table's fits16 holds,
 * each pass uses paired 16-bit multiply-adds; otherwise it uses plain 32-bit loops. Both give
 * identical integers.
 */
#include "platform/image/resize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TVX_RESIZE_SSE2 1
#endif

namespace tvx::platform {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSupport = 3;
constexpr int kPrecisionBits = 14;
// Weights are fixed point with 14 fraction bits: kOne (16384) stands for 1.0, and kHalf (8192) is
// added before each shift by kPrecisionBits so the shift rounds to nearest.
constexpr int kOne = 1 << kPrecisionBits;
constexpr std::int32_t kHalf = 1 << (kPrecisionBits - 1);

// The taps of one output sample along one axis: first source index and fixed-point weights.
struct Taps {
    // count taps start at source index first. After the fallbacks in computeCoefficients there is
    // always at least one tap, and all taps lie inside [0, inSize).
    int first = 0;
    int count = 0;
    std::size_t offset = 0;  // into Coefficients::weights
    std::size_t pairs = 0;   // into Coefficients::pairs
};

struct Coefficients {
    std::vector<Taps> taps;
    std::vector<std::int32_t> weights;
    // The same weights as 16-bit pairs (tap 2j in the low half, 2j + 1 in the high half, a zero
    // after an odd last tap), for the pairwise multiply-add. Only when `fits16`: every weight
    // fits 16 bits and no tap set's absolute sum can carry a sum of products past 32 bits, so
    // both forms compute the same exact integers.
    std::vector<std::int32_t> pairs;
    bool fits16 = false;
};

// Output sample i sits at (i + 0.5 + shift) / scale − 0.5 in source pixel centres.
Coefficients computeCoefficients(int inSize, int outSize, double scale, double shift) {
    Coefficients c;
    c.taps.resize(static_cast<std::size_t>(outSize));
    // When shrinking, the kernel is stretched by 1 / scale. Example: 1920 → 640 gives scale 1/3,
    // filterScale 3 and support 9. When enlarging, the kernel keeps its width of ±3.
    const double filterScale = std::max(1.0, 1.0 / scale);
    const double support = kSupport * filterScale;
    std::vector<double> w;
    for (int i = 0; i < outSize; ++i) {
        // Example, 1920 → 640: output 0 has center 0.5 × 3 = 1.5, so first = floor(-7.5) = -8,
        // clamped to 0, and last = ceil(10.5) = 11, giving 11 taps. Example, 640 → 1920: center =
        // 0.5 / 3 ≈ 0.17, giving taps 0 to 3.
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
            // Source pixel j has its centre at j + 0.5. Its distance to center is divided by
            // filterScale, so at a 1/3 scale the tap at distance 3 gets lanczos3(1) = 0.
            double v = lanczos3((j + 0.5 - center) / filterScale);
            w[static_cast<std::size_t>(j - first)] = v;
            total += v;
        }
        // The weights can all come out zero, for example a lone tap at a zero of the kernel. Then
        // the tap nearest center gets the whole weight, so total is never 0 in the division below.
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
            // Each weight is normalised by total and rounded to 1/16384. Renormalising here also
            // restores full weight at the edges, where taps outside the image were dropped.
            auto q = static_cast<std::int32_t>(std::lround(w[k] / total * kOne));
            c.weights.push_back(q);
            sum += q;
            if (std::abs(w[k]) > std::abs(w[largest])) largest = k;
        }
        // Rounding can leave the sum off by a few units, for example 16383. The difference goes to
        // the tap with the largest magnitude, so a flat area of 128 gives exactly 128 × 16384 and
        // comes back as 128.
        c.weights[t.offset + largest] += kOne - sum;  // weights sum to exactly one
    }

    // Intermediate samples stay within ±32768 and the absolute sum of a tap set's weights below
    // 65536, so every sum of products stays inside 32 bits in any order.
    c.fits16 = true;
    for (const Taps& t : c.taps) {
        std::int64_t absSum = 0;
        for (int k = 0; k < t.count; ++k) {
            const std::int32_t v = c.weights[t.offset + static_cast<std::size_t>(k)];
            // The paired form holds each weight in a signed 16-bit lane, so a weight must lie
            // within ±32767.
            if (v > 32767 || v < -32767) c.fits16 = false;
            absSum += std::abs(v);
        }
        if (absSum >= 65536) c.fits16 = false;
    }
    if (c.fits16) {
        for (Taps& t : c.taps) {
            t.pairs = c.pairs.size();
            for (int k = 0; k < t.count; k += 2) {
                // The cast to uint16 keeps the two's-complement bits of a negative weight, and the
                // signed multiply-add reads them back as the same negative value.
                const auto lo = static_cast<std::uint16_t>(c.weights[t.offset + static_cast<std::size_t>(k)]);
                const auto hi = k + 1 < t.count
                                    ? static_cast<std::uint16_t>(c.weights[t.offset + static_cast<std::size_t>(k) + 1])
                                    : std::uint16_t{0};
                c.pairs.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(lo) |
                                                            (static_cast<std::uint32_t>(hi) << 16)));
            }
        }
    }
    return c;
}

// Tables are the same for every frame of a camera: the last few are kept.
std::shared_ptr<const Coefficients> coefficientsFor(int inSize, int outSize, double scale, double shift) {
    struct Entry {
        int inSize, outSize;
        double scale, shift;
        std::shared_ptr<const Coefficients> table;
    };
    constexpr std::size_t kKept = 16;
    // Never destroyed: a worker may still be resizing a frame while the process exits.
    static std::mutex& mutex = *new std::mutex;
    static std::vector<Entry>& kept = *new std::vector<Entry>;  // most recently used last
    {
        std::lock_guard lock(mutex);
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            // Doubles are compared exactly, so only identical parameters, such as those of every
            // frame from one camera, share a table.
            if (it->inSize == inSize && it->outSize == outSize && it->scale == scale && it->shift == shift) {
                // A hit is moved to the back so the front always holds the entry unused for
                // longest.
                Entry hit = *it;
                kept.erase(it);
                kept.push_back(hit);
                return hit.table;
            }
        }
    }
    // The table is built outside the lock, so building a large table does not stall other threads
    // looking up the cache.
    auto table = std::make_shared<const Coefficients>(computeCoefficients(inSize, outSize, scale, shift));
    std::lock_guard lock(mutex);
    // At 16 entries the least recently used entry is dropped. Callers still holding its shared_ptr
    // keep that table alive.
    if (kept.size() >= kKept) kept.erase(kept.begin());
    kept.push_back({inSize, outSize, scale, shift, table});
    return table;
}

// The horizontal pass keeps overshoot (Lanczos rings past 0 and 255) for the vertical pass.
inline std::int16_t roundKeep(std::int32_t acc) {
    // Example: acc = 300.4 × 16384 gives 300. The value is not clamped to 0..255, so the vertical
    // pass still sees the ringing.
    return static_cast<std::int16_t>((acc + kHalf) >> kPrecisionBits);
}

inline std::uint8_t clampByte(std::int32_t acc) {
    acc = (acc + kHalf) >> kPrecisionBits;
    // Example: a rounded sum of -3 becomes 0 and 262 becomes 255.
    return static_cast<std::uint8_t>(acc < 0 ? 0 : (acc > 255 ? 255 : acc));
}

template <int Channels>
void horizontalPassPlain(const PixelBuffer& src, int rowFirst, int rowCount, const Coefficients& cx, std::int16_t* out,
                         std::size_t outStride) {
    const int outWidth = static_cast<int>(cx.taps.size());
    for (int r = 0; r < rowCount; ++r) {
        const std::uint8_t* in = src.row(rowFirst + r);
        std::int16_t* o = out + static_cast<std::size_t>(r) * outStride;
        for (int x = 0; x < outWidth; ++x) {
            const Taps& t = cx.taps[static_cast<std::size_t>(x)];
            const std::int32_t* w = cx.weights.data() + t.offset;
            const std::uint8_t* p = in + static_cast<std::size_t>(t.first) * Channels;
            // One 32-bit sum per channel. The channels stay interleaved in their source order, so
            // output channel ch matches input channel ch.
            std::int32_t acc[Channels] = {};
            for (int k = 0; k < t.count; ++k, p += Channels) {
                for (int ch = 0; ch < Channels; ++ch) acc[ch] += p[ch] * w[k];
            }
            for (int ch = 0; ch < Channels; ++ch) o[x * Channels + ch] = roundKeep(acc[ch]);
        }
    }
}

// One output row of the vertical pass, columns [from, to), with 32-bit weights.
void verticalColumnsPlain(const std::int16_t* in, std::size_t inStride, const std::int32_t* w, int count,
                          std::uint8_t* o, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        std::int32_t acc = 0;
        const std::int16_t* p = in + i;
        // Consecutive taps are consecutive intermediate rows, inStride samples apart.
        for (int k = 0; k < count; ++k, p += inStride) acc += *p * w[k];
        o[i] = clampByte(acc);
    }
}

#if TVX_RESIZE_SSE2

inline __m128i finishBytes(__m128i a, __m128i b) {  // 8 sums → 8 rounded int16 lanes
    const __m128i half = _mm_set1_epi32(kHalf);
    a = _mm_srai_epi32(_mm_add_epi32(a, half), kPrecisionBits);
    b = _mm_srai_epi32(_mm_add_epi32(b, half), kPrecisionBits);
    // The pack saturates each sum to int16 and puts a's four lanes before b's.
    return _mm_packs_epi32(a, b);
}

// Four-byte pixels: two taps at a time, their bytes interleaved channel by channel
// (b0 b1 g0 g1 r0 r1 a0 a1) against the weight pair (w0 w1) repeated, one sum per channel.
void horizontalPass4(const PixelBuffer& src, int rowFirst, int rowCount, const Coefficients& cx, std::int16_t* out,
                     std::size_t outStride) {
    const int outWidth = static_cast<int>(cx.taps.size());
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(kHalf);
    for (int r = 0; r < rowCount; ++r) {
        const std::uint8_t* in = src.row(rowFirst + r);
        std::int16_t* o = out + static_cast<std::size_t>(r) * outStride;
        for (int x = 0; x < outWidth; ++x) {
            const Taps& t = cx.taps[static_cast<std::size_t>(x)];
            const std::int32_t* w = cx.pairs.data() + t.pairs;
            const std::uint8_t* p = in + static_cast<std::size_t>(t.first) * 4;
            __m128i acc0 = zero, acc1 = zero;
            int k = 0;
            // Four taps per step: 16 bytes of pixels against two weight pairs.
            for (; k + 4 <= t.count; k += 4, p += 16, w += 2) {
                const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));  // p0 p1 p2 p3
                const __m128i a = _mm_shuffle_epi32(px, _MM_SHUFFLE(3, 1, 2, 0));       // p0 p2 p1 p3
                const __m128i mixed = _mm_unpacklo_epi8(a, _mm_srli_si128(a, 8));        // (p0,p1) (p2,p3)
                // Widened to 16 bits, each lane pair is (channel of p0, channel of p1). madd
                // multiplies it by (w0, w1) and adds, giving one 32-bit sum per channel.
                acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(mixed, zero), _mm_set1_epi32(w[0])));
                acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(mixed, zero), _mm_set1_epi32(w[1])));
            }
            // At most two taps are left here, read as 8 bytes against one weight pair.
            if (k + 2 <= t.count) {
                const __m128i px = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));  // p0 p1
                const __m128i mixed = _mm_unpacklo_epi8(px, _mm_srli_si128(px, 4));
                acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(mixed, zero), _mm_set1_epi32(w[0])));
                k += 2, p += 8, ++w;
            }
            if (k < t.count) {  // the odd last tap, its pair's weight is zero
                std::int32_t bytes;
                std::memcpy(&bytes, p, 4);
                const __m128i mixed = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
                acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpacklo_epi8(mixed, zero), _mm_set1_epi32(w[0])));
            }
            // Integer sums are exact, so splitting them across acc0 and acc1 does not change the
            // result. The four lanes hold one rounded sum per channel.
            __m128i acc = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(acc0, acc1), half), kPrecisionBits);
            // The pack saturates to int16, and the 64-bit store writes the low four lanes, which
            // are exactly this pixel's four channels.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + static_cast<std::size_t>(x) * 4), _mm_packs_epi32(acc, acc));
        }
    }
}

// The vertical pass over strips of 16 columns: two rows at a time, their samples interleaved
// against the weight pair, the sums kept in registers over all taps.
void verticalPassPaired(const std::int16_t* in, std::size_t inStride, int rowFirst, const Coefficients& cy,
                        PixelBuffer& out, std::size_t rowBytes) {
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < out.height(); ++y) {
        const Taps& t = cy.taps[static_cast<std::size_t>(y)];
        const std::int32_t* pairs = cy.pairs.data() + t.pairs;
        // The intermediate starts at source row rowFirst, so tap rows are offset from it.
        const std::int16_t* base = in + static_cast<std::size_t>(t.first - rowFirst) * inStride;
        std::uint8_t* o = out.row(y);
        std::size_t i = 0;
        // 16 columns per strip: two loads of 8 int16 samples from each row, with four accumulators
        // of 4 sums each.
        for (; i + 16 <= rowBytes; i += 16) {
            __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
            const std::int16_t* p = base + i;
            int k = 0;
            // Two rows per step. Interleaving their samples column by column makes each madd lane
            // give row0 × w0 + row1 × w1 for one column.
            for (; k + 2 <= t.count; k += 2, p += 2 * inStride) {
                const __m128i w = _mm_set1_epi32(pairs[k / 2]);
                const __m128i r0a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i r0b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
                const __m128i r1a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + inStride));
                const __m128i r1b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + inStride + 8));
                a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(r0a, r1a), w));
                a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(r0a, r1a), w));
                a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi16(r0b, r1b), w));
                a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi16(r0b, r1b), w));
            }
            // For an odd final row, zero is interleaved in place of the second row, and the pair's
            // high weight is also zero.
            if (k < t.count) {
                const __m128i w = _mm_set1_epi32(pairs[k / 2]);
                const __m128i r0a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i r0b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
                a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(r0a, zero), w));
                a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(r0a, zero), w));
                a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi16(r0b, zero), w));
                a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi16(r0b, zero), w));
            }
            // finishBytes rounds the sums and narrows them to int16. The unsigned pack then clamps
            // to 0..255, which matches clampByte.
            const __m128i bytes = _mm_packus_epi16(finishBytes(a0, a1), finishBytes(a2, a3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), bytes);
        }
        for (; i + 8 <= rowBytes; i += 8) {
            __m128i a0 = zero, a1 = zero;
            const std::int16_t* p = base + i;
            int k = 0;
            for (; k + 2 <= t.count; k += 2, p += 2 * inStride) {
                const __m128i w = _mm_set1_epi32(pairs[k / 2]);
                const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + inStride));
                a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(r0, r1), w));
                a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(r0, r1), w));
            }
            if (k < t.count) {
                const __m128i w = _mm_set1_epi32(pairs[k / 2]);
                const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(r0, zero), w));
                a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(r0, zero), w));
            }
            const __m128i words = finishBytes(a0, a1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(words, words));
        }
        // The last columns (fewer than 8) go through the plain loop with the 32-bit weights. Under
        // fits16 these give the same integers.
        verticalColumnsPlain(base, inStride, cy.weights.data() + t.offset, t.count, o, i, rowBytes);
    }
}

#endif  // TVX_RESIZE_SSE2

template <int Channels>
void horizontalPass(const PixelBuffer& src, int rowFirst, int rowCount, const Coefficients& cx, std::int16_t* out,
                    std::size_t outStride) {
#if TVX_RESIZE_SSE2
    if constexpr (Channels == 4) {
        // Only four-byte pixels with fits16 tables take the vector path; gray8 always uses the
        // plain loop.
        if (cx.fits16) return horizontalPass4(src, rowFirst, rowCount, cx, out, outStride);
    }
#endif
    horizontalPassPlain<Channels>(src, rowFirst, rowCount, cx, out, outStride);
}

void verticalPass(const std::int16_t* in, std::size_t inStride, int rowFirst, const Coefficients& cy, PixelBuffer& out,
                  std::size_t rowBytes) {
#if TVX_RESIZE_SSE2
    if (cy.fits16) return verticalPassPaired(in, inStride, rowFirst, cy, out, rowBytes);
#endif
    for (int y = 0; y < out.height(); ++y) {
        const Taps& t = cy.taps[static_cast<std::size_t>(y)];
        const std::int16_t* base = in + static_cast<std::size_t>(t.first - rowFirst) * inStride;
        verticalColumnsPlain(base, inStride, cy.weights.data() + t.offset, t.count, out.row(y), 0, rowBytes);
    }
}

template <int Channels>
PixelBuffer resample(const PixelBuffer& src, int width, int height, double sx, double sy, double shiftX, double shiftY) {
    const auto cx = coefficientsFor(src.width(), width, sx, shiftX);
    const auto cy = coefficientsFor(src.height(), height, sy, shiftY);
    // Only the source rows that some vertical tap reaches are filtered. Example: aspectFill from
    // 1080 × 1920 to 224 × 224 reaches only rows 407 to about 1512.
    int rowFirst = src.height(), rowLast = 0;
    for (const Taps& t : cy->taps) {
        rowFirst = std::min(rowFirst, t.first);
        rowLast = std::max(rowLast, t.first + t.count);
    }
    const int rowCount = rowLast - rowFirst;
    // stride is one intermediate row in int16 samples. It is also the output's row size in bytes,
    // because out is tightly packed.
    const std::size_t stride = static_cast<std::size_t>(width) * Channels;
    // Every sample of the intermediate rows is written by the horizontal pass: no fill first.
    std::unique_ptr<std::int16_t[]> intermediate(new std::int16_t[stride * static_cast<std::size_t>(rowCount)]);
    horizontalPass<Channels>(src, rowFirst, rowCount, *cx, intermediate.get(), stride);
    PixelBuffer out(width, height, src.format());
    verticalPass(intermediate.get(), stride, rowFirst, *cy, out, stride);
    return out;
}

}  // namespace

double lanczos3(double x) {
    // x = 0 would make the formula 0/0, so the kernel's limit of 1 is returned directly.
    if (x == 0) return 1.0;
    if (x <= -kSupport || x >= kSupport) return 0.0;
    const double px = kPi * x;
    // Example: x = 0.5 gives 3 × 1 × 0.5 / (π²/4) ≈ 0.608. At integer x the first sine is zero.
    return kSupport * std::sin(px) * std::sin(px / kSupport) / (px * px);
}

std::optional<PixelBuffer> resizeLanczos(const PixelBuffer& source, int width, int height, ResizeMode mode) {
    if (source.empty() || width <= 0 || height <= 0) return std::nullopt;
    const double W = source.width(), H = source.height();
    double sx = width / W, sy = height / H, shiftX = 0, shiftY = 0;
    if (mode == ResizeMode::aspectFill) {
        // aspectFill uses the larger scale so that both axes cover the target, then shifts by half
        // the overflow. Example: 1920 × 1080 → 224 × 224 gives s ≈ 0.2074, shiftX = (398.2 − 224)
        // / 2 ≈ 87.1 and shiftY = 0.
        const double s = std::max(sx, sy);
        sx = sy = s;
        shiftX = (W * s - width) / 2;
        shiftY = (H * s - height) / 2;
    }
    // gray8 is resampled as a single channel; every other format is treated as four independent
    // byte channels.
    if (bytesPerPixel(source.format()) == 1) return resample<1>(source, width, height, sx, sy, shiftX, shiftY);
    return resample<4>(source, width, height, sx, sy, shiftX, shiftY);
}

}  // namespace tvx::platform
