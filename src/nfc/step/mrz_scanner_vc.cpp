/*
 * Builds and runs the camera screen on which the zone is scanned. Views are made on first access
 * and placed by constraints in `viewDidLoad`; the overlay's hole and the frame's corner brackets
 * are drawn once, at the first layout that gives the scanning frame a non-empty rectangle.
 * `viewWillAppear` starts the scanner on the main queue and, half a second later, hands it the
 * frame as its region of interest. Detections and errors hop to the main queue: a zone whose check
 * digits fail restarts scanning, one without a key raises a retry alert, and a good zone or an
 * error stops the scanner off the main queue, dismisses the screen, then calls `onResult` or
 * `onError`. Closures that reach the screen hold it weakly, so they do nothing once it is gone.
 */
#include "nfc/step/mrz_scanner_vc.h"

#include <cmath>
#include <iostream>

#include "core/constants.h"
#include "core/localization.h"
#include "core/resource_provider.h"
#include "core/session_context.h"
#include "platform/camera/capture_device.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/layer.h"
#include "platform/ui/layout.h"
#include "services/alert_service.h"
#include "services/font_service.h"

namespace tvx {

namespace {

using platform::NSLayoutConstraint;
using platform::UIColor;
using platform::UIView;

// Turning off `translatesAutoresizingMaskIntoConstraints` keeps the view's autoresizing mask from
// adding constraints that would clash with the anchors the setup methods activate.
template <class V, class... Args>
std::shared_ptr<V> makeView(Args&&... args) {
    auto view = std::make_shared<V>(std::forward<Args>(args)...);
    view->translatesAutoresizingMaskIntoConstraints = false;
    return view;
}

// The size is passed through `TVXConstants::scaleForFont` before the font is fetched, so the 16 or
// 24 given here is scaled before it becomes the label's font size.
std::shared_ptr<platform::UILabel> makeLabel(const std::string& text, TVXFontWeight weight, double size) {
    auto label = makeView<platform::UILabel>();
    label->text = text;
    label->font = TVXFontService::font(weight, TVXConstants::scaleForFont(size));
    label->textColor = UIColor::whiteColor();
    label->textAlignment = platform::NSTextAlignment::center;
    return label;
}

// A system symbol for a button, drawn by its name.
std::shared_ptr<platform::UIImage> symbolImage(const std::string& name) { return platform::UIImage::systemName(name); }

// Converts the corner brackets' angles, given in degrees, to the radians `addArc` takes; for
// example, 270 degrees gives 3π/2 ≈ 4.712.
constexpr double kPi = 3.14159265358979323846;
double radians(double degrees) { return degrees * kPi / 180.0; }

}  // namespace

// The screen is held by a shared pointer because the buttons' and scanner's callbacks reach it
// through `weak_from_this`.
std::shared_ptr<MRZScannerVC> MRZScannerVC::create() { return std::make_shared<MRZScannerVC>(); }

const std::shared_ptr<UIView>& MRZScannerVC::overlayView() {
    if (!overlayView_) {
        overlayView_ = makeView<UIView>();
        // Black at 60% opacity dims the camera picture everywhere except the hole that
        // `updateOverlayMask` cuts for the scanning frame.
        overlayView_->setBackgroundColor(UIColor::black().withAlphaComponent(0.6));
    }
    return overlayView_;
}

const std::shared_ptr<UIView>& MRZScannerVC::scanningStatusContainer() {
    if (!scanningStatusContainer_) scanningStatusContainer_ = makeView<UIView>();
    return scanningStatusContainer_;
}

// The indicator starts animating as soon as it is made and stays visible even when stopped;
// nothing in this screen stops it.
const std::shared_ptr<platform::UIActivityIndicatorView>& MRZScannerVC::progressIndicator() {
    if (!progressIndicator_) {
        progressIndicator_ = makeView<platform::UIActivityIndicatorView>(platform::UIActivityIndicatorViewStyle::medium);
        progressIndicator_->color = UIColor::whiteColor();
        progressIndicator_->hidesWhenStopped = false;
        progressIndicator_->startAnimating();
    }
    return progressIndicator_;
}

const std::shared_ptr<platform::UILabel>& MRZScannerVC::scanningStatusLabel() {
    // Fixed text, unlike the instruction below, which goes through `localizedString`.
    if (!scanningStatusLabel_) scanningStatusLabel_ = makeLabel("Đang quét...", TVXFontWeight::regular, 16);
    return scanningStatusLabel_;
}

const std::shared_ptr<platform::UILabel>& MRZScannerVC::mrzTitleLabel() {
    if (!mrzTitleLabel_) mrzTitleLabel_ = makeLabel("MRZ", TVXFontWeight::bold, 24);
    return mrzTitleLabel_;
}

const std::shared_ptr<platform::UILabel>& MRZScannerVC::instructionLabel() {
    if (!instructionLabel_) {
        // With `numberOfLines` at 0 the instruction wraps onto as many lines as it needs between
        // the 40-point side margins.
        instructionLabel_ = makeLabel(localizedString("mess_keep_document_in_preselected_area"), TVXFontWeight::regular, 16);
        instructionLabel_->numberOfLines = 0;
    }
    return instructionLabel_;
}

const std::shared_ptr<platform::UIButton>& MRZScannerVC::closeButton() {
    if (!closeButton_) {
        closeButton_ = makeView<platform::UIButton>(platform::UIButtonType::system);
        closeButton_->setImage(symbolImage("xmark"));
        closeButton_->setTintColor(UIColor::whiteColor());
        // The button keeps its action closure, so a weak pointer stops button, closure and screen
        // from holding one another; `weak_from_this` is typed as the base controller, hence the
        // cast back to this class.
        std::weak_ptr<UIViewController> weak = weak_from_this();
        closeButton_->addAction(platform::UIControlEvent::touchUpInside, [weak] {
            if (auto self = std::dynamic_pointer_cast<MRZScannerVC>(weak.lock())) self->closeButtonTapped();
        });
    }
    return closeButton_;
}

const std::shared_ptr<platform::UIButton>& MRZScannerVC::flashButton() {
    if (!flashButton_) {
        flashButton_ = makeView<platform::UIButton>(platform::UIButtonType::system);
        // Begins with `flashSymbol_` ("bolt.slash.fill"), the torch-off symbol; `toggleFlash`
        // swaps it.
        flashButton_->setImage(symbolImage(flashSymbol_));
        flashButton_->setTintColor(UIColor::whiteColor());
        std::weak_ptr<UIViewController> weak = weak_from_this();
        flashButton_->addAction(platform::UIControlEvent::touchUpInside, [weak] {
            if (auto self = std::dynamic_pointer_cast<MRZScannerVC>(weak.lock())) self->flashButtonTapped();
        });
    }
    return flashButton_;
}

const std::shared_ptr<UIView>& MRZScannerVC::scanningAreaView() {
    if (!scanningAreaView_) {
        scanningAreaView_ = makeView<UIView>();
        // Clear, because the frame only places the overlay's hole and the corner brackets; the
        // camera picture shows through it.
        scanningAreaView_->setBackgroundColor(UIColor::clear());
    }
    return scanningAreaView_;
}

// The interface style follows the session's theme: no theme gives unspecified, dark gives dark,
// and any other theme gives light. The scanner's callbacks hold the screen weakly and pass to the
// handlers, which move their work onto the main queue.
void MRZScannerVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto session = TVXSession::current();
    auto theme = session ? session->customTheme() : std::nullopt;
    overrideUserInterfaceStyle = !theme                          ? platform::UIUserInterfaceStyle::unspecified
                                 : *theme == TEKYCThemes::dark ? platform::UIUserInterfaceStyle::dark
                                                                : platform::UIUserInterfaceStyle::light;
    setupUI();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    mrzScanner_->onMRZDetected = [weak](const MRZResult& result) {
        if (auto self = std::dynamic_pointer_cast<MRZScannerVC>(weak.lock())) self->handleDetectedMRZ(result);
    };
    mrzScanner_->onError = [weak](const ErrorPtr& error) {
        if (auto self = std::dynamic_pointer_cast<MRZScannerVC>(weak.lock())) self->handleScannerError(error);
    };
}

