// The liveness step end to end on virtual time: the built-in liveness screen in a window, the
// real camera filming the synthetic face source, the scripted face detector, the presenter and
// the service double. What the camera saved is what the double received (SHA-256 of each part),
// in the kind's order and face-scan mode, on the full flow's sealed path or the plain one.

#include <gtest/gtest.h>

#include "core/localization.h"
#include "liveness/liveness_screens.h"
#include "liveness_camera_rig.h"
#include "network/network_service.h"
#include "network/providers.h"
#include "platform/crypto/digest.h"
#include "platform/media/video_file.h"
#include "platform/ui/application.h"
#include "presenter_support.h"
#include "testkit/snapshot/snapshot.h"
#include "tests/service_double_suite.h"

namespace tvx::testing {
namespace {

using G = TVXLivenessGuidance;

// The camera's frames, darkened to near black while `dim` is set.
class DimmableFrames final : public platform::FrameSource {
public:
    // Wraps another frame source; every frame comes from `inner`, and this class only alters its
    // bytes.
    explicit DimmableFrames(std::shared_ptr<platform::FrameSource> inner) : inner_(std::move(inner)) {}
    // Takes the inner frame and, while `dim` is set, divides each byte by 16 except every fourth
    // one (offset 3 of each four-byte pixel), so a byte of 200 becomes 12 and the scene reads as
    // near black; an empty result passes through unchanged.
    std::optional<platform::PixelBuffer> nextFrame() override {
        auto frame = inner_->nextFrame();
        if (frame && dim) {
            for (int y = 0; y < frame->height(); ++y) {
                auto* row = frame->row(y);
                // The row is walked as width × 4 bytes, which assumes four bytes per pixel.
                for (int x = 0; x < frame->width() * 4; ++x)
                    if (x % 4 != 3) row[x] = static_cast<std::uint8_t>(row[x] / 16);
            }
        }
        return frame;
    }
    // Atomic, so the test can flip it while frames are being pulled without a data race.
    std::atomic<bool> dim{false};

private:
    std::shared_ptr<platform::FrameSource> inner_;
};

// Runs the camera rig against the service double; each test opens one liveness step in a real
// window and checks what the double received.
struct EndToEnd : WithServiceDouble<CameraRig> {
    // English is set first so localized texts match, and the double, key store and overlay are
    // reset so nothing carries over from an earlier test.
    void SetUp() override {
        CameraRig::SetUp();
        setCurrentLanguage(EKYCLanguage::english);
        double_->reset();
        TVXAESKeyManager::shared().removeAll();
        TVXOverlayService::shared()->reset();
        host = std::make_shared<EndingHost>();
        host->service = TVXNetworkService::make("e2e-api-key");
        host->service->setConfiguration(host->service->applyBaseURL(double_->baseURL()));
        // The host is installed as the session before the SDK is opened, so initSDKAsync runs
        // against the double's base URL.
        TVXSession::install(host);
        // The double answers /init_session with a public key only for this opening, and the script
        // is dropped again once the session is open.
        double_->setScenario(Json{{"/init_session", Json{{"public_key", "pkcs1"}}}});
        Awaited<TVXServiceResult<SDKSessionResponse>> opened;
        host->service->initSDKAsync(opened.handler());
        // A failed opening ends SetUp here, so no test body runs without a session.
        ASSERT_TRUE(opened.wait().ok());
        double_->setScenario(Json{{"/init_session", nullptr}});
        platform::UIApplication::shared().reset();
        // A fresh window on a newly connected scene, sized to the rig's screen.
        window = platform::UIWindow::make(platform::UIApplication::shared().connectScene());
        window->setFrame(screen);
        // Every front-facing device is bound to the dimming wrapper, so the step's camera sees the
        // rig's frames and the dark-scene test can darken them.
        for (const auto& d : platform::CaptureDeviceRegistry::shared().devices())
            if (d->position() == platform::AVCaptureDevicePosition::front)
                platform::CaptureDeviceRegistry::shared().bindFrameSource(d->uniqueID(), dimmable);
    }
    // Tears down in reverse: the overlay and the screen go before the window and application, the
    // session is uninstalled, and the camera rig is released last.
    void TearDown() override {
        TVXOverlayService::shared()->reset();
        livenessScreen.reset();
        window.reset();
        platform::UIApplication::shared().reset();
        TVXSession::install(nullptr);
        CameraRig::TearDown();
    }

