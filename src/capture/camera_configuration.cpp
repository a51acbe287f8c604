/*
 * Picks a capture device and sets its focus, exposure, white balance and zoom. The detector
 * discovers the devices at a position and walks a preference order, standard or pro by the
 * settings. It takes the first device that can be locked for configuration, then classifies the
 * camera system from separate back-camera discoveries. The service builds a focus manager, a
 * strategy from the factory and a coordinator, which it keeps. The focus manager focuses at a
 * tapped point and, two seconds later on the main queue, returns to continuous modes unless a
 * newer tap has superseded that reset.
 */
#include "capture/camera_configuration.h"

#include <algorithm>
#include <cstdio>

#include "platform/dispatch/queues.h"

namespace tvx {

using platform::AVCaptureExposureMode;
using platform::AVCaptureFocusMode;
using platform::AVCaptureWhiteBalanceMode;
using platform::AVMediaTypeVideo;
using T = AVCaptureDeviceType;

namespace {
// Each listed kind returns its own text; the trailing return covers any other value.
const char* describe(CameraConfigurationError::Kind kind) {
    switch (kind) {
        case CameraConfigurationError::Kind::focusConfigurationFailed: return "Focus configuration failed";
        case CameraConfigurationError::Kind::deviceNotFound: return "No camera device found";
        case CameraConfigurationError::Kind::coordinatorNotInitialized: return "Focus coordinator not initialized";
    }
    return "Camera configuration error";
}

// Flushed at once so the line is not held in a buffer.
void print(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}
}  // namespace

// The description is the kind's text, followed by ": " and the underlying error's description when
// there is one.
CameraConfigurationError::CameraConfigurationError(Kind kind, ErrorPtr underlying)
    : tvx::Error(std::string(describe(kind)) + (underlying ? ": " + underlying->description() : std::string())),
      kind_(kind),
      underlying_(std::move(underlying)) {}

// Single, unknown and any other value fall through to the single-camera strategy.
std::shared_ptr<const CameraFocusStrategy> CameraFocusStrategyFactory::makeStrategy(CameraSystemType type) const {
    switch (type) {
        case CameraSystemType::dual: return std::make_shared<DualCameraFocusStrategy>();
        case CameraSystemType::triple: return std::make_shared<TripleCameraFocusStrategy>();
        case CameraSystemType::single:
        case CameraSystemType::unknown: break;
    }
    return std::make_shared<SingleCameraFocusStrategy>();
}

// --- focus manager ---------------------------------------------------------------------------

CameraFocusManager::CameraFocusManager(std::weak_ptr<AVCaptureDevice> device,
                                       std::weak_ptr<platform::AVCaptureVideoPreviewLayer> previewLayer)
    : captureDevice_(std::move(device)), previewLayer_(std::move(previewLayer)) {}

// Bumping the generation makes a reset still scheduled do nothing.
CameraFocusManager::~CameraFocusManager() { invalidateTimer(); }

// Callers other than the destructor hold mutex_. Bumping the generation turns every reset
// scheduled so far into a no-op.
void CameraFocusManager::invalidateTimer() {
    ++timerGeneration_;
    timerPending_ = false;
}

bool CameraFocusManager::hasPendingReset() const {
    std::lock_guard lock(mutex_);
    return timerPending_;
}

// Runs entirely under mutex_. It returns silently when the device or preview layer is gone. When
// the device cannot be locked, it prints the error and returns without scheduling a reset.
void CameraFocusManager::focus(platform::CapturePoint layerPoint) {
    std::lock_guard lock(mutex_);
    auto device = captureDevice_.lock();
    auto layer = previewLayer_.lock();
    if (!device || !layer) return;
    const auto point = layer->captureDevicePointConverted(layerPoint);
    std::string error;
    if (!device->lockForConfiguration(&error)) {
        print("Error focusing camera: " + error);
        return;
    }
    if (device->isFocusModeSupported(AVCaptureFocusMode::continuousAutoFocus))
        device->setFocusMode(AVCaptureFocusMode::continuousAutoFocus);
    if (device->isFocusPointOfInterestSupported()) device->setFocusPointOfInterest(point);
    if (device->isFocusModeSupported(AVCaptureFocusMode::autoFocus)) device->setFocusMode(AVCaptureFocusMode::autoFocus);
    if (device->isExposurePointOfInterestSupported()) device->setExposurePointOfInterest(point);
    if (device->isExposureModeSupported(AVCaptureExposureMode::autoExpose))
        device->setExposureMode(AVCaptureExposureMode::autoExpose);
    device->unlockForConfiguration();

    // A tap at t=0 schedules generation 1. A tap at t=1 makes it 2. At t=2 the first closure sees
    // 2 ≠ 1 and returns, so the one reset happens at t=3.
    invalidateTimer();
    timerPending_ = true;
    const auto generation = timerGeneration_;
    std::weak_ptr<CameraFocusManager> weakSelf = weak_from_this();
    // The closure holds only a weak pointer, so a pending reset does not keep the manager alive.
    // weak_from_this is empty unless a shared_ptr owns the manager, and then no reset ever runs.
    platform::MainQueue::shared().asyncAfter(2.0, [weakSelf, generation] {
        auto self = weakSelf.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (self->timerGeneration_ != generation) return;
            // The lock covers only the generation check, because resetToContinuousAutoFocus takes
            // mutex_ itself.
            self->timerPending_ = false;
        }
        self->resetToContinuousAutoFocus();
    });
}

