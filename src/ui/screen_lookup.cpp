#include "ui/screen_lookup.h"

#include "core/constants.h"

namespace tvx {

using namespace platform;

void TVXScreenLookup::installScreenSource() {
    TVXConstants::setScreenSource([] {
        TVXScreenDescription d;
        const auto& scenes = UIApplication::shared().connectedScenes();
        CGRect b = scenes.empty() ? UIScreen::main().bounds() : scenes.front()->screen().bounds();
        CGRect m = UIScreen::main().bounds();
        d.bounds = {b.width(), b.height()};
        d.mainScreenBounds = {m.width(), m.height()};
        d.isPad = UIDevice::current().userInterfaceIdiom == UIUserInterfaceIdiom::pad;
        d.systemMajorVersion = UIDevice::current().systemMajorVersion;
        return d;
    });
}

namespace {
// The framework's screen helpers read the headless screens from the moment the library loads.
const bool installed = (TVXScreenLookup::installScreenSource(), true);
}  // namespace

}  // namespace tvx
