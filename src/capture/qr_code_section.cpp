/*
 * Takes decoded QR payloads from the QR camera screen and decides whether to accept one.
 * handleScannedCode drops repeats, early payloads and blank ones, then runs checkQRPayload. A
 * rejected payload shows an error and re-arms scanning once the message is dismissed. An accepted
 * payload goes to the use case. Success reaches onQRCodeScanned on the main queue, and failure
 * goes through handleSendFailure. hasScanned_ is the shared gate that each path sets or clears.
 */
#include "capture/qr_code_section.h"

#include <iostream>

#include "capture/qr_screens.h"
#include "core/localization.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/utf8.h"
#include "platform/ui/layout.h"

namespace tvx {

using platform::MainQueue;

namespace {

bool isBlank(const std::string& s) {
    for (unsigned char c : s)
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) return false;
    return true;
}

// Counts separators plus one, so an empty payload gives 1 and "a|b|c|d|e" gives 5.
std::size_t fieldCount(const std::string& payload) {
    std::size_t n = 1;
    for (char c : payload)
        if (c == '|') ++n;
    return n;
}

}  // namespace

std::optional<std::string> checkQRPayload(const std::string& payload, const std::optional<std::string>& ocrID) {
    const auto count = fieldCount(payload);
    // The message is built before the size and UTF-8 checks, so an oversized or non-UTF-8 payload
    // reports its pipe count in the same wording as one with too few fields.
    const std::string invalid = "Invalid format (found " + std::to_string(count) + " parts, expected >= 5)";
    // The payload is outside input: only valid UTF-8 of a size a QR code can hold is taken.
    if (payload.size() > kMaxQRPayloadBytes || !platform::isValidUtf8(payload)) return invalid;
    if (count < 5) return invalid;
    // The ID may appear anywhere in the payload, since this is a plain substring search and not a
    // match on one field.
    if (ocrID && payload.find(*ocrID) == std::string::npos) return "QR code does not contain OCR ID (" + *ocrID + ")";
    return std::nullopt;
}

// A null services argument falls back to standard(). useCase_ is built from services_ and not from
// the parameter, which works because services_ is declared before useCase_.
QRCodeSectionInjection::QRCodeSectionInjection(std::shared_ptr<CaptureStepServices> services)
    : services_(services ? std::move(services) : CaptureStepServices::standard()),
      useCase_(services_->makeQRCodeUsecase()) {}

QRCodeSectionInjection::~QRCodeSectionInjection() = default;

double QRCodeSectionInjection::now() { return platform::toSeconds(platform::Clock::current()->now()); }

std::shared_ptr<platform::UIViewController> QRCodeSectionInjection::getCameraViewController() {
    return cameraViewController_;
}

void QRCodeSectionInjection::viewDidLoad(const std::shared_ptr<platform::UIViewController>& screen) {
    presentingViewController_ = screen;
    cameraViewController_ = TVXQRCodeCameraVC::make(weak_from_this());
    // A screen without the QR view protocol still gets a camera screen, but it is never embedded.
    if (!std::dynamic_pointer_cast<TVXQRCodeViewProtocol>(screen)) return;
    std::weak_ptr<platform::UIViewController> weakScreen = screen;
    std::weak_ptr<QRCodeSectionInjection> weak = weak_from_this();
    // Embedding runs on a later main-queue turn, so the step, the screen and the camera are all
    // checked again because any of them may be gone.
    MainQueue::shared().async([weak, weakScreen] {
        auto self = weak.lock();
        auto screen = weakScreen.lock();
        auto host = std::dynamic_pointer_cast<TVXQRCodeViewProtocol>(screen);
        if (!self || !screen || !host || !self->cameraViewController_) return;
        auto camera = self->cameraViewController_;
        auto container = host->cameraContainerView();
        screen->addChild(camera);
        container->addSubview(camera->view());
        camera->didMove(screen);
        camera->view()->translatesAutoresizingMaskIntoConstraints = false;
        platform::NSLayoutConstraint::activate({
            camera->view()->topAnchor().constraint(container->topAnchor()),
            camera->view()->leadingAnchor().constraint(container->leadingAnchor()),
            camera->view()->trailingAnchor().constraint(container->trailingAnchor()),
            camera->view()->bottomAnchor().constraint(container->bottomAnchor()),
        });
    });
}

