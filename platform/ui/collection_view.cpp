/*
 * Lays out and shows a collection view driven by a compositional layout. computeLayout walks each
 * section the layout provides, stacking headers, repeated item groups and footers down one
 * vertical column into item frames, supplementary frames and a content size. placeVisibleViews
 * matches those frames against the visible rect, asking the data source for cells and
 * supplementary views that came into view and recycling those that left into per-identifier pools,
 * which the dequeue methods draw from first. Estimated item heights are measured on a real cell
 * and cached until the computed layout is invalidated; invalidation only marks the layout stale,
 * and the next layoutSubviews or frame query rebuilds it.
 */
#include "platform/ui/collection_view.h"

#include <algorithm>
#include <stdexcept>

namespace tvx::platform {

// --- layout pieces ---------------------------------------------------------------------------

CGFloat NSCollectionLayoutDimension::resolve(CGSize container) const {
    // Fractions scale one side of the container, while absolute and estimated return the raw
    // value: fractionalWidth(0.5) in a 390-wide container is 195, and estimated(44) is 44 until an
    // item is measured.
    switch (kind_) {
        case Kind::fractionalWidth: return container.width * value_;
        case Kind::fractionalHeight: return container.height * value_;
        case Kind::absolute:
        case Kind::estimated: return value_;
    }
    // Reached only for a Kind value outside the enumerators.
    return value_;
}

void UICollectionViewLayout::invalidateLayout() {
    ++invalidations_;
    // The count grows even when no collection view is attached.
    if (auto cv = collectionView_.lock()) cv->invalidateComputedLayout();
}

// --- cells -----------------------------------------------------------------------------------

UICollectionViewCell::UICollectionViewCell() : contentView_(UIView::create()) {}
UICollectionViewCell::UICollectionViewCell(CGRect frame) : UICollectionReusableView(frame), contentView_(UIView::create()) {
    contentView_->setFrame(bounds());
}

const std::shared_ptr<UIView>& UICollectionViewCell::contentView() {
    // The content view is installed only once the cell is owned by a shared_ptr and only if it is
    // not already a subview; until then it exists unattached. Dequeue and fittingHeight call this
    // for that side effect.
    if (contentView_->superview().get() != this && !weak_from_this().expired()) {
        contentView_->setFrame(bounds());
        contentView_->autoresizingMask = UIViewAutoresizing::flexibleWidth | UIViewAutoresizing::flexibleHeight;
        insertSubview(contentView_, 0);
    }
    return contentView_;
}

void UICollectionViewCell::prepareForReuse() {
    UICollectionReusableView::prepareForReuse();
    isSelected = false;
}

namespace {

bool isBottom(NSLayoutAttribute a) { return a == NSLayoutAttribute::bottom; }

}  // namespace

// The cell ends at the height returned. Without bottom pins the content's fitted height at that
// width is used, or fallback when that is negative; with pins the height comes from where the
// pinned subviews end.
CGFloat UICollectionViewCell::fittingHeight(CGFloat width, CGFloat fallback) {
    auto content = contentView();
    const CGPoint origin = frame().origin;
    auto layOut = [&](CGFloat height) {
        setFrame({origin.x, origin.y, width, height});
        layoutIfNeeded();
        layoutIfNeeded();  // wrapped text needs its width from the first pass
    };
    // The content's bottom edge pinned to a subview's bottom: with those constraints set aside, the
    // subviews take their own heights, and the pins say how far below them the content ends.
    struct Pin {
        ConstraintPtr constraint;
        std::shared_ptr<UIView> view;
        CGFloat gap;
    };
    std::vector<Pin> pins;
    for (const auto& k : content->constraints()) {
        auto a = k->firstItem(), b = k->secondItem();
        if (!a || !b || !isBottom(k->firstAttribute()) || !isBottom(k->secondAttribute())) continue;
        // Both spellings of a pin give the same positive gap: content.bottom = label.bottom + 12
        // has the content first and constant 12, and label.bottom = content.bottom - 12 has the
        // label first and constant -12, so the gap is 12 either way. Constraints from the content
        // to itself are skipped.
        if (b == content && a != content) pins.push_back({k, a, -k->constant()});
        else if (a == content && b != content) pins.push_back({k, b, k->constant()});
    }
    if (pins.empty()) {
        layOut(fallback);
        CGFloat h = content->systemLayoutSizeFitting({width, 0}).height;
        // A negative fitted height means the content could not be sized, so fallback is used.
        if (h < 0) h = fallback;
        layOut(h);
        return h;
    }
    for (auto& p : pins) p.constraint->setActive(false);
    // The cell is laid out at least 10000 tall so that, with the pins off, the cell's own height
    // does not squeeze the subviews.
    layOut(std::max<CGFloat>(fallback, 10000));
    CGFloat height = 0;
    const CGRect base = content->frameInWindow();
    // With the content's top at 100 in window coordinates, a label ending at 160 and a gap of 12,
    // the height is 72; the lowest of all pins wins.
    for (auto& p : pins) height = std::max(height, p.view->frameInWindow().maxY() - base.minY() + p.gap);
    // The pins are turned back on before the final pass so the cell's constraints end as the
    // caller set them.
    for (auto& p : pins) p.constraint->setActive(true);
    layOut(height);
    return height;
}

// --- collection view -------------------------------------------------------------------------

UICollectionView::UICollectionView(CGRect frame, std::shared_ptr<UICollectionViewLayout> layout)
    : UIScrollView(frame), layout_(std::move(layout)) {}

std::shared_ptr<UICollectionView> UICollectionView::make(CGRect frame, std::shared_ptr<UICollectionViewLayout> layout) {
    auto cv = std::make_shared<UICollectionView>(frame, std::move(layout));
    // The layout keeps only a weak pointer back, so the two do not keep each other alive.
    if (cv->layout_) cv->layout_->collectionView_ = cv;
    return cv;
}

void UICollectionView::setCollectionViewLayout(std::shared_ptr<UICollectionViewLayout> layout) {
    layout_ = std::move(layout);
    // shared_from_this requires the collection view to be owned by a shared_ptr, as make ensures.
    if (layout_) layout_->collectionView_ = std::static_pointer_cast<UICollectionView>(shared_from_this());
    invalidateComputedLayout();
}

void UICollectionView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    cellFactories_[reuseIdentifier] = std::move(factory);
}

