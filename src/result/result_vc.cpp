// The built-in result screen.

#include "result/result_vc.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/ekyc_entity.h"
#include "core/localization.h"
#include "core/resource_provider.h"
#include "core/session_context.h"
#include "platform/dispatch/clock.h"
#include "platform/image/resize.h"
#include "platform/ui/application.h"
#include "platform/ui/layout.h"

namespace tvx {

using platform::CGFloat;
using platform::IndexPath;
using platform::NSCollectionLayoutDimension;
using platform::NSCollectionLayoutSize;
using platform::UIImage;

namespace {

// Reads the host's background colour from the shared resources, or nullopt when the host gives no
// colour set, so the platform default stays in place.
std::optional<platform::UIColor> hostBackground() {
    auto colors = TVXResources::colors();
    return colors ? colors->backgroundColor() : std::nullopt;
}

// Compares inset values with an absolute tolerance of one double epsilon. Inset writes therefore
// only happen when a value really changes.
bool insetEqual(CGFloat a, CGFloat b) { return std::fabs(a - b) <= std::numeric_limits<double>::epsilon(); }

}  // namespace

// The order in which tabs are offered to the media cell. The fallback in currentMediaImage uses
// its own order.
const std::vector<TVXResultCollectionVC::PhotoTab>& TVXResultCollectionVC::allPhotoTabs() {
    static const std::vector<PhotoTab> tabs{PhotoTab::front, PhotoTab::back, PhotoTab::selfie, PhotoTab::nfc};
    return tabs;
}

// The media item gets one UUID for the controller's lifetime, so every snapshot sees the same
// media item. A content change then needs an explicit reload rather than a new identity.
TVXResultCollectionVC::TVXResultCollectionVC() : mediaItem{MediaItem{platform::UUID()}} {}

// Drops the host's done block and the scaled-image cache when the controller is destroyed.
TVXResultCollectionVC::~TVXResultCollectionVC() {
    didTapDoneBlock = nullptr;
    cachedScaledImages_.clear();
}

// ---- collection view ----------------------------------------------------------------------------

const std::shared_ptr<platform::UICollectionView>& TVXResultCollectionVC::collectionView() {
    // Created lazily on first use. setupLayout, configureDataSource and scaledImage all go through
    // this getter, so they share one instance.
    if (!collectionView_) collectionView_ = makeCollectionView();
    return collectionView_;
}

// Builds the collection view, its compositional layout and its registrations. The layout closure
// holds the controller weakly: a strong capture would close a cycle from controller to collection
// view to layout and back to the controller.
std::shared_ptr<platform::UICollectionView> TVXResultCollectionVC::makeCollectionView() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto layout = std::make_shared<platform::UICollectionViewCompositionalLayout>(
        [weak](int index, const platform::NSCollectionLayoutEnvironment& env) -> platform::NSCollectionLayoutSectionPtr {
            auto self = std::static_pointer_cast<TVXResultCollectionVC>(weak.lock());
            return self ? self->makeSection(index, env) : nullptr;
        });
    auto cv = platform::UICollectionView::make(platform::CGRect{}, layout);
    cv->translatesAutoresizingMaskIntoConstraints = false;
    cv->setBackgroundColor(hostBackground());
    cv->setClipsToBounds(true);  // as every scroll view
    cv->alwaysBounceVertical = true;
    cv->contentInsetAdjustmentBehavior = platform::UIScrollViewContentInsetAdjustmentBehavior::always;
    // The delegate is set only when the controller is owned by a shared_ptr; otherwise
    // weak_from_this is already expired.
    if (!weak.expired()) cv->setDelegate(selfAs<platform::UICollectionViewDelegate>());
    // All four cell types and the footer are registered here, before any dequeue in makeCell or
    // makeActionFooter.
    for (const auto& cls : {mediaCellType(), infoCellType(), headerCellType(), dataCellType()}) {
        cv->registerCell(cls.reuseIdentifier, cls.make);
    }
    auto footer = actionFooterViewType();
    cv->registerSupplementaryView(TVXResultActionFooterElementKind, footer.reuseIdentifier, footer.make);
    return cv;
}

