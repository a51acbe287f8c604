#pragma once
// The vocabulary of the document step: document types and their rules, the camera's guidance
// codes, the state of a captured side, how sides are sent, and the captured images by side.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/enums.h"
#include "core/image_ref.h"
#include "platform/foundation/error.h"

namespace tvx {

enum class TVXOCRType { idCard, passport, driverLicense, tin, umid };

// The localized title; tin and umid fall back to "TIN" and "UMID" without a text of their own.
std::string resultTitle(TVXOCRType type);
bool requiresBackSide(TVXOCRType type, EKYCLanguage language);
std::set<TVXAIModelGroup> supportedAIModelGroups(TVXOCRType type);
bool isSupported(TVXOCRType type, TVXAIModelGroup group);
bool shouldUseQRCodeStep(TVXOCRType type);
bool shouldUseNFCStep(TVXOCRType type);

enum class EKYCDocumentModelMessageOutput {
    outsideFrame = 0,
    tooSmall = 1,
    tooLarge = 2,
    brightSpot = 3,
    tooDark = 4,
    spare = 5,
    blurry = 6,
    offCenter = 7,
    takeBackSide = 8,
    takeFrontSide = 9,
    wrongDocument = 10,
    qualified = 11,
};

namespace document_message {
std::optional<EKYCDocumentModelMessageOutput> fromRawValue(int raw);
const std::vector<EKYCDocumentModelMessageOutput>& allCases();
bool isQualified(EKYCDocumentModelMessageOutput output);
std::string messageKey(EKYCDocumentModelMessageOutput output);
std::string message(EKYCDocumentModelMessageOutput output);
}  // namespace document_message

// The state of one side. Equality compares the case only.
class DocumentScanState {
public:
    enum class Case { success, error, idle, capturing };

    static DocumentScanState success(TVXImage image) { return DocumentScanState(Case::success, std::move(image), {}); }
    static DocumentScanState error(std::string text) { return DocumentScanState(Case::error, nullptr, std::move(text)); }
    static DocumentScanState idle() { return DocumentScanState(Case::idle, nullptr, {}); }
    static DocumentScanState capturing() { return DocumentScanState(Case::capturing, nullptr, {}); }

    Case kind() const { return case_; }
    bool isSuccess() const { return case_ == Case::success; }
    const TVXImage& image() const { return image_; }
    const std::string& errorText() const { return text_; }

    friend bool operator==(const DocumentScanState& a, const DocumentScanState& b) { return a.case_ == b.case_; }

private:
    DocumentScanState(Case c, TVXImage image, std::string text)
        : case_(c), image_(std::move(image)), text_(std::move(text)) {}
    Case case_;
    TVXImage image_;
    std::string text_;
};

enum class ScanRequestType { perSide, bothSides };

class OCRError : public Error {
public:
    enum class Case { scanningNotSupported, networkError, userCancel, topViewControllerNotFound, cameraPermissionDenied };
    static OCRError scanningNotSupported(std::string text) { return OCRError(Case::scanningNotSupported, std::move(text)); }
    static OCRError networkError() { return OCRError(Case::networkError, {}); }
    static OCRError userCancel() { return OCRError(Case::userCancel, {}); }
    static OCRError topViewControllerNotFound() { return OCRError(Case::topViewControllerNotFound, {}); }
    static OCRError cameraPermissionDenied() { return OCRError(Case::cameraPermissionDenied, {}); }
    Case kind() const { return case_; }
    const std::string& text() const { return text_; }

private:
    OCRError(Case c, std::string text) : case_(c), text_(std::move(text)) {}
    Case case_;
    std::string text_;
};

// The captured images of one document, by side; a side without an image has no entry.
struct OCREntity {
    std::map<TVXDocumentSide, TVXImage> images;

    OCREntity() = default;
    explicit OCREntity(std::map<TVXDocumentSide, TVXImage> images);

    std::vector<TVXDocumentSide> availableSides() const;
    std::vector<TVXImage> listImage() const;
    int imageCount() const { return static_cast<int>(availableSides().size()); }
    bool hasFrontImage() const { return images.count(TVXDocumentSide::front) > 0; }
    bool hasBackImage() const { return images.count(TVXDocumentSide::back) > 0; }
    bool hasBothSides() const { return hasFrontImage() && hasBackImage(); }
    TVXImage image(TVXDocumentSide side) const;
    // No image removes the side's entry.
    void setImage(TVXImage image, TVXDocumentSide side);
    void removeImage(TVXDocumentSide side) { images.erase(side); }
    void clearAllImages() { images.clear(); }
};

}  // namespace tvx
