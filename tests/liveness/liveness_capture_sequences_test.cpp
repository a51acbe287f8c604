// The capture sequences of the five liveness kinds, run through the whole camera on virtual time:
// when the ring starts, which frames the photos are made of (read back from the stamps in the
// JPEGs), the flash kind's splash around its photos, the recorded movie read back from its MP4,
// the active-distance oval and close photo, the head-movement sequence without a ring, a lost
// pose mid-ring, and the meeting of a recording's end report with its waiter.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/constants.h"
#include "liveness_camera_rig.h"
#include "platform/media/video_file.h"
#include "testkit/snapshot/snapshot.h"

namespace tvx::testing {
namespace {

using G = TVXLivenessGuidance;
using testkit::FaceFrameStamp;
constexpr double kFrame = 1.0 / 30;
constexpr double kEps = 1e-6;

struct Sequences : CameraRig {
    std::vector<std::pair<double, bool>> splash;
    std::vector<double> ringStarts;
    std::optional<double> resultAt;
    std::optional<double> successAt;
    double appearedAt = 0;
    platform::CancellableSet watching;

    void TearDown() override {
        // The tests' watchers may point at their locals.
        watching.removeAll();
        CameraRig::TearDown();
    }
    void start(LivenessType kind) {
        make(kind);
        appearedAt = now();
        source->setTint([weak = std::weak_ptr<TVXLivenessInjection>(injection)] {
            auto injection = weak.lock();
            return injection && injection->isSplashMode.get();
        });
        injection->onProgressAnimationStarted = [this](const platform::UUID&) { ringStarts.push_back(now()); };
        injection->isSplashMode.publisher()
            .sink([this](const bool& on) {
                if (splash.empty() ? on : splash.back().second != on) splash.emplace_back(now(), on);
            })
            .store(watching);
        injection->livenessObjectSubject.eraseToAnyPublisher()
            .sink([this](const std::optional<LivenessObject>& o) {
                if (o && !resultAt) resultAt = now();
            })
            .store(watching);
        injection->currentGuidance.publisher()
            .sink([this](const G& g) {
                if (g == G::success && !successAt) successAt = now();
            })
            .store(watching);
    }
    std::optional<LivenessObject> result() const { return injection->livenessObjectSubject.value(); }
    FaceFrameStamp stampOf(const TVXFileURL& url) const {
        auto bytes = platform::FileManager::shared()->contents(url);
        auto stamp = testkit::readFaceFrameStamp(bytes);
        EXPECT_TRUE(stamp) << url;
        return stamp.value_or(FaceFrameStamp{});
    }
    std::vector<FaceFrameStamp> photoStamps() const {
        std::vector<FaceFrameStamp> out;
        for (const auto& url : result()->photoURLs().value_or(std::vector<TVXFileURL>{})) out.push_back(stampOf(url));
        return out;
    }
    double timeOf(const FaceFrameStamp& s) const { return timed->timeOf(s.frameNumber); }
    // The photo was made of the newest frame at `t`.
    void expectTakenAt(const FaceFrameStamp& s, double t) const {
        EXPECT_LE(timeOf(s), t + kEps) << "frame " << s.frameNumber;
        EXPECT_GT(timeOf(s), t - kFrame - kEps) << "frame " << s.frameNumber;
    }
};

TEST_F(Sequences, StaticPhotoAtTheRingsStartAndTwoSecondsLater) {
    start(LivenessType::staticPhotoCapture);
    ASSERT_TRUE(runUntil([&] { return !ringStarts.empty(); }));
    run(1.5);
    // The screen halfway: the face frame under the veil, the ring half drawn.
    auto pixels = testkit::snapshotPixels(camera, 1);
    EXPECT_TRUE(testkit::snapshot(camera, testkit::snapshotPath("liveness_camera_static_ring"), 2));
    const CGRect oval = injection->ovalFrame;
    EXPECT_TRUE(testkit::pixelAt(pixels, int(oval.maxX()), int(oval.midY())).near({0, 0, 255, 255}, 40));
    EXPECT_FALSE(testkit::pixelAt(pixels, int(oval.minX()) + 1, int(oval.midY())).near({0, 0, 255, 255}, 60));
    ASSERT_TRUE(runUntil([&] { return resultAt.has_value(); }));
    // Success is committed no earlier than 0.35 s after the attempt began, the ring 3 frames later.
    ASSERT_TRUE(successAt);
    EXPECT_GE(*successAt - appearedAt, 0.35);
    ASSERT_EQ(ringStarts.size(), 1u);
    const double ring = ringStarts[0];
    EXPECT_GE(ring - *successAt, 0.3 - kEps);
    auto stamps = photoStamps();
    ASSERT_EQ(stamps.size(), 2u);
    expectTakenAt(stamps[0], ring);
    expectTakenAt(stamps[1], ring + 2.0);
    EXPECT_FALSE(stamps[0].redTint || stamps[1].redTint);
    EXPECT_NEAR(*resultAt, ring + 2.0, kEps);
    // The early photo ended the analysis; the ring runs on to 3.0 s.
    EXPECT_FALSE(injection->enableBufferProcessing.get());
    EXPECT_EQ(injection->animationState(), TVXLivenessAnimationState::running);
    run(1.0);
    EXPECT_EQ(injection->animationState(), TVXLivenessAnimationState::completed);
    EXPECT_TRUE(splash.empty());
}

TEST_F(Sequences, FlashPhotosAreTakenUnderTheSplash) {
    start(LivenessType::flashPhotoLiveness);
    ASSERT_TRUE(runUntil([&] { return !ringStarts.empty(); }));
    run(0.2);
    // The splash: the veil in the flash colour around the (red-tinted) face frame.
    auto pixels = testkit::snapshotPixels(camera, 1);
    EXPECT_TRUE(testkit::snapshot(camera, testkit::snapshotPath("liveness_camera_flash_splash"), 2));
    const auto& c = TVXConstants::Configuration::Flash::color();
    EXPECT_TRUE(testkit::pixelAt(pixels, 5, int(screen.height()) - 5).near(testkit::rgbaOf(platform::UIColor(c.red, c.green, c.blue, c.alpha))));
    ASSERT_TRUE(runUntil([&] { return resultAt.has_value(); }));
    run(1.0);
    ASSERT_EQ(ringStarts.size(), 1u);
    const double ring = ringStarts[0];
    // Raised at the ring's start and at the early call, lowered 0.2 s after each photo step.
    ASSERT_EQ(splash.size(), 4u);
    EXPECT_NEAR(splash[0].first, ring, kEps);
    EXPECT_TRUE(splash[0].second);
    EXPECT_NEAR(splash[1].first, ring + 0.5, kEps);
    EXPECT_FALSE(splash[1].second);
    EXPECT_NEAR(splash[2].first, ring + 2.0, kEps);
    EXPECT_TRUE(splash[2].second);
    EXPECT_NEAR(splash[3].first, ring + 2.5, kEps);
    EXPECT_FALSE(splash[3].second);
    auto object = result();
    ASSERT_TRUE(object);
    const auto& entity = std::get<FlashPhotoLivenessEntity>(object->payload());
    auto normal = stampOf(entity.normalPhotoURL), flash = stampOf(entity.flashPhotoURL);
    expectTakenAt(normal, ring + 0.3);
    expectTakenAt(flash, ring + 2.3);
    EXPECT_TRUE(normal.redTint);
    EXPECT_TRUE(flash.redTint);
    EXPECT_NEAR(*resultAt, ring + 2.3, kEps);
}

TEST_F(Sequences, PassiveVideoRecordsFromTheRingsStartToItsEnd) {
    start(LivenessType::passiveVideoLiveness);
    std::vector<std::pair<double, bool>> recording;
    injection->isRecording.publisher()
        .sink([&](const bool& on) { recording.emplace_back(now(), on); })
        .store(watching);
    ASSERT_TRUE(runUntil([&] { return injection->isRecording.get(); }));
    ASSERT_EQ(ringStarts.size(), 1u);
    const double ring = ringStarts[0];
    ASSERT_TRUE(camera->movieFileOutput()->isRecording());
    // The ring's end stops the recording.
    ASSERT_TRUE(runUntil([&] { return !camera->movieFileOutput()->isRecording(); }));
    EXPECT_GE(now(), ring + 3.0 - kEps);
    EXPECT_LT(now(), ring + 3.0 + kFrame);
    ASSERT_TRUE(pumpUntil([&] { return !injection->isRecording.get(); }));
    ASSERT_TRUE(pumpUntil([&] { return resultAt.has_value(); }));
    auto object = result();
    ASSERT_TRUE(object);
    auto video = object->videoURL();
    ASSERT_TRUE(video);
    auto bytes = platform::FileManager::shared()->contents(*video);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), "ftyp");
    auto reader = platform::VideoFileReader::open(*video);
    ASSERT_TRUE(reader.ok());
    const auto frames = reader.value()->countFrames();
    EXPECT_GE(frames, 85u);
    EXPECT_LE(frames, 91u);
    auto first = reader.value()->frameAt(platform::Duration::zero());
    auto last = reader.value()->frameAt(reader.value()->duration());
    ASSERT_TRUE(first && last);
    auto firstStamp = testkit::readFaceFrameStamp(*first->pixels);
    auto lastStamp = testkit::readFaceFrameStamp(*last->pixels);
    ASSERT_TRUE(firstStamp && lastStamp);
    EXPECT_GT(timeOf(*firstStamp), ring - kEps);
    EXPECT_LE(timeOf(*firstStamp), ring + kFrame + kEps);
    EXPECT_LE(timeOf(*lastStamp), ring + 3.0 + kEps);
    EXPECT_GT(timeOf(*lastStamp), ring + 3.0 - kFrame - kEps);
    // The movie file itself is not kept; only the result's copy remains.
    for (const auto& entry : std::filesystem::directory_iterator(root / "tmp"))
        EXPECT_EQ(entry.path().filename().string().rfind("temp_video_", 0) == 0, entry.path() == *video) << entry.path();
}