// Gives each section one full-width item per group, with a height chosen by the section kind found
// in sectionOrder. An index outside sectionOrder yields no section.
platform::NSCollectionLayoutSectionPtr TVXResultCollectionVC::makeSection(int index,
                                                                          const platform::NSCollectionLayoutEnvironment& env) {
    if (index < 0 || static_cast<std::size_t>(index) >= sectionOrder.size()) return nullptr;
    const CGFloat width = env.container.effectiveContentSize.width;
    NSCollectionLayoutDimension height = NSCollectionLayoutDimension::absolute(50);
    switch (sectionOrder[static_cast<std::size_t>(index)]) {
        // The media cell is square to the content width, plus 50 for the tab strip. For example, a
        // width of 375 with tabs gives 425, and 375 without tabs.
        case Section::media: height = NSCollectionLayoutDimension::absolute(width + (mediaHasTabs ? 50 : 0)); break;
        case Section::verification: height = NSCollectionLayoutDimension::absolute(44); break;
        case Section::dataHeader: height = NSCollectionLayoutDimension::absolute(50); break;
        // Data rows are estimated at 88 and size themselves, so long values can grow the row.
        case Section::dataRows: height = NSCollectionLayoutDimension::estimated(88); break;
    }
    const NSCollectionLayoutSize size{NSCollectionLayoutDimension::fractionalWidth(1.0), height};
    auto group = platform::NSCollectionLayoutGroup::vertical(size, {platform::NSCollectionLayoutItem(size)});
    auto section = std::make_shared<platform::NSCollectionLayoutSection>(group);
    section->interGroupSpacing = 0;
    section->contentInsets = {};
    // The action footer hangs only on the last section. makeActionFooter applies the same
    // last-section test, so both agree on where the footer goes.
    if (static_cast<std::size_t>(index) + 1 == sectionOrder.size()) {
        platform::NSCollectionLayoutBoundarySupplementaryItem footer(
            {NSCollectionLayoutDimension::fractionalWidth(1.0), NSCollectionLayoutDimension::absolute(footerHeight)},
            TVXResultActionFooterElementKind, platform::NSRectAlignment::bottom);
        footer.pinToVisibleBounds = pinsActionFooterToVisibleBounds();
        // zIndex 2 keeps the footer drawn above the cells it may overlap while pinned.
        footer.zIndex = 2;
        section->boundarySupplementaryItems.push_back(footer);
    }
    return section;
}

// The collection view spans the full width, but its top and bottom follow the safe area.
void TVXResultCollectionVC::setupLayout() {
    const auto& root = view();
    root->setBackgroundColor(hostBackground());
    const auto& cv = collectionView();
    root->addSubview(cv);
    auto safe = root->safeAreaLayoutGuide();
    platform::NSLayoutConstraint::activate({cv->topAnchor().constraint(safe.topAnchor()),
                                            cv->leadingAnchor().constraint(root->leadingAnchor()),
                                            cv->trailingAnchor().constraint(root->trailingAnchor()),
                                            cv->bottomAnchor().constraint(safe.bottomAnchor())});
}

// Both providers reach the controller through a weak pointer. When the controller is gone they
// return nullptr instead of keeping it alive.
void TVXResultCollectionVC::configureDataSource() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto strong = [weak] { return std::static_pointer_cast<TVXResultCollectionVC>(weak.lock()); };
    dataSource = DataSource::make(collectionView(), [strong](platform::UICollectionView& cv, const IndexPath& ip,
                                                             const Item& item) -> std::shared_ptr<platform::UICollectionViewCell> {
        auto self = strong();
        return self ? self->makeCell(cv, ip, item) : nullptr;
    });
    dataSource->supplementaryViewProvider = [strong](platform::UICollectionView& cv, const std::string& kind,
                                                     const IndexPath& ip) -> std::shared_ptr<platform::UICollectionReusableView> {
        auto self = strong();
        return self ? self->makeActionFooter(cv, kind, ip) : nullptr;
    };
}

