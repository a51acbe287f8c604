/*
 * Keeps at most one animation overlay on screen and builds the network-processing overlay from the
 * host's styles. presentAnimationOverlay dismisses any current overlay, sets isShow and hops to
 * the main queue. presentationStep then retries on a timer while the top screen is still an
 * overlay, presents the new controller and records it in currentOverlayVC. isShow and
 * currentOverlayVC are the shared state: hideOverlay and the overlay's completion clear them, and
 * a pending attempt that finds isShow false gives up. TVXLoadingService stops and removes the
 * loading screen's views.
 */
#include "services/overlay_service.h"

#include "platform/animation/animation_player.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/lookup.h"
#include "services/font_service.h"
#include "services/session_bridge.h"

namespace tvx {

using namespace platform;

std::shared_ptr<TVXOverlayService> TVXOverlayService::shared() {
    // A function-local static, built once on the first call and returned from then on.
    static std::shared_ptr<TVXOverlayService> instance = std::make_shared<TVXOverlayService>();
    return instance;
}

void TVXOverlayService::reset() {
    // Drops the reference without dismissing anything on screen.
    isShow = false;
    currentOverlayVC.reset();
}

TVXOverlayConfig TVXOverlayService::processingOverlayConfig(std::optional<std::string> title,
                                                            std::optional<TVXJsonConfiguration> animationConfig) const {
    auto popup = TVXResources::popupStyles();
    auto host = popup ? popup->networkProcessingOverlay() : std::nullopt;
    TVXNetworkProcessingOverlayConfigurable p = host ? *host : TVXNetworkProcessingOverlayConfigurable{};
    if (!host) {
        p = TVXNetworkProcessingOverlayConfig(std::nullopt, 16, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 16,
                                              {32, 32, 32, 32});
    }
    auto colors = TVXResources::colors();
    auto jsons = TVXResources::jsons();
    TVXOverlayConfig c;
    auto providerBg = colors ? colors->backgroundColor() : std::nullopt;
    // The background falls back from the style, to the color provider, to white.
    c.backgroundColor = p.backgroundColor ? *p.backgroundColor : providerBg.value_or(UIColor::whiteColor());
    c.cornerRadius = p.cornerRadius;
    // An activity indicator excludes the animation. Otherwise the caller's animation wins, then
    // the provider's secondary loading animation.
    if (p.activityIndicatorConfig) c.animationConfig = std::nullopt;
    else c.animationConfig = animationConfig ? animationConfig : (jsons ? jsons->secondaryLoadingAnimation() : std::nullopt);
    c.animationSize = {80, 80};
    TVXLabelConfigurable t;
    t.text = title ? *title : bridge::localized("processing");
    t.textColor = p.titleColor ? p.titleColor : (colors ? colors->primaryColor() : std::nullopt);
    t.font = p.titleFont ? *p.titleFont : TVXFontService::font(TVXFontWeight::regular, bridge::font(16));
    t.textAlignment = NSTextAlignment::center;
    t.numberOfLines = 1;
    c.titleConfig = t;
    c.titleBackgroundColor = UIColor::clear();
    c.titleBackgroundCornerRadius = 0;
    c.descriptionConfig = std::nullopt;
    c.duration = 0;
    c.spacing = p.spacing;
    c.contentInsets = p.contentInsets;
    c.activityIndicatorConfig = p.activityIndicatorConfig;
    c.contentViewConfig = p.contentViewConfig;
    return c;
}

void TVXOverlayService::makeProcessingOverlayConfig(std::optional<std::string> title,
                                                    std::optional<TVXJsonConfiguration> animationConfig) {
    presentAnimationOverlay(processingOverlayConfig(std::move(title), std::move(animationConfig)));
}

void TVXOverlayService::presentAnimationOverlay(const TVXOverlayConfigProtocol& config, std::function<void()> onPresented,
                                                std::function<void()> completion) {
    // Clearing currentOverlayVC here means the dismissed overlay's completion no longer matches
    // it, so it cannot clear the state of the overlay shown next.
    if (auto current = currentOverlayVC) {
        current->dismissOverlay();
        currentOverlayVC.reset();
    }
    // isShow is set before the hop, so a hideOverlay call in between makes the queued attempt give
    // up.
    isShow = true;
    std::weak_ptr<TVXOverlayService> weakSelf = weak_from_this();
    MainQueue::shared().async([weakSelf, config, onPresented, completion] {
        auto self = weakSelf.lock();
        if (!self) {
            // completion still runs when the service is gone, so callers are never left waiting.
            if (completion) completion();
            return;
        }
        self->presentationStep(config, onPresented, completion);
    });
}

void TVXOverlayService::presentationStep(TVXOverlayConfigProtocol config, std::function<void()> onPresented,
                                         std::function<void()> completion) {
    auto attempt = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<TVXOverlayService> weakSelf = weak_from_this();
    std::weak_ptr<std::function<void(int)>> weakAttempt = attempt;
    *attempt = [weakSelf, weakAttempt, config, onPresented, completion](int tries) {
        auto self = weakSelf.lock();
        if (!self) {
            if (completion) completion();
            return;
        }
        // Hidden before it could be presented: nothing to show any more.
        if (!self->isShow) {
            if (completion) completion();
            return;
        }
        auto window = findKeyWindow();
        if (!window || !window->rootViewController()) {
            // Without a window nothing can be shown, so the state is reset to idle.
            self->isShow = false;
            self->currentOverlayVC.reset();
            if (completion) completion();
            return;
        }
        auto top = topMostViewController(window->rootViewController());
        // An overlay that is still fading out cannot present the next one: wait for it to leave.
        if (std::dynamic_pointer_cast<TVXAnimationOverlayViewController>(top) && tries < 10) {
            auto again = weakAttempt.lock();
            if (again) MainQueue::shared().asyncAfter(seconds(0.1), [again, tries] { (*again)(tries + 1); });
            return;
        }
        auto vc = std::make_shared<TVXAnimationOverlayViewController>(config, onPresented, nullptr);
        std::weak_ptr<TVXAnimationOverlayViewController> weakVc = vc;
        // Only the screen that is current clears the service's state when it has gone.
        vc->completion = [weakSelf, weakVc, completion] {
            if (auto s = weakSelf.lock(); s && s->currentOverlayVC && s->currentOverlayVC == weakVc.lock()) {
                s->currentOverlayVC.reset();
                s->isShow = false;
            }
            if (completion) completion();
        };
        // The controller is recorded before presenting, so its completion can match it.
        self->currentOverlayVC = vc;
        top->present(vc, false);
    };
    // The attempts keep themselves alive until one of them presents or gives up.
    auto keeper = attempt;
    auto run = [keeper](int tries) { (*keeper)(tries); };
    // When an overlay is still current at this point, the first attempt is delayed by 0.1 s.
    if (currentOverlayVC) MainQueue::shared().asyncAfter(seconds(0.1), [run] { run(0); });
    else run(0);
    pendingAttempts_.push_back(attempt);
    // Only the 8 most recent attempts stay held here. The oldest is dropped when a ninth arrives.
    if (pendingAttempts_.size() > 8) pendingAttempts_.erase(pendingAttempts_.begin());
}

void TVXOverlayService::hideOverlay() {
    // isShow is cleared first so pending attempts stop. currentOverlayVC is cleared later by the
    // overlay's own completion.
    isShow = false;
    if (currentOverlayVC) currentOverlayVC->dismissOverlay();
}

TVXLoadingService& TVXLoadingService::shared() {
    static TVXLoadingService instance;
    return instance;
}

void TVXLoadingService::hide() {
    if (overlayView) {
        // Only the direct subviews of the overlay are searched for players.
        for (auto& v : overlayView->subviews()) {
            if (auto player = std::dynamic_pointer_cast<AnimationPlayerView>(v)) {
                player->stop();
                player->setAnimation(nullptr);
            }
        }
    }
    if (containerView) containerView->removeFromSuperview();
    if (overlayView) overlayView->removeFromSuperview();
    containerView.reset();
    overlayView.reset();
}

}  // namespace tvx
