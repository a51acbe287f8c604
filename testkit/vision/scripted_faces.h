#pragma once
// A scripted face-landmark backend for tests. Frames carry a scene id stamped into their first
// row of pixels; the backend answers the faces scripted for that scene (or fails, when the scene
// is scripted to fail), whatever order the frames arrive in and however many are dropped.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/image/pixel_buffer.h"
#include "platform/vision/face_landmarks.h"

namespace tvx::testkit {

// Writes the scene id into the first 8 pixels of row 0 (a marker and the id's four bytes).
void stampSceneId(platform::PixelBuffer& frame, std::uint32_t sceneId);
// The stamped id; none for an unstamped frame.
std::optional<std::uint32_t> sceneIdOf(const platform::PixelBuffer& frame);
// A mid-gray BGRA frame of the given size with the scene id stamped in.
platform::PixelBuffer sceneFrame(std::uint32_t sceneId, int width = 1280, int height = 720, std::uint8_t gray = 128);

class ScriptedFaceLandmarksBackend final : public platform::FaceLandmarksBackend {
public:
    void setScene(std::uint32_t sceneId, std::vector<platform::VNFaceObservation> faces);
    // Detection on frames of this scene fails.
    void setFailingScene(std::uint32_t sceneId);
    // Unstamped frames and unknown scenes give no face.
    std::vector<platform::VNFaceObservation> detectFaceLandmarks(const platform::PixelBuffer& frame) override;
    int calls() const;

private:
    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::optional<std::vector<platform::VNFaceObservation>>> scenes_;
    int calls_ = 0;
};

}  // namespace tvx::testkit