TEST_F(Sequences, ActiveDistanceTwoFarPhotosThenTheClosePhotoAfterTheOvalGrew) {
    start(LivenessType::activeDistanceLiveness);
    EXPECT_DOUBLE_EQ(injection->ovalFrame.width(), 0.6 * screen.width());
    std::optional<double> resizedAt;
    injection->activeDistancePhotoIndex.publisher()
        .sink([&](const int& index) {
            if (index == 2 && !resizedAt) {
                resizedAt = now();
                source->setScene(kCloseFace);
            }
        })
        .store(watching);
    ASSERT_TRUE(runUntil([&] { return resultAt.has_value(); }));
    ASSERT_EQ(ringStarts.size(), 1u);
    const double ring = ringStarts[0];
    ASSERT_TRUE(resizedAt);
    EXPECT_NEAR(*resizedAt, ring + 3.0, kEps);
    EXPECT_DOUBLE_EQ(injection->ovalFrame.width(), 0.8 * screen.width());
    EXPECT_EQ(injection->activeDistancePhotoIndex.get(), 3);
    const auto object = result();
    ASSERT_TRUE(object);
    const auto& entity = std::get<ActiveDistanceLivenessEntity>(object->payload());
    auto far = stampOf(entity.farPhotoURL), far2 = stampOf(entity.farPhoto2URL), close = stampOf(entity.closePhotoURL);
    expectTakenAt(far, ring);
    expectTakenAt(far2, ring + 3.0);
    EXPECT_EQ(far.sceneId, kFarFace);
    EXPECT_EQ(far2.sceneId, kFarFace);
    EXPECT_EQ(close.sceneId, kCloseFace);
    EXPECT_GE(timeOf(close), *resizedAt + 0.5 - kFrame);
    EXPECT_GE(*resultAt, *resizedAt + 0.5);
    EXPECT_LT(*resultAt, *resizedAt + 1.0);
}

