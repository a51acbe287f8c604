/*
 * Derives what the capture screen shows from the two side states and the current guidance. The
 * side label reads front while the front is idle or capturing, back once the front succeeded and
 * the back is waiting, and is empty otherwise. The camera stays enabled until all required sides
 * are captured, and the instruction and qualified look are set only when guidance exists.
 */
#include "capture/ocr_view_state.h"

#include "core/localization.h"

namespace tvx {

namespace {
bool waiting(const DocumentScanState& s) {
    return s.kind() == DocumentScanState::Case::idle || s.kind() == DocumentScanState::Case::capturing;
}
}  // namespace

std::string ocrSideText(const DocumentScanState& front, const DocumentScanState& back, bool requiresBackSide) {
    if (!requiresBackSide) return localizedString("text_front");
    if (waiting(front)) return localizedString("text_front");
    if (front.isSuccess() && waiting(back)) return localizedString("text_back");
    // For example, front success with back success, or front in any other non-waiting state, gives
    // an empty label.
    return "";
}

OCRUIState makeOCRUIState(const DocumentScanState& front, const DocumentScanState& back,
                          const std::optional<EKYCDocumentModelMessageOutput>& guidance, bool requiresBackSide,
                          bool allRequiredSidesCaptured) {
    OCRUIState s;
    s.sideText = ocrSideText(front, back, requiresBackSide);
    s.shouldEnableCamera = !allRequiredSidesCaptured;
    if (guidance) {
        s.instructionText = document_message::message(*guidance);
        s.isQualified = document_message::isQualified(*guidance);
    }
    return s;
}

}  // namespace tvx
