/*
 * Turns model outputs into guidance codes and rectangles. Detection arrays go through
 * decodeDetections (rows of centre box, objectness and class scores), then a soft suppression run
 * separately for each class, then a cut to nmsLimit; bestDocumentDetection and evaluateFaceMask
 * take the most confident survivor. Face blur and the document blur and brightness scores share
 * one smoothing routine whose state lives in the pipeline object, so each evaluate call depends on
 * the earlier ones; the document state lasts until resetDocumentQualityState or resetDocumentRect.
 * The static mapping functions convert between model-input, frame and preview-layer coordinates
 * and keep no state.
 */
#include "capture/ml_processing_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace tvx {

using platform::MLMultiArray;

namespace {

template <class T>
T clamp01(T v) {
    return std::min<T>(std::max<T>(v, 0), 1);
}

// The shared smoothing rule: exponential smoothing, then an enter/exit band.
template <class T>
void smoothWithHysteresis(std::optional<T>& smoothed, bool& warning, T sample, T alpha, double enter, double exit) {
    // Clamping keeps the result a weighted average even when the alpha is configured outside 0 …
    // 1; an alpha of 1 follows the sample exactly.
    const T a = clamp01(alpha);
    // The first sample seeds the state unchanged. After that, with alpha 0.35, a previous 0.5 and
    // a sample 1.0 give 0.35 × 1.0 + 0.65 × 0.5 = 0.675.
    const T s = smoothed ? a * sample + (T(1) - a) * *smoothed : sample;
    smoothed = s;
    // Taking the max and min makes the band work whichever way round the two thresholds are
    // configured.
    const double hi = std::max(enter, exit), lo = std::min(enter, exit);
    // An active warning stays on until the smoothed value falls below the lower bound, and an
    // inactive one turns on only at the upper bound. With enter 0.65 and exit 0.5, a smoothed 0.6
    // keeps whichever state it finds.
    warning = warning ? static_cast<double>(s) >= lo : static_cast<double>(s) >= hi;
}

float iou(const MLRect& a, const MLRect& b) {
    if (!rectIntersects(a, b)) return 0;
    const MLRect i = rectIntersection(a, b);
    const float areaA = static_cast<float>(a.width() * a.height());
    const float areaB = static_cast<float>(b.width() * b.height());
    const float inter = static_cast<float>(i.width() * i.height());
    const float uni = areaA + areaB - inter;
    // The guard on the union returns 0 instead of dividing by zero when both boxes have no area.
    return uni > 0 ? inter / uni : 0;
}

}  // namespace

std::string MLProcessingPipeline::Prediction::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(confidence));
    return "Prediction(class: " + std::to_string(classIndex) + ", confidence: " + buf + ", rect: " +
           rectDescription(rect) + ")";
}

MLProcessingPipeline::MLProcessingPipeline() : configuration_() {}

MLProcessingPipeline::MLProcessingPipeline(Configuration configuration) : configuration_(configuration) {}

// Reads the output as N rows of C floats. Columns 0–3 are centre x, centre y, width and height,
// column 4 is objectness, and columns 5 onward are class scores.
std::vector<MLProcessingPipeline::Prediction> MLProcessingPipeline::decodeDetections(const MLMultiArray& output) const {
    const auto& shape = output.shape();
    std::int64_t n = 0, c = 0;
    // A rank-3 shape is treated as [batch, N, C] and only its first batch is read. A shape of rank
    // 2 or more is treated as [N, C]. A rank-1 shape gets C = 0, so it is rejected below.
    if (shape.size() == 3) {
        n = shape[1];
        c = shape[2];
    } else if (shape.size() >= 2) {
        n = shape[0];
        c = shape[1];
    } else if (shape.size() == 1) {
        n = shape[0];
        c = 0;
    }
    std::vector<Prediction> out;
    // A row needs at least six columns (box, objectness and one class), and the array must hold N
    // full rows. The C check runs first, so the division never sees zero.
    if (n < 1 || c < 6 || output.count() / c < n) return out;
    const float threshold = configuration_.confidenceThreshold;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t b = i * c;
        const float objectness = output.floatAt(b + 4);
        if (objectness < threshold) continue;
        // Because best starts at 0, a row whose class scores are all non-positive reports class 0
        // with confidence 0. Such a row then fails any positive threshold.
        float best = 0;
        int bestClass = 0;
        // j runs from 0 to C − 6, which covers the C − 5 class columns. Ties keep the earlier
        // class.
        for (std::int64_t j = 0; j <= c - 6; ++j) {
            const float v = output.floatAt(b + 5 + j);
            if (v > best) {
                best = v;
                bestClass = static_cast<int>(j);
            }
        }
        // Both the objectness and the product must reach the threshold: objectness 0.9 times a
        // class score of 0.6 gives 0.54, which is kept at the default 0.5.
        const float confidence = objectness * best;
        if (confidence < threshold) continue;
        const double cx = output.floatAt(b), cy = output.floatAt(b + 1);
        const double w = output.floatAt(b + 2), h = output.floatAt(b + 3);
        // Converts the centre to a top-left origin: cx 100 with width 40 gives x 80.
        out.push_back({bestClass, confidence, MLRect{cx - w / 2, cy - h / 2, w, h}});
    }
    return out;
}

