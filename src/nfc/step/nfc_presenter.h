#pragma once
// The NFC step's presenter: reacts to the screen, the NFC button and the MRZ scanner, derives the
// chip key, runs the chip read, checks in the full flow that the chip belongs to the recognised
// document, and submits the chip data once the read is stored and the system sheet has gone. The
// failure side (retries, popups, ends) is in nfc_presenter_failure.cpp.
//
// Work that the platform runs in tasks runs here as main-queue turns.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/mrz_result.h"
#include "core/network_error.h"
#include "core/nfc_data.h"
#include "nfc/lds/document_model.h"
#include "nfc/step/nfc_injection.h"
#include "network/usecases.h"
#include "platform/ui/view_controller.h"

namespace tvx {

// A successful read waiting for the sheet to go. The read is handed out once, when both the
// stored result and the dismissal have come, in whichever order.
class NFCResultStorage {
public:
    struct Read {
        std::shared_ptr<DocumentModel> documentModel;
        TVXAnyDictionary chipData;
    };
    std::shared_ptr<DocumentModel> documentModel() const;
    std::optional<TVXAnyDictionary> chipData() const;

    // Stores the read; gives it back at once when the sheet has already gone.
    std::optional<Read> store(std::shared_ptr<DocumentModel> documentModel, TVXAnyDictionary chipData);
    // Notes that the sheet has gone; gives the read back when one is stored.
    std::optional<Read> sheetDismissed();
    // A new attempt: nothing stored, the sheet not gone.
    void beginAttempt();
    void clear();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<DocumentModel> documentModel_;
    std::optional<TVXAnyDictionary> chipData_;
    bool sheetGone_ = false;
};

class NFCPresenter : public std::enable_shared_from_this<NFCPresenter> {
public:
    // Sets the injection's dismissal handler to this presenter's.
    static std::shared_ptr<NFCPresenter> create(const std::shared_ptr<NFCSectionInjection>& injection,
                                                std::shared_ptr<TVXNFCUsecaseProtocol> usecaseNetwork);

    // The injection owns the presenter; the presenter refers back to it weakly.
    std::shared_ptr<NFCSectionInjection> injection() const { return injection_.lock(); }
    std::shared_ptr<TVXNFCUsecaseProtocol> usecaseNetwork;
    std::weak_ptr<platform::UIViewController> presentingViewController;
    NFCResultStorage resultStorage;

    void handleViewDidAppear();
    void handleNFCTap();
    void handleMRZResult(const MRZResult& result);
    void handleMRZError(const ErrorPtr& error);
    void handleSessionDismissal();

    void startNFCFlow(const MRZResult& mrzResult);
    // The cached key, or the MRZ's key (cached from then on); the derivation's error otherwise.
    Result<std::string, ErrorPtr> resolveMRZKey(const MRZResult& mrzResult);
    static bool isChipConsistentWithMRZ(DocumentModel& model, const MRZResult& mrzResult, const std::string& mrzKey);
    void submitChipData(std::shared_ptr<DocumentModel> documentModel, TVXAnyDictionary chipData);
    void handleSubmissionSuccess(const std::shared_ptr<DocumentModel>& documentModel, const TVXNFCResponse& response);
    void handleSubmissionFailure(const TVXNetworkError& error);

    // Failure side.
    void handleReadError(const CoreNFCError& error);
    void applyRetryPolicy(const CoreNFCError& error);
    void evaluateRetry(int count, std::int64_t limit);
    void finishAfterRetryLimit();
    void finishAfterNonRetryableError();
    void handleSubmissionError(const TVXNetworkError& error);
    void showErrorPopupAfterDelay(const std::shared_ptr<platform::UIViewController>& on, const std::string& message,
                                  std::function<void()> completion);
    void endSessionWithFailure(const std::string& message);
    // The session's retry limit, 3 without a session answer.
    static std::int64_t retryLimit();
    static bool isRetryable(const CoreNFCError& error);

    // Helpers of the consistency check.
    static std::optional<std::string> normalizeMRZText(const std::string& text);
    static std::string normalizeDocumentNumber(const std::string& text);
    static std::optional<TVXDate> parseChipDate(const std::string& text);
    static std::optional<std::string> mrzKeyFromChip(DocumentModel& model);

private:
    explicit NFCPresenter(std::weak_ptr<NFCSectionInjection> injection) : injection_(std::move(injection)) {}
    // A successful read of the current attempt.
    void storeRead(const std::shared_ptr<DocumentModel>& model);
    void failAttempt(const CoreNFCError& error);
    std::weak_ptr<NFCSectionInjection> injection_;
};

}  // namespace tvx
