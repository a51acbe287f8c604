/*
 * Models list content as ordered, uniquely identified sections and items, and feeds a collection
 * view from the latest applied snapshot. A snapshot is built by appending sections, then items
 * into them, with reload marks kept on the side. The data source copies it in apply, works out
 * where each surviving item moved, drops the marks and hands the map from old to new index paths
 * to the collection view. The collection view then reads counts and cells back through the
 * data-source overrides, which look in the current snapshot and call the cell provider for the
 * item at each index path.
 */
#pragma once
// Diffable data: a snapshot of section and item identifiers, and the data source that shows the
// applied snapshot in a collection view, keeping the cells of the items that stay.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/ui/collection_view.h"

namespace tvx::platform {

// Identifiers are compared with ==; each may appear once in a snapshot.
template <class Section, class Item>
class NSDiffableDataSourceSnapshot {
public:
    void appendSections(const std::vector<Section>& sections) {
        for (const auto& s : sections) {
            // Uniqueness is checked against the sections already stored, including ones appended
            // earlier in this same call, so an id repeated within the list throws too.
            if (indexOfSection(s)) throw std::invalid_argument("section identifiers must be unique");
            sections_.push_back({s, {}});
        }
    }
    // Appends to `section`, or to the last section when none is given.
    void appendItems(const std::vector<Item>& items, std::optional<Section> section = std::nullopt) {
        if (sections_.empty()) throw std::invalid_argument("there is no section to append items to");
        // Without a section the last one is used: after appendSections({s1, s2}), items go to s2.
        auto index = section ? indexOfSection(*section) : std::optional<std::size_t>(sections_.size() - 1);
        if (!index) throw std::invalid_argument("no such section in the snapshot");
        for (const auto& i : items) {
            // The check covers every section, so one item identifier cannot sit in two sections at
            // once.
            if (indexOfItem(i)) throw std::invalid_argument("item identifiers must be unique");
            sections_[*index].items.push_back(i);
        }
    }
    void deleteItems(const std::vector<Item>& items) {
        for (auto& s : sections_)
            for (const auto& i : items) s.items.erase(std::remove(s.items.begin(), s.items.end(), i), s.items.end());
        // A deleted item also loses its reload mark, so apply sees no mark for an item that is
        // gone.
        for (const auto& i : items) reloaded_.erase(std::remove(reloaded_.begin(), reloaded_.end(), i), reloaded_.end());
    }
    void deleteSections(const std::vector<Section>& sections) {
        for (const auto& s : sections)
            sections_.erase(std::remove_if(sections_.begin(), sections_.end(), [&](const Entry& e) { return e.id == s; }),
                            sections_.end());
    }
    void deleteAllItems() {
        sections_.clear();
        reloaded_.clear();
    }
    // Marks items whose cells must be made again although their identity stays.
    void reloadItems(const std::vector<Item>& items) {
        for (const auto& i : items) {
            if (!indexOfItem(i)) throw std::invalid_argument("cannot reload an item that is not in the snapshot");
            // Each item is marked once, in the order it was first asked for.
            if (std::find(reloaded_.begin(), reloaded_.end(), i) == reloaded_.end()) reloaded_.push_back(i);
        }
    }
    // Treated exactly as a reload: the item's cell is asked for again on apply.
    void reconfigureItems(const std::vector<Item>& items) { reloadItems(items); }

