#pragma once
// A movie file output of a capture session: records the frames the session delivers into an MP4
// file (MPEG-4 video), each frame stamped with the process clock's time since the first frame,
// and tells its recording delegate when the file is finished or why it failed.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/camera/capture_session.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/error.h"
#include "platform/image/pixel_buffer.h"

namespace tvx::platform {

class AVCaptureMovieFileOutput;

// A recording that failed: the file could not be written, no frame arrived, or a recording was
// already running.
class AVFoundationError : public Error {
public:
    using Error::Error;
};

class AVCaptureFileOutputRecordingDelegate {
public:
    virtual ~AVCaptureFileOutputRecordingDelegate() = default;
    // The recording into `outputFileURL` has ended: the file is complete, or `error` says why not
    // (there is then no file). Called on a worker thread, never inside startRecording or
    // stopRecording.
    virtual void captureOutputDidFinishRecordingTo(AVCaptureMovieFileOutput& output,
                                                   const std::filesystem::path& outputFileURL, ErrorPtr error) = 0;
};

class AVCaptureMovieFileOutput : public std::enable_shared_from_this<AVCaptureMovieFileOutput> {
public:
    static std::shared_ptr<AVCaptureMovieFileOutput> make();
    ~AVCaptureMovieFileOutput();
    AVCaptureMovieFileOutput(const AVCaptureMovieFileOutput&) = delete;
    AVCaptureMovieFileOutput& operator=(const AVCaptureMovieFileOutput&) = delete;

    // Starts writing the following frames to `url` (replaced if it exists). The delegate is kept
    // until it has heard of the end. While a recording runs, a second start is refused: its
    // delegate hears of the error and the running recording goes on.
    void startRecording(const std::filesystem::path& url, std::shared_ptr<AVCaptureFileOutputRecordingDelegate> delegate);
    // Finishes the file and reports it; does nothing when no recording runs.
    void stopRecording();
    bool isRecording() const;
    // The file of the running recording.
    std::optional<std::filesystem::path> outputFileURL() const;
    // Frames written so far, and the time from the first frame to the latest.
    std::size_t recordedFrameCount() const;
    Duration recordedDuration() const;

    // One frame of the session (BGRA); ignored while not recording.
    void appendFrame(const PixelBuffer& frame);

private:
    AVCaptureMovieFileOutput();
    struct Writer;
    struct Recording;
    void finish(std::unique_lock<std::mutex>& lock, ErrorPtr error);
    static void report(std::shared_ptr<AVCaptureMovieFileOutput> self, std::filesystem::path url,
                       std::shared_ptr<AVCaptureFileOutputRecordingDelegate> delegate, ErrorPtr error);

    mutable std::mutex mutex_;
    std::unique_ptr<Recording> recording_;
};

}  // namespace tvx::platform
