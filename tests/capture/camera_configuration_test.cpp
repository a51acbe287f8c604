/*
 * Checks camera selection, capture tuning, tap-to-focus timing and photo settings against a shared
 * device registry and a virtual clock. Each case fills CaptureDeviceRegistry with fake devices,
 * builds a configuration service over adjustable settings, and inspects the chosen device or the
 * values written to it. The fixture resets the registry in TearDown before restoring real time, so
 * devices do not carry over between cases. Focus timers run on the main queue, so advancing it
 * moves the tests through the reset delay.
 */
#include <gtest/gtest.h>

#include "capture/camera_configuration.h"
#include "platform/dispatch/queues.h"
#include "testkit/virtual_time.h"

using namespace tvx;
using namespace tvx::platform;

namespace {

// The two flags are plain fields that tests set before building a service.
struct FakeSettings : CameraDeviceSettings {
    bool pro = false, zoom = false;
    bool isProDevice() const override { return pro; }
    bool enableTripleCameraZoom() const override { return zoom; }
};

// A device with the given id and type, on the back with default capabilities and no parts unless
// told otherwise.
std::shared_ptr<AVCaptureDevice> device(const std::string& id, AVCaptureDeviceType type,
                                        AVCaptureDevicePosition pos = AVCaptureDevicePosition::back,
                                        AVCaptureDeviceCapabilities caps = AVCaptureDeviceCapabilities(),
                                        std::vector<std::shared_ptr<AVCaptureDevice>> parts = {}) {
    return std::make_shared<AVCaptureDevice>(id, type, pos, caps, parts);
}

// SetUp installs virtual time before the settings are made, and TearDown undoes things in the
// opposite order.
struct Cameras : testkit::VirtualTimeTest {
    void SetUp() override {
        VirtualTimeTest::SetUp();
        settings = std::make_shared<FakeSettings>();
    }
    void TearDown() override {
        CaptureDeviceRegistry::shared().reset();
        VirtualTimeTest::TearDown();
    }
    std::shared_ptr<FakeSettings> settings;
};

}  // namespace

TEST_F(Cameras, StandardPhonePrefersTheWideAngleCameraAndReportsTheSystem) {
    struct Case {
        std::vector<AVCaptureDeviceType> back;
        AVCaptureDeviceType chosen;
        CameraSystemType system;
    } cases[] = {
        {{AVCaptureDeviceType::builtInWideAngleCamera}, AVCaptureDeviceType::builtInWideAngleCamera,
         CameraSystemType::single},
        {{AVCaptureDeviceType::builtInDualCamera, AVCaptureDeviceType::builtInWideAngleCamera},
         AVCaptureDeviceType::builtInWideAngleCamera, CameraSystemType::dual},
        {{AVCaptureDeviceType::builtInTripleCamera, AVCaptureDeviceType::builtInTelephotoCamera},
         AVCaptureDeviceType::builtInTelephotoCamera, CameraSystemType::triple},
    };
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<AVCaptureDevice>> devices;
        int n = 0;
        // Ids run "d0", "d1" and so on, so every device in a case has its own id.
        for (auto t : c.back) devices.push_back(device("d" + std::to_string(n++), t));
        CaptureDeviceRegistry::shared().setDevices(devices);
        TVXCameraConfigurationService service(settings);
        auto result = service.configureCamera(AVCaptureDevicePosition::back);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value().device->deviceType(), c.chosen);
        EXPECT_EQ(result.value().systemType, c.system);
        // An unknown system would expect a single-camera strategy; none of these cases reports
        // unknown.
        EXPECT_EQ(result.value().strategy->systemType(),
                  c.system == CameraSystemType::unknown ? CameraSystemType::single : c.system);
        // The service keeps the coordinator of its last configuration and hands out that same
        // object.
        EXPECT_EQ(service.focusCoordinator(), result.value().coordinator);
    }
}

TEST_F(Cameras, FrontCameraIsAlwaysSingleAndNoDeviceFails) {
    CaptureDeviceRegistry::shared().setDevices(
        {device("t", AVCaptureDeviceType::builtInTripleCamera),
         device("f", AVCaptureDeviceType::builtInWideAngleCamera, AVCaptureDevicePosition::front)});
    TVXCameraConfigurationService service(settings);
    auto front = service.configureCamera(AVCaptureDevicePosition::front);
    ASSERT_TRUE(front.ok());
    // The front camera is reported as single even though a triple camera sits on the back.
    EXPECT_EQ(front.value().systemType, CameraSystemType::single);
    CaptureDeviceRegistry::shared().setDevices({});
    auto none = service.configureCamera(AVCaptureDevicePosition::back);
    // An empty registry makes configuration fail with deviceNotFound rather than giving a default
    // device.
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().kind(), CameraConfigurationError::Kind::deviceNotFound);
}

