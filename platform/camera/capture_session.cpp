#include "platform/camera/capture_session.h"

#include <algorithm>

#include "platform/image/codecs.h"

namespace tvx::platform {

void AVCaptureVideoDataOutput::setSampleBufferDelegate(
    std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate, std::shared_ptr<SerialQueue> queue) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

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

bool AVCaptureSession::canAddInput(const std::shared_ptr<AVCaptureDeviceInput>& input) const {
    std::lock_guard lock(mutex_);
    return input && std::find(inputs_.begin(), inputs_.end(), input) == inputs_.end();
}

void AVCaptureSession::addInput(std::shared_ptr<AVCaptureDeviceInput> input) {
    std::lock_guard lock(mutex_);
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

void AVCaptureSession::addOutput(std::shared_ptr<AVCaptureVideoDataOutput> output) {
    std::lock_guard lock(mutex_);
    if (output) videoOutputs_.push_back(std::move(output));
}

void AVCaptureSession::addOutput(std::shared_ptr<AVCapturePhotoOutput> output) {
    if (!output) return;
    std::weak_ptr<AVCaptureSession> weak = weak_from_this();
    output->setStillSource([weak]() -> std::optional<Bytes> {
        auto self = weak.lock();
        return self ? self->stillJPEG() : std::nullopt;
    });
    std::lock_guard lock(mutex_);
    photoOutputs_.push_back(std::move(output));
}

void AVCaptureSession::removeOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output) {
    std::lock_guard lock(mutex_);
    videoOutputs_.erase(std::remove(videoOutputs_.begin(), videoOutputs_.end(), output), videoOutputs_.end());
}

void AVCaptureSession::removeOutput(const std::shared_ptr<AVCapturePhotoOutput>& output) {
    if (output) output->setStillSource(nullptr);
    std::lock_guard lock(mutex_);
    photoOutputs_.erase(std::remove(photoOutputs_.begin(), photoOutputs_.end(), output), photoOutputs_.end());
}

bool AVCaptureSession::containsOutput(const std::shared_ptr<AVCapturePhotoOutput>& output) const {
    std::lock_guard lock(mutex_);
    return std::find(photoOutputs_.begin(), photoOutputs_.end(), output) != photoOutputs_.end();
}

std::vector<std::shared_ptr<AVCapturePhotoOutput>> AVCaptureSession::photoOutputs() const {
    std::lock_guard lock(mutex_);
    return photoOutputs_;
}

void AVCaptureSession::startRunning() {
    std::lock_guard lock(mutex_);
    running_ = true;
}

void AVCaptureSession::stopRunning() {
    std::lock_guard lock(mutex_);
    running_ = false;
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
        if (!running_ || inputs_.empty()) return false;
        source = inputs_.front()->frameSource();
        outputs = videoOutputs_;
    }
    if (!source) return false;
    auto frame = source->nextFrame();
    if (!frame) return false;
    auto shared = std::make_shared<const PixelBuffer>(std::move(*frame));
    {
        std::lock_guard lock(mutex_);
        latest_ = shared;
    }
    for (const auto& o : outputs) o->deliver(shared);
    return true;
}

std::shared_ptr<const PixelBuffer> AVCaptureSession::latestFrame() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

std::optional<Bytes> AVCaptureSession::stillJPEG() const {
    auto frame = latestFrame();
    if (!frame || !isRunning()) return std::nullopt;
    return encodeJPEG(*frame, 0.92);
}

}  // namespace tvx::platform
