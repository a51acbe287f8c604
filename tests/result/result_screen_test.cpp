// The built-in result screen: sections and their heights, the media tabs and their debounce, the
// video, the footer's insets and continue, host classes, the clean-up rules and downscaling.
#include <fstream>

#include "tests/result/result_fixture.h"

namespace tvx {
namespace {

using platform::UIImage;
using Section = TVXResultCollectionVC::Section;
using PhotoTab = TVXResultCollectionVC::PhotoTab;
using testing::picture;

std::shared_ptr<EKYCEntity> entity() { return EKYCEntity::create(); }

class ResultScreen : public testing::ResultScreenTest {
protected:
    // Media is the first entry of sectionOrder whenever it is present, so its cell is section 0.
    std::shared_ptr<TVXResultMediaCollectionCell> mediaCell(const std::shared_ptr<TVXResultCollectionVC>& screen) {
        return cellAt<TVXResultMediaCollectionCell>(screen, 0);
    }
    // The title of the tab shown as selected (themed colours tell it).
    std::optional<std::string> selectedTitle(const std::shared_ptr<TVXResultCollectionVC>& screen) {
        auto cell = mediaCell(screen);
        if (!cell) return std::nullopt;
        // Compares with a fresh ResultColors value, so it finds a tab only when ResultResources is
        // installed; otherwise nothing matches and nullopt comes back.
        for (auto& b : cell->tabButtons()) {
            if (b->backgroundColor() == testing::ResultColors().resultTabSelectedBackgroundColor()) return b->title();
        }
        return std::nullopt;
    }
};

TEST_F(ResultScreen, OnlyASelfieShowsOneSelectedTab) {
    auto model = entity();
    model->setSelfieImage(picture(30, 40));
    auto screen = show(model);
    // A lone selfie gives only the media section; with no video the tabs show, and the selfie is
    // selected.
    EXPECT_EQ(screen->sectionOrder, (std::vector<Section>{Section::media}));
    EXPECT_FALSE(screen->mediaHasVideo);
    EXPECT_TRUE(screen->mediaHasTabs);
    EXPECT_EQ(screen->selectedPhotoTab, PhotoTab::selfie);
    auto cell = mediaCell(screen);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->currentTabTitles(), (std::vector<std::string>{"text_selca"}));
    EXPECT_FALSE(cell->queuePlayer());
    // 50 points taller than wide; the footer sits under the only section.
    auto frame = screen->collectionView()->frameForItem({0, 0});
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->height(), frame->width() + 50, 0.5);
    EXPECT_TRUE(screen->collectionView()->frameForSupplementaryView(TVXResultActionFooterElementKind, 0));
}

TEST_F(ResultScreen, AVideoWithDocumentImagesPlaysInline) {
    auto model = entity();
    model->setFrontCardImage(picture(40, 30));
    model->setBackCardImage(picture(40, 30, 0.8));
    // movie() records the clip here; the call below returns the same path without recording again.
    model->setLivenessVideoURL(movie());
    auto screen = show(model);
    EXPECT_TRUE(screen->mediaHasVideo);
    EXPECT_FALSE(screen->mediaHasTabs);
    auto frame = screen->collectionView()->frameForItem({0, 0});
    ASSERT_TRUE(frame);
    // With a video the media cell is square, without the photo-tab cell's extra 50 points.
    EXPECT_NEAR(frame->height(), frame->width(), 0.5);
    auto cell = mediaCell(screen);
    ASSERT_TRUE(cell && cell->queuePlayer());
    EXPECT_EQ(cell->currentVideoURL(), movie());
    EXPECT_EQ(cell->queuePlayer()->rate(), 1.f);  // shown: playing
    // The player layer has displayed contents, so the inline video is drawing, not just set.
    EXPECT_TRUE(cell->videoView->playerLayer()->displayedContents());

    // Full screen on the cell's request: the inline player pauses, the full-screen one plays.
    cell->onPlayVideo();
    settle();
    ASSERT_TRUE(screen->playerViewController);
    EXPECT_EQ(screen->presentedViewController(), screen->playerViewController);
    EXPECT_EQ(screen->playerViewController->player()->rate(), 1.f);
    EXPECT_EQ(cell->queuePlayer()->rate(), 0.f);
    // Covered by the player the screen keeps its pictures.
    EXPECT_TRUE(model->frontCardImage());
    // The user closes it: the inline video plays again.
    auto fullScreen = screen->playerViewController->player();
    auto controller = screen->playerViewController;
    controller->dismiss(false);
    // The test dismisses without animation and reports the dismissal itself, as an interactive
    // dismissal would, so the screen drops its player reference.
    screen->presentationControllerDidDismiss(*controller->presentationController());
    settle();
    EXPECT_FALSE(screen->playerViewController);
    // The full-screen player was paused on close, and the inline player resumed.
    EXPECT_EQ(fullScreen->rate(), 0.f);
    EXPECT_EQ(mediaCell(screen)->queuePlayer()->rate(), 1.f);
}

