#pragma once
// The compositional layout of a collection view: sizes made of dimensions, items, groups,
// sections with boundary supplementary items (headers, footers), built per section by a provider.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace tvx::platform {

class UICollectionView;

// One dimension of a layout size.
class NSCollectionLayoutDimension {
public:
    enum class Kind { fractionalWidth, fractionalHeight, absolute, estimated };
    static NSCollectionLayoutDimension fractionalWidth(CGFloat f) { return {Kind::fractionalWidth, f}; }
    static NSCollectionLayoutDimension fractionalHeight(CGFloat f) { return {Kind::fractionalHeight, f}; }
    static NSCollectionLayoutDimension absolute(CGFloat v) { return {Kind::absolute, v}; }
    // A starting guess; the item takes the height its content's layout needs.
    static NSCollectionLayoutDimension estimated(CGFloat v) { return {Kind::estimated, v}; }
    Kind kind() const { return kind_; }
    CGFloat dimension() const { return value_; }
    bool isEstimated() const { return kind_ == Kind::estimated; }
    // The length within a container of that size (estimated: the estimate).
    CGFloat resolve(CGSize container) const;
    bool operator==(const NSCollectionLayoutDimension&) const = default;

private:
    NSCollectionLayoutDimension(Kind k, CGFloat v) : kind_(k), value_(v) {}
    Kind kind_;
    CGFloat value_;
};

struct NSCollectionLayoutSize {
    NSCollectionLayoutDimension widthDimension;
    NSCollectionLayoutDimension heightDimension;
};

struct NSCollectionLayoutItem {
    explicit NSCollectionLayoutItem(NSCollectionLayoutSize size) : layoutSize(size) {}
    NSCollectionLayoutSize layoutSize;
    NSDirectionalEdgeInsets contentInsets;
};

// Items placed one below the other (vertical) or side by side (horizontal); the group repeats
// down the section until the section's items run out.
struct NSCollectionLayoutGroup {
    enum class Axis { vertical, horizontal };
    static NSCollectionLayoutGroup vertical(NSCollectionLayoutSize size, std::vector<NSCollectionLayoutItem> items) {
        return {Axis::vertical, size, std::move(items)};
    }
    static NSCollectionLayoutGroup horizontal(NSCollectionLayoutSize size, std::vector<NSCollectionLayoutItem> items) {
        return {Axis::horizontal, size, std::move(items)};
    }
    Axis axis;
    NSCollectionLayoutSize layoutSize;
    std::vector<NSCollectionLayoutItem> subitems;
    CGFloat interItemSpacing = 0;
};

enum class NSRectAlignment { none, top, topLeading, leading, bottomLeading, bottom, bottomTrailing, trailing, topTrailing };

// A header or footer of a section.
struct NSCollectionLayoutBoundarySupplementaryItem {
    NSCollectionLayoutBoundarySupplementaryItem(NSCollectionLayoutSize size, std::string elementKind,
                                                NSRectAlignment alignment)
        : layoutSize(size), elementKind(std::move(elementKind)), alignment(alignment) {}
    NSCollectionLayoutSize layoutSize;
    std::string elementKind;
    NSRectAlignment alignment;
    // Kept inside the visible part of the collection view while its section is on screen.
    bool pinToVisibleBounds = false;
    int zIndex = 0;
};

struct NSCollectionLayoutSection {
    explicit NSCollectionLayoutSection(NSCollectionLayoutGroup group) : group(std::move(group)) {}
    NSCollectionLayoutGroup group;
    CGFloat interGroupSpacing = 0;
    NSDirectionalEdgeInsets contentInsets;
    std::vector<NSCollectionLayoutBoundarySupplementaryItem> boundarySupplementaryItems;
};
using NSCollectionLayoutSectionPtr = std::shared_ptr<NSCollectionLayoutSection>;

// What a section provider knows of the collection view.
struct NSCollectionLayoutEnvironment {
    struct Container {
        CGSize contentSize;           // the collection view's size
        CGSize effectiveContentSize;  // less its adjusted content insets
        NSDirectionalEdgeInsets contentInsets;
    } container;
};

class UICollectionViewLayout {
public:
    virtual ~UICollectionViewLayout() = default;
    // Drops every computed position and size; the collection view lays out again.
    void invalidateLayout();
    std::shared_ptr<UICollectionView> collectionView() const { return collectionView_.lock(); }
    // How often the layout was invalidated (test support).
    std::size_t invalidationCount() const { return invalidations_; }

private:
    friend class UICollectionView;
    std::weak_ptr<UICollectionView> collectionView_;
    std::size_t invalidations_ = 0;
};

class UICollectionViewCompositionalLayout : public UICollectionViewLayout {
public:
    using SectionProvider =
        std::function<NSCollectionLayoutSectionPtr(int sectionIndex, const NSCollectionLayoutEnvironment&)>;
    explicit UICollectionViewCompositionalLayout(SectionProvider provider) : sectionProvider(std::move(provider)) {}
    explicit UICollectionViewCompositionalLayout(NSCollectionLayoutSection section)
        : fixed_(std::make_shared<NSCollectionLayoutSection>(std::move(section))) {}
    // The layout of one section; none leaves the section out.
    NSCollectionLayoutSectionPtr section(int index, const NSCollectionLayoutEnvironment& env) const {
        if (sectionProvider) return sectionProvider(index, env);
        return fixed_;
    }
    SectionProvider sectionProvider;

private:
    NSCollectionLayoutSectionPtr fixed_;
};

}  // namespace tvx::platform
