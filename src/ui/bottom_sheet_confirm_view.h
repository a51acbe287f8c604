#pragma once
// The content the framework shows in its bottom sheet to confirm a choice: a picture, a title, a
// list of points and cancel/continue buttons.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/popup_service.h"
#include "ui/base_controls.h"

namespace tvx {

enum class BottomSheetAction { cancel, continueAction };

struct BottomSheetConfirmConfiguration {
    std::shared_ptr<UIImage> icon;
    std::string title;
    std::vector<std::string> benefits;
    std::string cancelButtonTitle;
    std::string confirmButtonTitle;
    BottomSheetConfirmButtonColors buttonColors;
    CGFloat height = bottomSheetAutomatic;
};

class BottomSheetConfirmView : public UIView, public PopupContentProtocol {
public:
    // Builds the view and its layout.
    static std::shared_ptr<BottomSheetConfirmView> make(platform::CGRect frame = {});
    explicit BottomSheetConfirmView(platform::CGRect frame = {});
    ~BottomSheetConfirmView() override;

    std::optional<BottomSheetConfirmConfiguration> config;
    std::function<void(BottomSheetAction)> completion;

    virtual void setupUI();
    virtual void configure();
    virtual void handleCancelTap();
    virtual void handleConfirmTap();
    // A drag dismissal of the sheet reports cancel (and does not call onClose).
    void bottomSheetViewWillDismiss(BottomSheetView& sheet, const BottomSheetDismissAction& action) override;

    std::shared_ptr<platform::UIStackView> mainStackView, contentSection, benefitsStackView, buttonsSection;
    std::shared_ptr<platform::UIImageView> iconImageView;
    std::shared_ptr<UIView> iconContainer;
    std::shared_ptr<platform::UILabel> titleLabel;
    std::shared_ptr<platform::UIButton> cancelButton, confirmButton;
};

}  // namespace tvx
