/*
 * Runs a capture session that pulls frames from its first input's source and fans them out to
 * preview layers, frame observers and video outputs. `startRunning` bumps a generation number and
 * schedules ticks on the main queue at 1/frameRate seconds. Each tick delivers a frame and
 * schedules the next, but only while the tick's generation is still current. Metadata outputs
 * attach as frame observers, keyed by a token, and photo outputs get a closure that JPEG-encodes
 * the latest frame. All state sits under one mutex, and every callback runs on snapshots taken
 * under it, with the lock released.
 */
#include "platform/camera/capture_session.h"

#include <algorithm>

#include "platform/camera/metadata_output.h"
#include "platform/camera/preview_layer.h"
#include "platform/image/codecs.h"

namespace tvx::platform {

std::shared_ptr<AVCaptureDeviceInput> AVCaptureDeviceInput::deviceInput(std::shared_ptr<AVCaptureDevice> device,
                                                                       ErrorPtr* error) {
    auto& registry = CaptureDeviceRegistry::shared();
    if (!device || registry.refusesInputs()) {
        if (error)
            *error = std::make_shared<tvx::Error>(device ? "Cannot use " + device->uniqueID() : "No capture device");
        return nullptr;
    }
    // The registry decides what the input films. A null source is allowed here, and `deliverFrame`
    // then reports no frame.
    auto source = registry.frameSource(device->uniqueID());
    return std::make_shared<AVCaptureDeviceInput>(std::move(device), std::move(source));
}

void AVCaptureVideoDataOutput::setSampleBufferDelegate(
    std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate, std::shared_ptr<SerialQueue> queue) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

// Delegate and queue are copied under the lock, so the delegate call runs unlocked and a
// concurrent `setSampleBufferDelegate` cannot change them mid-delivery. The delegate is locked
// only when the closure runs, so a delegate destroyed before the queue gets to it is skipped.
void AVCaptureVideoDataOutput::deliver(const std::shared_ptr<const PixelBuffer>& frame) {
    std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate;
    std::shared_ptr<SerialQueue> queue;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
        queue = queue_;
    }
    auto hand = [delegate, frame] {
        if (auto d = delegate.lock()) d->captureOutputDidOutput(frame);
    };
    if (queue)
        queue->async(hand);
    else
        hand();
}

void AVCaptureSession::beginConfiguration() {
    std::lock_guard lock(mutex_);
    // Pairs nest: begin, begin, commit leaves depth 1, so `isConfiguring` is still true and
    // `commitCount` is 1.
    ++configurationDepth_;
}

void AVCaptureSession::commitConfiguration() {
    std::lock_guard lock(mutex_);
    // A commit with no matching begin still counts, but the depth never drops below 0.
    if (configurationDepth_ > 0) --configurationDepth_;
    ++commits_;
}

bool AVCaptureSession::isConfiguring() const {
    std::lock_guard lock(mutex_);
    return configurationDepth_ > 0;
}

int AVCaptureSession::commitCount() const {
    std::lock_guard lock(mutex_);
    return commits_;
}

bool AVCaptureSession::canAddInput(const std::shared_ptr<AVCaptureDeviceInput>& input) const {
    std::lock_guard lock(mutex_);
    if (!input) return false;
    // Rejects the same input object and also a second input on the same device, comparing device
    // pointers.
    for (const auto& existing : inputs_)
        if (existing == input || existing->device() == input->device()) return false;
    return true;
}

bool AVCaptureSession::canAddOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output) const {
    if (!output || CaptureDeviceRegistry::shared().refusesOutputs()) return false;
    // `containsOutput` takes the mutex itself, so these checks must not hold it while calling it.
    return !containsOutput(output);
}

bool AVCaptureSession::canAddOutput(const std::shared_ptr<AVCapturePhotoOutput>& output) const {
    if (!output || CaptureDeviceRegistry::shared().refusesOutputs()) return false;
    return !containsOutput(output);
}

void AVCaptureSession::addInput(std::shared_ptr<AVCaptureDeviceInput> input) {
    std::lock_guard lock(mutex_);
    // Only an input that is already present (same pointer) is ignored here. A second input on the
    // same device is turned away only by `canAddInput`.
    if (input && std::find(inputs_.begin(), inputs_.end(), input) == inputs_.end()) inputs_.push_back(std::move(input));
}

void AVCaptureSession::removeInput(const std::shared_ptr<AVCaptureDeviceInput>& input) {
    std::lock_guard lock(mutex_);
    inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), input), inputs_.end());
}

std::vector<std::shared_ptr<AVCaptureDeviceInput>> AVCaptureSession::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

