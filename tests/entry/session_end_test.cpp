// A host ends sessions whenever its user leaves, and runs many sessions in one process. The
// session is ended at every point of a full flow (right after the start, while the session
// answer is on its way, after its tracking line, on each screen, during each upload, on the
// result screen), with and without an error, and a full session follows each end; then twenty
// sessions run back to back.
// Everything runs on a virtual clock against the local service double; the host's own screens
// stand in for the steps' screens and act only when the test's user makes them.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "capture/ocr_preview_vc.h"
#include "core/session_services.h"
#include "entry/service_wiring.h"
#include "network/image_download.h"
#include "platform/http/url_session.h"
#include "services/bottom_sheet_service.h"
#include "services/overlay_service.h"
#include "services/session_bridge.h"
#include "testkit/service/service_double.h"
#include "tests/entry/host_stand_ins.h"
#include "tests/flow/flow_fixture.h"
#include "tests/platform/foundation/temp_folder.h"
#include "tests/service_double_suite.h"

namespace tvx {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The host's screens, acting only when the user makes them (`perform`).
struct Performing {
    virtual ~Performing() = default;
    virtual void perform() = 0;
};
template <class StandIn>
struct Waiting : StandIn, Performing {
    void act() override {}
    void perform() override { StandIn::act(); }
};
// The liveness screen plays the capture of the session's kind (photos, or the passive kind's
// recording).
struct WaitingStandIns : KYCViewControllerProvider {
    std::shared_ptr<TVXPresentable> ocrViewController() const override { return std::make_shared<Waiting<DocumentStandIn>>(); }
    std::shared_ptr<TVXPresentable> livenessViewController() const override {
        return std::make_shared<Waiting<LivenessStandIn>>();
    }
    std::shared_ptr<TVXPresentable> resultViewController() const override {
        return std::make_shared<Waiting<ResultStandIn>>();
    }
};
struct WaitingResources : HostResources {
    std::shared_ptr<KYCViewControllerProvider> viewControllers() const override {
        return std::make_shared<WaitingStandIns>();
    }
};

// The user: acts once on each screen the flow shows, in order, and can stop on the n-th.
struct User {
    std::vector<std::string> screens;  // what it met, in order
    std::optional<std::size_t> stopAt;
    std::weak_ptr<platform::UIViewController> current;

