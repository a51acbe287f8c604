/*
 * Each test starts from a known state. SetUp clears the shared main queue, application, flow
 * services, flow steps and resources. It then installs a fresh session and builds a key window
 * whose root is an empty host screen that flows are presented from. TearDown clears the same
 * shared state, plus the NFC backend, and puts the shared entry object back as the session. Tests
 * call openSession before starting a flow, and pumpUntil to run the main queue.
 */
#pragma once
// A running session for the flow's tests: a fresh entry object installed as the session, with a
// session answer whose settings each test chooses, and a window with a host screen.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "entry/tavrex_service.h"
#include "flow/flow_services.h"
#include "flow/flow_steps.h"
#include "platform/dispatch/queues.h"
#include "platform/nfc/tag_reader_session.h"
#include "platform/ui/application.h"

namespace tvx::testing {

// Derives from TavrexService and adds nothing, so each test gets its own instance instead of the
// shared one.
struct FlowSession : TavrexService {};

class FlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setCurrentLanguage(EKYCLanguage::english);
        platform::MainQueue::shared().reset();
        platform::UIApplication::shared().reset();
        TVXFlowServices::reset();
        TVXFlowSteps::reset();
        TVXResources::setResource(nullptr);
        // Made after the singletons are reset, so nothing in the new session is left over from an
        // earlier test.
        session = std::make_shared<FlowSession>();
        TVXSession::install(session);
        auto scene = platform::UIApplication::shared().connectScene();
        window = platform::UIWindow::make(scene);
        host = std::make_shared<platform::UIViewController>();
        window->setRootViewController(host);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        TVXSession::install(TavrexService::sharedInstance());
        platform::NFCTagReaderBackend::setCurrent(nullptr);
        TVXFlowServices::reset();
        TVXFlowSteps::reset();
        TVXResources::setResource(nullptr);
        platform::MainQueue::shared().reset();
        platform::UIApplication::shared().reset();
        setCurrentLanguage(EKYCLanguage::english);
    }
    // A session answer with the default settings changed by `configure`.
    void openSession(const std::function<void(SDKConfig&)>& configure = nullptr) {
        // The key is set only when there is no network object yet, so a second call in one test
        // keeps the existing one.
        if (!session->network()) session->setAPIKey("KEY");
        SDKSessionResponse answer;
        answer.code = "200";
        answer.sessionId = "S-1";
        answer.sdkConfig.isShowEkycResult = true;
        answer.sdkConfig.showGuide = 0;
        // Runs after the defaults, so it can override them; presentFlow, for example, changes
        // showGuide from 0 to 3.
        if (configure) configure(answer.sdkConfig);
        // The usecase and the session store the same answer, so both report the settings chosen
        // here.
        session->network()->setSectionResponseUsecase(std::make_shared<TVXSectionResponseUsecase>(answer));
        session->setSessionResponse(answer);
    }
    // Runs the main queue until `done` is true or `seconds` pass, and returns runUntil's result.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 5) {
        return platform::MainQueue::shared().runUntil(done, platform::seconds(seconds));
    }

    std::shared_ptr<FlowSession> session;
    std::shared_ptr<platform::UIWindow> window;
    std::shared_ptr<platform::UIViewController> host;
};

}  // namespace tvx::testing
