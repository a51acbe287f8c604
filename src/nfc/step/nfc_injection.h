#pragma once
// The NFC step's state: the session state and the view state it publishes, the MRZ in use, the
// chip-read entry object of the current attempt and the small storage of the step's flags and
// counters. Screens see it through `NFCInjectionProtocol`; the presenter does the work.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/flow_step_interfaces.h"
#include "core/mrz_result.h"
#include "nfc/chip/chip_error_mapping.h"
#include "nfc/lds/document_model.h"
#include "nfc/reader/document_reader.h"
#include "platform/observable/subject.h"

namespace tvx {

class NFCPresenter;

// The state of the chip read. Two failed states are equal whatever their errors.
class NFCSessionState {
public:
    enum class Case { failed, idle, reading, completed };
    static NFCSessionState failed(CoreNFCError error) { return NFCSessionState(Case::failed, std::move(error)); }
    static NFCSessionState idle() { return NFCSessionState(Case::idle, std::nullopt); }
    static NFCSessionState reading() { return NFCSessionState(Case::reading, std::nullopt); }
    static NFCSessionState completed() { return NFCSessionState(Case::completed, std::nullopt); }

    Case kind() const { return kind_; }
    // The error of a failed state.
    const std::optional<CoreNFCError>& error() const { return error_; }
    friend bool operator==(const NFCSessionState& a, const NFCSessionState& b) { return a.kind_ == b.kind_; }

private:
    NFCSessionState(Case kind, std::optional<CoreNFCError> error) : kind_(kind), error_(std::move(error)) {}
    Case kind_;
    std::optional<CoreNFCError> error_;
};

// The stage the screen shows.
enum class NFCViewState { idleMRZ, tappedMRZ, idleNFC, tappedNFC };

// Birth and expiry dates present and a document number that is not empty.
bool isReadyForChipRead(const MRZResult& mrz);

// What an NFC screen reads of the step (a host's screen is written against this).
class NFCInjectionProtocol : public TVXFlowNFCStep {
public:
    // The view-state subject itself, so that a screen can subscribe to it.
    virtual platform::CurrentValueSubject<NFCViewState>& currentViewState() = 0;
    virtual NFCSessionState currentNFCState() const = 0;
};

// The step's flags and counters; each operation runs alone.
class NFCPropertyStorage {
public:
    std::optional<std::string> qrCodeFromScan() const;
    bool hasTriggeredAutoNFC() const;
    bool isNFCInProgress() const;
    int nfcRetryCount() const;
    std::optional<std::string> cachedMRZKey() const;

    void setQRCodeFromScan(std::optional<std::string> text);
    void markAutoNFCTriggered();
    void setInProgress(bool value);
    // False when an attempt already runs; otherwise marks one as running. One step.
    bool beginAttemptIfIdle();
    void incrementRetryCount();
    void resetRetryCount();
    void setCachedMRZKey(std::string key);
    void clearCachedMRZKey();
    void reset();

private:
    mutable std::mutex mutex_;
    std::optional<std::string> qrCodeFromScan_;
    bool hasTriggeredAutoNFC_ = false;
    bool isNFCInProgress_ = false;
    int nfcRetryCount_ = 0;
    std::optional<std::string> cachedMRZKey_;
};

class NFCSectionInjection : public NFCInjectionProtocol, public std::enable_shared_from_this<NFCSectionInjection> {
public:
    using ReadCompletion = std::function<void(Result<std::shared_ptr<DocumentModel>, CoreNFCError>)>;

    // With the MRZ recognised earlier in the session (the full flow) or none (standalone), and the
    // session's QR text.
    static std::shared_ptr<NFCSectionInjection> create(std::optional<MRZResult> mrz, std::optional<std::string> qrCode);
    // No MRZ, no QR text, and no view state sent.
    static std::shared_ptr<NFCSectionInjection> create();
    ~NFCSectionInjection() override;

    platform::CurrentValueSubject<NFCSessionState> currentState{NFCSessionState::idle()};

    // NFCInjectionProtocol
    platform::CurrentValueSubject<NFCViewState>& currentViewState() override { return currentViewState_; }
    NFCSessionState currentNFCState() const override { return currentState.value(); }
    bool isFullFlow() const override { return isFullFlow_; }
    std::optional<MRZResult> mrzResult() const override;
    void setMRZResult(std::optional<MRZResult> mrz);
    const std::optional<std::string>& expectedDocumentNumber() const { return expectedDocumentNumber_; }
    const std::shared_ptr<NFCPropertyStorage>& propertyStorage() const { return propertyStorage_; }

    // The chip-read entry object of the current attempt.
    std::shared_ptr<DocumentReaderV2> documentReaderV2;
    // Run when the system's chip-reading sheet has gone (set by the presenter).
    std::function<void()> sessionDismissalHandler;
    std::shared_ptr<NFCPresenter> presenter;

    // Replaces the chip-read entry object.
    void setupDocumentReader();
    // One chip read with the key; the completion runs once, on the main queue.
    void startNFCReading(const std::string& mrzKey, ReadCompletion completion);
    // Hands the step's outcome to the flow (nothing when the flow set no handler).
    void completeFlow(const std::shared_ptr<DocumentModel>& model, const std::optional<TVXNFCResponse>& response);

    // InjectionLifecycleProtocol
    void viewDidAppear() override;

    // TVXFlowNFCStep
    void setOnFlowComplete(Completion handler) override { onFlowComplete_ = std::move(handler); }
    Completion onFlowComplete() const override { return onFlowComplete_; }
    // Clears the cached key and presents the MRZ scanner over `presenter`, wired to the presenter.
    void handleMRZTap(std::shared_ptr<UIViewController> presenter) override;
    void handleNFCTap() override;
    // The coordinator's reset: no MRZ, idle, a fresh reader, empty storage, `idleMRZ`.
    void resetForCleanup() override;
    // The presenter's dialogs and the scanner are shown over `screen`.
    void setPresentingViewController(const std::shared_ptr<UIViewController>& screen) override;

private:
    NFCSectionInjection(std::optional<MRZResult> mrz, bool sendViewState);

    platform::CurrentValueSubject<NFCViewState> currentViewState_{NFCViewState::idleMRZ};
    bool isFullFlow_ = false;
    mutable std::mutex mrzMutex_;
    std::optional<MRZResult> mrzResult_;
    std::optional<std::string> expectedDocumentNumber_;
    std::shared_ptr<NFCPropertyStorage> propertyStorage_ = std::make_shared<NFCPropertyStorage>();
    Completion onFlowComplete_;
};

}  // namespace tvx
