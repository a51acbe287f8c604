/*
 * Tests the camera device registry and capture sessions on virtual time. It covers the frame
 * delivery rate, device lookup by type and position, the switches that refuse inputs and outputs,
 * configuration batches, torch and lock rules, and the preview layer. The registry is shared
 * global state, so the fixture resets it before and after each test, and one test also resets it
 * midway to undo a refusal switch. Frames flow only when a device has a frame source bound and its
 * session is running. Advancing the main queue drives the delivery timer.
 */
#include <gtest/gtest.h>

#include "platform/camera/capture_session.h"
#include "platform/camera/preview_layer.h"
#include "platform/ui/ui_image.h"
#include "testkit/virtual_time.h"

using namespace tvx::platform;

namespace {

// Collects every delivered frame so tests can count them and check the last one's size.
struct Counter : AVCaptureVideoDataOutputSampleBufferDelegate {
    std::vector<std::shared_ptr<const PixelBuffer>> frames;
    void captureOutputDidOutput(const std::shared_ptr<const PixelBuffer>& f) override { frames.push_back(f); }
};

struct CameraRegistryTest : tvx::testkit::VirtualTimeTest {
    void SetUp() override {
        VirtualTimeTest::SetUp();
        CaptureDeviceRegistry::shared().reset();
    }
    void TearDown() override {
        CaptureDeviceRegistry::shared().reset();
        VirtualTimeTest::TearDown();
    }
    // A small 32 by 24 scene keeps frames cheap, and later checks compare against its size.
    static std::shared_ptr<SyntheticDocumentFrameSource> smallScene() {
        SyntheticDocumentScene scene;
        scene.width = 32;
        scene.height = 24;
        return std::make_shared<SyntheticDocumentFrameSource>(scene);
    }
};

}  // namespace

TEST_F(CameraRegistryTest, ARunningSessionDeliversAboutThirtyFramesASecondOnTheClock) {
    auto back = AVCaptureDevice::defaultDevice(AVCaptureDeviceType::builtInWideAngleCamera, AVMediaTypeVideo,
                                               AVCaptureDevicePosition::back);
    ASSERT_TRUE(back);
    // Binding by the device's id is what gives its inputs frames. An unbound device films nothing.
    CaptureDeviceRegistry::shared().bindFrameSource(back->uniqueID(), smallScene());
    auto session = std::make_shared<AVCaptureSession>();
    auto input = AVCaptureDeviceInput::deviceInput(back);
    ASSERT_TRUE(input && input->frameSource());
    session->addInput(input);
    auto output = std::make_shared<AVCaptureVideoDataOutput>();
    auto counter = std::make_shared<Counter>();
    output->setSampleBufferDelegate(counter, nullptr);
    session->addOutput(output);

    MainQueue::shared().advance(seconds(1));
    // Before startRunning, a second of virtual time delivers no frame.
    EXPECT_TRUE(counter->frames.empty());  // not running yet
    session->startRunning();
    session->startRunning();  // a second start does not double the rate
    MainQueue::shared().advance(seconds(1));
    // The default rate of 30 frames a second gives exactly 30 frames in one virtual second.
    EXPECT_EQ(counter->frames.size(), 30u);
    session->setFrameRate(10);
    MainQueue::shared().advance(seconds(1));
    // At 10 frames a second, the next second adds about ten. The tolerance of one allows for where
    // the timer's ticks fall around the rate change.
    EXPECT_NEAR(static_cast<double>(counter->frames.size()), 40.0, 1.0);
    session->stopRunning();
    const auto stopped = counter->frames.size();
    MainQueue::shared().advance(seconds(1));
    // After stopRunning, further time brings no frames.
    EXPECT_EQ(counter->frames.size(), stopped);
    EXPECT_EQ(counter->frames.back()->width(), 32);
}

TEST_F(CameraRegistryTest, AnUnboundDeviceFilmsNothingAndRefusedInputsFail) {
    auto front = AVCaptureDevice::defaultDevice(AVCaptureDeviceType::builtInWideAngleCamera, AVMediaTypeVideo,
                                                AVCaptureDevicePosition::front);
    ASSERT_TRUE(front);
    auto session = std::make_shared<AVCaptureSession>();
    session->addInput(AVCaptureDeviceInput::deviceInput(front));
    session->startRunning();
    // The front camera has no frame source bound, so even a running session delivers nothing.
    EXPECT_FALSE(session->deliverFrame());

    CaptureDeviceRegistry::shared().setRefusesInputs(true);
    tvx::ErrorPtr error;
    // With refusal on, deviceInput returns null and fills in the error out-parameter.
    EXPECT_FALSE(AVCaptureDeviceInput::deviceInput(front, &error));
    ASSERT_TRUE(error);
    EXPECT_FALSE(AVCaptureDeviceInput::deviceInput(nullptr));
    CaptureDeviceRegistry::shared().reset();
    // Resetting the registry turns the refusal switch off again.
    EXPECT_TRUE(AVCaptureDeviceInput::deviceInput(front));
}