void QRCodeSectionInjection::viewDidAppear() {
    currentState.send(QRCodeScanState::scanning());
    startCamera();
}

void QRCodeSectionInjection::startCamera() {
    if (cameraViewController_) cameraViewController_->startScanning();
}

void QRCodeSectionInjection::stopCamera() {
    if (cameraViewController_) cameraViewController_->stopScanning();
}

void QRCodeSectionInjection::handleScannedCode(const std::string& payload) {
    // hasScanned_ stays set after an accepted payload and is cleared only by a dismissed rejection
    // or by a send failure. A payload arriving within scanCooldownPeriod of the last one is
    // dropped, so one at 10.4 s is ignored after one at 10.0 s.
    if (hasScanned_) return;
    if (now() - lastScanTime_ < scanCooldownPeriod) return;
    // A blank payload returns before hasScanned_ is set, so it does not use up the scan.
    if (isBlank(payload)) return;
    hasScanned_ = true;
    lastScanTime_ = now();
    if (auto message = checkQRPayload(payload, ocrID)) {
        reject(*message);
        return;
    }
    currentState.send(QRCodeScanState::success(payload));
    stopCamera();
    send(payload);
}

void QRCodeSectionInjection::reject(const std::string& message) {
    currentState.send(QRCodeScanState::error(message));
    stopCamera();
    std::weak_ptr<QRCodeSectionInjection> weak = weak_from_this();
    MainQueue::shared().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Scanning is re-armed only when the message is dismissed. Payloads arriving while the
        // message is shown are dropped by hasScanned_ and by the stopped camera.
        self->services_->showMessagePlain(nullptr, localizedString("wrong_qrcode"), [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->hasScanned_ = false;
            self->currentState.send(QRCodeScanState::idle());
            self->startCamera();
        });
    });
}

void QRCodeSectionInjection::send(const std::string& payload) {
    stopCamera();
    std::weak_ptr<QRCodeSectionInjection> weak = weak_from_this();
    // The tracking callback holds the services weakly, so an in-flight request does not keep them
    // alive.
    std::weak_ptr<CaptureStepServices> services = services_;
    useCase_->qrCode(
        payload,
        [weak, payload](TVXQRCodeResponse) {
            // The response body is unused. Only the payload, captured by value, is handed to
            // onQRCodeScanned.
            MainQueue::shared().async([weak, payload] {
                auto self = weak.lock();
                if (self && self->onQRCodeScanned) self->onQRCodeScanned(payload);
            });
        },
        [weak](TVXNetworkError error) {
            MainQueue::shared().async([weak, error] {
                if (auto self = weak.lock()) self->handleSendFailure(error);
            });
        },
        [services](const std::string& line) {
            if (auto s = services.lock()) s->track(line);
        });
}

void QRCodeSectionInjection::handleSendFailure(const TVXNetworkError& error) {
    currentState.send(QRCodeScanState::idle());
    hasScanned_ = false;
    const std::string description = error.description();
    if (onQRCodeError) onQRCodeError(description);
    // Session termination needs both an error response and the termination flag.
    const bool terminates = error.errorResponse().has_value() && error.isSessionTermination();
    const bool exits = error.shouldEndSDKImmediately();
    std::weak_ptr<QRCodeSectionInjection> weak = weak_from_this();
    // The outcome is handled after a 0.3 s delay. An immediate exit ends the session with failure,
    // termination shows the error and ends the SDK, and any other error shows a message and
    // restarts the camera when it is dismissed.
    MainQueue::shared().asyncAfter(platform::seconds(0.3), [weak, description, terminates, exits] {
        auto self = weak.lock();
        if (!self) return;
        if (exits) {
            self->services_->endSessionWithFailure(description);
        } else if (terminates) {
            self->services_->showErrorAndEndSDK(nullptr, description);
        } else {
            self->services_->showMessagePlain(nullptr, description, [weak] {
                if (auto self = weak.lock()) self->startCamera();
            });
            return;
        }
        // Only the first two branches reach this line, so the camera restarts in the exit branch
        // unless termination also holds.
        if (!terminates) self->startCamera();
    });
}

}  // namespace tvx
