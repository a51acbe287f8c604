// Session start and end against the local service double: refusals, session errors with and
// without "exit", a successful start, the once-only teardown, and the main road of a full flow
// through host stand-in screens.
#include <gtest/gtest.h>

#include "testkit/service/service_double.h"
#include "tests/entry/host_stand_ins.h"
#include "tests/flow/flow_fixture.h"
#include "tests/service_double_suite.h"

namespace tvx {
namespace {

using testing::closePopup;
using testing::FlowTest;
using testing::HostResources;
using testing::installRecognisedCardChip;
using testing::playUser;
using testing::shownPopup;

// Fixture that runs each case against the local service double. The session gets the entry wiring
// and client UUID "CLIENT-1", and its callbacks record tracking lines, the failure result and
// message, and the success JSON into the members the cases check.
class SessionStart : public testing::WithServiceDouble<FlowTest> {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        // The double is reset after the base setup, so a scenario set by an earlier case does not
        // carry over into this one.
        double_->reset();
        installEntryWiring(*session);
        session->setClientUUID("CLIENT-1");
        session->onTracking([this](const std::string& line) { tracked.push_back(line); })
            .onEKYCFailure([this](const std::optional<std::string>& r) { failureResult = r.value_or("<none>"); },
                           [this](const std::string& m) { failure = m; })
            .onEKYCSuccess([this](const std::string& json) { successJSON = json; });
    }
    void TearDown() override {
        // Let a running teardown finish before the next case.
        pumpUntil([&] { return !session->isCleaningUp() && !host->presentedViewController(); }, 3);
        FlowTest::TearDown();
    }
    void keyAndBase() { session->setAPIKey("KEY").setBaseURL(double_->baseURL()); }
    // Closes the framework's message shown on the host once it is on screen.
    bool closeMessage(std::string& text) {
        // Fails if no popup shows within the default pump limit, or if something other than the
        // host presents it. An empty label gives an empty string.
        if (!pumpUntil([&] { return shownPopup(host) != nullptr; })) return false;
        auto popup = shownPopup(host);
        if (popup->presentingViewController() != host) return false;
        text = popup->descriptionLabel()->text.value_or("");
        closePopup(popup);
        return true;
    }

