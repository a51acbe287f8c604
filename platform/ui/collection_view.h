#pragma once
// The collection view: sections of items laid out by a compositional layout, cells and
// supplementary views (headers, footers) made from a reuse registry and recycled as they leave
// the visible part, self-sizing items, a data source, and a delegate told of display and selection.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/collection_layout.h"
#include "platform/ui/scroll_view.h"

namespace tvx::platform {

struct IndexPath {
    int section = 0;
    int item = 0;
    auto operator<=>(const IndexPath&) const = default;
};

// A view the collection view recycles (cells and supplementary views).
class UICollectionReusableView : public UIView {
public:
    using UIView::UIView;
    // The identifier it was registered and dequeued under.
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Called before the view is handed out again; overrides call the base first.
    virtual void prepareForReuse() {}

private:
    friend class UICollectionView;
    std::string reuseIdentifier_;
};

class UICollectionViewCell : public UICollectionReusableView {
public:
    UICollectionViewCell();
    explicit UICollectionViewCell(CGRect frame);
    // Subviews of a cell go here; it fills the cell (joined to the cell on the first call after
    // construction).
    const std::shared_ptr<UIView>& contentView();
    bool isSelected = false;
    void prepareForReuse() override;
    // The height the content's layout needs at `width` (the content's bottom-pinned subviews
    // decide; without any, the content's fitting size, else `fallback`).
    virtual CGFloat fittingHeight(CGFloat width, CGFloat fallback);

private:
    std::shared_ptr<UIView> contentView_;
};

using CellFactory = std::function<std::shared_ptr<UICollectionViewCell>()>;
using ReusableViewFactory = std::function<std::shared_ptr<UICollectionReusableView>()>;

class UICollectionViewDataSource {
public:
    virtual ~UICollectionViewDataSource() = default;
    virtual int numberOfSections(UICollectionView& collectionView) = 0;
    virtual int numberOfItems(UICollectionView& collectionView, int section) = 0;
    virtual std::shared_ptr<UICollectionViewCell> cellForItem(UICollectionView& collectionView,
                                                              const IndexPath& indexPath) = 0;
    // None: the layout's supplementary item stays empty.
    virtual std::shared_ptr<UICollectionReusableView> viewForSupplementaryElement(UICollectionView& collectionView,
                                                                                  const std::string& kind,
                                                                                  const IndexPath& indexPath) {
        (void)collectionView, (void)kind, (void)indexPath;
        return nullptr;
    }
};

class UICollectionViewDelegate : public UIScrollViewDelegate {
public:
    virtual void willDisplay(UICollectionView& collectionView, UICollectionViewCell& cell, const IndexPath& indexPath) {
        (void)collectionView, (void)cell, (void)indexPath;
    }
    virtual void didEndDisplaying(UICollectionView& collectionView, UICollectionViewCell& cell,
                                  const IndexPath& indexPath) {
        (void)collectionView, (void)cell, (void)indexPath;
    }
    virtual bool shouldSelectItem(UICollectionView& collectionView, const IndexPath& indexPath) {
        (void)collectionView, (void)indexPath;
        return true;
    }
    virtual void didSelectItem(UICollectionView& collectionView, const IndexPath& indexPath) {
        (void)collectionView, (void)indexPath;
    }
};

class UICollectionView : public UIScrollView {
public:
    UICollectionView(CGRect frame, std::shared_ptr<UICollectionViewLayout> layout);
    // The collection view and its layout know each other; create it through this.
    static std::shared_ptr<UICollectionView> make(CGRect frame, std::shared_ptr<UICollectionViewLayout> layout);

    const std::shared_ptr<UICollectionViewLayout>& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout);
    std::weak_ptr<UICollectionViewDataSource> dataSource;
    std::weak_ptr<UICollectionViewDelegate> collectionDelegate;
    // Sets the delegate for items and for scrolling alike.
    void setDelegate(const std::shared_ptr<UICollectionViewDelegate>& d) {
        collectionDelegate = d;
        delegate = d;
    }

