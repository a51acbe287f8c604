/*
 * Connects the document, QR, chip and liveness steps to the current session's network service.
 * Each use case wraps the caller's handlers in one completion that reports the outcome once, both
 * to the handler and to an optional tracking callback as a "status|area|detail" line, and then
 * hands that completion to the service. When there is no session or service, the same completion
 * runs at once with a missing-session error. The document, QR and chip calls show the processing
 * overlay before the request and hide it when the answer comes; the chip call also moves all
 * reporting onto the main queue. Liveness turns both negative answers and network failures into
 * TVXLivenessError, whose downloadImages fetches the two result images with retries and reports
 * them together.
 */
#include "network/usecases.h"

#include "network/image_download.h"

#include "core/image_codec.h"
#include "core/network_host.h"
#include "core/session_context.h"
#include "core/service_text.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/utf8.h"

namespace tvx {

using platform::MainQueue;

std::string trackingDetail(const std::string& text, const std::optional<std::string>& rawJSON) {
    // A present but empty rawJSON falls through to the {"error": text} form.
    if (rawJSON && !rawJSON->empty()) return *rawJSON;
    Json object = Json::object();
    object["error"] = text;
    try {
        return json::write(object);
    } catch (...) {
        return text;
    }
}

std::string trackingLine(const std::string& status, const std::string& area, const std::string& detail) {
    return status + "|" + area + "|" + detail;
}

std::shared_ptr<TVXNetworkService> currentNetworkService() {
    auto session = TVXSession::current();
    if (!session) return nullptr;
    // The cast gives null when the session's network object is not a TVXNetworkService; callers
    // treat that the same as having no session.
    return std::dynamic_pointer_cast<TVXNetworkService>(session->network());
}

namespace {

std::optional<std::string> errorBodyJSON(const TVXNetworkError& error) {
    // Only errors of kind errorTVXErrorResponse carry a body; for any other kind the tracking
    // detail falls back to the error's description.
    if (error.kind() == TVXNetworkError::Kind::errorTVXErrorResponse && error.errorResponse()) {
        return error.errorResponse()->rawJSON;
    }
    return std::nullopt;
}

void showOverlay() {
    // The overlay hooks are posted to the main queue instead of running on the thread that calls
    // or answers.
    MainQueue::shared().async([] { TVXNetworkHooks::current()->showProcessingOverlay(); });
}
void hideOverlay() {
    MainQueue::shared().async([] { TVXNetworkHooks::current()->hideProcessingOverlay(); });
}

// The shared road of the document and QR calls: result and tracking on the delivering thread.
template <class T, class Call>
void runUsecase(const char* area, Call call, std::function<void(T)> success,
                std::function<void(TVXNetworkError)> failure, TVXTrackingHandler tracking) {
    // The overlay is shown before the service lookup, so the missing-session path also hides it,
    // through deliver.
    showOverlay();
    auto deliver = [area, success = std::move(success), failure = std::move(failure),
                    tracking = std::move(tracking)](TVXServiceResult<T> result) {
        // The hide is only posted, and the handlers below run on the delivering thread, so they
        // may run before the overlay is actually hidden.
        hideOverlay();
        if (result.ok()) {
            if (tracking) tracking(trackingLine("success", area, result.value().rawJSON));
            // Calling value() on the moved result moves the decoded answer out instead of copying
            // it.
            if (success) success(std::move(result).value().decoded);
        } else {
            const auto& error = result.error();
            if (tracking) tracking(trackingLine("failed", area, trackingDetail(error.description(), errorBodyJSON(error))));
            if (failure) failure(error);
        }
    };
    auto network = currentNetworkService();
    if (!network) {
        deliver(TVXServiceResult<T>::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    // Ownership of deliver passes to the service, which chooses the thread it answers on.
    call(*network, std::move(deliver));
}

}  // namespace

void TVXOCRUsecase::ocr(TVXDocumentImages images, std::function<void(TVXOCRResponse)> success,
                        std::function<void(TVXNetworkError)> failure, TVXTrackingHandler tracking) {
    runUsecase<TVXOCRResponse>(
        "ocr",
        [images = std::move(images)](TVXNetworkService& network, TVXServiceCompletion<TVXOCRResponse> done) mutable {
            network.ocr(std::move(images), std::move(done));
        },
        std::move(success), std::move(failure), std::move(tracking));
}

void TVXQRCodeUsecase::qrCode(std::string qrCode, std::function<void(TVXQRCodeResponse)> success,
                              std::function<void(TVXNetworkError)> failure, TVXTrackingHandler tracking) {
    runUsecase<TVXQRCodeResponse>(
        "qr",
        [qrCode = std::move(qrCode)](TVXNetworkService& network, TVXServiceCompletion<TVXQRCodeResponse> done) mutable {
            network.qrCode(std::move(qrCode), std::move(done));
        },
        std::move(success), std::move(failure), std::move(tracking));
}

void TVXNFCUsecase::checkChip(TVXAnyDictionary chipData, std::function<void(TVXNFCResponse)> success,
                              std::function<void(TVXNetworkError)> failure, TVXTrackingHandler tracking) {
    // Everything moves to the main queue in one work item: hide, tracking, then the handler.
    showOverlay();
    auto deliver = [success = std::move(success), failure = std::move(failure),
                    tracking = std::move(tracking)](TVXServiceResult<TVXNFCResponse> result) {
        // deliver is not mutable, so its captured handlers are const and are copied into the work
        // item; the result, a by-value parameter, is moved.
        MainQueue::shared().async([success, failure, tracking, result = std::move(result)] {
            TVXNetworkHooks::current()->hideProcessingOverlay();
            if (result.ok()) {
                if (tracking) tracking(trackingLine("success", "nfc", result.value().rawJSON));
                if (success) success(result.value().decoded);
            } else {
                const auto& error = result.error();
                if (tracking) {
                    tracking(trackingLine("failed", "nfc", trackingDetail(error.description(), errorBodyJSON(error))));
                }
                if (failure) failure(error);
            }
        });
    };
    auto network = currentNetworkService();
    if (!network) {
        // The missing-session failure takes the same main-queue path as a service answer.
        deliver(TVXServiceResult<TVXNFCResponse>::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    network->checkChip(NFCEntity(std::move(chipData)), std::move(deliver));
}

// ---- liveness -------------------------------------------------------------------------------------------

TVXLivenessError::TVXLivenessError(std::optional<std::string> code_, std::optional<std::string> message_,
                                   std::optional<std::string> action_, std::optional<std::string> videoFaceUrl_,
                                   std::optional<std::string> comparedFaceUrl_, bool isSessionComplete_,
                                   std::optional<std::string> rawJSON_,
                                   std::optional<TVXNetworkError> originalNetworkError_)
    : Error(message_.value_or("liveness_failed")),
      code(std::move(code_)),
      message(std::move(message_)),
      action(std::move(action_)),
      videoFaceUrl(std::move(videoFaceUrl_)),
      comparedFaceUrl(std::move(comparedFaceUrl_)),
      isSessionComplete(isSessionComplete_),
      rawJSON(std::move(rawJSON_)),
      originalNetworkError(std::move(originalNetworkError_)) {}

// The action is trimmed before it is compared, so " exit " also counts; otherwise the decision
// defers to the wrapped network error, if there is one.
bool TVXLivenessError::shouldEndSDKImmediately() const {
    if (action && service_text::trimmed(*action) == "exit") return true;
    return originalNetworkError && originalNetworkError->shouldEndSDKImmediately();
}

bool TVXLivenessError::isSessionTermination() const {
    if (isSessionComplete) return true;
    // Example: a code of " 403 " trims to "403" and ends the session even when isSessionComplete
    // is false.
    if (code && service_text::trimmed(*code) == "403") return true;
    return originalNetworkError && originalNetworkError->isSessionTermination();
}

void TVXLivenessUsecase::verify(LivenessObject media, bool isFullFlow, TVXTrackingHandler tracking,
                                std::function<void(Result<TVXLivenessResponse, TVXLivenessError>)> completion) {
    using R = Result<TVXLivenessResponse, TVXLivenessError>;
    // Unlike the other use cases, liveness shows no processing overlay.
    auto deliver = [tracking = std::move(tracking),
                    completion = std::move(completion)](TVXServiceResult<TVXLivenessResponse> result) {
        if (result.ok()) {
            const auto& answer = result.value();
            // A request that succeeded but whose answer is not a success still becomes a failure,
            // built from the answer's own fields.
            if (answer.decoded.isSuccess()) {
                if (tracking) tracking(trackingLine("success", "live", answer.rawJSON));
                if (completion) completion(R::success(answer.decoded));
                return;
            }
            const auto& a = answer.decoded;
            TVXLivenessError error(a.code, a.message, a.action, a.videoFaceUrl, a.comparedFaceUrl,
                                   a.isCompleteSession.value_or(false), answer.rawJSON, std::nullopt);
            if (tracking) {
                // The message, or "liveness_failed" when it is absent, is used only when the
                // answer has no raw JSON.
                tracking(trackingLine("failed", "live", trackingDetail(a.message.value_or("liveness_failed"), answer.rawJSON)));
            }
            if (completion) completion(R::failure(std::move(error)));
            return;
        }
        const TVXNetworkError& networkError = result.error();
        // Only an errorTVXErrorResponse carries a body from which the action and raw JSON can be
        // taken.
        auto body = networkError.kind() == TVXNetworkError::Kind::errorTVXErrorResponse ? networkError.errorResponse()
                                                                                        : std::nullopt;
        // The network error is kept so that shouldEndSDKImmediately and isSessionTermination can
        // defer to it; there are no face addresses, so downloadImages fetches nothing.
        TVXLivenessError error("NETWORK_ERROR", networkError.description(), body ? body->action : std::nullopt,
                               std::nullopt, std::nullopt, false, body ? body->rawJSON : std::nullopt, networkError);
        if (tracking) {
            tracking(trackingLine("failed", "live", trackingDetail(networkError.description(), body ? body->rawJSON : std::nullopt)));
        }
        if (completion) completion(R::failure(std::move(error)));
    };
    auto network = currentNetworkService();
    if (!network) {
        deliver(TVXServiceResult<TVXLivenessResponse>::failure(TVXNetworkError::missingSessionId()));
        return;
    }
    network->verifyLiveness(std::move(media), isFullFlow, std::move(deliver));
}

}  // namespace tvx

namespace tvx {

namespace {

bool looksLikeHTMLPage(const Bytes& data) {
    // Bodies over 999 bytes are never taken for HTML; such bodies count as unusable only when they
    // fail to decode as an image.
    if (data.size() > 999) return false;
    std::string text = platform::stringOf(data);
    if (!platform::isValidUtf8(text)) return false;
    // The search is case-sensitive, so "<HTML" or "<!doctype" is not matched.
    return text.find("<html") != std::string::npos || text.find("<!DOCTYPE") != std::string::npos;
}

// One attempt of a result-image fetch; an unusable outcome is asked again one second later, up to
// four attempts in all.
void fetchImage(const std::string& url, int attempt, std::function<void(TVXImage)> done) {
    auto task = platform::URLSession::shared()->dataTask(url, [url, attempt, done](platform::URLTaskResult r) {
        TVXImage image;
        if (!r.error && r.data && !r.data->empty()) image = imageFromData(*r.data);
        const bool notFound = r.response && r.response->statusCode == 404;
        // Example: when attempt 1 gets a 404, attempts 2, 3 and 4 follow, one second apart; after
        // attempt 4, done gets whatever image was decoded, possibly null.
        const bool unusable = notFound || r.error || !r.data || r.data->empty() || looksLikeHTMLPage(*r.data) || !image;
        if (unusable && attempt < 4) {
            // The retry starts from the main queue after 1.0 seconds; url and done are copied into
            // each new attempt.
            MainQueue::shared().asyncAfter(1.0, [url, attempt, done] { fetchImage(url, attempt + 1, done); });
            return;
        }
        done(image);
    });
    // The task does nothing until it is resumed.
    task->resume();
}

}  // namespace

void TVXLivenessError::downloadImages(std::function<void(TVXImage, TVXImage)> completion) const {
    // Shared by both fetches: pending counts the outstanding images, and the mutex is needed
    // because the two completions may run on different threads.
    struct Slots {
        std::mutex m;
        TVXImage video, compared;
        int pending = 2;
    };
    auto slots = std::make_shared<Slots>();
    auto leave = [slots, completion](int which, TVXImage image) {
        bool last;
        {
            std::lock_guard<std::mutex> lock(slots->m);
            (which == 0 ? slots->video : slots->compared) = std::move(image);
            // Only the call that brings pending to zero triggers the completion, so it runs once.
            last = --slots->pending == 0;
        }
        // Capturing slots keeps both images alive until the main queue delivers them.
        if (last) MainQueue::shared().async([slots, completion] { completion(slots->video, slots->compared); });
    };
    int which = 0;
    // The video address is slot 0 and the compared address is slot 1, matching the order of the
    // completion's arguments.
    for (const auto* address : {&videoFaceUrl, &comparedFaceUrl}) {
        const int slot = which++;
        // A missing, empty or non-downloadable address counts as a null image at once; when both
        // are skipped, the completion is still posted.
        if (!*address || (*address)->empty() || !isDownloadableAddress(**address)) {
            leave(slot, nullptr);
            continue;
        }
        fetchImage(**address, 1, [leave, slot](TVXImage image) { leave(slot, std::move(image)); });
    }
}

}  // namespace tvx
