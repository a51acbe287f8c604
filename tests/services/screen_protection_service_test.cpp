/*
 * Tests the screen-protection service, with a fake session whose response carries the
 * screenshot-blocking setting. Only a setting of true activates protection. The window's layer is
 * then hosted under a secure text field's layer, and disable() puts it back on the display layer.
 * While protection is on and the session is in the SDK, capture changes show or remove a blur view
 * with a message.
 */
#include "services/screen_protection_service.h"
#include "tests/ui/fake_session.h"
#include "tests/ui/ui_kit_fixture.h"

using namespace tvx;
using namespace tvx::platform;

namespace {
struct ProtectionTest : UIKitTest {
    void SetUp() override {
        UIKitTest::SetUp();
        session = std::make_shared<FakeSession>();
        TVXSession::install(session);
        window = makeKeyWindow(std::make_shared<UIViewController>());
        service = std::make_shared<TVXScreenProtectionService>();
    }
    void TearDown() override {
        // The service is released while the fake session is still installed.
        service.reset();
        TVXSession::install(nullptr);
        UIKitTest::TearDown();
    }
    void blocking(std::optional<bool> on) {
        SDKSessionResponse r;
        // nullopt leaves the setting absent from the response.
        r.sdkConfig.isBlockScreenshot = on;
        session->response = r;
    }
    std::shared_ptr<FakeSession> session;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<TVXScreenProtectionService> service;
};
}  // namespace

TEST_F(ProtectionTest, SettingOffOrAbsentLeavesTheWindowAlone) {
    // The first enable runs before any response exists. Then the setting is absent, then false.
    // None of the three activates protection or adds a subview.
    service->enable();
    blocking(std::nullopt);
    service->enable();
    blocking(false);
    service->enable();
    EXPECT_FALSE(service->isProtectionActive);
    EXPECT_EQ(window->layer()->superlayer(), UIScreen::main().displayLayer());
    EXPECT_EQ(window->subviews().size(), 1u);
}

TEST_F(ProtectionTest, RehostsTheWindowLayerAndPutsItBack) {
    blocking(true);
    service->enable();
    // Enabling twice still adds only one secure text field to the window.
    service->enable();
    EXPECT_TRUE(service->isProtectionActive);
    ASSERT_TRUE(service->secureTextField);
    EXPECT_TRUE(service->secureTextField->isSecureTextEntry);
    EXPECT_EQ(window->layer()->superlayer(), service->secureTextField->layer()->sublayers().back());
    int fields = 0;
    for (auto& v : window->subviews()) fields += std::dynamic_pointer_cast<UITextField>(v) ? 1 : 0;
    EXPECT_EQ(fields, 1);
    EXPECT_EQ(service->blockingScreenMessage, "key_not_recording");
    service->disable();
    service->isProtectionActive = false;
    EXPECT_EQ(window->layer()->superlayer(), UIScreen::main().displayLayer());
    EXPECT_EQ(window->subviews().size(), 1u);
    // disable() also removes the service's observer of capture changes.
    EXPECT_EQ(UIScreen::main().capturedObserverCount(), 0u);
}

TEST_F(ProtectionTest, CaptureDuringAFlowShowsTheBlockingView) {
    blocking(true);
    session->inSdk = true;
    UIScreen::main().setCaptured(true);
    // The screen is already captured when protection starts, so the blur view appears without
    // waiting for a change.
    service->enable();  // already captured: shown at once
    ASSERT_TRUE(service->blurView);
    EXPECT_EQ(service->blurView->superview(), window);
    // Capture ending removes the blur view, and capture starting again brings it back.
    UIScreen::main().setCaptured(false);
    EXPECT_FALSE(service->blurView);
    UIScreen::main().setCaptured(true);
    ASSERT_TRUE(service->blurView);
    auto label = std::dynamic_pointer_cast<UILabel>(service->blurView->contentView()->subviews().front());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->font, UIFont::boldSystemFont(20));
    // Teardown leaves nothing of the framework on the window.
    service->disable();
    EXPECT_EQ(window->subviews().size(), 1u);
    session->inSdk = false;
    UIScreen::main().setCaptured(false);
    UIScreen::main().setCaptured(true);
    // After disable, with the session outside the SDK, a new capture shows no blur view.
    EXPECT_FALSE(service->blurView);
}
