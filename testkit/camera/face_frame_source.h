#pragma once
// A synthetic front camera for liveness tests: mid-grey portrait frames with a pale face oval,
// the scene id stamped for the scripted face backend (testkit/vision/scripted_faces.h), and the
// scene id and a running frame number written again as large black and white blocks that survive
// JPEG and MPEG-4 encoding, so a test can tell which frame a photo or a movie frame was made from.
// While the tint switch answers true (for instance the step's splash), frames are tinted red.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/camera/frame_source.h"
#include "platform/foundation/bytes.h"
#include "platform/image/pixel_buffer.h"

namespace tvx::testkit {

// What a face frame carries.
struct FaceFrameStamp {
    std::uint32_t sceneId = 0;
    std::uint32_t frameNumber = 0;  // 1 for the first frame a source makes
    bool redTint = false;
    friend bool operator==(const FaceFrameStamp&, const FaceFrameStamp&) = default;
};

// Draws a face frame (BGRA).
platform::PixelBuffer makeFaceFrame(const FaceFrameStamp& stamp, int width = 480, int height = 640);
// Reads the block stamp of a frame, also after lossy encoding; none when there is none.
std::optional<FaceFrameStamp> readFaceFrameStamp(const platform::PixelBuffer& frame);
// The same for a JPEG or PNG picture.
std::optional<FaceFrameStamp> readFaceFrameStamp(ByteView picture);

class FaceFrameSource final : public platform::FrameSource {
public:
    explicit FaceFrameSource(std::uint32_t sceneId = 0, int width = 480, int height = 640);
    std::optional<platform::PixelBuffer> nextFrame() override;
    // Later frames show the scene (the scripted backend answers its faces).
    void setScene(std::uint32_t sceneId);
    std::uint32_t scene() const;
    // Asked for each frame: true tints it red.
    void setTint(std::function<bool()> tint);
    // Frames made so far (the number of the latest).
    std::uint32_t frameCount() const;

private:
    mutable std::mutex mutex_;
    std::uint32_t scene_;
    int width_, height_;
    std::uint32_t count_ = 0;
    std::function<bool()> tint_;
};

}  // namespace tvx::testkit
