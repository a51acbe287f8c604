#pragma once
// A liveness camera on virtual time: the front camera films a synthetic face source, the
// scripted face backend answers per scene, the face models are unavailable (no objection), and
// the camera's queues run inline so that every step happens on the main queue. The clock moves
// one camera frame at a time and each frame's analysis is waited for before the next.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "liveness/liveness_api_actor.h"
#include "liveness/liveness_camera_vc.h"
#include "liveness_support.h"
#include "platform/camera/capture_device.h"
#include "platform/foundation/files.h"
#include "testkit/camera/face_frame_source.h"
#include "testkit/modelpacks/scripted_runners.h"
#include "testkit/virtual_time.h"
#include "testkit/vision/scripted_faces.h"

namespace tvx::testing {

using platform::MainQueue;

// Scenes of the face source.
constexpr std::uint32_t kFarFace = 11;    // fits the normal and the far oval
constexpr std::uint32_t kCloseFace = 12;  // fits the close oval
constexpr std::uint32_t kNoFace = 13;
constexpr std::uint32_t kTwoFaces = 14;
constexpr std::uint32_t kHeadFront = 21;
constexpr std::uint32_t kHeadLeft = 22;
constexpr std::uint32_t kHeadRight = 23;

// The face box (normalised, origin lower left) whose grown view rectangle is the oval.
inline CGRect faceBoxFilling(const CGRect& oval, const CGRect& bounds, double yOffset) {
    const double rw = oval.width() / 1.4, rh = oval.height() / 1.4;
    const double rx = oval.minX() + 0.2 * rw, ry = oval.minY() + 0.2 * rh;
    const double bw = rw / bounds.width(), bh = rh / bounds.height();
    return CGRect(1 - bw - rx / bounds.width(), 1 - bh - (ry + 0.5 * yOffset) / bounds.height(), bw, bh);
}

// Records when each frame was made.
class TimedFaceSource final : public platform::FrameSource {
public:
    explicit TimedFaceSource(std::shared_ptr<testkit::FaceFrameSource> inner) : inner_(std::move(inner)) {}
    std::optional<platform::PixelBuffer> nextFrame() override {
        auto frame = inner_->nextFrame();
        std::lock_guard<std::mutex> lock(mutex_);
        times_[inner_->frameCount()] = platform::toSeconds(platform::Clock::current()->now());
        return frame;
    }
    double timeOf(std::uint32_t frameNumber) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = times_.find(frameNumber);
        return it == times_.end() ? -1 : it->second;
    }

private:
    std::shared_ptr<testkit::FaceFrameSource> inner_;
    mutable std::mutex mutex_;
    std::map<std::uint32_t, double> times_;
};

struct CameraRig : testkit::VirtualTimeTest {
    std::shared_ptr<testkit::ScriptedFaceLandmarksBackend> faces = std::make_shared<testkit::ScriptedFaceLandmarksBackend>();
    std::shared_ptr<testkit::ScriptedAIModelProvider> provider = std::make_shared<testkit::ScriptedAIModelProvider>();
    std::shared_ptr<testkit::FaceFrameSource> source = std::make_shared<testkit::FaceFrameSource>(kFarFace);
    std::shared_ptr<TimedFaceSource> timed = std::make_shared<TimedFaceSource>(source);
    std::shared_ptr<TVXLivenessInjection> injection;
    std::shared_ptr<TVXLivenessCameraViewController> camera;
    std::filesystem::path root;
    const CGRect screen{0, 0, 375, 812};
    platform::CancellableSet rigBindings;