// Unlike focus, this leaves the points of interest where they are, adds white balance, and needs
// no preview layer.
void CameraFocusManager::resetToContinuousAutoFocus() {
    std::lock_guard lock(mutex_);
    auto device = captureDevice_.lock();
    if (!device) return;
    std::string error;
    if (!device->lockForConfiguration(&error)) {
        print("Error resetting to continuous autofocus: " + error);
        return;
    }
    if (device->isFocusModeSupported(AVCaptureFocusMode::continuousAutoFocus))
        device->setFocusMode(AVCaptureFocusMode::continuousAutoFocus);
    if (device->isExposureModeSupported(AVCaptureExposureMode::continuousAutoExposure))
        device->setExposureMode(AVCaptureExposureMode::continuousAutoExposure);
    if (device->isWhiteBalanceModeSupported(AVCaptureWhiteBalanceMode::continuousAutoWhiteBalance))
        device->setWhiteBalanceMode(AVCaptureWhiteBalanceMode::continuousAutoWhiteBalance);
    device->unlockForConfiguration();
}

// --- device detection ------------------------------------------------------------------------

TVXCameraDeviceDetector::TVXCameraDeviceDetector(std::shared_ptr<const CameraDeviceSettings> settings)
    : settings_(std::move(settings)) {}

// Also the pro preference when triple-camera zoom is off.
const std::vector<AVCaptureDeviceType>& TVXCameraDeviceDetector::discoveryDeviceTypes() {
    static const std::vector<AVCaptureDeviceType> types{T::builtInTripleCamera,    T::builtInDualWideCamera,
                                                        T::builtInWideAngleCamera, T::builtInDualCamera,
                                                        T::builtInUltraWideCamera, T::builtInTelephotoCamera};
    return types;
}

// With triple zoom the wide-angle camera comes first, ahead of the virtual triple and dual-wide
// devices.
std::vector<AVCaptureDeviceType> TVXCameraDeviceDetector::makeProDevicePreference(bool tripleCameraZoom) {
    if (tripleCameraZoom)
        return {T::builtInWideAngleCamera, T::builtInTripleCamera,    T::builtInDualWideCamera,
                T::builtInDualCamera,      T::builtInUltraWideCamera, T::builtInTelephotoCamera};
    return discoveryDeviceTypes();
}

const std::vector<AVCaptureDeviceType>& TVXCameraDeviceDetector::proDevicePreference(bool tripleCameraZoomAtFirstUse) {
    // The static is built once, so the flag of the first call fixes the list; later calls with the
    // other flag get the same list.
    static const std::vector<AVCaptureDeviceType> preference = makeProDevicePreference(tripleCameraZoomAtFirstUse);
    return preference;
}