    static std::string nameOf(const std::shared_ptr<platform::UIViewController>& screen) {
        if (std::dynamic_pointer_cast<TVXInstructionVC>(screen)) return "guide";
        if (std::dynamic_pointer_cast<TVXPreviewOCRVC>(screen)) return "preview";
        if (std::dynamic_pointer_cast<TVXOCRViewProtocol>(screen)) return "document";
        if (std::dynamic_pointer_cast<TVXNFCViewProtocol>(screen)) return "chip";
        if (std::dynamic_pointer_cast<TVXLivenessViewProtocol>(screen)) return "liveness";
        if (std::dynamic_pointer_cast<TVXResultViewProtocol>(screen)) return "result";
        return "other";
    }
    // On the document screen the user photographs each side in turn with the capture button.
    static void photograph(const std::shared_ptr<platform::UIViewController>& screen) {
        auto document = std::dynamic_pointer_cast<DocumentStandIn>(screen);
        if (!document) return;
        if (auto step = std::dynamic_pointer_cast<OCRSectionInjection>(document->injection)) photographDocument(step);
    }
    // On the built-in chip screen the user holds the card to the reader once its session is open.
    static void presentCard(const std::shared_ptr<platform::UIViewController>& screen) {
        if (!std::dynamic_pointer_cast<TVXNFCViewProtocol>(screen)) return;
        auto reader = std::dynamic_pointer_cast<testkit::SimulatedReaderBackend>(platform::NFCTagReaderBackend::current());
        if (reader && !reader->sessions.empty()) reader->sessions.back()->presentChip();
    }
    // True once the user stands on the screen it stops at.
    bool step(const std::shared_ptr<TVXSessionContext>& session) {
        auto root = flowRoot(session);
        if (!root || root->children().empty() || !root->navigationController() ||
            root->navigationController()->isBeingPresented()) {
            return false;
        }
        auto screen = root->children().front();
        if (screen->appearance() != platform::UIViewController::Appearance::appeared) return false;
        if (screen == current.lock()) {
            if (stopAt && screens.size() == *stopAt + 1) return true;
            photograph(screen);
            presentCard(screen);
            return false;
        }
        current = screen;
        screens.push_back(nameOf(screen));
        if (stopAt && screens.size() == *stopAt + 1) return true;
        photograph(screen);
        presentCard(screen);
        if (auto guide = std::dynamic_pointer_cast<TVXInstructionVC>(screen)) guide->captureButton()->tap();
        if (auto preview = std::dynamic_pointer_cast<TVXPreviewOCRVC>(screen)) preview->continueButton()->tap();
        if (auto host = std::dynamic_pointer_cast<Performing>(screen)) host->perform();
        return false;
    }
};

// What the host heard, in order.
struct Heard {
    std::vector<std::string> events;  // "tracking:<line>", "failure-result:<json>", "failure:<text>", ...
    std::optional<std::string> successJSON;
    std::optional<std::string> failureResult;
    std::optional<std::string> failure;
    std::set<std::string> pathsDuringCallback;  // the save-file service's path fields then
};

std::size_t entriesIn(const fs::path& folder) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder, ec), fs::directory_iterator()));
}
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return out;
    for (auto& entry : fs::directory_iterator(folder, ec)) out.insert(entry.path().string());
    return out;
}
// The paths of a result JSON's "photos".
std::set<std::string> photoPaths(const std::string& resultJSON) {
    std::set<std::string> out;
    auto result = json::parse(resultJSON);
    if (!result.contains("photos")) return out;
    for (auto& [key, value] : result["photos"].items()) {
        if (key != "profile_image" && value.is_string()) out.insert(value.get<std::string>());
    }
    return out;
}

class SessionEnd : public testing::WithServiceDouble<FlowTest> {
protected:
    static void SetUpTestSuite() {
        TVXDownloadImageService::shared();
        // The session result moves a liveness video into the session folder, as in the shared
        // entry object's process (whether a test before made that object or not).
        TVXSessionServices::setLivenessMediaStore(
            std::shared_ptr<TVXLivenessMediaStore>(&TVXSaveFileService::shared(), [](TVXLivenessMediaStore*) {}));
        WithServiceDouble::SetUpTestSuite();
    }
    void SetUp() override {
        platform::FileManager::shared()->setTemporaryDirectory(folders.path / "tmp");
        platform::FileManager::shared()->setCachesDirectory(folders.path / "caches");
        fs::create_directories(folders.path / "tmp");
        clock = std::make_shared<platform::VirtualClock>();
        platform::Clock::setCurrent(clock);
        platform::UIScreen::main().reset();
        FlowTest::SetUp();
        TVXBottomSheetService::shared()->reset();
        TVXOverlayService::shared()->reset();
        TVXSessionBridge::reset();
        TVXSaveFileService::shared().clearAllData();
        double_->reset();
        installEntryWiring(*session);
        TVXFlowServices::chipReadingAvailable = [] { return true; };
        // The user holds the card to the reader only when acting on the chip screen.
        installRecognisedCardChip()->script.presented = testkit::SessionScript::Presented::nothing;
        session->setClientUUID("CLIENT-1");
        session->setAPIKey("KEY").setBaseURL(double_->baseURL());
    }
    void TearDown() override {
        settle([&] { return ended(); });
        FlowTest::TearDown();
        TVXBottomSheetService::shared()->reset();
        TVXOverlayService::shared()->reset();
        TVXSessionBridge::reset();
        TVXSaveFileService::shared().clearAllData();
        platform::UIScreen::main().reset();
        platform::Clock::setCurrent(nullptr);
        platform::MainQueue::shared().reset();
        platform::FileManager::shared()->setTemporaryDirectory(std::nullopt);
        platform::FileManager::shared()->setCachesDirectory(std::nullopt);
    }