// Suppresses each class separately and never compares boxes of different classes. Overlapping
// boxes lose score instead of being dropped outright, and a box is removed only once its score
// falls below softNMSMinScore.
std::vector<MLProcessingPipeline::Prediction> MLProcessingPipeline::applySoftNMS(
    const std::vector<Prediction>& predictions) const {
    const auto& cfg = configuration_;
    // Classes in order of first appearance, predictions in their order within each class.
    std::vector<int> classOrder;
    std::map<int, std::vector<Prediction>> byClass;
    for (const auto& p : predictions) {
        // try_emplace inserts only the first time a class is seen, so classOrder lists each class
        // once.
        auto [it, inserted] = byClass.try_emplace(p.classIndex);
        if (inserted) classOrder.push_back(p.classIndex);
        it->second.push_back(p);
    }
    std::vector<Prediction> kept;
    for (int cls : classOrder) {
        struct Candidate {
            Prediction prediction;
            float score;
        };
        std::vector<Candidate> candidates;
        for (const auto& p : byClass[cls])
            if (!(p.confidence < cfg.softNMSMinScore)) candidates.push_back({p, p.confidence});
        int keptHere = 0;
        // nmsLimit caps the number kept for each class; suppressed applies it again to the merged
        // list.
        while (!candidates.empty() && keptHere < cfg.nmsLimit) {
            std::size_t top = 0;
            // Picks the highest current score, and the earliest candidate on a tie.
            for (std::size_t k = 1; k < candidates.size(); ++k)
                if (candidates[k].score > candidates[top].score) top = k;
            Candidate chosen = candidates[top];
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(top));
            if (chosen.score < cfg.softNMSMinScore) break;
            Prediction p = chosen.prediction;
            // The kept prediction carries its decayed score, not the confidence it was decoded
            // with.
            p.confidence = chosen.score;
            kept.push_back(p);
            ++keptHere;
            for (auto& cand : candidates) {
                const float o = iou(p.rect, cand.prediction.rect);
                // Only overlaps strictly above iouThreshold decay. With factor 1, an IoU of 0.6
                // multiplies the score by 0.4, and a product below zero is clamped to 0.
                if (o > cfg.iouThreshold) cand.score *= std::max(0.0f, 1.0f - o * cfg.softNMSDecayFactor);
            }
            std::erase_if(candidates, [&](const Candidate& cand) { return cand.score < cfg.softNMSMinScore; });
        }
    }
    // A stable sort merges the classes by confidence, highest first; equal scores keep the order
    // of their classes.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Prediction& a, const Prediction& b) { return a.confidence > b.confidence; });
    return kept;
}

std::vector<MLProcessingPipeline::Prediction> MLProcessingPipeline::suppressed(const MLMultiArray& output,
                                                                               float minimum) const {
    // Decoding already drops everything below confidenceThreshold, so `minimum` removes more only
    // when it is higher than that threshold.
    auto decoded = decodeDetections(output);
    std::erase_if(decoded, [&](const Prediction& p) { return p.confidence < minimum; });
    auto result = applySoftNMS(decoded);
    // A negative nmsLimit is treated as 0, which gives an empty result.
    const std::size_t limit = static_cast<std::size_t>(std::max(configuration_.nmsLimit, 0));
    if (result.size() > limit) result.resize(limit);
    return result;
}

namespace {
// Returns the first of equally confident predictions; an empty list gives none.
std::optional<MLProcessingPipeline::Prediction> mostConfident(const std::vector<MLProcessingPipeline::Prediction>& ps) {
    if (ps.empty()) return std::nullopt;
    std::size_t best = 0;
    for (std::size_t i = 1; i < ps.size(); ++i)
        if (ps[i].confidence > ps[best].confidence) best = i;
    return ps[best];
}
}  // namespace