    std::vector<Section> sectionIdentifiers() const {
        std::vector<Section> out;
        for (const auto& s : sections_) out.push_back(s.id);
        return out;
    }
    std::vector<Item> itemIdentifiers() const {
        std::vector<Item> out;
        for (const auto& s : sections_) out.insert(out.end(), s.items.begin(), s.items.end());
        return out;
    }
    std::vector<Item> itemIdentifiers(const Section& section) const {
        auto index = indexOfSection(section);
        // An unknown section gives an empty list rather than throwing.
        return index ? sections_[*index].items : std::vector<Item>{};
    }
    std::size_t numberOfSections() const { return sections_.size(); }
    std::size_t numberOfItems() const { return itemIdentifiers().size(); }
    std::size_t numberOfItems(const Section& section) const { return itemIdentifiers(section).size(); }
    std::optional<std::size_t> indexOfSection(const Section& section) const {
        for (std::size_t i = 0; i < sections_.size(); ++i)
            if (sections_[i].id == section) return i;
        return std::nullopt;
    }
    // The item's position among all items of the snapshot.
    std::optional<std::size_t> indexOfItem(const Item& item) const {
        // Counts across sections in order: with sections [[a, b], [c]], c is at 2.
        std::size_t n = 0;
        for (const auto& s : sections_)
            for (const auto& i : s.items) {
                if (i == item) return n;
                ++n;
            }
        return std::nullopt;
    }
    std::optional<Section> sectionIdentifier(const Item& item) const {
        for (const auto& s : sections_)
            if (std::find(s.items.begin(), s.items.end(), item) != s.items.end()) return s.id;
        return std::nullopt;
    }
    std::optional<IndexPath> indexPath(const Item& item) const {
        for (std::size_t s = 0; s < sections_.size(); ++s) {
            const auto& items = sections_[s].items;
            auto it = std::find(items.begin(), items.end(), item);
            // Example: with sections [[a, b], [c]], c gives section 1, item 0.
            if (it != items.end()) return IndexPath{static_cast<int>(s), static_cast<int>(it - items.begin())};
        }
        return std::nullopt;
    }
    const Item* item(const IndexPath& ip) const {
        // Negative or past-the-end sections and items give null instead of throwing.
        if (ip.section < 0 || static_cast<std::size_t>(ip.section) >= sections_.size()) return nullptr;
        const auto& items = sections_[static_cast<std::size_t>(ip.section)].items;
        if (ip.item < 0 || static_cast<std::size_t>(ip.item) >= items.size()) return nullptr;
        return &items[static_cast<std::size_t>(ip.item)];
    }
    const std::vector<Item>& reloadedItemIdentifiers() const { return reloaded_; }
    void clearReloads() { reloaded_.clear(); }

private:
    struct Entry {
        Section id;
        std::vector<Item> items;
    };
    std::vector<Entry> sections_;
    std::vector<Item> reloaded_;
};

template <class Section, class Item>
class UICollectionViewDiffableDataSource
    : public UICollectionViewDataSource,
      public std::enable_shared_from_this<UICollectionViewDiffableDataSource<Section, Item>> {
public:
    using Snapshot = NSDiffableDataSourceSnapshot<Section, Item>;
    using CellProvider =
        std::function<std::shared_ptr<UICollectionViewCell>(UICollectionView&, const IndexPath&, const Item&)>;
    using SupplementaryViewProvider = std::function<std::shared_ptr<UICollectionReusableView>(
        UICollectionView&, const std::string& kind, const IndexPath&)>;

    // Becomes the collection view's data source (held weakly there: keep this object).
    static std::shared_ptr<UICollectionViewDiffableDataSource> make(const std::shared_ptr<UICollectionView>& cv,
                                                                    CellProvider cellProvider) {
        auto ds = std::make_shared<UICollectionViewDiffableDataSource>(cv, std::move(cellProvider));
        if (cv) cv->dataSource = ds;
        return ds;
    }
    UICollectionViewDiffableDataSource(const std::shared_ptr<UICollectionView>& cv, CellProvider cellProvider)
        : collectionView_(cv), cellProvider_(std::move(cellProvider)) {}

    SupplementaryViewProvider supplementaryViewProvider;

    // The snapshot shown now (without reload marks).
    Snapshot snapshot() const {
        // Returned as a copy: edits to it change nothing shown until it is passed to apply.
        Snapshot s = current_;
        s.clearReloads();
        return s;
    }
    // Shows `snapshot`: items that stay keep their cells unless marked for reload; new ones are
    // asked for. The completion runs once the collection view has the new data.
    void apply(const Snapshot& snapshot, bool animatingDifferences = true, std::function<void()> completion = nullptr) {
        (void)animatingDifferences;
        // Maps each surviving item's old index path to its new one. Items that are new, gone or
        // marked for reload are left out, so their cells are made again.
        std::map<IndexPath, IndexPath> moved;
        const auto& reloads = snapshot.reloadedItemIdentifiers();
        // Example: old [A, B] and new [B, C] in section 0 give {(0,1) → (0,0)}; A is dropped and C
        // is asked for through the cell provider.
        for (const auto& item : current_.itemIdentifiers()) {
            if (std::find(reloads.begin(), reloads.end(), item) != reloads.end()) continue;
            auto from = current_.indexPath(item);
            auto to = snapshot.indexPath(item);
            if (from && to) moved[*from] = *to;
        }
        // The new snapshot is stored before the collection view is told, because it reads counts
        // and cells back through this data source.
        current_ = snapshot;
        // Marks belong to this one update only.
        current_.clearReloads();
        // If the collection view is gone, only the stored snapshot changes; the completion still
        // runs.
        if (auto cv = collectionView_.lock()) cv->applyItemChanges(moved);
        if (completion) completion();
    }
    std::optional<Item> itemIdentifier(const IndexPath& ip) const {
        if (auto i = current_.item(ip)) return *i;
        return std::nullopt;
    }
    std::optional<IndexPath> indexPath(const Item& item) const { return current_.indexPath(item); }

    // UICollectionViewDataSource
    int numberOfSections(UICollectionView&) override { return static_cast<int>(current_.numberOfSections()); }
    int numberOfItems(UICollectionView&, int section) override {
        auto ids = current_.sectionIdentifiers();
        // Out-of-range sections report zero items.
        if (section < 0 || static_cast<std::size_t>(section) >= ids.size()) return 0;
        return static_cast<int>(current_.numberOfItems(ids[static_cast<std::size_t>(section)]));
    }
    std::shared_ptr<UICollectionViewCell> cellForItem(UICollectionView& cv, const IndexPath& ip) override {
        auto item = current_.item(ip);
        // No cell when the index path lies outside the snapshot or no provider was given.
        if (!item || !cellProvider_) return nullptr;
        return cellProvider_(cv, ip, *item);
    }
    std::shared_ptr<UICollectionReusableView> viewForSupplementaryElement(UICollectionView& cv, const std::string& kind,
                                                                          const IndexPath& ip) override {
        // Without a provider, no supplementary view is given for any kind.
        return supplementaryViewProvider ? supplementaryViewProvider(cv, kind, ip) : nullptr;
    }

private:
    // Weak, so the data source does not keep its collection view alive; apply locks it on each
    // call.
    std::weak_ptr<UICollectionView> collectionView_;
    CellProvider cellProvider_;
    Snapshot current_;
};

}  // namespace tvx::platform