    std::vector<std::string> tracked;
    std::optional<std::string> failure, failureResult, successJSON;
};

// Covers two refusals. The first sets nothing, so the key is empty. The second has a key and base
// address but a TIN document type. Each must show its message in a popup, report the same text as
// the failure with only the client UUID as result, and never reach /init_session.
TEST_F(SessionStart, RefusalsShowTheMessageThenFailWithTheSessionInfo) {
    struct Case {
        std::function<void()> configure;
        std::string message;
    };
    const Case cases[] = {
        {[] {}, "API key is empty, please set it at configure function"},
        {[&] {
             keyAndBase();
             session->setDocType(TVXOCRType::tin);
         },
         "TIN is only supported for Philippines."},
    };
    for (const auto& c : cases) {
        // Reset for each case so the pump below waits for this case's report, not the one left
        // from the previous case.
        failure.reset();
        c.configure();
        session->start(host);
        std::string shown;
        ASSERT_TRUE(closeMessage(shown)) << c.message;
        EXPECT_EQ(shown, c.message);
        ASSERT_TRUE(pumpUntil([&] { return failure.has_value(); }));
        EXPECT_EQ(*failure, c.message);
        EXPECT_EQ(failureResult, R"({"clientUUID":"CLIENT-1"})");
        // No tracking line is expected, because the refusal comes before any session request.
        EXPECT_TRUE(tracked.empty());
        // The teardown must finish before the next case, or its start would meet a session still
        // cleaning up.
        pumpUntil([&] { return !session->isCleaningUp() && !host->presentedViewController(); }, 3);
        // The failure handlers are registered again because the teardown after a failure drops the
        // callbacks.
        session->onEKYCFailure([this](const std::optional<std::string>& r) { failureResult = r.value_or("<none>"); },
                               [this](const std::string& m) { failure = m; });
    }
    EXPECT_EQ(double_->requestsTo("/init_session").size(), 0u);
}

// A UMID document with the Filipino language passes the checks that refuse TIN. It leads to
// exactly one session request and a presented screen.
TEST_F(SessionStart, PhilippineDocumentsPassWithTheirModelGroup) {
    keyAndBase();
    session->setDocType(TVXOCRType::umid).setLanguage(EKYCLanguage::filipino);
    session->start(host);
    ASSERT_TRUE(pumpUntil([&] { return host->presentedViewController() != nullptr; }));
    EXPECT_EQ(double_->requestsTo("/init_session").size(), 1u);
    // Starts the teardown that TearDown waits for.
    session->endSDK();
}

TEST_F(SessionStart, SessionErrorsWithAndWithoutExit) {
    // Runs a 400 answer twice. With the "terminate_exit" preset no popup is expected. With
    // "error_body" a popup is expected. Both must produce exactly one "failed|session|" tracking
    // line and a non-empty failure message.
    for (bool exit : {true, false}) {
        tracked.clear();
        failure.reset();
        // The scenario is keyed by path: the status and preset choose the body the double sends
        // for /init_session.
        double_->setScenario(Json{{"/init_session", Json{{"status", 400}, {"preset", exit ? "terminate_exit" : "error_body"}}}});
        keyAndBase();
        // Callbacks are set again each round, since the previous round's teardown cleared them.
        session->onTracking([this](const std::string& line) { tracked.push_back(line); })
            .onEKYCFailure([this](const std::optional<std::string>& r) { failureResult = r.value_or("<none>"); },
                           [this](const std::string& m) { failure = m; });
        session->start(host);
        bool sawPopup = false;
        // Any popup seen is closed so the flow can go on to report the failure; sawPopup records
        // whether one appeared at all.
        ASSERT_TRUE(pumpUntil([&] {
            if (auto popup = shownPopup(host)) {
                sawPopup = true;
                closePopup(popup);
            }
            return failure.has_value();
        })) << exit;
        EXPECT_EQ(sawPopup, !exit);
        ASSERT_EQ(tracked.size(), 1u);
        // The detail is the service's raw body, or {"error": <the failure text>} without one.
        EXPECT_EQ(tracked[0].rfind("failed|session|{", 0), 0u) << tracked[0];
        ASSERT_TRUE(failure);
        EXPECT_FALSE(failure->empty());
        // A line containing "code" counts as the service's raw body. Otherwise it must equal the
        // failure text wrapped as {"error": text} by the same JSON writer.
        const bool rawBody = tracked[0].find("\"code\"") != std::string::npos;
        EXPECT_TRUE(rawBody || tracked[0] == "failed|session|" + json::write(Json{{"error", *failure}})) << tracked[0];
        pumpUntil([&] { return !session->isCleaningUp() && !host->presentedViewController(); }, 3);
    }
}

TEST_F(SessionStart, SuccessPresentsTheRootFullScreenAfterTheTrackingLine) {
    keyAndBase();
    // Starts true so the check below fails if the tracking callback never runs at all.
    bool presentedAtTracking = true;
    session->onTracking([&](const std::string& line) {
        // Records whether the root was already presented when the session line arrived. It is
        // expected false: tracking comes before presentation.
        presentedAtTracking = host->presentedViewController() != nullptr;
        tracked.push_back(line);
    });
    session->start(host);
    ASSERT_TRUE(pumpUntil([&] { return host->presentedViewController() != nullptr; }));
    ASSERT_EQ(tracked.size(), 1u);
    // rfind at position 0 is a prefix test: the line must begin with the success status and code
    // "200".
    EXPECT_EQ(tracked[0].rfind("success|session|{\"code\":\"200\"", 0), 0u);
    EXPECT_FALSE(presentedAtTracking);
    auto navigation = std::dynamic_pointer_cast<platform::UINavigationController>(host->presentedViewController());
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->modalPresentationStyle, platform::UIModalPresentationStyle::fullScreen);
    EXPECT_TRUE(std::dynamic_pointer_cast<TVXRootVC>(navigation->topViewController()));
    ASSERT_TRUE(session->sessionResponse());
    EXPECT_TRUE(session->isInSdk());

    // The short pump below never meets its condition. It only gives a refused start time to send a
    // request, so the count can prove none went out.
    session->start(host);  // refused while the session runs
    pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(double_->requestsTo("/init_session").size(), 1u);