// The overlay is added first, so every later view sits above the dimming. The scanning area comes
// before the labels and the labels before the sample image, because each later group's constraints
// refer to views added earlier, and constraints can only be activated between views already in one
// hierarchy.
void MRZScannerVC::setupUI() {
    auto colors = TVXResources::colors();
    std::optional<UIColor> background = colors ? colors->backgroundColor() : std::nullopt;
    view()->setBackgroundColor(background.value_or(UIColor::black()));
    setupOverlay();
    setupScanningArea();
    setupStatusAndLabels();
    setupSampleImage();
    setupButtons();
}

void MRZScannerVC::setupOverlay() {
    auto v = view();
    v->addSubview(overlayView());
    NSLayoutConstraint::activate({
        overlayView()->topAnchor().constraint(v->topAnchor()),
        overlayView()->leadingAnchor().constraint(v->leadingAnchor()),
        overlayView()->trailingAnchor().constraint(v->trailingAnchor()),
        overlayView()->bottomAnchor().constraint(v->bottomAnchor()),
    });
}

// The width is fixed when the view loads, at 85% of the view's width then; for a 390-point-wide
// view it is 0.85 × 390 = 331.5 points, and later size changes don't alter it. The height is 100.
// Nothing here places the frame vertically; the spacers in `setupSampleImage` do.
void MRZScannerVC::setupScanningArea() {
    auto v = view();
    v->addSubview(scanningAreaView());
    NSLayoutConstraint::activate({
        scanningAreaView()->centerXAnchor().constraint(v->centerXAnchor()),
        scanningAreaView()->widthAnchor().constraintEqualToConstant(0.85 * v->bounds().width()),
        scanningAreaView()->heightAnchor().constraintEqualToConstant(100),
    });
}