    bool settle(const std::function<bool()>& done, double realSeconds = 20) {
        return settleMainQueue(done, realSeconds);
    }
    // The session is over for the host: no flow, no cleanup under way.
    bool flowDown() { return !session->isCleaningUp() && !host->presentedViewController() && !session->isInSdk(); }
    bool ended() { return flowDown() && platform::URLSession::unfinishedTaskCount() == 0; }
    // Ends, waits for answers still on their way, then lets the clock run past every timer the
    // teardown set (its 2 s guard).
    void settleEnd() {
        ASSERT_TRUE(settle([&] { return ended(); }));
        auto& main = platform::MainQueue::shared();
        main.advance(platform::seconds(2.5));
        // A worker still finishing a frame when the session ended hands its answer, which no one
        // hears any more, to the main queue: let such answers land before the queue is checked.
        settle([] { return false; }, 0.3);
        main.drain();
    }

    void listen(Heard& heard) {
        auto paths = [&heard] {
            auto& files = TVXSaveFileService::shared();
            for (auto p : {files.urlFrontImage(), files.urlBackImage(), files.urlSelfieImage(),
                           files.urlProfileImage(), files.urlLivenessVideo()}) {
                if (!p.empty() && fs::exists(p)) heard.pathsDuringCallback.insert(p);
            }
        };
        session->inject(std::make_shared<WaitingResources>());
        session->onTracking([&heard](const std::string& line) { heard.events.push_back("tracking:" + line.substr(0, line.find('|', 8))); })
            .onEKYCFailure(
                [&heard, paths](const std::optional<std::string>& r) {
                    heard.failureResult = r.value_or("<none>");
                    heard.events.push_back("failure-result");
                    paths();
                },
                [&heard](const std::string& m) {
                    heard.failure = m;
                    heard.events.push_back("failure");
                })
            .onEKYCSuccess([&heard, paths](const std::string& json) {
                heard.successJSON = json;
                heard.events.push_back("success");
                paths();
            });
    }

    // The SDK left nothing behind: no screen, no task or timer, no temporary liveness file, no
    // session answer, and in the session folder only files the host was told about.
    void expectNothingLeft(const std::set<std::string>& reachable) {
        EXPECT_FALSE(host->presentedViewController());
        EXPECT_EQ(window->rootViewController(), host);
        ASSERT_EQ(window->subviews().size(), 1u);
        EXPECT_EQ(window->subviews().front(), host->view());
        std::size_t windows = 0;
        for (auto& scene : platform::UIApplication::shared().connectedScenes()) windows += scene->windows().size();
        EXPECT_EQ(windows, 1u);
        EXPECT_TRUE(platform::MainQueue::shared().isIdle());
        EXPECT_EQ(platform::URLSession::unfinishedTaskCount(), 0u);
        EXPECT_EQ(entriesIn(folders.path / "tmp"), 0u);
        for (auto& file : filesIn(sessionFolder())) EXPECT_TRUE(reachable.count(file)) << file;
        EXPECT_FALSE(session->sessionResponse());
        EXPECT_FALSE(session->network()->sessionAnswer());
        EXPECT_FALSE(session->currentCoordinator());
        EXPECT_FALSE(session->isInSdk());
    }
    fs::path sessionFolder() const { return TVXSaveFileService::shared().sessionFolder(); }

