/*
 * Answers per-kind questions about a liveness capture (title, whether it needs video, how long,
 * how many photos) and checks that captured files fit a kind. LivenessObject maps its variant
 * payload back to the kind and exposes the payload's photo or video files. The counts in
 * requiredPhotoCount match the lengths of the entities' allPhotoURLs (2 for static and flash, 3
 * for active distance and head movement), so a LivenessObject's photoURLs pass
 * validateCaptureResult for its own kind. Changing an entity's photo list means changing the count
 * here too.
 */
#include "core/liveness_types.h"

namespace tvx {
namespace liveness_type {

const std::vector<LivenessType>& allCases() {
    static const std::vector<LivenessType> cases{
        LivenessType::staticPhotoCapture, LivenessType::passiveVideoLiveness, LivenessType::activeDistanceLiveness,
        LivenessType::headMovementLiveness, LivenessType::flashPhotoLiveness};
    return cases;
}

std::string title(LivenessType type) {
    switch (type) {
        case LivenessType::staticPhotoCapture: return "Photo";
        case LivenessType::passiveVideoLiveness: return "Passive video";
        case LivenessType::activeDistanceLiveness: return "Active video";
        case LivenessType::headMovementLiveness: return "Photo video";
        case LivenessType::flashPhotoLiveness: return "Deep flash Photo";
    }
    return "Photo";
}

std::string iconName(LivenessType) { return "globe"; }

bool requiresVideo(LivenessType type) { return type == LivenessType::passiveVideoLiveness; }

// Only passive video records: 3.0 for it, 0.0 for every photo kind.
double videoDuration(LivenessType type) { return type == LivenessType::passiveVideoLiveness ? 3.0 : 0.0; }

int requiredPhotoCount(LivenessType type) {
    switch (type) {
        case LivenessType::staticPhotoCapture:
        case LivenessType::flashPhotoLiveness: return 2;
        case LivenessType::passiveVideoLiveness: return 0;
        case LivenessType::activeDistanceLiveness:
        case LivenessType::headMovementLiveness: return 3;
    }
    return 0;
}

int requiredCaptureCount(LivenessType type) {
    // A passive video capture counts as one capture, the video; every other kind counts its
    // photos, e.g. 3 for head movement.
    return type == LivenessType::passiveVideoLiveness ? 1 : requiredPhotoCount(type);
}

bool validateCaptureResult(LivenessType type, const std::optional<std::vector<TVXFileURL>>& photoURLs,
                           const std::optional<TVXFileURL>& videoURL) {
    if (type == LivenessType::passiveVideoLiveness) {
        // The video kind needs a video and no photos; an absent list and an empty list both count
        // as no photos.
        return videoURL.has_value() && (!photoURLs || photoURLs->empty());
    }
    // Any photo kind rejects a video; then the list must be present and hold exactly the required
    // count, so 3 URLs for a flash capture (which needs 2) fail.
    if (videoURL) return false;
    std::size_t count = photoURLs ? photoURLs->size() : 0;
    // An absent list fails even where the required count would be 0.
    return photoURLs.has_value() && count == static_cast<std::size_t>(requiredPhotoCount(type));
}

}  // namespace liveness_type

LivenessType LivenessObject::livenessType() const {
    // Indices follow the Payload alternative order, which differs from the LivenessType enum order
    // (active distance is index 1, passive video index 2); reordering Payload requires updating
    // this switch.
    switch (payload_.index()) {
        case 0: return LivenessType::staticPhotoCapture;
        case 1: return LivenessType::activeDistanceLiveness;
        case 2: return LivenessType::passiveVideoLiveness;
        case 3: return LivenessType::headMovementLiveness;
        default: return LivenessType::flashPhotoLiveness;
    }
}

std::optional<std::vector<TVXFileURL>> LivenessObject::photoURLs() const {
    return std::visit(
        [](const auto& e) -> std::optional<std::vector<TVXFileURL>> {
            // The video entity has no allPhotoURLs, so it is branched out at compile time; every
            // other alternative must provide allPhotoURLs for this to compile.
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, PassiveVideoLivenessEntity>) {
                return std::nullopt;
            } else {
                return e.allPhotoURLs();
            }
        },
        payload_);
}

std::optional<TVXFileURL> LivenessObject::videoURL() const {
    if (const auto* video = std::get_if<PassiveVideoLivenessEntity>(&payload_)) return video->videoURL;
    return std::nullopt;
}

}  // namespace tvx
