/*
 * Drives the presenter of an OCR step built over fake environment and use case objects on virtual
 * time. Each outcome handler appends a name to routed, so a test can check which single handler an
 * answer reached. Requests go through the presenter's request handler to the fake use case, where
 * each call is recorded and answered by the test. Handlers run only when the main queue is
 * drained, which lets tests check both before and after delivery. Tear-down cleans the step, waits
 * for the request handler and drops recorded calls.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "document_step_fakes.h"
#include "testkit/virtual_time.h"

using namespace tvx;
using namespace tvx::platform;
using namespace tvx::testing_fakes;
using VS = OCRViewState::Case;

namespace {

// The error carries a response body whose action and code are what the presenter routes on.
TVXNetworkError errorBody(std::optional<std::string> action, std::optional<std::string> code) {
    TVXErrorResponse body;
    body.action = std::move(action);
    body.code = std::move(code);
    return TVXNetworkError::errorTVXErrorResponse(body);
}

// Each handler records only its name, so a double dispatch shows up as two entries in routed.
struct Presenter : testkit::VirtualTimeTest {
    Presenter() : VirtualTimeTest(seconds(1000)) {}
    void SetUp() override {
        VirtualTimeTest::SetUp();
        env = std::make_shared<FakeEnvironment>();
        step = OCRSectionInjection::create(env);
        presenter = step->ocrPresenter();
        presenter->onShouldEndSDK = [this](TVXNetworkError) { routed.push_back("end"); };
        presenter->onSessionTermination = [this](TVXNetworkError) { routed.push_back("terminate"); };
        presenter->onOCRFailure = [this](TVXNetworkError) { routed.push_back("failure"); };
        presenter->onOCRFailureForSide = [this](TVXNetworkError, TVXDocumentSide) { routed.push_back("side"); };
        presenter->onOCRSuccess = [this](TVXOCRResponse, OCREntity) { routed.push_back("success"); };
    }
    void TearDown() override {
        // The step is cleaned first so that no new request is built while the request handler
        // winds down.
        step->cleanup();
        presenter->apiHandler()->waitUntilIdle();
        env->usecase->calls.clear();  // pending requests hold their presenter
        VirtualTimeTest::TearDown();
    }
    std::shared_ptr<FakeEnvironment> env;
    std::shared_ptr<OCRSectionInjection> step;
    std::shared_ptr<TVXOCRPresenter> presenter;
    std::vector<std::string> routed;
};

}  // namespace

TEST_F(Presenter, BothSidesRoutesEveryAnswerToExactlyOneHandler) {
    // An "exit" action ends the SDK and "retry" terminates the session, even with the same 403
    // code. Any other error counts as an OCR failure.
    struct Case {
        std::function<void(FakeUsecase::Call&)> answer;
        std::string handler;
    } cases[] = {
        {[](auto& c) { c.failure(errorBody("exit", "403")); }, "end"},
        {[](auto& c) { c.failure(errorBody("retry", "403")); }, "terminate"},
        {[](auto& c) { c.failure(errorBody(std::nullopt, "500")); }, "failure"},
        {[](auto& c) { c.failure(TVXNetworkError::decodingFailed()); }, "failure"},
        {[](auto& c) {
             // A failure sent after success is expected to be ignored: only "success" must be
             // routed.
             c.success(TVXOCRResponse());
             c.failure(TVXNetworkError::decodingFailed());
         },
         "success"},
    };
    OCREntity entity;
    entity.images[TVXDocumentSide::front] = makeImage();
    entity.images[TVXDocumentSide::back] = makeImage();
    for (auto& c : cases) {
        routed.clear();
        const auto sent = env->usecase->calls.size();
        presenter->requestOCRForBothSides(entity);
        // The view state shows processing while the request is out and bothSidesCaptured after
        // each answer, whatever that answer was.
        EXPECT_EQ(step->currentViewState().value().kind(), VS::processing);
        awaitRequests(step);
        ASSERT_EQ(env->usecase->calls.size(), sent + 1);
        c.answer(env->usecase->calls.back());
        EXPECT_TRUE(routed.empty());  // handlers run on the main queue
        MainQueue::shared().drain();
        EXPECT_EQ(routed, std::vector<std::string>{c.handler});
        EXPECT_EQ(step->currentViewState().value().kind(), VS::bothSidesCaptured);
    }
}

TEST_F(Presenter, PerSideGuardsAndTheMoveToTheBackAfterAnAutomaticFront) {
    // The two flags are whether the capture was automatic and whether it qualified. In both-sides
    // mode, a one-side request sends nothing.
    presenter->requestOCR(TVXDocumentSide::front, makeImage(), false, true);
    awaitRequests(step);
    EXPECT_TRUE(env->usecase->calls.empty());  // both-sides mode: nothing
    env->mode = ScanRequestType::perSide;
    presenter->requestOCR(TVXDocumentSide::front, makeImage(), true, false);
    awaitRequests(step);
    EXPECT_TRUE(env->usecase->calls.empty());  // automatic and not qualified
    presenter->requestOCR(TVXDocumentSide::front, makeImage(), false, false);
    awaitRequests(step);
    EXPECT_EQ(env->usecase->calls.size(), 1u);  // manual: always sent
    // An automatic qualified front of a two-sided card moves the step to the back on success.
    step->frontSideState().send(DocumentScanState::success(makeImage()));
    // The front already holds a success, so a qualified automatic front moves the step to
    // capturing the back once the use case succeeds.
    presenter->requestOCR(TVXDocumentSide::front, makeImage(), true, true);
    awaitRequests(step);
    ASSERT_EQ(env->usecase->calls.size(), 2u);
    env->usecase->calls.back().success(TVXOCRResponse());
    MainQueue::shared().drain();
    EXPECT_EQ(step->backSideState().value().kind(), DocumentScanState::Case::capturing);
    EXPECT_EQ(step->currentViewState().value().kind(), VS::capturingBack);
    EXPECT_EQ(routed, std::vector<std::string>{"success"});
}

// Neither entry point builds the request on its caller's thread: the request reaches the use case
// on the request handler's thread, and its outcome, reported from yet another thread as the URL
// session's queue does, reaches the handlers on the main queue.
TEST_F(Presenter, RequestsReachTheUseCaseOffTheMainThreadAndTheirOutcomeOnTheMainQueue) {
    env->mode = ScanRequestType::perSide;
    OCREntity both;
    both.images[TVXDocumentSide::front] = makeImage();
    both.images[TVXDocumentSide::back] = makeImage();
    // Both entry points are run through the same checks, one after the other, with calls and
    // routed cleared between them.
    struct Entry {
        const char* name;
        std::function<void()> call;
    } entries[] = {
        {"one side", [&] { presenter->requestOCR(TVXDocumentSide::back, makeImage(), false, true); }},
        {"both sides", [&] { presenter->requestOCRForBothSides(both); }},
    };
    for (auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        env->usecase->calls.clear();
        routed.clear();
        entry.call();
        awaitRequests(step);
        ASSERT_EQ(env->usecase->calls.size(), 1u);
        // The request reaches the use case on the request handler's thread, not on the test
        // thread.
        EXPECT_NE(env->usecase->calls[0].thread, std::this_thread::get_id());
        // The answer comes from a separate thread, and routing still waits for the main-queue
        // drain.
        std::thread([&] { env->usecase->calls[0].success(TVXOCRResponse()); }).join();
        EXPECT_TRUE(routed.empty());
        MainQueue::shared().drain();
        EXPECT_EQ(routed, std::vector<std::string>{"success"});
    }
}

// The step ends (its clean-up clears the presenter's handlers) while one request is with the use
// case and another waits for its turn: the waiting one is never handed over, and the outcome of
// the first reaches no handler.
TEST_F(Presenter, RequestsNotYetBuiltWhenTheStepEndsSendNothing) {
    env->mode = ScanRequestType::perSide;
    std::promise<void> reached, ended;
    std::shared_future<void> end = ended.get_future().share();
    // Only the first call blocks, holding the request handler busy so the second request stays
    // queued behind it until the step ends.
    env->usecase->onCall = [&reached, end, first = true]() mutable {
        if (!first) return;
        first = false;
        reached.set_value();
        end.wait();
    };
    presenter->requestOCR(TVXDocumentSide::front, makeImage(), false, true);
    presenter->requestOCR(TVXDocumentSide::back, makeImage(), false, true);
    reached.get_future().wait();
    // The clean-up runs while the first request is held and the second has not yet been built.
    step->cleanup();
    ended.set_value();
    presenter->apiHandler()->waitUntilIdle();
    // Only the front request was handed over, and its later failure finds the handlers already
    // cleared.
    ASSERT_EQ(env->usecase->calls.size(), 1u);
    EXPECT_TRUE(env->usecase->calls[0].entity.hasFrontImage());
    env->usecase->calls[0].failure(TVXNetworkError::decodingFailed());
    MainQueue::shared().drain();
    EXPECT_TRUE(routed.empty());
    // A request made after the end is not handed over either.
    presenter->requestOCRForBothSides(OCREntity());
    // A both-sides request made after clean-up also never reaches the use case.
    presenter->apiHandler()->waitUntilIdle();
    EXPECT_EQ(env->usecase->calls.size(), 1u);
}

TEST_F(Presenter, ReadyForPreviewWhenBothSidesHoldImagesInBothSidesMode) {
    int ready = 0;
    presenter->onReadyForPreview = [&](OCREntity e) {
        ++ready;
        EXPECT_TRUE(e.hasBothSides());
    };
    // Both sides reach success, and the preview handler must see an entity that holds both images.
    step->frontSideState().send(DocumentScanState::success(makeImage()));
    step->backSideState().send(DocumentScanState::success(makeImage()));
    MainQueue::shared().drain();
    // At least once is required, since each of the two side updates may trigger the check.
    EXPECT_GE(ready, 1);
    presenter->clearHandlers();
    EXPECT_FALSE(presenter->onOCRSuccess);
}