    // A whole session that ends with success; returns what the host heard.
    Heard fullSession(User& user) {
        Heard heard;
        listen(heard);
        session->start(host);
        EXPECT_TRUE(settle([&] {
            user.step(session);
            // Never a second flow on the host's screen.
            std::size_t flows = 0;
            for (auto top = host->presentedViewController(); top; top = top->presentedViewController()) {
                if (auto nav = std::dynamic_pointer_cast<platform::UINavigationController>(top)) {
                    flows += std::dynamic_pointer_cast<TVXRootVC>(nav->topViewController()) != nullptr;
                }
            }
            EXPECT_LE(flows, 1u);
            return heard.successJSON.has_value() || heard.failure.has_value();
        }));
        settleEnd();
        return heard;
    }

    TempFolder folders;
    std::shared_ptr<platform::VirtualClock> clock;
};

// Where in the flow the session is ended; each kind of point, with and without an error, is a
// test of its own so that the runs spread over the shards.
enum class Stretch { beforeTheFlow, onTheScreens, duringTheUploads };
struct EndAt {
    Stretch stretch;
    bool withError;
};

void PrintTo(const EndAt& at, std::ostream* out) {
    const char* const stretches[] = {"before the flow", "on the screens", "during the uploads"};
    *out << stretches[static_cast<int>(at.stretch)] << (at.withError ? ", with an error" : ", without a report");
}

class SessionEndAt : public SessionEnd, public ::testing::WithParamInterface<EndAt> {};

