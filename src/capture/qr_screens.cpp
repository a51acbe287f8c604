/*
 * Builds the QR step's screens and runs the camera that reads QR codes. The base screen forwards
 * each lifecycle event to its injection object. The built-in screen lays out a square camera area
 * with a title and description below it. The camera child waits until viewDidLoad has returned,
 * then sets up a back camera on the next main-queue turn. On its first real layout it dims
 * everything outside a centred square and draws the square's corners. QR results arrive on the
 * main queue, pass the injection's scanned and cooldown checks, and go to handleScannedCode; setup
 * failures are sent to the injection as an error state.
 */
#include "capture/qr_screens.h"

#include <algorithm>
#include <iostream>

#include "core/constants.h"
#include "core/errors.h"
#include "core/localization.h"
#include "core/resource_provider.h"
#include "core/session_context.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/layout.h"
#include "services/font_service.h"

namespace tvx {

using platform::AVCaptureDeviceType;
using platform::MainQueue;
using platform::UIColor;

namespace {

// Maps the session's custom theme onto an interface style: no session or no theme gives
// unspecified, dark gives dark, and any other theme gives light.
platform::UIUserInterfaceStyle styleOfTheme() {
    auto session = TVXSession::current();
    auto theme = session ? session->customTheme() : std::nullopt;
    if (!theme) return platform::UIUserInterfaceStyle::unspecified;
    return *theme == TEKYCThemes::dark ? platform::UIUserInterfaceStyle::dark : platform::UIUserInterfaceStyle::light;
}

}  // namespace

// --- base ------------------------------------------------------------------------------------------

void TVXQRCodeBaseViewController::viewDidLoad() {
    // The superclass runs first, so the injection sees a loaded view; without an injection the
    // event simply stops here.
    UIViewController::viewDidLoad();
    if (injection) injection->viewDidLoad(shared_from_this());
}

void TVXQRCodeBaseViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (injection) injection->viewDidAppear();
}

void TVXQRCodeBaseViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    if (injection) injection->viewWillDisappear();
}

void TVXQRCodeBaseViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Passes true only when the screen is leaving for good (popped from its parent or dismissed),
    // not when another screen merely covers it.
    if (injection) injection->viewDidDisappear(isMovingFromParent() || isBeingDismissed());
}

// --- built-in QR screen ------------------------------------------------------------------------------

std::shared_ptr<platform::UIView> TVXQRCodeVC::cameraContainerView() {
    // Created on first call and cached, so every caller and every constraint below refer to the
    // same view; autoresizing is turned off so only the Auto Layout constraints position it.
    if (!cameraContainerView_) {
        cameraContainerView_ = platform::UIView::create();
        cameraContainerView_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return cameraContainerView_;
}

const std::shared_ptr<platform::UILabel>& TVXQRCodeVC::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = platform::UIView::create<platform::UILabel>();
        titleLabel_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return titleLabel_;
}

