#pragma once
// The texts a window shows, and the ones among them that are localization keys: a screen whose
// language table lacks a key shows the key itself.

#include <set>
#include <string>

#include "platform/foundation/bundle.h"
#include "platform/ui/view.h"

namespace demo {

// Every text drawn under `root` and not hidden: labels, button titles, text fields and their
// placeholders.
std::set<std::string> shownTexts(const tvx::platform::UIView& root);

// Every key of the bundle's tables, in all its languages.
std::set<std::string> localizationKeys(const tvx::platform::Bundle& bundle);

// The texts that are keys: one of `keys`, or a word shaped like one (lower-case words joined by
// underscores, such as "key_next"). The words "true" and "false" are not counted: the result
// screen shows the service's answers as they came, and "false" is also a key.
std::set<std::string> keysShownAsText(const std::set<std::string>& texts, const std::set<std::string>& keys);

}  // namespace demo
