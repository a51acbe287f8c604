#pragma once
// The document step's neighbours as the framework makes them, without a camera screen: the
// benchmarks that drive the step bring their own camera, or none.

#include <memory>

#include "capture/document_step_environment.h"

namespace tvx::bench {

struct BenchStepEnvironment : OCRStepEnvironment {
    std::shared_ptr<TVXOCRCameraViewControllerProtocol> makeCameraViewController(
        std::weak_ptr<OCRSectionInjection>) override {
        return nullptr;
    }
    std::shared_ptr<TVXCaptureButtonProtocol> makeCaptureButton() override {
        return std::make_shared<TVXAnimatedCaptureButtonAdapter>(TVXAnimatedCaptureButton::make());
    }
    std::shared_ptr<OCROverlayPresenting> overlayService() override { return std::make_shared<TVXOverlayServiceAdapter>(); }
    std::shared_ptr<OCRPhotoLibrary> photoLibrary() override { return std::make_shared<TVXPhotoLibrary>(); }
};

}  // namespace tvx::bench
