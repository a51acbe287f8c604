/*
 * Helpers shared by the UI code: colours from packed RGB integers, gradients wrapped as pattern
 * colours, a view's vertical three-stop gradient layer, and null-tolerant helpers for presenting,
 * pushing and child-controller containment.
 */
#include "services/ui_helpers.h"

#include <cstdio>

#include "platform/dispatch/queues.h"
#include "platform/ui/view_controller.h"

namespace tvx {

using namespace platform;

// Reads bits 16–23, 8–15 and 0–7 as red, green and blue, e.g. 0x1E90FF gives 30/255, 144/255 and
// 255/255.
UIColor colorFromDecimal(long value, CGFloat alpha) {
    return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, alpha};
}

UIColor tvxDynamic(const UIColor& light, const UIColor& dark) { return UIColor::dynamic(light, dark); }

namespace {
UIColor gradientPattern(std::vector<UIColor> colors, std::optional<std::vector<double>> locations,
                        TVXGradientDirection start, TVXGradientDirection end, CGSize size) {
    // A zero or negative size gives a clear colour, which also keeps the sampler below from
    // dividing by zero.
    if (size.width <= 0 || size.height <= 0) {
        std::printf("\"Warning: Attempted to create gradient with zero size\"\n");
        return UIColor::clear();
    }
    auto layer = CAGradientLayer::make();
    for (auto& c : colors) layer->colors.push_back(c.cgColor());
    layer->locations = std::move(locations);
    auto s = point(start), e = point(end);
    layer->startPoint = {s.x, s.y};
    layer->endPoint = {e.x, e.y};
    layer->frame = {0, 0, size.width, size.height};
    auto pattern = std::make_shared<UIColor::Pattern>();
    pattern->size = size;
    // Samples in unit coordinates: for size 200 × 100, the point (50, 25) reads the layer at
    // (0.25, 0.25).
    pattern->sample = [layer, size](CGFloat x, CGFloat y) { return layer->colorAt({x / size.width, y / size.height}); };
    return UIColor::pattern(pattern);
}
}  // namespace

UIColor tvxGradient(const UIColor& startColor, const UIColor& endColor, TVXGradientDirection startPoint,
                    TVXGradientDirection endPoint, CGSize size) {
    return gradientPattern({startColor, endColor}, std::nullopt, startPoint, endPoint, size);
}

UIColor tvxGradient(const UIColor& startColor, const UIColor& midColor, const UIColor& endColor,
                    TVXGradientDirection startPoint, double midLocationNumber, TVXGradientDirection endPoint,
                    CGSize size) {
    // The middle colour sits at midLocationNumber between fixed stops 0 and 1, e.g. 0.3 puts it
    // nearer the start.
    return gradientPattern({startColor, midColor, endColor}, std::vector<double>{0, midLocationNumber, 1}, startPoint,
                           endPoint, size);
}

void setupGradientLayer(UIView& view, const UIColor& startColor, const UIColor& midColor, const UIColor& endColor) {
    auto& layer = view.layer();
    std::vector<std::shared_ptr<CALayer>> gradients;
    // Gradients are collected first and removed afterwards, so the sublayer list is not changed
    // while it is walked; repeated calls leave one gradient.
    for (auto& l : layer->sublayers())
        if (std::dynamic_pointer_cast<CAGradientLayer>(l)) gradients.push_back(l);
    for (auto& g : gradients) g->removeFromSuperlayer();
    // Colours are resolved against the style at call time and do not follow a later style change
    // by themselves.
    auto style = view.effectiveUserInterfaceStyle();
    auto g = CAGradientLayer::make();
    g->frame = view.bounds();
    g->colors = {startColor.resolved(style), midColor.resolved(style), endColor.resolved(style)};
    g->locations = std::vector<double>{0, 0.5, 1};
    g->startPoint = {0.5, 0};
    g->endPoint = {0.5, 1};
    // Inserted at index 0 so it draws behind every other sublayer.
    layer->insertSublayer(g, 0);
}

void present(const std::shared_ptr<UIViewController>& from, TVXPresentable& presentable, bool animated,
             std::function<void()> completion) {
    auto vc = presentable.toPresentable();
    // With either side null nothing happens and the completion is never called.
    if (!vc || !from) return;
    from->present(vc, animated, std::move(completion));
}

void push(const std::shared_ptr<UIViewController>& from, TVXPresentable& presentable, bool animated) {
    auto vc = presentable.toPresentable();
    if (!vc || !from) return;
    // Prefers the enclosing navigation controller, then from itself when it is one; otherwise
    // nothing is pushed.
    if (auto nav = from->navigationController()) nav->pushViewController(vc, animated);
    else if (auto self = std::dynamic_pointer_cast<UINavigationController>(from)) self->pushViewController(vc, animated);
}

// Containment order: addChild, then the view, then didMove, which tells the child it now has a
// parent.
void attach(const std::shared_ptr<UIViewController>& child, const std::shared_ptr<UIViewController>& parent) {
    if (!child || !parent) return;
    parent->addChild(child);
    parent->view()->addSubview(child->view());
    child->didMove(parent);
}

void detach(const std::shared_ptr<UIViewController>& child) {
    if (!child || !child->parent()) return;
    child->willMove(nullptr);
    // The view is touched only when already loaded, so removal never loads it.
    if (child->isViewLoaded()) child->view()->removeFromSuperview();
    child->removeFromParent();
}

void removeFromParentView(const std::shared_ptr<UIViewController>& child) {
    std::weak_ptr<UIViewController> weak = child;
    // Deferred to the main queue and held weakly, so a controller released in the meantime is
    // skipped.
    MainQueue::shared().async([weak] {
        if (auto c = weak.lock()) detach(c);
    });
}

}  // namespace tvx