std::optional<MLProcessingPipeline::Prediction> MLProcessingPipeline::bestDocumentDetection(
    const MLMultiArray& output) const {
    return mostConfident(suppressed(output, configuration_.confidenceThreshold));
}

int MLProcessingPipeline::evaluateFaceMask(const MLMultiArray& output) {
    // Only class 1 counts as a mask. When no detection is left, the frame votes "no mask".
    const auto best = mostConfident(suppressed(output, 0.1f));
    return voteFaceMask(best && best->classIndex == 1);
}

// Keeps the last `window` votes and reports a mask when at least `needed` of them are positive.
// With the defaults 5 and 3, the history T F T F T gives 3 positives, so the result is kFaceMask.
int MLProcessingPipeline::voteFaceMask(bool hasMask) {
    const int window = std::max(1, configuration_.maskVoteWindow);
    // `needed` is clamped to 1 … window. A window below 2 makes one positive vote enough.
    int needed = std::max(1, std::min(configuration_.maskVoteMinPositive, window));
    if (configuration_.maskVoteWindow < 2) needed = 1;
    faceMaskHistory_.push_back(hasMask);
    while (faceMaskHistory_.size() > static_cast<std::size_t>(window)) faceMaskHistory_.erase(faceMaskHistory_.begin());
    const auto positives = std::count(faceMaskHistory_.begin(), faceMaskHistory_.end(), true);
    return positives >= needed ? kFaceMask : kFaceOK;
}

int MLProcessingPipeline::evaluateFaceBlur(float score) {
    smoothWithHysteresis<float>(smoothedFaceBlurScore_, isFaceBlurWarningActive_, score,
                                configuration_.temporalSmoothingAlpha, configuration_.faceBlurEnterThreshold,
                                configuration_.faceBlurExitThreshold);
    // With the defaults, the warning turns on when the smoothed score reaches 1.0 and off when it
    // drops below 0.85. No reset method clears this state.
    return isFaceBlurWarningActive_ ? kFaceBlur : kFaceOK;
}

int MLProcessingPipeline::evaluateDocumentQuality(double blurScore, double glareScore) {
    const double alpha = configuration_.temporalSmoothingAlpha;
    smoothWithHysteresis<double>(smoothedDocumentBlurScore_, isDocumentBlurWarningActive_, blurScore, alpha,
                                 configuration_.documentBlurEnterThreshold, configuration_.documentBlurExitThreshold);
    smoothWithHysteresis<double>(smoothedDocumentBrightnessScore_, isDocumentBrightWarningActive_, glareScore, alpha,
                                 configuration_.documentBrightEnterThreshold,
                                 configuration_.documentBrightExitThreshold);
    // Both warnings are updated on every call, but blur outranks glare when both are active.
    if (isDocumentBlurWarningActive_) return kDocumentBlur;
    if (isDocumentBrightWarningActive_) return kDocumentGlare;
    return kDocumentQualified;
}

MLRect MLProcessingPipeline::smoothDocumentRect(const MLRect& rect) {
    // A non-positive or NaN size is returned unchanged and leaves the smoothed rectangle
    // untouched.
    if (!(rect.width() > 0) || !(rect.height() > 0)) return rect;
    MLRect result = rect;
    if (smoothedDocumentRect_) {
        const double a = clamp01(configuration_.rectSmoothingAlpha);
        const MLRect& p = *smoothedDocumentRect_;
        // Each edge value moves a fraction alpha toward the new rectangle: with the default 0.25,
        // a previous x of 100 and a new x of 200 give 125.
        result = {a * rect.minX() + (1 - a) * p.minX(), a * rect.minY() + (1 - a) * p.minY(),
                  a * rect.width() + (1 - a) * p.width(), a * rect.height() + (1 - a) * p.height()};
    }
    smoothedDocumentRect_ = result;
    return result;
}

void MLProcessingPipeline::resetDocumentQualityState() {
    smoothedDocumentBlurScore_.reset();
    smoothedDocumentBrightnessScore_.reset();
    isDocumentBlurWarningActive_ = false;
    isDocumentBrightWarningActive_ = false;
}

void MLProcessingPipeline::resetDocumentRect() { smoothedDocumentRect_.reset(); }

// Index 0 of the output is not read. Blur comes from index 1, and glare from index 2, or 0 when
// the array has only two values.
std::pair<double, double> MLProcessingPipeline::readQualityScores(const MLMultiArray& output) {
    if (output.count() < 2) return {0, 0};
    const double blur = output.doubleAt(1);
    const double glare = output.count() > 2 ? output.doubleAt(2) : 0;
    return {blur, glare};
}