void MRZScannerVC::setupStatusAndLabels() {
    auto v = view();
    v->addSubview(scanningStatusContainer());
    scanningStatusContainer()->addSubview(progressIndicator());
    scanningStatusContainer()->addSubview(scanningStatusLabel());
    v->addSubview(mrzTitleLabel());
    v->addSubview(instructionLabel());
    // The container takes its size from its contents: 20 points of indicator, an 8-point gap and
    // the label, whose top and bottom pins give the height. The block sits 40 points below the
    // scanning frame.
    NSLayoutConstraint::activate({
        scanningStatusContainer()->centerXAnchor().constraint(v->centerXAnchor()),
        scanningStatusContainer()->topAnchor().constraint(scanningAreaView()->bottomAnchor(), 40),
        progressIndicator()->leadingAnchor().constraint(scanningStatusContainer()->leadingAnchor()),
        progressIndicator()->centerYAnchor().constraint(scanningStatusContainer()->centerYAnchor()),
        progressIndicator()->widthAnchor().constraintEqualToConstant(20),
        progressIndicator()->heightAnchor().constraintEqualToConstant(20),
        scanningStatusLabel()->leadingAnchor().constraint(progressIndicator()->trailingAnchor(), 8),
        scanningStatusLabel()->trailingAnchor().constraint(scanningStatusContainer()->trailingAnchor()),
        scanningStatusLabel()->centerYAnchor().constraint(scanningStatusContainer()->centerYAnchor()),
        scanningStatusLabel()->topAnchor().constraint(scanningStatusContainer()->topAnchor()),
        scanningStatusLabel()->bottomAnchor().constraint(scanningStatusContainer()->bottomAnchor()),
        mrzTitleLabel()->centerXAnchor().constraint(v->centerXAnchor()),
        mrzTitleLabel()->topAnchor().constraint(scanningStatusContainer()->bottomAnchor(), 8),
        instructionLabel()->centerXAnchor().constraint(v->centerXAnchor()),
        instructionLabel()->leadingAnchor().constraint(v->leadingAnchor(), 40),
        instructionLabel()->trailingAnchor().constraint(v->trailingAnchor(), -40),
        instructionLabel()->topAnchor().constraint(mrzTitleLabel()->bottomAnchor(), 8),
    });
}

