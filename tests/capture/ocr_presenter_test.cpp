#include <gtest/gtest.h>

#include "document_step_fakes.h"
#include "testkit/virtual_time.h"

using namespace tvx;
using namespace tvx::platform;
using namespace tvx::testing_fakes;
using VS = OCRViewState::Case;

namespace {

TVXNetworkError errorBody(std::optional<std::string> action, std::optional<std::string> code) {
    TVXErrorResponse body;
    body.action = std::move(action);
    body.code = std::move(code);
    return TVXNetworkError::errorTVXErrorResponse(body);
}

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
        step->cleanup();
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
    struct Case {
        std::function<void(FakeUsecase::Call&)> answer;
        std::string handler;
    } cases[] = {
        {[](auto& c) { c.failure(errorBody("exit", "403")); }, "end"},
        {[](auto& c) { c.failure(errorBody("retry", "403")); }, "terminate"},
        {[](auto& c) { c.failure(errorBody(std::nullopt, "500")); }, "failure"},
        {[](auto& c) { c.failure(TVXNetworkError::decodingFailed()); }, "failure"},
        {[](auto& c) {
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
        presenter->requestOCRForBothSides(entity);
        EXPECT_EQ(step->currentViewState().value().kind(), VS::processing);
        c.answer(env->usecase->calls.back());
        MainQueue::shared().drain();
        EXPECT_EQ(routed, std::vector<std::string>{c.handler});
        EXPECT_EQ(step->currentViewState().value().kind(), VS::bothSidesCaptured);
    }
}

TEST_F(Presenter, PerSideGuardsAndTheMoveToTheBackAfterAnAutomaticFront) {
    presenter->requestOCR(TVXDocumentSide::front, makeImage(), false, true);
    EXPECT_TRUE(env->usecase->calls.empty());  // both-sides mode: nothing
    env->mode = ScanRequestType::perSide;
    presenter->requestOCR(TVXDocumentSide::front, makeImage(), true, false);
    EXPECT_TRUE(env->usecase->calls.empty());  // automatic and not qualified
    presenter->requestOCR(TVXDocumentSide::front, makeImage(), false, false);
    EXPECT_EQ(env->usecase->calls.size(), 1u);  // manual: always sent
    // An automatic qualified front of a two-sided card moves the step to the back on success.
    step->frontSideState().send(DocumentScanState::success(makeImage()));
    presenter->requestOCR(TVXDocumentSide::front, makeImage(), true, true);
    env->usecase->calls.back().success(TVXOCRResponse());
    MainQueue::shared().drain();
    EXPECT_EQ(step->backSideState().value().kind(), DocumentScanState::Case::capturing);
    EXPECT_EQ(step->currentViewState().value().kind(), VS::capturingBack);
    EXPECT_EQ(routed, std::vector<std::string>{"success"});
}

TEST_F(Presenter, ReadyForPreviewWhenBothSidesHoldImagesInBothSidesMode) {
    int ready = 0;
    presenter->onReadyForPreview = [&](OCREntity e) {
        ++ready;
        EXPECT_TRUE(e.hasBothSides());
    };
    step->frontSideState().send(DocumentScanState::success(makeImage()));
    step->backSideState().send(DocumentScanState::success(makeImage()));
    MainQueue::shared().drain();
    EXPECT_GE(ready, 1);
    presenter->clearHandlers();
    EXPECT_FALSE(presenter->onOCRSuccess);
}