    void SetUp() override {
        VirtualTimeTest::SetUp();
        root = std::filesystem::temp_directory_path() / ("tvx-livecam-" + platform::UUID().uuidString());
        std::filesystem::create_directories(root / "caches");
        std::filesystem::create_directories(root / "tmp");
        platform::FileManager::shared()->setCachesDirectory(root / "caches");
        platform::FileManager::shared()->setTemporaryDirectory(root / "tmp");
        platform::FaceLandmarksBackend::setCurrent(faces);
        platform::CaptureDeviceRegistry::shared().reset();
        for (const auto& d : platform::CaptureDeviceRegistry::shared().devices())
            if (d->position() == platform::AVCaptureDevicePosition::front)
                platform::CaptureDeviceRegistry::shared().bindFrameSource(d->uniqueID(), timed);
    }
    void TearDown() override {
        if (camera) camera->cleanupCapture();
        rigBindings.removeAll();
        camera.reset();
        injection.reset();
        MainQueue::shared().drain();
        platform::CaptureDeviceRegistry::shared().reset();
        platform::FaceLandmarksBackend::setCurrent(nullptr);
        platform::FileManager::shared()->setCachesDirectory(std::nullopt);
        platform::FileManager::shared()->setTemporaryDirectory(std::nullopt);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        VirtualTimeTest::TearDown();
    }

    double now() const { return platform::toSeconds(clock->now()); }

    // Builds the camera for the kind, lets it set up and appear, and scripts the scenes for its oval.
    void make(LivenessType kind, TVXLivenessCameraViewController::Options options = {}) {
        injection = TVXLivenessInjection::create(kind, false);
        // The camera is tested without the service: every attempt is marked invalidated in the
        // step's submission object, so the presenter's submission is dropped and never stops the ring.
        injection->currentSessionID.publisher()
            .sink([actor = injection->apiActor()](const platform::UUID& id) { actor->invalidateSession(id); })
            .store(rigBindings);
        options.modelProvider = provider;
        options.runQueuesInline = true;
        camera = TVXLivenessCameraViewController::create(injection, options);
        injection->cameraViewController = camera;
        camera->view()->setFrame(screen);
        MainQueue::shared().drain();
        MainQueue::shared().drain();
        camera->viewWillAppear(false);
        MainQueue::shared().drain();
        scriptScenes();
    }

    void scriptScenes() {
        const CGRect bounds = injection->previewLayerBounds;
        const double y = injection->yOffset;
        auto ovalOf = [&](int size) { return LivenessProgressAnimationView::ovalFrame(bounds, size, y); };
        const int normal = injection->livenessType() == LivenessType::activeDistanceLiveness ? 0 : 1;
        faces->setScene(kFarFace, {face(faceBoxFilling(ovalOf(normal), bounds, y), 0.95f, landmarksFor({}))});
        faces->setScene(kCloseFace, {face(faceBoxFilling(ovalOf(2), bounds, y), 0.95f, landmarksFor({}))});
        faces->setScene(kNoFace, {});
        faces->setScene(kTwoFaces, {face(CGRect(0.1, 0.1, 0.3, 0.3)), face(CGRect(0.5, 0.5, 0.3, 0.3))});
        const CGRect box = faceBoxFilling(ovalOf(1), bounds, y);
        auto turned = [&](double degrees) {
            return face(box, 0.95f, landmarksFor({-20}), degrees * M_PI / 180);
        };
        faces->setScene(kHeadFront, {face(box, 0.95f, landmarksFor({}), 0.0)});
        faces->setScene(kHeadLeft, {turned(30)});
        faces->setScene(kHeadRight, {turned(-30)});
    }

    // One camera frame: the clock moves 1/30 s and the frame's analysis is waited for.
    void frame() {
        MainQueue::shared().advance(platform::seconds(1.0 / 30));
        ASSERT_TRUE(pumpUntil([&] { return !camera->frameIntakeState().isProcessing; }));
    }
    void run(double secondsToRun) {
        const double end = now() + secondsToRun - 1e-9;
        while (now() < end) frame();
    }
    // Runs frames until `done` holds (at most `limit` seconds); false when it never did.
    bool runUntil(const std::function<bool()>& done, double limit = 10) {
        const double end = now() + limit;
        while (!done()) {
            if (now() >= end) return false;
            frame();
        }
        return true;
    }
};

}  // namespace tvx::testing