// Two clear spacers set the vertical layout: one runs from the safe area's top to the scanning
// frame, the other from the instruction's bottom to the sample image, which sits 100 points above
// the safe area's bottom. Their heights are kept equal, so the frame and its labels are centred in
// the space left; if 200 points are left, each spacer is 100. The minimums of 40 and 30 apply when
// space is short. The image view is made here each time, not on first use.
void MRZScannerVC::setupSampleImage() {
    auto v = view();
    sampleImage_ = makeView<platform::UIImageView>();
    sampleImage_->setContentMode(platform::UIViewContentMode::scaleAspectFit);
    if (auto images = TVXResources::images()) sampleImage_->image = images->demoMRZ();
    auto upper = makeView<UIView>();
    auto lower = makeView<UIView>();
    upper->setBackgroundColor(UIColor::clear());
    lower->setBackgroundColor(UIColor::clear());
    v->addSubview(sampleImage_);
    v->addSubview(upper);
    v->addSubview(lower);
    const auto safe = v->safeAreaLayoutGuide();
    NSLayoutConstraint::activate({
        sampleImage_->centerXAnchor().constraint(v->centerXAnchor()),
        sampleImage_->bottomAnchor().constraint(safe.bottomAnchor(), -100),
        sampleImage_->widthAnchor().constraintEqualToConstant(280),
        sampleImage_->heightAnchor().constraintEqualToConstant(160),
        upper->topAnchor().constraint(safe.topAnchor()),
        upper->bottomAnchor().constraint(scanningAreaView()->topAnchor()),
        upper->heightAnchor().constraintGreaterThanOrEqualToConstant(40),
        upper->heightAnchor().constraint(lower->heightAnchor()),
        lower->topAnchor().constraint(instructionLabel()->bottomAnchor()),
        lower->bottomAnchor().constraint(sampleImage_->topAnchor()),
        lower->heightAnchor().constraintGreaterThanOrEqualToConstant(30),
    });
}

// Both buttons are 44 by 44 points and sit 20 points in from the safe area's top corners; they are
// added last, so they lie above the overlay and the other views.
void MRZScannerVC::setupButtons() {
    auto v = view();
    v->addSubview(closeButton());
    v->addSubview(flashButton());
    const auto safe = v->safeAreaLayoutGuide();
    NSLayoutConstraint::activate({
        closeButton()->leadingAnchor().constraint(safe.leadingAnchor(), 20),
        closeButton()->topAnchor().constraint(safe.topAnchor(), 20),
        closeButton()->widthAnchor().constraintEqualToConstant(44),
        closeButton()->heightAnchor().constraintEqualToConstant(44),
        flashButton()->trailingAnchor().constraint(safe.trailingAnchor(), -20),
        flashButton()->topAnchor().constraint(safe.topAnchor(), 20),
        flashButton()->widthAnchor().constraintEqualToConstant(44),
        flashButton()->heightAnchor().constraintEqualToConstant(44),
    });
}

// This runs on every layout, but the mask and corners are drawn only once: at the first pass where
// the scanning frame's rectangle isn't the all-zero one it has before constraints are resolved.
// After that the flag leaves them as drawn.
void MRZScannerVC::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    if (hasMaskBeenSetup_ || scanningAreaView()->frame() == platform::CGRect()) return;
    updateOverlayMask();
    drawScanningAreaCorners();
    hasMaskBeenSetup_ = true;
}

void MRZScannerVC::updateOverlayMask() {
    // The overlay's bounds with the rounded scanning frame cut out of them: filled even-odd, the
    // frame (inside the bounds) is covered twice and stays clear. The overlay is pinned to the
    // view's edges, so the frame's rectangle in the view is also its rectangle in the overlay.
    auto path = platform::UIBezierPath::rect(overlayView()->bounds());
    path.append(platform::UIBezierPath::rect(scanningAreaView()->frame(), 15));
    // A new mask layer replaces any previous one on the overlay.
    overlayMask_ = platform::CAShapeLayer::make();
    overlayMask_->name = "overlayMask";
    overlayMask_->frame = overlayView()->bounds();
    overlayMask_->path = path;
    overlayMask_->fillRule = platform::CAShapeLayerFillRule::evenOdd;
    // In a mask only the fill's opacity counts, so opaque black keeps the overlay visible wherever
    // the even-odd fill covers it.
    overlayMask_->fillColor = UIColor::black();
    overlayMask_->strokeColor = std::nullopt;
    overlayView()->layer()->mask = overlayMask_;
}

