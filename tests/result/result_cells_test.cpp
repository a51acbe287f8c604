// The result screen's cells and footer: binding, reuse, tabs, the inline video's player, the
// default colours and the reuse identifiers of host classes.
#include "tests/result/result_fixture.h"

namespace tvx {
namespace {

using platform::UIColor;
using testing::picture;

class ResultCells : public testing::ResultScreenTest {};

// The bind data appears to be image, video flag, video URL, tab titles and selected tab index, in
// that order.
TEST_F(ResultCells, TheSameVideoKeepsItsPlayerAPhotoDropsIt) {
    auto url = movie();
    auto cell = std::make_shared<TVXResultMediaCollectionCell>();
    // Binding a video URL creates a muted, looping player but does not start it. The tab strip
    // stays hidden and collapsed to 0 even with two titles.
    cell->bind({nullptr, true, url, {"A", "B"}, 0});
    auto player = cell->queuePlayer();
    auto looper = cell->playerLooper();
    ASSERT_TRUE(player && looper);
    EXPECT_TRUE(player->isMuted());
    EXPECT_EQ(player->actionAtItemEnd(), platform::AVPlayer::ActionAtItemEnd::none);
    EXPECT_FALSE(cell->videoView->isHidden());
    EXPECT_TRUE(cell->imageView->isHidden());
    EXPECT_TRUE(cell->tabContainerView->isHidden());
    EXPECT_EQ(cell->tabHeightConstraint()->constant(), 0);
    EXPECT_EQ(player->rate(), 0.f);  // binding does not start playback

    cell->startInlinePlayback();
    clock->advance(platform::seconds(1.5));
    // Rebinding the same URL after 1.5 s of fixture clock keeps the player, looper and position,
    // and leaves playback running.
    cell->bind({nullptr, true, url, {}, 0});
    EXPECT_EQ(cell->queuePlayer(), player);
    EXPECT_EQ(cell->playerLooper(), looper);
    EXPECT_EQ(player->rate(), 1.f);
    EXPECT_GT(platform::toSeconds(player->currentTime()), 1.0);  // the loop did not restart
    EXPECT_EQ(cell->videoView->playerLayer()->player(), player);

    // Binding a photo tears the video down: the player is paused, the looper stopped, the layer
    // detached and the image view shown.
    cell->bind({picture(8, 8), false, std::nullopt, {"A"}, 0});
    EXPECT_FALSE(cell->queuePlayer());
    EXPECT_FALSE(cell->playerLooper());
    EXPECT_FALSE(cell->currentVideoURL());
    EXPECT_EQ(player->rate(), 0.f);
    EXPECT_FALSE(looper->isLooping());
    EXPECT_FALSE(cell->videoView->playerLayer()->player());
    EXPECT_TRUE(cell->videoView->isHidden());
    EXPECT_FALSE(cell->imageView->isHidden());
}

TEST_F(ResultCells, MediaDisplays) {
    auto cell = std::make_shared<TVXResultMediaCollectionCell>();
    // Video placeholder.
    cell->bind({nullptr, true, std::nullopt, {"A"}, 0});
    EXPECT_EQ(cell->imageView->image->symbolName(), "video.fill");
    EXPECT_EQ(cell->imageView->contentMode(), platform::UIViewContentMode::center);
    EXPECT_FALSE(cell->playButton()->isHidden());
    EXPECT_TRUE(cell->tabContainerView->isHidden());
    int plays = 0;
    cell->onPlayVideo = [&] { ++plays; };
    EXPECT_TRUE(cell->playButton()->tap());
    cell->videoTapped();
    EXPECT_EQ(plays, 2);

    // No image: the photo symbol; no tabs: the strip collapses.
    cell->bind({nullptr, false, std::nullopt, {}, 0});
    EXPECT_EQ(cell->imageView->image->symbolName(), "photo");
    EXPECT_TRUE(cell->playButton()->isHidden());
    EXPECT_TRUE(cell->tabContainerView->isHidden());
    EXPECT_EQ(cell->tabHeightConstraint()->constant(), 0);

    auto image = picture(8, 8);
    // With three titles, the strip appears at height 50 and the image is scaled to fit.
    cell->bind({image, false, std::nullopt, {"Front", "Back", "Selfie"}, 1});
    EXPECT_EQ(cell->imageView->image, image);
    EXPECT_EQ(cell->imageView->contentMode(), platform::UIViewContentMode::scaleAspectFit);
    EXPECT_FALSE(cell->tabContainerView->isHidden());
    EXPECT_EQ(cell->tabHeightConstraint()->constant(), 50);
    ASSERT_EQ(cell->tabButtons().size(), 3u);
    cell->contentView();
    // In a 300 × 350 frame, each of three tabs gets 300 / 3 = 100, and the image gets 350 − 50 =
    // 300 in height.
    cell->setFrame({0, 0, 300, 350});
    cell->layoutIfNeeded();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cell->tabButtons()[i]->tag, i);
        EXPECT_NEAR(cell->tabButtons()[i]->frame().width(), 100, 0.5);
    }
    EXPECT_NEAR(cell->imageView->frame().height(), 300, 0.5);
}

