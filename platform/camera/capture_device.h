#pragma once
// Capture devices as the camera code sees them: type, position, the constituents of a virtual
// multi-camera device, a configuration lock, and the focus, exposure, white-balance and zoom
// settings with what each device supports. The machine's devices are listed by
// `CaptureDeviceRegistry::shared()`; tests install fakes there.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/camera/capture_geometry.h"
#include "platform/camera/frame_source.h"
#include "platform/foundation/error.h"

namespace tvx::platform {

enum class AVCaptureDevicePosition { unspecified, back, front };

enum class AVCaptureDeviceType {
    builtInWideAngleCamera,
    builtInUltraWideCamera,
    builtInTelephotoCamera,
    builtInDualCamera,
    builtInDualWideCamera,
    builtInTripleCamera,
};

enum class AVCaptureFocusMode { locked, autoFocus, continuousAutoFocus };
enum class AVCaptureExposureMode { locked, autoExpose, continuousAutoExposure, custom };
enum class AVCaptureWhiteBalanceMode { locked, autoWhiteBalance, continuousAutoWhiteBalance };
enum class AVCaptureAutoFocusRangeRestriction { none, near, far };
enum class AVCaptureTorchMode { off, on, automatic };

inline const std::string AVMediaTypeVideo = "vide";

// Raised when a setting is written without holding the configuration lock, or a value is
// outside what the device supports (the platform raises an exception in both cases).
class CaptureDeviceConfigurationError : public tvx::Error {
public:
    using tvx::Error::Error;
};

// What the device can do; fixed when it is made.
struct AVCaptureDeviceCapabilities {
    std::set<AVCaptureFocusMode> focusModes{AVCaptureFocusMode::locked, AVCaptureFocusMode::autoFocus,
                                            AVCaptureFocusMode::continuousAutoFocus};
    std::set<AVCaptureExposureMode> exposureModes{AVCaptureExposureMode::locked, AVCaptureExposureMode::autoExpose,
                                                  AVCaptureExposureMode::continuousAutoExposure};
    std::set<AVCaptureWhiteBalanceMode> whiteBalanceModes{AVCaptureWhiteBalanceMode::locked,
                                                          AVCaptureWhiteBalanceMode::autoWhiteBalance,
                                                          AVCaptureWhiteBalanceMode::continuousAutoWhiteBalance};
    bool focusPointOfInterest = true;
    bool exposurePointOfInterest = true;
    bool autoFocusRangeRestriction = true;
    bool lowLightBoost = false;
    float minExposureTargetBias = -8;
    float maxExposureTargetBias = 8;
    double maxVideoZoomFactor = 16;
    bool hasTorch = false;
    // False: every lock attempt fails (another client holds the device).
    bool lockable = true;
};


class AVCaptureDevice {
public:
    using Capabilities = AVCaptureDeviceCapabilities;

    AVCaptureDevice(std::string uniqueID, AVCaptureDeviceType type, AVCaptureDevicePosition position,
                    Capabilities capabilities = AVCaptureDeviceCapabilities(),
                    std::vector<std::shared_ptr<AVCaptureDevice>> constituents = {});

    const std::string& uniqueID() const { return uniqueID_; }
    AVCaptureDeviceType deviceType() const { return type_; }
    AVCaptureDevicePosition position() const { return position_; }
    const std::vector<std::shared_ptr<AVCaptureDevice>>& constituentDevices() const { return constituents_; }
    bool isVirtualDevice() const { return !constituents_.empty(); }
    const Capabilities& capabilities() const { return capabilities_; }

    // The configuration lock. Returns false (with a reason) when the device cannot be locked.
    bool lockForConfiguration(std::string* error = nullptr);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;
    // How many times the lock has been taken (tests read it).
    int lockCount() const;

    bool isFocusModeSupported(AVCaptureFocusMode m) const { return capabilities_.focusModes.count(m) > 0; }
    bool isExposureModeSupported(AVCaptureExposureMode m) const { return capabilities_.exposureModes.count(m) > 0; }
    bool isWhiteBalanceModeSupported(AVCaptureWhiteBalanceMode m) const {
        return capabilities_.whiteBalanceModes.count(m) > 0;
    }
    bool isFocusPointOfInterestSupported() const { return capabilities_.focusPointOfInterest; }
    bool isExposurePointOfInterestSupported() const { return capabilities_.exposurePointOfInterest; }
    bool isAutoFocusRangeRestrictionSupported() const { return capabilities_.autoFocusRangeRestriction; }
    bool isLowLightBoostSupported() const { return capabilities_.lowLightBoost; }
    float minExposureTargetBias() const { return capabilities_.minExposureTargetBias; }
    float maxExposureTargetBias() const { return capabilities_.maxExposureTargetBias; }
    double activeFormatVideoMaxZoomFactor() const { return capabilities_.maxVideoZoomFactor; }
    bool hasTorch() const { return capabilities_.hasTorch; }
    bool isTorchModeSupported(AVCaptureTorchMode m) const { return capabilities_.hasTorch || m == AVCaptureTorchMode::off; }