bool AVCaptureSession::canAddOutput(const std::shared_ptr<AVCaptureMetadataOutput>& output) const {
    if (!output || CaptureDeviceRegistry::shared().refusesOutputs()) return false;
    return !containsOutput(output);
}

void AVCaptureSession::addOutput(std::shared_ptr<AVCaptureMetadataOutput> output) {
    if (!output || containsOutput(output)) return;
    std::weak_ptr<AVCaptureMetadataOutput> weak = output;
    // `addFrameObserver` locks the mutex, so it is called before this method takes the lock. The
    // observer holds the output weakly and reaches it only if it is still alive.
    const auto token = addFrameObserver([weak](const std::shared_ptr<const PixelBuffer>& frame) {
        if (auto o = weak.lock()) o->consumeFrame(frame);
    });
    std::lock_guard lock(mutex_);
    metadataOutputs_.emplace_back(std::move(output), token);
}

void AVCaptureSession::removeOutput(const std::shared_ptr<AVCaptureMetadataOutput>& output) {
    // Observer tokens start at 1, so a token of 0 after the search means the output was not in the
    // session.
    std::size_t token = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto it = metadataOutputs_.begin(); it != metadataOutputs_.end(); ++it)
            if (it->first == output) {
                token = it->second;
                metadataOutputs_.erase(it);
                break;
            }
    }
    // Called after the lock is released because `removeFrameObserver` takes the same mutex.
    if (token) removeFrameObserver(token);
}

bool AVCaptureSession::containsOutput(const std::shared_ptr<AVCaptureMetadataOutput>& output) const {
    std::lock_guard lock(mutex_);
    for (const auto& [o, token] : metadataOutputs_)
        if (o == output) return true;
    return false;
}

void AVCaptureSession::addOutput(std::shared_ptr<AVCaptureVideoDataOutput> output) {
    std::lock_guard lock(mutex_);
    if (output && std::find(videoOutputs_.begin(), videoOutputs_.end(), output) == videoOutputs_.end())
        videoOutputs_.push_back(std::move(output));
}

void AVCaptureSession::addOutput(std::shared_ptr<AVCapturePhotoOutput> output) {
    if (!output) return;
    std::weak_ptr<AVCaptureSession> weak = weak_from_this();
    // The closure holds the session weakly, so the photo output does not keep alive the session
    // that owns it. Adding an output that is already present resets its source without making a
    // duplicate entry.
    output->setStillSource([weak]() -> std::optional<Bytes> {
        auto self = weak.lock();
        return self ? self->stillJPEG() : std::nullopt;
    });
    std::lock_guard lock(mutex_);
    if (std::find(photoOutputs_.begin(), photoOutputs_.end(), output) == photoOutputs_.end())
        photoOutputs_.push_back(std::move(output));
}

void AVCaptureSession::removeOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output) {
    std::lock_guard lock(mutex_);
    videoOutputs_.erase(std::remove(videoOutputs_.begin(), videoOutputs_.end(), output), videoOutputs_.end());
}

void AVCaptureSession::removeOutput(const std::shared_ptr<AVCapturePhotoOutput>& output) {
    // Clearing the source means a detached photo output can no longer photograph this session.
    if (output) output->setStillSource(nullptr);
    std::lock_guard lock(mutex_);
    photoOutputs_.erase(std::remove(photoOutputs_.begin(), photoOutputs_.end(), output), photoOutputs_.end());
}

bool AVCaptureSession::containsOutput(const std::shared_ptr<AVCapturePhotoOutput>& output) const {
    std::lock_guard lock(mutex_);
    return std::find(photoOutputs_.begin(), photoOutputs_.end(), output) != photoOutputs_.end();
}

bool AVCaptureSession::containsOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output) const {
    std::lock_guard lock(mutex_);
    return std::find(videoOutputs_.begin(), videoOutputs_.end(), output) != videoOutputs_.end();
}

std::vector<std::shared_ptr<AVCapturePhotoOutput>> AVCaptureSession::photoOutputs() const {
    std::lock_guard lock(mutex_);
    return photoOutputs_;
}

std::vector<std::shared_ptr<AVCaptureVideoDataOutput>> AVCaptureSession::videoOutputs() const {
    std::lock_guard lock(mutex_);
    return videoOutputs_;
}

void AVCaptureSession::startRunning() {
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (running_) return;
        running_ = true;
        // Example: start (generation 1), stop (2), start (3). A tick still pending from the first
        // run sees 1 ≠ 3 and ends, so only one tick chain is ever live.
        generation = ++generation_;
    }
    // Scheduled outside the lock because `scheduleTick` reads `frameRate()`, which takes the
    // mutex.
    scheduleTick(generation);
}

