/*
 * Turns BGRA pixel buffers and normalised RGB arrays into luminance images, then derives from them
 * a card box, a blur score and a glare score, packed as model-shaped arrays. detectCard thresholds
 * the luma with Otsu's method and rejects images without a clear bright region. It builds the box
 * from the rows and columns dense in bright pixels and scores the box's fill as objectness. It
 * then picks the class whose marker colour is nearest to a patch near the box's top-left corner.
 * Both scores take a LumaImage, so either input form can feed them.
 */
#include "testkit/modelpacks/heuristics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mlcore/ai_model_provider.h"
#include "platform/image/pixel_buffer.h"

namespace tvx::modelpacks {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;
using platform::PixelBuffer;
using platform::PixelFormat;

namespace {
// The weights add up to 1, so white (255, 255, 255) gives 255 and the range stays 0 … 255.
float luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

void requireBGRA(const PixelBuffer& image) {
    if (image.format() != PixelFormat::bgra32 || image.width() < 1 || image.height() < 1)
        throw AIModelProviderError::unsupportedInput("pixel_buffer_image_320");
}

// Otsu's threshold of a luminance histogram.
float otsu(const LumaImage& l) {
    std::array<double, 256> hist{};
    // Values are clamped and truncated into 256 bins, so 127.9 lands in bin 127.
    for (float v : l.values) hist[static_cast<std::size_t>(std::clamp(v, 0.0f, 255.0f))] += 1;
    const double total = static_cast<double>(l.values.size());
    double sumAll = 0;
    for (int i = 0; i < 256; ++i) sumAll += i * hist[i];
    double wB = 0, sumB = 0, best = -1;
    int threshold = 128;
    // For each candidate t, bins 0 … t are background and the rest foreground. wB·wF·(mB−mF)² is
    // the between-class variance scaled by the squared total, and the strict > keeps the lowest t
    // among tied maxima. When every value falls in one bin, the loop breaks before scoring and the
    // default 128 is returned.
    for (int t = 0; t < 256; ++t) {
        wB += hist[t];
        if (wB == 0) continue;
        const double wF = total - wB;
        if (wF == 0) break;
        sumB += t * hist[t];
        const double mB = sumB / wB, mF = (sumAll - sumB) / wF;
        const double between = wB * wF * (mB - mF) * (mB - mF);
        if (between > best) {
            best = between;
            threshold = t;
        }
    }
    return static_cast<float>(threshold);
}
}  // namespace

LumaImage lumaOf(const PixelBuffer& image) {
    requireBGRA(image);
    LumaImage l{image.width(), image.height(), {}};
    l.values.resize(static_cast<std::size_t>(l.width) * l.height);
    for (int y = 0; y < l.height; ++y) {
        const std::uint8_t* p = image.row(y);
        // Bytes come in B, G, R, A order, so red is p[2] and blue is p[0].
        for (int x = 0; x < l.width; ++x, p += 4) l.values[static_cast<std::size_t>(y) * l.width + x] = luma(p[2], p[1], p[0]);
    }
    return l;
}

LumaImage lumaOf(const MLMultiArray& array, int side) {
    const std::int64_t n = static_cast<std::int64_t>(side) * side;
    // The array must hold side × side pixels of 3 interleaved channels. For side 224 that is 150
    // 528 values, red, green and blue per pixel.
    if (side < 1 || array.count() != n * 3) throw AIModelProviderError::unsupportedInput("normalized_multi_array_224");
    LumaImage l{side, side, std::vector<float>(static_cast<std::size_t>(n))};
    // Uses the same weights as luma, scaled by 255 so that 0 … 1 input matches the pixel-buffer
    // range.
    for (std::int64_t i = 0; i < n; ++i)
        l.values[static_cast<std::size_t>(i)] =
            255.0f * (0.299f * array.floatAt(3 * i) + 0.587f * array.floatAt(3 * i + 1) + 0.114f * array.floatAt(3 * i + 2));
    return l;
}

CardDetection detectCard(const PixelBuffer& image, int classCount) {
    const LumaImage l = lumaOf(image);
    // Pixels strictly above the threshold count as card, and the row and column counts feed the
    // box search below.
    const float t = otsu(l);
    const int w = l.width, h = l.height;
    std::vector<int> cols(static_cast<std::size_t>(w)), rows(static_cast<std::size_t>(h));
    std::size_t bright = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (l.values[static_cast<std::size_t>(y) * w + x] > t) {
                ++cols[static_cast<std::size_t>(x)];
                ++rows[static_cast<std::size_t>(y)];
                ++bright;
            }
    CardDetection none;
    const double share = static_cast<double>(bright) / (static_cast<double>(w) * h);
    // Fewer than 3 % or more than 97 % bright pixels means there is no separate card. Both bounds
    // also keep the bright and background counts nonzero for the means below.
    if (share < 0.03 || share > 0.97) return none;
    // The contrast between card and background must be clear.
    double inSum = 0, outSum = 0;
    for (float v : l.values) (v > t ? inSum : outSum) += v;
    const double inMean = inSum / static_cast<double>(bright);
    const double outMean = outSum / (static_cast<double>(l.values.size()) - static_cast<double>(bright));
    // A mean luma gap under 40 levels between card and background gives no detection.
    if (inMean - outMean < 40) return none;
    // span finds the first and last index whose count is at least half the peak. For example, with
    // a peak of 120, columns with 60 or more bright pixels qualify, and any gaps between them fall
    // inside the box.
    auto span = [](const std::vector<int>& counts, int& first, int& last) {
        const int peak = *std::max_element(counts.begin(), counts.end());
        first = -1;
        last = -1;
        for (int i = 0; i < static_cast<int>(counts.size()); ++i)
            if (counts[static_cast<std::size_t>(i)] * 2 >= peak) {
                if (first < 0) first = i;
                last = i;
            }
    };
    int x0, x1, y0, y1;
    span(cols, x0, x1);
    span(rows, y0, y1);
    if (x0 < 0 || y0 < 0) return none;
    const int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
    // A box covering less than 1 % of the image is rejected.
    if (static_cast<double>(bw) * bh < 0.01 * w * h) return none;
    std::size_t inside = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) inside += l.values[static_cast<std::size_t>(y) * w + x] > t;
    const double fill = static_cast<double>(inside) / (static_cast<double>(bw) * bh);
    CardDetection card;
    // Centres are in pixel-edge coordinates: x0 10 and x1 19 give width 10 and centre 15.0.
    card.centreX = x0 + bw / 2.0;
    card.centreY = y0 + bh / 2.0;
    card.width = bw;
    card.height = bh;
    // Objectness is the bright share inside the box scaled by 1.05 and capped. A fill of 0.9 gives
    // 0.945, and any fill above about 0.943 gives 0.99.
    card.objectness = static_cast<float>(std::clamp(fill * 1.05, 0.0, 0.99));
    // Marker: the card's top-left corner, sampled in its middle.
    const int mx0 = x0 + static_cast<int>(0.08 * bw), mx1 = x0 + static_cast<int>(0.16 * bw);
    const int my0 = y0 + static_cast<int>(0.12 * bh), my1 = y0 + static_cast<int>(0.24 * bh);
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = my0; y <= my1 && y < h; ++y)
        for (int x = mx0; x <= mx1 && x < w; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            b += p[0];
            g += p[1];
            r += p[2];
            ++n;
        }
    // With no sampled pixel, the colour stays black (0, 0, 0).
    if (n > 0) {
        r /= n;
        g /= n;
        b /= n;
    }
    const auto& palette = classMarkerColours();
    double bestDistance = std::numeric_limits<double>::max();
    // Picks the nearest marker colour by squared RGB distance among the first min(classCount,
    // palette size) classes. The first of equal distances wins, and classIndex stays 0 when no
    // class is checked.
    for (int c = 0; c < std::min<int>(classCount, static_cast<int>(palette.size())); ++c) {
        const auto& p = palette[static_cast<std::size_t>(c)];
        const double d = (r - p[0]) * (r - p[0]) + (g - p[1]) * (g - p[1]) + (b - p[2]) * (b - p[2]);
        if (d < bestDistance) {
            bestDistance = d;
            card.classIndex = c;
        }
    }
    return card;
}