void UICollectionView::registerSupplementaryView(const std::string& elementKind, const std::string& reuseIdentifier,
                                                 ReusableViewFactory factory) {
    // A newline joins kind and identifier into one key; the same key is stored as the view's
    // reuseIdentifier_ so recycle returns it to the matching pool. Cells use the bare identifier
    // in the same pool map.
    supplementaryFactories_[elementKind + "\n" + reuseIdentifier] = std::move(factory);
}

std::shared_ptr<UICollectionViewCell> UICollectionView::dequeueReusableCell(const std::string& reuseIdentifier,
                                                                            const IndexPath&) {
    auto factory = cellFactories_.find(reuseIdentifier);
    if (factory == cellFactories_.end())
        throw std::logic_error("could not dequeue a cell with identifier " + reuseIdentifier +
                               ": nothing is registered under it");
    auto& pool = pool_[reuseIdentifier];
    std::shared_ptr<UICollectionViewCell> cell;
    if (!pool.empty()) {
        cell = std::static_pointer_cast<UICollectionViewCell>(pool.back());
        pool.pop_back();
        // Reused cells are reset with prepareForReuse; new ones are stamped with their identifier
        // so recycle can pool them later.
        cell->prepareForReuse();
    } else {
        cell = factory->second();
        if (!cell) throw std::logic_error("the cell factory for " + reuseIdentifier + " made no cell");
        cell->reuseIdentifier_ = reuseIdentifier;
    }
    // Makes sure the content view is installed on new and reused cells alike.
    cell->contentView();
    return cell;
}

std::shared_ptr<UICollectionReusableView> UICollectionView::dequeueReusableSupplementaryView(
    const std::string& elementKind, const std::string& reuseIdentifier, const IndexPath&) {
    const std::string key = elementKind + "\n" + reuseIdentifier;
    auto factory = supplementaryFactories_.find(key);
    if (factory == supplementaryFactories_.end())
        throw std::logic_error("could not dequeue a view of kind " + elementKind + " with identifier " +
                               reuseIdentifier + ": nothing is registered under it");
    auto& pool = pool_[key];
    std::shared_ptr<UICollectionReusableView> view;
    if (!pool.empty()) {
        view = pool.back();
        pool.pop_back();
        view->prepareForReuse();
    } else {
        view = factory->second();
        if (!view) throw std::logic_error("the view factory for " + reuseIdentifier + " made no view");
        view->reuseIdentifier_ = key;
    }
    return view;
}