    // The built-in screen on a new step of the kind, shown; the camera films the far face.
    void open(LivenessType kind, bool fullFlow) {
        // Earlier results are cleared so each open starts with no completion and no failure.
        completed.reset();
        failure.reset();
        injection = TVXLivenessInjection::create(kind, fullFlow);
        // The camera controller the step builds uses the rig's model provider and runs its queues
        // inline.
        TVXLivenessCameraViewController::Options options;
        options.modelProvider = provider;
        options.runQueuesInline = true;
        injection->makeCameraViewController = TVXLivenessCameraViewController::factory(options);
        // Completion and failure only store what they get, and tests poll these fields through
        // framesUntil.
        injection->setOnComplete([this](const TVXLivenessResponse& r, const std::optional<LivenessObject>& media) {
            completed = r;
            completedMedia = media;
        });
        injection->setOnShowFailure([this](ErrorPtr e) { failure = std::dynamic_pointer_cast<const TVXLivenessError>(e); });
        livenessScreen = std::make_shared<TVXLivenessVC>();
        livenessScreen->injection = injection;
        window->setRootViewController(livenessScreen);
        window->makeKeyAndVisible();
        // The main queue is drained twice before the step's camera controller is read; the
        // controller must then exist and sit inside the screen's camera container.
        MainQueue::shared().drain();
        MainQueue::shared().drain();
        camera = std::dynamic_pointer_cast<TVXLivenessCameraViewController>(injection->cameraViewController);
        ASSERT_TRUE(camera);
        ASSERT_TRUE(camera->view()->isDescendant(*livenessScreen->cameraContainerView()));
        testkit::snapshotPixels(window);  // lays the screen out
        // viewDidAppear is called by hand after layout, and the preview bounds must then be
        // non-zero, showing the step saw the laid-out screen.
        livenessScreen->viewDidAppear(false);
        MainQueue::shared().drain();
        ASSERT_NE(injection->previewLayerBounds, CGRect::zero());
        // The far-face scene is set only once the screen is up, and the detector's scenes are
        // scripted after it.
        source->setScene(kFarFace);
        scriptScenes();
    }

    // Frames until `done`, letting the double's answers arrive between frames.
    bool framesUntil(const std::function<bool()>& done, double limit = 12) {
        const double end = now() + limit;
        while (!done()) {
            if (now() >= end) return false;
            frame();
            MainQueue::shared().runUntil(done, platform::seconds(0.003));
        }
        return true;
    }

    Json requestsTo(const std::string& path) { return double_->requestsTo(path); }

    // Hex of the SHA-256 of the bytes, the form in which media_sha256 entries are compared.
    static std::string hex(const Bytes& data) { return platform::toHex(platform::sha256(data)); }
    // The digest of a saved medium as the request carries it (photos are re-encoded for upload).
    static std::string sentDigestOf(const TVXFileURL& url, bool photo) {
        auto bytes = platform::FileManager::shared()->contents(url);
        if (photo) {
            if (auto upload = photoForUpload(bytes)) return hex(*upload);
        }
        return hex(bytes);
    }
    // Non-string entries become "<null>", so a missing part name shows up in the comparison
    // instead of throwing.
    static std::vector<std::string> strings(const Json& list) {
        std::vector<std::string> out;
        for (const auto& v : list) out.push_back(v.is_string() ? v.get<std::string>() : "<null>");
        return out;
    }

    // The one request of the attempt: path, mode and part names; the parts are the saved media.
    Json expectOneRequest(const std::string& path, const std::string& mode, const std::vector<std::string>& media,
                          bool sealed) {
        auto sent = requestsTo(path);
        EXPECT_EQ(sent.size(), 1u);
        // sent[0] is read only when a request exists.
        if (sent.empty()) return Json();
        const auto& entry = sent[0];
        EXPECT_EQ(entry["violations"], Json::array()) << entry.dump();
        EXPECT_EQ(entry["payload"]["face_scan_mode"], mode);
        EXPECT_EQ(strings(entry["payload"]["media"]), media);
        EXPECT_EQ(entry["sealed"], sealed);
        EXPECT_TRUE(completedMedia);
        // Without completed media there is nothing to compare the digests with.
        if (!completedMedia) return entry;
        std::vector<std::string> expected;
        if (auto video = completedMedia->videoURL()) {
            expected.push_back(sentDigestOf(*video, false));
        } else {
            // No photo list gives an empty expected list.
            const auto photos = completedMedia->photoURLs().value_or(std::vector<TVXFileURL>{});
            for (const auto& url : photos) expected.push_back(sentDigestOf(url, true));
        }
        EXPECT_EQ(strings(entry["payload"]["media_sha256"]), expected);
        return entry;
    }

