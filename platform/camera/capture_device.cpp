/*
 * Simulates camera devices. Each AVCaptureDevice guards its settings with a mutex and a nesting
 * configuration lock. Every setter throws CaptureDeviceConfigurationError when the lock is not
 * held or the device's fixed capabilities reject the value. CaptureDeviceRegistry is a single
 * process-wide instance holding the device list, the frame source bound to each device identifier
 * and two refusal switches; its readers return copies taken under its mutex. Discovery sessions
 * and both defaultDevice overloads work on a snapshot of that list, so a later setDevices or reset
 * does not change a session already made.
 */
#include "platform/camera/capture_device.h"

#include <algorithm>

namespace tvx::platform {

AVCaptureDevice::AVCaptureDevice(std::string uniqueID, AVCaptureDeviceType type, AVCaptureDevicePosition position,
                                 Capabilities capabilities, std::vector<std::shared_ptr<AVCaptureDevice>> constituents)
    : uniqueID_(std::move(uniqueID)),
      type_(type),
      position_(position),
      capabilities_(std::move(capabilities)),
      constituents_(std::move(constituents)) {}

// Each success raises both the depth and the total: lock, lock, unlock leaves the device locked
// with lockCount 2.
bool AVCaptureDevice::lockForConfiguration(std::string* error) {
    std::lock_guard lock(mutex_);
    if (!capabilities_.lockable) {
        // The error pointer may be null, in which case the false return is the only signal;
        // neither counter moves on failure.
        if (error) *error = "The device " + uniqueID_ + " is in use by another client";
        return false;
    }
    ++lockDepth_;
    ++lockCount_;
    return true;
}

void AVCaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(mutex_);
    // Stops at zero, so an unlock without a matching lock leaves the depth at zero instead of
    // going negative.
    if (lockDepth_ > 0) --lockDepth_;
}

bool AVCaptureDevice::isLockedForConfiguration() const {
    std::lock_guard lock(mutex_);
    return lockDepth_ > 0;
}

int AVCaptureDevice::lockCount() const {
    std::lock_guard lock(mutex_);
    return lockCount_;
}

// Takes no mutex itself: every setter calls it while already holding mutex_, which is not
// recursive.
void AVCaptureDevice::requireLock(const char* what) const {
    if (lockDepth_ == 0)
        throw CaptureDeviceConfigurationError(std::string("Setting ") + what + " without the configuration lock");
}

// Each generated getter reads its field under mutex_, so it never sees a setter halfway through.
#define TVX_GETTER(type, name, field) \
    type AVCaptureDevice::name() const { \
        std::lock_guard lock(mutex_);    \
        return field;                    \
    }
TVX_GETTER(AVCaptureFocusMode, focusMode, focusMode_)
TVX_GETTER(CapturePoint, focusPointOfInterest, focusPoint_)
TVX_GETTER(AVCaptureExposureMode, exposureMode, exposureMode_)
TVX_GETTER(CapturePoint, exposurePointOfInterest, exposurePoint_)
TVX_GETTER(float, exposureTargetBias, exposureBias_)
TVX_GETTER(AVCaptureWhiteBalanceMode, whiteBalanceMode, whiteBalanceMode_)
TVX_GETTER(AVCaptureAutoFocusRangeRestriction, autoFocusRangeRestriction, rangeRestriction_)
TVX_GETTER(bool, automaticallyEnablesLowLightBoostWhenAvailable, lowLightBoost_)
TVX_GETTER(bool, automaticallyAdjustsFaceDrivenAutoFocusEnabled, faceDrivenAutoFocus_)
TVX_GETTER(double, videoZoomFactor, zoom_)
TVX_GETTER(AVCaptureTorchMode, torchMode, torchMode_)
#undef TVX_GETTER

void AVCaptureDevice::setFocusMode(AVCaptureFocusMode m) {
    std::lock_guard lock(mutex_);
    // The lock is checked before the capability, so an unlocked call reports the missing lock
    // whatever the value.
    requireLock("focusMode");
    if (!capabilities_.focusModes.count(m)) throw CaptureDeviceConfigurationError("Unsupported focus mode");
    focusMode_ = m;
}

