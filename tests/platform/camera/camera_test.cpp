/*
 * Exercises the synthetic camera stack without hardware. It covers rendered document scenes, a
 * folder of image files used as a frame source, a capture session that pushes frames to a video
 * delegate and JPEG photos to a photo delegate, and the preview layer's coordinate conversions.
 * The two small delegates record what they receive, so tests can check counts and contents
 * afterwards. Photo results arrive only after the main queue drains, so tests drain it before
 * looking.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "platform/camera/capture_session.h"
#include "platform/camera/preview_layer.h"
#include "platform/image/codecs.h"

using namespace tvx::platform;
namespace fs = std::filesystem;

namespace {
// Keeps every delivered frame, in arrival order.
struct Recorder : AVCaptureVideoDataOutputSampleBufferDelegate {
    std::vector<std::shared_ptr<const PixelBuffer>> frames;
    void captureOutputDidOutput(const std::shared_ptr<const PixelBuffer>& f) override { frames.push_back(f); }
};
// calls counts the deliveries, while photo and error hold only the latest one.
struct PhotoRecorder : AVCapturePhotoCaptureDelegate {
    std::shared_ptr<AVCapturePhoto> photo;
    tvx::ErrorPtr error;
    int calls = 0;
    void photoOutputDidFinishProcessingPhoto(AVCapturePhotoOutput&, std::shared_ptr<AVCapturePhoto> p,
                                             tvx::ErrorPtr e) override {
        ++calls;
        photo = std::move(p);
        error = std::move(e);
    }
};
// Reads byte 2 of the pixel, which is red because pixels are stored blue, green, red.
int red(const PixelBuffer& p, int x, int y) { return p.pixel(x, y)[2]; }
}  // namespace

TEST(SyntheticScene, DocumentPositionBlurBrightnessAndGlare) {
    SyntheticDocumentScene s;
    s.width = 200;
    s.height = 100;
    s.document = CaptureRect(0.25, 0.2, 0.5, 0.6);  // x 50…150, y 20…80
    s.textLines = 0;
    auto p = renderSyntheticDocument(s);
    // Pixel 49 lies just left of the document and shows the background's 58. Pixel 50 is the
    // document's first column and shows 236.
    EXPECT_EQ(red(p, 49, 50), 58);
    EXPECT_EQ(red(p, 50, 50), 236);
    EXPECT_EQ(red(p, 100, 19), 58);
    s.brightness = 0.5;
    // Brightness 0.5 halves the document's 236 to 118.
    EXPECT_EQ(red(renderSyntheticDocument(s), 100, 50), 118);
    s.brightness = 1;
    s.blurRadius = 4;
    // With a blur radius of 4, the edge pixel mixes background and document, so it falls strictly
    // between their two levels.
    const int edge = red(renderSyntheticDocument(s), 50, 50);
    EXPECT_GT(edge, 80);
    EXPECT_LT(edge, 220);
    s.blurRadius = 0;
    s.glareSpot = CaptureRect(0.45, 0.4, 0.1, 0.2);
    // The glare spot covers x 90…110 and y 40…60, so the centre pixel's first channel saturates at
    // 255.
    EXPECT_EQ(renderSyntheticDocument(s).pixel(100, 50)[0], 255);
}

TEST(FolderSource, FilesInNameOrderInALoopSkippingBrokenOnes) {
    // The process id in the name keeps concurrent test runs from sharing a folder.
    const fs::path dir = fs::temp_directory_path() / ("tvx-frames-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (int i = 0; i < 2; ++i) {
        // The two files get widths 8 and 9, so the order in which they are read shows in the frame
        // widths.
        PixelBuffer p(8 + i, 4);
        p.fill(10, 20, 30);
        auto jpeg = encodeJPEG(p, 0.9);
        std::ofstream(dir / ("f" + std::to_string(i) + ".jpg"), std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));
    }
    std::ofstream(dir / "f1b.png") << "not an image";
    std::ofstream(dir / "notes.txt") << "ignored";
    ImageFolderFrameSource source(dir);
    // The count is three: both JPEGs plus the broken PNG. The text file is not counted.
    EXPECT_EQ(source.fileCount(), 3u);
    std::vector<int> widths;
    for (int i = 0; i < 4; ++i) widths.push_back(source.nextFrame()->width());
    // Files go in name order: f0, f1, then f1b. The broken f1b is skipped and the source wraps to
    // f0, giving widths 8, 9, 8, 9.
    EXPECT_EQ(widths, (std::vector<int>{8, 9, 8, 9}));
    EXPECT_EQ(source.nextFrame()->format(), PixelFormat::bgra32);
    fs::remove_all(dir);
    // Once the folder is gone, a new source has no frame to give.
    EXPECT_FALSE(ImageFolderFrameSource(dir).nextFrame());
}

TEST(CaptureSession, FramesReachTheDelegateOnlyWhileRunningAndPhotosAreJPEG) {
    // Clears any queued work left by earlier tests, so only this test's photo callbacks run on
    // drain.
    MainQueue::shared().reset();
    auto session = std::make_shared<AVCaptureSession>();
    auto scene = SyntheticDocumentScene();
    scene.width = 64;
    scene.height = 48;
    auto device = CaptureDeviceRegistry::shared().devices().front();
    session->addInput(std::make_shared<AVCaptureDeviceInput>(device, std::make_shared<SyntheticDocumentFrameSource>(scene)));
    auto video = std::make_shared<AVCaptureVideoDataOutput>();
    auto recorder = std::make_shared<Recorder>();
    video->setSampleBufferDelegate(recorder, nullptr);
    session->addOutput(video);
    auto photos = std::make_shared<AVCapturePhotoOutput>();
    session->addOutput(photos);
    EXPECT_TRUE(session->containsOutput(photos));
    // deliverFrame refuses until the session runs.
    EXPECT_FALSE(session->deliverFrame());
    session->startRunning();
    EXPECT_TRUE(session->deliverFrame());
    ASSERT_EQ(recorder->frames.size(), 1u);
    EXPECT_EQ(recorder->frames[0]->width(), 64);
    auto delegate = std::make_shared<PhotoRecorder>();
    photos->capturePhoto(AVCapturePhotoSettings(), delegate);
    EXPECT_EQ(delegate->calls, 0);  // delivered on the main queue
    MainQueue::shared().drain();
    ASSERT_TRUE(delegate->photo);
    auto decoded = decodeJPEG(*delegate->photo->fileDataRepresentation());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 64);
    session->stopRunning();
    photos->capturePhoto(AVCapturePhotoSettings(), delegate);
    MainQueue::shared().drain();
    // Once the session has stopped, capture reports an error instead of a photo.
    EXPECT_FALSE(delegate->photo);
    EXPECT_TRUE(delegate->error);
    MainQueue::shared().reset();
}

TEST(PreviewLayer, ConversionsRoundTripForEachGravity) {
    AVCaptureVideoPreviewLayer layer;
    layer.setBounds({0, 0, 300, 600});
    layer.setVideoDimensions({1000, 1000});
    for (const auto& g : {AVLayerVideoGravityResizeAspect, AVLayerVideoGravityResizeAspectFill, AVLayerVideoGravityResize}) {
        layer.setVideoGravity(g);
        const CaptureRect frameRect{100, 200, 300, 400};
        const auto inLayer = layer.layerRectForFrameRect(frameRect);
        const auto back = layer.metadataOutputRectConverted(inLayer);
        // Every gravity maps the frame rect into the layer and back to the normalised rect:
        // 100/1000 is 0.1, 200/1000 is 0.2, 300/1000 is 0.3.
        EXPECT_NEAR(back.minX(), 0.1, 1e-9) << g;
        EXPECT_NEAR(back.minY(), 0.2, 1e-9) << g;
        EXPECT_NEAR(back.width(), 0.3, 1e-9) << g;
    }
    layer.setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    // With aspect fill, the 300 by 600 layer's centre at 150,300 maps to the middle of the
    // device's frame.
    EXPECT_EQ(layer.captureDevicePointConverted({150, 300}), (CapturePoint{0.5, 0.5}));
}
