#pragma once
// Shows at most one bottom sheet at a time, publishes whether one is showing, and builds the
// framework's confirmation before leaving a flow.

#include <functional>
#include <memory>
#include <optional>

#include "platform/observable/subject.h"
#include "ui/bottom_sheet_confirm_view.h"

namespace tvx {

enum class TVXBottomSheetType { livenessFlow, nfcFlow, ocrFlow, general };

class TVXBottomSheetService : public BottomSheetViewDismissalDelegate,
                              public std::enable_shared_from_this<TVXBottomSheetService> {
public:
    static std::shared_ptr<TVXBottomSheetService> shared();
    TVXBottomSheetService();

    std::shared_ptr<BottomSheetView> currentBottomSheet;
    std::shared_ptr<BottomSheetConfirmView> currentContentView;
    // Observers receive each new value.
    platform::CurrentValueSubject<bool> isShowingBottomSheet{false};

    // Shows the confirmation on the main queue (in the container, or the top screen's view).
    virtual void showBackConfirmation(TVXBottomSheetType type, std::shared_ptr<platform::UIView> container,
                                      std::function<void(BottomSheetAction)> completion);
    // Removes the current sheet on the main queue; the completion runs once it has left.
    virtual void dismiss(std::function<void()> completion = nullptr);
    // Presents a sheet with any content at once (main thread).
    template <class Content>
    std::shared_ptr<BottomSheetView> show(const std::shared_ptr<Content>& contentView,
                                          const std::shared_ptr<platform::UIView>& container, CGFloat height,
                                          BottomSheetView::HandleBackground handleBackground,
                                          std::optional<CGFloat> draggableHeight, bool useSafeAreaInsets,
                                          bool stretchOnResize,
                                          std::weak_ptr<BottomSheetViewAnimationDelegate> animationDelegate = {}) {
        return showContent(contentView, std::shared_ptr<PopupContentProtocol>(contentView, contentView.get()),
                           container, height, std::move(handleBackground), draggableHeight, useSafeAreaInsets,
                           stretchOnResize, std::move(animationDelegate));
    }
    virtual BottomSheetConfirmConfiguration makeBackConfirmationConfiguration(TVXBottomSheetType type);
    virtual BottomSheetConfirmConfiguration makeConfirmConfiguration(const std::string& title,
                                                                     const std::vector<std::string>& benefits);
    void bottomSheetViewWillDismiss(BottomSheetView& sheet, const BottomSheetDismissAction& action) override;

    // Back to the idle state (tests call this between cases).
    void reset();

private:
    std::shared_ptr<BottomSheetView> showContent(const std::shared_ptr<platform::UIView>& view,
                                                 const std::shared_ptr<PopupContentProtocol>& content,
                                                 const std::shared_ptr<platform::UIView>& container, CGFloat height,
                                                 BottomSheetView::HandleBackground handleBackground,
                                                 std::optional<CGFloat> draggableHeight, bool useSafeAreaInsets,
                                                 bool stretchOnResize,
                                                 std::weak_ptr<BottomSheetViewAnimationDelegate> animationDelegate);
    static void remove(const std::shared_ptr<BottomSheetView>& sheet, std::function<void(bool)> after = nullptr);
    std::shared_ptr<BottomSheetViewDismissalDelegate> forwarder_;
};

}  // namespace tvx