TEST_P(SessionEndAt, EveryPointThenAFullSession) {
    const Stretch stretch = GetParam().stretch;
    const bool withError = GetParam().withError;
    // The flow as it is: its screens and uploads, from one whole session.
    User probe;
    Heard whole = fullSession(probe);
    ASSERT_TRUE(whole.successJSON) << whole.failure.value_or("");
    std::vector<std::string> uploads;
    for (auto& entry : double_->requestLog()) {
        std::string path = entry.value("path", "");
        if (entry.value("method", "") == "POST" && path != "/init_session") uploads.push_back(path);
    }
    ASSERT_GE(probe.screens.size(), 4u);
    ASSERT_GE(uploads.size(), 3u);
    double_->reset();

    struct Point {
        std::string name;
        std::function<void(User&)> reach;  // runs after start(), returns standing at the point
        bool flowShown;
    };
    std::vector<Point> points;
    if (stretch == Stretch::beforeTheFlow) {
        points.push_back({"right after start", [](User&) {}, false});
        points.push_back({"session answer in flight",
                          [&](User&) {
                              ASSERT_TRUE(settle([&] { return double_->requestsTo("/init_session").size() == 1; }));
                          },
                          false});
        points.push_back({"after the session answer's tracking line", nullptr, false});
    }
    for (std::size_t i = 0; stretch == Stretch::onTheScreens && i < probe.screens.size(); ++i) {
        points.push_back({"on screen " + std::to_string(i) + " (" + probe.screens[i] + ")",
                          [&, i](User& user) {
                              user.stopAt = i;
                              ASSERT_TRUE(settle([&] { return user.step(session); }));
                              EXPECT_EQ(user.screens.back(), probe.screens[i]);
                          },
                          true});
    }
    for (std::size_t i = 0; stretch == Stretch::duringTheUploads && i < uploads.size(); ++i) {
        points.push_back({"during the upload to " + uploads[i],
                          [&, upload = uploads[i]](User& user) {
                              ASSERT_TRUE(settle([&] {
                                  user.step(session);
                                  return double_->requestsTo(upload).size() == 1;
                              }));
                          },
                          true});
    }

    for (const auto& point : points) {
        {
            SCOPED_TRACE(point.name + (withError ? ", with an error" : ", without a report"));
            double_->reset();
            // An answer in flight is held until the session is over.
            if (point.name == "session answer in flight") {
                double_->setScenario(Json{{"/init_session", Json{{"hold", "answer"}}}});
            }
            if (point.name.rfind("during the upload to ", 0) == 0) {
                double_->setScenario(Json{{point.name.substr(21), Json{{"hold", "answer"}}}});
            }
            const auto filesBefore = filesIn(sessionFolder());
            Heard heard;
            listen(heard);
            auto end = [this, withError] {
                if (withError) {
                    session->endSDK(std::string("Stopped by host"));
                } else {
                    session->endSDK();
                }
            };
            std::size_t heardBefore = 0;
            bool endedFromTracking = false;
            if (point.name == "after the session answer's tracking line") {
                // The host hears the session open (off the main thread) and ends it on the main
                // queue, before the flow comes up.
                session->onTracking([&](const std::string& line) {
                    heard.events.push_back("tracking:" + line.substr(0, line.find('|', 8)));
                    if (line.rfind("success|session|", 0) != 0) return;
                    platform::MainQueue::shared().async([&] {
                        heardBefore = heard.events.size();
                        EXPECT_FALSE(host->presentedViewController());
                        end();
                        endedFromTracking = true;
                    });
                });
            }
            User user;
            session->start(host);
            if (point.name == "after the session answer's tracking line") {
                ASSERT_TRUE(settle([&] { return endedFromTracking; }));
                EXPECT_EQ(heard.events.front(), "tracking:success|session");
            } else {
                point.reach(user);
                heardBefore = heard.events.size();
                end();
                // A held answer comes once the session is over.
                ASSERT_TRUE(settle([&] { return flowDown(); }));
                double_->release("answer");
            }
            settleEnd();

            // The callbacks: nothing after a plain end; after an end with an error exactly the
            // two failure callbacks, with the flow's result once the flow is shown and with the
            // session information before.
            std::vector<std::string> after(heard.events.begin() + heardBefore, heard.events.end());
            std::set<std::string> reachable = filesBefore;
            if (!withError) {
                EXPECT_TRUE(after.empty()) << after.front();
            } else {
                EXPECT_EQ(after, (std::vector<std::string>{"failure-result", "failure"}));
                EXPECT_EQ(heard.failure, "Stopped by host");
                ASSERT_TRUE(heard.failureResult);
                if (point.flowShown) {
                    auto result = json::parse(*heard.failureResult);
                    EXPECT_TRUE(result.contains("session")) << *heard.failureResult;
                    EXPECT_TRUE(result.contains("photos")) << *heard.failureResult;
                    for (auto& p : photoPaths(*heard.failureResult)) reachable.insert(p);
                    for (auto& p : heard.pathsDuringCallback) reachable.insert(p);
                } else {
                    // The session information: the session's identifier once its answer came.
                    auto info = json::parse(*heard.failureResult);
                    EXPECT_EQ(info.value("clientUUID", ""), "CLIENT-1");
                    EXPECT_EQ(info.contains("sessionId"), point.name == "after the session answer's tracking line");
                    EXPECT_EQ(info.size(), info.contains("sessionId") ? 2u : 1u);
                }
            }
            EXPECT_FALSE(heard.successJSON);
            expectNothingLeft(reachable);

            // The next session runs whole.
            double_->setScenario(Json{{"/init_session", nullptr}});
            User next;
            Heard second = fullSession(next);
            ASSERT_TRUE(second.successJSON) << second.failure.value_or("");
            EXPECT_EQ(next.screens, probe.screens);
            EXPECT_EQ(second.events.front(), "tracking:success|session");
            reachable = filesIn(sessionFolder());
            for (auto& p : photoPaths(*second.successJSON)) EXPECT_TRUE(reachable.count(p)) << p;
            expectNothingLeft(reachable);
            // A start ended at once may not have sent its request.
            const auto starts = double_->requestsTo("/init_session").size();
            EXPECT_TRUE(starts == 2 || (starts == 1 && point.name == "right after start")) << starts;
            EXPECT_EQ(testkit::violationsText(double_->requestLog()), "");
        }
    }
}