// Picks the cell by the item's variant alternative. If a dequeued cell does not conform to the
// expected protocol, an empty plain cell is returned so the data source still gets a cell.
std::shared_ptr<platform::UICollectionViewCell> TVXResultCollectionVC::makeCell(platform::UICollectionView& cv,
                                                                               const IndexPath& ip, const Item& item) {
    auto plain = [] { return std::make_shared<platform::UICollectionViewCell>(); };
    std::weak_ptr<UIViewController> weak = weak_from_this();
    if (std::holds_alternative<MediaItem>(item.value)) {
        auto cell = cv.dequeueReusableCell(mediaCellType().reuseIdentifier, ip);
        auto media = std::dynamic_pointer_cast<TVXResultMediaCellProtocol>(cell);
        if (!media) return plain();
        // The cell's callbacks capture the controller weakly, because the cell outlives neither
        // the collection view nor the controller it belongs to.
        media->onPlayVideo = [weak] {
            if (auto self = std::static_pointer_cast<TVXResultCollectionVC>(weak.lock())) self->presentVideoPlayer();
        };
        media->onSelectTab = [weak](int index) {
            if (auto self = std::static_pointer_cast<TVXResultCollectionVC>(weak.lock())) self->selectPhotoTab(index);
        };
        media->bind(mediaCellData());
        return cell;
    }
    if (auto row = std::get_if<VerificationRow>(&item.value)) {
        auto cell = cv.dequeueReusableCell(infoCellType().reuseIdentifier, ip);
        auto info = std::dynamic_pointer_cast<TVXResultInfoCellProtocol>(cell);
        if (!info) return plain();
        info->bind({row->title, row->value, color(row->status)});
        return cell;
    }
    if (auto header = std::get_if<DataHeader>(&item.value)) {
        auto cell = cv.dequeueReusableCell(headerCellType().reuseIdentifier, ip);
        auto headerCell = std::dynamic_pointer_cast<TVXResultHeaderCellProtocol>(cell);
        if (!headerCell) return plain();
        headerCell->bind({header->title});
        return cell;
    }
    // Anything not matched by the branches above is read as a DataRow.
    const auto& row = std::get<DataRow>(item.value);
    auto cell = cv.dequeueReusableCell(dataCellType().reuseIdentifier, ip);
    auto data = std::dynamic_pointer_cast<TVXResultDataCellProtocol>(cell);
    if (!data) return plain();
    data->bind({row.title, row.value});
    return cell;
}

std::shared_ptr<platform::UICollectionReusableView> TVXResultCollectionVC::makeActionFooter(
    platform::UICollectionView& cv, const std::string& kind, const IndexPath& ip) {
    // Returns no footer for other kinds or other sections, to match makeSection, which attaches
    // the footer only to the last section.
    if (kind != TVXResultActionFooterElementKind || static_cast<std::size_t>(ip.section) + 1 != sectionOrder.size()) {
        return nullptr;
    }
    auto view = cv.dequeueReusableSupplementaryView(kind, actionFooterViewType().reuseIdentifier, ip);
    auto footer = std::dynamic_pointer_cast<TVXResultActionFooterViewProtocol>(view);
    if (!footer) return nullptr;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    footer->onTapContinue = [weak] {
        auto self = std::static_pointer_cast<TVXResultCollectionVC>(weak.lock());
        if (!self) return;
        // The done block is copied before it is called. The host may therefore replace or clear
        // didTapDoneBlock from inside it.
        if (auto done = self->didTapDoneBlock) done();
    };
    footer->bind({localizedString("key_next")});
    return view;
}