TEST_F(Cameras, ProPreferenceOrdersAndTheLockTestOfVirtualDevices) {
    // With true the pro preference starts at the wide-angle camera, with false at the triple
    // camera.
    EXPECT_EQ(TVXCameraDeviceDetector::makeProDevicePreference(true).front(), AVCaptureDeviceType::builtInWideAngleCamera);
    EXPECT_EQ(TVXCameraDeviceDetector::makeProDevicePreference(false).front(), AVCaptureDeviceType::builtInTripleCamera);
    AVCaptureDeviceCapabilities stuck;
    stuck.lockable = false;
    auto lockedPart = device("ultra", AVCaptureDeviceType::builtInUltraWideCamera, AVCaptureDevicePosition::back, stuck);
    auto dualWide = device("dw", AVCaptureDeviceType::builtInDualWideCamera, AVCaptureDevicePosition::back,
                           AVCaptureDeviceCapabilities(), {lockedPart});
    // A virtual device fails the lock test when one of its parts cannot be locked.
    EXPECT_FALSE(TVXCameraDeviceDetector::passesLockTest(*dualWide));
    // Standard preference: dual-wide fails the first pass, the telephoto passes.
    CaptureDeviceRegistry::shared().setDevices({dualWide, device("tele", AVCaptureDeviceType::builtInTelephotoCamera)});
    TVXCameraConfigurationService service(settings);
    EXPECT_EQ(service.configureCamera(AVCaptureDevicePosition::back).value().device->uniqueID(), "tele");
    // Alone, the dual-wide camera is still returned by the second pass.
    CaptureDeviceRegistry::shared().setDevices({dualWide});
    EXPECT_EQ(service.configureCamera(AVCaptureDevicePosition::back).value().device->uniqueID(), "dw");
}

TEST_F(Cameras, CaptureTuningValues) {
    struct Case {
        float maxBias;
        float expectedBias;
    } cases[] = {{8, 1.0f}, {1.2f, 0.6f}};
    for (const auto& c : cases) {
        AVCaptureDeviceCapabilities caps;
        caps.maxExposureTargetBias = c.maxBias;
        caps.lowLightBoost = true;
        auto d = device("w", AVCaptureDeviceType::builtInWideAngleCamera, AVCaptureDevicePosition::back, caps);
        TVXCameraConfigurationService(settings).configureDevice(*d);
        EXPECT_FLOAT_EQ(d->exposureTargetBias(), c.expectedBias);
        EXPECT_EQ(d->focusMode(), AVCaptureFocusMode::continuousAutoFocus);
        EXPECT_EQ(d->autoFocusRangeRestriction(), AVCaptureAutoFocusRangeRestriction::near);
        EXPECT_TRUE(d->automaticallyEnablesLowLightBoostWhenAvailable());
        EXPECT_EQ(d->focusPointOfInterest(), (CapturePoint{0.5, 0.5}));
        EXPECT_EQ(d->videoZoomFactor(), 1.0);
        // The device must be unlocked again once configuration ends.
        EXPECT_FALSE(d->isLockedForConfiguration());
    }
}

TEST_F(Cameras, TripleZoomOnALargePhone) {
    settings->pro = true;
    settings->zoom = true;
    AVCaptureDeviceCapabilities lowZoom;
    // A maximum zoom of 1.25 is below the 1.5 the wide camera gets below, so this device shows the
    // cap.
    lowZoom.maxVideoZoomFactor = 1.25;
    auto wide = device("wide", AVCaptureDeviceType::builtInWideAngleCamera);
    auto wideLow = device("wideLow", AVCaptureDeviceType::builtInWideAngleCamera, AVCaptureDevicePosition::back, lowZoom);
    auto front = device("front", AVCaptureDeviceType::builtInWideAngleCamera, AVCaptureDevicePosition::front);
    CaptureDeviceRegistry::shared().setDevices({device("triple", AVCaptureDeviceType::builtInTripleCamera), wide, front});
    TVXCameraConfigurationService service(settings);
    // The pro order is fixed at first use in the process; this case asks for it with the zoom on.
    if (TVXCameraDeviceDetector::proDevicePreference(true).front() == AVCaptureDeviceType::builtInWideAngleCamera) {
        auto result = service.configureCamera(AVCaptureDevicePosition::back);
        EXPECT_EQ(result.value().device->uniqueID(), "wide");
        EXPECT_EQ(result.value().systemType, CameraSystemType::triple);
    }
    service.configureDevice(*wide);
    // The back wide camera gets 1.5, the low-zoom one is held at its 1.25 maximum, and the front
    // camera stays at 1.0.
    EXPECT_EQ(wide->videoZoomFactor(), 1.5);
    service.configureDevice(*wideLow);
    EXPECT_EQ(wideLow->videoZoomFactor(), 1.25);
    service.configureDevice(*front);
    EXPECT_EQ(front->videoZoomFactor(), 1.0);
}

