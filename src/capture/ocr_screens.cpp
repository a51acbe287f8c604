/*
 * Holds the capture screens. A base controller forwards its lifecycle events to its injection and
 * exposes the step's actions to subclasses: showing or hiding the capture button, requests,
 * retakes, and a guard that sends each side's request at most once. Free functions decide whether
 * the side indicator appears and which title a document type gets. TVXOCRVC builds the default
 * capture screen: a square camera area, a title row with a side label, a hint, and a
 * library-import button when the session allows uploads. The side label follows the text from the
 * injection's UI state publisher after its first value.
 */
#include "capture/ocr_screens.h"

#include <iostream>

#include "core/constants.h"
#include "core/localization.h"
#include "core/resource_provider.h"
#include "core/session_context.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"
#include "services/font_service.h"

namespace tvx {

using platform::MainQueue;
using platform::UIColor;

// --- base ----------------------------------------------------------------------------------------

std::shared_ptr<OCRInjectionProtocol> TVXOCRBaseViewController::ocrInjection() const {
    // Actions that need OCRInjectionProtocol reach it through this cast. It is null when there is
    // no injection or when the injection does not implement the protocol, and the callers then do
    // nothing.
    return std::dynamic_pointer_cast<OCRInjectionProtocol>(injection);
}

void TVXOCRBaseViewController::hideCaptureButton() {
    auto step = ocrInjection();
    if (auto button = step ? step->getCaptureButton() : nullptr) button->setHidden(true);
}

void TVXOCRBaseViewController::showCaptureButton() {
    auto step = ocrInjection();
    if (auto button = step ? step->getCaptureButton() : nullptr) button->setHidden(false);
}

void TVXOCRBaseViewController::requestAPI() {
    if (auto step = ocrInjection()) step->requestAPI();
}

void TVXOCRBaseViewController::retakeSide() {
    // Unlike the other actions, this works with any injection, not only an OCRInjectionProtocol
    // one.
    if (injection) injection->retakeSide();
}

void TVXOCRBaseViewController::retakeAll() {
    if (auto step = ocrInjection()) step->retakeAll();
}

// Clearing a side's flag lets requestPerSideIfNeeded send that side again.
void TVXOCRBaseViewController::resetPerSideRequest(TVXDocumentSide side) {
    (side == TVXDocumentSide::back ? didRequestBack : didRequestFront) = false;
}

void TVXOCRBaseViewController::resetPerSideRequestFlags() { didRequestFront = didRequestBack = false; }

// Runs only when a session exists and its request type is not bothSides, and each side at most
// once until its flag is reset. The flag is set before the dispatch, so a second call in the same
// turn is skipped. Example: two front calls in a row log "already requested" for the second. The
// request itself goes on a later main-queue turn.
void TVXOCRBaseViewController::requestPerSideIfNeeded(TVXDocumentSide side) {
    auto session = TVXSession::current();
    if (!session || session->scanOCRRequestType() == ScanRequestType::bothSides) {
        std::cout << "requestPerSideIfNeeded skipped: scanOCRRequestType is not perSide\n";
        return;
    }
    bool& flag = side == TVXDocumentSide::back ? didRequestBack : didRequestFront;
    if (flag) {
        std::cout << "requestPerSideIfNeeded skipped: " << (side == TVXDocumentSide::back ? "back" : "front")
                  << " already requested\n";
        return;
    }
    flag = true;
    std::weak_ptr<UIViewController> weak = shared_from_this();
    MainQueue::shared().async([weak, side] {
        // The weak pointer has the base controller type, so it is cast back to reach the flags and
        // the injection.
        auto self = std::dynamic_pointer_cast<TVXOCRBaseViewController>(weak.lock());
        if (!self) {
            std::cout << "requestPerSideIfNeeded skipped: self deallocated\n";
            return;
        }
        if (auto step = self->ocrInjection()) {
            step->requestAPI();
            return;
        }
        // Nothing was requested: the side can be requested again.
        (side == TVXDocumentSide::back ? self->didRequestBack : self->didRequestFront) = false;
    });
}

void TVXOCRBaseViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The injection gets this controller first, so it can attach its views before subclasses lay
    // out theirs.
    if (injection) injection->viewDidLoad(shared_from_this());
}

void TVXOCRBaseViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (injection) injection->viewWillAppear();
}

void TVXOCRBaseViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    if (injection) injection->viewWillDisappear();
}

void TVXOCRBaseViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Passes true only when the controller is leaving for good, being popped from its parent or
    // dismissed, and false when it is merely covered.
    if (injection) injection->viewDidDisappear(isMovingFromParent() || isBeingDismissed());
}

// --- rules ---------------------------------------------------------------------------------------