void AVCaptureDevice::setFocusPointOfInterest(CapturePoint p) {
    std::lock_guard lock(mutex_);
    requireLock("focusPointOfInterest");
    if (!capabilities_.focusPointOfInterest) throw CaptureDeviceConfigurationError("Focus point not supported");
    focusPoint_ = p;
}

void AVCaptureDevice::setExposureMode(AVCaptureExposureMode m) {
    std::lock_guard lock(mutex_);
    requireLock("exposureMode");
    if (!capabilities_.exposureModes.count(m)) throw CaptureDeviceConfigurationError("Unsupported exposure mode");
    exposureMode_ = m;
}

void AVCaptureDevice::setExposurePointOfInterest(CapturePoint p) {
    std::lock_guard lock(mutex_);
    requireLock("exposurePointOfInterest");
    if (!capabilities_.exposurePointOfInterest) throw CaptureDeviceConfigurationError("Exposure point not supported");
    exposurePoint_ = p;
}

void AVCaptureDevice::setExposureTargetBias(float bias) {
    std::lock_guard lock(mutex_);
    requireLock("exposureTargetBias");
    // Both bounds are inclusive: with the defaults, -8 and 8 are accepted and 8.5 throws; a
    // rejected value leaves the old one in place.
    if (bias < capabilities_.minExposureTargetBias || bias > capabilities_.maxExposureTargetBias)
        throw CaptureDeviceConfigurationError("Exposure bias out of range");
    exposureBias_ = bias;
}

void AVCaptureDevice::setWhiteBalanceMode(AVCaptureWhiteBalanceMode m) {
    std::lock_guard lock(mutex_);
    requireLock("whiteBalanceMode");
    if (!capabilities_.whiteBalanceModes.count(m)) throw CaptureDeviceConfigurationError("Unsupported white balance");
    whiteBalanceMode_ = m;
}

void AVCaptureDevice::setAutoFocusRangeRestriction(AVCaptureAutoFocusRangeRestriction r) {
    std::lock_guard lock(mutex_);
    requireLock("autoFocusRangeRestriction");
    if (!capabilities_.autoFocusRangeRestriction) throw CaptureDeviceConfigurationError("Range restriction unsupported");
    rangeRestriction_ = r;
}

void AVCaptureDevice::setAutomaticallyEnablesLowLightBoostWhenAvailable(bool on) {
    std::lock_guard lock(mutex_);
    requireLock("automaticallyEnablesLowLightBoostWhenAvailable");
    if (!capabilities_.lowLightBoost) throw CaptureDeviceConfigurationError("Low-light boost unsupported");
    lowLightBoost_ = on;
}

void AVCaptureDevice::setAutomaticallyAdjustsFaceDrivenAutoFocusEnabled(bool on) {
    std::lock_guard lock(mutex_);
    requireLock("automaticallyAdjustsFaceDrivenAutoFocusEnabled");
    // No capability check here: any device accepts this setting once it is locked.
    faceDrivenAutoFocus_ = on;
}

void AVCaptureDevice::setVideoZoomFactor(double factor) {
    std::lock_guard lock(mutex_);
    requireLock("videoZoomFactor");
    // The accepted range runs from 1 to the device maximum inclusive; with the default 16, both
    // 0.5 and 17 throw.
    if (factor < 1 || factor > capabilities_.maxVideoZoomFactor)
        throw CaptureDeviceConfigurationError("Zoom factor out of range");
    zoom_ = factor;
}

void AVCaptureDevice::setTorchMode(AVCaptureTorchMode mode) {
    std::lock_guard lock(mutex_);
    requireLock("torchMode");
    // Off is always accepted, so a device without a torch can still be set to off.
    if (!capabilities_.hasTorch && mode != AVCaptureTorchMode::off)
        throw CaptureDeviceConfigurationError("The device has no torch");
    torchMode_ = mode;
}

std::shared_ptr<AVCaptureDevice> AVCaptureDevice::defaultDevice(AVCaptureDeviceType type, const std::string& mediaType,
                                                                AVCaptureDevicePosition position) {
    // Delegates type, media and position filtering to a discovery session with a one-type list.
    AVCaptureDeviceDiscoverySession discovery({type}, mediaType, position);
    return discovery.devices().empty() ? nullptr : discovery.devices().front();
}