TEST_F(Sequences, HeadMovementFollowsTheShuffledSequenceWithoutARing) {
    start(LivenessType::headMovementLiveness);
    const auto sequence = injection->headMovementSequence();
    ASSERT_EQ(sequence.size(), 3u);
    auto sceneOf = [](HeadMovementDirection d) {
        return d == HeadMovementDirection::front ? kHeadFront : d == HeadMovementDirection::left ? kHeadLeft : kHeadRight;
    };
    auto promptOf = [](HeadMovementDirection d) {
        return d == HeadMovementDirection::front ? G::lookStraight : d == HeadMovementDirection::left ? G::turnLeft : G::turnRight;
    };
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        const auto d = sequence[i];
        // The wrong pose brings the prompt for the expected direction.
        source->setScene(d == HeadMovementDirection::front ? kHeadLeft : kHeadFront);
        ASSERT_TRUE(runUntil([&] { return injection->currentGuidance.get() == promptOf(d); })) << i;
        source->setScene(sceneOf(d));
        ASSERT_TRUE(runUntil([&] { return injection->currentHeadMovementIndex.get() == static_cast<int>(i) + 1; })) << i;
    }
    ASSERT_TRUE(resultAt);
    EXPECT_TRUE(ringStarts.empty());
    EXPECT_FALSE(camera->progressAnimationView()->progressAnimationLayer());
    const auto object = result();
    ASSERT_TRUE(object);
    const auto& entity = std::get<HeadMovementLivenessEntity>(object->payload());
    auto front = stampOf(entity.frontPhotoURL), left = stampOf(entity.leftPhotoURL), right = stampOf(entity.rightPhotoURL);
    EXPECT_EQ(front.sceneId, kHeadFront);
    EXPECT_EQ(left.sceneId, kHeadLeft);
    EXPECT_EQ(right.sceneId, kHeadRight);
    // Taken in the order of the sequence.
    std::map<HeadMovementDirection, std::uint32_t> numbers{{HeadMovementDirection::front, front.frameNumber},
                                                           {HeadMovementDirection::left, left.frameNumber},
                                                           {HeadMovementDirection::right, right.frameNumber}};
    EXPECT_LT(numbers[sequence[0]], numbers[sequence[1]]);
    EXPECT_LT(numbers[sequence[1]], numbers[sequence[2]]);
}

