/*
 * Names the screen being shown and picks out liveness moments for the demo. className turns a
 * controller's runtime type into its unqualified class name. screenName adds suffixes that tell
 * apart instruction and document-side screens, and drops zero-duration overlays. livenessMoment
 * reads the step state of the enclosing liveness controller, and both enclosing lookups climb the
 * parent chain starting from the screen itself.
 */
#include "screen_moments.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "capture/ocr_screens.h"
#include "capture/ocr_section_injection.h"
#include "flow/instruction_vc.h"
#include "liveness/liveness_camera_vc.h"
#include "liveness/liveness_injection.h"
#include "liveness/liveness_screens.h"
#include "ui/animation_overlay.h"

namespace demo {

using tvx::platform::UIViewController;

namespace {

// The nearest screen of type T among `screen` and the screens holding it.
template <class T>
std::shared_ptr<T> enclosing(UIViewController& screen) {
    // Starts from the screen itself, so a screen of type T returns itself; the walk stops when
    // parent() yields null.
    for (auto vc = screen.shared_from_this(); vc; vc = vc->parent())
        if (auto found = std::dynamic_pointer_cast<T>(vc)) return found;
    return nullptr;
}

}  // namespace

std::string className(const UIViewController& vc) {
    const char* mangled = typeid(vc).name();
    int status = 0;
    // With a null buffer, __cxa_demangle allocates the result with malloc, so free follows. On
    // failure, status is nonzero and the mangled name is kept.
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : mangled;
    std::free(readable);
    // Keeps only the part after the last "::", so "tvx::TVXOCRVC" becomes "TVXOCRVC".
    if (auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

std::optional<std::string> screenName(UIViewController& screen) {
    const std::string name = className(screen);
    if (auto guide = dynamic_cast<tvx::TVXInstructionVC*>(&screen))
        return name + (guide->currentType() == tvx::TVXInstructionType::ocr ? "-document" : "-selfie");
    if (auto overlay = dynamic_cast<tvx::TVXAnimationOverlayViewController*>(&screen)) {
        // Overlays without a positive duration get no name at all.
        if (overlay->config.duration <= 0) return std::nullopt;
        return name;
    }
    if (auto document = enclosing<tvx::TVXOCRVC>(screen)) {
        auto step = std::dynamic_pointer_cast<tvx::OCRSectionInjection>(document->injection);
        // Only screens nested inside the OCR controller get the suffix, not the controller itself.
        // Once the front side has succeeded, the screen is taken as the back side.
        if (step && &screen != document.get())
            return name + (step->frontSideState().value().isSuccess() ? "-back" : "-front");
    }
    return name;
}

std::optional<Moment> livenessMoment(UIViewController& screen) {
    auto liveness = enclosing<tvx::TVXLivenessBaseViewController>(screen);
    auto step = liveness ? std::dynamic_pointer_cast<tvx::TVXLivenessInjection>(liveness->livenessInjection()) : nullptr;
    if (!step) return std::nullopt;
    // Checks run in order: flash mode wins over head direction, which wins over the ring. A splash
    // during head movement therefore still reports "flash".
    if (step->isSplashMode.get()) return Moment{"flash", false};
    if (step->livenessType() == tvx::LivenessType::headMovementLiveness) {
        const auto direction = step->currentHeadMovementDirection();
        if (direction == tvx::HeadMovementDirection::left) return Moment{"left", true};
        if (direction == tvx::HeadMovementDirection::right) return Moment{"right", true};
    }
    if (auto camera = dynamic_cast<tvx::TVXLivenessCameraViewController*>(&screen)) {
        auto ring = camera->progressAnimationView();
        if (ring && ring->isAnimating.get() && ring->progressAnimationLayer()) {
            const double shown = ring->progressAnimationLayer()->presentationValue("strokeEnd");
            // The ring's shown stroke end must lie between 0.5 and 0.75 inclusive, so 0.6 yields
            // "ring" and 0.8 yields nothing.
            if (shown >= 0.5 && shown <= 0.75) return Moment{"ring", false};
        }
    }
    return std::nullopt;
}

}  // namespace demo
