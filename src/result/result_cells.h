#pragma once
// The reusable views of the result screen: what the screen hands each cell and the footer
// (protocols and records), the descriptor through which a screen names a cell or footer class, and
// the built-in info, header and data cells and the continue footer. The media cell is in
// result_media_cell.h.

#include <concepts>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/ui/collection_view.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_image.h"

namespace tvx {

// ---- records --------------------------------------------------------------------------------

struct TVXResultMediaCellData {
    std::shared_ptr<platform::UIImage> image;
    bool hasVideo = false;
    std::optional<std::filesystem::path> videoURL;
    std::vector<std::string> tabs;  // the tab titles
    int selectedTabIndex = 0;
};

struct TVXResultInfoCellData {
    std::string title;
    std::string value;
    platform::UIColor valueColor;
};

struct TVXResultHeaderCellData {
    std::string title;
};

struct TVXResultDataCellData {
    std::string title;
    std::string value;
};

struct TVXResultActionFooterData {
    std::string title;
};

// ---- protocols ------------------------------------------------------------------------------

// Every cell and footer of the result screen; its reuse identifier is its class's (see
// `reuseIdentifierOf`).
class TVXResultReusableViewProtocol {
public:
    virtual ~TVXResultReusableViewProtocol() = default;
};

class TVXResultMediaCellProtocol : public virtual TVXResultReusableViewProtocol {
public:
    std::function<void(int)> onSelectTab;
    std::function<void()> onPlayVideo;
    virtual void bind(const TVXResultMediaCellData& data) = 0;
    virtual void startInlinePlayback() {}
    virtual void stopInlinePlayback() {}
};

class TVXResultInfoCellProtocol : public virtual TVXResultReusableViewProtocol {
public:
    virtual void bind(const TVXResultInfoCellData& data) = 0;
};

class TVXResultHeaderCellProtocol : public virtual TVXResultReusableViewProtocol {
public:
    virtual void bind(const TVXResultHeaderCellData& data) = 0;
};

class TVXResultDataCellProtocol : public virtual TVXResultReusableViewProtocol {
public:
    virtual void bind(const TVXResultDataCellData& data) = 0;
};

class TVXResultActionFooterViewProtocol : public virtual TVXResultReusableViewProtocol {
public:
    std::function<void()> onTapContinue;
    virtual void bind(const TVXResultActionFooterData& data) = 0;
};

// ---- classes --------------------------------------------------------------------------------

// The unqualified name of a type ("TVXResultInfoCollectionCell").
std::string unqualifiedTypeName(const std::type_info& type);

// A class's reuse identifier: its own static `reuseIdentifier()` when it defines one, else its
// unqualified name.
template <class T>
std::string reuseIdentifierOf() {
    if constexpr (requires { { T::reuseIdentifier() } -> std::convertible_to<std::string>; }) {
        return T::reuseIdentifier();
    } else {
        return unqualifiedTypeName(typeid(T));
    }
}

// A cell class as the screen registers it: its reuse identifier and how to make one.
struct TVXResultCellClass {
    std::string reuseIdentifier;
    platform::CellFactory make;

    template <class Cell>
    static TVXResultCellClass of() {
        static_assert(std::is_base_of_v<platform::UICollectionViewCell, Cell>, "a result cell is a collection cell");
        return {reuseIdentifierOf<Cell>(), [] { return std::make_shared<Cell>(); }};
    }
};

// A footer class, likewise.
struct TVXResultFooterClass {
    std::string reuseIdentifier;
    platform::ReusableViewFactory make;

    template <class View>
    static TVXResultFooterClass of() {
        static_assert(std::is_base_of_v<platform::UICollectionReusableView, View>,
                      "a result footer is a collection reusable view");
        return {reuseIdentifierOf<View>(), [] { return std::make_shared<View>(); }};
    }
};

// ---- built-in views ---------------------------------------------------------------------------

// One verification line: title on the left, the value right-aligned in its colour.
class TVXResultInfoCollectionCell final : public platform::UICollectionViewCell, public TVXResultInfoCellProtocol {
public:
    TVXResultInfoCollectionCell() : TVXResultInfoCollectionCell(platform::CGRect{}) {}
    explicit TVXResultInfoCollectionCell(platform::CGRect frame);
    void bind(const TVXResultInfoCellData& data) override;

    std::shared_ptr<platform::UILabel> titleLabel;
    std::shared_ptr<platform::UILabel> valueLabel;
    std::shared_ptr<platform::UIView> border;
};

// A section title on the primary colour.
class TVXResultHeaderCollectionCell final : public platform::UICollectionViewCell,
                                            public TVXResultHeaderCellProtocol {
public:
    TVXResultHeaderCollectionCell() : TVXResultHeaderCollectionCell(platform::CGRect{}) {}
    explicit TVXResultHeaderCollectionCell(platform::CGRect frame);
    void bind(const TVXResultHeaderCellData& data) override;

    std::shared_ptr<platform::UILabel> titleLabel;
};

// One data line: the title above the value, which wraps.
class TVXResultDataCollectionCell final : public platform::UICollectionViewCell, public TVXResultDataCellProtocol {
public:
    TVXResultDataCollectionCell() : TVXResultDataCollectionCell(platform::CGRect{}) {}
    explicit TVXResultDataCollectionCell(platform::CGRect frame);
    void bind(const TVXResultDataCellData& data) override;

    std::shared_ptr<platform::UILabel> titleLabel;
    std::shared_ptr<platform::UILabel> valueLabel;
    std::shared_ptr<platform::UIView> border;
};

// The continue button at the foot of the last section.
class TVXResultActionFooterView final : public platform::UICollectionReusableView,
                                        public TVXResultActionFooterViewProtocol {
public:
    TVXResultActionFooterView() : TVXResultActionFooterView(platform::CGRect{}) {}
    explicit TVXResultActionFooterView(platform::CGRect frame);
    void bind(const TVXResultActionFooterData& data) override;
    void prepareForReuse() override;
    void layoutSubviews() override;

    const std::shared_ptr<platform::UIButton>& continueButton() const { return continueButton_; }

private:
    void continueTapped();
    std::shared_ptr<platform::UIButton> continueButton_;
};

}  // namespace tvx