double blurScore(const LumaImage& l) {
    // Images under 3 pixels on a side have no interior pixel and score as fully blurry.
    if (l.width < 3 || l.height < 3) return 1;
    double sum = 0, sumSq = 0;
    std::size_t n = 0;
    for (int y = 1; y < l.height - 1; ++y)
        for (int x = 1; x < l.width - 1; ++x) {
            const auto at = [&](int xx, int yy) { return l.values[static_cast<std::size_t>(yy) * l.width + xx]; };
            // This is the 4-neighbour Laplacian of interior pixels. A flat image gives variance 0
            // and score 1, and a variance of 540 gives 0.1.
            const double lap = at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1) - 4.0 * at(x, y);
            sum += lap;
            sumSq += lap * lap;
            ++n;
        }
    const double mean = sum / static_cast<double>(n);
    const double variance = sumSq / static_cast<double>(n) - mean * mean;
    constexpr double kScale = 60.0;  // a variance of 60 scores 0.5
    // The max keeps a variance that rounding pushes slightly below zero from scoring above 1.
    return kScale / (kScale + std::max(variance, 0.0));
}

double glareScore(const LumaImage& l) {
    if (l.values.empty()) return 0;
    const auto saturated = std::count_if(l.values.begin(), l.values.end(), [](float v) { return v >= 250; });
    const double share = static_cast<double>(saturated) / static_cast<double>(l.values.size());
    // Pixels at 250 or above count as saturated. A share of 2 % or more scores 1, and 0.5 % scores
    // 0.25.
    return std::clamp(share / 0.02, 0.0, 1.0);  // 1 % of the picture saturated scores 0.5
}

MLMultiArray detectionTensor(const CardDetection& card, int classCount) {
    // The layout is centre x, centre y, width, height, objectness, then one score per class, so 6
    // classes make 11 floats.
    MLMultiArray out({1, 1, 5 + classCount}, MLMultiArrayDataType::float32);
    float* v = out.float32Data();
    v[0] = static_cast<float>(card.centreX);
    v[1] = static_cast<float>(card.centreY);
    v[2] = static_cast<float>(card.width);
    v[3] = static_cast<float>(card.height);
    v[4] = card.objectness;
    // An empty detection still marks class 0 at 0.95, since classIndex defaults to 0. Only
    // objectness 0 tells it apart.
    for (int c = 0; c < classCount; ++c) v[5 + c] = c == card.classIndex ? 0.95f : 0.01f;
    return out;
}

MLMultiArray qualityOutput(const LumaImage& l) {
    MLMultiArray out({1, 3}, MLMultiArrayDataType::float32);
    // Only elements 1 and 2 are written here.
    out.setValue(1, blurScore(l));
    out.setValue(2, glareScore(l));
    return out;
}

}  // namespace tvx::modelpacks
