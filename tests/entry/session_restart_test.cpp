// Starting again: a host ends a session and starts the next one at once (its "try again" button)
// or a little later, starts on a screen that cannot present (not in a window, or presenting an
// alert), or starts from inside the ending session's own callbacks, also from one that throws
// afterwards. Every such start ends with exactly one flow on the screen or exactly one failure
// callback, and the session that follows runs whole. Everything runs on a virtual clock against
// the local service double, with the host's stand-in screens and no chip step.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "platform/http/url_session.h"
#include "services/bottom_sheet_service.h"
#include "services/overlay_service.h"
#include "testkit/service/service_double.h"
#include "tests/entry/host_stand_ins.h"
#include "tests/flow/flow_fixture.h"
#include "tests/platform/foundation/temp_folder.h"
#include "tests/service_double_suite.h"

namespace tvx {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr const char* noScreenText = "Cannot present eKYC flow: No root view controller found";

// What the host heard and saw since it last listened.
struct Heard {
    int failures = 0;  // failure callbacks (the error text's)
    std::optional<std::string> failureResult, failure, successJSON;
    int flows = 0;     // distinct flows that came on the screen
    int messages = 0;  // the framework's message dialogs the user closed
};

class SessionRestart : public testing::WithServiceDouble<FlowTest> {
protected:
    void SetUp() override {
        platform::FileManager::shared()->setTemporaryDirectory(folders.path / "tmp");
        platform::FileManager::shared()->setCachesDirectory(folders.path / "caches");
        fs::create_directories(folders.path / "tmp");
        clock = std::make_shared<platform::VirtualClock>();
        platform::Clock::setCurrent(clock);
        FlowTest::SetUp();
        TVXBottomSheetService::shared()->reset();
        TVXOverlayService::shared()->reset();
        double_->reset();
        installEntryWiring(*session);
        TVXFlowServices::chipReadingAvailable = [] { return false; };
        session->setClientUUID("CLIENT-1");
        session->setAPIKey("KEY").setBaseURL(double_->baseURL());
    }
    void TearDown() override {
        settle([&] { return ended(); });
        FlowTest::TearDown();
        TVXBottomSheetService::shared()->reset();
        TVXOverlayService::shared()->reset();
        TVXSaveFileService::shared().clearAllData();
        platform::Clock::setCurrent(nullptr);
        platform::MainQueue::shared().reset();
        platform::FileManager::shared()->setTemporaryDirectory(std::nullopt);
        platform::FileManager::shared()->setCachesDirectory(std::nullopt);
    }

    // Registers the next session's callbacks and starts it, as a host's "try again" does.
    void startNext(Heard& next, std::shared_ptr<platform::UIViewController> on) {
        listen(next);
        session->start(std::move(on));
    }
    void listen(Heard& heard) {
        session->inject(std::make_shared<HostResources>());
        session->onEKYCFailure([&heard](const std::optional<std::string>& r) { heard.failureResult = r.value_or("<none>"); },
                               [&heard](const std::string& m) {
                                   heard.failure = m;
                                   ++heard.failures;
                               })
            .onEKYCSuccess([&heard](const std::string& json) { heard.successJSON = json; });
        listening = &heard;
    }

