/*
 * Reads QR codes from delivered frames off the delivering thread. All mutable state lives in a
 * shared `Core`: requested types, rect of interest, delegate and its queue, counters, and a busy
 * flag. Queued worker jobs therefore hold that state without touching the output object.
 * `consumeFrame` drops frames while a read is pending. The worker normalises each code's corners
 * to frame fractions and hands any non-empty result to the delegate, on the delegate's queue or on
 * the main queue.
 */
#include "platform/camera/metadata_output.h"

#include <algorithm>

#include "platform/vision/barcode_reader.h"

namespace tvx::platform {

AVCaptureMetadataOutput::AVCaptureMetadataOutput()
    : core_(std::make_shared<Core>()), worker_(std::make_unique<SerialQueue>("com.tvx.metadata-output")) {}

AVCaptureMetadataOutput::~AVCaptureMetadataOutput() = default;

void AVCaptureMetadataOutput::setMetadataObjectTypes(std::vector<std::string> types) {
    std::lock_guard lock(core_->mutex);
    core_->types = std::move(types);
}

std::vector<std::string> AVCaptureMetadataOutput::metadataObjectTypes() const {
    std::lock_guard lock(core_->mutex);
    return core_->types;
}

void AVCaptureMetadataOutput::setRectOfInterest(CaptureRect rect) {
    std::lock_guard lock(core_->mutex);
    core_->rectOfInterest = rect;
}

CaptureRect AVCaptureMetadataOutput::rectOfInterest() const {
    std::lock_guard lock(core_->mutex);
    return core_->rectOfInterest;
}

void AVCaptureMetadataOutput::setMetadataObjectsDelegate(std::weak_ptr<AVCaptureMetadataOutputObjectsDelegate> delegate,
                                                         MainQueue&) {
    std::lock_guard lock(core_->mutex);
    core_->delegate = std::move(delegate);
    // With no delegate queue, `Core::deliver` falls back to the main queue.
    core_->delegateQueue.reset();
}

void AVCaptureMetadataOutput::setMetadataObjectsDelegate(std::weak_ptr<AVCaptureMetadataOutputObjectsDelegate> delegate,
                                                         std::shared_ptr<SerialQueue> queue) {
    std::lock_guard lock(core_->mutex);
    core_->delegate = std::move(delegate);
    core_->delegateQueue = std::move(queue);
}

// Static and taking a `Core`, so a worker job can run it with only the shared core. Types and rect
// are snapshotted so the decode runs unlocked.
AVMetadataObjects AVCaptureMetadataOutput::read(const Core& core, const PixelBuffer& frame) {
    AVMetadataObjects objects;
    std::vector<std::string> types;
    CaptureRect roi;
    {
        std::lock_guard lock(core.mutex);
        types = core.types;
        roi = core.rectOfInterest;
    }
    // Only the QR type is recognised. A list without it yields no objects.
    if (std::find(types.begin(), types.end(), AVMetadataObjectTypeQRCode) == types.end()) return objects;
    // A rect covering the whole normalised frame means no restriction is passed to the reader.
    const bool whole = roi.minX() <= 0 && roi.minY() <= 0 && roi.maxX() >= 1 && roi.maxY() >= 1;
    const double W = frame.width(), H = frame.height();
    for (auto& code : readQRCodes(frame, whole ? std::nullopt : std::optional<CaptureRect>(roi))) {
        std::vector<CapturePoint> corners;
        // Bounds start inverted, so the first corner sets them. Example: corners at x 320 and 640
        // in a 1280-wide frame give minX 0.25 and width 0.25.
        double minX = 1, minY = 1, maxX = 0, maxY = 0;
        for (const auto& p : code.corners) {
            const CapturePoint n{p.x / W, p.y / H};
            minX = std::min(minX, n.x);
            minY = std::min(minY, n.y);
            maxX = std::max(maxX, n.x);
            maxY = std::max(maxY, n.y);
            corners.push_back(n);
        }
        std::string text(code.payload.begin(), code.payload.end());
        objects.push_back(std::make_shared<AVMetadataMachineReadableCodeObject>(
            AVMetadataObjectTypeQRCode, CaptureRect{minX, minY, maxX - minX, maxY - minY}, std::move(text),
            std::move(corners)));
    }
    return objects;
}

AVMetadataObjects AVCaptureMetadataOutput::readFrame(const PixelBuffer& frame) const { return read(*core_, frame); }

void AVCaptureMetadataOutput::consumeFrame(const std::shared_ptr<const PixelBuffer>& frame) {
    // Returns early when no types are requested, so no worker job is queued.
    if (!frame || metadataObjectTypes().empty()) return;
    bool expected = false;
    // Only the caller that flips busy from false to true queues a read. Frames arriving meanwhile
    // are counted in `dropped` and discarded, and clearing busy at the job's end admits the next
    // frame.
    if (!core_->busy.compare_exchange_strong(expected, true)) {
        ++core_->dropped;
        return;
    }
    worker_->async([core = core_, frame] {
        auto objects = read(*core, *frame);
        ++core->read;
        if (!objects.empty()) core->deliver(std::move(objects));
        core->busy = false;
    });
}

// The delegate and queue are copied under the lock. The delegate is locked only when the closure
// runs, so a delegate that is gone by then hears nothing.
void AVCaptureMetadataOutput::Core::deliver(AVMetadataObjects objects) const {
    std::weak_ptr<AVCaptureMetadataOutputObjectsDelegate> target;
    std::shared_ptr<SerialQueue> queue;
    {
        std::lock_guard lock(mutex);
        target = delegate;
        queue = delegateQueue;
    }
    auto hand = [target, objects = std::move(objects)] {
        if (auto d = target.lock()) d->metadataOutputDidOutput(objects);
    };
    if (queue)
        queue->async(std::move(hand));
    else
        MainQueue::shared().async(std::move(hand));
}

// An empty synchronous job on the serial worker returns after every earlier queued read has
// finished. Deliveries those reads posted to other queues may still be pending.
void AVCaptureMetadataOutput::waitUntilIdle() { worker_->sync([] {}); }

}  // namespace tvx::platform