std::string endAtName(const ::testing::TestParamInfo<EndAt>& info) {
    const char* const stretches[] = {"BeforeTheFlow", "OnTheScreens", "DuringTheUploads"};
    return std::string(stretches[static_cast<int>(info.param.stretch)]) +
           (info.param.withError ? "WithAnError" : "WithoutAReport");
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEndAt,
                         ::testing::Values(EndAt{Stretch::beforeTheFlow, false}, EndAt{Stretch::beforeTheFlow, true},
                                           EndAt{Stretch::onTheScreens, false}, EndAt{Stretch::onTheScreens, true},
                                           EndAt{Stretch::duringTheUploads, false},
                                           EndAt{Stretch::duringTheUploads, true}),
                         endAtName);

TEST_F(SessionEnd, TheFilesASessionLeavesAreTheOnesItReported) {
    for (const bool video : {false, true}) {
        SCOPED_TRACE(video ? "video liveness" : "photo liveness");
        double_->setScenario(Json{{"/init_session", Json{{"merge", Json{{"sdk_config", Json{{"liveness_type", video ? 1 : 0}}}}}}}});
        const auto before = filesIn(sessionFolder());

        // A whole session: the result's photo paths and, while the host's callback runs, the path
        // fields (the chip's face picture among them) name every file it left in the session folder.
        User user;
        Heard heard = fullSession(user);
        ASSERT_TRUE(heard.successJSON) << heard.failure.value_or("");
        auto reported = photoPaths(*heard.successJSON);
        for (auto& p : heard.pathsDuringCallback) reported.insert(p);
        auto left = filesIn(sessionFolder());
        for (auto& p : before) left.erase(p);
        EXPECT_EQ(left, reported);
        std::set<std::string> kinds;
        for (auto& p : left) kinds.insert(fs::path(p).filename().string().substr(0, 6));
        EXPECT_TRUE(kinds.count("profil"));
        EXPECT_EQ(kinds.count("video_"), video ? 1u : 0u);
        EXPECT_EQ(json::parse(*heard.successJSON)["photos"].contains("videoFilePath"), video);
        EXPECT_EQ(entriesIn(folders.path / "tmp"), 0u);

        // A session ended without a report on its result screen (its video already moved into the
        // session folder) leaves no file there.
        const auto kept = filesIn(sessionFolder());
        heard = Heard{};
        listen(heard);
        User stopper;
        stopper.stopAt = user.screens.size() - 1;
        session->start(host);
        ASSERT_TRUE(settle([&] { return stopper.step(session); }));
        EXPECT_EQ(stopper.screens.back(), "result");
        session->endSDK();
        settleEnd();
        EXPECT_EQ(filesIn(sessionFolder()), kept);
        EXPECT_EQ(entriesIn(folders.path / "tmp"), 0u);
    }

    // Clearing all data removes them all.
    TVXSaveFileService::shared().clearAllData();
    EXPECT_FALSE(fs::exists(sessionFolder()));
}

TEST_F(SessionEnd, TwentySessionsInOneProcessReturnToTheirLevel) {
    auto count = [](const char* folder) { return entriesIn(fs::path("/proc/self") / folder); };
    struct Level {
        std::size_t descriptors, threads, temporary, unreported;
        bool operator==(const Level&) const = default;
    };
    std::set<std::string> reported;
    auto level = [&] {
        std::size_t unreported = 0;
        for (auto& file : filesIn(sessionFolder())) unreported += !reported.count(file);
        return Level{count("fd"), count("task"), entriesIn(folders.path / "tmp"), unreported};
    };
    std::optional<Level> first;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        User user;
        Heard heard = fullSession(user);
        ASSERT_TRUE(heard.successJSON) << heard.failure.value_or("");
        for (auto& p : photoPaths(*heard.successJSON)) reported.insert(p);
        for (auto& p : heard.pathsDuringCallback) reported.insert(p);
        Level now = level();
        if (!first) {
            first = now;
            EXPECT_EQ(now.temporary, 0u);
            EXPECT_EQ(now.unreported, 0u);
            continue;
        }
        EXPECT_EQ(now.descriptors, first->descriptors);
        EXPECT_EQ(now.threads, first->threads);
        EXPECT_EQ(now.temporary, first->temporary);
        EXPECT_EQ(now.unreported, first->unreported);
    }
    EXPECT_EQ(filesIn(sessionFolder()).size(), reported.size());
    TVXSaveFileService::shared().clearAllData();
    EXPECT_EQ(entriesIn(sessionFolder()), 0u);
}