// A pinned footer floats over the content, so the bottom inset goes back to 0. Otherwise the
// bottom inset is the safe-area bottom plus footerHeight, so the last rows can scroll clear of the
// footer. For example, a safe area of 34 and a footer height of 80 give 114.
void TVXResultCollectionVC::updateFooterInsets() {
    const auto& cv = collectionView();
    auto inset = cv->contentInset();
    if (pinsActionFooterToVisibleBounds()) {
        // Writes happen only when the value differs, because this runs on every
        // viewDidLayoutSubviews.
        if (!insetEqual(inset.bottom, 0)) {
            inset.bottom = 0;
            cv->setContentInset(inset);
        }
        if (!insetEqual(cv->verticalScrollIndicatorInsets.bottom, 0)) cv->verticalScrollIndicatorInsets.bottom = 0;
        return;
    }
    const CGFloat target = (isViewLoaded() ? view()->safeAreaInsets().bottom : 0) + footerHeight;
    if (insetEqual(inset.bottom, target)) return;
    inset.bottom = target;
    cv->setContentInset(inset);
    cv->verticalScrollIndicatorInsets.bottom = target;
}

// ---- content ------------------------------------------------------------------------------------

void TVXResultCollectionVC::reloadContent() {
    // Rebuilds every item from the model, then applies a snapshot.
    mediaHasVideo = playableVideoURL().has_value();
    const auto tabs = availableTabs(allPhotoTabs());
    // Tabs are shown only when there is no playable video; the video takes the media cell on its
    // own.
    mediaHasTabs = !mediaHasVideo && !tabs.empty();
    // If the selected tab has no picture any more, the first tab that has one becomes the
    // selection.
    if (!tabs.empty() && std::find(tabs.begin(), tabs.end(), selectedPhotoTab) == tabs.end()) {
        selectedPhotoTab = tabs.front();
    }
    verificationItems.clear();
    for (auto& row : buildVerificationRows(model)) {
        // Each reload gives verification rows and data rows fresh UUIDs, so the snapshot treats
        // them as new items and never reuses stale cells for them.
        verificationItems.push_back({VerificationRow{platform::UUID(), row.title, row.value, row.status}});
    }
    dataHeaderItem.reset();
    dataRowItems.clear();
    if (auto section = buildDataSection(model)) {
        dataHeaderItem = Item{DataHeader{section->title}};
        for (auto& [title, value] : section->rows) dataRowItems.push_back({DataRow{platform::UUID(), title, value}});
    }
    applySnapshot(false);
    // Section heights depend on mediaHasTabs and sectionOrder, so the layout is invalidated after
    // they change.
    collectionView()->collectionViewLayout()->invalidateLayout();
}

// Sections follow a fixed order: media, verification, data header, data rows. Each section appears
// only when it has content. Nothing happens before configureDataSource has made the data source.
void TVXResultCollectionVC::applySnapshot(bool animated) {
    if (!dataSource) return;
    DataSource::Snapshot snapshot;
    if (hasMedia()) {
        snapshot.appendSections({Section::media});
        snapshot.appendItems({mediaItem}, Section::media);
    }
    if (!verificationItems.empty()) {
        snapshot.appendSections({Section::verification});
        snapshot.appendItems(verificationItems, Section::verification);
    }
    if (dataHeaderItem) {
        snapshot.appendSections({Section::dataHeader});
        snapshot.appendItems({*dataHeaderItem}, Section::dataHeader);
    }
    if (!dataRowItems.empty()) {
        snapshot.appendSections({Section::dataRows});
        snapshot.appendItems(dataRowItems, Section::dataRows);
    }
    // With no content at all, an empty data-rows section is still added. The last-section footer
    // then has a section to hang on and the continue button stays reachable.
    if (snapshot.numberOfSections() == 0) snapshot.appendSections({Section::dataRows});
    // The media item keeps its identity: make its cell again when what it shows has changed (a
    // new result, other pictures), so that no old picture stays on screen.
    const auto source = mediaSource();
    // The reload is requested only when both the new snapshot and the currently applied one hold
    // the media item, that is, when a media cell exists to be refreshed.
    if (shownMediaSource_ && *shownMediaSource_ != source && snapshot.indexOfItem(mediaItem) &&
        dataSource->snapshot().indexOfItem(mediaItem)) {
        snapshot.reloadItems({mediaItem});
    }
    shownMediaSource_ = source;
    // sectionOrder is stored before apply, because makeSection and makeActionFooter read it during
    // the layout that apply triggers.
    sectionOrder = snapshot.sectionIdentifiers();
    dataSource->apply(snapshot, animated);
    updateFooterInsets();
}