    // The flow on the host's screen, if one is there.
    std::shared_ptr<TVXRootVC> flowOnScreen() const {
        std::shared_ptr<TVXRootVC> found;
        for (auto top = host->presentedViewController(); top; top = top->presentedViewController()) {
            auto nav = std::dynamic_pointer_cast<platform::UINavigationController>(top);
            auto root = nav ? std::dynamic_pointer_cast<TVXRootVC>(nav->topViewController()) : nullptr;
            if (!root) continue;
            EXPECT_FALSE(found) << "two flows on the screen";
            found = root;
        }
        return found;
    }
    // Counts each new flow that comes up and closes the framework's message when it shows.
    void watch() {
        if (!listening) return;
        if (auto root = flowOnScreen()) {
            std::weak_ptr<TVXRootVC> now = root;
            if (lastFlow.owner_before(now) || now.owner_before(lastFlow)) {
                lastFlow = now;
                ++listening->flows;
            }
        }
        auto popup = shownPopup(host);
        if (popup && popup != lastPopup.lock()) {
            lastPopup = popup;
            ++listening->messages;
            closePopup(popup);
        }
    }
    bool settle(const std::function<bool()>& done, double realSeconds = 20) {
        return settleMainQueue(
            [&] {
                watch();
                return done();
            },
            realSeconds);
    }
    bool ended() {
        return !session->isCleaningUp() && !host->presentedViewController() && !session->isInSdk() &&
               platform::URLSession::unfinishedTaskCount() == 0;
    }
    // A screen of the flow is up and has appeared.
    bool screenShown() {
        auto root = flowOnScreen();
        return root && !root->children().empty() &&
               root->children().front()->appearance() == platform::UIViewController::Appearance::appeared;
    }
    // Plays the user until the session ends; true when it succeeded.
    bool playToTheEnd(Heard& heard) {
        EXPECT_TRUE(settle([&] {
            playUser(session);
            return heard.successJSON.has_value() || heard.failures > 0;
        }));
        EXPECT_TRUE(settle([&] { return ended(); }));
        return heard.successJSON.has_value();
    }
    // Waits, without moving the clock, until the session answer of a new start has come: its
    // flow is then about to be presented, before any animation of the screen has run.
    void awaitSessionAnswer() {
        ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return session->sessionResponse().has_value(); },
                                                           platform::seconds(10)));
        platform::MainQueue::shared().drain();
    }
    // Moves the clock on, running what is ready before, at each timer and after.
    void advance(double seconds) { platform::MainQueue::shared().advance(platform::seconds(seconds)); }

    TempFolder folders;
    std::shared_ptr<platform::VirtualClock> clock;
    Heard* listening = nullptr;
    std::weak_ptr<TVXRootVC> lastFlow;
    std::weak_ptr<PopupConfirmVC> lastPopup;
};

