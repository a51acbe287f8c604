#pragma once
// Still-photo output of a capture session: settings, the photo delivered to a delegate (JPEG
// data), and the codecs the output offers.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/bytes.h"
#include "platform/foundation/error.h"

namespace tvx::platform {

inline const std::string AVVideoCodecTypeHEVC = "hvc1";
inline const std::string AVVideoCodecTypeJPEG = "jpeg";

enum class AVCapturePhotoQualityPrioritization { speed, balanced, quality };
enum class AVCaptureFlashMode { off, on, automatic };

struct AVCapturePhotoSettings {
    // The codec of the delivered photo; none: the output's default.
    std::optional<std::string> codec;
    AVCapturePhotoQualityPrioritization photoQualityPrioritization = AVCapturePhotoQualityPrioritization::balanced;
    AVCaptureFlashMode flashMode = AVCaptureFlashMode::off;
    bool isAutoRedEyeReductionEnabled = true;
    bool isShutterSoundSuppressionEnabled = false;

    static AVCapturePhotoSettings withFormat(std::string codec) {
        AVCapturePhotoSettings s;
        s.codec = std::move(codec);
        return s;
    }
};

// A delivered photo. The data is JPEG whatever codec was asked for (the stand-in encodes JPEG).
class AVCapturePhoto {
public:
    AVCapturePhoto(AVCapturePhotoSettings settings, Bytes data) : settings_(std::move(settings)), data_(std::move(data)) {}
    const AVCapturePhotoSettings& resolvedSettings() const { return settings_; }
    std::optional<Bytes> fileDataRepresentation() const {
        if (data_.empty()) return std::nullopt;
        return data_;
    }

private:
    AVCapturePhotoSettings settings_;
    Bytes data_;
};

class AVCapturePhotoOutput;

class AVCapturePhotoCaptureDelegate {
public:
    virtual ~AVCapturePhotoCaptureDelegate() = default;
    // Called on the main queue with the photo, or with an error and no photo.
    virtual void photoOutputDidFinishProcessingPhoto(AVCapturePhotoOutput& output,
                                                     std::shared_ptr<AVCapturePhoto> photo, ErrorPtr error) = 0;
};

class AVCapturePhotoOutput : public std::enable_shared_from_this<AVCapturePhotoOutput> {
public:
    // Produces the JPEG of the current frame, or nothing (set by the session the output is in).
    using StillSource = std::function<std::optional<Bytes>()>;

    AVCapturePhotoOutput() = default;

    std::vector<std::string> availablePhotoCodecTypes() const;
    void setAvailablePhotoCodecTypes(std::vector<std::string> codecs);
    bool isShutterSoundSuppressionSupported() const;
    void setShutterSoundSuppressionSupported(bool supported);

    // Takes a photo; the delegate (held weakly) hears of it on the main queue.
    void capturePhoto(const AVCapturePhotoSettings& settings, std::weak_ptr<AVCapturePhotoCaptureDelegate> delegate);
    // Settings of every photo asked for, in order (tests read them).
    std::vector<AVCapturePhotoSettings> requestedSettings() const;

    void setStillSource(StillSource source);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> codecs_{AVVideoCodecTypeJPEG};
    bool shutterSuppression_ = true;
    std::vector<AVCapturePhotoSettings> requested_;
    StillSource source_;
};

}  // namespace tvx::platform