void AVCaptureSession::stopRunning() {
    std::lock_guard lock(mutex_);
    running_ = false;
    // Bumping the generation kills pending ticks even if the session is restarted before they
    // fire.
    ++generation_;
}

void AVCaptureSession::setFrameRate(double framesPerSecond) {
    std::lock_guard lock(mutex_);
    // Zero, negative and NaN rates fail the test and are ignored, which keeps the tick delay
    // finite and positive.
    if (framesPerSecond > 0) frameRate_ = framesPerSecond;
}

double AVCaptureSession::frameRate() const {
    std::lock_guard lock(mutex_);
    return frameRate_;
}

void AVCaptureSession::scheduleTick(std::uint64_t generation) {
    std::weak_ptr<AVCaptureSession> weak = weak_from_this();
    // The rate is read for each tick: 30 fps gives about 0.033 s, so a change takes effect from
    // the next scheduled frame. The weak capture ends the chain once the session is destroyed.
    MainQueue::shared().asyncAfter(seconds(1.0 / frameRate()), [weak, generation] {
        if (auto self = weak.lock()) self->tick(generation);
    });
}

void AVCaptureSession::tick(std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        if (!running_ || generation != generation_) return;
    }
    // The next tick is scheduled even when delivery fails (for example with no input yet), so
    // frames start flowing once an input appears.
    deliverFrame();
    scheduleTick(generation);
}

void AVCaptureSession::addPreviewLayer(const std::shared_ptr<AVCaptureVideoPreviewLayer>& layer) {
    std::lock_guard lock(mutex_);
    // Expired layers are pruned on each add so the list does not keep dead entries. Duplicates are
    // not checked.
    previewLayers_.erase(std::remove_if(previewLayers_.begin(), previewLayers_.end(),
                                        [](const auto& w) { return w.expired(); }),
                         previewLayers_.end());
    previewLayers_.push_back(layer);
}

std::size_t AVCaptureSession::addFrameObserver(FrameObserver observer) {
    std::lock_guard lock(mutex_);
    // Tokens count up from 1 and are never reused, so a stale token cannot remove a newer
    // observer.
    const auto token = nextObserver_++;
    frameObservers_.emplace(token, std::move(observer));
    return token;
}

void AVCaptureSession::removeFrameObserver(std::size_t token) {
    std::lock_guard lock(mutex_);
    frameObservers_.erase(token);
}

bool AVCaptureSession::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool AVCaptureSession::deliverFrame() {
    std::shared_ptr<FrameSource> source;
    std::vector<std::shared_ptr<AVCaptureVideoDataOutput>> outputs;
    {
        std::lock_guard lock(mutex_);
        // Only the first input's source is used. Other inputs only block duplicate devices.
        if (!running_ || inputs_.empty()) return false;
        source = inputs_.front()->frameSource();
        outputs = videoOutputs_;
    }
    if (!source) return false;
    // The frame is pulled with the lock released, since decoding or rendering may be slow.
    auto frame = source->nextFrame();
    if (!frame) return false;
    // One immutable shared buffer is handed to every consumer in place of a copy per consumer.
    auto shared = std::make_shared<const PixelBuffer>(std::move(*frame));
    std::vector<std::shared_ptr<AVCaptureVideoPreviewLayer>> layers;
    std::vector<FrameObserver> observers;
    {
        std::lock_guard lock(mutex_);
        // `latest_` is published before any consumer sees the frame, so a callback that calls
        // `latestFrame()` gets this frame.
        latest_ = shared;
        for (const auto& w : previewLayers_)
            if (auto l = w.lock()) layers.push_back(std::move(l));
        for (const auto& [token, observer] : frameObservers_) observers.push_back(observer);
    }
    // Layers, then observers, then video outputs, all unlocked so callbacks can re-enter the
    // session without deadlock. Observers or layers added during delivery take part from the next
    // frame.
    for (const auto& l : layers) l->displayFrame(*shared);
    for (const auto& observer : observers) observer(shared);
    for (const auto& o : outputs) o->deliver(shared);
    return true;
}

std::shared_ptr<const PixelBuffer> AVCaptureSession::latestFrame() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

std::optional<Bytes> AVCaptureSession::stillJPEG() const {
    auto frame = latestFrame();
    // The latest frame outlives `stopRunning`, but a stopped session yields no still. The quality
    // passed to the encoder is 0.92.
    if (!frame || !isRunning()) return std::nullopt;
    return encodeJPEG(*frame, 0.92);
}

}  // namespace tvx::platform