bool showsSideIndicator(TVXOCRType type, EKYCLanguage language) {
    // ID cards show the indicator in every language except Indonesian. Driver licences show it
    // only in Vietnamese. Every other type never shows it.
    if (type == TVXOCRType::idCard) return language != EKYCLanguage::indonesian;
    if (type == TVXOCRType::driverLicense) return language == EKYCLanguage::vietnamese;
    return false;
}

// Gives each listed type its localized title; a value outside the switch gets an empty title.
std::string documentTitle(TVXOCRType type) {
    switch (type) {
        case TVXOCRType::idCard: return TLocalizable::textIdcard();
        case TVXOCRType::passport: return TLocalizable::textPassport();
        case TVXOCRType::driverLicense: return TLocalizable::textLicense();
        case TVXOCRType::tin: return TLocalizable::textTIN();
        case TVXOCRType::umid: return TLocalizable::textUMID();
    }
    return {};
}

// --- default screen ----------------------------------------------------------------------------------

std::shared_ptr<platform::UIView> TVXOCRVC::cameraContainerView() {
    if (!cameraContainerView_) {
        cameraContainerView_ = platform::UIView::create();
        cameraContainerView_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return cameraContainerView_;
}

const std::shared_ptr<platform::UILabel>& TVXOCRVC::tilteLabel() {
    if (!tilteLabel_) {
        tilteLabel_ = platform::UIView::create<platform::UILabel>();
        if (auto colors = TVXResources::colors()) tilteLabel_->textColor = colors->ocrTitleColor();
        tilteLabel_->font = TVXFontService::font(TVXFontWeight::bold, TVXConstants::scaled(18, 0.85, 1.2));
        tilteLabel_->textAlignment = platform::NSTextAlignment::center;
        tilteLabel_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return tilteLabel_;
}

const std::shared_ptr<platform::UIView>& TVXOCRVC::containerSideView() {
    if (!containerSideView_) {
        containerSideView_ = platform::UIView::create();
        if (auto colors = TVXResources::colors()) {
            auto accent = colors->accentBackgroundColor();
            // The accent background falls back to the info colour. With no colours configured, the
            // pill has no background colour.
            containerSideView_->setBackgroundColor(accent ? accent : colors->infoColor());
        }
        containerSideView_->layer()->cornerRadius = 8;
        containerSideView_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return containerSideView_;
}

const std::shared_ptr<platform::UILabel>& TVXOCRVC::sideLabel() {
    if (!sideLabel_) {
        sideLabel_ = platform::UIView::create<platform::UILabel>();
        sideLabel_->text = localizedString("text_front");
        if (auto colors = TVXResources::colors()) sideLabel_->textColor = colors->primaryColor();
        sideLabel_->font = TVXFontService::font(TVXFontWeight::regular, TVXConstants::scaled(16, 0.85, 1.2));
        sideLabel_->textAlignment = platform::NSTextAlignment::center;
        sideLabel_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return sideLabel_;
}

const std::shared_ptr<platform::UILabel>& TVXOCRVC::descriptionLabel() {
    if (!descriptionLabel_) {
        descriptionLabel_ = platform::UIView::create<platform::UILabel>();
        descriptionLabel_->text = localizedString("mess_keep_document_in_preselected_area");
        if (auto colors = TVXResources::colors()) descriptionLabel_->textColor = colors->textSecondaryColor();
        descriptionLabel_->font = TVXFontService::font(TVXFontWeight::regular, TVXConstants::scaled(14, 0.85, 1.2));
        descriptionLabel_->textAlignment = platform::NSTextAlignment::center;
        // A line count of 0 lets the hint wrap onto as many lines as it needs.
        descriptionLabel_->numberOfLines = 0;
        descriptionLabel_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return descriptionLabel_;
}

const std::shared_ptr<platform::UIButton>& TVXOCRVC::chooseImageButton() {
    if (!chooseImageButton_) {
        chooseImageButton_ = std::make_shared<platform::UIButton>(platform::UIButtonType::custom);
        if (auto images = TVXResources::images()) chooseImageButton_->setImage(images->iconChooseImage());
        chooseImageButton_->layer()->cornerRadius = 8;
        chooseImageButton_->setClipsToBounds(true);
        chooseImageButton_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return chooseImageButton_;
}

// The base viewDidLoad runs first, so the injection sees the controller before this screen lays
// itself out. Without a session the type defaults to idCard and upload is off. The upload flag
// decides both whether the import button is laid out and whether it gets its action.
void TVXOCRVC::viewDidLoad() {
    TVXOCRBaseViewController::viewDidLoad();
    if (auto colors = TVXResources::colors()) view()->setBackgroundColor(colors->backgroundColor());
    setupTitle();
    auto session = TVXSession::current();
    const auto type = session ? session->currentOcrType() : TVXOCRType::idCard;
    containerSideView()->setHidden(!showsSideIndicator(type, currentLanguage()));
    const bool upload = session && session->isUploadImage();
    setupLayout(upload);
    bindUIState();
    if (upload) {
        std::weak_ptr<UIViewController> weak = shared_from_this();
        chooseImageButton()->addAction(platform::UIControlEvent::touchUpInside, [weak] {
            if (auto self = std::dynamic_pointer_cast<TVXOCRVC>(weak.lock())) self->handleChooseImage();
        });
    }
}

void TVXOCRVC::handleChooseImage() {
    if (auto step = ocrInjection()) step->importPhotoFromLibrary();
}

void TVXOCRVC::setupTitle() {
    auto session = TVXSession::current();
    tilteLabel()->text = documentTitle(session ? session->currentOcrType() : TVXOCRType::idCard);
}

// The title and the side pill share a header row, and a centred vertical stack places it above the
// hint, under the camera square. The import button's subview and its constraints sit behind the
// same flag, because its constraints need the button in the view.
void TVXOCRVC::setupLayout(bool uploadAllowed) {
    containerSideView()->addSubview(sideLabel());
    auto header = platform::UIView::create<platform::UIStackView>();
    header->axis = platform::UILayoutConstraintAxis::horizontal;
    header->distribution = platform::UIStackViewDistribution::fill;
    header->spacing = 6;
    header->alignment = platform::UIStackViewAlignment::center;
    header->addArrangedSubview(tilteLabel());
    header->addArrangedSubview(containerSideView());
    auto stack = platform::UIView::create<platform::UIStackView>();
    stack->axis = platform::UILayoutConstraintAxis::vertical;
    stack->alignment = platform::UIStackViewAlignment::center;
    stack->distribution = platform::UIStackViewDistribution::fill;
    stack->spacing = 8;
    stack->addArrangedSubview(header);
    stack->addArrangedSubview(descriptionLabel());
    stack->translatesAutoresizingMaskIntoConstraints = false;
    auto root = view();
    root->addSubview(cameraContainerView());
    root->addSubview(stack);
    if (uploadAllowed) root->addSubview(chooseImageButton());
    const auto insets = root->safeAreaInsets();
    std::vector<platform::ConstraintPtr> constraints{
        cameraContainerView()->topAnchor().constraint(root->topAnchor(), insets.top),
        cameraContainerView()->leadingAnchor().constraint(root->leadingAnchor()),
        cameraContainerView()->trailingAnchor().constraint(root->trailingAnchor()),
        cameraContainerView()->heightAnchor().constraint(cameraContainerView()->widthAnchor()),
        stack->topAnchor().constraint(cameraContainerView()->bottomAnchor(), TVXConstants::Constraints::defaultPadding),
        stack->centerXAnchor().constraint(root->centerXAnchor()),
        sideLabel()->topAnchor().constraint(containerSideView()->topAnchor(), 4),
        sideLabel()->bottomAnchor().constraint(containerSideView()->bottomAnchor(), -4),
        sideLabel()->leadingAnchor().constraint(containerSideView()->leadingAnchor(), 8),
        sideLabel()->trailingAnchor().constraint(containerSideView()->trailingAnchor(), -8),
    };
    if (uploadAllowed) {
        constraints.push_back(chooseImageButton()->leadingAnchor().constraint(root->leadingAnchor(), 24));
        constraints.push_back(chooseImageButton()->bottomAnchor().constraint(root->bottomAnchor(), -(insets.bottom + 24)));
        constraints.push_back(chooseImageButton()->widthAnchor().constraintEqualToConstant(56));
        constraints.push_back(chooseImageButton()->heightAnchor().constraintEqualToConstant(56));
    }
    platform::NSLayoutConstraint::activate(constraints);
}

// Without an OCR injection there is no binding. The first emitted state is skipped, so the label
// keeps its initial front text until the state changes. Later side texts are applied on the main
// queue while the controller lives.
void TVXOCRVC::bindUIState() {
    auto step = ocrInjection();
    if (!step) return;
    std::weak_ptr<UIViewController> weak = shared_from_this();
    step->uiStatePublisher()
        .dropFirst()
        .map([](const OCRUIState& s) { return s.sideText; })
        .receiveOn(MainQueue::shared())
        .sink([weak](const std::string& text) {
            if (auto self = std::dynamic_pointer_cast<TVXOCRVC>(weak.lock())) self->sideLabel()->text = text;
        })
        .store(cancellables_);
}

}  // namespace tvx