TEST_F(ResultCells, TabSelectionStylesAndReportsTheTap) {
    // Installs the test resources, so the tab colours come from ResultColors.
    TVXResources::setResource(std::make_shared<testing::ResultResources>());
    const auto selectedBackground = testing::ResultColors().resultTabSelectedBackgroundColor();
    const auto plainBackground = testing::ResultColors().backgroundColor();
    auto cell = std::make_shared<TVXResultMediaCollectionCell>();
    cell->bind({picture(4, 4), false, std::nullopt, {"A", "B", "C"}, 0});
    auto buttons = cell->tabButtons();
    EXPECT_EQ(buttons[0]->backgroundColor(), selectedBackground);
    EXPECT_EQ(buttons[1]->backgroundColor(), plainBackground);

    // Records the button's colour at the moment the callback runs, so this test requires the
    // selection style to be applied before onSelectTab is called.
    std::optional<std::optional<UIColor>> styleWhenTold;
    std::optional<int> told;
    cell->onSelectTab = [&](int index) {
        told = index;
        styleWhenTold = cell->tabButtons()[1]->backgroundColor();
    };
    EXPECT_TRUE(buttons[1]->tap());
    EXPECT_EQ(told, 1);
    EXPECT_EQ(*styleWhenTold, selectedBackground);

    // The same titles keep the buttons; a selection that names no button leaves all unselected.
    cell->bind({picture(4, 4), false, std::nullopt, {"A", "B", "C"}, 7});
    EXPECT_EQ(cell->tabButtons(), buttons);
    for (auto& b : buttons) EXPECT_EQ(b->backgroundColor(), plainBackground);
    // Different titles rebuild the buttons, and the old ones are removed from the stack's subviews
    // as well as from its arranged views.
    cell->bind({picture(4, 4), false, std::nullopt, {"A", "B"}, 0});
    EXPECT_NE(cell->tabButtons().front(), buttons.front());
    EXPECT_EQ(cell->tabsStackView()->arrangedSubviews().size(), 2u);
    EXPECT_EQ(cell->tabsStackView()->subviews().size(), 2u);
}

TEST_F(ResultCells, ReuseEmptiesTheMediaCellAndTheFooter) {
    auto cell = std::make_shared<TVXResultMediaCollectionCell>();
    cell->onSelectTab = [](int) {};
    cell->onPlayVideo = [] {};
    cell->bind({nullptr, true, movie(), {}, 0});
    auto player = cell->queuePlayer();
    cell->startInlinePlayback();
    // Reuse clears both callbacks, stops the player and returns the cell to an empty image state
    // with video, play button and tabs hidden.
    cell->prepareForReuse();
    EXPECT_FALSE(cell->onSelectTab);
    EXPECT_FALSE(cell->onPlayVideo);
    EXPECT_FALSE(cell->queuePlayer());
    EXPECT_EQ(player->rate(), 0.f);
    EXPECT_FALSE(cell->imageView->image);
    EXPECT_FALSE(cell->imageView->isHidden());
    EXPECT_TRUE(cell->videoView->isHidden());
    EXPECT_TRUE(cell->playButton()->isHidden());
    EXPECT_TRUE(cell->tabContainerView->isHidden());

    auto footer = std::make_shared<TVXResultActionFooterView>();
    int taps = 0;
    footer->onTapContinue = [&] { ++taps; };
    footer->bind({"Next"});
    footer->setFrame({0, 0, 390, 98});
    window->addSubview(footer);
    footer->layoutIfNeeded();
    // 390 wide minus 20 on each side gives 350. (98 − 50) / 2 = 24 centres the 50-high button
    // vertically.
    EXPECT_EQ(footer->continueButton()->frame(), (platform::CGRect{20, 24, 350, 50}));
    EXPECT_TRUE(footer->continueButton()->tap());
    EXPECT_EQ(taps, 1);
    // After reuse, the tap still succeeds but reaches no callback, and the bound title stays.
    footer->prepareForReuse();
    EXPECT_FALSE(footer->onTapContinue);
    EXPECT_TRUE(footer->continueButton()->tap());
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(footer->continueButton()->title(), "Next");
}