    // Reads the stamp the synthetic source wrote into the frame; an unreadable file fails the test
    // and yields a default stamp so the caller's comparisons still run.
    testkit::FaceFrameStamp stampOf(const TVXFileURL& url) const {
        auto stamp = testkit::readFaceFrameStamp(platform::FileManager::shared()->contents(url));
        EXPECT_TRUE(stamp) << url;
        return stamp.value_or(testkit::FaceFrameStamp{});
    }

    // Built at construction from `timed`, before SetUp binds it to the front cameras.
    std::shared_ptr<DimmableFrames> dimmable = std::make_shared<DimmableFrames>(timed);
    std::shared_ptr<EndingHost> host;
    std::shared_ptr<platform::UIWindow> window;
    std::shared_ptr<TVXLivenessVC> livenessScreen;
    std::optional<TVXLivenessResponse> completed;
    std::optional<LivenessObject> completedMedia;
    std::shared_ptr<const TVXLivenessError> failure;
};


TEST_F(EndToEnd, StaticPhotosStandalone) {
    open(LivenessType::staticPhotoCapture, false);
    std::vector<double> rings;
    // Wraps onProgressAnimationStarted to note the virtual time the ring starts, then calls the
    // step's own handler so the ring still runs.
    injection->onProgressAnimationStarted = [&, inner = injection->onProgressAnimationStarted](const platform::UUID& id) {
        rings.push_back(now());
        inner(id);
    };
    ASSERT_TRUE(framesUntil([&] { return !rings.empty(); }));
    // Two more frames advance the ring before the snapshot.
    frame();
    frame();
    EXPECT_TRUE(testkit::snapshot(window, testkit::snapshotPath("liveness-e2e-static-ring")));
    ASSERT_TRUE(framesUntil([&] { return completed.has_value(); }));
    expectOneRequest("/dmp/liveness/v3", "0", {"selfies", "selfies"}, false);
    auto photos = *completedMedia->photoURLs();
    const auto first = stampOf(photos[0]), second = stampOf(photos[1]);
    // Each photo's frame must fall within one frame time (1/30 s) of its target, the first at the
    // ring's start and the second 2 s later; with the ring at 4.0 s they must lie within 4.0 ±
    // 0.0333 and 6.0 ± 0.0333.
    EXPECT_NEAR(timed->timeOf(first.frameNumber), rings[0], 1.0 / 30 + 1e-6);
    EXPECT_NEAR(timed->timeOf(second.frameNumber), rings[0] + 2.0, 1.0 / 30 + 1e-6);
    EXPECT_FALSE(failure);
}

TEST_F(EndToEnd, FlashPhotosUnderTheSplashOnTheSealedPath) {
    open(LivenessType::flashPhotoLiveness, true);
    // The source tints its frames red while the step is in splash mode; a weak pointer keeps the
    // lambda from holding the step alive, and a gone step means no tint.
    source->setTint([weak = std::weak_ptr<TVXLivenessInjection>(injection)] {
        auto step = weak.lock();
        return step && step->isSplashMode.get();
    });
    bool pictured = false;
    // The splash screen is pictured once, on the first frame that finds splash mode on, after a
    // drain so it is drawn.
    ASSERT_TRUE(framesUntil([&] {
        if (!pictured && injection->isSplashMode.get()) {
            pictured = true;
            MainQueue::shared().drain();
            EXPECT_TRUE(testkit::snapshot(window, testkit::snapshotPath("liveness-e2e-flash-splash")));
        }
        return completed.has_value();
    }));
    EXPECT_TRUE(pictured);
    expectOneRequest("/face/liveness", "5", {"selfies", "selfies"}, true);
    const auto photos = completedMedia->photoURLs().value_or(std::vector<TVXFileURL>{});
    ASSERT_EQ(photos.size(), 2u);
    // Both photos carry the red tint, so both were taken while the splash was up.
    for (const auto& url : photos) EXPECT_TRUE(stampOf(url).redTint);
}

TEST_F(EndToEnd, PassiveVideoIsARealMovie) {
    open(LivenessType::passiveVideoLiveness, false);
    ASSERT_TRUE(framesUntil([&] { return completed.has_value(); }));
    // Passive video sends a single part named video in mode 1, digested from the saved movie.
    auto entry = expectOneRequest("/dmp/liveness/v3", "1", {"video"}, false);
    // An MP4 box header arrived, and the movie reads back with about 90 frames.
    EXPECT_EQ(entry["payload"]["media_head"][0].get<std::string>().substr(8, 8), "66747970");
    // Characters 8 to 15 of the hex head above are file bytes 4 to 7, where an MP4 box header
    // keeps its type; the frame count may lie from 85 to 91.
    auto reader = platform::VideoFileReader::open(*completedMedia->videoURL());
    ASSERT_TRUE(reader.ok());
    EXPECT_GE(reader.value()->countFrames(), 85u);
    EXPECT_LE(reader.value()->countFrames(), 91u);
}

TEST_F(EndToEnd, ActiveDistanceFarFarNear) {
    open(LivenessType::activeDistanceLiveness, true);
    // At the start the oval is 0.6 of the screen width; after completion it is 0.8.
    EXPECT_DOUBLE_EQ(injection->ovalFrame.width(), 0.6 * screen.width());
    platform::CancellableSet watch;
    std::optional<double> resizedAt;
    // When the step reaches its third photo (index 2), the time is noted once and the source
    // switches to the close face.
    injection->activeDistancePhotoIndex.publisher()
        .sink([&](const int& index) {
            if (index == 2 && !resizedAt) {
                resizedAt = now();
                source->setScene(kCloseFace);
            }
        })
        .store(watch);
    ASSERT_TRUE(framesUntil([&] { return completed.has_value(); }));
    EXPECT_DOUBLE_EQ(injection->ovalFrame.width(), 0.8 * screen.width());
    expectOneRequest("/face/liveness", "2", {"selfies", "selfies", "near_face"}, true);
    const auto& entity = std::get<ActiveDistanceLivenessEntity>(completedMedia->payload());
    EXPECT_EQ(stampOf(entity.farPhotoURL).sceneId, kFarFace);
    EXPECT_EQ(stampOf(entity.farPhoto2URL).sceneId, kFarFace);
    EXPECT_EQ(stampOf(entity.closePhotoURL).sceneId, kCloseFace);
    ASSERT_TRUE(resizedAt);
    // The close photo must come from a frame at least 0.5 s after that switch, less one frame's
    // tolerance; with the switch at 3.0 s its frame is no earlier than about 3.467 s.
    EXPECT_GE(timed->timeOf(stampOf(entity.closePhotoURL).frameNumber), *resizedAt + 0.5 - 1.0 / 30);
    // Cancels the subscription before the locals it captures by reference go away.
    watch.removeAll();
}

TEST_F(EndToEnd, HeadMovementFrontLeftRight) {
    open(LivenessType::headMovementLiveness, false);
    // The step's sequence holds three directions, each mapped below to its scene and prompt.
    const auto sequence = injection->headMovementSequence();
    ASSERT_EQ(sequence.size(), 3u);
    auto sceneOf = [](HeadMovementDirection d) {
        return d == HeadMovementDirection::front ? kHeadFront : d == HeadMovementDirection::left ? kHeadLeft : kHeadRight;
    };
    auto promptOf = [](HeadMovementDirection d) {
        return d == HeadMovementDirection::front ? G::lookStraight : d == HeadMovementDirection::left ? G::turnLeft : G::turnRight;
    };
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        // A scene that does not meet the wanted direction (left for front, front otherwise) is
        // shown first, so the prompt appears before the pose is held.
        source->setScene(sequence[i] == HeadMovementDirection::front ? kHeadLeft : kHeadFront);
        ASSERT_TRUE(framesUntil([&] { return injection->currentGuidance.get() == promptOf(sequence[i]); })) << i;
        MainQueue::shared().drain();
        // Once the main queue has run, the label shows the prompt's localized message.
        EXPECT_EQ(livenessScreen->dynamicGuidanceLabel()->text, liveness_guidance::message(promptOf(sequence[i])));
        if (i == 1) {
            EXPECT_TRUE(testkit::snapshot(window, testkit::snapshotPath("liveness-e2e-head-movement")));
        }
        source->setScene(sceneOf(sequence[i]));
        // The matching pose is held until the index moves past this step or the step completes,
        // which can happen on the last one.
        ASSERT_TRUE(framesUntil([&] {
            return injection->currentHeadMovementIndex.get() == static_cast<int>(i) + 1 || completed.has_value();
        })) << i;
    }
    ASSERT_TRUE(framesUntil([&] { return completed.has_value(); }));
    expectOneRequest("/dmp/liveness/v3", "4", {"selfies", "selfies", "selfies"}, false);
    const auto& entity = std::get<HeadMovementLivenessEntity>(completedMedia->payload());
    // Each photo's stamp matches the pose it was meant for.
    EXPECT_EQ(stampOf(entity.frontPhotoURL).sceneId, kHeadFront);
    EXPECT_EQ(stampOf(entity.leftPhotoURL).sceneId, kHeadLeft);
    EXPECT_EQ(stampOf(entity.rightPhotoURL).sceneId, kHeadRight);
}

TEST_F(EndToEnd, ALostFaceMidRingSendsNothingAndStartsANewAttempt) {
    open(LivenessType::staticPhotoCapture, false);
    ASSERT_TRUE(framesUntil([&] { return injection->animationState() == TVXLivenessAnimationState::running; }));
    // The attempt's session id is noted once the ring runs, and the face leaves 1 s into the ring.
    const auto attempt = injection->currentSessionID.get();
    run(1.0);
    source->setScene(kNoFace);
    // A new id means the attempt was dropped; 3 more seconds must then pass with no request and no
    // completion.
    ASSERT_TRUE(framesUntil([&] { return injection->currentSessionID.get() != attempt; }));
    run(3.0);
    EXPECT_TRUE(requestsTo("/dmp/liveness/v3").empty());
    EXPECT_FALSE(completed);
    // The face back: the new attempt is sent once.
    source->setScene(kFarFace);
    // With the face back, the new attempt completes and sends exactly one request.
    ASSERT_TRUE(framesUntil([&] { return completed.has_value(); }));
    EXPECT_EQ(requestsTo("/dmp/liveness/v3").size(), 1u);
}

TEST_F(EndToEnd, NotLiveReportsAFailureAfterThreeTenthsOfASecond) {
    // The double answers the liveness request with its not-live preset.
    double_->setScenario(Json{{"/dmp/liveness/v3", Json{{"preset", "liveness_not_live"}}}});
    open(LivenessType::passiveVideoLiveness, false);
    // Waits until the request was sent and the step's tracking session is cleared, then notes that
    // time.
    ASSERT_TRUE(framesUntil([&] { return requestsTo("/dmp/liveness/v3").size() == 1 && !injection->trackingSessionID; }));
    const double answered = now();
    ASSERT_TRUE(framesUntil([&] { return failure != nullptr; }));
    // The failure comes no sooner than 0.3 s after that, less one frame's tolerance, and is not a
    // session termination.
    EXPECT_GE(now() - answered, 0.3 - 1.0 / 30);
    EXPECT_FALSE(failure->isSessionTermination());
    EXPECT_FALSE(completed);
}

TEST_F(EndToEnd, TwoFacesAndADarkSceneAreCommittedAtOnce) {
    open(LivenessType::staticPhotoCapture, false);
    source->setScene(kTwoFaces);
    // Two faces commit the multiple-faces guidance within 1 s.
    ASSERT_TRUE(framesUntil([&] { return injection->currentGuidance.get() == G::multipleFaces; }, 1));
    // A dark scene: the brightness gate answers before any face detection.
    source->setScene(kFarFace);
    // Back to one face until that guidance clears, so the dark frames start from another code.
    ASSERT_TRUE(framesUntil([&] { return injection->currentGuidance.get() != G::multipleFaces; }, 1));
    dimmable->dim = true;
    frame();
    // Detector calls are counted after the first dark frame, and later dark frames must not add
    // any.
    const int detections = faces->calls();
    ASSERT_TRUE(framesUntil([&] { return injection->currentGuidance.get() == G::tooDark; }, 1));
    // Half a second later the guidance is still too dark and the detector was never called again.
    run(0.5);
    EXPECT_EQ(injection->currentGuidance.get(), G::tooDark);
    EXPECT_EQ(faces->calls(), detections);
}

}  // namespace
}  // namespace tvx::testing
