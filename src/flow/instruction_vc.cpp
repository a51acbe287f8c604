/*
 * Builds and lays out the instruction screen for the document (OCR) step or the selfie (liveness)
 * step. currentType_ picks the texts and the banner source, and for the document step it adds a
 * row of three example cards. viewDidLoad sets the texts and adds the lazily built views, then
 * defers activateLayout to a later main-queue turn and the gradient to 0.1 seconds later. Each
 * deferred block holds the screen weakly and does nothing once the screen is gone. The gradient is
 * redone when the light/dark style changes, and its layer is resized on every layout pass.
 */
#include "flow/instruction_vc.h"

#include <cstdlib>
#include <iostream>

#include "core/constants.h"
#include "core/localization.h"
#include "core/resource_provider.h"
#include "flow/flow_services.h"
#include "flow/flow_session.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/layout.h"
#include "services/ui_helpers.h"

namespace tvx {

using platform::NSLayoutConstraint;
using platform::UIColor;

TVXInstructionVC::~TVXInstructionVC() { std::cout << "deinit TVXInstructionVC\n"; }

// Created on first call and kept, so every later call returns the same label that setupUI added to
// the view.
const std::shared_ptr<platform::UILabel>& TVXInstructionVC::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = platform::UIView::create<platform::UILabel>();
        titleLabel_->font = flow_services::font(TVXFontWeight::bold, TVXConstants::scaleForFont(18));
        titleLabel_->textAlignment = platform::NSTextAlignment::center;
        titleLabel_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return titleLabel_;
}

