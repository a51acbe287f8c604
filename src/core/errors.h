/*
 * Declares the four error types. Each derives from Error, whose description is fixed at
 * construction, and has a Case enum read back through kind(). Callers build them through the
 * static factories; the chip and liveness constructors are private, so those factories are the
 * only way to make them. Equality operators and std::hash specializations let camera and liveness
 * errors serve as keys in hashed containers: camera errors match by case alone, liveness errors by
 * case and stored text.
 */
#pragma once
// The public error types of the camera, chip reading, liveness capture, and a general coded error.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/error.h"

namespace tvx {

class TVXCameraError : public Error {
public:
    enum class Case {
        deviceNotFound,
        cannotAddInput,
        cannotAddOutput,
        cameraNotReady,
        imageProcessingFailed,
        operationInProgress,
        cancelled,
        timeout,
    };

    // Explicit, so a Case never turns into an error without being asked.
    explicit TVXCameraError(Case c);
    static TVXCameraError deviceNotFound() { return TVXCameraError(Case::deviceNotFound); }
    static TVXCameraError cannotAddInput() { return TVXCameraError(Case::cannotAddInput); }
    static TVXCameraError cannotAddOutput() { return TVXCameraError(Case::cannotAddOutput); }
    static TVXCameraError cameraNotReady() { return TVXCameraError(Case::cameraNotReady); }
    static TVXCameraError imageProcessingFailed() { return TVXCameraError(Case::imageProcessingFailed); }
    static TVXCameraError operationInProgress() { return TVXCameraError(Case::operationInProgress); }
    static TVXCameraError cancelled() { return TVXCameraError(Case::cancelled); }
    static TVXCameraError timeout() { return TVXCameraError(Case::timeout); }

    Case kind() const { return case_; }
    // Returns the text built at construction; nothing is looked up when it is called.
    const std::string& localizedDescription() const { return description(); }
    // Compares only the case, matching the hash below, which also reads only the case.
    friend bool operator==(const TVXCameraError& a, const TVXCameraError& b) { return a.case_ == b.case_; }

private:
    Case case_;
};

class TVXNFCError : public Error {
public:
    enum class Case { readFailed, notSupported, notAvailable, authenticationFailed, dataCorrupted, userCancelled };

    // The only factory that passes a text; the others pass an empty one, so text() is empty for
    // them.
    static TVXNFCError readFailed(std::string text) { return TVXNFCError(Case::readFailed, std::move(text)); }
    static TVXNFCError notSupported() { return TVXNFCError(Case::notSupported, {}); }
    static TVXNFCError notAvailable() { return TVXNFCError(Case::notAvailable, {}); }
    static TVXNFCError authenticationFailed() { return TVXNFCError(Case::authenticationFailed, {}); }
    static TVXNFCError dataCorrupted() { return TVXNFCError(Case::dataCorrupted, {}); }
    static TVXNFCError userCancelled() { return TVXNFCError(Case::userCancelled, {}); }

    Case kind() const { return case_; }
    // The text of `readFailed`; empty for the other cases.
    const std::string& text() const { return text_; }
    const std::string& localizedDescription() const { return description(); }

private:
    // Private, so every chip error comes from a factory.
    TVXNFCError(Case c, std::string text);
    Case case_;
    std::string text_;
};

// A message with an optional numeric code.
class TVXError : public Error {
public:
    // The code becomes part of the description, but message() still returns the text without the
    // "[code] " prefix.
    explicit TVXError(std::string message, std::optional<int> code = std::nullopt);
    const std::string& message() const { return message_; }
    const std::optional<int>& code() const { return code_; }
    const std::string& localizedDescription() const { return description(); }

private:
    std::string message_;
    std::optional<int> code_;
};

class LivenessError : public Error {
public:
    enum class Case {
        cameraNotAvailable,
        recordingFailed,
        processingFailed,
        userCancelled,
        conditionsNotMet,
        unknownError,
        sessionFailed,
    };

    // Passes no text; the constructor would discard one for this case anyway.
    static LivenessError cameraNotAvailable() { return LivenessError(Case::cameraNotAvailable, {}); }
    static LivenessError recordingFailed(std::string t) { return LivenessError(Case::recordingFailed, std::move(t)); }
    static LivenessError processingFailed(std::string t) { return LivenessError(Case::processingFailed, std::move(t)); }
    static LivenessError userCancelled() { return LivenessError(Case::userCancelled, {}); }
    static LivenessError conditionsNotMet(std::string t) { return LivenessError(Case::conditionsNotMet, std::move(t)); }
    static LivenessError unknownError(std::string t) { return LivenessError(Case::unknownError, std::move(t)); }
    static LivenessError sessionFailed(std::string t) { return LivenessError(Case::sessionFailed, std::move(t)); }

    Case kind() const { return case_; }
    const std::string& text() const { return text_; }
    const std::string& localizedDescription() const { return description(); }
    // Position of the case in the declared order and, for cases with a text, the text.
    std::size_t hashValue() const;

    // Comparing text_ is consistent with hashValue because the constructor has already cleared the
    // text for the textless cases, so equal errors hash equal.
    friend bool operator==(const LivenessError& a, const LivenessError& b) {
        return a.case_ == b.case_ && a.text_ == b.text_;
    }

private:
    LivenessError(Case c, std::string text);
    Case case_;
    std::string text_;
};

// An empty public type.
struct TVXSubjects {};

}  // namespace tvx

// Hashes the case's position in the declared order, consistent with the case-only equality.
template <>
struct std::hash<tvx::TVXCameraError> {
    std::size_t operator()(const tvx::TVXCameraError& e) const noexcept {
        return std::hash<int>()(static_cast<int>(e.kind()));
    }
};

template <>
struct std::hash<tvx::LivenessError> {
    // Delegates to hashValue, which covers the same fields operator== compares.
    std::size_t operator()(const tvx::LivenessError& e) const noexcept { return e.hashValue(); }
};