TEST_F(ResultScreen, AMissingVideoFileShowsThePhotoTabs) {
    auto model = entity();
    model->setFrontCardImage(picture(40, 30));
    // The URL names a file that was never written, so the screen falls back to the photo tabs.
    model->setLivenessVideoURL(folder.path / "gone.mp4");
    auto screen = show(model);
    EXPECT_FALSE(screen->mediaHasVideo);
    EXPECT_TRUE(screen->mediaHasTabs);
    auto cell = mediaCell(screen);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->queuePlayer());
    EXPECT_EQ(cell->currentTabTitles(), (std::vector<std::string>{"text_front"}));
    // Without a playable video, asking for the full-screen player presents nothing.
    screen->presentVideoPlayer();
    EXPECT_FALSE(screen->playerViewController);
}

TEST_F(ResultScreen, SectionsOfAFullResult) {
    auto model = entity();
    model->setFrontCardImage(picture(40, 30));
    model->setLivenessResult(true);
    model->setFaceMatchResult(true);
    model->setSimilarityScore(97.5);
    TVXOCRResponse ocr;
    ocr.data = std::vector<TVXOCRData>{{"ID", "ID", "0790", std::nullopt}, {"Name", "Name", "AN", std::nullopt}};
    model->ocrData = ocr;
    auto screen = show(model);
    // A picture, verdicts and recognised fields give these four sections; the footer is a
    // supplementary view of the last one (index 3) only.
    EXPECT_EQ(screen->sectionOrder,
              (std::vector<Section>{Section::media, Section::verification, Section::dataHeader, Section::dataRows}));
    auto& cv = screen->collectionView();
    // Three verification rows (liveness, face match, similarity) of 44 points each; the data
    // header is 50.
    EXPECT_EQ(cv->numberOfItems(1), 3);
    EXPECT_NEAR(cv->frameForItem({1, 0})->height(), 44, 0.5);
    EXPECT_NEAR(cv->frameForItem({2, 0})->height(), 50, 0.5);
    // Data rows size themselves: 12 + title + 4 + value + 12.
    auto row = cv->frameForItem({3, 0});
    ASSERT_TRUE(row);
    EXPECT_GT(row->height(), 50);
    EXPECT_LT(row->height(), 88);
    EXPECT_FALSE(cv->frameForSupplementaryView(TVXResultActionFooterElementKind, 2));
    EXPECT_TRUE(cv->frameForSupplementaryView(TVXResultActionFooterElementKind, 3));
    // Item 2 of the verification section is the similarity: 97.5 formats as 97.50%.
    auto info = cellAt<TVXResultInfoCollectionCell>(screen, 1, 2);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->titleLabel->text, "tvx_similarity");
    EXPECT_EQ(info->valueLabel->text, "97.50%");
    auto data = cellAt<TVXResultDataCollectionCell>(screen, 3, 1);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->titleLabel->text, "Name:");
    EXPECT_EQ(data->valueLabel->text, "AN");
    // Each content reload gives the rows new identities.
    auto before = screen->dataRowItems;
    // viewWillAppear rebuilds the content: identities differ, count stays the same.
    screen->viewWillAppear(false);
    EXPECT_NE(screen->dataRowItems, before);
    EXPECT_EQ(screen->dataRowItems.size(), before.size());
}

