// The liveness presenter against the service double: what was saved is what was sent, once per
// attempt; the overlay of the photo kinds waits for the ring; failures arrive 0.3 s late and only
// for the current attempt; an exit answer ends the session; a step that is gone hears nothing.

#include <gtest/gtest.h>

#include <atomic>

#include "network/upload_image.h"
#include "presenter_support.h"

namespace tvx::testing {
namespace {

using platform::UUID;

struct Presenter : LivenessStepTest {};

// The SHA-256 of a saved photo as the upload carries it (photos travel re-encoded as JPEG).
std::string uploadDigest(const TVXFileURL& url) {
    auto bytes = readFile(url);
    auto upload = photoForUpload(bytes);
    return platform::toHex(platform::sha256(upload ? *upload : bytes));
}

std::vector<std::string> savedDigests(const LivenessResultManager& manager) {
    std::vector<std::string> out;
    for (const auto& url : manager.savedPhotoURLs()) out.push_back(uploadDigest(url));
    return out;
}

std::vector<std::string> strings(const Json& list) {
    std::vector<std::string> out;
    for (const auto& v : list) out.push_back(v.is_string() ? v.get<std::string>() : "<null>");
    return out;
}

TEST_F(Presenter, WhatWasSavedIsWhatWasSentOncePerKind) {
    struct Case {
        LivenessType kind;
        int photos;
        bool fullFlow;
        std::string path, mode;
        std::vector<std::string> media;
        bool sealed;
    };
    const Case cases[] = {
        {LivenessType::staticPhotoCapture, 2, false, "/dmp/liveness/v3", "0", {"selfies", "selfies"}, false},
        {LivenessType::flashPhotoLiveness, 2, true, "/face/liveness", "5", {"selfies", "selfies"}, true},
        {LivenessType::activeDistanceLiveness, 3, true, "/face/liveness", "2", {"selfies", "selfies", "near_face"}, true},
        {LivenessType::headMovementLiveness, 3, false, "/dmp/liveness/v3", "4", {"selfies", "selfies", "selfies"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        double_->reset();
        openSession();
        completed.reset();
        makeStep(c.kind, c.fullFlow);
        capturePhotos(c.photos);
        publishCapture();
        ASSERT_TRUE(waitFor([&] { return completed.has_value(); }));
        auto sent = requestsTo(c.path);
        ASSERT_EQ(sent.size(), 1u);
        const auto& entry = sent[0];
        EXPECT_EQ(entry["violations"], Json::array()) << entry.dump();
        EXPECT_EQ(entry["payload"]["face_scan_mode"], c.mode);
        EXPECT_EQ(strings(entry["payload"]["media"]), c.media);
        EXPECT_EQ(entry["sealed"], c.sealed);
        const auto digests = savedDigests(*camera->manager);
        EXPECT_EQ(strings(entry["payload"]["media_sha256"]), digests);
        EXPECT_NE(digests.front(), digests.back());
        ASSERT_TRUE(completedMedia);
        EXPECT_EQ(completedMedia->livenessType(), c.kind);
        EXPECT_EQ(*completedMedia->photoURLs(), camera->manager->savedPhotoURLs());
        EXPECT_FALSE(step->trackingSessionID);
        // The answer's tracking line reached the host while the attempt was in flight.
        ASSERT_FALSE(host->tracked.empty());
        EXPECT_EQ(host->tracked.back().rfind("success|live|", 0), 0u);
        host->tracked.clear();
        // Publishing nothing starts nothing.
        step->livenessObjectSubject.send(std::nullopt);
        runFor(0.5);
        EXPECT_EQ(requestsTo(c.path).size(), 1u);
    }
}

TEST_F(Presenter, ThePhotoKindsOverlayWaitsForTheRing) {
    // The answer comes before the ring completes: no overlay at all.
    makeStep(LivenessType::staticPhotoCapture, false);
    capturePhotos(2);
    publishCapture();
    ASSERT_TRUE(waitFor([&] { return completed.has_value(); }));
    EXPECT_EQ(requestStarts, 0);
    EXPECT_FALSE(TVXOverlayService::shared()->isShow);

    // The ring completes first (reported twice): the overlay goes up once, when the request is
    // pending, and frame analysis stops. The answer is held until the overlay has been seen.
    double_->setScenario(Json{{"/dmp/liveness/v3", Json{{"hold", "answer"}}}});
    completed.reset();
    makeStep(LivenessType::staticPhotoCapture, false);
    capturePhotos(2);
    step->enableBufferProcessing.set(true);
    publishCapture();
    ASSERT_TRUE(waitFor([&] { return step->presenter()->isAwaitingAPIResponse(); }));
    EXPECT_FALSE(step->enableBufferProcessing.get());
    EXPECT_EQ(requestStarts, 0);
    const UUID attempt = step->currentSessionID.get();
    step->onProgressAnimationFinished(attempt);
    step->onProgressAnimationFinished(attempt);
    platform::MainQueue::shared().drain();
    EXPECT_EQ(requestStarts, 1);
    EXPECT_TRUE(TVXOverlayService::shared()->isShow);
    double_->release("answer");
    ASSERT_TRUE(waitFor([&] { return completed.has_value(); }));
    EXPECT_EQ(requestStarts, 1);
}

TEST_F(Presenter, OtherKindsShowTheOverlayAsTheRequestGoesOut) {
    double_->setScenario(Json{{"/dmp/liveness/v3", Json{{"hold", "answer"}}}});
    makeStep(LivenessType::activeDistanceLiveness, false);
    capturePhotos(3);
    step->enableBufferProcessing.set(true);
    publishCapture();
    ASSERT_TRUE(waitFor([&] { return requestStarts == 1; }));
    EXPECT_TRUE(step->presenter()->didShowLoadingOverlay());
    EXPECT_FALSE(step->enableBufferProcessing.get());
    EXPECT_FALSE(completed);
    double_->release("answer");
    ASSERT_TRUE(waitFor([&] { return completed.has_value(); }));
    EXPECT_EQ(requestStarts, 1);
}

TEST_F(Presenter, AFailureArrivesAfterThreeTenthsOfASecond) {
    double_->setScenario(Json{{"/dmp/liveness/v3", Json{{"preset", "liveness_not_live"}}}});
    makeStep(LivenessType::staticPhotoCapture, false);
    capturePhotos(2);
    publishCapture();
    ASSERT_TRUE(waitFor([&] { return requestsTo("/dmp/liveness/v3").size() == 1 && !step->trackingSessionID; }));
    const double answeredAt = platform::toSeconds(clock->now());
    runFor(0.25);
    EXPECT_FALSE(failure) << "not before 0.3 s";
    ASSERT_TRUE(waitFor([&] { return failure != nullptr; }, 2));
    EXPECT_LE(failureAt - answeredAt, 0.35);
    EXPECT_FALSE(failure->isSessionTermination());
    EXPECT_FALSE(completed);
    EXPECT_GE(camera->progressStops, 1);
    EXPECT_FALSE(host->ending);
}

TEST_F(Presenter, AnAttemptAbandonedDuringTheWaitReportsNothing) {
    double_->setScenario(Json{{"/dmp/liveness/v3", Json{{"preset", "liveness_not_live"}}}});
    makeStep(LivenessType::activeDistanceLiveness, false);
    capturePhotos(3);
    publishCapture();
    ASSERT_TRUE(waitFor([&] { return requestsTo("/dmp/liveness/v3").size() == 1 && !step->trackingSessionID; }));
    // The answer is in; the failure screen is 0.3 s away. A reset starts a new attempt.
    step->resetSession(true);
    runFor(1);
    EXPECT_FALSE(failure);
    EXPECT_FALSE(step->presenter()->didShowLoadingOverlay());
}

TEST_F(Presenter, AResetTakesDownTheOverlayAndDropsTheLateAnswer) {
    double_->setScenario(Json{{"/dmp/liveness/v3", Json{{"hold", "answer"}}}});
    makeStep(LivenessType::passiveVideoLiveness, false);
    auto video = root / "clip.mp4";
    {
        std::ofstream out(video, std::ios::binary);
        out << std::string("\x00\x00\x00\x18" "ftypmp42", 12) << std::string(500, 'v');
    }
    // The manager answers on a worker thread while this one polls.
    std::atomic<bool> added{false};
    camera->manager->addVideo(video, nullptr, [&](ErrorPtr e) { added = !e; });
    ASSERT_TRUE(waitFor([&] { return added.load(); }));
    publishCapture();
    ASSERT_TRUE(waitFor([&] { return TVXOverlayService::shared()->isShow; }));
    step->resetSession(true);
    platform::MainQueue::shared().drain();
    EXPECT_FALSE(TVXOverlayService::shared()->isShow);
    EXPECT_FALSE(step->presenter()->didShowLoadingOverlay());
    double_->release("answer");  // the answer comes after the reset
    runFor(1.5);
    EXPECT_EQ(requestsTo("/dmp/liveness/v3").size(), 1u);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(failure);
    // The video arrived whole: the part begins with the movie's own bytes.
    auto entry = requestsTo("/dmp/liveness/v3")[0];
    EXPECT_EQ(entry["payload"]["face_scan_mode"], "1");
    EXPECT_EQ(entry["payload"]["media_head"][0].get<std::string>().substr(8, 8), "66747970");  // "ftyp"
}

TEST_F(Presenter, AnExitAnswerEndsTheSessionWithoutAFailureScreen) {
    double_->setScenario(Json{{"/dmp/liveness/v3", Json{{"preset", "terminate_exit"}}}});
    makeStep(LivenessType::staticPhotoCapture, false);
    capturePhotos(2);
    publishCapture();
    ASSERT_TRUE(waitFor([&] { return host->ending.has_value(); }));
    runFor(1);
    EXPECT_FALSE(failure);
    EXPECT_FALSE(completed);
    // No coordinator: the session information is the result; the raw answer is the message.
    EXPECT_EQ(host->ending->result, R"({"clientUUID":"client-uuid-1"})");
    EXPECT_NE(host->ending->message.find("\"exit\""), std::string::npos) << host->ending->message;
}

TEST_F(Presenter, AStepThatIsGoneHearsNothing) {
    double_->setScenario(Json{{"/dmp/liveness/v3", Json{{"hold", "answer"}}}});
    makeStep(LivenessType::activeDistanceLiveness, false);
    capturePhotos(3);
    publishCapture();
    ASSERT_TRUE(waitFor([&] { return requestStarts == 1; }));
    std::weak_ptr<TVXLivenessInjection> gone = step;
    std::weak_ptr<TVXLivenessPresenter> presenter = step->presenter();
    step.reset();
    double_->release("answer");  // the answer comes after the step is gone
    runFor(1.5);
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(presenter.expired());
    EXPECT_FALSE(completed);
    EXPECT_FALSE(failure);
    EXPECT_EQ(requestsTo("/dmp/liveness/v3").size(), 1u);
}

TEST_F(Presenter, MediaThatCannotBeSavedSendNothing) {
    makeStep(LivenessType::staticPhotoCapture, false);
    capturePhotos(2);
    camera->failSaving = true;
    publishCapture();
    runFor(0.5);
    EXPECT_EQ(camera->progressStops, 1);
    EXPECT_TRUE(requestsTo("/dmp/liveness/v3").empty());
    EXPECT_FALSE(step->trackingSessionID);
    EXPECT_FALSE(step->presenter()->activeSessionID());
    EXPECT_FALSE(completed);
    EXPECT_FALSE(failure);

    // Too few photos for the kind: no object, nothing sent either.
    makeStep(LivenessType::activeDistanceLiveness, false);
    capturePhotos(1);
    publishCapture();
    runFor(0.5);
    EXPECT_EQ(camera->progressStops, 1);
    EXPECT_TRUE(requestsTo("/dmp/liveness/v3").empty());
}

}  // namespace
}  // namespace tvx::testing
