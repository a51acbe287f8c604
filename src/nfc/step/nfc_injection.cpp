/*
 * Holds the NFC step's state and runs one chip read at a time on behalf of the presenter. The
 * factories build the injection inside a shared pointer and only then call setupDocumentReader,
 * because the reader's dismissal hook takes a weak pointer from weak_from_this. startNFCReading
 * publishes reading, then completed or failed, on currentState and passes the mapped result to its
 * completion. The presenter keeps its flags and counters in NFCPropertyStorage, where every method
 * locks the same mutex. QR and reset writes to that storage are posted to the main queue with weak
 * pointers, so they do nothing once the storage is gone.
 */
#include "nfc/step/nfc_injection.h"

#include <iostream>

#include "nfc/chip/chip_log.h"
#include "nfc/step/mrz_scanner_vc.h"
#include "nfc/step/nfc_error.h"
#include "nfc/step/nfc_presenter.h"
#include "platform/dispatch/queues.h"
#include "platform/nfc/tag_reader_session.h"

namespace tvx {

// Example: a result with both dates but an empty documentNumber gives false, so the constructor
// opens on idleMRZ and NFCPresenter::handleNFCTap returns without reading.
bool isReadyForChipRead(const MRZResult& mrz) {
    return mrz.dateOfBirth.has_value() && mrz.expiryDate.has_value() && !mrz.documentNumber.empty();
}

// ---- property storage ---------------------------------------------------------------------------

std::optional<std::string> NFCPropertyStorage::qrCodeFromScan() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return qrCodeFromScan_;
}
bool NFCPropertyStorage::hasTriggeredAutoNFC() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hasTriggeredAutoNFC_;
}
bool NFCPropertyStorage::isNFCInProgress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return isNFCInProgress_;
}
int NFCPropertyStorage::nfcRetryCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return nfcRetryCount_;
}
std::optional<std::string> NFCPropertyStorage::cachedMRZKey() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cachedMRZKey_;
}
void NFCPropertyStorage::setQRCodeFromScan(std::optional<std::string> text) {
    std::lock_guard<std::mutex> lock(mutex_);
    qrCodeFromScan_ = std::move(text);
}
void NFCPropertyStorage::markAutoNFCTriggered() {
    std::lock_guard<std::mutex> lock(mutex_);
    hasTriggeredAutoNFC_ = true;
}
void NFCPropertyStorage::setInProgress(bool value) {
    std::lock_guard<std::mutex> lock(mutex_);
    isNFCInProgress_ = value;
}
// Because the test and the set happen under one lock, only one of two racing callers gets true;
// startNFCFlow uses this to turn away a second attempt while one runs.
bool NFCPropertyStorage::beginAttemptIfIdle() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isNFCInProgress_) return false;
    isNFCInProgress_ = true;
    return true;
}
void NFCPropertyStorage::incrementRetryCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++nfcRetryCount_;
}
void NFCPropertyStorage::resetRetryCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    nfcRetryCount_ = 0;
}
void NFCPropertyStorage::setCachedMRZKey(std::string key) {
    std::lock_guard<std::mutex> lock(mutex_);
    cachedMRZKey_ = std::move(key);
}
void NFCPropertyStorage::clearCachedMRZKey() {
    std::lock_guard<std::mutex> lock(mutex_);
    cachedMRZKey_.reset();
}
// Returning the auto-NFC flag to false is what lets handleViewDidAppear start a read on its own
// again after a reset.
void NFCPropertyStorage::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    qrCodeFromScan_.reset();
    hasTriggeredAutoNFC_ = false;
    isNFCInProgress_ = false;
    nfcRetryCount_ = 0;
    cachedMRZKey_.reset();
}

// ---- injection ----------------------------------------------------------------------------------