TEST_F(SessionRestart, EachStartShowsOneFlowOrFailsOnceAndTheNextSessionRuns) {
    struct Case {
        std::string name;
        // Brings the host to the start being judged and makes it; `first` heard the session
        // before, if any, `next` listens for the start.
        std::function<void(Heard& first, Heard& next)> act;
        bool flowShown;
        bool messageShown = false;
    };
    // A session whose first screen is up.
    auto running = [this](Heard& first) {
        listen(first);
        session->start(host);
        ASSERT_TRUE(settle([&] { return screenShown(); }));
    };
    auto endThenStart = [&](double after) {
        return [&, after](Heard& first, Heard& next) {
            running(first);
            session->endSDK();
            if (after > 0) advance(after);
            startNext(next, host);
            awaitSessionAnswer();
        };
    };
    auto withAlert = [this](bool givenScreen) {
        return [this, givenScreen](Heard&, Heard& next) {
            auto alert = std::make_shared<platform::UIAlertController>("Host", "An alert of the host's");
            alert->addAction({"OK", platform::UIAlertActionStyle::defaultStyle, nullptr});
            host->present(alert, false);
            startNext(next, givenScreen ? host : nullptr);
        };
    };
    // The host's own exception, thrown by a callback after it asked for the next start: it comes
    // out of the main queue that ran the callback, after the session has ended.
    struct HostFault : std::runtime_error {
        HostFault() : std::runtime_error("the host's callback failed") {}
    };
    auto untilThrown = [this](const std::function<bool()>& done) {
        bool thrown = false;
        try {
            settle(done);
        } catch (const HostFault&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown);
    };
    // Ends a running session with an error; the failure callbacks start the next one (and then
    // throw, when `throws`).
    auto fromFailure = [&](bool resultCallback, bool throws = false) {
        return [&, resultCallback, throws](Heard& first, Heard& next) {
            running(first);
            auto again = [this, &first, &next, throws] {
                ++first.failures;
                startNext(next, host);
                if (throws) throw HostFault();
            };
            if (resultCallback) {
                session->onEKYCFailure([again](const std::optional<std::string>&) { again(); }, nullptr);
            } else {
                session->onEKYCFailure(nullptr, [again](const std::string&) { again(); });
            }
            session->endSDK(std::string("Stopped by host"));
            if (throws) untilThrown([] { return false; });
        };
    };
    // Plays a session to its end; the success callback starts the next one (and then throws,
    // when `throws`).
    auto fromSuccess = [&](bool entityCallback, bool throws = false) {
        return [&, entityCallback, throws](Heard& first, Heard& next) {
            running(first);
            auto again = [this, &first, &next, throws] {
                first.successJSON = "{}";
                startNext(next, host);
                if (throws) throw HostFault();
            };
            if (entityCallback) {
                session->onEKYCSuccess([again](std::shared_ptr<EKYCEntity>) { again(); });
            } else {
                session->onEKYCSuccess([again](const std::string&) { again(); });
            }
            auto played = [&] {
                playUser(session);
                return first.successJSON.has_value();
            };
            if (throws) {
                untilThrown(played);
            } else {
                ASSERT_TRUE(settle(played));
            }
        };
    };

    const Case cases[] = {
        {"end then start at once", endThenStart(0), true},
        {"end then start after 0.1 s", endThenStart(0.1), true},
        {"end then start after 0.3 s", endThenStart(0.3), true},
        {"end then start after 0.5 s", endThenStart(0.5), true},
        {"presenter not in a window",
         [&](Heard&, Heard& next) {
             auto loose = std::make_shared<platform::UIViewController>();
             loose->loadViewIfNeeded();
             startNext(next, loose);
         },
         false, true},
        {"host presenting an alert, given its screen", withAlert(true), false},
        {"host presenting an alert, no screen given", withAlert(false), false},
        {"start from the failure result callback", fromFailure(true), true},
        {"start from the failure text callback", fromFailure(false), true},
        {"start from the success entity callback", fromSuccess(true), true},
        {"start from the success text callback", fromSuccess(false), true},
        {"start from a failure callback that then throws", fromFailure(true, true), true},
        {"start from a success callback that then throws", fromSuccess(true, true), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double_->reset();
        Heard first, next;
        c.act(first, next);  // the flow of the session before was counted for `first`
        // (The flow of the session before may still be leaving the screen.)
        ASSERT_TRUE(settle([&] { return (next.flows > 0 && screenShown()) || next.failures > 0; }));
        // Time for a second flow or a late failure to show.
        settle([] { return false; }, 0.3);

        if (c.flowShown) {
            EXPECT_EQ(next.flows, 1);
            EXPECT_EQ(next.failures, 0) << next.failure.value_or("");
            EXPECT_TRUE(session->isInSdk());
            // The new session runs whole.
            EXPECT_TRUE(playToTheEnd(next)) << next.failure.value_or("");
            EXPECT_EQ(next.flows, 1);
        } else {
            EXPECT_EQ(next.flows, 0);
            EXPECT_EQ(next.failures, 1);
            EXPECT_EQ(next.failure, noScreenText);
            // The session information: the session had opened.
            ASSERT_TRUE(next.failureResult);
            auto info = json::parse(*next.failureResult);
            EXPECT_EQ(info.value("clientUUID", ""), "CLIENT-1");
            EXPECT_FALSE(info.value("sessionId", "").empty()) << *next.failureResult;
            EXPECT_EQ(next.messages, c.messageShown ? 1 : 0);
            ASSERT_TRUE(settle([&] { return !session->isInSdk() && !session->isCleaningUp(); }));
            // Nothing of the framework is left: only the host's own alert.
            auto left = host->presentedViewController();
            EXPECT_TRUE(!left || std::dynamic_pointer_cast<platform::UIAlertController>(left));
            if (auto alert = std::dynamic_pointer_cast<platform::UIAlertController>(left)) {
                ASSERT_TRUE(alert->tapAction(0));
            }
            ASSERT_TRUE(settle([&] { return ended(); }));
            // The next start works.
            Heard after;
            listen(after);
            session->start(host);
            EXPECT_TRUE(playToTheEnd(after)) << after.failure.value_or("");
            EXPECT_EQ(after.flows, 1);
        }
        EXPECT_TRUE(settle([&] { return ended(); }));
        EXPECT_EQ(testkit::violationsText(double_->requestLog()), "");
    }
}

TEST_F(SessionRestart, TenRestartsAtOnceGiveTenWorkingSessions) {
    Heard heard;
    listen(heard);
    session->start(host);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // The session works: the user photographs the document and the service reads it.
        const auto reads = double_->requestsTo("/ocr").size();
        ASSERT_TRUE(settle([&] {
            playUser(session);
            return double_->requestsTo("/ocr").size() > reads;
        }));
        ASSERT_TRUE(settle([&] { return screenShown(); }));
        session->endSDK();
        listen(heard);
        session->start(host);
    }
    EXPECT_TRUE(playToTheEnd(heard)) << heard.failure.value_or("");
    EXPECT_EQ(heard.flows, 11);
    EXPECT_EQ(heard.failures, 0);
    EXPECT_EQ(double_->requestsTo("/init_session").size(), 11u);
    EXPECT_EQ(testkit::violationsText(double_->requestLog()), "");
}

}  // namespace
}  // namespace tvx
