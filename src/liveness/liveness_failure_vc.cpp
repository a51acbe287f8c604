#include "liveness/liveness_failure_vc.h"

#include "core/constants.h"
#include "core/localization.h"
#include "core/resource_provider.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/layout.h"
#include "platform/ui/renderer.h"
#include "services/font_service.h"

namespace tvx {

using platform::MainQueue;
using platform::NSLayoutConstraint;
using platform::UIColor;
using platform::UIView;

namespace {

std::optional<UIColor> fromColors(std::optional<UIColor> (KYCColorProvider::*color)() const) {
    auto colors = TVXResources::colors();
    return colors ? ((*colors).*color)() : std::nullopt;
}

double scaledFont(double size) { return TVXConstants::scaled(size, 0.85, 1.2); }

}  // namespace

std::shared_ptr<platform::UIImage> livenessLoadingTile(double scale) {
    if (scale <= 0) scale = 1;
    auto tile = UIView::create(platform::CGRect(0, 0, 100, 100));
    tile->setBackgroundColor(UIColor::white(2.0 / 3.0));
    auto text = UIView::create<platform::UILabel>(platform::CGRect(10, 40, 80, 20));
    text->text = "Loading...";
    text->font = platform::UIFont::systemFont(12);
    text->textColor = UIColor::white(1.0 / 3.0);
    tile->addSubview(text);
    platform::RenderOptions options;
    options.scale = scale;
    auto pixels = platform::renderView(*tile, options);
    if (pixels.empty()) return platform::UIImage::sized(platform::CGSize{0, 0});
    platform::Bitmap bitmap;
    bitmap.width = pixels.width();
    bitmap.height = pixels.height();
    bitmap.bgra.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
    for (int y = 0; y < bitmap.height; ++y) {
        const auto* row = pixels.row(y);
        std::copy(row, row + static_cast<std::size_t>(bitmap.width) * 4, bitmap.pixel(0, y));
    }
    return platform::UIImage::fromBitmap(std::move(bitmap), scale);
}

std::shared_ptr<const TVXLivenessError> TVXLivenessFailureVC::failure() const {
    return std::dynamic_pointer_cast<const TVXLivenessError>(livenessError);
}

bool TVXLivenessFailureVC::isSessionTermination() const {
    auto error = failure();
    return error && error->isSessionTermination();
}

// ---- views --------------------------------------------------------------------------------------

const std::shared_ptr<platform::UILabel>& TVXLivenessFailureVC::titleLabel() {
    if (!titleLabel_) {
        auto label = UIView::create<platform::UILabel>();
        label->translatesAutoresizingMaskIntoConstraints = false;
        label->text = localizedString("let_s_try_again");
        label->font = TVXFontService::font(TVXFontWeight::medium, 28);
        if (auto color = fromColors(&KYCColorProvider::errorColor)) label->textColor = color;
        label->textAlignment = platform::NSTextAlignment::center;
        label->numberOfLines = 0;
        titleLabel_ = label;
    }
    return titleLabel_;
}

const std::shared_ptr<platform::UILabel>& TVXLivenessFailureVC::subtitleLabel() {
    if (!subtitleLabel_) {
        auto label = UIView::create<platform::UILabel>();
        label->translatesAutoresizingMaskIntoConstraints = false;
        label->font = TVXFontService::font(TVXFontWeight::regular, scaledFont(16));
        if (auto color = fromColors(&KYCColorProvider::textPrimaryColor)) label->textColor = color;
        label->textAlignment = platform::NSTextAlignment::center;
        label->numberOfLines = 0;
        subtitleLabel_ = label;
    }
    return subtitleLabel_;
}

const std::shared_ptr<UIView>& TVXLivenessFailureVC::imagesContainerView() {
    if (!imagesContainerView_) {
        imagesContainerView_ = UIView::create();
        imagesContainerView_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return imagesContainerView_;
}

std::shared_ptr<UIView> TVXLivenessFailureVC::makeImageContainer() {
    auto box = UIView::create();
    box->translatesAutoresizingMaskIntoConstraints = false;
    box->setBackgroundColor(UIColor::whiteColor());
    box->layer()->cornerRadius = 12;
    box->layer()->shadowColor = UIColor::black();
    box->layer()->shadowOffset = platform::CGSize{0, 2};
    box->layer()->shadowOpacity = 0.1f;
    box->layer()->shadowRadius = 4;
    return box;
}

std::shared_ptr<platform::UIImageView> TVXLivenessFailureVC::makeImageView() {
    auto view = UIView::create<platform::UIImageView>();
    view->translatesAutoresizingMaskIntoConstraints = false;
    view->setContentMode(platform::UIViewContentMode::scaleAspectFill);
    view->setClipsToBounds(true);
    view->layer()->cornerRadius = 8;
    return view;
}

std::shared_ptr<platform::UILabel> TVXLivenessFailureVC::makeImageLabel(const std::string& key) {
    auto label = UIView::create<platform::UILabel>();
    label->translatesAutoresizingMaskIntoConstraints = false;
    label->text = localizedString(key);
    label->font = TVXFontService::font(TVXFontWeight::regular, scaledFont(16));
    label->textColor = UIColor::black();
    label->textAlignment = platform::NSTextAlignment::center;
    return label;
}

const std::shared_ptr<UIView>& TVXLivenessFailureVC::userImageContainer() {
    if (!userImageContainer_) userImageContainer_ = makeImageContainer();
    return userImageContainer_;
}

const std::shared_ptr<UIView>& TVXLivenessFailureVC::referenceImageContainer() {
    if (!referenceImageContainer_) referenceImageContainer_ = makeImageContainer();
    return referenceImageContainer_;
}

const std::shared_ptr<platform::UIImageView>& TVXLivenessFailureVC::userImageView() {
    if (!userImageView_) userImageView_ = makeImageView();
    return userImageView_;
}

const std::shared_ptr<platform::UIImageView>& TVXLivenessFailureVC::referenceImageView() {
    if (!referenceImageView_) referenceImageView_ = makeImageView();
    return referenceImageView_;
}

const std::shared_ptr<platform::UILabel>& TVXLivenessFailureVC::userImageLabel() {
    if (!userImageLabel_) userImageLabel_ = makeImageLabel("my_image_key");
    return userImageLabel_;
}

const std::shared_ptr<platform::UILabel>& TVXLivenessFailureVC::referenceImageLabel() {
    if (!referenceImageLabel_) referenceImageLabel_ = makeImageLabel("pose_key");
    return referenceImageLabel_;
}

const std::shared_ptr<UIView>& TVXLivenessFailureVC::qualityMessageView() {
    if (!qualityMessageView_) {
        auto box = UIView::create();
        box->translatesAutoresizingMaskIntoConstraints = false;
        auto accent = fromColors(&KYCColorProvider::accentBackgroundColor);
        box->setBackgroundColor(accent ? *accent : UIColor(1.0, 0.9, 0.9, 1.0));
        box->layer()->cornerRadius = 8;
        qualityMessageView_ = box;
    }
    return qualityMessageView_;
}

const std::shared_ptr<platform::UILabel>& TVXLivenessFailureVC::qualityMessageLabel() {
    if (!qualityMessageLabel_) {
        auto label = UIView::create<platform::UILabel>();
        label->translatesAutoresizingMaskIntoConstraints = false;
        auto error = failure();
        label->text = error ? error->message : std::nullopt;
        label->font = TVXFontService::font(TVXFontWeight::regular, scaledFont(16));
        if (auto color = fromColors(&KYCColorProvider::errorColor)) label->textColor = color;
        label->textAlignment = platform::NSTextAlignment::center;
        label->numberOfLines = 0;
        qualityMessageLabel_ = label;
    }
    return qualityMessageLabel_;
}

const std::shared_ptr<platform::UIButton>& TVXLivenessFailureVC::actionButton() {
    if (!actionButton_) {
        auto button = std::make_shared<platform::UIButton>(platform::UIButtonType::system);
        button->translatesAutoresizingMaskIntoConstraints = false;
        std::weak_ptr<platform::UIViewController> weak = shared_from_this();
        button->addAction(platform::UIControlEvent::touchUpInside, [weak] {
            if (auto self = std::dynamic_pointer_cast<TVXLivenessFailureVC>(weak.lock())) self->actionButtonTapped();
        });
        auto styles = TVXResources::buttonStyles();
        auto style = styles ? styles->retryLivenessButton() : std::nullopt;
        if (style) {
            if (style->titleColor) button->setTitleColor(style->titleColor, platform::UIControlState::normal);
            if (style->font) button->titleLabel()->font = *style->font;
            button->setBackgroundColor(style->backgroundColor);
            if (style->cornerRadius) {
                button->layer()->cornerRadius = *style->cornerRadius;
                button->setClipsToBounds(true);
            }
            if (style->borderWidth && *style->borderWidth > 0) {
                button->layer()->borderWidth = *style->borderWidth;
                if (style->borderColor) button->layer()->borderColor = style->borderColor;
            }
            if (style->contentEdgeInsets) button->contentEdgeInsets = *style->contentEdgeInsets;
        } else {
            if (auto color = fromColors(&KYCColorProvider::secondaryButtonTextColor)) button->setTitleColor(color, platform::UIControlState::normal);
            button->titleLabel()->font = TVXFontService::font(TVXFontWeight::bold, 16);
            button->setBackgroundColor(UIColor::clear());
            button->layer()->cornerRadius = 4;
            button->layer()->borderWidth = 1;
            button->layer()->borderColor = fromColors(&KYCColorProvider::primaryColor);
            button->setClipsToBounds(true);
        }
        actionButton_ = button;
    }
    return actionButton_;
}

// ---- building -----------------------------------------------------------------------------------

void TVXLivenessFailureVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    setupViews();
    setupConstraints();
    if (auto error = failure()) {
        std::weak_ptr<platform::UIViewController> weak = shared_from_this();
        TVXLivenessError copy = *error;
        copy.downloadImages([weak](TVXImage user, TVXImage reference) {
            MainQueue::shared().async([weak, user, reference] {
                auto self = std::dynamic_pointer_cast<TVXLivenessFailureVC>(weak.lock());
                if (!self) return;
                auto images = TVXResources::images();
                TVXImage placeholder = images ? images->icFailResult() : nullptr;
                if (!placeholder) placeholder = livenessLoadingTile(2);
                self->userImageView()->image = user ? user : placeholder;
                self->referenceImageView()->image = reference ? reference : placeholder;
                self->view()->setNeedsLayout();
            });
        });
    }
    configureSubtitle();
    actionButton()->setTitle(localizedString(isSessionTermination() ? "key_close" : "try_agan"),
                             platform::UIControlState::normal);
}

void TVXLivenessFailureVC::configureSubtitle() {
    auto error = failure();
    if (error && error->isSessionTermination() && error->message) {
        subtitleLabel()->text = *error->message;
        return;
    }
    subtitleLabel()->text = localizedString("ekyc_fail");
}

void TVXLivenessFailureVC::setupViews() {
    auto root = view();
    root->setBackgroundColor(fromColors(&KYCColorProvider::backgroundColor));
    root->addSubview(titleLabel());
    root->addSubview(subtitleLabel());
    root->addSubview(imagesContainerView());
    root->addSubview(qualityMessageView());
    root->addSubview(actionButton());
    imagesContainerView()->addSubview(userImageContainer());
    imagesContainerView()->addSubview(referenceImageContainer());
    userImageContainer()->addSubview(userImageView());
    userImageContainer()->addSubview(userImageLabel());
    referenceImageContainer()->addSubview(referenceImageView());
    referenceImageContainer()->addSubview(referenceImageLabel());
    qualityMessageView()->addSubview(qualityMessageLabel());
}

void TVXLivenessFailureVC::setupConstraints() {
    auto root = view();
    auto safe = root->safeAreaLayoutGuide();
    auto images = imagesContainerView();
    auto box = qualityMessageView();
    auto pair = [](const std::shared_ptr<UIView>& container, const std::shared_ptr<platform::UIImageView>& image,
                   const std::shared_ptr<platform::UILabel>& label) {
        return std::vector<platform::ConstraintPtr>{
            image->topAnchor().constraint(container->topAnchor(), 16),
            image->leadingAnchor().constraint(container->leadingAnchor(), 16),
            image->trailingAnchor().constraint(container->trailingAnchor(), -16),
            image->heightAnchor().constraint(image->widthAnchor(), 1, 0),
            label->topAnchor().constraint(image->bottomAnchor(), 12),
            label->leadingAnchor().constraint(container->leadingAnchor(), 8),
            label->trailingAnchor().constraint(container->trailingAnchor(), -8),
            label->bottomAnchor().constraint(container->bottomAnchor(), -12),
        };
    };
    std::vector<platform::ConstraintPtr> all = {
        titleLabel()->topAnchor().constraint(safe.topAnchor(), 32),
        titleLabel()->leadingAnchor().constraint(root->leadingAnchor(), 24),
        titleLabel()->trailingAnchor().constraint(root->trailingAnchor(), -24),
        subtitleLabel()->topAnchor().constraint(titleLabel()->bottomAnchor(), 8),
        subtitleLabel()->leadingAnchor().constraint(root->leadingAnchor(), 24),
        subtitleLabel()->trailingAnchor().constraint(root->trailingAnchor(), -24),
        images->topAnchor().constraint(subtitleLabel()->bottomAnchor(), 32),
        images->leadingAnchor().constraint(root->leadingAnchor(), 24),
        images->trailingAnchor().constraint(root->trailingAnchor(), -24),
        images->heightAnchor().constraintEqualToConstant(250),
        userImageContainer()->topAnchor().constraint(images->topAnchor()),
        userImageContainer()->leadingAnchor().constraint(images->leadingAnchor()),
        userImageContainer()->bottomAnchor().constraint(images->bottomAnchor()),
        userImageContainer()->widthAnchor().constraint(images->widthAnchor(), 0.45, 0),
        referenceImageContainer()->topAnchor().constraint(images->topAnchor()),
        referenceImageContainer()->trailingAnchor().constraint(images->trailingAnchor()),
        referenceImageContainer()->bottomAnchor().constraint(images->bottomAnchor()),
        referenceImageContainer()->widthAnchor().constraint(images->widthAnchor(), 0.45, 0),
    };
    for (auto& c : pair(userImageContainer(), userImageView(), userImageLabel())) all.push_back(c);
    for (auto& c : pair(referenceImageContainer(), referenceImageView(), referenceImageLabel())) all.push_back(c);
    for (auto& c : std::vector<platform::ConstraintPtr>{
             box->topAnchor().constraint(images->bottomAnchor(), 24),
             box->leadingAnchor().constraint(root->leadingAnchor(), 24),
             box->trailingAnchor().constraint(root->trailingAnchor(), -24),
             qualityMessageLabel()->topAnchor().constraint(box->topAnchor(), 16),
             qualityMessageLabel()->leadingAnchor().constraint(box->leadingAnchor(), 16),
             qualityMessageLabel()->trailingAnchor().constraint(box->trailingAnchor(), -16),
             qualityMessageLabel()->bottomAnchor().constraint(box->bottomAnchor(), -16),
         }) {
        all.push_back(c);
    }
    auto styles = TVXResources::buttonStyles();
    auto style = styles ? styles->retryLivenessButton() : std::nullopt;
    const double padding = TVXConstants::Constraints::defaultPadding;
    auto button = actionButton();
    if (style) {
        all.push_back(button->centerXAnchor().constraint(root->centerXAnchor()));
    } else {
        all.push_back(button->leadingAnchor().constraint(root->leadingAnchor(), padding));
        all.push_back(button->trailingAnchor().constraint(root->trailingAnchor(), -padding));
        all.push_back(button->heightAnchor().constraintEqualToConstant(40));
    }
    const double height = style && style->height ? *style->height : 40;
    all.push_back(button->heightAnchor().constraintEqualToConstant(height));
    all.push_back(button->bottomAnchor().constraint(safe.bottomAnchor(), -padding));
    NSLayoutConstraint::activate(all);
}

// ---- actions ------------------------------------------------------------------------------------

void TVXLivenessFailureVC::actionButtonTapped() {
    if (isSessionTermination()) {
        handleEndSDK();
        return;
    }
    if (onRetry) onRetry();
}

void TVXLivenessFailureVC::handleEndSDK() {
    if (!onEndSDK) return;
    auto error = failure();
    // An empty text: the flow ends the session with its own failure text.
    onEndSDK(error && error->rawJSON ? *error->rawJSON : std::string());
}

}  // namespace tvx
