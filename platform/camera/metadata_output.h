#pragma once
// The metadata output of a capture session: machine-readable codes found in the session's frames
// (QR codes only here), read on a worker queue of its own. A frame that arrives while the worker
// is busy is dropped. What is found goes to the delegate on the queue given with it.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera/capture_geometry.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/bytes.h"
#include "platform/image/pixel_buffer.h"

namespace tvx::platform {

inline const std::string AVMetadataObjectTypeQRCode = "org.iso.QRCode";

class AVMetadataObject {
public:
    AVMetadataObject(std::string type, CaptureRect bounds) : type_(std::move(type)), bounds_(bounds) {}
    virtual ~AVMetadataObject() = default;
    const std::string& type() const { return type_; }
    // Normalised frame coordinates (0 … 1, origin top-left).
    CaptureRect bounds() const { return bounds_; }

private:
    std::string type_;
    CaptureRect bounds_;
};

class AVMetadataMachineReadableCodeObject : public AVMetadataObject {
public:
    AVMetadataMachineReadableCodeObject(std::string type, CaptureRect bounds, std::optional<std::string> stringValue,
                                        std::vector<CapturePoint> corners)
        : AVMetadataObject(std::move(type), bounds), stringValue_(std::move(stringValue)), corners_(std::move(corners)) {}
    // The decoded payload's bytes as text (not checked for any encoding).
    const std::optional<std::string>& stringValue() const { return stringValue_; }
    // Normalised corners: top-left, top-right, bottom-right, bottom-left of the code.
    const std::vector<CapturePoint>& corners() const { return corners_; }

private:
    std::optional<std::string> stringValue_;
    std::vector<CapturePoint> corners_;
};

using AVMetadataObjects = std::vector<std::shared_ptr<const AVMetadataObject>>;

class AVCaptureMetadataOutputObjectsDelegate {
public:
    virtual ~AVCaptureMetadataOutputObjectsDelegate() = default;
    // The codes of one frame (never empty), on the delegate's queue.
    virtual void metadataOutputDidOutput(const AVMetadataObjects& objects) = 0;
};

class AVCaptureMetadataOutput : public std::enable_shared_from_this<AVCaptureMetadataOutput> {
public:
    AVCaptureMetadataOutput();
    ~AVCaptureMetadataOutput();

    std::vector<std::string> availableMetadataObjectTypes() const { return {AVMetadataObjectTypeQRCode}; }
    // Types to look for; nothing is read while the list is empty (the initial state).
    void setMetadataObjectTypes(std::vector<std::string> types);
    std::vector<std::string> metadataObjectTypes() const;
    // The part of the frame searched, normalised (the whole frame by default).
    void setRectOfInterest(CaptureRect rect);
    CaptureRect rectOfInterest() const;

    // The delegate (held weakly) hears on the main queue, or on `queue`.
    void setMetadataObjectsDelegate(std::weak_ptr<AVCaptureMetadataOutputObjectsDelegate> delegate, MainQueue& main);
    void setMetadataObjectsDelegate(std::weak_ptr<AVCaptureMetadataOutputObjectsDelegate> delegate,
                                    std::shared_ptr<SerialQueue> queue);

    // A frame of the session the output is in (the session calls this).
    void consumeFrame(const std::shared_ptr<const PixelBuffer>& frame);
    // Frames read and frames dropped because the worker was busy (tests and diagnostics read them).
    std::size_t framesRead() const { return core_->read; }
    std::size_t framesDropped() const { return core_->dropped; }
    // Waits until the frame in work, if any, has been read and handed on (tests call this).
    void waitUntilIdle();
    // The worker queue (a test may park it to see frames dropped).
    SerialQueue& workerQueue() { return *worker_; }

    // The reading of one frame without queues: what the delegate would get.
    AVMetadataObjects readFrame(const PixelBuffer& frame) const;

private:
    // What the worker's tasks share with the output (they never hold the output itself).
    struct Core {
        mutable std::mutex mutex;
        std::vector<std::string> types;
        CaptureRect rectOfInterest{0, 0, 1, 1};
        std::weak_ptr<AVCaptureMetadataOutputObjectsDelegate> delegate;
        std::shared_ptr<SerialQueue> delegateQueue;
        std::atomic<bool> busy{false};
        std::atomic<std::size_t> read{0};
        std::atomic<std::size_t> dropped{0};
        void deliver(AVMetadataObjects objects) const;
    };
    static AVMetadataObjects read(const Core& core, const PixelBuffer& frame);

    std::shared_ptr<Core> core_;
    std::unique_ptr<SerialQueue> worker_;
};

}  // namespace tvx::platform
