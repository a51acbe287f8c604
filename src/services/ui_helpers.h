#pragma once
// Colour helpers (packed values, light/dark colours, gradient pattern colours and the gradient
// background layer) and the presenting of screens.

#include <memory>
#include <string>

#include "core/enums.h"
#include "core/resource_provider.h"
#include "platform/ui/view.h"

namespace tvx {

using platform::UIColor;

UIColor colorFromDecimal(long value, CGFloat alpha);
UIColor tvxDynamic(const UIColor& light, const UIColor& dark);
// A pattern colour painted with a linear gradient; clear (with a console warning) for an empty size.
UIColor tvxGradient(const UIColor& startColor, const UIColor& endColor, TVXGradientDirection startPoint,
                    TVXGradientDirection endPoint, platform::CGSize size);
UIColor tvxGradient(const UIColor& startColor, const UIColor& midColor, const UIColor& endColor,
                    TVXGradientDirection startPoint, double midLocationNumber, TVXGradientDirection endPoint,
                    platform::CGSize size);
// Gives the view a vertical three-colour gradient background (replacing any gradient layer).
void setupGradientLayer(platform::UIView& view, const UIColor& startColor, const UIColor& midColor,
                        const UIColor& endColor);

// Presents the presentable's screen modally from `from` (nothing when it gives none).
void present(const std::shared_ptr<platform::UIViewController>& from, TVXPresentable& presentable, bool animated,
             std::function<void()> completion = nullptr);
// Pushes the presentable's screen on `from`'s navigation controller (nothing without one).
void push(const std::shared_ptr<platform::UIViewController>& from, TVXPresentable& presentable, bool animated);
// Embeds a screen as a child of a parent (its view added to the parent's view, no frame set).
void attach(const std::shared_ptr<platform::UIViewController>& child,
            const std::shared_ptr<platform::UIViewController>& parent);
// Takes a child screen out of its parent (nothing without a parent).
void detach(const std::shared_ptr<platform::UIViewController>& child);
// detach, later on the main queue, when the screen still exists.
void removeFromParentView(const std::shared_ptr<platform::UIViewController>& child);

}  // namespace tvx
