/*
 * Tags frames with a scene id in their first row and answers face detection from a per-scene
 * script. stampSceneId writes a four-byte marker and the id into pixels 0 to 7, and sceneIdOf
 * reads them back. The backend maps each id to a list of faces, or to nullopt for a scripted
 * failure, and counts every detection call under a mutex.
 */
#include "testkit/vision/scripted_faces.h"

namespace tvx::testkit {

namespace {
constexpr std::uint8_t kMarker[4] = {0x54, 0x56, 0x58, 0x21};
}

void stampSceneId(platform::PixelBuffer& frame, std::uint32_t sceneId) {
    // Frames narrower than 8 pixels or not in BGRA are left unstamped, so sceneIdOf finds no id in
    // them.
    if (frame.width() < 8 || frame.height() < 1 || frame.format() != platform::PixelFormat::bgra32) return;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t* p = frame.pixel(i, 0);
        // All three colour channels get the byte, so the reader may check any one of them.
        p[0] = p[1] = p[2] = kMarker[i];
    }
    for (int i = 0; i < 4; ++i) {
        std::uint8_t* p = frame.pixel(4 + i, 0);
        // The id goes lowest byte first: 0x01020304 puts 04, 03, 02, 01 into pixels 4 to 7.
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(sceneId >> (8 * i));
    }
}

std::optional<std::uint32_t> sceneIdOf(const platform::PixelBuffer& frame) {
    if (frame.width() < 8 || frame.height() < 1 || frame.format() != platform::PixelFormat::bgra32) return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        if (frame.pixel(i, 0)[0] != kMarker[i]) return std::nullopt;
    }
    std::uint32_t id = 0;
    for (int i = 0; i < 4; ++i) id |= static_cast<std::uint32_t>(frame.pixel(4 + i, 0)[0]) << (8 * i);
    return id;
}

platform::PixelBuffer sceneFrame(std::uint32_t sceneId, int width, int height, std::uint8_t gray) {
    platform::PixelBuffer frame(width, height);
    frame.fill(gray, gray, gray);
    stampSceneId(frame, sceneId);
    return frame;
}

void ScriptedFaceLandmarksBackend::setScene(std::uint32_t sceneId, std::vector<platform::VNFaceObservation> faces) {
    std::lock_guard<std::mutex> lock(mutex_);
    scenes_[sceneId] = std::move(faces);
}

void ScriptedFaceLandmarksBackend::setFailingScene(std::uint32_t sceneId) {
    std::lock_guard<std::mutex> lock(mutex_);
    // nullopt marks a failing scene, unlike an empty list, which means a scene with no faces.
    scenes_[sceneId] = std::nullopt;
}

std::vector<platform::VNFaceObservation> ScriptedFaceLandmarksBackend::detectFaceLandmarks(
    const platform::PixelBuffer& frame) {
    auto id = sceneIdOf(frame);
    std::lock_guard<std::mutex> lock(mutex_);
    // Calls are counted before any early return, so unstamped frames and unknown scenes count too.
    ++calls_;
    if (!id) return {};
    auto it = scenes_.find(*id);
    if (it == scenes_.end()) return {};
    if (!it->second) throw platform::VisionError("scripted detection failure");
    return *it->second;
}

int ScriptedFaceLandmarksBackend::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

}  // namespace tvx::testkit
