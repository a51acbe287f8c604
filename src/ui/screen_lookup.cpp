/*
 * Registers two providers with TVXConstants. The first describes the screen from the connected
 * scenes, the main screen and the device. The second returns the height of a navigation bar built
 * for measuring.
 */
#include "ui/screen_lookup.h"

#include "core/constants.h"

namespace tvx {

using namespace platform;

void TVXScreenLookup::installScreenSource() {
    TVXConstants::setScreenSource([] {
        TVXScreenDescription d;
        const auto& scenes = UIApplication::shared().connectedScenes();
        // Uses the first scene's screen bounds, or the main screen when no scene is connected.
        CGRect b = scenes.empty() ? UIScreen::main().bounds() : scenes.front()->screen().bounds();
        CGRect m = UIScreen::main().bounds();
        d.bounds = {b.width(), b.height()};
        d.mainScreenBounds = {m.width(), m.height()};
        d.isPad = UIDevice::current().userInterfaceIdiom == UIUserInterfaceIdiom::pad;
        d.systemMajorVersion = UIDevice::current().systemMajorVersion;
        for (const auto& scene : scenes) {
            std::optional<double> statusBar;
            if (scene->statusBarHeight) statusBar = *scene->statusBarHeight;
            // One entry per scene: whether it is foreground-active, plus its status bar height
            // when the scene reports one.
            d.scenes.push_back({scene->activationState == UISceneActivationState::foregroundActive, statusBar});
        }
        return d;
    });
    // A navigation controller that is never shown lends its bar, set up as the flow's bars are.
    TVXConstants::setNavigationBarSource([] {
        auto navigation = std::make_shared<UINavigationController>();
        auto& bar = navigation->navigationBar;
        // From major version 15 on, all three bar appearances get the default background, so the
        // bar is measured with that look.
        if (UIDevice::current().systemMajorVersion >= 15) {
            UINavigationBarAppearance appearance;
            appearance.configureWithDefaultBackground();
            bar.standardAppearance = appearance;
            bar.scrollEdgeAppearance = appearance;
            bar.compactAppearance = appearance;
        }
        // Large titles everywhere except iPad, which changes the height returned.
        bar.prefersLargeTitles = UIDevice::current().userInterfaceIdiom != UIUserInterfaceIdiom::pad;
        return static_cast<double>(bar.height);
    });
}

namespace {
// The framework's screen helpers read the headless screens from the moment the library loads.
const bool installed = (TVXScreenLookup::installScreenSource(), true);
}  // namespace

}  // namespace tvx
