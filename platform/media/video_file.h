#pragma once
// Reading a movie file: its size, length and frames (as BGRA pixel buffers) by time. Backs the
// players' items; the file is opened once and decoded forward, rewinding only to go back.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/clock.h"
#include "platform/foundation/error.h"
#include "platform/image/pixel_buffer.h"

namespace tvx::platform {

class VideoFileReader {
public:
    // Opens the first video track of the file; the error when there is none or it cannot be read.
    static Result<std::unique_ptr<VideoFileReader>> open(const std::filesystem::path& path);
    ~VideoFileReader();
    VideoFileReader(const VideoFileReader&) = delete;
    VideoFileReader& operator=(const VideoFileReader&) = delete;

    int width() const;
    int height() const;
    // From the start of the first frame to the end of the last.
    Duration duration() const;

    // A decoded frame and the time it starts showing.
    struct Frame {
        Duration time{};
        std::shared_ptr<const PixelBuffer> pixels;
    };
    // The frame showing at `time`: the last one starting at or before it (the first frame for
    // earlier times); none when the file has no decodable frame.
    std::optional<Frame> frameAt(Duration time);
    // Every frame from the start, in order (reading the whole file).
    std::size_t countFrames();

private:
    VideoFileReader();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tvx::platform