    // Reuse registry.
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    template <class Cell>
    void registerCellClass(const std::string& reuseIdentifier) {
        registerCell(reuseIdentifier, [] { return std::make_shared<Cell>(); });
    }
    void registerSupplementaryView(const std::string& elementKind, const std::string& reuseIdentifier,
                                   ReusableViewFactory factory);
    template <class View>
    void registerSupplementaryClass(const std::string& elementKind, const std::string& reuseIdentifier) {
        registerSupplementaryView(elementKind, reuseIdentifier, [] { return std::make_shared<View>(); });
    }
    // A recycled view (after prepareForReuse) or a new one. Throws std::logic_error for an
    // identifier nothing was registered under.
    std::shared_ptr<UICollectionViewCell> dequeueReusableCell(const std::string& reuseIdentifier,
                                                              const IndexPath& indexPath);
    std::shared_ptr<UICollectionReusableView> dequeueReusableSupplementaryView(const std::string& elementKind,
                                                                               const std::string& reuseIdentifier,
                                                                               const IndexPath& indexPath);

    // Data.
    int numberOfSections() const;
    int numberOfItems(int section) const;
    // Forgets every cell and asks the data source again.
    void reloadData();
    // After a data source change: items that moved keep their cells at their new index paths
    // (`moved`: old → new); every other cell shown is recycled and asked for again.
    void applyItemChanges(const std::map<IndexPath, IndexPath>& moved);

    // What is shown (after a layout pass), in index order.
    std::vector<std::shared_ptr<UICollectionViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    std::shared_ptr<UICollectionViewCell> cellForItem(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathForCell(const UICollectionViewCell& cell) const;
    std::vector<std::shared_ptr<UICollectionReusableView>> visibleSupplementaryViews(const std::string& kind) const;
    std::shared_ptr<UICollectionReusableView> supplementaryView(const std::string& kind,
                                                                const IndexPath& indexPath) const;
    // Where the layout put an item or a section's supplementary view (content coordinates).
    std::optional<CGRect> frameForItem(const IndexPath& indexPath);
    std::optional<CGRect> frameForSupplementaryView(const std::string& kind, int section);

    // A user's tap on an item shown now: the delegate may refuse, else the item is selected and
    // the delegate told. False when the item is not shown or refused.
    bool tapItem(const IndexPath& indexPath);
    std::vector<IndexPath> indexPathsForSelectedItems() const { return selected_; }
    void scrollToItem(const IndexPath& indexPath, bool animated);

    void layoutSubviews() override;

protected:
    void didChangeContentOffset() override;

private:
    friend class UICollectionViewLayout;
    struct ItemPlacement {
        IndexPath indexPath;
        CGRect frame;
    };
    struct SupplementaryPlacement {
        std::string kind;
        IndexPath indexPath;  // item 0 of its section
        CGRect frame;
        int zIndex = 0;
        bool pinned = false, leading = false;  // leading: a header (top), else a footer
        CGFloat sectionMinY = 0, sectionMaxY = 0;
    };
    CGRect displayFrame(const SupplementaryPlacement& p) const;
    void invalidateComputedLayout();
    void computeLayout();
    void placeVisibleViews();
    CGFloat measure(const IndexPath& indexPath, CGFloat width, CGFloat estimate);
    void recycle(const std::shared_ptr<UICollectionReusableView>& view);
    void endDisplaying(const IndexPath& indexPath, const std::shared_ptr<UICollectionViewCell>& cell);

    std::shared_ptr<UICollectionViewLayout> layout_;
    std::map<std::string, CellFactory> cellFactories_;
    std::map<std::string, ReusableViewFactory> supplementaryFactories_;  // key: kind + "\n" + identifier
    std::map<std::string, std::vector<std::shared_ptr<UICollectionReusableView>>> pool_;
    std::map<IndexPath, std::shared_ptr<UICollectionViewCell>> visible_;
    std::map<std::pair<std::string, IndexPath>, std::shared_ptr<UICollectionReusableView>> visibleSupplementary_;
    std::vector<ItemPlacement> items_;
    std::vector<SupplementaryPlacement> supplementary_;
    std::map<IndexPath, CGFloat> measured_;
    std::vector<IndexPath> selected_;
    bool layoutValid_ = false;
    CGFloat computedWidth_ = -1;
    bool placing_ = false;
};

}  // namespace tvx::platform
