#pragma once
// The result screens: the base a host's result screen may derive from, and the built-in one, a
// vertical collection of the session's media (document photos by tab, or the liveness video), the
// verification verdicts, the one data section and a footer with the continue button.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/flow_step_interfaces.h"
#include "platform/foundation/uuid.h"
#include "platform/media/player_layer.h"
#include "platform/ui/diffable_data_source.h"
#include "platform/ui/transitions.h"
#include "result/result_cells.h"
#include "result/result_media_cell.h"
#include "result/result_rows.h"

namespace tvx {

class TVXResultBaseViewController : public platform::UIViewController, public TVXResultViewProtocol {
public:
    std::shared_ptr<UIViewController> toPresentable() override { return shared_from_this(); }
};

// The element kind of the continue footer.
inline const std::string TVXResultActionFooterElementKind = "TVXResultActionFooterElementKind";

class TVXResultCollectionVC : public TVXResultBaseViewController,
                              public platform::UICollectionViewDelegate,
                              public platform::UIAdaptivePresentationControllerDelegate {
public:
    enum class Section { media = 0, verification = 1, dataHeader = 2, dataRows = 3 };
    enum class PhotoTab { front = 0, back = 1, selfie = 2, nfc = 3 };
    static const std::vector<PhotoTab>& allPhotoTabs();

    struct DataRow {
        platform::UUID id;
        std::string title;
        std::string value;
        friend bool operator==(const DataRow&, const DataRow&) = default;
    };
    struct VerificationRow {
        platform::UUID id;
        std::string title;
        std::string value;
        TVXResultStatusColor status = TVXResultStatusColor::normal;
        friend bool operator==(const VerificationRow&, const VerificationRow&) = default;
    };
    struct MediaItem {
        platform::UUID id;
        friend bool operator==(const MediaItem&, const MediaItem&) = default;
    };
    struct DataHeader {
        std::string title;
        friend bool operator==(const DataHeader&, const DataHeader&) = default;
    };
    struct Item {
        std::variant<MediaItem, VerificationRow, DataHeader, DataRow> value;
        friend bool operator==(const Item&, const Item&) = default;
    };
    using DataSource = platform::UICollectionViewDiffableDataSource<Section, Item>;

    TVXResultCollectionVC();
    ~TVXResultCollectionVC() override;

    // Which classes the screen uses; a host's subclass returns its own.
    virtual bool pinsActionFooterToVisibleBounds() const { return false; }
    virtual TVXResultCellClass mediaCellType() const { return TVXResultCellClass::of<TVXResultMediaCollectionCell>(); }
    virtual TVXResultCellClass infoCellType() const { return TVXResultCellClass::of<TVXResultInfoCollectionCell>(); }
    virtual TVXResultCellClass headerCellType() const {
        return TVXResultCellClass::of<TVXResultHeaderCollectionCell>();
    }
    virtual TVXResultCellClass dataCellType() const { return TVXResultCellClass::of<TVXResultDataCollectionCell>(); }
    virtual TVXResultFooterClass actionFooterViewType() const {
        return TVXResultFooterClass::of<TVXResultActionFooterView>();
    }

    const platform::CGFloat footerHeight = 98.0;
    const bool footerFollowsSafeArea = true;
    // Made on first use.
    const std::shared_ptr<platform::UICollectionView>& collectionView();
    std::shared_ptr<DataSource> dataSource;
    std::vector<Section> sectionOrder;
    const Item mediaItem;
    std::vector<Item> verificationItems;
    std::optional<Item> dataHeaderItem;
    std::vector<Item> dataRowItems;
    PhotoTab selectedPhotoTab = PhotoTab::front;
    std::shared_ptr<platform::AVPlayerViewController> playerViewController;
    // The clock's time of the last accepted tab switch (none before the first).
    std::optional<double> lastTabSwitchTime;
    const double tabSwitchDelay = 0.15;
    bool mediaHasVideo = false;
    bool mediaHasTabs = false;

    // How many downscaled images are kept (test support).
    std::size_t cachedScaledImageCount() const { return cachedScaledImages_.size(); }

    // Lifecycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // UICollectionViewDelegate
    void willDisplay(platform::UICollectionView& collectionView, platform::UICollectionViewCell& cell,
                     const platform::IndexPath& indexPath) override;
    void didEndDisplaying(platform::UICollectionView& collectionView, platform::UICollectionViewCell& cell,
                          const platform::IndexPath& indexPath) override;
    // UIAdaptivePresentationControllerDelegate
    void presentationControllerDidDismiss(platform::UIPresentationController& controller) override;

    // The media cell's tab tap (index among the available tabs).
    void selectPhotoTab(int index);
    // The media cell's play request.
    void presentVideoPlayer();
    // The tabs, of those given, whose image the session result holds.
    std::vector<PhotoTab> availableTabs(const std::vector<PhotoTab>& tabs) const;
    std::string title(PhotoTab tab) const;
    // The liveness video when its file exists.
    std::optional<std::filesystem::path> playableVideoURL() const;

    // Never enlarges; the drawn bitmap is capped in pixels. Returns the image itself when nothing
    // needs drawing or drawing yields nothing.
    static std::shared_ptr<platform::UIImage> downscaleImage(const std::shared_ptr<platform::UIImage>& image,
                                                             platform::CGFloat width, platform::CGFloat height);
    // At most this many pixels are drawn for one downscaled image.
    static constexpr double maximumScaledPixels = 16.0 * 1024 * 1024;

private:
    std::shared_ptr<platform::UICollectionView> makeCollectionView();
    platform::NSCollectionLayoutSectionPtr makeSection(int index, const platform::NSCollectionLayoutEnvironment& env);
    void setupLayout();
    void configureDataSource();
    std::shared_ptr<platform::UICollectionViewCell> makeCell(platform::UICollectionView& cv,
                                                             const platform::IndexPath& indexPath, const Item& item);
    std::shared_ptr<platform::UICollectionReusableView> makeActionFooter(platform::UICollectionView& cv,
                                                                        const std::string& kind,
                                                                        const platform::IndexPath& indexPath);
    void updateFooterInsets();
    void reloadContent();
    void applySnapshot(bool animated);
    void reloadMediaItem();
    bool hasMedia() const;
    TVXResultMediaCellData mediaCellData();
    std::shared_ptr<platform::UIImage> currentMediaImage();
    std::shared_ptr<platform::UIImage> scaledImage(const std::shared_ptr<platform::UIImage>& image, PhotoTab tab);
    std::shared_ptr<platform::UIImage> image(PhotoTab tab) const;
    std::vector<std::shared_ptr<TVXResultMediaCellProtocol>> visibleMediaCells();
    // Being dismissed (itself or a screen it sits in) or taken from its parent.
    bool isLeaving() const;
    void cleanUp();
    template <class T>
    std::shared_ptr<T> selfAs() {
        return std::shared_ptr<T>(shared_from_this(), static_cast<T*>(this));
    }

    // What the media cell was last made from: the result, the tabs, the tab shown and the video.
    struct MediaSource {
        std::optional<platform::UUID> model;
        std::vector<PhotoTab> tabs;
        PhotoTab selected = PhotoTab::front;
        std::optional<std::filesystem::path> video;
        bool operator==(const MediaSource&) const = default;
    };
    MediaSource mediaSource() const;
    std::optional<MediaSource> shownMediaSource_;
    struct ScaledImage {
        std::weak_ptr<platform::UIImage> source;
        std::shared_ptr<platform::UIImage> scaled;
    };
    std::shared_ptr<platform::UICollectionView> collectionView_;
    std::map<PhotoTab, ScaledImage> cachedScaledImages_;
};

}  // namespace tvx
