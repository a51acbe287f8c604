/*
 * Builds each error's message once, at construction, and hands it to the Error base. Camera and
 * chip messages are English and liveness messages Vietnamese; cases that carry a detail text
 * append it after a colon. TVXError prefixes its message with a bracketed code when one is given.
 * LivenessError keeps no text for cases whose message shows none.
 */
#include "core/errors.h"

namespace tvx {
namespace {

std::string cameraText(TVXCameraError::Case c) {
    using C = TVXCameraError::Case;
    switch (c) {
        case C::deviceNotFound: return "Camera device not found";
        case C::cannotAddInput: return "Cannot add camera input";
        case C::cannotAddOutput: return "Cannot add camera output";
        case C::cameraNotReady: return "Camera is not ready";
        case C::imageProcessingFailed: return "Image processing failed";
        case C::operationInProgress: return "Camera operation in progress";
        case C::cancelled: return "Operation cancelled";
        case C::timeout: return "Camera timeout";
    }
    // Reached only for a value outside the enum, giving an empty description.
    return {};
}

// Only readFailed uses the text; every other case ignores it.
std::string nfcText(TVXNFCError::Case c, const std::string& text) {
    using C = TVXNFCError::Case;
    switch (c) {
        case C::readFailed: return "Read failed: " + text;
        case C::notSupported: return "NFC not supported";
        case C::notAvailable: return "NFC not available";
        case C::authenticationFailed: return "Authentication failed";
        case C::dataCorrupted: return "Chip data corrupted";
        case C::userCancelled: return "User cancelled";
    }
    return {};
}

std::string livenessText(LivenessError::Case c, const std::string& text) {
    using C = LivenessError::Case;
    switch (c) {
        case C::cameraNotAvailable: return "Camera không khả dụng";
        case C::recordingFailed: return "Recording thất bại: " + text;
        case C::processingFailed: return "Xử lý thất bại: " + text;
        case C::userCancelled: return "Người dùng đã hủy";
        case C::conditionsNotMet: return "Điều kiện chưa đủ: " + text;
        case C::unknownError: return "Lỗi không xác định: " + text;
        case C::sessionFailed: return "Session thất bại: " + text;
    }
    return {};
}

std::string codedText(const std::string& message, const std::optional<int>& code) {
    if (!code) return message;
    // For example, message "Timeout" with code 408 gives "[408] Timeout"; with no code the message
    // is used alone.
    return "[" + std::to_string(*code) + "] " + message;
}

bool carriesText(LivenessError::Case c) {
    using C = LivenessError::Case;
    // cameraNotAvailable and userCancelled are the only cases whose message has no detail. The
    // constructor and the hash both test this.
    return c != C::cameraNotAvailable && c != C::userCancelled;
}

}  // namespace

TVXCameraError::TVXCameraError(Case c) : Error(cameraText(c)), case_(c) {}

TVXNFCError::TVXNFCError(Case c, std::string text)
    : Error(nfcText(c, text)), case_(c), text_(std::move(text)) {}

TVXError::TVXError(std::string message, std::optional<int> code)
    : Error(codedText(message, code)), message_(std::move(message)), code_(code) {}

LivenessError::LivenessError(Case c, std::string text)
    : Error(livenessText(c, text)), case_(c), text_(carriesText(c) ? std::move(text) : std::string()) {}

std::size_t LivenessError::hashValue() const {
    std::size_t seed = std::hash<int>()(static_cast<int>(case_));
    // Mixes the text's hash into the case's hash with the constant and two shifts, so errors of
    // one case with different texts usually hash apart. Textless cases hash by case alone.
    if (carriesText(case_)) seed ^= std::hash<std::string>()(text_) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

}  // namespace tvx