TEST_F(ResultScreen, WithoutAResultOnlyTheFooterInAnEmptySection) {
    auto screen = show(nullptr);
    // A null model still keeps one empty data-rows section for the footer to hang on.
    EXPECT_EQ(screen->sectionOrder, (std::vector<Section>{Section::dataRows}));
    EXPECT_EQ(screen->collectionView()->numberOfItems(0), 0);
    auto footer = std::dynamic_pointer_cast<TVXResultActionFooterView>(
        screen->collectionView()->supplementaryView(TVXResultActionFooterElementKind, {0, 0}));
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->continueButton()->title(), "key_next");
}

TEST_F(ResultScreen, FooterInsetsAndContinue) {
    auto screen = show(nullptr);
    EXPECT_DOUBLE_EQ(screen->view()->safeAreaInsets().bottom, 34);
    // The 34-point safe area plus 98 more, applied to both the content and scroll-indicator
    // insets.
    EXPECT_DOUBLE_EQ(screen->collectionView()->contentInset().bottom, 34 + 98);
    EXPECT_DOUBLE_EQ(screen->collectionView()->verticalScrollIndicatorInsets.bottom, 34 + 98);

    // The flow's block clears itself after it ran: a second tap does nothing.
    int finished = 0;
    std::weak_ptr<TVXResultCollectionVC> weak = screen;
    // The block clears the screen's own reference through a weak pointer, so it doesn't keep the
    // screen alive; the second tap is still handled but finds no block.
    screen->didTapDoneBlock = [&finished, weak] {
        ++finished;
        if (auto s = weak.lock()) s->didTapDoneBlock = nullptr;
    };
    auto footer = std::dynamic_pointer_cast<TVXResultActionFooterView>(
        screen->collectionView()->supplementaryView(TVXResultActionFooterElementKind, {0, 0}));
    ASSERT_TRUE(footer);
    EXPECT_TRUE(footer->continueButton()->tap());
    EXPECT_TRUE(footer->continueButton()->tap());
    EXPECT_EQ(finished, 1);
}

struct PinnedResult : TVXResultCollectionVC {
    bool pinsActionFooterToVisibleBounds() const override { return true; }
};

TEST_F(ResultScreen, APinnedFooterHasNoBottomInset) {
    auto screen = show(nullptr, std::make_shared<PinnedResult>());
    // With the footer pinned, no bottom inset is added to either the content or the scroll
    // indicator.
    EXPECT_DOUBLE_EQ(screen->collectionView()->contentInset().bottom, 0);
    EXPECT_DOUBLE_EQ(screen->collectionView()->verticalScrollIndicatorInsets.bottom, 0);
    auto section = std::static_pointer_cast<platform::UICollectionViewCompositionalLayout>(
                       screen->collectionView()->collectionViewLayout())
                       ->section(0, {});
    ASSERT_TRUE(section);
    // Section 0 has exactly one boundary item, pinned at z-index 2; a one-section model gives no
    // section 1 from the layout.
    ASSERT_EQ(section->boundarySupplementaryItems.size(), 1u);
    EXPECT_TRUE(section->boundarySupplementaryItems[0].pinToVisibleBounds);
    EXPECT_EQ(section->boundarySupplementaryItems[0].zIndex, 2);
    EXPECT_FALSE(std::static_pointer_cast<platform::UICollectionViewCompositionalLayout>(
                     screen->collectionView()->collectionViewLayout())
                     ->section(1, {}));
}

