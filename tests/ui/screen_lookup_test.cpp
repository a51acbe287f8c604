// The screen helpers fed from the application's scenes and a navigation bar of the platform.
#include "core/constants.h"
#include "tests/ui/ui_kit_fixture.h"
#include "ui/screen_lookup.h"

using namespace tvx;
using namespace tvx::platform;

namespace {
struct ScreenLookupTest : UIKitTest {
    void SetUp() override {
        UIKitTest::SetUp();
        UIDevice::current().reset();
        TVXScreenLookup::installScreenSource();
        TVXConstants::resetBarHeights();
    }
    void TearDown() override {
        UIDevice::current().reset();
        UIScreen::main().reset();
        TVXConstants::resetBarHeights();
        UIKitTest::TearDown();
    }
};
}  // namespace

TEST_F(ScreenLookupTest, AnActiveScenesStatusBarGivesTheHeight) {
    UIScreen::main().setBounds({0, 0, 375, 812});
    auto scene = UIApplication::shared().connectScene();
    scene->statusBarHeight = 47;
    EXPECT_EQ(TVXConstants::statusBarHeight(), 47);  // the table would say 44

    // An inactive scene listed first is passed over from version 16, taken before it.
    UIApplication::shared().reset();
    UIApplication::shared().connectScene(UISceneActivationState::background)->statusBarHeight = 30;
    UIApplication::shared().connectScene()->statusBarHeight = 47;
    TVXConstants::resetBarHeights();
    EXPECT_EQ(TVXConstants::statusBarHeight(), 47);
    UIDevice::current().systemMajorVersion = 15;
    TVXConstants::resetBarHeights();
    EXPECT_EQ(TVXConstants::statusBarHeight(), 30);

    // No scene: the table.
    UIDevice::current().reset();
    UIApplication::shared().reset();
    TVXConstants::resetBarHeights();
    EXPECT_EQ(TVXConstants::statusBarHeight(), 44);
}

TEST_F(ScreenLookupTest, TheNavigationBarHeightIsAPlatformBars) {
    EXPECT_EQ(TVXConstants::navigationBarHeight(), 44);
    UIDevice::current().userInterfaceIdiom = UIUserInterfaceIdiom::pad;
    TVXConstants::resetBarHeights();
    EXPECT_EQ(TVXConstants::navigationBarHeight(), 50);
}