// Rebuilds only the media cell in place, then records what it now shows. The new cell's inline
// playback is restarted, since a reloaded cell comes back stopped.
void TVXResultCollectionVC::reloadMediaItem() {
    if (!dataSource) return;
    auto snapshot = dataSource->snapshot();
    if (!snapshot.indexOfItem(mediaItem)) return;
    snapshot.reloadItems({mediaItem});
    dataSource->apply(snapshot, false);
    shownMediaSource_ = mediaSource();
    for (const auto& cell : visibleMediaCells()) cell->startInlinePlayback();
}

// Everything that decides what the media cell shows: the model id, the tabs that have pictures,
// the selected tab and the video path. applySnapshot compares this value with the last one to know
// when to reload the cell.
TVXResultCollectionVC::MediaSource TVXResultCollectionVC::mediaSource() const {
    return {model ? std::optional<platform::UUID>(model->id()) : std::nullopt, availableTabs(allPhotoTabs()), selectedPhotoTab, playableVideoURL()};
}

// True when any of the four pictures exists or a playable video file does. The media section is
// left out otherwise.
bool TVXResultCollectionVC::hasMedia() const {
    if (!model) return false;
    return model->selfieImage() || playableVideoURL() || model->frontCardImage() || model->backCardImage() ||
           model->nfcProfileImage();
}

std::shared_ptr<UIImage> TVXResultCollectionVC::image(PhotoTab tab) const {
    if (!model) return nullptr;
    switch (tab) {
        case PhotoTab::front: return model->frontCardImage();
        case PhotoTab::back: return model->backCardImage();
        case PhotoTab::selfie: return model->selfieImage();
        case PhotoTab::nfc: return model->nfcProfileImage();
    }
    return nullptr;
}

// The captions come from localized keys, except the chip tab, which uses a fixed string.
std::string TVXResultCollectionVC::title(PhotoTab tab) const {
    switch (tab) {
        case PhotoTab::front: return localizedString("text_front");
        case PhotoTab::back: return localizedString("text_back");
        case PhotoTab::selfie: return localizedString("text_selca");
        case PhotoTab::nfc: return "C06";
    }
    return {};
}

// Keeps the input order and drops tabs without a picture. The result is empty without a model.
std::vector<TVXResultCollectionVC::PhotoTab> TVXResultCollectionVC::availableTabs(const std::vector<PhotoTab>& tabs) const {
    std::vector<PhotoTab> out;
    if (!model) return out;
    for (auto tab : tabs) {
        if (image(tab)) out.push_back(tab);
    }
    return out;
}

// A video counts only when its path names an existing regular file. The error_code overload turns
// file-system errors into "not playable" instead of an exception.
std::optional<std::filesystem::path> TVXResultCollectionVC::playableVideoURL() const {
    if (!model) return std::nullopt;
    auto url = model->livenessVideoURL();
    std::error_code ec;
    if (!url || !std::filesystem::is_regular_file(*url, ec)) return std::nullopt;
    return url;
}

TVXResultMediaCellData TVXResultCollectionVC::mediaCellData() {
    TVXResultMediaCellData data;
    // The image first: finding it may move the selection to the tab that has one.
    data.image = currentMediaImage();
    const auto tabs = availableTabs(allPhotoTabs());
    for (auto tab : tabs) data.tabs.push_back(title(tab));
    auto it = std::find(tabs.begin(), tabs.end(), selectedPhotoTab);
    // If the selection is not among the listed tabs, index 0 is reported.
    data.selectedTabIndex = it == tabs.end() ? 0 : static_cast<int>(it - tabs.begin());
    data.hasVideo = mediaHasVideo;
    data.videoURL = playableVideoURL();
    return data;
}

