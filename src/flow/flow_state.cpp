/*
 * Implements the pure routing rules declared with FlowState. flowStart maps a configured KYCFlow
 * to its first state and context. computeRoutingFlags reduces an OCR answer, an optional scanned
 * QR text and the session's inputs to a set of flags. routeAfterDocument and routeAfterQRCode turn
 * those flags into the next state. Nothing here reads the session or keeps state, so the same
 * inputs always give the same route.
 */
#include "flow/flow_state.h"

#include <algorithm>
#include <cctype>

namespace tvx {

std::string describe(const FlowState& state) {
    switch (state.kind()) {
        case FlowState::Case::ocrPreview: return "ocrPreview";
        case FlowState::Case::liveness:
            // Only the liveness case carries detail: the kind's title in parentheses when a kind
            // is set, and plain "liveness" for the full flow's step.
            return state.livenessKind() ? "liveness(" + liveness_type::title(*state.livenessKind()) + ")" : "liveness";
        case FlowState::Case::result: return "result";
        case FlowState::Case::selectType: return "selectType";
        case FlowState::Case::ocr: return "ocr";
        case FlowState::Case::qrCode: return "qrCode";
        case FlowState::Case::nfc: return "nfc";
    }
    // Reached only for a Case value outside the enumerators.
    return "?";
}

// Only fullFlow gets the fullFlow context. ocr and fullFlow both start at the ocr step, nfc starts
// at the chip step, and liveness starts at liveness with the configured kind set, which marks a
// liveness flow alone.
FlowStart flowStart(const KYCFlow& flow) {
    switch (flow.kind) {
        case KYCFlow::Kind::ocr: return {FlowContext::standalone, FlowState::ocr()};
        case KYCFlow::Kind::nfc: return {FlowContext::standalone, FlowState::nfc()};
        case KYCFlow::Kind::fullFlow: return {FlowContext::fullFlow, FlowState::ocr()};
        case KYCFlow::Kind::liveness: return {FlowContext::standalone, FlowState::liveness(flow.livenessType)};
    }
    return {FlowContext::fullFlow, FlowState::ocr()};
}

namespace {

// The six ASCII whitespace characters; no other byte is trimmed.
bool isWhitespace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// For example, "  NULL\n" becomes "null", and an all-whitespace text becomes empty. Each byte goes
// through unsigned char before tolower, so bytes above 127 are not passed as negative ints.
std::string trimmedLower(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isWhitespace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && isWhitespace(static_cast<unsigned char>(text[end - 1]))) --end;
    std::string out = text.substr(begin, end - begin);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Only these two document types ever need a QR scan or have their chip read.
bool isCardWithChip(TVXOCRType type) { return type == TVXOCRType::idCard || type == TVXOCRType::driverLicense; }

}  // namespace

bool hasUsableQRText(const std::optional<std::string>& text) {
    if (!text) return false;
    std::string value = trimmedLower(*text);
    return !value.empty() && value != "nil" && value != "null";
}

FlowRoutingFlags computeRoutingFlags(const std::optional<TVXOCRResponse>& response,
                                     const std::optional<std::string>& qrText, const FlowRoutingInputs& inputs) {
    // A given QR text wins even when it is unusable: the answer's qrCode is read only when qrText
    // is absent, so a given empty text is not replaced by the answer's.
    std::optional<std::string> text = qrText;
    if (!text && response) text = response->qrCode();
    FlowRoutingFlags flags;
    flags.hasQRText = hasUsableQRText(text);
    flags.isNFCFlowEnabled = inputs.isNFCFlowEnabled;
    if (response) {
        auto type = response->documentType();
        // No answer, or an answer without a type, leaves isChipDocument false.
        flags.isChipDocument = type && (*type == "8" || *type == "9");
    }
    // This ignores whether scanning is enabled; routeAfterDocument checks that.
    flags.needsQRScan = isCardWithChip(inputs.documentType) && !flags.hasQRText;
    // All four must hold. For example, an idCard with NFC enabled and answer type "8" still gets
    // false on a device that cannot read chips.
    flags.canReadChip = isCardWithChip(inputs.documentType) && flags.isNFCFlowEnabled && flags.isChipDocument &&
                        inputs.deviceCanReadChips;
    return flags;
}

FlowState routeAfterDocument(const FlowRoutingFlags& flags, const FlowRoutingInputs& inputs) {
    // A needed and enabled scan comes first even when the chip could be read; the chip step then
    // follows through routeAfterQRCode. A needed but disabled scan falls through to the chip test.
    if (flags.needsQRScan && inputs.isQRCodeScanEnabled) return FlowState::qrCode();
    if (flags.canReadChip) return FlowState::nfc();
    return FlowState::liveness(std::nullopt);
}

FlowState routeAfterQRCode(const FlowRoutingFlags& flags) {
    // Liveness without a kind is the full flow's liveness step.
    return flags.canReadChip ? FlowState::nfc() : FlowState::liveness(std::nullopt);
}

}  // namespace tvx
