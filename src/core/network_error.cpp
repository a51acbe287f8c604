/*
 * Builds TVXNetworkError values for each failure source: a transport error, a server error body, a
 * bad HTTP response and an unknown failure. Each value keeps its kind plus the payload that later
 * checks read. When no description is given, the fixed text of the kind is used, and text coming
 * from the server passes through cleanedServerText first. shouldEndSDKImmediately and
 * isSessionTermination read only the stored error body, so they are false for every other kind.
 */
#include "core/network_error.h"

namespace tvx {

namespace {
// Server messages of an error body: every detail msg, then errorMessage (else message) when not
// empty; "Unknown error from server." when nothing was collected. Joined by line feeds, which the
// cleaner then removes.
std::string serverMessages(const TVXErrorResponse& body) {
    std::string joined;
    bool any = false;
    auto add = [&](const std::string& text) {
        if (any) joined.push_back('\n');
        joined += text;
        any = true;
    };
    if (body.detail) {
        for (const auto& d : *body.detail) {
            if (d.msg) add(*d.msg);
        }
    }
    // A present errorMessage is chosen even when empty, and message is then not consulted at all.
    const auto& chosen = body.errorMessage ? body.errorMessage : body.message;
    if (chosen && !chosen->empty()) add(*chosen);
    // Also used when the body has neither detail messages nor a usable chosen message.
    if (!any) add("Unknown error from server.");
    return joined;
}
}  // namespace

std::string TVXNetworkError::fixedText(Kind kind) {
    switch (kind) {
        case Kind::unknown: return "Server Error. Please, try again later.";
        case Kind::notAllowed: return "Not Allowed";
        case Kind::missingSessionId: return "Missing session ID.";
        case Kind::invalidRequest: return "Invalid request. Please, check your parameters.";
        case Kind::decodingFailed: return "Decoding failed. Please, check your parameters.";
        // Kinds without fixed text get an empty description unless one is passed.
        default: return {};
    }
}

TVXNetworkError::TVXNetworkError(Kind kind, std::string description)
    : Error(description.empty() ? fixedText(kind) : std::move(description)), kind_(kind) {}

TVXNetworkError TVXNetworkError::underlying(ErrorPtr transportError) {
    // A null transport error gives empty text, and the transport pointer stays null.
    std::string text = transportError ? transportError->description() : std::string();
    TVXNetworkError e(Kind::underlying, cleanedServerText(text));
    e.transport_ = std::move(transportError);
    return e;
}

TVXNetworkError TVXNetworkError::errorTVXErrorResponse(TVXErrorResponse body) {
    TVXNetworkError e(Kind::errorTVXErrorResponse, cleanedServerText(serverMessages(body)));
    e.body_ = std::move(body);
    return e;
}

TVXNetworkError TVXNetworkError::errorURLResponse(std::optional<std::string> response) {
    // A missing response reads "nil": "HTTP Error: nil. Please, try again later.".
    std::string text = "HTTP Error: " + response.value_or("nil") + ". Please, try again later.";
    TVXNetworkError e(Kind::errorURLResponse, cleanedServerText(text));
    e.detail_ = std::move(response);
    return e;
}

TVXNetworkError TVXNetworkError::unknown(std::optional<std::string> detail) {
    TVXNetworkError e(Kind::unknown);
    e.detail_ = std::move(detail);
    return e;
}

bool TVXNetworkError::shouldEndSDKImmediately() const {
    // Only the exact action "exit" ends the SDK; any other action, or none, does not.
    return kind_ == Kind::errorTVXErrorResponse && body_ && body_->action && *body_->action == "exit";
}

bool TVXNetworkError::isSessionTermination() const {
    return kind_ == Kind::errorTVXErrorResponse && body_ && body_->shouldTerminateSession();
}

}  // namespace tvx
