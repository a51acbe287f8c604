#pragma once
// The five liveness kinds, what each must deliver, and the captured media of one capture.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tvx {

// A file location of captured media.
using TVXFileURL = std::filesystem::path;

enum class LivenessType {
    staticPhotoCapture,
    passiveVideoLiveness,
    activeDistanceLiveness,
    headMovementLiveness,
    flashPhotoLiveness,
};

namespace liveness_type {
const std::vector<LivenessType>& allCases();
std::string title(LivenessType type);
std::string iconName(LivenessType type);
bool requiresVideo(LivenessType type);
double videoDuration(LivenessType type);
int requiredPhotoCount(LivenessType type);
int requiredCaptureCount(LivenessType type);
// Whether the photos and video form a complete capture of the kind.
bool validateCaptureResult(LivenessType type, const std::optional<std::vector<TVXFileURL>>& photoURLs,
                           const std::optional<TVXFileURL>& videoURL);
}  // namespace liveness_type

struct StaticPhotoCaptureEntity {
    TVXFileURL firstPhotoURL;
    TVXFileURL secondPhotoURL;
    std::vector<TVXFileURL> allPhotoURLs() const { return {firstPhotoURL, secondPhotoURL}; }
    friend bool operator==(const StaticPhotoCaptureEntity&, const StaticPhotoCaptureEntity&) = default;
};

struct PassiveVideoLivenessEntity {
    TVXFileURL videoURL;
    double duration = 0;
    friend bool operator==(const PassiveVideoLivenessEntity&, const PassiveVideoLivenessEntity&) = default;
};

struct ActiveDistanceLivenessEntity {
    TVXFileURL farPhotoURL;
    TVXFileURL farPhoto2URL;
    TVXFileURL closePhotoURL;
    std::vector<TVXFileURL> farPhotos() const { return {farPhotoURL, farPhoto2URL}; }
    std::vector<TVXFileURL> allPhotoURLs() const { return {farPhotoURL, farPhoto2URL, closePhotoURL}; }
    friend bool operator==(const ActiveDistanceLivenessEntity&, const ActiveDistanceLivenessEntity&) = default;
};

struct HeadMovementLivenessEntity {
    TVXFileURL frontPhotoURL;
    TVXFileURL leftPhotoURL;
    TVXFileURL rightPhotoURL;
    std::vector<TVXFileURL> allPhotoURLs() const { return {frontPhotoURL, leftPhotoURL, rightPhotoURL}; }
    friend bool operator==(const HeadMovementLivenessEntity&, const HeadMovementLivenessEntity&) = default;
};

struct FlashPhotoLivenessEntity {
    TVXFileURL normalPhotoURL;
    TVXFileURL flashPhotoURL;
    std::vector<TVXFileURL> allPhotoURLs() const { return {normalPhotoURL, flashPhotoURL}; }
    friend bool operator==(const FlashPhotoLivenessEntity&, const FlashPhotoLivenessEntity&) = default;
};

// Exactly one capture, tagged with its kind (the alternatives keep the declared case order).
class LivenessObject {
public:
    using Payload = std::variant<StaticPhotoCaptureEntity, ActiveDistanceLivenessEntity, PassiveVideoLivenessEntity,
                                 HeadMovementLivenessEntity, FlashPhotoLivenessEntity>;

    static LivenessObject staticPhotoCapture(StaticPhotoCaptureEntity e) { return LivenessObject(std::move(e)); }
    static LivenessObject activeDistanceLiveness(ActiveDistanceLivenessEntity e) { return LivenessObject(std::move(e)); }
    static LivenessObject passiveVideoLiveness(PassiveVideoLivenessEntity e) { return LivenessObject(std::move(e)); }
    static LivenessObject headMovementLiveness(HeadMovementLivenessEntity e) { return LivenessObject(std::move(e)); }
    static LivenessObject flashPhotoLiveness(FlashPhotoLivenessEntity e) { return LivenessObject(std::move(e)); }

    LivenessType livenessType() const;
    // The entity's photos in order; absent for a video capture.
    std::optional<std::vector<TVXFileURL>> photoURLs() const;
    // The video of a passive video capture; absent for every other case.
    std::optional<TVXFileURL> videoURL() const;
    const Payload& payload() const { return payload_; }

    friend bool operator==(const LivenessObject&, const LivenessObject&) = default;

private:
    explicit LivenessObject(Payload p) : payload_(std::move(p)) {}
    Payload payload_;
};

}  // namespace tvx
