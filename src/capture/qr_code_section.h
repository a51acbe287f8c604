#pragma once
// The QR step's state object: takes each decoded QR payload from the QR camera screen, drops
// repeats and early ones, checks the field count and the recognised document number, sends an
// accepted payload to the service and reports the outcome to the flow.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture_step_services.h"
#include "core/flow_step_interfaces.h"
#include "platform/observable/subject.h"

namespace tvx::platform {
class UIViewController;
}

namespace tvx {

class TVXQRCodeCameraVC;

class QRCodeScanState {
public:
    enum class Case { success, error, idle, scanning };
    static QRCodeScanState success(std::string payload) { return {Case::success, std::move(payload)}; }
    static QRCodeScanState error(std::string message) { return {Case::error, std::move(message)}; }
    static QRCodeScanState idle() { return {Case::idle, {}}; }
    static QRCodeScanState scanning() { return {Case::scanning, {}}; }
    Case kind() const { return kind_; }
    // The payload of success, the message of error.
    const std::string& text() const { return text_; }
    friend bool operator==(const QRCodeScanState&, const QRCodeScanState&) = default;

private:
    QRCodeScanState(Case kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Case kind_;
    std::string text_;
};

// What the QR screen and its state object offer each other.
class QRCodeInjectionProtocol : public TVXFlowQRCodeStep {
public:
    virtual std::shared_ptr<platform::UIViewController> getCameraViewController() = 0;
};

// The largest payload a QR code holds (version 40, byte mode, lowest error correction).
inline constexpr std::size_t kMaxQRPayloadBytes = 2953;

// The payload check: none when it passes, else the message kept in the error state.
std::optional<std::string> checkQRPayload(const std::string& payload, const std::optional<std::string>& ocrID);

class QRCodeSectionInjection : public QRCodeInjectionProtocol,
                               public std::enable_shared_from_this<QRCodeSectionInjection> {
public:
    explicit QRCodeSectionInjection(std::shared_ptr<CaptureStepServices> services = nullptr);
    ~QRCodeSectionInjection() override;

    platform::CurrentValueSubject<QRCodeScanState> currentState{QRCodeScanState::idle()};

    // --- lifecycle -------------------------------------------------------------------------------
    void viewDidLoad(const std::shared_ptr<platform::UIViewController>& screen) override;
    void viewDidAppear() override;
    std::shared_ptr<platform::UIViewController> getCameraViewController() override;
    const std::shared_ptr<TVXQRCodeCameraVC>& cameraViewController() const { return cameraViewController_; }

    // --- scanning ----------------------------------------------------------------------------------
    void handleScannedText(const std::string& text) override { handleScannedCode(text); }
    void handleScannedCode(const std::string& payload);
    bool hasScanned() const { return hasScanned_; }
    double lastScanTime() const { return lastScanTime_; }
    static constexpr double scanCooldownPeriod = 1.0;

private:
    void reject(const std::string& message);
    void send(const std::string& payload);
    void handleSendFailure(const TVXNetworkError& error);
    void startCamera();
    void stopCamera();
    static double now();

    std::shared_ptr<CaptureStepServices> services_;
    std::shared_ptr<TVXQRCodeUsecaseProtocol> useCase_;
    std::shared_ptr<TVXQRCodeCameraVC> cameraViewController_;
    std::weak_ptr<platform::UIViewController> presentingViewController_;
    double lastScanTime_ = 0;
    bool hasScanned_ = false;
};

}  // namespace tvx