TEST_F(ResultScreen, TabTapsAreDebouncedAndDroppedTapsShowTheRealSelection) {
    // Themed resources let selectedTitle spot the selected tab by its background.
    TVXResources::setResource(std::make_shared<testing::ResultResources>());
    auto model = entity();
    model->setFrontCardImage(picture(40, 30, 0.1));
    model->setBackCardImage(picture(40, 30, 0.5));
    model->setSelfieImage(picture(30, 40, 0.9));
    auto screen = show(model);
    ASSERT_EQ(mediaCell(screen)->currentTabTitles(), (std::vector<std::string>{"text_front", "text_back", "text_selca"}));
    EXPECT_EQ(selectedTitle(screen), "text_front");

    // The user taps "back", then "selfie" 0.1 s later: only the first switches.
    EXPECT_TRUE(mediaCell(screen)->tabButtons()[1]->tap());
    EXPECT_EQ(screen->selectedPhotoTab, PhotoTab::back);
    EXPECT_EQ(selectedTitle(screen), "text_back");
    // 0.1 s after the switch is inside the debounce interval, so the selfie tap is dropped and the
    // cell is told again which tab is shown.
    clock->advance(platform::seconds(0.1));
    EXPECT_TRUE(mediaCell(screen)->tabButtons()[2]->tap());
    EXPECT_EQ(screen->selectedPhotoTab, PhotoTab::back);
    EXPECT_EQ(selectedTitle(screen), "text_back");  // not the dropped "selfie"

    // A tap on the tab shown changes nothing but restarts the interval.
    clock->advance(platform::seconds(0.2));
    mediaCell(screen)->tabButtons()[1]->tap();
    clock->advance(platform::seconds(0.1));
    mediaCell(screen)->tabButtons()[2]->tap();
    EXPECT_EQ(screen->selectedPhotoTab, PhotoTab::back);
    clock->advance(platform::seconds(0.2));
    mediaCell(screen)->tabButtons()[2]->tap();
    EXPECT_EQ(screen->selectedPhotoTab, PhotoTab::selfie);
    // 0.9 of 255 rounds to 230, which tells the selfie from the front (0.1) and the back (0.5).
    EXPECT_EQ(mediaCell(screen)->imageView->image->bitmap()->pixel(0, 0)[2], 230);  // the selfie's red 0.9

    // An index outside the tabs is ignored, and the cell shows the real tab again.
    clock->advance(platform::seconds(1));
    // A whole second has passed, so only the out-of-range index, not the debounce, causes the
    // drop.
    screen->selectPhotoTab(9);
    EXPECT_EQ(screen->selectedPhotoTab, PhotoTab::selfie);
    EXPECT_EQ(selectedTitle(screen), "text_selca");
}

TEST_F(ResultScreen, AVanishedTabIsReplacedAtTheNextReload) {
    auto model = entity();
    model->setFrontCardImage(picture(40, 30));
    model->setSelfieImage(picture(30, 40));
    model->setNfcProfileImage(picture(30, 40));
    auto screen = show(model);
    // Index 2 is the third tab, here the chip portrait (C06).
    screen->selectPhotoTab(2);
    EXPECT_EQ(screen->selectedPhotoTab, PhotoTab::nfc);
    EXPECT_EQ(mediaCell(screen)->currentTabTitles(), (std::vector<std::string>{"text_front", "text_selca", "C06"}));
    model->setNfcProfileImage(nullptr);
    model->setFrontCardImage(nullptr);
    // With the chip portrait and the front gone, the reload moves the selection to the selfie, the
    // only picture left.
    screen->viewWillAppear(false);
    EXPECT_EQ(screen->selectedPhotoTab, PhotoTab::selfie);
}