TEST_F(Sequences, ALostFaceMidRingStartsAFreshAttempt) {
    start(LivenessType::staticPhotoCapture);
    ASSERT_TRUE(runUntil([&] { return !ringStarts.empty(); }));
    const auto firstSession = injection->currentSessionID.get();
    std::vector<TVXLivenessAnimationState> states;
    injection->animationStatePublisher()
        .sink([&](const TVXLivenessAnimationState& s) { states.push_back(s); })
        .store(watching);
    run(1.5);
    EXPECT_EQ(camera->resultManager()->capturedPhotoCount(), 1u);
    source->setScene(kNoFace);
    ASSERT_TRUE(runUntil([&] { return injection->currentGuidance.get() != G::success; }));
    EXPECT_NE(injection->currentSessionID.get(), firstSession);
    EXPECT_EQ(camera->resultManager()->capturedPhotoCount(), 0u);
    EXPECT_FALSE(camera->progressAnimationView()->isAnimating.get());
    // Cancelled by the loss, then idle when the overlay hears of the new guidance.
    EXPECT_EQ(injection->animationState(), TVXLivenessAnimationState::idle);
    EXPECT_NE(std::find(states.begin(), states.end(), TVXLivenessAnimationState::cancelled), states.end());
    // The stopped ring's early call never comes; the face back, a new ring captures both photos.
    run(1.0);
    EXPECT_FALSE(resultAt);
    source->setScene(kFarFace);
    ASSERT_TRUE(runUntil([&] { return resultAt.has_value(); }));
    ASSERT_EQ(ringStarts.size(), 2u);
    auto stamps = photoStamps();
    ASSERT_EQ(stamps.size(), 2u);
    expectTakenAt(stamps[0], ringStarts[1]);
    expectTakenAt(stamps[1], ringStarts[1] + 2.0);
}

// The stop's waiter is stored before the stop, and the end report (on a worker) meets it under
// one lock: every stop hands its movie over, and a second waiter or a restart never leaves one
// hanging or a file behind.
TEST_F(Sequences, RecordingReportsAndWaitersAlwaysMeet) {
    start(LivenessType::passiveVideoLiveness);
    // No analysis: the test plays the ring's calls itself.
    injection->enableBufferProcessing.set(false);
    injection->currentGuidance.set(G::success);
    auto movieFiles = [&] {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(root / "tmp"))
            n += entry.path().filename().string().rfind("temp_video_", 0) == 0;
        return n;
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        camera->handleCaptureNeeded(false);
        run(0.3);
        ASSERT_TRUE(injection->isRecording.get());
        if (round % 3 == 0) {
            // Stop and hand over.
            camera->handleCaptureNeeded(false);
            ASSERT_TRUE(pumpUntil([&] { return injection->livenessObjectSubject.value().has_value(); }));
            EXPECT_FALSE(camera->hasRecordingWaiter());
            EXPECT_FALSE(injection->isRecording.get());
        } else if (round % 3 == 1) {
            // Two stop calls in one turn: the second finds the first's waiter or the finished
            // recording and ends at once; the first hands the movie over.
            camera->handleCaptureNeeded(false);
            camera->handleCaptureNeeded(false);
            ASSERT_TRUE(pumpUntil([&] { return injection->livenessObjectSubject.value().has_value(); }));
            EXPECT_FALSE(camera->hasRecordingWaiter());
        } else {
            // A stop awaited, then the attempt restarted: nothing is kept and nobody waits.
            camera->handleCaptureNeeded(false);
            MainQueue::shared().drain();
            camera->restartCapture();
            injection->enableBufferProcessing.set(false);
            ASSERT_TRUE(pumpUntil([&] { return !injection->isRecording.get() && movieFiles() == 0; }));
            EXPECT_FALSE(camera->hasRecordingWaiter());
            EXPECT_FALSE(camera->resultManager()->hasCapturedVideo());
            EXPECT_FALSE(injection->livenessObjectSubject.value());
        }
        // Reset for the next round; the result's copy goes with the reset.
        injection->livenessObjectSubject.send(std::nullopt);
        camera->resultManager()->reset();
        ASSERT_TRUE(pumpUntil([&] { return movieFiles() == 0; }));
    }
    // A recording that ends with nobody waiting is deleted and clears the flag.
    camera->handleCaptureNeeded(false);
    run(0.3);
    ASSERT_TRUE(injection->isRecording.get());
    camera->movieFileOutput()->stopRecording();
    ASSERT_TRUE(pumpUntil([&] { return !injection->isRecording.get() && movieFiles() == 0; }));
    EXPECT_FALSE(camera->resultManager()->hasCapturedVideo());
}

}  // namespace
}  // namespace tvx::testing