const std::shared_ptr<platform::UILabel>& TVXQRCodeVC::descriptionLabel() {
    if (!descriptionLabel_) {
        descriptionLabel_ = platform::UIView::create<platform::UILabel>();
        descriptionLabel_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return descriptionLabel_;
}

void TVXQRCodeVC::viewDidLoad() {
    TVXQRCodeBaseViewController::viewDidLoad();
    auto colors = TVXResources::colors();
    view()->setBackgroundColor(colors ? colors->backgroundColor() : std::nullopt);
    // The description's text is fixed here to the wrong-code message, so it is visible from the
    // start, not only after a failed scan.
    titleLabel()->text = localizedString("tvx_qr_code_title");
    if (colors) titleLabel()->textColor = colors->textPrimaryColor();
    // Scaled by the screen width over the design width, clamped to [0.85, 1.2]. For example, on a
    // 430-point screen 18 × 1.1467 gives about 20.6; on a 1024-point iPad the factor clamps to
    // 1.2, giving 21.6.
    titleLabel()->font = TVXFontService::font(TVXFontWeight::bold, TVXConstants::scaled(18, 0.85, 1.2));
    titleLabel()->textAlignment = platform::NSTextAlignment::center;
    descriptionLabel()->text = localizedString("wrong_qrcode");
    if (colors) descriptionLabel()->textColor = colors->textSecondaryColor();
    descriptionLabel()->font = TVXFontService::font(TVXFontWeight::regular, TVXConstants::scaled(14, 0.85, 1.2));
    descriptionLabel()->textAlignment = platform::NSTextAlignment::center;
    // Zero lines lets the description wrap to as many lines as its text needs, inside the width
    // the stack constraints allow.
    descriptionLabel()->numberOfLines = 0;

    auto stack = platform::UIView::create<platform::UIStackView>();
    stack->axis = platform::UILayoutConstraintAxis::vertical;
    stack->alignment = platform::UIStackViewAlignment::center;
    stack->distribution = platform::UIStackViewDistribution::fill;
    stack->spacing = 8;
    stack->addArrangedSubview(titleLabel());
    stack->addArrangedSubview(descriptionLabel());
    stack->translatesAutoresizingMaskIntoConstraints = false;
    auto root = view();
    // Both views must be in the hierarchy before the constraints are activated, because
    // constraints between views with no common ancestor cannot be activated.
    root->addSubview(cameraContainerView());
    root->addSubview(stack);
    const double padding = TVXConstants::Constraints::defaultPadding;
    // The camera area spans the full width below the top safe-area inset and is as tall as it is
    // wide. The label stack sits one padding (16 by default) below it, is centred, and stays at
    // least that padding from either edge.
    platform::NSLayoutConstraint::activate({
        cameraContainerView()->topAnchor().constraint(root->topAnchor(), root->safeAreaInsets().top),
        cameraContainerView()->leadingAnchor().constraint(root->leadingAnchor()),
        cameraContainerView()->trailingAnchor().constraint(root->trailingAnchor()),
        cameraContainerView()->heightAnchor().constraint(cameraContainerView()->widthAnchor()),
        stack->topAnchor().constraint(cameraContainerView()->bottomAnchor(), padding),
        stack->centerXAnchor().constraint(root->centerXAnchor()),
        stack->leadingAnchor().constraintGreaterThanOrEqual(root->leadingAnchor(), padding),
        stack->trailingAnchor().constraintLessThanOrEqual(root->trailingAnchor(), -padding),
    });
}

// --- camera ------------------------------------------------------------------------------------------

TVXQRCodeCameraVC::TVXQRCodeCameraVC(std::weak_ptr<QRCodeSectionInjection> injection)
    : injection_(std::move(injection)),
      captureSession_(std::make_shared<platform::AVCaptureSession>()),
      metadataOutput_(std::make_shared<platform::AVCaptureMetadataOutput>()) {}

// Constructed with new because the constructor is private and std::make_shared cannot reach it.
// The object must live in a shared_ptr, because viewDidLoad and camera setup call
// shared_from_this.
std::shared_ptr<TVXQRCodeCameraVC> TVXQRCodeCameraVC::make(std::weak_ptr<QRCodeSectionInjection> injection) {
    return std::shared_ptr<TVXQRCodeCameraVC>(new TVXQRCodeCameraVC(std::move(injection)));
}

const std::shared_ptr<platform::UIView>& TVXQRCodeCameraVC::overlayView() {
    if (!overlayView_) {
        overlayView_ = platform::UIView::create();
        // Black at 60% opacity; the mask drawn later cuts the frame's square out of this overlay,
        // so only the outside of the frame is dimmed.
        overlayView_->setBackgroundColor(UIColor::black().withAlphaComponent(0.6));
        // Neither overlay nor frame takes touches, so touches pass through to whatever lies
        // beneath them.
        overlayView_->setUserInteractionEnabled(false);
        overlayView_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return overlayView_;
}

const std::shared_ptr<platform::UIView>& TVXQRCodeCameraVC::qrFrameView() {
    if (!qrFrameView_) {
        qrFrameView_ = platform::UIView::create();
        qrFrameView_->setBackgroundColor(UIColor::clear());
        qrFrameView_->setUserInteractionEnabled(false);
        qrFrameView_->translatesAutoresizingMaskIntoConstraints = false;
    }
    return qrFrameView_;
}

void TVXQRCodeCameraVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    // Follows the session's theme rather than the system's, so the camera screen matches the
    // chosen dark or light theme.
    overrideUserInterfaceStyle = styleOfTheme();
    std::optional<UIColor> background;
    if (auto colors = TVXResources::colors()) background = colors->backgroundColor();
    view()->setBackgroundColor(background ? *background : UIColor::black());
    auto root = view();
    root->addSubview(overlayView());
    root->addSubview(qrFrameView());
    platform::NSLayoutConstraint::activate({
        overlayView()->topAnchor().constraint(root->topAnchor()),
        overlayView()->bottomAnchor().constraint(root->bottomAnchor()),
        overlayView()->leadingAnchor().constraint(root->leadingAnchor()),
        overlayView()->trailingAnchor().constraint(root->trailingAnchor()),
        qrFrameView()->centerXAnchor().constraint(root->centerXAnchor()),
        qrFrameView()->centerYAnchor().constraint(root->centerYAnchor()),
        qrFrameView()->widthAnchor().constraint(root->widthAnchor(), 0.55, 0),
        qrFrameView()->heightAnchor().constraint(qrFrameView()->widthAnchor()),
    });
    // Camera setup is posted to the next main-queue turn, so viewDidLoad returns first. The weak
    // pointer means a controller released before then is not kept alive, and its setup is skipped.
    std::weak_ptr<UIViewController> weak = shared_from_this();
    MainQueue::shared().async([weak] {
        if (auto self = std::static_pointer_cast<TVXQRCodeCameraVC>(weak.lock())) self->setupCamera();
    });
}

std::shared_ptr<platform::AVCaptureDevice> TVXQRCodeCameraVC::findBackCamera() {
    // Tried in order, one type list per discovery session. The first list that finds any back
    // camera wins, and its first device is returned; the last list accepts any of six types as a
    // catch-all.
    const std::vector<std::vector<AVCaptureDeviceType>> cascade{
        {AVCaptureDeviceType::builtInWideAngleCamera},
        {AVCaptureDeviceType::builtInDualCamera},
        {AVCaptureDeviceType::builtInDualWideCamera},
        {AVCaptureDeviceType::builtInTripleCamera},
        {AVCaptureDeviceType::builtInWideAngleCamera, AVCaptureDeviceType::builtInDualCamera,
         AVCaptureDeviceType::builtInDualWideCamera, AVCaptureDeviceType::builtInTripleCamera,
         AVCaptureDeviceType::builtInUltraWideCamera, AVCaptureDeviceType::builtInTelephotoCamera},
    };
    for (const auto& types : cascade) {
        platform::AVCaptureDeviceDiscoverySession discovery(types, platform::AVMediaTypeVideo,
                                                            platform::AVCaptureDevicePosition::back);
        if (!discovery.devices().empty()) return discovery.devices().front();
    }
    // Null when no back camera of any listed type exists; setupCamera turns that into a
    // camera-not-ready error.
    return nullptr;
}

ErrorPtr TVXQRCodeCameraVC::setupCameraSessionWithDevice(const std::shared_ptr<platform::AVCaptureDevice>& device) {
    ErrorPtr inputError;
    // Device-input creation reports its failure through inputError, which is returned as is when
    // no input comes back.
    auto input = platform::AVCaptureDeviceInput::deviceInput(device, &inputError);
    if (!input) return inputError;
    // Every early return below commits the configuration first, so each beginConfiguration is
    // paired with a commit even on failure.
    captureSession_->beginConfiguration();
    if (!captureSession_->canAddInput(input)) {
        captureSession_->commitConfiguration();
        return std::make_shared<TVXCameraError>(TVXCameraError::cannotAddInput());
    }
    captureSession_->addInput(input);
    // Recorded as soon as the input is in the session, so captureDevice reports the device even if
    // a later step fails.
    captureDevice_ = device;
    if (!captureSession_->canAddOutput(metadataOutput_)) {
        captureSession_->commitConfiguration();
        return std::make_shared<TVXCameraError>(TVXCameraError::cannotAddOutput());
    }
    captureSession_->addOutput(metadataOutput_);
    // Limits the output to QR codes. Results are delivered on the main queue to this controller
    // through a weak reference, so the output does not keep the controller alive.
    metadataOutput_->setMetadataObjectTypes({platform::AVMetadataObjectTypeQRCode});
    metadataOutput_->setMetadataObjectsDelegate(
        std::weak_ptr<TVXQRCodeCameraVC>(std::static_pointer_cast<TVXQRCodeCameraVC>(shared_from_this())),
        MainQueue::shared());
    std::string lockError;
    // The device must be locked before its focus, exposure and zoom can be changed; a failed lock
    // returns its message as an Error.
    if (!device->lockForConfiguration(&lockError)) {
        captureSession_->commitConfiguration();
        return std::make_shared<Error>(lockError);
    }
    // Near focus-range restriction, continuous autofocus and continuous auto exposure are each set
    // only where the device supports them.
    if (device->isAutoFocusRangeRestrictionSupported())
        device->setAutoFocusRangeRestriction(platform::AVCaptureAutoFocusRangeRestriction::near);
    if (device->isFocusModeSupported(platform::AVCaptureFocusMode::continuousAutoFocus))
        device->setFocusMode(platform::AVCaptureFocusMode::continuousAutoFocus);
    if (device->isExposureModeSupported(platform::AVCaptureExposureMode::continuousAutoExposure))
        device->setExposureMode(platform::AVCaptureExposureMode::continuousAutoExposure);
    // Zooms in to at most 2.5×, capped by the active format's maximum; for example, a format with
    // a maximum of 1.0 stays at 1.0, and one with a maximum of 16 gets 2.5.
    device->setVideoZoomFactor(std::min(2.5, device->activeFormatVideoMaxZoomFactor()));
    device->unlockForConfiguration();
    captureSession_->commitConfiguration();
    // Started only if not already running, so a repeated setup does not restart a live session.
    if (!captureSession_->isRunning()) captureSession_->startRunning();
    return nullptr;
}

void TVXQRCodeCameraVC::setupCamera() {
    ErrorPtr error;
    if (auto device = findBackCamera()) {
        error = setupCameraSessionWithDevice(device);
        if (!error) {
            // The preview is created only after the session is configured; it fills the view with
            // aspect-fill cropping.
            previewLayer_ = platform::AVCaptureVideoPreviewLayer::make(captureSession_);
            previewLayer_->setVideoGravity(platform::AVLayerVideoGravityResizeAspectFill);
            previewLayer_->frame = view()->bounds();
            // Inserted at index 0, so it sits beneath the overlay's and frame's layers, which are
            // drawn over the video.
            view()->layer()->insertSublayer(previewLayer_, 0);
        }
    } else {
        error = std::make_shared<TVXCameraError>(TVXCameraError::cameraNotReady());
    }
    if (error) {
        // Logged to standard output with the error's description. The state sent to the injection
        // carries only a fixed message, and only while the injection is still alive.
        std::cout << "⚠️ [QR] Camera setup failed: " << error->description() << '\n';
        if (auto injection = injection_.lock()) injection->currentState.send(QRCodeScanState::error("Camera setup failed"));
    }
}

void TVXQRCodeCameraVC::viewDidLayoutSubviews() {
    // Keeps the preview covering the view whenever the bounds change, for example on rotation.
    if (previewLayer_ && !(previewLayer_->frame == view()->bounds())) previewLayer_->frame = view()->bounds();
    const auto f = qrFrameView()->frame();
    // The mask and corners need the frame's real size, so they wait for the first layout where the
    // frame is non-empty. After that the flag stops them from being drawn again, even if the frame
    // later changes size.
    if (!hasSetupUI_ && f.width() > 0 && f.height() > 0) {
        drawOverlayMask();
        drawFrameCorners();
        hasSetupUI_ = true;
    }
}

void TVXQRCodeCameraVC::drawOverlayMask() {
    if (!qrFrameView()->superview()) return;
    // The even-odd rule turns the second rectangle into a hole in the first; the overlay stays
    // dimmed everywhere except inside the frame.
    auto path = platform::UIBezierPath::rect(overlayView()->bounds());
    // The overlay fills the view that holds the frame, so the frame's rectangle is in overlay points.
    path.append(platform::UIBezierPath::rect(qrFrameView()->frame()));
    path.usesEvenOddFillRule = true;
    auto mask = platform::CAShapeLayer::make();
    mask->frame = overlayView()->bounds();
    mask->path = path;
    mask->fillRule = platform::CAShapeLayerFillRule::evenOdd;
    overlayView()->layer()->mask = mask;
}

void TVXQRCodeCameraVC::drawFrameCorners() {
    auto layer = qrFrameView()->layer();
    while (!layer->sublayers().empty()) layer->sublayers().back()->removeFromSuperlayer();
    const double w = qrFrameView()->frame().width(), h = qrFrameView()->frame().height();
    if (!(w > 0 && h > 0)) return;
    std::optional<UIColor> stroke;
    if (auto colors = TVXResources::colors()) stroke = colors->secondaryColor();
    // Each corner is an L shape whose legs are 40 points long. For a 206.25-point frame, the
    // top-right corner runs from (166.25, 0) to (206.25, 0) to (206.25, 40).
    const double leg = 40;
    const std::vector<std::vector<platform::CGPoint>> corners{
        {{0, leg}, {0, 0}, {leg, 0}},
        {{w - leg, 0}, {w, 0}, {w, leg}},
        {{w, h - leg}, {w, h}, {w - leg, h}},
        {{leg, h}, {0, h}, {0, h - leg}},
    };
    for (const auto& points : corners) {
        platform::UIBezierPath path;
        path.move(points[0]);
        path.addLine(points[1]);
        path.addLine(points[2]);
        auto shape = platform::CAShapeLayer::make();
        shape->frame = qrFrameView()->bounds();
        shape->path = path;
        // Uses the theme's secondary colour when resources provide one; otherwise white.
        shape->strokeColor = stroke ? *stroke : UIColor::whiteColor();
        shape->lineWidth = 5;
        shape->fillColor = UIColor::clear();
        // Square caps and mitred joins make each 5-point stroke end flush and meet at a sharp
        // corner.
        shape->lineCap = platform::CAShapeLayerLineCap::square;
        shape->lineJoin = platform::CAShapeLayerLineJoin::miter;
        layer->addSublayer(shape);
    }
}

void TVXQRCodeCameraVC::metadataOutputDidOutput(const platform::AVMetadataObjects& objects) {
    auto injection = injection_.lock();
    // Ignores every result once the injection reports a completed scan, or when the injection is
    // gone.
    if (!injection || injection->hasScanned()) return;
    const double now = platform::toSeconds(platform::Clock::current()->now());
    // Drops results that arrive within the cooldown after the last scan, measured in seconds on
    // the platform clock; for example, with a 2-second cooldown, a code seen 1.5 s after the last
    // one is ignored.
    if (now - injection->lastScanTime() < QRCodeSectionInjection::scanCooldownPeriod) return;
    if (objects.empty()) return;
    // Only the first metadata object is examined, and it must be a QR code with a string value.
    auto code = std::dynamic_pointer_cast<const platform::AVMetadataMachineReadableCodeObject>(objects.front());
    if (!code || code->type() != platform::AVMetadataObjectTypeQRCode || !code->stringValue()) return;
    injection->handleScannedCode(*code->stringValue());
}

void TVXQRCodeCameraVC::startScanning() {
    // Restarts only a session that has inputs, so scanning cannot start before a camera was added
    // by setup.
    if (!captureSession_->isRunning() && !captureSession_->inputs().empty()) captureSession_->startRunning();
}

void TVXQRCodeCameraVC::stopScanning() {
    if (captureSession_->isRunning()) captureSession_->stopRunning();
}

}  // namespace tvx
