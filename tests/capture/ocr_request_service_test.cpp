// The document request against the local service double, through the real use case, network
// service and client: it is built on the request handler's thread while the main thread goes on,
// and a session that ends while the request is being built sends nothing and calls no handler.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "document_step_fakes.h"
#include "network/usecases.h"
#include "tests/network/service_fixture.h"

namespace tvx {
namespace {

using namespace testing;
using namespace testing_fakes;

// The step's neighbours are fakes; its requests go through the real document use case.
struct ServiceEnvironment : FakeEnvironment {
    std::shared_ptr<TVXOCRUsecaseProtocol> makeOCRUsecase() override { return std::make_shared<TVXOCRUsecase>(); }
};

// The open session's answer. The first read off the main thread, which a request makes on its way
// to being built, is held until the test lets it go.
class HeldAnswer : public TVXSectionResponseUsecaseProtocol {
public:
    explicit HeldAnswer(SDKSessionResponse answer) : answer_(std::move(answer)) {}
    SDKSessionResponse response() const override {
        std::unique_lock<std::mutex> lock(m_);
        if (!reader_ && !platform::MainQueue::shared().isCurrent()) {
            reader_ = std::this_thread::get_id();
            cv_.notify_all();
            cv_.wait(lock, [&] { return released_; });
        }
        return answer_;
    }
    // Waits (at most 20 s) for the held read; true once it has come.
    bool awaitRead() const {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return reader_.has_value(); });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    SDKSessionResponse answer_;
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    mutable std::optional<std::thread::id> reader_;
    bool released_ = false;
};

class DocumentRequest : public ServiceDoubleTest {
protected:
    void SetUp() override {
        ServiceDoubleTest::SetUp();
        platform::MainQueue::shared().reset();
    }
    void TearDown() override {
        if (step) step->cleanup();
        platform::MainQueue::shared().reset();
        ServiceDoubleTest::TearDown();
    }
    std::shared_ptr<OCRSectionInjection> step;
};

TEST_F(DocumentRequest, IsBuiltOffTheMainThreadAndGoesOnlyWhileItsSessionIsOpen) {
    for (const bool endWhileBuilding : {false, true}) {
        SCOPED_TRACE(endWhileBuilding ? "the session ends while the request is built" : "the session stays open");
        double_->reset();
        const auto session = openSession();
        auto held = std::make_shared<HeldAnswer>(*service().sessionAnswer());
        service().setSectionResponseUsecase(held);
        step = OCRSectionInjection::create(std::make_shared<ServiceEnvironment>());
        auto presenter = step->ocrPresenter();
        std::vector<std::string> handled;
        presenter->onOCRSuccess = [&](const TVXOCRResponse&, const OCREntity&) { handled.push_back("success"); };
        presenter->onOCRFailure = [&](const TVXNetworkError& e) { handled.push_back("failure " + e.description()); };
        presenter->onSessionTermination = [&](const TVXNetworkError&) { handled.push_back("termination"); };
        presenter->onShouldEndSDK = [&](const TVXNetworkError&) { handled.push_back("end"); };

        OCREntity entity;
        entity.images[TVXDocumentSide::front] = image("video_face.jpg");
        entity.images[TVXDocumentSide::back] = image("compared_face.jpg");
        presenter->requestOCRForBothSides(entity);
        // The call has returned; the request reads its session on the handler's thread and waits there.
        if (!held->awaitRead()) {
            held->release();
            FAIL() << "the request never read its session off the main thread";
        }
        EXPECT_EQ(step->currentViewState().value().kind(), OCRViewState::Case::processing);
        if (endWhileBuilding) {
            // What the end of a session does to the step and to the service client.
            step->cleanup();
            service().setSectionResponseUsecase(nullptr);
        }
        held->release();
        presenter->apiHandler()->waitUntilIdle();

        if (endWhileBuilding) {
            platform::MainQueue::shared().drain();
            EXPECT_EQ(double_->requestsTo("/ocr").size(), 0u);
            EXPECT_TRUE(handled.empty()) << handled.front();
            EXPECT_FALSE(TVXAESKeyManager::shared().key(session.sessionId));
        } else {
            ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return !handled.empty(); }, std::chrono::seconds(20)));
            EXPECT_EQ(handled, std::vector<std::string>{"success"});
            auto sent = double_->requestsTo("/ocr");
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_TRUE(sent[0].value("sealed", false));
            EXPECT_EQ(testkit::violationsText(double_->requestLog()), "");
            step->cleanup();
        }
        step.reset();
    }
}

}  // namespace
}  // namespace tvx