TEST_F(Cameras, UnlockableDeviceGetsNothingAndNoError) {
    AVCaptureDeviceCapabilities stuck;
    stuck.lockable = false;
    auto d = device("x", AVCaptureDeviceType::builtInWideAngleCamera, AVCaptureDevicePosition::back, stuck);
    EXPECT_NO_THROW(TVXCameraConfigurationService(settings).configureDevice(*d));
    // A lock count of 0 shows that configuration never managed to lock the device.
    EXPECT_EQ(d->lockCount(), 0);
}

TEST_F(Cameras, FocusAtAPointThenBackToContinuousAfterTwoSeconds) {
    auto d = device("w", AVCaptureDeviceType::builtInWideAngleCamera);
    auto layer = std::make_shared<AVCaptureVideoPreviewLayer>();
    // Bounds of 200 × 100 over video of 400 × 200: the tap at (50, 25) is expected at the point of
    // interest (0.25, 0.25), that is 50/200 and 25/100.
    layer->setBounds({0, 0, 200, 100});
    layer->setVideoDimensions({400, 200});
    auto manager = std::make_shared<CameraFocusManager>(d, layer);
    manager->focus({50, 25});
    EXPECT_EQ(d->focusMode(), AVCaptureFocusMode::autoFocus);
    EXPECT_EQ(d->exposureMode(), AVCaptureExposureMode::autoExpose);
    EXPECT_EQ(d->focusPointOfInterest(), (CapturePoint{0.25, 0.25}));
    EXPECT_TRUE(manager->hasPendingReset());
    MainQueue::shared().advance(seconds(1.0));
    manager->focus({100, 50});  // restarts the timer
    // The second tap at 1 s moved the reset to 3 s; at 2.5 s, 1.5 s after the second tap, focus is
    // still at the point.
    MainQueue::shared().advance(seconds(1.5));
    EXPECT_EQ(d->focusMode(), AVCaptureFocusMode::autoFocus);
    // At 3.1 s, 2.1 s after the second tap, the timer has fired and focus, exposure and white
    // balance are continuous again.
    MainQueue::shared().advance(seconds(0.6));
    EXPECT_EQ(d->focusMode(), AVCaptureFocusMode::continuousAutoFocus);
    EXPECT_EQ(d->exposureMode(), AVCaptureExposureMode::continuousAutoExposure);
    EXPECT_EQ(d->whiteBalanceMode(), AVCaptureWhiteBalanceMode::continuousAutoWhiteBalance);
    EXPECT_FALSE(manager->hasPendingReset());
}

TEST_F(Cameras, FocusWithoutLayerOrAfterReleaseDoesNothing) {
    auto d = device("w", AVCaptureDeviceType::builtInWideAngleCamera);
    auto manager = std::make_shared<CameraFocusManager>(d, std::weak_ptr<AVCaptureVideoPreviewLayer>());
    manager->focus({1, 1});
    // Without a layer focus never locks the device.
    EXPECT_EQ(d->lockCount(), 0);
    auto layer = std::make_shared<AVCaptureVideoPreviewLayer>();
    auto m2 = std::make_shared<CameraFocusManager>(d, layer);
    m2->focus({1, 1});
    m2.reset();
    MainQueue::shared().advance(seconds(3));  // the timer of a released manager does nothing
    // The mode stays at the point's autoFocus because the released manager's timer does nothing.
    EXPECT_EQ(d->focusMode(), AVCaptureFocusMode::autoFocus);
}

TEST(PhotoSettings, HevcWhenOfferedElseDefaults) {
    AVCapturePhotoOutput output;
    // With no codecs offered the settings carry no codec.
    EXPECT_FALSE(makePhotoSettings(output).codec);
    output.setAvailablePhotoCodecTypes({AVVideoCodecTypeJPEG, AVVideoCodecTypeHEVC});
    EXPECT_EQ(makePhotoSettings(output).codec, AVVideoCodecTypeHEVC);
}