// Falls back to the first of front, selfie, back and chip that has a picture, and moves the
// selection to that tab as a side effect. Returns the picture scaled for display.
std::shared_ptr<UIImage> TVXResultCollectionVC::currentMediaImage() {
    auto found = image(selectedPhotoTab);
    if (!found) {
        for (auto tab : {PhotoTab::front, PhotoTab::selfie, PhotoTab::back, PhotoTab::nfc}) {
            if (auto candidate = image(tab)) {
                selectedPhotoTab = tab;
                found = candidate;
                break;
            }
        }
    }
    if (!found) return nullptr;
    return scaledImage(found, selectedPhotoTab);
}

// Keeps one scaled picture per tab. A hit needs the same source object, still alive through the
// weak pointer, so a new picture in the model is always scaled anew. The target square is the
// wider of the collection view and the screen, which covers the case where the collection view has
// no width yet.
std::shared_ptr<UIImage> TVXResultCollectionVC::scaledImage(const std::shared_ptr<UIImage>& source, PhotoTab tab) {
    auto cached = cachedScaledImages_.find(tab);
    if (cached != cachedScaledImages_.end() && cached->second.source.lock() == source) return cached->second.scaled;
    const CGFloat target =
        std::max(collectionView()->bounds().width(), platform::UIScreen::main().bounds().width());
    auto scaled = downscaleImage(source, target, target);
    cachedScaledImages_[tab] = ScaledImage{source, scaled};
    return scaled;
}

std::shared_ptr<UIImage> TVXResultCollectionVC::downscaleImage(const std::shared_ptr<UIImage>& image, CGFloat width,
                                                               CGFloat height) {
    // Null, empty or non-positive sizes come back unchanged.
    if (!image) return image;
    const auto size = image->size();
    if (size.width <= 0 || size.height <= 0 || width <= 0 || height <= 0) return image;
    const double rx = width / size.width, ry = height / size.height;
    // Cover the target square, but never enlarge.
    double s = std::min(1.0, std::max(rx, ry));
    // For example, a 3000×2000 picture with a target of 400 gives rx 0.133 and ry 0.2, so s is 0.2
    // and the result is 600×400 points. A picture already within the target returns unchanged.
    if (s >= 1) return image;
    const double screenScale = std::max<double>(1, platform::UIScreen::main().scale);
    double pixels = size.width * s * screenScale * size.height * s * screenScale;
    // The pixel cap shrinks both sides by the square root of the ratio. At screen scale 3 the
    // 600×400 example is 2,160,000 pixels; a cap of half that would multiply s by about 0.707.
    if (pixels > maximumScaledPixels) s *= std::sqrt(maximumScaledPixels / pixels);
    const int outW = std::max(1, static_cast<int>(std::lround(size.width * s * screenScale)));
    const int outH = std::max(1, static_cast<int>(std::lround(size.height * s * screenScale)));
    const auto* bitmap = image->bitmap();
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) return image;
    platform::PixelBuffer source(bitmap->width, bitmap->height, platform::PixelFormat::bgra32);
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap->width) * 4;
    // Copies the bitmap row by row, with each row taken as width × 4 bytes of BGRA.
    for (int y = 0; y < bitmap->height; ++y) std::copy_n(bitmap->bgra.data() + y * rowBytes, rowBytes, source.row(y));
    auto resized = platform::resizeLanczos(source, outW, outH);
    if (!resized) return image;
    platform::Bitmap out;
    out.width = resized->width();
    out.height = resized->height();
    out.bgra.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    const std::size_t outRow = static_cast<std::size_t>(out.width) * 4;
    for (int y = 0; y < out.height; ++y) {
        std::uint8_t* dst = out.bgra.data() + y * outRow;
        std::copy_n(resized->row(y), outRow, dst);
        // An opaque context: what was transparent is drawn over black.
        for (std::size_t x = 0; x < outRow; x += 4) {
            const unsigned a = dst[x + 3];
            // Multiplies colour by alpha, then makes every pixel opaque. For example, a channel of
            // 200 with alpha 128 becomes 200×128/255 = 100 with integer division.
            for (int c = 0; c < 3; ++c) dst[x + c] = static_cast<std::uint8_t>(dst[x + c] * a / 255);
            dst[x + 3] = 255;
        }
    }
    // The screen scale is passed along, so the point size is the pixel size divided by it. The
    // source orientation is kept.
    return UIImage::fromBitmap(std::move(out), screenScale, image->imageOrientation());
}