TEST_F(ResultScreen, TheTabShownIsTheTabWhosePictureIsShown) {
    TVXResources::setResource(std::make_shared<testing::ResultResources>());
    auto model = entity();
    model->setBackCardImage(picture(40, 30, 0.1));
    model->setSelfieImage(picture(30, 40, 0.9));
    model->setNfcProfileImage(picture(30, 40, 0.5));
    auto screen = show(model);
    screen->selectPhotoTab(2);
    ASSERT_EQ(screen->selectedPhotoTab, PhotoTab::nfc);
    // The chip portrait goes away; the next rebuild of the media falls back to the selfie, and the
    // selfie's tab is the one marked.
    model->setNfcProfileImage(nullptr);
    screen->selectPhotoTab(0);  // within 0.15 s: dropped, the media shown again
    EXPECT_EQ(selectedTitle(screen), "text_selca");
    EXPECT_EQ(screen->selectedPhotoTab, PhotoTab::selfie);
    EXPECT_EQ(mediaCell(screen)->imageView->image->bitmap()->pixel(0, 0)[2], 230);
}

TEST_F(ResultScreen, ANewModelNeverShowsOldPictures) {
    auto first = entity();
    // 2000×1000 pictures are large enough to be downscaled; the check is that the new model's
    // picture is shown, not a scaled copy of the old one.
    first->setFrontCardImage(picture(2000, 1000, 0.1));
    auto screen = show(first);
    auto shown = mediaCell(screen)->imageView->image;
    ASSERT_TRUE(shown && shown->bitmap());
    auto second = entity();
    second->setFrontCardImage(picture(2000, 1000, 0.9));
    screen->model = second;
    screen->viewWillAppear(false);
    settle();
    auto now = mediaCell(screen)->imageView->image;
    ASSERT_TRUE(now && now->bitmap());
    EXPECT_NE(now, shown);
    EXPECT_EQ(now->bitmap()->pixel(0, 0)[2], 230);
}

TEST_F(ResultScreen, DownscaleNeverEnlargesAndCapsThePixels) {
    auto small = picture(100, 50);
    // 100×50 fits inside 390×390 and comes back as the same image.
    EXPECT_EQ(TVXResultCollectionVC::downscaleImage(small, 390, 390), small);
    // Larger along one edge only: kept as it is, not enlarged to cover the square.
    auto tall = picture(100, 2000);
    EXPECT_EQ(TVXResultCollectionVC::downscaleImage(tall, 390, 390), tall);
    auto thin = picture(1, 65535);
    EXPECT_EQ(TVXResultCollectionVC::downscaleImage(thin, 390, 390), thin);

    auto big = picture(2000, 1000);
    // Covering 390×390 takes factor max(390/2000, 390/1000) = 0.39, giving 780×390.
    auto scaled = TVXResultCollectionVC::downscaleImage(big, 390, 390);
    ASSERT_NE(scaled, big);
    EXPECT_NEAR(scaled->size().width, 780, 1);  // covers the square: the height becomes 390
    EXPECT_NEAR(scaled->size().height, 390, 1);
    // The scaled image takes the main screen's scale, which the fixture resets for each test.
    EXPECT_EQ(scaled->scale(), platform::UIScreen::main().scale);

    auto huge = picture(400, 6000);
    // Covering the square would give 390×5850; the pixel cap shrinks it further, so it ends
    // narrower than 390. The 1 % slack allows for rounding.
    auto capped = TVXResultCollectionVC::downscaleImage(huge, 390, 390);
    ASSERT_TRUE(capped->bitmap());
    EXPECT_LE(double(capped->bitmap()->width) * capped->bitmap()->height, TVXResultCollectionVC::maximumScaledPixels * 1.01);
    EXPECT_LT(capped->size().width, 390);
}

// Plain adopts no data-cell protocol; HostData adopts TVXResultDataCellProtocol and records the
// title it was bound with.
struct Plain : platform::UICollectionViewCell {};
struct PlainFooter : platform::UICollectionReusableView {};
struct HostData : platform::UICollectionViewCell, TVXResultDataCellProtocol {
    void bind(const TVXResultDataCellData& data) override { bound = data.title; }
    std::string bound;
};
// Host overrides: a non-conforming info cell, the conforming data cell and a plain footer class.
struct HostClasses : TVXResultCollectionVC {
    TVXResultCellClass infoCellType() const override { return TVXResultCellClass::of<Plain>(); }
    TVXResultCellClass dataCellType() const override { return TVXResultCellClass::of<HostData>(); }
    TVXResultFooterClass actionFooterViewType() const override { return TVXResultFooterClass::of<PlainFooter>(); }
};

