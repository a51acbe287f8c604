#pragma once
// The full-screen camera screen on which the user scans the machine-readable zone: the camera
// picture under a dimmed overlay with a clear, cornered scanning frame, a status line, a title, an
// instruction and a sample image, with close and torch buttons. A zone whose chip key can be
// derived closes the screen and goes back through `onResult`; camera errors through `onError`.

#include <functional>
#include <memory>
#include <string>

#include "core/mrz_result.h"
#include "nfc/step/camera_mrz.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace tvx {

class MRZScannerVC : public platform::UIViewController {
public:
    static std::shared_ptr<MRZScannerVC> create();

    std::function<void(const MRZResult&)> onResult;
    std::function<void(const ErrorPtr&)> onError;

    const std::shared_ptr<TVXCameraMRZ>& mrzScanner() const { return mrzScanner_; }
    bool hasMaskBeenSetup() const { return hasMaskBeenSetup_; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Light status bar text over the dark camera screen.
    platform::UIStatusBarStyle preferredStatusBarStyle() const override {
        return platform::UIStatusBarStyle::lightContent;
    }

    void closeButtonTapped();
    void flashButtonTapped();

    // Views, made on first use.
    const std::shared_ptr<platform::UIView>& overlayView();
    const std::shared_ptr<platform::UIView>& scanningStatusContainer();
    const std::shared_ptr<platform::UIActivityIndicatorView>& progressIndicator();
    const std::shared_ptr<platform::UILabel>& scanningStatusLabel();
    const std::shared_ptr<platform::UILabel>& mrzTitleLabel();
    const std::shared_ptr<platform::UILabel>& instructionLabel();
    const std::shared_ptr<platform::UIButton>& closeButton();
    const std::shared_ptr<platform::UIButton>& flashButton();
    const std::shared_ptr<platform::UIView>& scanningAreaView();
    const std::shared_ptr<platform::UIImageView>& sampleImageView() const { return sampleImage_; }
    // The system symbol the torch button shows ("bolt.slash.fill" or "bolt.fill").
    const std::string& flashSymbol() const { return flashSymbol_; }
    // The overlay's mask (its hole is the scanning frame); none until the first usable layout.
    const std::shared_ptr<platform::CAShapeLayer>& overlayMask() const { return overlayMask_; }

    void handleDetectedMRZ(const MRZResult& result);
    void handleScannerError(const ErrorPtr& error);

private:
    void setupUI();
    void setupOverlay();
    void setupScanningArea();
    void updateOverlayMask();
    void drawScanningAreaCorners();
    void setupStatusAndLabels();
    void setupSampleImage();
    void setupButtons();
    void toggleFlash();
    void updateScannerRegionOfInterest();
    // Runs stopScanning away from the main queue, then `then` on the main queue.
    void stopScannerThen(std::function<void()> then);

    std::shared_ptr<TVXCameraMRZ> mrzScanner_ = TVXCameraMRZ::create();
    bool hasMaskBeenSetup_ = false;
    std::shared_ptr<platform::UIView> overlayView_;
    std::shared_ptr<platform::UIView> scanningStatusContainer_;
    std::shared_ptr<platform::UIActivityIndicatorView> progressIndicator_;
    std::shared_ptr<platform::UILabel> scanningStatusLabel_;
    std::shared_ptr<platform::UILabel> mrzTitleLabel_;
    std::shared_ptr<platform::UILabel> instructionLabel_;
    std::shared_ptr<platform::UIButton> closeButton_;
    std::shared_ptr<platform::UIButton> flashButton_;
    std::shared_ptr<platform::UIView> scanningAreaView_;
    std::shared_ptr<platform::UIImageView> sampleImage_;
    std::shared_ptr<platform::CAShapeLayer> overlayMask_;
    std::string flashSymbol_ = "bolt.slash.fill";
};

}  // namespace tvx
