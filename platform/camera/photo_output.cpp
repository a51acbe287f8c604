/*
 * Keeps a photo output's codec list, its shutter-suppression flag and a log of requested settings
 * under one mutex, and turns capturePhoto into one callback to the delegate. The session's still
 * source is called on the caller's thread, and the photo or an error is delivered on the main
 * queue.
 */
#include "platform/camera/photo_output.h"

#include "platform/dispatch/queues.h"

namespace tvx::platform {

std::vector<std::string> AVCapturePhotoOutput::availablePhotoCodecTypes() const {
    std::lock_guard lock(mutex_);
    return codecs_;
}

void AVCapturePhotoOutput::setAvailablePhotoCodecTypes(std::vector<std::string> codecs) {
    std::lock_guard lock(mutex_);
    codecs_ = std::move(codecs);
}

bool AVCapturePhotoOutput::isShutterSoundSuppressionSupported() const {
    std::lock_guard lock(mutex_);
    return shutterSuppression_;
}

void AVCapturePhotoOutput::setShutterSoundSuppressionSupported(bool supported) {
    std::lock_guard lock(mutex_);
    shutterSuppression_ = supported;
}

std::vector<AVCapturePhotoSettings> AVCapturePhotoOutput::requestedSettings() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

void AVCapturePhotoOutput::setStillSource(StillSource source) {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
}

void AVCapturePhotoOutput::capturePhoto(const AVCapturePhotoSettings& settings,
                                        std::weak_ptr<AVCapturePhotoCaptureDelegate> delegate) {
    // The source is copied under the lock and called outside it, so a slow source never holds the
    // mutex.
    StillSource source;
    {
        std::lock_guard lock(mutex_);
        requested_.push_back(settings);
        source = source_;
    }
    // A missing source, a nullopt result and empty bytes all end as the error callback.
    std::optional<Bytes> data = source ? source() : std::nullopt;
    std::weak_ptr<AVCapturePhotoOutput> weakSelf = weak_from_this();
    // Both the output and the delegate are held weakly. If either is gone when the main queue
    // runs, nothing is delivered.
    MainQueue::shared().async([weakSelf, delegate, settings, data] {
        auto self = weakSelf.lock();
        auto d = delegate.lock();
        if (!self || !d) return;
        if (data && !data->empty())
            d->photoOutputDidFinishProcessingPhoto(*self, std::make_shared<AVCapturePhoto>(settings, *data), nullptr);
        else
            d->photoOutputDidFinishProcessingPhoto(*self, nullptr, makeError<tvx::Error>("No frame to photograph"));
    });
}

}  // namespace tvx::platform