void UICollectionView::recycle(const std::shared_ptr<UICollectionReusableView>& view) {
    if (!view) return;
    view->removeFromSuperview();
    if (view->reuseIdentifier_.empty()) return;  // not made by the registry: not handed out again
    auto& pool = pool_[view->reuseIdentifier_];
    // A view already in the pool is not added twice, so it cannot be handed out to two places.
    if (std::find(pool.begin(), pool.end(), view) == pool.end()) pool.push_back(view);
}

int UICollectionView::numberOfSections() const {
    auto ds = dataSource.lock();
    // Without a data source the collection view is empty: zero sections and zero items.
    return ds ? ds->numberOfSections(const_cast<UICollectionView&>(*this)) : 0;
}

int UICollectionView::numberOfItems(int section) const {
    auto ds = dataSource.lock();
    return ds ? ds->numberOfItems(const_cast<UICollectionView&>(*this), section) : 0;
}

void UICollectionView::endDisplaying(const IndexPath& indexPath, const std::shared_ptr<UICollectionViewCell>& cell) {
    // The delegate is told before recycle takes the cell out of the view tree.
    if (auto d = collectionDelegate.lock()) d->didEndDisplaying(*this, *cell, indexPath);
    recycle(cell);
}

void UICollectionView::reloadData() {
    // The visible map is moved out and emptied first, so the cells are ended from a private copy.
    auto shown = std::move(visible_);
    visible_.clear();
    for (auto& [ip, cell] : shown) endDisplaying(ip, cell);
    auto extras = std::move(visibleSupplementary_);
    visibleSupplementary_.clear();
    for (auto& [key, view] : extras) recycle(view);
    // A reload drops the whole selection.
    selected_.clear();
    invalidateComputedLayout();
}

void UICollectionView::applyItemChanges(const std::map<IndexPath, IndexPath>& moved) {
    auto shown = std::move(visible_);
    visible_.clear();
    for (auto& [ip, cell] : shown) {
        // Every surviving item must be listed in moved, even when its path is unchanged:
        // {(0,0)->(0,0), (0,1)->(0,2)} keeps both cells, while any path left out is ended and
        // recycled.
        auto it = moved.find(ip);
        if (it != moved.end()) visible_[it->second] = cell;
        else endDisplaying(ip, cell);
    }
    auto extras = std::move(visibleSupplementary_);
    visibleSupplementary_.clear();
    // Supplementary views are all recycled and requested again at the next placement.
    for (auto& [key, view] : extras) recycle(view);
    std::vector<IndexPath> kept;
    // The selection follows moved items, and selected items that are not listed are deselected.
    for (auto& ip : selected_)
        if (auto it = moved.find(ip); it != moved.end()) kept.push_back(it->second);
    selected_ = kept;
    invalidateComputedLayout();
}

void UICollectionView::invalidateComputedLayout() {
    layoutValid_ = false;
    // Clearing the cache makes every estimated item be measured again at the next layout.
    measured_.clear();
    setNeedsLayout();
}

CGFloat UICollectionView::measure(const IndexPath& indexPath, CGFloat width, CGFloat estimate) {
    if (auto it = measured_.find(indexPath); it != measured_.end()) return it->second;
    std::shared_ptr<UICollectionViewCell> cell;
    bool borrowed = false;
    // A visible cell is measured in place; otherwise one is borrowed from the data source and
    // recycled afterwards. With neither, the estimate is kept and cached.
    if (auto it = visible_.find(indexPath); it != visible_.end()) {
        cell = it->second;
    } else if (auto ds = dataSource.lock()) {
        cell = ds->cellForItem(*this, indexPath);
        borrowed = true;
    }
    CGFloat h = estimate;
    if (cell) h = cell->fittingHeight(width, estimate);
    if (borrowed) recycle(cell);
    measured_[indexPath] = h;
    return h;
}