TEST_F(SessionEnd, AThrowingCallbackStopsNoOtherStepOfTheEndAndItsExceptionGoesOnAfter) {
    struct HostFault : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    struct Case {
        const char* name;
        bool success;                      // the flow succeeds, else the host ends it with an error
        std::set<std::string> throwing;    // the callbacks that throw, named as they are heard
        std::vector<std::string> heardAtTheEnd;
        const char* goesOn;                // what the exception that reaches the host says
    };
    const std::vector<std::string> successEnd{"tracking:success|result", "entity", "success"};
    const std::vector<std::string> failureEnd{"failure-result", "failure"};
    const Case cases[] = {
        {"the result's tracking line throws", true, {"tracking:success|result"}, successEnd, "tracking:success|result"},
        {"the success entity callback throws", true, {"entity"}, successEnd, "entity"},
        {"the success text callback throws", true, {"success"}, successEnd, "success"},
        {"both success callbacks throw", true, {"entity", "success"}, successEnd, "entity"},
        {"the failure result callback throws", false, {"failure-result"}, failureEnd, "failure-result"},
        {"the failure text callback throws", false, {"failure"}, failureEnd, "failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double_->reset();
        std::vector<std::string> heard;
        auto hear = [&heard, &c](const std::string& event) {
            heard.push_back(event);
            if (c.throwing.count(event)) throw HostFault(event);
        };
        session->inject(std::make_shared<WaitingResources>());
        session->setFlow(KYCFlow::ocr());
        session->onTracking([hear](const std::string& line) {
                   if (line.rfind("success|result|", 0) == 0) hear("tracking:success|result");
               })
            .onEKYCFailure([hear](const std::optional<std::string>&) { hear("failure-result"); },
                           [hear](const std::string&) { hear("failure"); })
            .onEKYCSuccess([hear](std::shared_ptr<EKYCEntity>) { hear("entity"); })
            .onEKYCSuccess([hear](const std::string&) { hear("success"); });
        session->start(host);

        // The user goes through the document step (its section held by the flow until the end),
        // and on to the end or, in the failure cases, the host ends the session on the camera.
        std::shared_ptr<TVXRootCoordinator> coordinator;
        User user;
        std::optional<std::string> goesOn;
        bool sectionsCleanedFirst = false;
        std::vector<std::string> heardFirst;
        try {
            settle([&] {
                if (!coordinator)
                    coordinator = std::dynamic_pointer_cast<TVXRootCoordinator>(session->currentCoordinator());
                if (!c.success && coordinator && coordinator->currentOCRInjection()) {
                    session->endSDK(std::string("Stopped by host"));
                    return true;
                }
                user.step(session);
                return false;
            });
            settle([] { return false; }, 5);
        } catch (const HostFault& fault) {
            goesOn = fault.what();
            heardFirst = heard;
            sectionsCleanedFirst = coordinator && !coordinator->currentOCRInjection();
        }
        ASSERT_TRUE(coordinator);
        // Every step of the end ran before the exception came out of the main queue.
        EXPECT_EQ(goesOn, c.goesOn);
        EXPECT_EQ(heardFirst, c.heardAtTheEnd);
        EXPECT_TRUE(sectionsCleanedFirst);
        // And the session has ended as it would have without a throw.
        EXPECT_TRUE(settle([&] { return ended(); }));
        EXPECT_EQ(heard, c.heardAtTheEnd);
        EXPECT_FALSE(session->currentCoordinator());
    }
}

}  // namespace
}  // namespace tvx
