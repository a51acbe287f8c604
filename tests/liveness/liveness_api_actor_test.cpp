// Submission against the local service double: one request per attempt, invalidated attempts'
// answers and tracking dropped, marks that expire, a released submission object, and a session
// without a network service.

#include <gtest/gtest.h>

#include <mutex>

#include "liveness/liveness_api_actor.h"
#include "liveness_support.h"
#include "testkit/virtual_time.h"

namespace tvx::testing {
namespace {

using platform::UUID;
using Answer = LivenessAPIActor::Answer;

// Every submission in these tests sends the same static-photo-capture object, built from two named
// images of the service double.
LivenessObject photos() {
    return LivenessObject::staticPhotoCapture({doubleImage("video_face.jpg"), doubleImage("compared_face.jpg")});
}

// Collects tracking lines under a mutex so that the handler and count() may run on different
// threads; tests read lines directly only after count() has shown the expected size.
struct Tracked {
    std::mutex m;
    std::vector<std::string> lines;
    LivenessAPIActor::Tracking handler() {
        return [this](const std::string& l) {
            std::lock_guard<std::mutex> lock(m);
            lines.push_back(l);
        };
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(m);
        return lines.size();
    }
};

// Each test gets a fresh submission object and an opened session on the service double; sent()
// counts the requests the double received on the liveness path.
struct Submission : ServiceDoubleTest {
    std::shared_ptr<LivenessAPIActor> actor = LivenessAPIActor::create();

