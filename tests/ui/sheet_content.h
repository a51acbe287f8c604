#pragma once
// Sheet content for tests: a view whose fitted height is `h` (an inner view pinned to its edges).

#include <memory>

#include "platform/ui/view.h"

inline std::shared_ptr<tvx::platform::UIView> fixedContent(tvx::platform::CGFloat h) {
    using tvx::platform::NSLayoutConstraint;
    using tvx::platform::UIView;
    auto v = std::make_shared<UIView>();
    v->translatesAutoresizingMaskIntoConstraints = false;
    auto inner = std::make_shared<UIView>();
    inner->translatesAutoresizingMaskIntoConstraints = false;
    v->addSubview(inner);
    NSLayoutConstraint::activate({inner->topAnchor().constraint(v->topAnchor()),
                                  inner->bottomAnchor().constraint(v->bottomAnchor()),
                                  inner->leadingAnchor().constraint(v->leadingAnchor()),
                                  inner->trailingAnchor().constraint(v->trailingAnchor()),
                                  inner->heightAnchor().constraintEqualToConstant(h)});
    return v;
}
