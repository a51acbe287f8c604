#pragma once
// Sheet tests' helpers: content of a known fitted height, and a drag of a presented sheet.

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/view.h"
#include "ui/bottom_sheet_view.h"

// A view whose fitted height is `h` (an inner view pinned to its edges).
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

// Drags the sheet from where it is to top offset `to` and releases it with a vertical velocity.
inline void dragSheet(tvx::BottomSheetView& s, tvx::platform::CGFloat to, tvx::platform::CGFloat velocityY = 0) {
    tvx::platform::CGFloat from = s.topConstraint->constant();
    ASSERT_TRUE(s.panGesture()->simulateBegan({10, 10}));
    s.panGesture()->simulateChanged({0, to - from}, {0, velocityY});
    s.panGesture()->simulateEnded({0, to - from}, {0, velocityY});
}