void UICollectionView::computeLayout() {
    items_.clear();
    supplementary_.clear();
    layoutValid_ = true;
    // The width is recorded so layoutSubviews can recompute when only the width changed.
    computedWidth_ = frame().width();
    auto compositional = std::dynamic_pointer_cast<UICollectionViewCompositionalLayout>(layout_);
    const UIEdgeInsets in = adjustedContentInset();
    NSCollectionLayoutEnvironment env;
    env.container.contentSize = frame().size;
    // A 390-wide view with left and right insets of 16 gives an effective width of 358; neither
    // side goes below 0.
    env.container.effectiveContentSize = {std::max<CGFloat>(0, frame().width() - in.left - in.right),
                                          std::max<CGFloat>(0, frame().height() - in.top - in.bottom)};
    env.container.contentInsets = {in.top, in.left, in.bottom, in.right};
    const CGSize effective = env.container.effectiveContentSize;
    CGFloat y = 0;
    // A layout that is not compositional yields no sections, no frames and a content height of 0.
    const int sections = compositional ? numberOfSections() : 0;
    for (int s = 0; s < sections; ++s) {
        auto section = compositional->section(s, env);
        // A section the provider leaves out gets no frames and takes no height; its items are
        // never shown.
        if (!section) continue;
        const int count = numberOfItems(s);
        const auto& insets = section->contentInsets;
        const CGFloat sectionWidth = std::max<CGFloat>(0, effective.width - insets.leading - insets.trailing);
        const CGFloat sectionTop = y;
        std::vector<std::size_t> footers;
        for (const auto& sup : section->boundarySupplementaryItems) {
            // Only the three top alignments place an item as a header above the items; every other
            // alignment, none included, makes it a footer. Every supplementary frame starts at x
            // 0.
            const bool leading = sup.alignment == NSRectAlignment::top || sup.alignment == NSRectAlignment::topLeading ||
                                 sup.alignment == NSRectAlignment::topTrailing;
            SupplementaryPlacement p;
            p.kind = sup.elementKind;
            p.indexPath = {s, 0};
            p.zIndex = sup.zIndex;
            p.pinned = sup.pinToVisibleBounds;
            p.leading = leading;
            const CGFloat w = sup.layoutSize.widthDimension.resolve(effective);
            const CGFloat h = sup.layoutSize.heightDimension.resolve(effective);
            p.frame = {0, 0, w, h};
            if (leading) {
                p.frame.origin.y = y;
                y += h;
                supplementary_.push_back(p);
            } else {
                // A footer's index is kept so its y can be filled in after the section's items are
                // placed.
                footers.push_back(supplementary_.size());
                supplementary_.push_back(p);
            }
        }
        y += insets.top;
        const auto& group = section->group;
        int i = 0;
        bool firstGroup = true;
        // The group repeats until the section's items run out; a group with no subitems places
        // nothing instead of looping forever.
        while (i < count && !group.subitems.empty()) {
            if (!firstGroup) y += section->interGroupSpacing;
            firstGroup = false;
            // The group's container is the section width and the effective height, so a
            // fractionalHeight group is measured against the visible height.
            const CGSize groupContainer{sectionWidth, effective.height};
            const CGFloat groupWidth = group.layoutSize.widthDimension.resolve(groupContainer);
            // An estimated group height makes the group take its items' extent rather than its
            // resolved height.
            const bool groupFollowsItems = group.layoutSize.heightDimension.isEstimated();
            const CGFloat groupHeight = group.layoutSize.heightDimension.resolve(groupContainer);
            const CGSize itemContainer{groupWidth, groupHeight};
            CGFloat cursor = 0, tallest = 0;
            for (const auto& sub : group.subitems) {
                if (i >= count) break;
                const CGFloat w = sub.layoutSize.widthDimension.resolve(itemContainer);
                CGFloat h = sub.layoutSize.heightDimension.resolve(itemContainer);
                // Estimated item heights are replaced by the measured ones, at the slot width
                // before the item's content insets.
                if (sub.layoutSize.heightDimension.isEstimated()) h = measure({s, i}, w, h);
                CGRect f = group.axis == NSCollectionLayoutGroup::Axis::vertical
                               ? CGRect{insets.leading, y + cursor, w, h}
                               : CGRect{insets.leading + cursor, y, w, h};
                // Content insets shrink the frame inside its slot but do not change how far the
                // cursor advances.
                f = {f.minX() + sub.contentInsets.leading, f.minY() + sub.contentInsets.top,
                     std::max<CGFloat>(0, f.width() - sub.contentInsets.leading - sub.contentInsets.trailing),
                     std::max<CGFloat>(0, f.height() - sub.contentInsets.top - sub.contentInsets.bottom)};
                items_.push_back({{s, i}, f});
                // A vertical group of two 50-high items with spacing 8 reaches 116 here, which the
                // trim below turns into 108.
                cursor += (group.axis == NSCollectionLayoutGroup::Axis::vertical ? h : w) + group.interItemSpacing;
                tallest = std::max(tallest, h);
                ++i;
            }
            if (group.axis == NSCollectionLayoutGroup::Axis::vertical) cursor = std::max<CGFloat>(0, cursor - group.interItemSpacing);
            else cursor = tallest;
            y += groupFollowsItems ? cursor : groupHeight;
        }
        y += insets.bottom;
        for (auto index : footers) {
            auto& p = supplementary_[index];
            p.frame.origin.y = y;
            y += p.frame.height();
        }
        // Each supplementary item of this section learns the section's span, from its header's top
        // to below its last footer, which bounds pinning.
        for (auto& p : supplementary_) {
            if (p.indexPath.section != s) continue;
            p.sectionMinY = sectionTop;
            p.sectionMaxY = y;
        }
    }
    // The content is as wide as the effective width and as tall as the final y.
    setContentSize({effective.width, y});
}