TEST_F(CameraRegistryTest, DefaultDevicesByTypeAndPosition) {
    // Asking only for video picks the back wide-angle camera from the default device list.
    EXPECT_EQ(AVCaptureDevice::defaultDevice(AVMediaTypeVideo)->uniqueID(), "back-wide");
    EXPECT_FALSE(AVCaptureDevice::defaultDevice(AVCaptureDeviceType::builtInTripleCamera, AVMediaTypeVideo,
                                                AVCaptureDevicePosition::back));
    // A media type other than video finds no device.
    EXPECT_FALSE(AVCaptureDevice::defaultDevice("soun"));
    CaptureDeviceRegistry::shared().setDevices({std::make_shared<AVCaptureDevice>(
        "front-only", AVCaptureDeviceType::builtInWideAngleCamera, AVCaptureDevicePosition::front)});
    // After the device list is replaced, the only camera left becomes the default.
    EXPECT_EQ(AVCaptureDevice::defaultDevice(AVMediaTypeVideo)->uniqueID(), "front-only");
    CaptureDeviceRegistry::shared().setDevices({});
    EXPECT_FALSE(AVCaptureDevice::defaultDevice(AVMediaTypeVideo));
}

TEST_F(CameraRegistryTest, ConfigurationPairsAndOutputRefusal) {
    auto session = std::make_shared<AVCaptureSession>();
    auto video = std::make_shared<AVCaptureVideoDataOutput>();
    auto photo = std::make_shared<AVCapturePhotoOutput>();
    session->beginConfiguration();
    EXPECT_TRUE(session->isConfiguring());
    EXPECT_TRUE(session->canAddOutput(video));
    session->addOutput(video);
    EXPECT_FALSE(session->canAddOutput(video));  // already in
    CaptureDeviceRegistry::shared().setRefusesOutputs(true);
    // The refusal switch blocks even an output that has not been added yet.
    EXPECT_FALSE(session->canAddOutput(photo));
    CaptureDeviceRegistry::shared().setRefusesOutputs(false);
    EXPECT_TRUE(session->canAddOutput(photo));
    session->commitConfiguration();
    EXPECT_FALSE(session->isConfiguring());
    // One begin and commit pair counts as a single commit.
    EXPECT_EQ(session->commitCount(), 1);

    auto back = AVCaptureDevice::defaultDevice(AVMediaTypeVideo);
    auto first = AVCaptureDeviceInput::deviceInput(back);
    session->addInput(first);
    EXPECT_FALSE(session->canAddInput(AVCaptureDeviceInput::deviceInput(back)));  // same camera twice
}

TEST_F(CameraRegistryTest, TorchNeedsTheLockAndATorch) {
    auto back = AVCaptureDevice::defaultDevice(AVMediaTypeVideo);
    auto front = AVCaptureDevice::defaultDevice(AVCaptureDeviceType::builtInWideAngleCamera, AVMediaTypeVideo,
                                                AVCaptureDevicePosition::front);
    // Only the back camera has a torch.
    EXPECT_TRUE(back->hasTorch());
    EXPECT_FALSE(front->hasTorch());
    // Setting the torch without holding the configuration lock throws.
    EXPECT_THROW(back->setTorchMode(AVCaptureTorchMode::on), CaptureDeviceConfigurationError);
    ASSERT_TRUE(back->lockForConfiguration());
    back->setTorchMode(AVCaptureTorchMode::on);
    EXPECT_EQ(back->torchMode(), AVCaptureTorchMode::on);
    back->setVideoZoomFactor(2.5);
    back->setFocusMode(AVCaptureFocusMode::locked);
    back->setExposureMode(AVCaptureExposureMode::locked);
    back->unlockForConfiguration();
    // Settings made under the lock persist after unlocking.
    EXPECT_EQ(back->videoZoomFactor(), 2.5);
    EXPECT_EQ(back->focusMode(), AVCaptureFocusMode::locked);
    ASSERT_TRUE(front->lockForConfiguration());
    // Holding the lock is not enough: a camera without a torch still throws.
    EXPECT_THROW(front->setTorchMode(AVCaptureTorchMode::on), CaptureDeviceConfigurationError);
    front->unlockForConfiguration();
}

TEST_F(CameraRegistryTest, ThePreviewLayerShowsTheLatestFrame) {
    auto back = AVCaptureDevice::defaultDevice(AVMediaTypeVideo);
    auto source = smallScene();
    CaptureDeviceRegistry::shared().bindFrameSource(back->uniqueID(), source);
    auto session = std::make_shared<AVCaptureSession>();
    session->addInput(AVCaptureDeviceInput::deviceInput(back));
    auto layer = AVCaptureVideoPreviewLayer::make(session);
    layer->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    // The video gravity is copied into the layer's contents gravity.
    EXPECT_EQ(layer->contentsGravity, kCAGravityResizeAspectFill);
    // The layer shows nothing until the session delivers a frame.
    EXPECT_FALSE(layer->contents);
    session->startRunning();
    // 0.05 s at 30 frames a second spans at least one delivery tick.
    MainQueue::shared().advance(seconds(0.05));
    ASSERT_TRUE(layer->contents);
    EXPECT_EQ(layer->contents->size(), (CGSize{32, 24}));
    EXPECT_EQ(layer->videoDimensions(), (CaptureSize{32, 24}));
    auto scene = source->scene();
    scene.width = 40;
    // Widening the scene to 40 changes the size of the next frame, and the layer picks it up on
    // the following tick.
    source->setScene(scene);
    MainQueue::shared().advance(seconds(0.05));
    EXPECT_EQ(layer->contents->size().width, 40);
    // A layer made later shows the latest frame at once.
    EXPECT_EQ(AVCaptureVideoPreviewLayer::make(session)->contents->size().width, 40);
}