// Undoes an aspect-fill: the frame was scaled by s until it covered the model input, then cropped
// at the centre. For a 1920×1080 frame and a 320×320 input, s = 320/1080 ≈ 0.296 and ox ≈ 124.4,
// so model x 0 maps to frame x 420.
MLRect MLProcessingPipeline::mapModelRectToBuffer(const MLRect& r, const MLSize& model, const MLSize& frame) {
    if (!(frame.width > 0) || !(frame.height > 0)) return {};
    const double s = std::max(model.width / frame.width, model.height / frame.height);
    if (!(s > 0)) return {};
    const double ox = (s * frame.width - model.width) / 2;
    const double oy = (s * frame.height - model.height) / 2;
    return {(r.minX() + ox) / s, (r.minY() + oy) / s, r.width() / s, r.height() / s};
}

// The crop was stretched to the model input on each axis separately. For a 600×600 crop at (660,
// 240) and a 224 input, sx ≈ 0.373, so model x 112 maps to 300 + 660 = 960.
MLRect MLProcessingPipeline::mapCropRectToBuffer(const MLRect& r, const MLSize& model, const MLPoint& origin,
                                                 const MLSize& crop) {
    if (!(crop.width > 0) || !(crop.height > 0)) return {};
    const double sx = model.width / crop.width, sy = model.height / crop.height;
    if (!(sx > 0) || !(sy > 0)) return {};
    return {r.minX() / sx + origin.x, r.minY() / sy + origin.y, r.width() / sx, r.height() / sy};
}

// Resize scales each axis separately. Aspect takes the smaller ratio (letterbox), and any other
// gravity takes the larger one. Either way the scaled frame is centred, so the offset is negative
// under fill: a 1080×1920 frame in a 390×844 layer gives t ≈ 0.44 and x offset ≈ −42.
MLRect MLProcessingPipeline::mapBufferRectToLayer(const std::string& gravity, const MLRect& r, const MLSize& frame,
                                                  const MLSize& layer) {
    if (!(frame.width > 0) || !(frame.height > 0)) return {};
    const double ry = layer.height / frame.height, rx = layer.width / frame.width;
    if (gravity == AVLayerVideoGravityResize) return {rx * r.minX(), ry * r.minY(), rx * r.width(), ry * r.height()};
    const double t = gravity == AVLayerVideoGravityResizeAspect ? std::min(rx, ry) : std::max(rx, ry);
    return {t * r.minX() + (layer.width - t * frame.width) / 2, t * r.minY() + (layer.height - t * frame.height) / 2,
            t * r.width(), t * r.height()};
}

// The checks run in this order: area ratio, containment, then centring. A guide with no area gives
// ratio 0 and reports too small unless the minimum ratio is 0 or less.
int MLProcessingPipeline::evaluateBoxAlignment(const MLRect& box, const MLRect& guide, double horizontalTolerance,
                                               double verticalTolerance, double minimumAreaRatio,
                                               double maximumAreaRatio) {
    const double guideArea = guide.width() * guide.height();
    const double boxArea = box.width() * box.height();
    const double ratio = guideArea > 0 ? boxArea / guideArea : 0;
    if (ratio < minimumAreaRatio) return kDocumentTooSmall;
    if (ratio > maximumAreaRatio) return kDocumentTooLarge;
    if (!rectContainsRect(guide, box)) {
        const double iw = std::max(0.0, std::min(box.maxX(), guide.maxX()) - std::max(box.minX(), guide.minX()));
        const double ih = std::max(0.0, std::min(box.maxY(), guide.maxY()) - std::max(box.minY(), guide.minY()));
        // A box that is not wholly inside still passes if at least 98% of its area overlaps the
        // guide. A box with no area counts as outside.
        if (!(boxArea > 0) || iw * ih / boxArea < 0.98) return kDocumentOutside;
    }
    // Tolerances are percentages of the guide's size: 10% of a 200-point-high guide lets the
    // centres differ by 20 points vertically.
    const bool vertical = std::abs(box.midY() - guide.midY()) <= verticalTolerance / 100 * guide.height();
    const bool horizontal = std::abs(box.midX() - guide.midX()) <= horizontalTolerance / 100 * guide.width();
    return vertical && horizontal ? kDocumentQualified : kDocumentOffCentre;
}

}  // namespace tvx