CGRect UICollectionView::displayFrame(const SupplementaryPlacement& p) const {
    CGRect f = p.frame;
    if (!p.pinned) return f;
    const UIEdgeInsets in = adjustedContentInset();
    const CGFloat visibleTop = contentOffset().y + in.top;
    const CGFloat visibleBottom = contentOffset().y + frame().height() - in.bottom;
    // A header 40 high at 0 in a section ending at 500, with no top inset, sits at 300 when the
    // offset is 300 and stops at 460 from an offset of 460 on, so it leaves with its section; a
    // footer is held the same way, never above sectionMinY.
    if (p.leading) f.origin.y = std::min(std::max(f.minY(), visibleTop), p.sectionMaxY - f.height());
    else f.origin.y = std::max(std::min(f.minY(), visibleBottom - f.height()), p.sectionMinY);
    return f;
}

namespace {
bool meets(const CGRect& f, const CGRect& visible) {
    // A zero-height frame counts as visible when its top lies within the visible rect, so an empty
    // item still gets a view.
    if (f.height() <= 0) return f.minY() >= visible.minY() && f.minY() < visible.maxY();
    return f.minY() < visible.maxY() && f.maxY() > visible.minY();
}
}  // namespace

void UICollectionView::placeVisibleViews() {
    // Calls made while views are being placed return at once.
    if (placing_) return;
    placing_ = true;
    auto ds = dataSource.lock();
    const CGRect visible = visibleContentRect();
    std::map<IndexPath, CGRect> wanted;
    for (const auto& p : items_)
        if (meets(p.frame, visible)) wanted[p.indexPath] = p.frame;
    // Cells that left view are ended first, so their pools can supply cells the data source
    // dequeues later in the same pass.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        auto ip = it->first;
        auto cell = it->second;
        it = visible_.erase(it);
        endDisplaying(ip, cell);
    }
    for (const auto& [ip, f] : wanted) {
        auto it = visible_.find(ip);
        std::shared_ptr<UICollectionViewCell> cell = it != visible_.end() ? it->second : nullptr;
        const bool isNew = !cell;
        if (isNew) {
            // Without a data source, or when it gives no cell, the item stays empty and is asked
            // for again at the next placement.
            if (!ds) continue;
            cell = ds->cellForItem(*this, ip);
            if (!cell) continue;
            visible_[ip] = cell;
        }
        cell->setFrame(f);
        // Selection is applied on every placement because a reused cell was reset by
        // prepareForReuse.
        cell->isSelected = std::find(selected_.begin(), selected_.end(), ip) != selected_.end();
        // Cells go in at index 0, behind the supplementary views, which are added on top.
        if (cell->superview().get() != this) insertSubview(cell, 0);
        if (isNew)
            if (auto d = collectionDelegate.lock()) d->willDisplay(*this, *cell, ip);
    }
    std::map<std::pair<std::string, IndexPath>, std::pair<CGRect, int>> wantedExtras;
    for (const auto& p : supplementary_) {
        CGRect f = displayFrame(p);
        // The display frame is tested, so a pinned header stays wanted for as long as its pinned
        // position is on screen.
        if (meets(f, visible)) wantedExtras[{p.kind, p.indexPath}] = {f, p.zIndex};
    }
    for (auto it = visibleSupplementary_.begin(); it != visibleSupplementary_.end();) {
        if (wantedExtras.count(it->first)) {
            ++it;
            continue;
        }
        recycle(it->second);
        it = visibleSupplementary_.erase(it);
    }
    for (const auto& [key, placed] : wantedExtras) {
        auto it = visibleSupplementary_.find(key);
        std::shared_ptr<UICollectionReusableView> view = it != visibleSupplementary_.end() ? it->second : nullptr;
        if (!view) {
            if (!ds) continue;
            view = ds->viewForSupplementaryElement(*this, key.first, key.second);
            if (!view) continue;
            visibleSupplementary_[key] = view;
        }
        view->setFrame(placed.first);
        if (view->superview().get() != this) addSubview(view);
        // Views with a positive zIndex are raised to the front on every placement; the others keep
        // their order.
        if (placed.second > 0) bringSubviewToFront(view);
    }
    placing_ = false;
}

