#include "screen_texts.h"

#include <cctype>

#include "platform/ui/controls.h"

namespace demo {

using namespace tvx::platform;

namespace {

void collect(const UIView& view, std::set<std::string>& texts) {
    if (view.isHidden() || view.alpha() <= 0) return;
    if (const auto* label = dynamic_cast<const UILabel*>(&view)) {
        if (label->text && !label->text->empty()) texts.insert(*label->text);
    } else if (const auto* field = dynamic_cast<const UITextField*>(&view)) {
        if (!field->text.empty()) texts.insert(field->text);
        else if (field->placeholder && !field->placeholder->empty()) texts.insert(*field->placeholder);
    } else if (const auto* button = dynamic_cast<const UIButton*>(&view)) {
        // A title drawn by the button itself (its label, when in the tree, is collected below).
        if (auto title = button->title(); title && !title->empty()) texts.insert(*title);
    }
    for (const auto& subview : view.subviews())
        if (subview) collect(*subview, texts);
}

bool shapedLikeKey(const std::string& text) {
    bool underscore = false;
    for (unsigned char c : text) {
        if (c == '_') underscore = true;
        else if (!(std::islower(c) || std::isdigit(c) || std::isupper(c))) return false;
    }
    return underscore && !text.empty() && text.front() != '_' && text.back() != '_' &&
           std::islower(static_cast<unsigned char>(text.front()));
}

}  // namespace

std::set<std::string> shownTexts(const UIView& root) {
    std::set<std::string> texts;
    collect(root, texts);
    return texts;
}

std::set<std::string> localizationKeys(const Bundle& bundle) {
    std::set<std::string> keys;
    for (const auto& language : bundle.localizations())
        if (auto table = bundle.stringsTable("Localizable", language))
            for (const auto& [key, value] : *table) keys.insert(key);
    return keys;
}

// The service's own words for a yes or no: the result screen shows them as they came ("Is Live:"
// false), although "false" is also the key of the verdict's text.
bool serviceWord(const std::string& text) { return text == "true" || text == "false"; }

std::set<std::string> keysShownAsText(const std::set<std::string>& texts, const std::set<std::string>& keys) {
    std::set<std::string> found;
    for (const auto& text : texts)
        if ((keys.count(text) || shapedLikeKey(text)) && !serviceWord(text)) found.insert(text);
    return found;
}

}  // namespace demo