TEST_F(ResultScreen, HostCellClassesThatDoOrDoNotConform) {
    auto model = entity();
    model->setLivenessResult(true);
    TVXNFCResponse chip;
    chip.valid = true;
    model->verifyData = chip;
    auto screen = show(model, std::make_shared<HostClasses>());
    auto& cv = screen->collectionView();
    // No picture here, so section 0 is the verification section.
    auto info = cv->cellForItem({0, 0});
    ASSERT_TRUE(info);
    EXPECT_FALSE(std::dynamic_pointer_cast<Plain>(info));  // not conforming: a plain empty cell instead
    auto data = cellAt<HostData>(screen, 2);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bound, "Valid:");
    // The reuse identifier is the class name HostData.
    EXPECT_EQ(data->reuseIdentifier(), "HostData");
    // With PlainFooter as the footer class, no footer view is found on the last section.
    EXPECT_FALSE(cv->supplementaryView(TVXResultActionFooterElementKind, {2, 0}));
}

TEST_F(ResultScreen, DismissalCleansUpBeingCoveredDoesNot) {
    auto model = entity();
    model->setFrontCardImage(picture(2000, 1000));
    model->setLivenessVideoURL(movie());
    auto screen = show(model);
    // Covered by another full-screen screen while still shown: nothing is cleared.
    auto cover = std::make_shared<platform::UIViewController>();
    cover->modalPresentationStyle = platform::UIModalPresentationStyle::fullScreen;
    screen->present(cover, false);
    settle();
    // Covered by another full-screen screen, the result screen reports disappeared, yet its
    // picture and video URL stay.
    EXPECT_EQ(screen->appearance(), platform::UIViewController::Appearance::disappeared);
    EXPECT_TRUE(model->frontCardImage());
    EXPECT_TRUE(model->livenessVideoURL());
    cover->dismiss(false);
    settle();

    // Dismissed together with the full-screen player it shows.
    screen->presentVideoPlayer();
    settle();
    ASSERT_TRUE(screen->playerViewController);
    auto player = screen->playerViewController->player();
    // One dismissal from the host removes both the result screen and the player it presents.
    host->dismiss(false);
    settle();
    EXPECT_FALSE(host->presentedViewController());
    // Dismissal cleared the picture, the video URL, the player reference and the scaled-image
    // cache, and paused the player.
    EXPECT_FALSE(model->frontCardImage());
    EXPECT_FALSE(model->livenessVideoURL());
    EXPECT_FALSE(screen->playerViewController);
    EXPECT_EQ(player->rate(), 0.f);
    EXPECT_EQ(screen->cachedScaledImageCount(), 0u);
}

TEST_F(ResultScreen, TakenFromItsParentItCleansUp) {
    auto model = entity();
    model->setSelfieImage(picture(30, 40));
    auto parent = std::make_shared<platform::UIViewController>();
    parent->modalPresentationStyle = platform::UIModalPresentationStyle::fullScreen;
    host->present(parent, false);
    settle();
    // A child rather than a presented screen: clean-up must come from leaving its parent, not from
    // dismissal.
    auto screen = std::make_shared<TVXResultCollectionVC>();
    screen->model = model;
    parent->addChild(screen);
    parent->view()->addSubview(screen->view());
    screen->didMove(parent);
    settle();
    EXPECT_EQ(screen->appearance(), platform::UIViewController::Appearance::appeared);
    // The full container removal order: willMove(nullptr), detach the view, then removeFromParent.
    screen->willMove(nullptr);
    screen->view()->removeFromSuperview();
    screen->removeFromParent();
    settle();
    EXPECT_FALSE(model->selfieImage());
}

}  // namespace
}  // namespace tvx
