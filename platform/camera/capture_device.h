#pragma once
// Capture devices as the camera code sees them: type, position, the constituents of a virtual
// multi-camera device, a configuration lock, and the focus, exposure, white-balance and zoom
// settings with what each device supports. The machine's devices are listed by
// `CaptureDeviceRegistry::shared()`; tests install fakes there.

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/camera/capture_geometry.h"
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
};

// The machine's capture devices. Starts with one back wide-angle camera and one front camera.
class CaptureDeviceRegistry {
public:
    static CaptureDeviceRegistry& shared();
    std::vector<std::shared_ptr<AVCaptureDevice>> devices() const;
    void setDevices(std::vector<std::shared_ptr<AVCaptureDevice>> devices);
    // Puts back the two default cameras.
    void reset();

private:
    CaptureDeviceRegistry();
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<AVCaptureDevice>> devices_;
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