// Existing sublayers are removed first, so drawing again doesn't stack brackets. A frame whose
// width or height isn't positive gets no brackets. The stroke is the theme's secondary colour, or
// white when there is none.
void MRZScannerVC::drawScanningAreaCorners() {
    auto layer = scanningAreaView()->layer();
    while (!layer->sublayers().empty()) layer->sublayers().back()->removeFromSuperlayer();
    const auto bounds = scanningAreaView()->bounds();
    const double w = bounds.width(), h = bounds.height();
    if (!(w > 0 && h > 0)) return;
    auto colors = TVXResources::colors();
    const UIColor stroke = (colors ? colors->secondaryColor() : std::nullopt).value_or(UIColor::whiteColor());
    // Each bracket: an arm along one edge, the rounded corner, an arm along the other edge.
    struct Corner {
        platform::CGPoint from, to;
        platform::CGPoint centre;
        double start, end;  // degrees, clockwise from the positive x axis (y downwards)
        platform::CGPoint last;
    };
    // Each bracket is inset 2 points, half the 4-point line width, so the stroke stays inside the
    // frame. It starts 20 points from a corner, runs to 10, turns through an 8-point arc and ends
    // 20 along the other edge. Top-left: (2,20) to (2,10), an arc around (10,10) from 180° at
    // (2,10) to 270° at (10,2), then a line to (20,2).
    const Corner corners[] = {
        {{2, 20}, {2, 10}, {10, 10}, 180, 270, {20, 2}},
        {{w - 20, 2}, {w - 10, 2}, {w - 10, 10}, 270, 0, {w - 2, 20}},
        {{w - 2, h - 20}, {w - 2, h - 10}, {w - 10, h - 10}, 0, 90, {w - 20, h - 2}},
        {{20, h - 2}, {10, h - 2}, {10, h - 10}, 90, 180, {2, h - 20}},
    };
    for (const auto& corner : corners) {
        platform::UIBezierPath path;
        path.move(corner.from);
        path.addLine(corner.to);
        // Clockwise with y pointing down gives each quarter turn, including 270° to 0° at the
        // top-right, the short way round the corner.
        path.addArc(corner.centre, 8, radians(corner.start), radians(corner.end), true);
        path.addLine(corner.last);
        auto shape = platform::CAShapeLayer::make();
        shape->path = path;
        shape->strokeColor = stroke;
        shape->lineWidth = 4;
        shape->fillColor = UIColor::clear();
        shape->lineCap = platform::CAShapeLayerLineCap::round;
        shape->lineJoin = platform::CAShapeLayerLineJoin::miter;
        layer->addSublayer(shape);
    }
}

// Starting is put off to a later turn of the main queue. The region of interest is set half a
// second after that, which gives layout time to place the frame; if the frame is still all zeros
// then, `updateScannerRegionOfInterest` sets no region and nothing retries.
void MRZScannerVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    platform::MainQueue::shared().async([weak] {
        auto self = std::dynamic_pointer_cast<MRZScannerVC>(weak.lock());
        if (!self) return;
        self->mrzScanner_->setupAndStart(self->view());
        platform::MainQueue::shared().asyncAfter(0.5, [weak] {
            if (auto me = std::dynamic_pointer_cast<MRZScannerVC>(weak.lock())) me->updateScannerRegionOfInterest();
        });
    });
}

void MRZScannerVC::updateScannerRegionOfInterest() {
    auto frame = scanningAreaView()->frame();
    if (frame == platform::CGRect()) return;
    // The frame is passed in the view's coordinates, as `setupAndStart` was given this same view.
    mrzScanner_->updateRegionOfInterest(frame);
}

void MRZScannerVC::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Each disappearance stops the scanner, with nothing to run afterwards.
    stopScannerThen(nullptr);
}

