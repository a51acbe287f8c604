/*
 * Forwards every animation call to the view's own TVXAnimationService, always passing this view as
 * the host, so the container passed to playAnimation and the isMuted flag play no part.
 * setIsAnimating records the flag and plays or pauses only once the service has an animation view.
 */
#include "ui/animation_view.h"

namespace tvx {

using namespace platform;

TVXAnimationView::TVXAnimationView() : TVXView("TVXAnimationView", CGRect()) {}
TVXAnimationView::TVXAnimationView(CGRect frame) : TVXView("TVXAnimationView", frame) {}

void TVXAnimationView::setupAndPlay(const TVXJsonConfiguration& jsonConfig, bool loop, bool) {
    // shared_from_this requires this view to be owned by a shared_ptr, as it is when the overlay
    // view creates it with make_shared.
    service_.playAnimation(jsonConfig, loop, shared_from_this());
}

void TVXAnimationView::setupAndPlay(const std::filesystem::path& pathURL, bool loop, bool,
                                    std::optional<TVXAnimationModel> model) {
    auto bytes = TVXAnimationService::readFile(pathURL);
    service_.playAnimation(bytes, loop, shared_from_this(), model);
}

void TVXAnimationView::setIsAnimating(bool animating) {
    isAnimating_ = animating;
    // Before any animation is set up, only the flag changes.
    if (!service_.animationView) return;
    if (animating) service_.playAnimation();
    else service_.pauseAnimation();
}

void TVXAnimationView::playAnimation(const TVXJsonConfiguration& jsonConfig, bool loop,
                                     const std::shared_ptr<UIView>&) {
    setupAndPlay(jsonConfig, loop, false);
}

void TVXAnimationView::playAnimation(const std::filesystem::path& pathURL, bool loop, const std::shared_ptr<UIView>&,
                                     std::optional<TVXAnimationModel> model) {
    setupAndPlay(pathURL, loop, false, model);
}

}  // namespace tvx