// ---- tabs and video -----------------------------------------------------------------------------

void TVXResultCollectionVC::selectPhotoTab(int index) {
    const double now = platform::toSeconds(platform::Clock::current()->now());
    // Taps that come within tabSwitchDelay seconds of the last accepted one are ignored.
    if (lastTabSwitchTime && now - *lastTabSwitchTime < tabSwitchDelay) {
        // The tap is dropped: the cell has already styled the tapped tab, so show the real one again.
        reloadMediaItem();
        return;
    }
    // The time is recorded before the index is checked, so an out-of-range tap also starts a new
    // delay window.
    lastTabSwitchTime = now;
    const auto tabs = availableTabs(allPhotoTabs());
    // An index with no matching tab only restores the cell's styling of the real selection.
    if (index < 0 || static_cast<std::size_t>(index) >= tabs.size()) {
        reloadMediaItem();
        return;
    }
    const auto tab = tabs[static_cast<std::size_t>(index)];
    // Tapping the selected tab changes nothing and needs no reload.
    if (tab == selectedPhotoTab) return;
    selectedPhotoTab = tab;
    reloadMediaItem();
}

// Does nothing without a playable file. Inline playback stops, and any earlier player controller
// is paused and taken down before a new one is made, so at most one is kept.
void TVXResultCollectionVC::presentVideoPlayer() {
    auto url = playableVideoURL();
    if (!url) return;
    for (const auto& cell : visibleMediaCells()) cell->stopInlinePlayback();
    if (playerViewController) {
        if (auto player = playerViewController->player()) player->pause();
        if (playerViewController->isViewLoaded()) playerViewController->view()->removeFromSuperview();
        playerViewController->removeFromParent();
        playerViewController.reset();
    }
    auto player = platform::AVPlayer::make(*url);
    auto controller = std::make_shared<platform::AVPlayerViewController>();
    controller->showsPlaybackControls = true;
    controller->setPlayer(player);
    // The controller becomes the presentation delegate so that a swipe-down dismissal reaches
    // presentationControllerDidDismiss.
    controller->presentationController()->delegate = selfAs<platform::UIAdaptivePresentationControllerDelegate>();
    playerViewController = controller;
    // Playback starts once the presentation finishes; the completion block holds the player
    // strongly.
    present(controller, true, [player] { player->play(); });
}

void TVXResultCollectionVC::presentationControllerDidDismiss(platform::UIPresentationController& controller) {
    // Reacts only to the dismissal of the player controller this screen presented.
    if (!playerViewController || controller.presentedViewController() != playerViewController) return;
    if (auto player = playerViewController->player()) player->pause();
    playerViewController->setPlayer(nullptr);
    playerViewController.reset();
    for (const auto& cell : visibleMediaCells()) cell->startInlinePlayback();
}

std::vector<std::shared_ptr<TVXResultMediaCellProtocol>> TVXResultCollectionVC::visibleMediaCells() {
    std::vector<std::shared_ptr<TVXResultMediaCellProtocol>> out;
    // Reads collectionView_ directly rather than through the getter, so the collection view is
    // never created here. The list is empty before it exists.
    if (!collectionView_) return out;
    for (const auto& cell : collectionView_->visibleCells()) {
        if (auto media = std::dynamic_pointer_cast<TVXResultMediaCellProtocol>(cell)) out.push_back(media);
    }
    return out;
}