    // The first registry device of this type, media and position; none when there is none.
    static std::shared_ptr<AVCaptureDevice> defaultDevice(AVCaptureDeviceType type, const std::string& mediaType,
                                                          AVCaptureDevicePosition position);
    // The default camera for a media type: the back wide-angle camera, else the first video device.
    static std::shared_ptr<AVCaptureDevice> defaultDevice(const std::string& mediaType);

    // Settings; each setter needs the lock.
    AVCaptureFocusMode focusMode() const;
    void setFocusMode(AVCaptureFocusMode m);
    CapturePoint focusPointOfInterest() const;
    void setFocusPointOfInterest(CapturePoint p);
    AVCaptureExposureMode exposureMode() const;
    void setExposureMode(AVCaptureExposureMode m);
    CapturePoint exposurePointOfInterest() const;
    void setExposurePointOfInterest(CapturePoint p);
    float exposureTargetBias() const;
    void setExposureTargetBias(float bias);
    AVCaptureWhiteBalanceMode whiteBalanceMode() const;
    void setWhiteBalanceMode(AVCaptureWhiteBalanceMode m);
    AVCaptureAutoFocusRangeRestriction autoFocusRangeRestriction() const;
    void setAutoFocusRangeRestriction(AVCaptureAutoFocusRangeRestriction r);
    bool automaticallyEnablesLowLightBoostWhenAvailable() const;
    void setAutomaticallyEnablesLowLightBoostWhenAvailable(bool on);
    bool automaticallyAdjustsFaceDrivenAutoFocusEnabled() const;
    void setAutomaticallyAdjustsFaceDrivenAutoFocusEnabled(bool on);
    double videoZoomFactor() const;
    void setVideoZoomFactor(double factor);
    AVCaptureTorchMode torchMode() const;
    void setTorchMode(AVCaptureTorchMode mode);

private:
    void requireLock(const char* what) const;

    const std::string uniqueID_;
    const AVCaptureDeviceType type_;
    const AVCaptureDevicePosition position_;
    const Capabilities capabilities_;
    const std::vector<std::shared_ptr<AVCaptureDevice>> constituents_;

    mutable std::mutex mutex_;
    int lockDepth_ = 0;
    int lockCount_ = 0;
    AVCaptureFocusMode focusMode_ = AVCaptureFocusMode::continuousAutoFocus;
    CapturePoint focusPoint_{0.5, 0.5};
    AVCaptureExposureMode exposureMode_ = AVCaptureExposureMode::continuousAutoExposure;
    CapturePoint exposurePoint_{0.5, 0.5};
    float exposureBias_ = 0;
    AVCaptureWhiteBalanceMode whiteBalanceMode_ = AVCaptureWhiteBalanceMode::continuousAutoWhiteBalance;
    AVCaptureAutoFocusRangeRestriction rangeRestriction_ = AVCaptureAutoFocusRangeRestriction::none;
    bool lowLightBoost_ = false;
    bool faceDrivenAutoFocus_ = true;
    double zoom_ = 1;
    AVCaptureTorchMode torchMode_ = AVCaptureTorchMode::off;
};

// The machine's capture devices, the frame source each one films, and two refusal switches a
// test uses to play a phone whose camera cannot be opened or whose sessions refuse outputs.
// Starts with one back wide-angle camera (with a torch) and one front camera, no frame sources
// bound and nothing refused.
class CaptureDeviceRegistry {
public:
    static CaptureDeviceRegistry& shared();
    std::vector<std::shared_ptr<AVCaptureDevice>> devices() const;
    void setDevices(std::vector<std::shared_ptr<AVCaptureDevice>> devices);

    // What the device with this identifier films from now on (none: it delivers no frames).
    void bindFrameSource(const std::string& uniqueID, std::shared_ptr<FrameSource> source);
    std::shared_ptr<FrameSource> frameSource(const std::string& uniqueID) const;

    // True: no device input can be made (the camera is in use or access was refused).
    void setRefusesInputs(bool refuse);
    bool refusesInputs() const;
    // True: every session refuses to add outputs.
    void setRefusesOutputs(bool refuse);
    bool refusesOutputs() const;

    // Puts back the two default cameras, unbinds every source and clears both switches.
    void reset();

private:
    CaptureDeviceRegistry();
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<AVCaptureDevice>> devices_;
    std::map<std::string, std::shared_ptr<FrameSource>> sources_;
    bool refusesInputs_ = false;
    bool refusesOutputs_ = false;
};

// Lists the registry's devices of the given types, media and position, in the order of the types.
class AVCaptureDeviceDiscoverySession {
public:
    AVCaptureDeviceDiscoverySession(std::vector<AVCaptureDeviceType> deviceTypes, std::string mediaType,
                                    AVCaptureDevicePosition position);
    const std::vector<std::shared_ptr<AVCaptureDevice>>& devices() const { return devices_; }

private:
    std::vector<std::shared_ptr<AVCaptureDevice>> devices_;
};

}  // namespace tvx::platform
