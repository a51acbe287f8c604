/*
 * Drives the alert service against a key window whose root controller presents each alert, plus a
 * permission double and a fake session installed for each test. Each test calls a service method
 * and pumps the main loop so the presentation runs. It then reads the alert the root presents,
 * taps its buttons by title, and checks the handlers, the session endings and the opened URLs.
 */
#include "platform/ui/lookup.h"
#include "services/alert_service.h"
#include "tests/ui/fake_session.h"
#include "tests/ui/ui_kit_fixture.h"

using namespace tvx;
using namespace tvx::platform;

namespace {
// Permission double: the camera starts undecided and the library limited. Each camera request
// counts as a prompt and answers at once with grant, which stays false unless a test sets it.
struct Perms : PermissionService {
    TVXAuthorizationStatus camera = TVXAuthorizationStatus::notDetermined;
    TVXAuthorizationStatus library = TVXAuthorizationStatus::limited;
    bool grant = false;
    int prompts = 0;
    TVXAuthorizationStatus cameraStatus() override { return camera; }
    TVXAuthorizationStatus libraryStatus() override { return library; }
    void requestCameraPermission(std::function<void(bool)> c) override {
        ++prompts;
        c(grant);
    }
};

struct AlertTest : UIKitTest {
    void SetUp() override {
        UIKitTest::SetUp();
        root = std::make_shared<UIViewController>();
        makeKeyWindow(root);
        service = std::make_shared<TVXAlertService>();
        perms = std::make_shared<Perms>();
        service->setPermissionService(perms);
        session = std::make_shared<FakeSession>();
        // Installed globally so the service can end the session. TearDown uninstalls it so no test
        // sees another test's session.
        TVXSession::install(session);
    }
    void TearDown() override {
        TVXSession::install(nullptr);
        UIKitTest::TearDown();
    }
    // The alert the root presents now, or null when nothing, or something other than an alert, is
    // shown.
    std::shared_ptr<UIAlertController> alert() {
        return std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
    }
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<TVXAlertService> service;
    std::shared_ptr<Perms> perms;
    std::shared_ptr<FakeSession> session;
};
}  // namespace

TEST_F(AlertTest, ConfirmAlertAndCustomButtons) {
    std::vector<TVXAlertService::AlertHandler> answers;
    // A null presenter still presents on the key window's root. With no cancel title, the alert
    // has just the one button.
    service->show(nullptr, "t", "m", "Yes", std::nullopt, [&](auto h) { answers.push_back(h); });
    pump(1);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->actions().size(), 1u);
    alert()->tapAction("Yes");
    pump(1);
    EXPECT_EQ(answers, std::vector<TVXAlertService::AlertHandler>{TVXAlertService::AlertHandler::confirm});

    int first = 0;
    // Three buttons but one handler. Tapping the cancel button "c" must not run the first button's
    // handler.
    service->customShow(root, "t", std::nullopt,
                        {{"a", UIAlertActionStyle::defaultStyle}, {"b", UIAlertActionStyle::defaultStyle},
                         {"c", UIAlertActionStyle::cancel}},
                        {[&] { ++first; }});
    pump(1);
    alert()->tapAction("c");
    pump(1);
    EXPECT_EQ(first, 0);

    service->showAlertOpenSetting("t", "m", "Go", "No", nullptr, [&](auto h) {
        answers.push_back(h);
        EXPECT_TRUE(UIApplication::shared().openedURLs.empty());  // reported before the settings open
    });
    pump(1);
    alert()->tapAction("Go");
    pump(1);
    EXPECT_EQ(UIApplication::shared().openedURLs, std::vector<std::string>{"app-settings:"});
}

// After the reset there is no window to present on. The show handler is never called, while the
// environment picker answers at once with no environment.
TEST_F(AlertTest, NoPresenterShowsNothing) {
    UIApplication::shared().reset();
    bool called = false;
    service->show(nullptr, "t", "m", "OK", "Cancel", [&](auto) { called = true; });
    std::optional<TVXEnvironment> env = TVXEnvironment::staging;
    bool answered = false;
    service->showPopupEnvironment(nullptr, [&](auto e) {
        env = e;
        answered = true;
    });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(env);
    EXPECT_FALSE(called);
}

TEST_F(AlertTest, RefusedCameraEndsTheSessionAndOffersSettings) {
    std::vector<bool> answers;
    // Undecided camera: the service prompts once, gets a refusal and answers false synchronously.
    // Ending the session and presenting the alert wait for the main loop.
    service->checkAvailability(TVXAlertService::PermissionType::camera, [&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(perms->prompts, 1);
    pump(1);
    EXPECT_EQ(session->endings, std::vector<std::string>{"You must allow the app for using the camera"});
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title, "Permission Denied");
    EXPECT_TRUE(service->checkAvailability(TVXAlertService::PermissionType::library));  // limited counts
    // Once the camera is authorized, the check succeeds without a callback.
    perms->camera = TVXAuthorizationStatus::authorized;
    EXPECT_TRUE(service->checkAvailability(TVXAlertService::PermissionType::camera));
}

TEST_F(AlertTest, RefusalWithAFlowWaitsForItsScreenToLeave) {
    auto flowRoot = std::make_shared<UIViewController>();
    flowRoot->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    root->present(flowRoot, false);
    pump(1);
    struct Coordinator : TVXRootCoordinating {
        std::shared_ptr<EKYCEntity> finalResult() override { return nullptr; }
        void cleanupSections() override {}
        void removeAllScreens() override {}
        void clearSubscriptions() override {}
    };
    session->coordinator = std::make_shared<Coordinator>();
    // The bridge points the service at the flow's full-screen root. The session ends within half a
    // second, but the settings alert waits until that screen is dismissed and then appears on the
    // root.
    TVXSessionBridge::flowRootScreen = [flowRoot] { return flowRoot; };
    perms->camera = TVXAuthorizationStatus::denied;
    service->checkAvailability(TVXAlertService::PermissionType::camera, nullptr);
    pump(0.5);
    EXPECT_EQ(session->endings.size(), 1u);
    EXPECT_FALSE(std::dynamic_pointer_cast<UIAlertController>(flowRoot->presentedViewController()));
    flowRoot->dismiss(false);
    pump(1);
    EXPECT_TRUE(alert());
}

// The OCR picker offers three choices and reports the type of the tapped title. The environment
// picker maps its titles to environments in the same way.
TEST_F(AlertTest, PickersOfferTheirChoices) {
    std::vector<TVXOCRType> picked;
    service->chooseOcr(root, [&](TVXOCRType t) { picked.push_back(t); });
    pump(1);
    ASSERT_EQ(alert()->actions().size(), 3u);
    alert()->tapAction("Passport");
    pump(1);
    EXPECT_EQ(picked, std::vector<TVXOCRType>{TVXOCRType::passport});
    std::optional<TVXEnvironment> env;
    service->showPopupEnvironment(root, [&](auto e) { env = e; });
    pump(1);
    alert()->tapAction("staging");
    pump(1);
    EXPECT_EQ(env, TVXEnvironment::staging);
}
