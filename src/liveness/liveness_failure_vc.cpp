/*
 * Shows a failed liveness attempt: a title, a subtitle, the user's capture next to a reference
 * pose image, the error message in a tinted box, and one action button. failure() casts the stored
 * livenessError and decides the screen's behaviour. A session-termination error makes the button a
 * close that passes the error's raw JSON to onEndSDK, and any other case calls onRetry.
 * viewDidLoad adds the views, activates their constraints, starts the image download, then sets
 * the subtitle and the button title. Downloaded images are applied on the main queue. A resource
 * icon, or else a rendered loading tile, stands in for any image that did not arrive.
 */
#include "liveness/liveness_failure_vc.h"

#include "core/constants.h"
#include "core/localization.h"
#include "core/resource_provider.h"
#include "liveness/liveness_views.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/application.h"
#include "platform/ui/layout.h"
#include "platform/ui/renderer.h"
#include "services/font_service.h"

namespace tvx {

using platform::MainQueue;
using platform::NSLayoutConstraint;
using platform::UIColor;
using platform::UIView;

using liveness_views::hostColor;
using liveness_views::lazily;
using liveness_views::makeLabel;
using liveness_views::scaledFont;

// Draws a 100×100 gray tile with a small "Loading..." label at the given scale. The rendered rows
// are then copied into a bitmap-backed image.
std::shared_ptr<platform::UIImage> livenessLoadingTile(double scale) {
    // A zero or negative scale falls back to 1, so the render never receives a non-positive scale.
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
    // A failed render yields a zero-size image rather than null.
    if (pixels.empty()) return platform::UIImage::sized(platform::CGSize{0, 0});
    platform::Bitmap bitmap;
    bitmap.width = pixels.width();
    bitmap.height = pixels.height();
    // Uses four bytes per pixel in BGRA order. Casting to size_t before multiplying keeps the
    // product out of int arithmetic; a 300×300 render, for example, needs 360000 bytes.
    bitmap.bgra.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
    for (int y = 0; y < bitmap.height; ++y) {
        const auto* row = pixels.row(y);
        // Copies only width×4 bytes from each row returned by row(y), so any padding at the end of
        // a source row is left out.
        std::copy(row, row + static_cast<std::size_t>(bitmap.width) * 4, bitmap.pixel(0, y));
    }
    return platform::UIImage::fromBitmap(std::move(bitmap), scale);
}

// livenessError may hold any error type. Only a TVXLivenessError yields a value; anything else
// gives null, and the methods below then treat the failure as a plain retry case with no images or
// message.
std::shared_ptr<const TVXLivenessError> TVXLivenessFailureVC::failure() const {
    return std::dynamic_pointer_cast<const TVXLivenessError>(livenessError);
}

bool TVXLivenessFailureVC::isSessionTermination() const {
    auto error = failure();
    // With no matching error, the attempt does not count as a termination, so the button retries.
    return error && error->isSessionTermination();
}

// ---- views --------------------------------------------------------------------------------------

const std::shared_ptr<platform::UILabel>& TVXLivenessFailureVC::titleLabel() {
    return lazily(titleLabel_, [] {
        // The title uses a fixed 28-point medium font, unlike the scaled fonts used elsewhere on
        // this screen.
        return makeLabel({localizedString("let_s_try_again"), TVXFontService::font(TVXFontWeight::medium, 28),
                          hostColor(&KYCColorProvider::errorColor), platform::NSTextAlignment::center, 0});
    });
}

const std::shared_ptr<platform::UILabel>& TVXLivenessFailureVC::subtitleLabel() {
    return lazily(subtitleLabel_, [] {
        return makeLabel({std::nullopt, TVXFontService::font(TVXFontWeight::regular, scaledFont(16)),
                          hostColor(&KYCColorProvider::textPrimaryColor), platform::NSTextAlignment::center, 0});
    });
}

const std::shared_ptr<UIView>& TVXLivenessFailureVC::imagesContainerView() {
    return lazily(imagesContainerView_, [] { return liveness_views::makeBox(); });
}

std::shared_ptr<UIView> TVXLivenessFailureVC::makeImageContainer() {
    // Both image cards use this factory: white background, 12-point corners, and a soft shadow 2
    // points down at 10% opacity.
    auto box = liveness_views::makeBox(UIColor::whiteColor(), 12);
    box->layer()->shadowColor = UIColor::black();
    box->layer()->shadowOffset = platform::CGSize{0, 2};
    box->layer()->shadowOpacity = 0.1f;
    box->layer()->shadowRadius = 4;
    return box;
}

std::shared_ptr<platform::UIImageView> TVXLivenessFailureVC::makeImageView() {
    // Aspect-fill crops each picture to fill the square set up in setupConstraints.
    return liveness_views::makeImageView({platform::UIViewContentMode::scaleAspectFill, 8, true, std::nullopt});
}

std::shared_ptr<platform::UILabel> TVXLivenessFailureVC::makeImageLabel(const std::string& key) {
    return makeLabel({localizedString(key), TVXFontService::font(TVXFontWeight::regular, scaledFont(16)),
                      UIColor::black(), platform::NSTextAlignment::center, 1});
}

const std::shared_ptr<UIView>& TVXLivenessFailureVC::userImageContainer() {
    return lazily(userImageContainer_, makeImageContainer);
}

const std::shared_ptr<UIView>& TVXLivenessFailureVC::referenceImageContainer() {
    return lazily(referenceImageContainer_, makeImageContainer);
}

const std::shared_ptr<platform::UIImageView>& TVXLivenessFailureVC::userImageView() {
    return lazily(userImageView_, makeImageView);
}

const std::shared_ptr<platform::UIImageView>& TVXLivenessFailureVC::referenceImageView() {
    return lazily(referenceImageView_, makeImageView);
}

const std::shared_ptr<platform::UILabel>& TVXLivenessFailureVC::userImageLabel() {
    return lazily(userImageLabel_, [] { return makeImageLabel("my_image_key"); });
}

const std::shared_ptr<platform::UILabel>& TVXLivenessFailureVC::referenceImageLabel() {
    return lazily(referenceImageLabel_, [] { return makeImageLabel("pose_key"); });
}

const std::shared_ptr<UIView>& TVXLivenessFailureVC::qualityMessageView() {
    return lazily(qualityMessageView_, [] {
        auto accent = hostColor(&KYCColorProvider::accentBackgroundColor);
        // Falls back to a fixed color when the host gives no accent background.
        return liveness_views::makeBox(accent ? *accent : UIColor(1.0, 0.9, 0.9, 1.0), 8);
    });
}

const std::shared_ptr<platform::UILabel>& TVXLivenessFailureVC::qualityMessageLabel() {
    // Captures this because the text comes from the stored error. With no TVXLivenessError, the
    // label gets no text.
    return lazily(qualityMessageLabel_, [this] {
        auto error = failure();
        return makeLabel({error ? error->message : std::nullopt,
                          TVXFontService::font(TVXFontWeight::regular, scaledFont(16)),
                          hostColor(&KYCColorProvider::errorColor), platform::NSTextAlignment::center, 0});
    });
}

const std::shared_ptr<platform::UIButton>& TVXLivenessFailureVC::actionButton() {
    // Built once and kept in actionButton_. The tap handler holds the controller weakly, as in the
    // other button code.
    if (!actionButton_) {
        auto button = std::make_shared<platform::UIButton>(platform::UIButtonType::system);
        button->translatesAutoresizingMaskIntoConstraints = false;
        std::weak_ptr<platform::UIViewController> weak = shared_from_this();
        button->addAction(platform::UIControlEvent::touchUpInside, [weak] {
            if (auto self = std::dynamic_pointer_cast<TVXLivenessFailureVC>(weak.lock())) self->actionButtonTapped();
        });
        auto styles = TVXResources::buttonStyles();
        // When the host provides a retry style, it replaces all the defaults below. Each style
        // field applies only if it is set.
        auto style = styles ? styles->retryLivenessButton() : std::nullopt;
        if (style) {
            if (style->titleColor) button->setTitleColor(style->titleColor, platform::UIControlState::normal);
            if (style->font) button->titleLabel()->font = *style->font;
            button->setBackgroundColor(style->backgroundColor);
            // Clipping is turned on only together with a corner radius, so the background follows
            // the rounded corners.
            if (style->cornerRadius) {
                button->layer()->cornerRadius = *style->cornerRadius;
                button->setClipsToBounds(true);
            }
            // A border, and its color, is applied only when the width is positive. A zero width
            // leaves the button without a border.
            if (style->borderWidth && *style->borderWidth > 0) {
                button->layer()->borderWidth = *style->borderWidth;
                if (style->borderColor) button->layer()->borderColor = style->borderColor;
            }
            if (style->contentEdgeInsets) button->contentEdgeInsets = *style->contentEdgeInsets;
        } else {
            // Default look: an outlined button with a clear background, a 1-point border in the
            // primary color and 4-point corners.
            if (auto color = hostColor(&KYCColorProvider::secondaryButtonTextColor)) button->setTitleColor(color, platform::UIControlState::normal);
            button->titleLabel()->font = TVXFontService::font(TVXFontWeight::bold, 16);
            button->setBackgroundColor(UIColor::clear());
            button->layer()->cornerRadius = 4;
            button->layer()->borderWidth = 1;
            button->layer()->borderColor = hostColor(&KYCColorProvider::primaryColor);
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
    // Images are downloaded only for a TVXLivenessError. Other errors leave both image views
    // empty.
    if (auto error = failure()) {
        std::weak_ptr<platform::UIViewController> weak = shared_from_this();
        TVXLivenessError copy = *error;
        copy.downloadImages([weak](TVXImage user, TVXImage reference) {
            // Moves to the main queue before touching any view. The weak reference means a screen
            // that has already closed ignores the result.
            MainQueue::shared().async([weak, user, reference] {
                auto self = std::dynamic_pointer_cast<TVXLivenessFailureVC>(weak.lock());
                if (!self) return;
                auto images = TVXResources::images();
                // Each missing image gets the resource icon, or, if that is also missing, a
                // loading tile rendered at the main screen's scale.
                TVXImage placeholder = images ? images->icFailResult() : nullptr;
                if (!placeholder) placeholder = livenessLoadingTile(platform::UIScreen::main().scale);
                self->userImageView()->image = user ? user : placeholder;
                self->referenceImageView()->image = reference ? reference : placeholder;
                self->view()->setNeedsLayout();
            });
        });
    }
    configureSubtitle();
    // The button says close for any termination error and try again otherwise, matching the branch
    // taken in actionButtonTapped.
    actionButton()->setTitle(localizedString(isSessionTermination() ? "key_close" : "try_agan"),
                             platform::UIControlState::normal);
}

void TVXLivenessFailureVC::configureSubtitle() {
    auto error = failure();
    // A termination error that carries a message replaces the generic subtitle. Every other case
    // shows the localized failure text.
    if (error && error->isSessionTermination() && error->message) {
        subtitleLabel()->text = *error->message;
        return;
    }
    subtitleLabel()->text = localizedString("ekyc_fail");
}

// Adds every view before setupConstraints runs, because constraints between two views need both to
// be in the same hierarchy first.
void TVXLivenessFailureVC::setupViews() {
    auto root = view();
    root->setBackgroundColor(hostColor(&KYCColorProvider::backgroundColor));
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
    // Lays out one card: a square image inset 16 points at the top and sides, and the label 12
    // points below it and 12 points above the card's bottom.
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
    // Vertical order from the top: title 32 points below the safe area, subtitle 8 below it, then
    // a 250-point image row 32 below the subtitle. Each card takes 45% of the row width at
    // opposite ends, so a 327-point row gives two 147.15-point cards with a 32.7-point gap between
    // them.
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
    // The message box hangs 24 points below the image row, with its label inset 16 points on every
    // side. The box takes its height from the label.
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
    // Repeats actionButton's style lookup, so the layout follows the same branch as the styling. A
    // styled button is centered at its own width; an unstyled one stretches between the default
    // paddings.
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
    // The height comes from the style when it sets one, and is 40 otherwise.
    const double height = style && style->height ? *style->height : 40;
    all.push_back(button->heightAnchor().constraintEqualToConstant(height));
    // The button's bottom sits defaultPadding above the safe area, independently of the content
    // above it.
    all.push_back(button->bottomAnchor().constraint(safe.bottomAnchor(), -padding));
    NSLayoutConstraint::activate(all);
}

// ---- actions ------------------------------------------------------------------------------------

void TVXLivenessFailureVC::actionButtonTapped() {
    // Termination errors end the session instead of retrying. In every other case the tap calls
    // onRetry, if it is set.
    if (isSessionTermination()) {
        handleEndSDK();
        return;
    }
    if (onRetry) onRetry();
}

void TVXLivenessFailureVC::handleEndSDK() {
    // Without onEndSDK, the close tap does nothing.
    if (!onEndSDK) return;
    auto error = failure();
    // An empty text: the flow ends the session with its own failure text.
    onEndSDK(error && error->rawJSON ? *error->rawJSON : std::string());
}

}  // namespace tvx