// Without resources, the cells fall back to system colours and the footer button has no
// background. Once resources are set, the footer takes the primary button style.
TEST_F(ResultCells, DefaultColoursWithoutAHostProvider) {
    TVXResultHeaderCollectionCell header;
    EXPECT_EQ(header.contentView()->backgroundColor(), UIColor::systemBlue());
    EXPECT_EQ(header.titleLabel->font.pointSize(), 18);
    EXPECT_EQ(header.titleLabel->textAlignment, platform::NSTextAlignment::center);
    TVXResultDataCollectionCell data;
    EXPECT_EQ(data.border->backgroundColor(), UIColor::systemGray5());
    EXPECT_EQ(data.titleLabel->textColor, UIColor::secondaryLabel());
    EXPECT_EQ(data.valueLabel->numberOfLines, 0);
    TVXResultInfoCollectionCell info;
    EXPECT_EQ(info.border->backgroundColor(), UIColor::systemGray5());
    info.bind({"Liveness", "true", UIColor::systemRed()});
    EXPECT_EQ(info.valueLabel->textColor, UIColor::systemRed());
    EXPECT_EQ(info.valueLabel->textAlignment, platform::NSTextAlignment::right);
    TVXResultActionFooterView footer;
    EXPECT_EQ(footer.backgroundColor(), UIColor::systemGroupedBackground());
    footer.bind({"Next"});
    EXPECT_FALSE(footer.continueButton()->backgroundColor());

    TVXResources::setResource(std::make_shared<testing::ResultResources>());
    TVXResultActionFooterView styled;
    styled.bind({"Next"});
    EXPECT_EQ(styled.continueButton()->backgroundColor(), testing::ResultButtons().primaryButton()->backgroundColor);
    EXPECT_EQ(styled.continueButton()->layer()->cornerRadius, 12);
    EXPECT_TRUE(styled.continueButton()->clipsToBounds());
}

// Declares no reuse identifier, so the class falls back to the type name "HostInfoCell".
struct HostInfoCell : platform::UICollectionViewCell, TVXResultInfoCellProtocol {
    void bind(const TVXResultInfoCellData&) override {}
};
struct NamedCell : platform::UICollectionViewCell, TVXResultInfoCellProtocol {
    // A static reuseIdentifier takes precedence over the type name.
    static std::string reuseIdentifier() { return "Named"; }
    void bind(const TVXResultInfoCellData&) override {}
};

TEST_F(ResultCells, ReuseIdentifiers) {
    EXPECT_EQ(TVXResultCellClass::of<TVXResultMediaCollectionCell>().reuseIdentifier, "TVXResultMediaCollectionCell");
    EXPECT_EQ(TVXResultCellClass::of<TVXResultInfoCollectionCell>().reuseIdentifier, "TVXResultInfoCollectionCell");
    EXPECT_EQ(TVXResultCellClass::of<TVXResultHeaderCollectionCell>().reuseIdentifier, "TVXResultHeaderCollectionCell");
    EXPECT_EQ(TVXResultCellClass::of<TVXResultDataCollectionCell>().reuseIdentifier, "TVXResultDataCollectionCell");
    EXPECT_EQ(TVXResultFooterClass::of<TVXResultActionFooterView>().reuseIdentifier, "TVXResultActionFooterView");
    EXPECT_EQ(TVXResultCellClass::of<HostInfoCell>().reuseIdentifier, "HostInfoCell");
    EXPECT_EQ(TVXResultCellClass::of<NamedCell>().reuseIdentifier, "Named");
}

}  // namespace
}  // namespace tvx