    void SetUp() override {
        ServiceDoubleTest::SetUp();
        openSession();
    }
    std::size_t sent() { return double_->requestsTo("/dmp/liveness/v3").size(); }
    // The answers wait until the test lets them go with release().
    void hold() { double_->setScenario(Json{{"/dmp/liveness/v3", Json{{"hold", "answer"}}}}); }
    void release() { double_->release("answer"); }
    // out is captured by reference and filled when the answer arrives, so it must outlive the
    // call; without a Tracked no tracking handler is passed.
    void submit(const UUID& id, std::optional<Answer>& out, Tracked* tracked = nullptr) {
        actor->submitLivenessResult(photos(), false, id, tracked ? tracked->handler() : nullptr,
                                    [&out](Answer a) { out.emplace(std::move(a)); });
    }
};

// While the first request is held, a second submission with the same id is answered at once with
// an empty Answer and sends nothing, so sent() is 1; once answered, the id may be sent again and
// sent() becomes 2.
TEST_F(Submission, OneRequestPerAttemptInFlight) {
    hold();
    UUID id;
    std::optional<Answer> first, second;
    Tracked tracked;
    submit(id, first, &tracked);
    submit(id, second);
    ASSERT_TRUE(pumpUntil([&] { return second.has_value(); }));
    EXPECT_FALSE(first);        // still in flight
    EXPECT_FALSE(*second);      // the duplicate: absent at once
    release();
    ASSERT_TRUE(pumpUntil([&] { return first.has_value(); }));
    ASSERT_TRUE(*first);
    ASSERT_TRUE((*first)->ok()) << (*first)->error().description();
    EXPECT_TRUE((*first)->value().isSuccess());
    EXPECT_EQ(sent(), 1u);
    EXPECT_EQ(actor->activeRequestCount(), 0u);
    // The tracking line can arrive after the answer, so it is pumped for separately; rfind with
    // position 0 checks the prefix.
    ASSERT_TRUE(pumpUntil([&] { return tracked.count() == 1; }));
    EXPECT_EQ(tracked.lines[0].rfind("success|live|", 0), 0u);
    // Answered: the same attempt may be sent again.
    std::optional<Answer> again;
    submit(id, again);
    ASSERT_TRUE(pumpUntil([&] { return again.has_value(); }));
    EXPECT_TRUE(*again);
    EXPECT_EQ(sent(), 2u);
}

// The mark set between sending and answering drops both answer and tracking, and the answer clears
// the mark.
TEST_F(Submission, InvalidatedAttemptsAnswerAndTrackingAreDropped) {
    hold();
    UUID id;
    std::optional<Answer> answer;
    Tracked tracked;
    submit(id, answer, &tracked);
    actor->invalidateSession(id);
    release();
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_EQ(tracked.count(), 0u);
    EXPECT_FALSE(actor->isInvalidated(id));  // consumed by the answer
    EXPECT_EQ(sent(), 1u);

    // A mark left before the submission: sent, but answer and tracking dropped.
    UUID later;
    actor->invalidateSession(later);
    std::optional<Answer> lateAnswer;
    submit(later, lateAnswer, &tracked);
    ASSERT_TRUE(pumpUntil([&] { return lateAnswer.has_value(); }));
    EXPECT_FALSE(*lateAnswer);
    EXPECT_EQ(sent(), 2u);
    EXPECT_EQ(tracked.count(), 0u);
}

// Virtual time starts at 1000 s: the mark set then survives pruning at 1299 s, and at 1300 s,
// exactly 300 s old, it is pruned before the submission, so the answer is delivered.
TEST_F(Submission, MarksExpireAfterFiveMinutes) {
    auto clock = testkit::installVirtualTime(platform::seconds(1000));
    auto fresh = LivenessAPIActor::create();
    UUID id;
    fresh->invalidateSession(id);
    EXPECT_TRUE(fresh->isInvalidated(id));
    clock->advance(platform::seconds(299));
    std::optional<Answer> answer;
    fresh->invalidateSession(UUID());  // any operation prunes first
    EXPECT_TRUE(fresh->isInvalidated(id));
    clock->advance(platform::seconds(1));
    fresh->submitLivenessResult(photos(), false, id, nullptr, [&](Answer a) { answer.emplace(std::move(a)); });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);  // exactly 300 s old: pruned, the answer is delivered
    testkit::restoreRealTime();
}

// Dropping the submission object while its request is held still delivers an answer, but an empty
// one.
TEST_F(Submission, ReleasedSubmissionObjectAnswersAbsent) {
    hold();
    std::optional<Answer> answer;
    submit(UUID(), answer);
    EXPECT_EQ(actor->activeRequestCount(), 1u);
    actor.reset();
    release();
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

// The double merges a liveness code into its answer; the actor still answers, with a failed result
// rather than an empty one.
TEST_F(Submission, FailedVerdictPassesThrough) {
    double_->setScenario(Json{{"/dmp/liveness/v3", Json{{"merge", {{"liveness", {{"code", "401"}}}}}}}});
    std::optional<Answer> answer;
    submit(UUID(), answer);
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    EXPECT_FALSE((*answer)->ok());
}

// Without a network service the answer is a failure carrying missingSessionId, no request stays
// active, and one failed tracking line is written; installing null afterwards clears the shared
// session for later tests.
TEST(SubmissionWithoutService, FailsThroughMissingSessionId) {
    auto host = std::make_shared<TestHost>();  // no network service
    TVXSession::install(host);
    auto actor = LivenessAPIActor::create();
    std::optional<Answer> answer;
    Tracked tracked;
    actor->submitLivenessResult(photos(), true, UUID(), tracked.handler(), [&](Answer a) { answer.emplace(std::move(a)); });
    ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    ASSERT_FALSE((*answer)->ok());
    const auto& error = (*answer)->error();
    ASSERT_TRUE(error.originalNetworkError);
    EXPECT_EQ(error.originalNetworkError->kind(), TVXNetworkError::Kind::missingSessionId);
    EXPECT_EQ(actor->activeRequestCount(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return tracked.count() == 1; }));
    EXPECT_EQ(tracked.lines[0].rfind("failed|live|", 0), 0u);
    TVXSession::install(nullptr);
}

}  // namespace
}  // namespace tvx::testing
