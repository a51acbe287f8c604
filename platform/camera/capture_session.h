#pragma once
// A capture session: device inputs fed by their frame sources, a video-frame output that hands
// frames to a delegate on its queue, still-photo outputs that photograph the latest frame, and
// preview layers that show it. A running session delivers a frame from its first input's source
// about 30 times a second, timed on the main queue by the process clock (a test advances the
// virtual clock); `deliverFrame()` hands one over at once.

#include <cstdint>
#include <functional>
#include <map>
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

inline const std::string AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";
inline const std::string AVCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";

class AVCaptureVideoPreviewLayer;
class AVCaptureMetadataOutput;

class AVCaptureDeviceInput {
public:
    // An input that films `source` (whatever the registry binds to the device).
    AVCaptureDeviceInput(std::shared_ptr<AVCaptureDevice> device, std::shared_ptr<FrameSource> source)
        : device_(std::move(device)), source_(std::move(source)) {}
    // The input of a device, filming the source the device registry binds to it. None, with the
    // reason in `error`, when there is no device or the registry refuses inputs.
    static std::shared_ptr<AVCaptureDeviceInput> deviceInput(std::shared_ptr<AVCaptureDevice> device,
                                                             ErrorPtr* error = nullptr);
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

    // A configuration pair groups changes; the stand-in applies changes at once and counts pairs.
    void beginConfiguration();
    void commitConfiguration();
    bool isConfiguring() const;
    int commitCount() const;

    bool canAddInput(const std::shared_ptr<AVCaptureDeviceInput>& input) const;
    void addInput(std::shared_ptr<AVCaptureDeviceInput> input);
    void removeInput(const std::shared_ptr<AVCaptureDeviceInput>& input);
    std::vector<std::shared_ptr<AVCaptureDeviceInput>> inputs() const;

    // False for an output already in the session and while the device registry refuses outputs.
    bool canAddOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output) const;
    bool canAddOutput(const std::shared_ptr<AVCapturePhotoOutput>& output) const;
    bool canAddOutput(const std::shared_ptr<AVCaptureMetadataOutput>& output) const;
    // Each delivered frame also goes to the metadata outputs (which read it on their own worker).
    void addOutput(std::shared_ptr<AVCaptureMetadataOutput> output);
    void removeOutput(const std::shared_ptr<AVCaptureMetadataOutput>& output);
    bool containsOutput(const std::shared_ptr<AVCaptureMetadataOutput>& output) const;
    void addOutput(std::shared_ptr<AVCaptureVideoDataOutput> output);
    void addOutput(std::shared_ptr<AVCapturePhotoOutput> output);
    void removeOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output);
    void removeOutput(const std::shared_ptr<AVCapturePhotoOutput>& output);
    bool containsOutput(const std::shared_ptr<AVCapturePhotoOutput>& output) const;
    bool containsOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output) const;
    std::vector<std::shared_ptr<AVCapturePhotoOutput>> photoOutputs() const;
    std::vector<std::shared_ptr<AVCaptureVideoDataOutput>> videoOutputs() const;

    // Starts the frame clock (nothing when running already); stopping ends it.
    void startRunning();
    void stopRunning();
    bool isRunning() const;
    // Frames a second while running (30 unless changed; read when the next frame is timed).
    void setFrameRate(double framesPerSecond);
    double frameRate() const;

    // Layers that show the frames (held weakly; `AVCaptureVideoPreviewLayer::make` adds them).
    void addPreviewLayer(const std::shared_ptr<AVCaptureVideoPreviewLayer>& layer);

    // Called with each delivered frame before the outputs have it, on the delivering thread
    // (the metadata and movie outputs hang on here).
    using FrameObserver = std::function<void(const std::shared_ptr<const PixelBuffer>&)>;
    std::size_t addFrameObserver(FrameObserver observer);
    void removeFrameObserver(std::size_t token);

    // Pulls a frame from the first input's source and hands it to every video output. False when
    // not running or the source gave nothing.
    bool deliverFrame();
    // The latest delivered frame.
    std::shared_ptr<const PixelBuffer> latestFrame() const;

private:
    std::optional<Bytes> stillJPEG() const;
    void scheduleTick(std::uint64_t generation);
    void tick(std::uint64_t generation);

    mutable std::mutex mutex_;
    bool running_ = false;
    std::uint64_t generation_ = 0;
    double frameRate_ = 30;
    int configurationDepth_ = 0;
    int commits_ = 0;
    std::vector<std::weak_ptr<AVCaptureVideoPreviewLayer>> previewLayers_;
    std::map<std::size_t, FrameObserver> frameObservers_;
    std::size_t nextObserver_ = 1;
    std::vector<std::shared_ptr<AVCaptureDeviceInput>> inputs_;
    std::vector<std::shared_ptr<AVCaptureVideoDataOutput>> videoOutputs_;
    std::vector<std::shared_ptr<AVCapturePhotoOutput>> photoOutputs_;
    std::vector<std::pair<std::shared_ptr<AVCaptureMetadataOutput>, std::size_t>> metadataOutputs_;
    std::shared_ptr<const PixelBuffer> latest_;
};

}  // namespace tvx::platform