const std::shared_ptr<platform::UILabel>& TVXInstructionVC::desLabel() {
    if (!desLabel_) {
        desLabel_ = platform::UIView::create<platform::UILabel>();
        desLabel_->font = flow_services::font(TVXFontWeight::regular, TVXConstants::scaleForFont(16));
        desLabel_->textAlignment = platform::NSTextAlignment::center;
        desLabel_->numberOfLines = 0;
        desLabel_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return desLabel_;
}

// Aspect-fit by default; the selfie picture in viewDidLoad switches it to aspect-fill.
const std::shared_ptr<platform::UIImageView>& TVXInstructionVC::bannerImageView() {
    if (!bannerImageView_) {
        bannerImageView_ = platform::UIView::create<platform::UIImageView>();
        bannerImageView_->setContentMode(platform::UIViewContentMode::scaleAspectFit);
        bannerImageView_->setBackgroundColor(UIColor::clear());
        bannerImageView_->setClipsToBounds(true);
        bannerImageView_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return bannerImageView_;
}

const std::shared_ptr<platform::UIView>& TVXInstructionVC::gradientBackgroundView() {
    if (!gradientBackgroundView_) {
        gradientBackgroundView_ = platform::UIView::create();
        gradientBackgroundView_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return gradientBackgroundView_;
}

// The tap handler holds the screen weakly, so the button it owns does not keep the screen alive,
// and a tap after the screen is gone does nothing. weak_from_this is empty unless a shared_ptr
// owns the screen when this first runs; in that case taps never reach captureTapped.
const std::shared_ptr<platform::UIButton>& TVXInstructionVC::captureButton() {
    if (!captureButton_) {
        captureButton_ = std::make_shared<platform::UIButton>(platform::UIButtonType::custom);
        captureButton_->configuration = platform::UIButtonConfiguration::plain();
        captureButton_->configuration->contentInsets = {16, 80, 16, 80};
        captureButton_->translatesAutoresizingMaskIntoConstraints = false;
        std::weak_ptr<UIViewController> weak = weak_from_this();
        captureButton_->addAction(platform::UIControlEvent::touchUpInside, [weak] {
            if (auto self = std::dynamic_pointer_cast<TVXInstructionVC>(weak.lock())) self->captureTapped();
        });
    }
    return captureButton_;
}

// Styled like the title: bold 18-point scaled text, centred.
const std::shared_ptr<platform::UILabel>& TVXInstructionVC::detailInsLabel() {
    if (!detailInsLabel_) {
        detailInsLabel_ = platform::UIView::create<platform::UILabel>();
        detailInsLabel_->font = flow_services::font(TVXFontWeight::bold, TVXConstants::scaleForFont(18));
        detailInsLabel_->textAlignment = platform::NSTextAlignment::center;
        detailInsLabel_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return detailInsLabel_;
}

const std::shared_ptr<platform::UIView>& TVXInstructionVC::detailStackView() {
    if (!detailStackView_) {
        detailStackView_ = platform::UIView::create();
        detailStackView_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return detailStackView_;
}

void TVXInstructionVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    // A session theme forces the style: dark gives dark, and any other theme gives light. With no
    // session or no theme, the system style stays.
    if (auto theme = flow_session::current() ? flow_session::current()->customTheme() : std::nullopt) {
        overrideUserInterfaceStyle =
            *theme == TEKYCThemes::dark ? platform::UIUserInterfaceStyle::dark : platform::UIUserInterfaceStyle::light;
    }
    if (auto colors = TVXResources::colors()) {
        if (auto background = colors->backgroundColor()) view()->setBackgroundColor(*background);
    }
    const bool isOCR = currentType_ == TVXInstructionType::ocr;
    titleLabel()->text = localizedString(isOCR ? "ocr_title_guide_key" : "kyc_take_a_selfie_title");
    setupUI();
    // Constraints wait for a later main-queue turn, after viewDidLoad returns. By then
    // playBannerAnimation below has set bannerAnimationView_, so activateLayout gives the banner
    // its width-based height.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    platform::MainQueue::shared().async([weak] {
        if (auto self = std::dynamic_pointer_cast<TVXInstructionVC>(weak.lock())) self->activateLayout();
    });
    // The banner: the host's guide animation, else (selfie guide) its guide picture.
    auto jsons = TVXResources::jsons();
    // With no json resources or no animation for this type, the document guide keeps an empty
    // banner. Only the selfie guide falls back to a still picture, shown aspect-fill.
    auto animation = jsons ? (isOCR ? jsons->ocrGuidAnimation() : jsons->livenessGuidAnimation()) : std::nullopt;
    if (animation) {
        playBannerAnimation(*animation);
    } else if (!isOCR) {
        auto images = TVXResources::images();
        if (images) bannerImageView()->image = images->livenessGuide();
        bannerImageView()->setContentMode(platform::UIViewContentMode::scaleAspectFill);
    }
    scheduleGradientUpdate();
}

// The animation view fills the banner. Its constraints and its play call wait for a main-queue
// turn, and both views are held weakly, so a screen closed meanwhile skips them.
void TVXInstructionVC::playBannerAnimation(const TVXJsonConfiguration& config) {
    auto animationView = std::make_shared<TVXAnimationView>();
    animationView->setBackgroundColor(UIColor::clear());
    animationView->translatesAutoresizingMaskIntoConstraints = false;
    bannerImageView()->addSubview(animationView);
    // Set synchronously, so activateLayout, which runs later, sees it.
    bannerAnimationView_ = animationView;
    std::weak_ptr<TVXAnimationView> weakView = animationView;
    std::weak_ptr<platform::UIImageView> weakBanner = bannerImageView();
    platform::MainQueue::shared().async([weakView, weakBanner, config] {
        auto view = weakView.lock();
        auto banner = weakBanner.lock();
        if (!view || !banner) return;
        NSLayoutConstraint::activate({
            view->topAnchor().constraint(banner->topAnchor()),
            view->leadingAnchor().constraint(banner->leadingAnchor()),
            view->trailingAnchor().constraint(banner->trailingAnchor()),
            view->bottomAnchor().constraint(banner->bottomAnchor()),
        });
        view->playAnimation(config, true, view);
        view->setContentMode(platform::UIViewContentMode::scaleAspectFill);
        // The banner stays without animation; the screen works as usual.
        if (!view->service().isAnimationLoaded()) std::cout << "Could not load animation\n";
    });
}

// Sets the texts and the primary button style, then adds the views. The banner sits inside the
// gradient band rather than directly in the root view, so the band is behind it.
void TVXInstructionVC::setupUI() {
    const bool isOCR = currentType_ == TVXInstructionType::ocr;
    std::optional<UIColor> textColor;
    if (auto colors = TVXResources::colors()) textColor = colors->textPrimaryColor();
    desLabel()->text = localizedString(isOCR ? "ocr_description_guide_key" : "tvx_guide_des1live");
    // textColor stays unset without a colour resource, and the labels keep their own colour.
    for (const auto& label : {titleLabel(), desLabel()}) {
        if (textColor) label->textColor = textColor;
    }
    captureButton()->setTitle(localizedString(isOCR ? "ocr_takepicture_key" : "kyc_take_a_selfie"));
    // Each style field applies only when set. A corner radius also turns on clipping, and a border
    // applies only when its width is above zero.
    if (auto styles = TVXResources::buttonStyles()) {
        if (auto style = styles->primaryButton()) {
            if (style->titleColor) captureButton()->setTitleColor(style->titleColor);
            if (style->font) captureButton()->titleLabel()->font = *style->font;
            if (style->backgroundColor) captureButton()->setBackgroundColor(style->backgroundColor);
            if (style->cornerRadius) {
                captureButton()->layer()->cornerRadius = *style->cornerRadius;
                captureButton()->setClipsToBounds(true);
            }
            if (style->borderWidth && *style->borderWidth > 0) {
                captureButton()->layer()->borderWidth = *style->borderWidth;
                captureButton()->layer()->borderColor = style->borderColor;
            }
        }
    }
    view()->addSubview(titleLabel());
    view()->addSubview(desLabel());
    view()->addSubview(captureButton());
    view()->addSubview(gradientBackgroundView());
    gradientBackgroundView()->addSubview(bannerImageView());
    // Only the document guide gets the heading and the three example cards.
    if (isOCR) {
        detailInsLabel()->text = localizedString("ocr_title_wrong_key");
        if (textColor) detailInsLabel()->textColor = textColor;
        auto images = TVXResources::images();
        // Without image resources every card picture is null, but each card's text still shows.
        const std::pair<const char*, ImagePtr> cards[] = {
            {"ocr_tiny_key", images ? images->cardTooSmall() : nullptr},
            {"ocr_wrong_key", images ? images->cardMissingDetails() : nullptr},
            {"ocr_blur_key", images ? images->cardBlurred() : nullptr},
        };
        for (const auto& [key, image] : cards) {
            // Each card: its picture (aspect-fit) above its text, centred.
            auto card = platform::UIView::create();
            card->setBackgroundColor(UIColor::clear());
            card->translatesAutoresizingMaskIntoConstraints = false;
            auto imageView = platform::UIView::create<platform::UIImageView>();
            imageView->image = image;
            imageView->setContentMode(platform::UIViewContentMode::scaleAspectFit);
            imageView->translatesAutoresizingMaskIntoConstraints = false;
            auto label = platform::UIView::create<platform::UILabel>();
            label->text = localizedString(key);
            label->numberOfLines = 0;
            label->textAlignment = platform::NSTextAlignment::center;
            label->font = flow_services::font(TVXFontWeight::regular, TVXConstants::scaleForFont(16));
            label->translatesAutoresizingMaskIntoConstraints = false;
            if (textColor) label->textColor = textColor;
            card->addSubview(imageView);
            card->addSubview(label);
            detailStackView()->addSubview(card);
            // Three parallel vectors sharing one index: activateLayout reads entry i of each
            // together, and styleDetailImages restyles the pictures.
            cards_.push_back(card);
            cardImages_.push_back(imageView);
            cardLabels_.push_back(label);
        }
        view()->addSubview(detailInsLabel());
        view()->addSubview(detailStackView());
    }
}

// Collects every constraint in one list and activates them together. The title sits 24 points
// below the safe area's top, with the text under it. The banner spans the full width, its centre
// 70 points above the view's centre. The button is inset by the default padding from the sides and
// the safe area's bottom.
void TVXInstructionVC::activateLayout() {
    auto root = view();
    const double padding = TVXConstants::Constraints::defaultPadding;
    auto banner = bannerImageView();
    auto band = gradientBackgroundView();
    // The band is centred on the banner, as wide as the view and 0.9 of the banner's height. On a
    // 375-wide view with an animation, the banner is 225 points high and the band 202.5.
    std::vector<platform::ConstraintPtr> constraints{
        titleLabel()->topAnchor().constraint(root->safeAreaLayoutGuide().topAnchor(), 24),
        titleLabel()->centerXAnchor().constraint(root->centerXAnchor()),
        desLabel()->topAnchor().constraint(titleLabel()->bottomAnchor(), padding / 2),
        desLabel()->centerXAnchor().constraint(root->centerXAnchor()),
        desLabel()->leadingAnchor().constraintGreaterThanOrEqual(root->leadingAnchor(), 24),
        banner->centerYAnchor().constraint(root->centerYAnchor(), -70),
        banner->leadingAnchor().constraint(root->leadingAnchor()),
        banner->trailingAnchor().constraint(root->trailingAnchor()),
        band->centerXAnchor().constraint(banner->centerXAnchor()),
        band->centerYAnchor().constraint(banner->centerYAnchor()),
        band->widthAnchor().constraint(root->widthAnchor()),
        band->heightAnchor().constraint(banner->heightAnchor(), 0.9, 0),
        captureButton()->leadingAnchor().constraint(root->leadingAnchor(), padding),
        captureButton()->trailingAnchor().constraint(root->trailingAnchor(), -padding),
        captureButton()->bottomAnchor().constraint(root->safeAreaLayoutGuide().bottomAnchor(), -padding),
    };
    // The banner takes its picture's height (none when empty); an animation gets 0.6 times the
    // view's width.
    if (bannerAnimationView_) constraints.push_back(banner->heightAnchor().constraint(root->widthAnchor(), 0.6, 0));
    // The heading goes 24 points below the banner, and the card row below the heading.
    if (currentType_ == TVXInstructionType::ocr) {
        constraints.push_back(detailInsLabel()->topAnchor().constraint(banner->bottomAnchor(), 24));
        constraints.push_back(detailInsLabel()->leadingAnchor().constraint(root->leadingAnchor(), padding));
        constraints.push_back(detailInsLabel()->trailingAnchor().constraint(root->trailingAnchor(), -padding));
        constraints.push_back(detailStackView()->topAnchor().constraint(detailInsLabel()->bottomAnchor(), padding));
        constraints.push_back(detailStackView()->leadingAnchor().constraint(root->leadingAnchor(), padding));
        constraints.push_back(detailStackView()->trailingAnchor().constraint(root->trailingAnchor(), -padding));
        // Uses the frame width read once at activation. On a 375-wide view, this is 70 + 6 + 3 ×
        // 1.2 × scaleForFont(16): the picture height, the 6-point gap and three text lines at 1.2
        // times the font size.
        constraints.push_back(detailStackView()->heightAnchor().constraintEqualToConstant(
            root->frame().width() * 70 / 375 + 6 + 3 * TVXConstants::scaleForFont(16) * 1.2));
        // Three equal cards with 8 points between them.
        const double cardSpacing = 8;
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            const auto& card = cards_[i];
            const auto& image = cardImages_[i];
            const auto& label = cardLabels_[i];
            constraints.push_back(card->topAnchor().constraint(detailStackView()->topAnchor()));
            constraints.push_back(card->bottomAnchor().constraint(detailStackView()->bottomAnchor()));
            // Each card is w/3 − 16/3 wide, so three cards and two 8-point gaps fill the width
            // exactly: 3(w/3 − 16/3) + 16 = w. For example, w = 327 gives cards about 103.67
            // points wide.
            constraints.push_back(card->widthAnchor().constraint(detailStackView()->widthAnchor(), 1.0 / 3,
                                                                 -cardSpacing * 2 / 3));
            // The first card is pinned to the row's leading edge; each later card starts 8 points
            // after the previous one.
            if (i == 0) {
                constraints.push_back(card->leadingAnchor().constraint(detailStackView()->leadingAnchor()));
            } else {
                constraints.push_back(card->leadingAnchor().constraint(cards_[i - 1]->trailingAnchor(), cardSpacing));
            }
            constraints.push_back(image->topAnchor().constraint(card->topAnchor()));
            constraints.push_back(image->centerXAnchor().constraint(card->centerXAnchor()));
            // 103.5/375 of the view's width wide and 70/103.5 of that high.
            constraints.push_back(image->widthAnchor().constraint(root->widthAnchor(), 103.5 / 375, 0));
            // Both sizes follow the view's width, so a 414-wide view gives pictures about 114.3 by
            // 77.3 points.
            constraints.push_back(image->heightAnchor().constraint(root->widthAnchor(), 70 / 375.0, 0));
            constraints.push_back(label->topAnchor().constraint(image->bottomAnchor(), 6));
            constraints.push_back(label->leadingAnchor().constraint(card->leadingAnchor()));
            constraints.push_back(label->trailingAnchor().constraint(card->trailingAnchor()));
        }
    }
    NSLayoutConstraint::activate(constraints);
}

// Runs 0.1 seconds after the call and holds the screen weakly. Each call schedules its own run, so
// viewDidLoad and a quick style change may both apply the gradient.
void TVXInstructionVC::scheduleGradientUpdate() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    platform::MainQueue::shared().asyncAfter(platform::seconds(0.1), [weak] {
        if (auto self = std::dynamic_pointer_cast<TVXInstructionVC>(weak.lock())) self->applyGradient();
    });
}

