#pragma once
// What the document-capture screens show: the coarse step state and the derived display state
// (side label, camera enabling, instruction, qualified look).

#include <optional>
#include <string>

#include "core/document_types.h"

namespace tvx {

class OCRViewState {
public:
    enum class Case { capturedFront, capturedBack, idle, capturingFront, capturingBack, bothSidesCaptured, processing };

    static OCRViewState capturedFront(TVXImage image) { return OCRViewState(Case::capturedFront, std::move(image)); }
    static OCRViewState capturedBack(TVXImage image) { return OCRViewState(Case::capturedBack, std::move(image)); }
    static OCRViewState idle() { return OCRViewState(Case::idle, nullptr); }
    static OCRViewState capturingFront() { return OCRViewState(Case::capturingFront, nullptr); }
    static OCRViewState capturingBack() { return OCRViewState(Case::capturingBack, nullptr); }
    static OCRViewState bothSidesCaptured() { return OCRViewState(Case::bothSidesCaptured, nullptr); }
    static OCRViewState processing() { return OCRViewState(Case::processing, nullptr); }

    Case kind() const { return case_; }
    // The picture of capturedFront / capturedBack.
    const TVXImage& image() const { return image_; }

    // Compares the case only.
    friend bool operator==(const OCRViewState& a, const OCRViewState& b) { return a.case_ == b.case_; }

private:
    OCRViewState(Case c, TVXImage image) : case_(c), image_(std::move(image)) {}
    Case case_;
    TVXImage image_;
};

struct OCRUIState {
    std::string sideText;
    bool shouldEnableCamera = true;
    std::optional<std::string> instructionText;
    bool isQualified = false;

    OCRUIState() = default;
    OCRUIState(std::string sideText, bool shouldEnableCamera, std::optional<std::string> instructionText,
               bool isQualified)
        : sideText(std::move(sideText)),
          shouldEnableCamera(shouldEnableCamera),
          instructionText(std::move(instructionText)),
          isQualified(isQualified) {}

    friend bool operator==(const OCRUIState&, const OCRUIState&) = default;
};

// The localized side label for the two side states.
std::string ocrSideText(const DocumentScanState& front, const DocumentScanState& back, bool requiresBackSide);

// The display state for the side states and the guidance.
OCRUIState makeOCRUIState(const DocumentScanState& front, const DocumentScanState& back,
                          const std::optional<EKYCDocumentModelMessageOutput>& guidance, bool requiresBackSide,
                          bool allRequiredSidesCaptured);

}  // namespace tvx
