#pragma once
// Delivery of a change of the system's light or dark appearance through a view tree.

#include <optional>

#include "platform/ui/view.h"

namespace tvx::platform {

// Tells every view under `root` (and the screen whose root view it is) that follows the system's
// appearance, i.e. has no style override on itself, its screen or above, that its appearance
// changed. With a known previous style, views whose style did not change are skipped.
void deliverAppearanceChange(UIView& root, std::optional<UIUserInterfaceStyle> previousSystemStyle);

}  // namespace tvx::platform
