/*
 * Default session settings for the step environment: each reads the installed session context at
 * the moment of the call and falls back when none is installed, to an id card, both sides, no
 * switch-animation value, and a dropped tracking line. Language and localized strings go to the
 * global localization helpers.
 */
#include "capture/document_step_interfaces.h"

#include "core/localization.h"
#include "core/session_context.h"

namespace tvx {

TVXOCRType OCRStepEnvironment::currentOcrType() const {
    auto s = TVXSession::current();
    return s ? s->currentOcrType() : TVXOCRType::idCard;
}

ScanRequestType OCRStepEnvironment::scanOCRRequestType() const {
    auto s = TVXSession::current();
    return s ? s->scanOCRRequestType() : ScanRequestType::bothSides;
}

EKYCLanguage OCRStepEnvironment::language() const { return currentLanguage(); }

// A missing session and a session with no answer yet both give none.
std::optional<std::int64_t> OCRStepEnvironment::showSwitchAnimation() const {
    auto s = TVXSession::current();
    if (!s) return std::nullopt;
    auto answer = s->sessionAnswer();
    if (!answer) return std::nullopt;
    return answer->sdkConfig.showSwitchAnimation;
}

void OCRStepEnvironment::track(const std::string& line) {
    if (auto s = TVXSession::current()) s->track(line);
}

std::string OCRStepEnvironment::localized(const std::string& key) const { return localizedString(key); }

}  // namespace tvx