// The closure holds the scanner itself, not the screen, so stopping completes even if the screen
// is released in the meantime.
void MRZScannerVC::stopScannerThen(std::function<void()> then) {
    // Stopping the session may wait on the camera: it runs away from the main queue.
    auto scanner = mrzScanner_;
    platform::ConcurrentQueue::global().async([scanner, then] {
        scanner->stopScanning();
        if (then) platform::MainQueue::shared().async(then);
    });
}

// The result is copied into each closure. A zone whose key can't be derived, or whose key is
// empty, raises an alert, and scanning restarts only when the alert is answered. A good zone stops
// the scanner, then dismisses the screen, and only in the dismissal's completion is `onResult`
// called.
void MRZScannerVC::handleDetectedMRZ(const MRZResult& result) {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    platform::MainQueue::shared().async([weak, result] {
        auto self = std::dynamic_pointer_cast<MRZScannerVC>(weak.lock());
        if (!self) return;
        // A zone whose own check digits fail is a misread, not a zone: scanning just goes on.
        if (!MRZParsing::checkDigitsHold(result)) {
            self->mrzScanner_->startScanning();
            return;
        }
        auto key = result.generateMRZKey();
        if (!key.ok() || key.value().empty()) {
            TVXAlertService::shared()->show(self, std::string("Lỗi quét MRZ"),
                                            std::string("Không thể đọc thông tin MRZ. Vui lòng thử lại."),
                                            std::string("Thử lại"), std::nullopt, [weak](TVXAlertService::AlertHandler) {
                                                auto me = std::dynamic_pointer_cast<MRZScannerVC>(weak.lock());
                                                if (me) me->mrzScanner_->startScanning();
                                            });
            return;
        }
        self->stopScannerThen([weak, result] {
            auto me = std::dynamic_pointer_cast<MRZScannerVC>(weak.lock());
            if (!me) return;
            me->dismiss(true, [weak, result] {
                auto screen = std::dynamic_pointer_cast<MRZScannerVC>(weak.lock());
                if (screen && screen->onResult) screen->onResult(result);
            });
        });
    });
}

// Same chain as a good zone: stop, dismiss, then `onError` in the dismissal's completion. Every
// error ends the screen.
void MRZScannerVC::handleScannerError(const ErrorPtr& error) {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    platform::MainQueue::shared().async([weak, error] {
        auto self = std::dynamic_pointer_cast<MRZScannerVC>(weak.lock());
        if (!self) return;
        self->stopScannerThen([weak, error] {
            auto me = std::dynamic_pointer_cast<MRZScannerVC>(weak.lock());
            if (!me) return;
            me->dismiss(true, [weak, error] {
                auto screen = std::dynamic_pointer_cast<MRZScannerVC>(weak.lock());
                if (screen && screen->onError) screen->onError(error);
            });
        });
    });
}

// The screen closes without calling `onResult` or `onError`.
void MRZScannerVC::closeButtonTapped() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    stopScannerThen([weak] {
        if (auto self = weak.lock()) self->dismiss(true);
    });
}

void MRZScannerVC::flashButtonTapped() { toggleFlash(); }

// The default video device is used; without one, or without a torch, the tap does nothing. If the
// device can't be locked, the failure is logged and both the torch and the symbol stay as they
// were. A torch that is on is turned off and shows the slashed symbol; any other mode is turned
// on. The device is unlocked after the change.
void MRZScannerVC::toggleFlash() {
    auto device = platform::AVCaptureDevice::defaultDevice(platform::AVMediaTypeVideo);
    if (!device || !device->hasTorch()) return;
    std::string failure;
    if (!device->lockForConfiguration(&failure)) {
        std::cout << "Flash toggle failed: " << failure << '\n';
        return;
    }
    const bool wasOn = device->torchMode() == platform::AVCaptureTorchMode::on;
    device->setTorchMode(wasOn ? platform::AVCaptureTorchMode::off : platform::AVCaptureTorchMode::on);
    flashSymbol_ = wasOn ? "bolt.slash.fill" : "bolt.fill";
    flashButton()->setImage(symbolImage(flashSymbol_));
    device->unlockForConfiguration();
}

}  // namespace tvx