std::shared_ptr<AVCaptureDevice> AVCaptureDevice::defaultDevice(const std::string& mediaType) {
    // Only video has devices here; any other media type gives null.
    if (mediaType != AVMediaTypeVideo) return nullptr;
    if (auto back = defaultDevice(AVCaptureDeviceType::builtInWideAngleCamera, mediaType, AVCaptureDevicePosition::back))
        return back;
    // This fallback ignores type and position and returns null only when the registry is empty.
    const auto all = CaptureDeviceRegistry::shared().devices();
    return all.empty() ? nullptr : all.front();
}

CaptureDeviceRegistry& CaptureDeviceRegistry::shared() {
    // Built on first use; the language makes that construction happen once, even across threads.
    static CaptureDeviceRegistry registry;
    return registry;
}

// Starts from reset, so a new registry holds the two default cameras.
CaptureDeviceRegistry::CaptureDeviceRegistry() { reset(); }

std::vector<std::shared_ptr<AVCaptureDevice>> CaptureDeviceRegistry::devices() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers can iterate while another thread calls setDevices.
    return devices_;
}

void CaptureDeviceRegistry::setDevices(std::vector<std::shared_ptr<AVCaptureDevice>> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void CaptureDeviceRegistry::bindFrameSource(const std::string& uniqueID, std::shared_ptr<FrameSource> source) {
    std::lock_guard lock(mutex_);
    // A null source unbinds, which has the same effect as never binding one.
    if (source)
        sources_[uniqueID] = std::move(source);
    else
        sources_.erase(uniqueID);
}

std::shared_ptr<FrameSource> CaptureDeviceRegistry::frameSource(const std::string& uniqueID) const {
    std::lock_guard lock(mutex_);
    auto it = sources_.find(uniqueID);
    // An unknown identifier gives null.
    return it == sources_.end() ? nullptr : it->second;
}

void CaptureDeviceRegistry::setRefusesInputs(bool refuse) {
    std::lock_guard lock(mutex_);
    refusesInputs_ = refuse;
}

bool CaptureDeviceRegistry::refusesInputs() const {
    std::lock_guard lock(mutex_);
    return refusesInputs_;
}

void CaptureDeviceRegistry::setRefusesOutputs(bool refuse) {
    std::lock_guard lock(mutex_);
    refusesOutputs_ = refuse;
}

bool CaptureDeviceRegistry::refusesOutputs() const {
    std::lock_guard lock(mutex_);
    return refusesOutputs_;
}

void CaptureDeviceRegistry::reset() {
    std::lock_guard lock(mutex_);
    AVCaptureDeviceCapabilities back;
    // Only the back camera gets a torch; the front one takes the default capabilities.
    back.hasTorch = true;
    sources_.clear();
    refusesInputs_ = refusesOutputs_ = false;
    // Fresh device objects replace the old ones, so lock state and settings start over. Devices
    // already handed out keep their own state but are no longer listed.
    devices_ = {std::make_shared<AVCaptureDevice>("back-wide", AVCaptureDeviceType::builtInWideAngleCamera,
                                                  AVCaptureDevicePosition::back, back),
                std::make_shared<AVCaptureDevice>("front-wide", AVCaptureDeviceType::builtInWideAngleCamera,
                                                  AVCaptureDevicePosition::front)};
}

AVCaptureDeviceDiscoverySession::AVCaptureDeviceDiscoverySession(std::vector<AVCaptureDeviceType> deviceTypes,
                                                                 std::string mediaType,
                                                                 AVCaptureDevicePosition position) {
    // Non-video media leaves the list empty.
    if (mediaType != AVMediaTypeVideo) return;
    const auto all = CaptureDeviceRegistry::shared().devices();
    // Looping over types first gives type order, then registry order within each type. An
    // unspecified position matches every device. The find check keeps a device listed once when a
    // type is repeated.
    for (auto type : deviceTypes)
        for (const auto& d : all)
            if (d->deviceType() == type &&
                (position == AVCaptureDevicePosition::unspecified || d->position() == position) &&
                std::find(devices_.begin(), devices_.end(), d) == devices_.end())
                devices_.push_back(d);
}

}  // namespace tvx::platform
