#pragma once
// Choosing and tuning the camera for close-up document and face work: device discovery with a
// preference order, the camera system (single, dual, triple), focus objects, capture tuning,
// focusing at a point with a return to continuous autofocus, and the photo settings.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/camera/capture_device.h"
#include "platform/camera/photo_output.h"
#include "platform/camera/preview_layer.h"
#include "platform/foundation/error.h"

namespace tvx {

using platform::AVCaptureDevice;
using platform::AVCaptureDevicePosition;
using platform::AVCaptureDeviceType;

// The process-wide settings the camera choice reads at each use.
class CameraDeviceSettings {
public:
    virtual ~CameraDeviceSettings() = default;
    // A large phone or tablet.
    virtual bool isProDevice() const = 0;
    // The host's triple-camera zoom setting.
    virtual bool enableTripleCameraZoom() const = 0;
};

enum class CameraSystemType { single = 0, dual = 1, triple = 2, unknown = 3 };

class CameraConfigurationError : public tvx::Error {
public:
    enum class Kind { focusConfigurationFailed, deviceNotFound, coordinatorNotInitialized };
    explicit CameraConfigurationError(Kind kind, ErrorPtr underlying = nullptr);
    Kind kind() const { return kind_; }
    const ErrorPtr& underlying() const { return underlying_; }

private:
    Kind kind_;
    ErrorPtr underlying_;
};

// Chosen per camera system and carried; the system never calls its operations.
class CameraFocusStrategy {
public:
    virtual ~CameraFocusStrategy() = default;
    virtual CameraSystemType systemType() const = 0;
    // Prepares the device for this strategy (nothing for the built-in strategies).
    virtual void prepare(AVCaptureDevice&) const {}
    // Asynchronous form: calls `done` when prepared.
    virtual void prepareAsync(std::shared_ptr<AVCaptureDevice>, std::function<void()> done) const {
        if (done) done();
    }
};

struct SingleCameraFocusStrategy final : CameraFocusStrategy {
    CameraSystemType systemType() const override { return CameraSystemType::single; }
};
struct DualCameraFocusStrategy final : CameraFocusStrategy {
    CameraSystemType systemType() const override { return CameraSystemType::dual; }
};
struct TripleCameraFocusStrategy final : CameraFocusStrategy {
    CameraSystemType systemType() const override { return CameraSystemType::triple; }
};

struct CameraFocusStrategyFactory {
    std::shared_ptr<const CameraFocusStrategy> makeStrategy(CameraSystemType type) const;
};

// Focusing at a point, with a return to continuous autofocus 2 s later.
class CameraFocusManager : public std::enable_shared_from_this<CameraFocusManager> {
public:
    CameraFocusManager(std::weak_ptr<AVCaptureDevice> device,
                       std::weak_ptr<platform::AVCaptureVideoPreviewLayer> previewLayer);
    ~CameraFocusManager();

    void focus(platform::CapturePoint layerPoint);
    void resetToContinuousAutoFocus();
    // True while a reset is scheduled.
    bool hasPendingReset() const;

private:
    void invalidateTimer();

    mutable std::mutex mutex_;
    std::weak_ptr<AVCaptureDevice> captureDevice_;
    std::weak_ptr<platform::AVCaptureVideoPreviewLayer> previewLayer_;
    std::uint64_t timerGeneration_ = 0;
    bool timerPending_ = false;
};

class CameraFocusCoordinator {
public:
    CameraFocusCoordinator(std::shared_ptr<CameraFocusManager> focusManager,
                           std::shared_ptr<const CameraFocusStrategy> strategy, CameraSystemType systemType)
        : focusManager_(std::move(focusManager)), strategy_(std::move(strategy)), systemType_(systemType) {}
    const std::shared_ptr<CameraFocusManager>& focusManager() const { return focusManager_; }
    const std::shared_ptr<const CameraFocusStrategy>& strategy() const { return strategy_; }
    CameraSystemType systemType() const { return systemType_; }

private:
    std::shared_ptr<CameraFocusManager> focusManager_;
    std::shared_ptr<const CameraFocusStrategy> strategy_;
    CameraSystemType systemType_;
};

struct CameraConfiguration {
    std::shared_ptr<AVCaptureDevice> device;
    CameraSystemType systemType = CameraSystemType::unknown;
    std::shared_ptr<const CameraFocusStrategy> strategy;
    std::shared_ptr<CameraFocusManager> focusManager;
    std::shared_ptr<CameraFocusCoordinator> coordinator;
};

using CameraSetupResult = Result<CameraConfiguration, CameraConfigurationError>;

// Finds the capture device and the camera system. Stateless.
class TVXCameraDeviceDetector {
public:
    explicit TVXCameraDeviceDetector(std::shared_ptr<const CameraDeviceSettings> settings);

    std::pair<std::shared_ptr<AVCaptureDevice>, CameraSystemType> discover(AVCaptureDevicePosition position) const;

    static const std::vector<AVCaptureDeviceType>& discoveryDeviceTypes();
    // Fixed at its first use in the process from the zoom setting at that moment.
    static const std::vector<AVCaptureDeviceType>& proDevicePreference(bool tripleCameraZoomAtFirstUse);
    static const std::vector<AVCaptureDeviceType>& standardDevicePreference();
    // The order for a given zoom setting (what the first use fixes).
    static std::vector<AVCaptureDeviceType> makeProDevicePreference(bool tripleCameraZoom);
    // A device passes when it (and, for the dual-wide and triple cameras, each constituent) can be
    // locked for configuration.
    static bool passesLockTest(AVCaptureDevice& device);
    static bool hasBackTripleCamera();

private:
    std::shared_ptr<const CameraDeviceSettings> settings_;
};

class TVXCameraConfigurationService {
public:
    explicit TVXCameraConfigurationService(std::shared_ptr<const CameraDeviceSettings> settings);

    CameraSetupResult configureCamera(AVCaptureDevicePosition position,
                                      std::shared_ptr<platform::AVCaptureVideoPreviewLayer> previewLayer = nullptr);
    // The capture tuning, under one configuration lock; a fallback tuning when the lock fails.
    void configureDevice(AVCaptureDevice& device) const;
    std::shared_ptr<CameraFocusCoordinator> focusCoordinator() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const CameraDeviceSettings> settings_;
    TVXCameraDeviceDetector deviceDetector_;
    CameraFocusStrategyFactory strategyFactory_;
    std::shared_ptr<CameraFocusCoordinator> focusCoordinator_;
};

// Photo settings of every document photo: HEVC when the output offers it, else the defaults.
platform::AVCapturePhotoSettings makePhotoSettings(const platform::AVCapturePhotoOutput& output);

}  // namespace tvx
