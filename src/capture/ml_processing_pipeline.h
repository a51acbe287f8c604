/*
 * Declares the pipeline object. Its stateful members (the face-mask vote history, three smoothed
 * scores with their warning flags, and the smoothed document rectangle) change only through the
 * non-const evaluate, vote, smooth and reset methods. Decoding and suppression read only the
 * configuration, and the static mapping and alignment functions read nothing. Results therefore
 * depend on the sequence of calls made on one object.
 */
#pragma once
// Turns raw model outputs into on-screen guidance: detection decoding, soft suppression, the
// face-mask vote, score smoothing with hysteresis, document-box smoothing, rectangle mapping
// between model input, frame and preview layer, and the box-against-guide judgement.
//
// Guidance values are the raw values of the document and liveness guidance enumerations.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/ml_geometry.h"
#include "platform/camera/preview_layer.h"
#include "platform/ml/multi_array.h"

namespace tvx {

using platform::AVLayerVideoGravityResize;
using platform::AVLayerVideoGravityResizeAspect;
using platform::AVLayerVideoGravityResizeAspectFill;

class MLProcessingPipeline {
public:
    struct Configuration {
        // Used twice in decoding: the objectness and the objectness × class product must each
        // reach it. It is also the minimum for bestDocumentDetection.
        float confidenceThreshold = 0.5f;
        // A candidate whose IoU with a kept box is strictly above this value loses score.
        float iouThreshold = 0.45f;
        // Caps the number kept per class during suppression and again on the merged result; 0 or
        // less keeps nothing.
        int nmsLimit = 100;
        // Predictions and decayed candidates scoring below this value are dropped.
        float softNMSMinScore = 0.05f;
        // A decayed score becomes score × max(0, 1 − IoU × factor).
        float softNMSDecayFactor = 1.0f;
        // The weight of the newest sample in the score smoothing, clamped to 0 … 1.
        float temporalSmoothingAlpha = 0.35f;
        // The weight of the newest rectangle in smoothDocumentRect, clamped to 0 … 1.
        double rectSmoothingAlpha = 0.25;
        // The larger of each enter/exit pair switches a warning on and the smaller switches it
        // off.
        float faceBlurEnterThreshold = 1.0f;
        float faceBlurExitThreshold = 0.85f;
        double documentBlurEnterThreshold = 0.65;
        double documentBlurExitThreshold = 0.5;
        double documentBrightEnterThreshold = 0.5;
        double documentBrightExitThreshold = 0.45;
        // The number of recent frames kept for the mask vote, treated as at least 1.
        int maskVoteWindow = 5;
        // The positive votes needed inside the window, clamped to 1 … window.
        int maskVoteMinPositive = 3;
    };

    // rect is top-left based in the model output's coordinates; confidence is objectness × class
    // score, possibly lowered by suppression.
    struct Prediction {
        int classIndex = 0;
        float confidence = 0;
        MLRect rect;
        std::string description() const;
        // The defaulted equality compares the class, the confidence and the rectangle.
        friend bool operator==(const Prediction&, const Prediction&) = default;
    };

    // Document guidance values produced here.
    static constexpr int kDocumentOutside = 0;
    static constexpr int kDocumentTooSmall = 1;
    static constexpr int kDocumentTooLarge = 2;
    static constexpr int kDocumentGlare = 3;
    static constexpr int kDocumentBlur = 6;
    static constexpr int kDocumentOffCentre = 7;
    static constexpr int kDocumentQualified = 11;
    // Face guidance values produced here.
    static constexpr int kFaceOK = 8;
    static constexpr int kFaceBlur = 9;
    static constexpr int kFaceMask = 13;

    MLProcessingPipeline();
    explicit MLProcessingPipeline(Configuration configuration);

    const Configuration& configuration() const { return configuration_; }

    std::vector<Prediction> decodeDetections(const platform::MLMultiArray& output) const;
    std::vector<Prediction> applySoftNMS(const std::vector<Prediction>& predictions) const;
    std::optional<Prediction> bestDocumentDetection(const platform::MLMultiArray& output) const;

    // Each call appends one vote to faceMaskHistory_.
    int evaluateFaceMask(const platform::MLMultiArray& output);
    int voteFaceMask(bool hasMask);
    int evaluateFaceBlur(float score);
    int evaluateDocumentQuality(double blurScore, double glareScore);
    MLRect smoothDocumentRect(const MLRect& rect);
    // Clears the document scores and warnings, but leaves the smoothed rectangle in place.
    void resetDocumentQualityState();
    void resetDocumentRect();

    static std::pair<double, double> readQualityScores(const platform::MLMultiArray& output);
    static MLRect mapModelRectToBuffer(const MLRect& rect, const MLSize& modelSize, const MLSize& frameSize);
    static MLRect mapCropRectToBuffer(const MLRect& rect, const MLSize& modelSize, const MLPoint& cropOrigin,
                                      const MLSize& cropSize);
    // An unrecognised videoGravity string is handled like aspect fill.
    static MLRect mapBufferRectToLayer(const std::string& videoGravity, const MLRect& rect, const MLSize& frameSize,
                                       const MLSize& layerSize);
    // The tolerances are percentages of the guide's width and height; the area ratios are box area
    // over guide area.
    static int evaluateBoxAlignment(const MLRect& box, const MLRect& guide, double horizontalTolerancePercent,
                                    double verticalTolerancePercent, double minimumAreaRatio, double maximumAreaRatio);

    // State, read by tests and by the processors' diagnostics.
    std::optional<float> smoothedFaceBlurScore() const { return smoothedFaceBlurScore_; }
    bool isFaceBlurWarningActive() const { return isFaceBlurWarningActive_; }
    std::optional<double> smoothedDocumentBlurScore() const { return smoothedDocumentBlurScore_; }
    std::optional<double> smoothedDocumentBrightnessScore() const { return smoothedDocumentBrightnessScore_; }
    bool isDocumentBlurWarningActive() const { return isDocumentBlurWarningActive_; }
    bool isDocumentBrightWarningActive() const { return isDocumentBrightWarningActive_; }
    const std::vector<bool>& faceMaskHistory() const { return faceMaskHistory_; }
    std::optional<MLRect> smoothedDocumentRect() const { return smoothedDocumentRect_; }

private:
    // Suppressed, most confident first, limited to nmsLimit, of the predictions at or above `minimum`.
    std::vector<Prediction> suppressed(const platform::MLMultiArray& output, float minimum) const;

    Configuration configuration_;
    // Empty until the first sample arrives. The next sample is then smoothed against it.
    std::optional<float> smoothedFaceBlurScore_;
    bool isFaceBlurWarningActive_ = false;
    std::optional<double> smoothedDocumentBlurScore_;
    std::optional<double> smoothedDocumentBrightnessScore_;
    bool isDocumentBlurWarningActive_ = false;
    bool isDocumentBrightWarningActive_ = false;
    // Newest vote last, trimmed to maskVoteWindow entries.
    std::vector<bool> faceMaskHistory_;
    // Empty until the first rectangle with a positive size, and again after resetDocumentRect.
    std::optional<MLRect> smoothedDocumentRect_;
};

}  // namespace tvx
