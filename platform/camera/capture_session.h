#pragma once
// A capture session: device inputs fed by their frame sources, a video-frame output that hands
// frames to a delegate on its queue, and still-photo outputs that photograph the latest frame.
// Frames flow when someone pumps `deliverFrame()` (a test, or the
// frame timer of the screen that owns the session).

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera/capture_device.h"
#include "platform/camera/frame_source.h"
#include "platform/camera/photo_output.h"
#include "platform/dispatch/queues.h"

namespace tvx::platform {

class AVCaptureMovieFileOutput;  // platform/camera/movie_output.h

inline const std::string AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";
inline const std::string AVCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";

class AVCaptureDeviceInput {
public:
    AVCaptureDeviceInput(std::shared_ptr<AVCaptureDevice> device, std::shared_ptr<FrameSource> source)
        : device_(std::move(device)), source_(std::move(source)) {}
    const std::shared_ptr<AVCaptureDevice>& device() const { return device_; }
    const std::shared_ptr<FrameSource>& frameSource() const { return source_; }

private:
    std::shared_ptr<AVCaptureDevice> device_;
    std::shared_ptr<FrameSource> source_;
};

class AVCaptureVideoDataOutputSampleBufferDelegate {
public:
    virtual ~AVCaptureVideoDataOutputSampleBufferDelegate() = default;
    // One BGRA frame, on the output's delegate queue.
    virtual void captureOutputDidOutput(const std::shared_ptr<const PixelBuffer>& frame) = 0;
};

class AVCaptureVideoDataOutput {
public:
    // The delegate (held weakly) hears of frames on `queue` (synchronously when none).
    void setSampleBufferDelegate(std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate,
                                 std::shared_ptr<SerialQueue> queue);
    bool alwaysDiscardsLateVideoFrames = true;
    void deliver(const std::shared_ptr<const PixelBuffer>& frame);

private:
    std::mutex mutex_;
    std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate_;
    std::shared_ptr<SerialQueue> queue_;
};

class AVCaptureSession : public std::enable_shared_from_this<AVCaptureSession> {
public:
    std::string sessionPreset = AVCaptureSessionPresetHigh;

    bool canAddInput(const std::shared_ptr<AVCaptureDeviceInput>& input) const;
    void addInput(std::shared_ptr<AVCaptureDeviceInput> input);
    void removeInput(const std::shared_ptr<AVCaptureDeviceInput>& input);
    std::vector<std::shared_ptr<AVCaptureDeviceInput>> inputs() const;

    void addOutput(std::shared_ptr<AVCaptureVideoDataOutput> output);
    void addOutput(std::shared_ptr<AVCapturePhotoOutput> output);
    void removeOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output);
    void removeOutput(const std::shared_ptr<AVCapturePhotoOutput>& output);
    bool containsOutput(const std::shared_ptr<AVCapturePhotoOutput>& output) const;
    // A movie file output gets every delivered frame while it records; one per session.
    bool canAddOutput(const std::shared_ptr<AVCaptureMovieFileOutput>& output) const;
    void addOutput(std::shared_ptr<AVCaptureMovieFileOutput> output);
    void removeOutput(const std::shared_ptr<AVCaptureMovieFileOutput>& output);
    std::vector<std::shared_ptr<AVCapturePhotoOutput>> photoOutputs() const;

    void startRunning();
    void stopRunning();
    bool isRunning() const;

    // Pulls a frame from the first input's source and hands it to every video output. False when
    // not running or the source gave nothing.
    bool deliverFrame();
    // The latest delivered frame.
    std::shared_ptr<const PixelBuffer> latestFrame() const;

private:
    std::optional<Bytes> stillJPEG() const;

    mutable std::mutex mutex_;
    bool running_ = false;
    std::vector<std::shared_ptr<AVCaptureDeviceInput>> inputs_;
    std::vector<std::shared_ptr<AVCaptureVideoDataOutput>> videoOutputs_;
    std::vector<std::shared_ptr<AVCapturePhotoOutput>> photoOutputs_;
    std::vector<std::shared_ptr<AVCaptureMovieFileOutput>> movieOutputs_;
    std::shared_ptr<const PixelBuffer> latest_;
};

}  // namespace tvx::platform