// No triple camera here, so a standard device reaches a triple device only through the any-device
// fallback in discover.
const std::vector<AVCaptureDeviceType>& TVXCameraDeviceDetector::standardDevicePreference() {
    static const std::vector<AVCaptureDeviceType> types{T::builtInWideAngleCamera, T::builtInDualCamera,
                                                        T::builtInDualWideCamera, T::builtInUltraWideCamera,
                                                        T::builtInTelephotoCamera};
    return types;
}

namespace {
// The query results are discarded; only whether the lock succeeds counts.
bool lockAndQuery(AVCaptureDevice& device) {
    if (!device.lockForConfiguration()) return false;
    (void)device.isFocusModeSupported(AVCaptureFocusMode::continuousAutoFocus);
    (void)device.isExposureModeSupported(AVCaptureExposureMode::continuousAutoExposure);
    device.unlockForConfiguration();
    return true;
}
}  // namespace

// For the virtual multi-camera types, every constituent must lock as well; a null constituent
// fails the test.
bool TVXCameraDeviceDetector::passesLockTest(AVCaptureDevice& device) {
    if (device.deviceType() == T::builtInDualWideCamera || device.deviceType() == T::builtInTripleCamera)
        for (const auto& c : device.constituentDevices())
            if (!c || !lockAndQuery(*c)) return false;
    return lockAndQuery(device);
}

bool TVXCameraDeviceDetector::hasBackTripleCamera() {
    return !platform::AVCaptureDeviceDiscoverySession({T::builtInTripleCamera}, AVMediaTypeVideo,
                                                      AVCaptureDevicePosition::back)
                .devices()
                .empty();
}

// Selection has three tiers: preferred and lockable, then preferred at all, then the first
// discovered device. The system type comes from separate back-camera sessions, not from the chosen
// device. A back wide-angle choice on a phone with a triple camera is still `triple`.
std::pair<std::shared_ptr<AVCaptureDevice>, CameraSystemType> TVXCameraDeviceDetector::discover(
    AVCaptureDevicePosition position) const {
    const platform::AVCaptureDeviceDiscoverySession session(discoveryDeviceTypes(), AVMediaTypeVideo, position);
    const auto& devices = session.devices();
    // Null settings count as a standard device.
    const bool pro = settings_ && settings_->isProDevice();
    const auto& preference =
        pro ? proDevicePreference(settings_ && settings_->enableTripleCameraZoom()) : standardDevicePreference();
    auto firstOfType = [&](AVCaptureDeviceType type) -> std::shared_ptr<AVCaptureDevice> {
        for (const auto& d : devices)
            if (d->deviceType() == type) return d;
        return nullptr;
    };
    std::shared_ptr<AVCaptureDevice> chosen;
    for (auto type : preference) {
        auto d = firstOfType(type);
        if (d && passesLockTest(*d)) {
            chosen = d;
            break;
        }
    }
    if (!chosen)
        for (auto type : preference)
            if ((chosen = firstOfType(type))) break;
    if (!chosen && !devices.empty()) chosen = devices.front();
    if (!chosen) return {nullptr, CameraSystemType::unknown};
    if (chosen->position() == AVCaptureDevicePosition::front) return {chosen, CameraSystemType::single};
    if (hasBackTripleCamera()) return {chosen, CameraSystemType::triple};
    if (!platform::AVCaptureDeviceDiscoverySession({T::builtInDualCamera, T::builtInDualWideCamera}, AVMediaTypeVideo,
                                                   AVCaptureDevicePosition::back)
             .devices()
             .empty())
        return {chosen, CameraSystemType::dual};
    return {chosen, CameraSystemType::single};
}

// --- configuration service -------------------------------------------------------------------

TVXCameraConfigurationService::TVXCameraConfigurationService(std::shared_ptr<const CameraDeviceSettings> settings)
    : settings_(settings), deviceDetector_(std::move(settings)) {}