NFCSectionInjection::NFCSectionInjection(std::optional<MRZResult> mrz, bool sendViewState) {
    // The full flow is fixed here by whether an MRZ was passed in; setMRZResult never changes
    // isFullFlow_ later.
    isFullFlow_ = mrz.has_value();
    // The number is copied before the move below and never changes afterwards; handleMRZResult
    // compares later scans against it.
    if (mrz) expectedDocumentNumber_ = mrz->documentNumber;
    mrzResult_ = std::move(mrz);
    if (sendViewState) {
        // The && short-circuits, so *mrzResult_ is read only in the full flow, where it holds a
        // value. A full-flow MRZ that is ready for a chip read opens on idleNFC; every other case
        // opens on idleMRZ.
        currentViewState_.send(isFullFlow_ && isReadyForChipRead(*mrzResult_) ? NFCViewState::idleNFC
                                                                                : NFCViewState::idleMRZ);
    }
}

std::shared_ptr<NFCSectionInjection> NFCSectionInjection::create(std::optional<MRZResult> mrz,
                                                                 std::optional<std::string> qrCode) {
    // The object is built with new because the constructor is private. It must be owned by a
    // shared_ptr before setupDocumentReader runs, or weak_from_this returns an empty pointer.
    std::shared_ptr<NFCSectionInjection> injection(new NFCSectionInjection(std::move(mrz), true));
    injection->setupDocumentReader();
    if (qrCode) {
        std::weak_ptr<NFCPropertyStorage> storage = injection->propertyStorage_;
        // The QR text is stored on a later main-queue turn, not during this call, so
        // qrCodeFromScan stays empty until that turn runs.
        platform::MainQueue::shared().async([storage, qrCode] {
            if (auto s = storage.lock()) s->setQRCodeFromScan(qrCode);
        });
    }
    return injection;
}

std::shared_ptr<NFCSectionInjection> NFCSectionInjection::create() {
    std::shared_ptr<NFCSectionInjection> injection(new NFCSectionInjection(std::nullopt, false));
    injection->setupDocumentReader();
    return injection;
}

NFCSectionInjection::~NFCSectionInjection() {
    documentReaderV2.reset();
    std::cout << "🧹 [NFC] NFCSectionInjection deallocated\n";
}

std::optional<MRZResult> NFCSectionInjection::mrzResult() const {
    std::lock_guard<std::mutex> lock(mrzMutex_);
    return mrzResult_;
}

void NFCSectionInjection::setMRZResult(std::optional<MRZResult> mrz) {
    std::lock_guard<std::mutex> lock(mrzMutex_);
    mrzResult_ = std::move(mrz);
}

void NFCSectionInjection::setupDocumentReader() {
    // Each call builds a new idCardVN reader and replaces the previous one; resetForCleanup relies
    // on this to get a fresh reader.
    documentReaderV2 = DocumentReaderV2::create(TVXCoreNFCDocumentType::idCardVN);
    Log::minimumLevel = 2;
    std::weak_ptr<NFCSectionInjection> weak = weak_from_this();
    // The hook holds the injection weakly, so the reader does not keep it alive.
    // sessionDismissalHandler is read only when the hook fires, so a reader built later still
    // reaches the handler that NFCPresenter::create set.
    documentReaderV2->sessionDidDismissHandler = [weak] {
        auto self = weak.lock();
        if (self && self->sessionDismissalHandler) self->sessionDismissalHandler();
    };
}