// ---- delegate -----------------------------------------------------------------------------------

void TVXResultCollectionVC::willDisplay(platform::UICollectionView&, platform::UICollectionViewCell& cell,
                                        const IndexPath&) {
    // Inline playback follows visibility: it starts as a media cell appears and stops as it
    // leaves.
    if (auto media = dynamic_cast<TVXResultMediaCellProtocol*>(&cell)) media->startInlinePlayback();
}

void TVXResultCollectionVC::didEndDisplaying(platform::UICollectionView&, platform::UICollectionViewCell& cell,
                                             const IndexPath&) {
    if (auto media = dynamic_cast<TVXResultMediaCellProtocol*>(&cell)) media->stopInlinePlayback();
}

// ---- lifecycle ----------------------------------------------------------------------------------

void TVXResultCollectionVC::viewDidLoad() {
    TVXResultBaseViewController::viewDidLoad();
    auto session = TVXSession::current();
    auto theme = session ? session->customTheme() : std::nullopt;
    // No custom theme leaves the system style in place. The dark theme forces dark, and any other
    // theme forces light.
    overrideUserInterfaceStyle = !theme                         ? platform::UIUserInterfaceStyle::unspecified
                                 : *theme == TEKYCThemes::dark ? platform::UIUserInterfaceStyle::dark
                                                               : platform::UIUserInterfaceStyle::light;
    view()->overrideUserInterfaceStyle = overrideUserInterfaceStyle;
    // Order matters: the data source needs the collection view, and reloadContent needs the data
    // source before its snapshot takes effect.
    setupLayout();
    configureDataSource();
    reloadContent();
}

void TVXResultCollectionVC::viewWillAppear(bool animated) {
    TVXResultBaseViewController::viewWillAppear(animated);
    // The model may change while the screen is hidden, so content is rebuilt on each appearance.
    reloadContent();
}

void TVXResultCollectionVC::viewDidAppear(bool animated) {
    TVXResultBaseViewController::viewDidAppear(animated);
    for (const auto& cell : visibleMediaCells()) cell->startInlinePlayback();
}

void TVXResultCollectionVC::viewWillDisappear(bool animated) {
    TVXResultBaseViewController::viewWillDisappear(animated);
    for (const auto& cell : visibleMediaCells()) cell->stopInlinePlayback();
}

// Leaving means this controller or any of its parents is being dismissed or moved out.
bool TVXResultCollectionVC::isLeaving() const {
    std::shared_ptr<const UIViewController> current = shared_from_this();
    while (current) {
        if (current->isBeingDismissed() || current->isMovingFromParent()) return true;
        current = current->parent();
    }
    // Outside any container and not covered by a screen of its own: its view left for good.
    return !parent() && !presentedViewController();
}

void TVXResultCollectionVC::viewDidDisappear(bool animated) {
    TVXResultBaseViewController::viewDidDisappear(animated);
    // Only a final departure releases resources; being covered by the player keeps the pictures.
    if (!isLeaving()) return;
    cleanUp();
}

void TVXResultCollectionVC::cleanUp() {
    // Clears the images on the model itself, so every other holder of the same model loses them
    // too. It also empties the cache and releases the player.
    if (model) model->clearAllImages();
    cachedScaledImages_.clear();
    if (playerViewController) {
        if (auto player = playerViewController->player()) player->pause();
        playerViewController->setPlayer(nullptr);
        playerViewController.reset();
    }
}

void TVXResultCollectionVC::viewDidLayoutSubviews() {
    TVXResultBaseViewController::viewDidLayoutSubviews();
    // Safe-area insets may change with layout, and the footer inset depends on them.
    updateFooterInsets();
}

}  // namespace tvx
