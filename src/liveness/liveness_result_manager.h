#pragma once
// Collects what one liveness attempt captures (photos with the head direction of each, and the
// recorded video), writes it to the session folder and builds the `LivenessObject` to submit.
//
// Guarded by a lock; any thread may call. A version counter grows with every change of the
// captured media, so a save that started before a change throws away what it wrote instead of
// publishing it. The manager deletes only files it wrote itself: the saved media and the
// temporary copies of its own attempt. The sweep of every temporary liveness file belongs to the
// session teardown.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/liveness_guidance.h"
#include "core/liveness_types.h"
#include "platform/foundation/bytes.h"
#include "platform/foundation/error.h"

namespace tvx {

class LivenessResultManager : public std::enable_shared_from_this<LivenessResultManager> {
public:
    static std::shared_ptr<LivenessResultManager> create();

    // Appends a photo and the direction it was taken at.
    void addCapturedPhoto(Bytes photo, HeadMovementDirection direction);
    // Reads the movie in the background and stores its bytes, unless `shouldStore` (when given)
    // answers false before or after the read. The completion gets the read error, or null.
    void addVideo(const TVXFileURL& url, std::function<bool()> shouldStore, std::function<void(ErrorPtr)> completion);
    // Writes every captured photo and the video into the session folder, one after the other,
    // and keeps them when nothing changed meanwhile; what the run wrote is deleted when the media
    // changed or a write failed. The completion gets the first error, or null.
    void saveCapturedFiles(LivenessType kind, std::function<void(ErrorPtr)> completion);
    // The result of the kind from the saved media, or from temporary copies of the captured ones;
    // absent when the media do not make a complete result (a copy that cannot be written makes
    // it absent).
    std::optional<LivenessObject> makeLivenessObject(LivenessType kind);
    // Forgets every captured and saved medium at once and deletes this manager's files in the
    // background.
    void reset();

    // Locked reads.
    std::size_t capturedPhotoCount() const;
    bool hasCapturedVideo() const;
    std::uint64_t stateVersion() const;
    std::vector<TVXFileURL> savedPhotoURLs() const;
    std::optional<TVXFileURL> savedVideoURL() const;

    // Called when a background deletion has finished (tests).
    void setOnBackgroundDeletionFinished(std::function<void()> handler);
    // How temporary copies are written (a plain write by default); true when written (tests).
    using TemporaryWriter = std::function<bool(const TVXFileURL&, const Bytes&)>;
    void setTemporaryWriter(TemporaryWriter writer);

private:
    LivenessResultManager() = default;
    static void deleteMedia(const std::vector<TVXFileURL>& photos, const std::optional<TVXFileURL>& video);
    void finishSave(std::uint64_t version, std::vector<TVXFileURL> written, std::optional<TVXFileURL> video,
                    std::vector<TVXFileURL> previousPhotos, std::optional<TVXFileURL> previousVideo,
                    const std::function<void(ErrorPtr)>& completion);

    mutable std::mutex stateLock_;
    std::uint64_t stateVersion_ = 0;
    std::vector<Bytes> capturedPhotoData_;
    std::vector<HeadMovementDirection> capturedPhotoDirections_;
    std::optional<Bytes> capturedVideoData_;
    std::vector<TVXFileURL> savedPhotoURLs_;
    std::optional<TVXFileURL> savedVideoURL_;
    std::vector<TVXFileURL> temporaryFileURLs_;  // temporary copies written for this attempt
    std::function<void()> onBackgroundDeletionFinished_;
    TemporaryWriter temporaryWriter_;
};

}  // namespace tvx