void UICollectionView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    // The layout is rebuilt only when stale or when the width changed; a change of height alone
    // keeps it.
    if (!layoutValid_ || frame().width() != computedWidth_) computeLayout();
    // Keep the offset inside the scrollable range (the content may have shrunk).
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    const CGPoint o = contentOffset();
    const CGPoint clamped{std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)};
    // The clamped offset is written to the layer's bounds origin; placement follows right after.
    if (!(clamped == o)) layer()->boundsOrigin = clamped;
    placeVisibleViews();
}

void UICollectionView::didChangeContentOffset() {
    // Scrolling before the first layout places nothing.
    if (layoutValid_) placeVisibleViews();
}

std::vector<std::shared_ptr<UICollectionViewCell>> UICollectionView::visibleCells() const {
    std::vector<std::shared_ptr<UICollectionViewCell>> out;
    // Cells come out in index path order, the order of the map.
    for (const auto& [ip, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<IndexPath> UICollectionView::indexPathsForVisibleItems() const {
    std::vector<IndexPath> out;
    for (const auto& [ip, cell] : visible_) out.push_back(ip);
    return out;
}

std::shared_ptr<UICollectionViewCell> UICollectionView::cellForItem(const IndexPath& indexPath) const {
    auto it = visible_.find(indexPath);
    return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> UICollectionView::indexPathForCell(const UICollectionViewCell& cell) const {
    for (const auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

std::vector<std::shared_ptr<UICollectionReusableView>> UICollectionView::visibleSupplementaryViews(
    const std::string& kind) const {
    std::vector<std::shared_ptr<UICollectionReusableView>> out;
    for (const auto& [key, view] : visibleSupplementary_)
        if (key.first == kind) out.push_back(view);
    return out;
}

std::shared_ptr<UICollectionReusableView> UICollectionView::supplementaryView(const std::string& kind,
                                                                              const IndexPath& indexPath) const {
    auto it = visibleSupplementary_.find({kind, indexPath});
    return it == visibleSupplementary_.end() ? nullptr : it->second;
}

std::optional<CGRect> UICollectionView::frameForItem(const IndexPath& indexPath) {
    // Frame queries rebuild a stale layout on demand but place no views.
    if (!layoutValid_) computeLayout();
    for (const auto& p : items_)
        if (p.indexPath == indexPath) return p.frame;
    return std::nullopt;
}

std::optional<CGRect> UICollectionView::frameForSupplementaryView(const std::string& kind, int section) {
    if (!layoutValid_) computeLayout();
    for (const auto& p : supplementary_)
        if (p.kind == kind && p.indexPath.section == section) return displayFrame(p);
    return std::nullopt;
}

bool UICollectionView::tapItem(const IndexPath& indexPath) {
    auto cell = cellForItem(indexPath);
    // Only a visible, shown cell of an interactive collection view can be tapped.
    if (!cell || cell->isHidden() || !isUserInteractionEnabled()) return false;
    auto d = collectionDelegate.lock();
    if (d && !d->shouldSelectItem(*this, indexPath)) return false;
    // Selection is single: the previously selected visible cells are cleared and the selection is
    // replaced.
    for (auto& ip : selected_)
        if (auto c = cellForItem(ip)) c->isSelected = false;
    selected_ = {indexPath};
    cell->isSelected = true;
    // The delegate is told only after the selection and the cell's state are updated.
    if (d) d->didSelectItem(*this, indexPath);
    return true;
}

void UICollectionView::scrollToItem(const IndexPath& indexPath, bool animated) {
    // An index path with no frame does nothing.
    if (auto f = frameForItem(indexPath)) scrollRectToVisible(*f, animated);
}

}  // namespace tvx::platform
