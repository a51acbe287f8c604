#pragma once
// The framework's bottom sheet: slides up from a container's bottom edge, rests at detents,
// follows drags through drag zones and moves with its own spring.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"
#include "ui/spring_animator.h"

namespace tvx {

using platform::UIView;

// A content height that makes the sheet measure its content.
constexpr CGFloat bottomSheetAutomatic = -123456789.0;

class BottomSheetView;

struct BottomSheetDismissAction {
    enum class Kind { drag, tap };
    Kind kind = Kind::tap;
    CGPoint velocity;
    static BottomSheetDismissAction drag(CGPoint v) { return {Kind::drag, v}; }
    static BottomSheetDismissAction tap() { return {Kind::tap, {}}; }
};

class BottomSheetViewDismissalDelegate {
public:
    virtual ~BottomSheetViewDismissalDelegate() = default;
    virtual void bottomSheetViewWillDismiss(BottomSheetView& sheet, const BottomSheetDismissAction& action) = 0;
};

class BottomSheetViewAnimationDelegate {
public:
    virtual ~BottomSheetViewAnimationDelegate() = default;
    virtual void bottomSheetViewDidAnimateToPosition(BottomSheetView& sheet, CGPoint position) = 0;
    virtual void bottomSheetViewDidCompleteAnimation(BottomSheetView& sheet, bool finished) = 0;
};

class HandleViewDelegate {
public:
    virtual ~HandleViewDelegate() = default;
    virtual void handleViewDidActivate(UIView& handle) = 0;
};

// The grab bar.
class HandleView : public UIView {
public:
    HandleView();
    std::weak_ptr<HandleViewDelegate> delegate;
    // Assistive activation: true when a delegate took it.
    bool accessibilityActivate();
};

// Refuses touches that start below the draggable band.
class BottomSheetPanGestureRecognizer : public platform::UIPanGestureRecognizer {
public:
    using platform::UIPanGestureRecognizer::UIPanGestureRecognizer;
    std::optional<CGFloat> draggableHeight;
    bool shouldReceiveTouch(CGPoint point) const override;
};

class BottomSheetView : public UIView, public HandleViewDelegate {
public:
    struct HandleBackground {
        std::optional<platform::UIColor> color;
        std::optional<platform::UIVisualEffect> effect;
        static HandleBackground colored(platform::UIColor c) { return {c, std::nullopt}; }
        static HandleBackground visualEffect(platform::UIVisualEffect e) { return {std::nullopt, e}; }
    };

    // Builds a sheet (construction and view setup in one step).
    static std::shared_ptr<BottomSheetView> make(std::shared_ptr<UIView> contentView, std::vector<CGFloat> contentHeights,
                                                 HandleBackground handleBackground,
                                                 std::optional<CGFloat> draggableHeight, bool useSafeAreaInsets,
                                                 bool stretchOnResize,
                                                 std::weak_ptr<BottomSheetViewDismissalDelegate> dismissalDelegate,
                                                 std::weak_ptr<BottomSheetViewAnimationDelegate> animationDelegate);
    BottomSheetView(std::shared_ptr<UIView> contentView, std::vector<CGFloat> contentHeights,
                    HandleBackground handleBackground, std::optional<CGFloat> draggableHeight, bool useSafeAreaInsets,
                    bool stretchOnResize);
    ~BottomSheetView() override;

    std::weak_ptr<BottomSheetViewDismissalDelegate> dismissalDelegate;
    std::weak_ptr<BottomSheetViewAnimationDelegate> animationDelegate;
    std::vector<CGFloat> contentHeights;
    std::size_t currentTargetOffsetIndex = 0;
    std::optional<CGFloat> draggableHeight;
    bool useSafeAreaInsets;
    bool stretchOnResize;
    std::shared_ptr<UIView> contentView;
    HandleBackground handleBackground;
    platform::ConstraintPtr topConstraint;
    std::vector<CGFloat> targetOffsets;
    std::optional<CGFloat> initialOffset;
    std::vector<std::shared_ptr<TranslationTarget>> translationTargets;

    const std::shared_ptr<SpringAnimator>& springAnimator();
    const std::shared_ptr<platform::UITapGestureRecognizer>& tapGesture();
    const std::shared_ptr<BottomSheetPanGestureRecognizer>& panGesture();
    const std::shared_ptr<HandleView>& handleView();
    const std::shared_ptr<UIView>& dimView();
    const platform::ConstraintPtr& contentViewHeightConstraint();

    virtual void present(const std::shared_ptr<UIView>& container, std::size_t startTargetIndex, bool animated,
                         std::function<void(bool)> completion = nullptr);
    virtual void moveToTarget(std::size_t index);
    virtual void setupViews();
    virtual void animate(CGFloat to, CGPoint velocity);
    virtual void updateDimView(CGFloat offset);
    virtual void handlePan(platform::UIPanGestureRecognizer& pan);
    virtual void handleTap(platform::UITapGestureRecognizer& tap);
    virtual void updateTargetOffsets();
    virtual void updateTranslationTargets();
    // Removes the sheet once `finished` (used as the spring's completion when it leaves).
    void tearDown(bool finished, std::function<void(bool)> completion = nullptr);
    // Installs the tear-down (then `after`) as the spring's completion.
    void setTearDownCompletion(std::function<void(bool)> after = nullptr);
    void layoutSubviews() override;
    void handleViewDidActivate(UIView& handle) override;

    // The sheet height for a content height in a container, and its top offset.
    CGFloat sheetHeight(CGFloat contentHeight, const UIView& container) const;
    // The same rule for a content view that is not in a sheet yet.
    static CGFloat sheetHeight(CGFloat contentHeight, const UIView& container, const UIView& content,
                               bool useSafeAreaInsets);
    static CGFloat safeAreaBottom(bool useSafeAreaInsets);
    CGFloat topOffset(CGFloat contentHeight, const UIView& container) const;
    CGFloat safeAreaBottom() const;

private:
    std::shared_ptr<SpringAnimator> spring_;
    std::shared_ptr<platform::UITapGestureRecognizer> tap_;
    std::shared_ptr<BottomSheetPanGestureRecognizer> pan_;
    std::shared_ptr<HandleView> handle_;
    std::shared_ptr<UIView> dim_;
    std::shared_ptr<UIView> handleStrip_;
    platform::ConstraintPtr contentHeightConstraint_;
};

}  // namespace tvx