// A gradient from the colour resources wins; otherwise the default for the current effective style
// is used. The card pictures are then restyled from the same gradient's mid colour.
void TVXInstructionVC::applyGradient() {
    std::optional<TVXGradientConfig> gradient;
    if (auto colors = TVXResources::colors()) gradient = colors->instructionGradient();
    const bool isDark = view()->effectiveUserInterfaceStyle() == platform::UIUserInterfaceStyle::dark;
    if (!gradient) gradient = defaultInstructionGradient(isDark);
    setupGradientLayer(*gradientBackgroundView(), gradient->startColor, gradient->midColor, gradient->endColor);
    styleDetailImages(*gradient);
}

// The mid colour is resolved for the current style before alpha is applied. Each picture gets a
// 20% alpha fill, a 1-point border at 40% alpha and 16-point rounded corners.
void TVXInstructionVC::styleDetailImages(const TVXGradientConfig& gradient) {
    const auto style = view()->effectiveUserInterfaceStyle();
    const UIColor mid = gradient.midColor.resolved(style);
    for (const auto& image : cardImages_) {
        image->setBackgroundColor(mid.withAlphaComponent(0.2));
        image->layer()->cornerRadius = 16;
        image->setClipsToBounds(true);
        image->layer()->borderWidth = 1;
        image->layer()->borderColor = mid.withAlphaComponent(0.4);
    }
}

void TVXInstructionVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // The gradient band's layer follows its view's size.
    if (!gradientBackgroundView_) return;
    // Only the first gradient sublayer found is resized.
    for (const auto& layer : gradientBackgroundView_->layer()->sublayers()) {
        if (std::dynamic_pointer_cast<platform::CAGradientLayer>(layer)) {
            layer->frame = gradientBackgroundView_->bounds();
            break;
        }
    }
}

// Only a light/dark change redoes the gradient, since both the default gradient and the resolved
// card colours depend on the style.
void TVXInstructionVC::traitCollectionDidChange(platform::UIUserInterfaceStyle previous) {
    UIViewController::traitCollectionDidChange(previous);
    if (previous != view()->effectiveUserInterfaceStyle()) scheduleGradientUpdate();
}

// Does nothing when no continue block is set.
void TVXInstructionVC::captureTapped() {
    if (didContinueBlock_) didContinueBlock_();
}

// Dark style gets an all-clear gradient, so the band shows nothing. Light style runs from the
// background colour (clear without one) through a fixed opaque mid colour back to the background
// colour.
TVXGradientConfig TVXInstructionVC::defaultInstructionGradient(bool isDark) {
    if (isDark) return {UIColor::clear(), UIColor::clear(), UIColor::clear()};
    UIColor background = UIColor::clear();
    if (auto colors = TVXResources::colors()) {
        if (auto value = colors->backgroundColor()) background = *value;
    }
    return {background, UIColor(186 / 255.0, 227 / 255.0, 252 / 255.0, 1), background};
}

}  // namespace tvx