// Holds mutex_ for the whole setup. Each success replaces the kept coordinator; a missing device
// returns failure and leaves the previous coordinator in place.
CameraSetupResult TVXCameraConfigurationService::configureCamera(
    AVCaptureDevicePosition position, std::shared_ptr<platform::AVCaptureVideoPreviewLayer> previewLayer) {
    std::lock_guard lock(mutex_);
    auto [device, systemType] = deviceDetector_.discover(position);
    if (!device) return CameraSetupResult::failure(CameraConfigurationError(CameraConfigurationError::Kind::deviceNotFound));
    auto focusManager = std::make_shared<CameraFocusManager>(device, previewLayer);
    auto strategy = strategyFactory_.makeStrategy(systemType);
    focusCoordinator_ = std::make_shared<CameraFocusCoordinator>(focusManager, strategy, systemType);
    return CameraSetupResult::success(CameraConfiguration{device, systemType, strategy, focusManager, focusCoordinator_});
}

std::shared_ptr<CameraFocusCoordinator> TVXCameraConfigurationService::focusCoordinator() const {
    std::lock_guard lock(mutex_);
    return focusCoordinator_;
}

// If the first lock fails, a second lock is tried and only a reduced set of modes is applied.
void TVXCameraConfigurationService::configureDevice(AVCaptureDevice& device) const {
    if (device.lockForConfiguration()) {
        if (device.isFocusModeSupported(AVCaptureFocusMode::continuousAutoFocus)) {
            device.setFocusMode(AVCaptureFocusMode::continuousAutoFocus);
            device.setAutomaticallyAdjustsFaceDrivenAutoFocusEnabled(true);
        }
        if (device.isAutoFocusRangeRestrictionSupported())
            device.setAutoFocusRangeRestriction(platform::AVCaptureAutoFocusRangeRestriction::near);
        if (device.isExposureModeSupported(AVCaptureExposureMode::continuousAutoExposure)) {
            device.setExposureMode(AVCaptureExposureMode::continuousAutoExposure);
            // The bias is half the maximum, capped at 1 and raised to the minimum. A maximum of 8
            // gives 1, and a maximum of 1.5 gives 0.75.
            const float bias =
                std::max(std::min(0.5f * device.maxExposureTargetBias(), 1.0f), device.minExposureTargetBias());
            device.setExposureTargetBias(bias);
        }
        if (device.isLowLightBoostSupported()) device.setAutomaticallyEnablesLowLightBoostWhenAvailable(true);
        if (device.isFocusPointOfInterestSupported()) device.setFocusPointOfInterest({0.5, 0.5});
        if (device.isExposurePointOfInterestSupported()) device.setExposurePointOfInterest({0.5, 0.5});
        // Zoom 1.5 is used only off the front camera when a back triple camera exists. It is
        // capped by the active format's maximum, and with zoom off the factor is not touched.
        if (settings_ && settings_->enableTripleCameraZoom()) {
            double zoom = 1.0;
            if (device.position() != AVCaptureDevicePosition::front && TVXCameraDeviceDetector::hasBackTripleCamera())
                zoom = 1.5;
            device.setVideoZoomFactor(std::min(zoom, device.activeFormatVideoMaxZoomFactor()));
        }
        device.unlockForConfiguration();
        return;
    }
    if (!device.lockForConfiguration()) return;
    if (device.isFocusModeSupported(AVCaptureFocusMode::continuousAutoFocus))
        device.setFocusMode(AVCaptureFocusMode::continuousAutoFocus);
    if (device.isExposureModeSupported(AVCaptureExposureMode::continuousAutoExposure))
        device.setExposureMode(AVCaptureExposureMode::continuousAutoExposure);
    if (device.isFocusPointOfInterestSupported()) device.setFocusPointOfInterest({0.5, 0.5});
    device.unlockForConfiguration();
}

// Uses HEVC when the output offers it; otherwise it returns default settings.
platform::AVCapturePhotoSettings makePhotoSettings(const platform::AVCapturePhotoOutput& output) {
    const auto codecs = output.availablePhotoCodecTypes();
    if (std::find(codecs.begin(), codecs.end(), platform::AVVideoCodecTypeHEVC) != codecs.end())
        return platform::AVCapturePhotoSettings::withFormat(platform::AVVideoCodecTypeHEVC);
    return platform::AVCapturePhotoSettings{};
}

}  // namespace tvx
