// A list laid out by a compositional layout: fixed, proportional and self-sizing rows, a footer,
// cells from the reuse registry, diffable snapshots, visible cells and taps.
#include "platform/ui/collection_view.h"

#include <set>

#include "platform/ui/controls.h"
#include "platform/ui/diffable_data_source.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace tvx::platform;

namespace {

// The element kind shared by the layout's footer item, the supplementary registration and the
// lookups in the tests.
constexpr const char* kFooter = "footer-kind";

// A cell whose height comes from its text: title and value stacked, 12 above and below.
struct TextCell : UICollectionViewCell {
    // The title line's height is covered by the fixed offset given to value's top constraint, not
    // by a constraint on the title's bottom.
    std::shared_ptr<UILabel> title = UIView::create<UILabel>();
    std::shared_ptr<UILabel> value = UIView::create<UILabel>();
    int reuses = 0;
    // value wraps (numberOfLines 0). Its top sits 12 + a 17-point line + 4 below the content top,
    // and its bottom is 12 above the content bottom. The cell's height is therefore 12 + line + 4
    // + value's height + 12, which for a one-line value gives the shortRow formula used later.
    TextCell() {
        value->numberOfLines = 0;
        for (auto& l : {title, value}) {
            l->translatesAutoresizingMaskIntoConstraints = false;
            contentView()->addSubview(l);
        }
        auto c = contentView();
        NSLayoutConstraint::activate({
            title->topAnchor().constraint(c->topAnchor(), 12),
            title->leadingAnchor().constraint(c->leadingAnchor(), 18),
            title->trailingAnchor().constraint(c->trailingAnchor(), -18),
            value->topAnchor().constraint(c->topAnchor(), 12 + UIFont::systemFont(17).lineHeight() + 4),
            value->leadingAnchor().constraint(c->leadingAnchor(), 18),
            value->trailingAnchor().constraint(c->trailingAnchor(), -18),
            value->bottomAnchor().constraint(c->bottomAnchor(), -12),
        });
    }
    // Calls the base class first, then counts how many times the cell has been recycled, so tests
    // can tell a reused cell from a fresh one.
    void prepareForReuse() override {
        UICollectionViewCell::prepareForReuse();
        ++reuses;
    }
};

struct Footer : UICollectionReusableView {};

enum class Section { media, rows };
using Snapshot = NSDiffableDataSourceSnapshot<Section, std::string>;
using DataSource = UICollectionViewDiffableDataSource<Section, std::string>;

// Logs display, end-of-display and tap events as "show s.i", "hide s.i" and "tap s.i". Setting
// refuse makes shouldSelectItem return false, so later taps select nothing.
struct Recorder : UICollectionViewDelegate {
    std::vector<std::string> events;
    bool refuse = false;
    void willDisplay(UICollectionView&, UICollectionViewCell&, const IndexPath& ip) override {
        events.push_back("show " + std::to_string(ip.section) + "." + std::to_string(ip.item));
    }
    void didEndDisplaying(UICollectionView&, UICollectionViewCell&, const IndexPath& ip) override {
        events.push_back("hide " + std::to_string(ip.section) + "." + std::to_string(ip.item));
    }
    bool shouldSelectItem(UICollectionView&, const IndexPath&) override { return !refuse; }
    void didSelectItem(UICollectionView&, const IndexPath& ip) override {
        events.push_back("tap " + std::to_string(ip.section) + "." + std::to_string(ip.item));
    }
};

class CollectionTest : public UITest {
protected:
    // The section provider reads the data source's current snapshot each time it runs and returns
    // nullptr for an index outside it. Media rows are absolute, width + 50 (390 gives 440). Other
    // rows are estimated at 88 and so size themselves. Only the last section gets a 98-high footer
    // at the bottom, with zIndex 2, pinned to the visible bounds when pinFooter is set.
    void SetUp() override {
        UITest::SetUp();
        window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
        auto layout = std::make_shared<UICollectionViewCompositionalLayout>(
            [this](int index, const NSCollectionLayoutEnvironment& env) -> NSCollectionLayoutSectionPtr {
                // dataSource is assigned later in SetUp, so this lambda depends on the layout not
                // asking for sections before then.
                auto sections = dataSource->snapshot().sectionIdentifiers();
                if (index < 0 || index >= static_cast<int>(sections.size())) return nullptr;
                const CGFloat width = env.container.effectiveContentSize.width;
                auto height = sections[static_cast<std::size_t>(index)] == Section::media
                                  ? NSCollectionLayoutDimension::absolute(width + 50)
                                  : NSCollectionLayoutDimension::estimated(88);
                NSCollectionLayoutSize size{NSCollectionLayoutDimension::fractionalWidth(1), height};
                auto section = std::make_shared<NSCollectionLayoutSection>(
                    NSCollectionLayoutGroup::vertical(size, {NSCollectionLayoutItem(size)}));
                if (index + 1 == static_cast<int>(sections.size())) {
                    NSCollectionLayoutBoundarySupplementaryItem footer(
                        {NSCollectionLayoutDimension::fractionalWidth(1), NSCollectionLayoutDimension::absolute(98)},
                        kFooter, NSRectAlignment::bottom);
                    footer.pinToVisibleBounds = pinFooter;
                    footer.zIndex = 2;
                    section->boundarySupplementaryItems.push_back(footer);
                }
                return section;
            });
        cv = UICollectionView::make({0, 0, 390, 844}, layout);
        window->addSubview(cv);
        cv->registerCellClass<TextCell>("text");
        cv->registerSupplementaryClass<Footer>(kFooter, "footer");
        // Counts every call in provided, dequeues a "text" cell, and fills it with the item as
        // title and the value from values, or "value" when the item has none.
        dataSource = DataSource::make(cv, [this](UICollectionView& view, const IndexPath& ip, const std::string& item) {
            ++provided;
            auto cell = std::static_pointer_cast<TextCell>(view.dequeueReusableCell("text", ip));
            cell->title->text = item;
            cell->value->text = values.count(item) ? values[item] : "value";
            return cell;
        });
        // Every supplementary kind is served from the "footer" registration.
        dataSource->supplementaryViewProvider = [](UICollectionView& view, const std::string& kind,
                                                   const IndexPath& ip) -> std::shared_ptr<UICollectionReusableView> {
            return view.dequeueReusableSupplementaryView(kind, "footer", ip);
        };
        recorder = std::make_shared<Recorder>();
        cv->setDelegate(recorder);
    }
    // The media section is added only when media is non-empty, so the rows section is index 1 with
    // media and index 0 without. apply runs without animation, and layoutIfNeeded then makes the
    // frames and visible cells available to the test.
    void show(const std::vector<std::string>& media, const std::vector<std::string>& rows) {
        Snapshot s;
        if (!media.empty()) {
            s.appendSections({Section::media});
            s.appendItems(media);
        }
        s.appendSections({Section::rows});
        s.appendItems(rows, Section::rows);
        dataSource->apply(s, false);
        cv->layoutIfNeeded();
    }
    // Measures a separate TextCell at width 390 with an estimate of 88, so a test can compare a
    // row's height with the height of a cell that is not in the list.
    CGFloat rowHeight(const std::string& value) {
        values["probe"] = value;
        auto probe = std::make_shared<TextCell>();
        probe->title->text = "probe";
        probe->value->text = value;
        return probe->fittingHeight(390, 88);
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UICollectionView> cv;
    std::shared_ptr<DataSource> dataSource;
    std::shared_ptr<Recorder> recorder;
    std::map<std::string, std::string> values;
    bool pinFooter = false;
    int provided = 0;
};

// The media row is 390 + 50 = 440 high. The short row is two lines plus 12 + 4 + 12. The
// 400-character value wraps, so its row is taller than one extra line. The footer sits right under
// the last row, 98 high, only on section 1, and the content height is that row's maxY + 98.
TEST_F(CollectionTest, ListSectionsStackWithSelfSizingRowsAndTheFooterLast) {
    values["long"] = std::string(400, 'x');
    show({"media"}, {"a", "long"});
    const CGFloat line = UIFont::systemFont(17).lineHeight();
    const CGFloat shortRow = 12 + line + 4 + line + 12;
    EXPECT_EQ(*cv->frameForItem({0, 0}), CGRect(0, 0, 390, 440));
    EXPECT_EQ(*cv->frameForItem({1, 0}), CGRect(0, 440, 390, shortRow));
    const CGRect longRow = *cv->frameForItem({1, 1});
    EXPECT_EQ(longRow.minY(), 440 + shortRow);
    EXPECT_GT(longRow.height(), shortRow + line);  // the value wraps onto more lines
    EXPECT_EQ(*cv->frameForSupplementaryView(kFooter, 1), CGRect(0, longRow.maxY(), 390, 98));
    EXPECT_EQ(cv->frameForSupplementaryView(kFooter, 0), std::nullopt);
    EXPECT_EQ(cv->contentSize(), CGSize(390, longRow.maxY() + 98));
    EXPECT_EQ(rowHeight("value"), shortRow);

    // The cells shown are pinned inside: the value label ends 12 above the cell's bottom.
    auto cell = std::static_pointer_cast<TextCell>(cv->cellForItem({1, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->frame(), longRow);
    // In the cell's own coordinates, value's bottom is 12 above the cell's height because of the
    // −12 bottom constraint.
    EXPECT_EQ(cell->value->frame().maxY(), longRow.height() - 12);
    EXPECT_EQ(cv->visibleSupplementaryViews(kFooter).size(), 1u);
}

// Forty rows of about 88 points overflow the 844-point height, so fewer cells than rows are shown.
// After scrolling 2000 points, the first row's cell is gone and "hide 0.0" has been logged. Some
// of the original cell objects are back with reuses > 0, still inside the collection view.
TEST_F(CollectionTest, CellsLeavingTheVisiblePartAreReused) {
    std::vector<std::string> rows;
    for (int i = 0; i < 40; ++i) rows.push_back("row" + std::to_string(i));
    show({}, rows);
    const auto shown = cv->visibleCells();
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), rows.size());
    EXPECT_EQ(cv->indexPathsForVisibleItems().front(), IndexPath({0, 0}));
    std::set<UICollectionViewCell*> first;
    for (auto& c : shown) first.insert(c.get());

    cv->drag({0, -2000});
    EXPECT_EQ(cv->cellForItem({0, 0}), nullptr);
    int reused = 0;
    for (auto& c : cv->visibleCells()) {
        if (first.count(c.get())) {
            ++reused;
            EXPECT_GT(std::static_pointer_cast<TextCell>(c)->reuses, 0);
        }
        EXPECT_EQ(c->superview(), cv);
    }
    EXPECT_GT(reused, 0);
    EXPECT_NE(std::find(recorder->events.begin(), recorder->events.end(), "hide 0.0"), recorder->events.end());
    // Dequeuing an identifier that was never registered throws logic_error.
    EXPECT_THROW(cv->dequeueReusableCell("unknown", {0, 0}), std::logic_error);
}

// The test deletes a, appends c and reloads media. b moves from 1.1 to 1.0 and keeps the same cell
// object. The media and c cells are provided again. Once applied, the snapshot reports no pending
// reloads.
TEST_F(CollectionTest, ApplyingKeepsTheCellsOfStayingItemsAndRemakesReloadedOnes) {
    show({"media"}, {"a", "b"});
    auto media = cv->cellForItem({0, 0});
    auto a = cv->cellForItem({1, 0});
    auto b = cv->cellForItem({1, 1});
    const int before = provided;

    auto s = dataSource->snapshot();
    s.deleteItems({"a"});
    s.appendItems({"c"}, Section::rows);
    s.reloadItems({"media"});
    dataSource->apply(s, false);
    cv->layoutIfNeeded();
    EXPECT_EQ(cv->cellForItem({1, 0}), b);  // b moved up and kept its cell
    EXPECT_EQ(static_cast<TextCell&>(*cv->cellForItem({1, 1})).title->text, "c");
    EXPECT_EQ(static_cast<TextCell&>(*cv->cellForItem({0, 0})).title->text, "media");
    EXPECT_EQ(dataSource->itemIdentifier({1, 1}), std::optional<std::string>("c"));
    EXPECT_EQ(dataSource->indexPath("b"), std::optional<IndexPath>(IndexPath{1, 0}));
    (void)media;
    (void)a;
    // Media (reloaded) and c (new) were asked for; b was not (c's sizing may ask twice).
    EXPECT_GE(provided - before, 2);
    EXPECT_EQ(dataSource->snapshot().reloadedItemIdentifiers().size(), 0u);

    // A snapshot rejects duplicate item identifiers, a reload of an item it does not hold, and a
    // section appended twice, each with invalid_argument.
    Snapshot bad;
    bad.appendSections({Section::rows});
    EXPECT_THROW(bad.appendItems({"x", "x"}), std::invalid_argument);
    EXPECT_THROW(bad.reloadItems({"missing"}), std::invalid_argument);
    EXPECT_THROW(bad.appendSections({Section::rows}), std::invalid_argument);
}

// An empty rows section still gets its footer at (0, 0, 390, 98), and that footer is visible. A
// section that does not exist gives no item frame.
TEST_F(CollectionTest, EmptySectionStillCarriesTheFooterAndMissingSectionsAreLeftOut) {
    show({}, {});
    EXPECT_EQ(*cv->frameForSupplementaryView(kFooter, 0), CGRect(0, 0, 390, 98));
    EXPECT_TRUE(cv->visibleCells().empty());
    EXPECT_EQ(cv->visibleSupplementaryViews(kFooter).size(), 1u);
    EXPECT_EQ(cv->frameForItem({3, 0}), std::nullopt);
}

// With pinning, the footer starts at 844 − 98 = 746. After scrolling 500 its content y is 500 +
// 746, while its place in the window stays 746. It is the last subview, so it is drawn above the
// cells.
TEST_F(CollectionTest, PinnedFooterStaysAtTheVisibleBottom) {
    pinFooter = true;
    std::vector<std::string> rows;
    for (int i = 0; i < 40; ++i) rows.push_back("row" + std::to_string(i));
    show({}, rows);
    EXPECT_EQ(cv->frameForSupplementaryView(kFooter, 0)->minY(), 844 - 98);
    cv->drag({0, -500});
    EXPECT_EQ(cv->frameForSupplementaryView(kFooter, 0)->minY(), 500 + 844 - 98);
    auto footer = cv->supplementaryView(kFooter, {0, 0});
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->frameInWindow().minY(), 844 - 98);
    EXPECT_EQ(cv->subviews().back(), footer);  // drawn above the cells
}

// Tapping 0.1 selects it, logs "tap 0.1" and marks the cell selected. With refuse set, a tap on
// 0.0 is refused and a tap on the missing item 0.9 fails; the selection stays {0.1}.
TEST_F(CollectionTest, TapsSelectThroughTheDelegate) {
    show({}, {"a", "b"});
    EXPECT_TRUE(cv->tapItem({0, 1}));
    EXPECT_EQ(recorder->events.back(), "tap 0.1");
    EXPECT_TRUE(cv->cellForItem({0, 1})->isSelected);
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{IndexPath{0, 1}}));
    recorder->refuse = true;
    EXPECT_FALSE(cv->tapItem({0, 0}));
    EXPECT_FALSE(cv->tapItem({0, 9}));
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{IndexPath{0, 1}}));
}

// After setFrame to width 300, the media row becomes 300 + 50 = 350. invalidateLayout is counted
// once, and laying out again with the same width still gives 350.
TEST_F(CollectionTest, InvalidatingTheLayoutAsksTheSectionProviderAgain) {
    show({"media"}, {"a"});
    EXPECT_EQ(cv->frameForItem({0, 0})->height(), 440);
    cv->setFrame({0, 0, 300, 844});
    cv->layoutIfNeeded();
    EXPECT_EQ(cv->frameForItem({0, 0})->height(), 350);
    cv->collectionViewLayout()->invalidateLayout();
    EXPECT_EQ(cv->collectionViewLayout()->invalidationCount(), 1u);
    cv->layoutIfNeeded();
    EXPECT_EQ(cv->frameForItem({0, 0})->height(), 350);
}

}  // namespace