void NFCSectionInjection::startNFCReading(const std::string& mrzKey, ReadCompletion completion) {
    using ReadResult = Result<std::shared_ptr<DocumentModel>, CoreNFCError>;
    // fail publishes the failed state before it calls the completion, so a completion that reads
    // currentState already sees failed.
    auto fail = [this, &completion](CoreNFCError error) {
        currentState.send(NFCSessionState::failed(error));
        completion(ReadResult::failure(std::move(error)));
    };
    // The order of checks decides which error wins: without NFC support the key is never examined,
    // and an empty key fails before the state moves to reading.
    if (!platform::tagReaderSessionReadingAvailable()) return fail(CoreNFCError(CoreNFCError::Case::nfcNotSupported));
    if (mrzKey.empty()) return fail(CoreNFCError(CoreNFCError::Case::invalidMRZKey));
    currentState.send(NFCSessionState::reading());
    // This failure comes after reading was published, so observers see reading followed by failed.
    if (!documentReaderV2) {
        return fail(CoreNFCError(CoreNFCError::Case::unknownError, "DocumentReaderV2 not initialized"));
    }
    std::weak_ptr<NFCSectionInjection> weak = weak_from_this();
    // The callback holds the injection weakly. If the step is gone, no state is published, but the
    // completion still runs with the outcome.
    documentReaderV2->readDocument(
        mrzKey, nullptr, [weak, completion = std::move(completion)](Result<std::shared_ptr<DocumentModel>> outcome) {
            auto self = weak.lock();
            if (outcome.ok()) {
                if (self) self->currentState.send(NFCSessionState::completed());
                return completion(ReadResult::success(outcome.value()));
            }
            // Reader errors are converted to CoreNFCError here, before they reach the presenter's
            // failAttempt.
            CoreNFCError mapped = NFCErrorMapper::map(outcome.error());
            if (mapped.kind() == CoreNFCError::Case::unsupportedTag) {
                std::cout << "NFC invalid document: unsupported tag\n";
            } else if (mapped.kind() == CoreNFCError::Case::tagNotValid) {
                std::cout << "NFC invalid document: tag not valid\n";
            }
            if (self) self->currentState.send(NFCSessionState::failed(mapped));
            completion(ReadResult::failure(mapped));
        });
}

void NFCSectionInjection::completeFlow(const std::shared_ptr<DocumentModel>& model,
                                       const std::optional<TVXNFCResponse>& response) {
    if (!onFlowComplete_) return;
    std::optional<TVXChipDocument> document;
    // A null model still calls the handler, with no document but with the response.
    if (model) document = TVXChipDocument{model->additionalImage, model->chipData};
    onFlowComplete_(document, response);
}

void NFCSectionInjection::viewDidAppear() {
    if (presenter) presenter->handleViewDidAppear();
}

void NFCSectionInjection::handleMRZTap(std::shared_ptr<UIViewController> from) {
    if (!from) return;
    // Clearing the key first makes startNFCFlow derive a key from the new scan instead of reusing
    // the old one.
    propertyStorage_->clearCachedMRZKey();
    std::weak_ptr<NFCPresenter> weakPresenter = presenter;
    {
        auto scanner = MRZScannerVC::create();
        // Both scanner callbacks post to the main queue and hold the presenter weakly, so a result
        // that arrives after the presenter is gone is dropped.
        scanner->onResult = [weakPresenter](const MRZResult& result) {
            platform::MainQueue::shared().async([weakPresenter, result] {
                if (auto p = weakPresenter.lock()) p->handleMRZResult(result);
            });
        };
        scanner->onError = [weakPresenter](const ErrorPtr& error) {
            platform::MainQueue::shared().async([weakPresenter, error] {
                if (auto p = weakPresenter.lock()) p->handleMRZError(error);
            });
        };
        scanner->modalPresentationStyle = platform::UIModalPresentationStyle::overFullScreen;
        from->present(scanner, true, nullptr);
    }
}

void NFCSectionInjection::handleNFCTap() {
    if (presenter) presenter->handleNFCTap();
}

void NFCSectionInjection::setPresentingViewController(const std::shared_ptr<UIViewController>& screen) {
    if (presenter) presenter->presentingViewController = screen;
}

void NFCSectionInjection::resetForCleanup() {
    // The MRZ is cleared at once, but the key and storage clears wait for main-queue turns; until
    // they run, the old cached key can still be read.
    setMRZResult(std::nullopt);
    std::weak_ptr<NFCPropertyStorage> storage = propertyStorage_;
    platform::MainQueue::shared().async([storage] {
        if (auto s = storage.lock()) s->clearCachedMRZKey();
    });
    currentState.send(NFCSessionState::idle());
    // The old reader is dropped and a new one is built, so the next attempt does not reuse the
    // previous reader.
    documentReaderV2.reset();
    setupDocumentReader();
    platform::MainQueue::shared().async([storage] {
        if (auto s = storage.lock()) s->reset();
    });
    currentViewState_.send(NFCViewState::idleMRZ);
}

}  // namespace tvx