    // The teardown: once, nothing reported, the flow's screens gone, the host's screen kept.
    session->endSDK();
    // The teardown runs asynchronously: the cleaning flag is already set when endSDK returns,
    // which is why the second call finds it under way.
    EXPECT_TRUE(session->isCleaningUp());
    session->endSDK();  // ignored while under way
    ASSERT_TRUE(pumpUntil([&] { return !session->isCleaningUp(); }, 3));
    EXPECT_FALSE(host->presentedViewController());
    // The window's root is still the host, so the teardown removed only what the flow presented.
    EXPECT_EQ(window->rootViewController(), host);
    EXPECT_EQ(tracked.size(), 1u);
    EXPECT_FALSE(failure);
    EXPECT_FALSE(successJSON);
    EXPECT_FALSE(session->sessionResponse());
    EXPECT_FALSE(session->currentCoordinator());
    EXPECT_FALSE(session->isInSdk());
}

// A sheet the host presented itself, outside the flow, must survive the teardown. It is dismissed
// at the end so TearDown's wait for no presented controller can finish.
TEST_F(SessionStart, TeardownLeavesAHostScreenThatIsNotTheFlow) {
    auto hostSheet = std::make_shared<platform::UIViewController>();
    host->present(hostSheet, false);
    pumpUntil([&] { return !hostSheet->isBeingPresented(); });
    session->endSDK();
    ASSERT_TRUE(pumpUntil([&] { return !session->isCleaningUp(); }, 3));
    EXPECT_EQ(host->presentedViewController(), hostSheet);
    host->dismiss(false);
}

// ---- the main road --------------------------------------------------------------------------

TEST_F(SessionStart, MainRoadOfTheFullFlow) {
    // Chip reading is forced available and a recognised card chip installed, so the flow includes
    // the NFC step between OCR and liveness.
    TVXFlowServices::chipReadingAvailable = [] { return true; };
    installRecognisedCardChip();
    keyAndBase();
    session->inject(std::make_shared<HostResources>());
    std::vector<std::string> order;
    std::shared_ptr<EKYCEntity> entity;
    // Keeps only "status|step": the search for '|' starts at index 8, past the first separator.
    // For example, "success|session|{...}" has its second '|' at 15, giving "success|session".
    session->onTracking([&](const std::string& line) { order.push_back(line.substr(0, line.find('|', 8))); })
        .onEKYCSuccess([&](std::shared_ptr<EKYCEntity> e) {
            entity = e;
            order.push_back("entity");
        })
        .onEKYCSuccess([&](const std::string& json) {
            successJSON = json;
            order.push_back("json");
        });
    session->start(host);
    // Each pump iteration plays the user's part on the current screen. The limit of 20 is scaled
    // by realTimeFactor for slower runs.
    ASSERT_TRUE(pumpUntil([&] {
        playUser(session);
        return successJSON.has_value() || failure.has_value();
    }, 20 * testing::realTimeFactor));
    ASSERT_TRUE(successJSON) << failure.value_or("");
    // Tracking lines come for session, OCR, NFC, liveness and result in that order. Then the
    // entity callback runs before the JSON callback.
    EXPECT_EQ(order, (std::vector<std::string>{"success|session", "success|ocr", "success|nfc", "success|live",
                                               "success|result", "entity", "json"}));
    ASSERT_TRUE(entity);
    EXPECT_TRUE(entity->ocrData && entity->nfcData && entity->verifyData && entity->liveData);
    auto result = json::parse(*successJSON);
    EXPECT_TRUE(result["photos"].contains("front_image"));
    EXPECT_TRUE(result["photos"].contains("back_image"));
    // The teardown after success must end with nothing presented on the host.
    ASSERT_TRUE(pumpUntil([&] { return !session->isCleaningUp() && !host->presentedViewController(); }, 3));
    // The double's violations text for the request log must be empty.
    EXPECT_EQ(testkit::violationsText(double_->requestLog()), "");
    // Each step's endpoint is called exactly once, so no step was retried or skipped.
    for (const char* path : {"/init_session", "/ocr", "/check_chip", "/face/liveness"}) {
        EXPECT_EQ(double_->requestsTo(path).size(), 1u) << path;
    }
}

}  // namespace
}  // namespace tvx
