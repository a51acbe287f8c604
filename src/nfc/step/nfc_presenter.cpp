/*
 * Runs the chip-read side of the NFC step, plus the storage that pairs a finished read with the
 * system sheet's dismissal. A read starts from handleNFCTap, from a fresh scan in handleMRZResult,
 * or once per reset from handleViewDidAppear. Each of these reaches startNFCFlow, which claims the
 * in-progress flag, resolves the key and reads through the injection. In the full flow a
 * successful read is checked against the recognised MRZ; it is then exported to a chip-data
 * dictionary and stored. submitChipData runs only once both the store and the dismissal have
 * happened, and the network answer goes to handleSubmissionSuccess or handleSubmissionFailure.
 */
#include "nfc/step/nfc_presenter.h"

#include <chrono>
#include <iostream>

#include "core/localization.h"
#include "core/session_context.h"
#include "nfc/lds/data_group.h"
#include "nfc/step/nfc_error.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/unicode.h"
#include "platform/foundation/utf8.h"

namespace tvx {

namespace {

// Every deferral below goes through this helper: the task is handed to the main queue's async call
// and is not run here.
void onMain(std::function<void()> task) { platform::MainQueue::shared().async(std::move(task)); }

}  // namespace

// ---- result storage -----------------------------------------------------------------------------

std::shared_ptr<DocumentModel> NFCResultStorage::documentModel() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return documentModel_;
}

std::optional<TVXAnyDictionary> NFCResultStorage::chipData() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return chipData_;
}

std::optional<NFCResultStorage::Read> NFCResultStorage::store(std::shared_ptr<DocumentModel> documentModel,
                                                             TVXAnyDictionary chipData) {
    std::lock_guard<std::mutex> lock(mutex_);
    // When the dismissal came first, the read is handed straight back and nothing is kept, so
    // sheetDismissed cannot hand it out a second time.
    if (sheetGone_) {
        documentModel_.reset();
        chipData_.reset();
        return Read{std::move(documentModel), std::move(chipData)};
    }
    documentModel_ = std::move(documentModel);
    chipData_ = std::move(chipData);
    return std::nullopt;
}

std::optional<NFCResultStorage::Read> NFCResultStorage::sheetDismissed() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The read is released only when both parts are present; a dismissal with nothing stored just
    // sets sheetGone_, and the next store then releases it. Example: store followed by dismissal
    // hands the read out here, while dismissal followed by store hands it out from store.
    if (documentModel_ && chipData_) {
        Read read{std::move(documentModel_), std::move(*chipData_)};
        documentModel_.reset();
        chipData_.reset();
        sheetGone_ = false;
        return read;
    }
    sheetGone_ = true;
    return std::nullopt;
}

void NFCResultStorage::beginAttempt() {
    std::lock_guard<std::mutex> lock(mutex_);
    documentModel_.reset();
    chipData_.reset();
    sheetGone_ = false;
}

// Unlike beginAttempt, this leaves sheetGone_ unchanged.
void NFCResultStorage::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    documentModel_.reset();
    chipData_.reset();
}

// ---- presenter ----------------------------------------------------------------------------------

std::shared_ptr<NFCPresenter> NFCPresenter::create(const std::shared_ptr<NFCSectionInjection>& injection,
                                                   std::shared_ptr<TVXNFCUsecaseProtocol> usecaseNetwork) {
    std::shared_ptr<NFCPresenter> presenter(new NFCPresenter(injection));
    presenter->usecaseNetwork = std::move(usecaseNetwork);
    std::weak_ptr<NFCPresenter> weak = presenter;
    if (injection) {
        // The handler holds the presenter weakly, so a dismissal after the presenter is gone is
        // ignored.
        injection->sessionDismissalHandler = [weak] {
            if (auto self = weak.lock()) self->handleSessionDismissal();
        };
    }
    return presenter;
}

void NFCPresenter::handleViewDidAppear() {
    std::weak_ptr<NFCPresenter> weak = weak_from_this();
    onMain([weak] {
        auto self = weak.lock();
        auto injection = self ? self->injection() : nullptr;
        if (!injection) return;
        auto storage = injection->propertyStorage();
        // Auto-start happens only in the full flow, and once per reset: the flag is set before the
        // tap is queued, so a second appearance finds it set and stops.
        if (!injection->isFullFlow() || storage->hasTriggeredAutoNFC()) return;
        storage->markAutoNFCTriggered();
        onMain([weak] {
            if (auto presenter = weak.lock()) presenter->handleNFCTap();
        });
    });
}

void NFCPresenter::handleNFCTap() {
    auto injection = this->injection();
    if (!injection) return;
    auto mrz = injection->mrzResult();
    // Without an MRZ that is ready for a chip read, the tap does nothing and shows no error.
    if (!mrz || !isReadyForChipRead(*mrz)) return;
    std::weak_ptr<NFCPresenter> weak = weak_from_this();
    // The MRZ is copied into the task, so a later setMRZResult does not change what this attempt
    // reads.
    onMain([weak, mrz] {
        if (auto self = weak.lock()) self->startNFCFlow(*mrz);
    });
}

void NFCPresenter::startNFCFlow(const MRZResult& mrzResult) {
    auto injection = this->injection();
    if (!injection) return;
    // A second attempt while one runs returns here silently. The flag is cleared in failAttempt,
    // in the submission handlers and by the storage reset.
    if (!injection->propertyStorage()->beginAttemptIfIdle()) return;
    // Clears any read and dismissal left over from an earlier attempt, so neither can be paired
    // with this one.
    resultStorage.beginAttempt();
    auto key = resolveMRZKey(mrzResult);
    // A key error goes down the same path as a read error; since the in-progress flag is already
    // set, failAttempt clears it.
    if (!key.ok()) return failAttempt(NFCErrorMapper::map(key.error()));
    const std::string mrzKey = key.value();
    std::weak_ptr<NFCPresenter> weak = weak_from_this();
    injection->startNFCReading(mrzKey, [weak, mrzResult, mrzKey](Result<std::shared_ptr<DocumentModel>, CoreNFCError> outcome) {
        auto self = weak.lock();
        if (!self) return;
        if (!outcome.ok()) return self->failAttempt(outcome.error());
        auto model = outcome.value();
        auto injection = self->injection();
        // Only the full flow checks the chip against the MRZ; a standalone read is accepted as
        // read. A mismatch is reported as mrzValidationFailed.
        if (injection && injection->isFullFlow() && !isChipConsistentWithMRZ(*model, mrzResult, mrzKey)) {
            return self->failAttempt(CoreNFCError(CoreNFCError::Case::mrzValidationFailed));
        }
        self->storeRead(model);
    });
}

void NFCPresenter::failAttempt(const CoreNFCError& error) {
    // The flag is cleared at once, while the error handling runs on a later main-queue turn.
    if (auto injection = this->injection()) injection->propertyStorage()->setInProgress(false);
    std::weak_ptr<NFCPresenter> weak = weak_from_this();
    onMain([weak, error] {
        if (auto self = weak.lock()) self->handleReadError(error);
    });
}

void NFCPresenter::storeRead(const std::shared_ptr<DocumentModel>& model) {
    const auto& ids = data_group_id::allCases();
    // Exports every data group id that allCases lists, then copies each entry into a
    // TVXAnyDictionary.
    auto exported = model->chipDataDictionary(std::vector<DataGroupId>(ids.begin(), ids.end()));
    TVXAnyDictionary chipData;
    for (auto& [key, value] : exported) chipData[key] = value;
    // The in-progress flag stays set and the state stays completed: the submission follows the
    // sheet's dismissal, or goes now when the sheet has already gone.
    if (auto ready = resultStorage.store(model, std::move(chipData))) {
        submitChipData(ready->documentModel, std::move(ready->chipData));
    }
}

Result<std::string, ErrorPtr> NFCPresenter::resolveMRZKey(const MRZResult& mrzResult) {
    using R = Result<std::string, ErrorPtr>;
    auto injection = this->injection();
    if (!injection) return R::failure(makeError<CoreNFCError>(CoreNFCError::Case::unknownError, "NFC step is gone"));
    auto storage = injection->propertyStorage();
    // A cached key takes priority over the MRZ passed in; handleMRZTap clears the cache before
    // each new scan.
    if (auto cached = storage->cachedMRZKey()) return R::success(*cached);
    auto key = mrzResult.generateMRZKey();
    // The derivation's error is wrapped as a shared MRZKeyError so that it fits ErrorPtr.
    if (!key.ok()) return R::failure(std::make_shared<const MRZResult::MRZKeyError>(key.error()));
    storage->setCachedMRZKey(key.value());
    return R::success(key.value());
}

std::optional<std::string> NFCPresenter::normalizeMRZText(const std::string& text) {
    // kept holds every non-whitespace code point in upper case; the separately trimmed copy only
    // decides whether the text counts as absent.
    auto points = platform::codePointsLossy(text);
    std::vector<platform::CodePoint> kept;
    for (auto c : points) {
        if (!platform::unicode::isWhitespaceOrNewline(c)) kept.push_back(platform::unicode::toUpper(c));
    }
    // Trimming first and then removing inner whitespace keeps the same characters.
    std::string trimmed;
    {
        std::size_t begin = 0, end = points.size();
        while (begin < end && platform::unicode::isWhitespaceOrNewline(points[begin])) ++begin;
        while (end > begin && platform::unicode::isWhitespaceOrNewline(points[end - 1])) --end;
        trimmed = platform::fromCodePoints(std::vector<platform::CodePoint>(
            points.begin() + static_cast<std::ptrdiff_t>(begin), points.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    // The comparison uses the trimmed text before upper-casing. Example: "  not found " trims to
    // "not found", which does not equal "NOT FOUND", so it yields "NOTFOUND". Only a blank text or
    // exactly "NOT FOUND" gives nullopt.
    if (trimmed.empty() || trimmed == "NOT FOUND") return std::nullopt;
    return platform::fromCodePoints(kept);
}

// Keeps letters and numbers after upper-casing, so "ab-12 3" becomes "AB123".
std::string NFCPresenter::normalizeDocumentNumber(const std::string& text) {
    std::vector<platform::CodePoint> kept;
    for (auto c : platform::codePointsLossy(text)) {
        auto upper = platform::unicode::toUpper(c);
        if (platform::unicode::isLetter(upper) || platform::unicode::isNumber(upper)) kept.push_back(upper);
    }
    return platform::fromCodePoints(kept);
}

std::optional<TVXDate> NFCPresenter::parseChipDate(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    // Digits are gathered from anywhere in the text, the first six are read as YYMMDD and any
    // further digits are ignored. Example: "90-05-12" gives 90, 05, 12, while "19900512" gives
    // month 90 and fails below.
    if (digits.size() < 6) return std::nullopt;
    int yy = std::stoi(digits.substr(0, 2)), mm = std::stoi(digits.substr(2, 2)), dd = std::stoi(digits.substr(4, 2));
    // Two-digit years as the platform's formatter resolves them: within 80 years before and 20
    // years after today.
    using namespace std::chrono;
    const int thisYear = int(year_month_day(floor<days>(system_clock::now())).year());
    // Example: if the current year is C*100+25, yy 50 first gives C*100+50, which is more than 20
    // years ahead, so it becomes (C-1)*100+50; yy 40 stays at C*100+40.
    int year = (thisYear / 100) * 100 + yy;
    if (year > thisYear + 20) year -= 100;
    if (year <= thisYear - 80) year += 100;
    year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(mm)), std::chrono::day(unsigned(dd))};
    // An impossible date, such as month 13 or 31 February, is rejected here instead of rolling
    // over.
    if (!date.ok()) return std::nullopt;
    return TVXDate(sys_days(date));
}

// Rebuilds the key from the chip's own number and dates with the same buildMRZKey; a missing or
// unparsable part gives nullopt.
std::optional<std::string> NFCPresenter::mrzKeyFromChip(DocumentModel& model) {
    std::string number = normalizeDocumentNumber(model.documentNumber());
    if (number.empty()) return std::nullopt;
    auto birth = parseChipDate(model.dateOfBirth());
    auto expiry = parseChipDate(model.documentExpiryDate());
    if (!birth || !expiry) return std::nullopt;
    auto key = buildMRZKey(number, *birth, *expiry);
    if (!key.ok()) return std::nullopt;
    return key.value();
}

bool NFCPresenter::isChipConsistentWithMRZ(DocumentModel& model, const MRZResult& mrzResult, const std::string& mrzKey) {
    // First test: the raw recognised lines, joined and normalised, equal the chip's MRZ text, so
    // whitespace and case do not matter. Lines that are missing, blank or different fall through
    // to the key comparison.
    if (mrzResult.rawMRZLines) {
        std::string joined;
        for (const auto& line : *mrzResult.rawMRZLines) joined += line;
        auto recognised = normalizeMRZText(joined);
        if (recognised) {
            auto chip = normalizeMRZText(model.idDocumentMRZ());
            if (chip && *chip == *recognised) return true;
        }
    }
    // A chip key that cannot be built counts as inconsistent.
    auto chipKey = mrzKeyFromChip(model);
    return chipKey && *chipKey == mrzKey;
}

void NFCPresenter::handleMRZResult(const MRZResult& result) {
    auto injection = this->injection();
    if (!injection) return;
    auto screen = presentingViewController.lock();
    // Drops the MRZ, clears the cached key on a later turn and returns the screen to idleMRZ. If
    // the screen still exists, it also shows the localised message.
    auto asksForNewMRZ = [&](const std::string& key) {
        injection->setMRZResult(std::nullopt);
        auto storage = injection->propertyStorage();
        onMain([storage] { storage->clearCachedMRZKey(); });
        injection->currentViewState().send(NFCViewState::idleMRZ);
        if (screen) showErrorPopupAfterDelay(screen, localizedString(key), nullptr);
    };
    if (injection->isFullFlow() && injection->expectedDocumentNumber()) {
        auto expected = normalizeDocumentNumber(*injection->expectedDocumentNumber());
        auto scanned = normalizeDocumentNumber(result.documentNumber);
        // Only runs when both normalised numbers are non-empty; an empty number on either side
        // skips the check. Example: expected "ab 123" and scanned "AB123" match.
        if (!expected.empty() && !scanned.empty() && expected != scanned) return asksForNewMRZ("cannot_verify_card_info");
    }
    // The scan is stored before the readiness check, and asksForNewMRZ clears it again if that
    // check fails.
    injection->setMRZResult(result);
    if (!isReadyForChipRead(result)) return asksForNewMRZ("err_mrz_not_valid");
    injection->currentViewState().send(NFCViewState::idleNFC);
    std::weak_ptr<NFCPresenter> weak = weak_from_this();
    // The read starts after a short delay and looks up the MRZ again at that point, so a reset or
    // a new scan in between decides what gets read.
    platform::MainQueue::shared().asyncAfter(0.2, [weak] {
        auto self = weak.lock();
        auto injection = self ? self->injection() : nullptr;
        if (!injection) return;
        auto mrz = injection->mrzResult();
        if (!mrz || !isReadyForChipRead(*mrz)) return;
        onMain([weak, mrz] {
            if (auto presenter = weak.lock()) presenter->startNFCFlow(*mrz);
        });
    });
}

void NFCPresenter::handleMRZError(const ErrorPtr& error) {
    auto injection = this->injection();
    if (!injection) return;
    // A scanner error is published as a failed state with unknownError; the description is empty
    // when no error object came.
    injection->currentState.send(
        NFCSessionState::failed(CoreNFCError(CoreNFCError::Case::unknownError, error ? error->description() : "")));
    injection->setMRZResult(std::nullopt);
    auto storage = injection->propertyStorage();
    onMain([storage] { storage->clearCachedMRZKey(); });
    injection->currentViewState().send(NFCViewState::idleMRZ);
}

void NFCPresenter::handleSessionDismissal() {
    std::weak_ptr<NFCPresenter> weak = weak_from_this();
    onMain([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Submission happens here only if the read was stored first; otherwise the dismissal is
        // noted and storeRead submits later.
        if (auto ready = self->resultStorage.sheetDismissed()) {
            self->submitChipData(ready->documentModel, std::move(ready->chipData));
        }
    });
}

void NFCPresenter::submitChipData(std::shared_ptr<DocumentModel> documentModel, TVXAnyDictionary chipData) {
    auto injection = this->injection();
    if (!injection || !documentModel) return;
    auto qr = injection->propertyStorage()->qrCodeFromScan();
    // A non-empty QR text is added under "qrcode", and the dictionary is also written back to the
    // model before it is sent.
    if (qr && !qr->empty()) chipData["qrcode"] = *qr;
    documentModel->chipData = chipData;
    std::weak_ptr<NFCPresenter> weak = weak_from_this();
    auto success = [weak, documentModel](TVXNFCResponse response) {
        if (auto self = weak.lock()) self->handleSubmissionSuccess(documentModel, response);
    };
    auto failure = [weak](TVXNetworkError error) {
        if (auto self = weak.lock()) self->handleSubmissionFailure(error);
    };
    auto trace = [](const std::string& line) {
        if (auto session = TVXSession::current()) session->track(line);
    };
    // Without a network use case, the failure path runs at once with missingSessionId.
    if (!usecaseNetwork) return failure(TVXNetworkError::missingSessionId());
    usecaseNetwork->checkChip(std::move(chipData), std::move(success), std::move(failure), std::move(trace));
}

void NFCPresenter::handleSubmissionSuccess(const std::shared_ptr<DocumentModel>& documentModel,
                                           const TVXNFCResponse& response) {
    auto injection = this->injection();
    if (!injection) return;
    auto storage = injection->propertyStorage();
    // The flag and retry counter are cleared on a main-queue turn, while the state changes and the
    // flow completion happen right away.
    onMain([storage] {
        storage->setInProgress(false);
        storage->resetRetryCount();
    });
    injection->currentState.send(NFCSessionState::completed());
    injection->currentViewState().send(NFCViewState::idleMRZ);
    injection->completeFlow(documentModel, response);
}

void NFCPresenter::handleSubmissionFailure(const TVXNetworkError& error) {
    std::weak_ptr<NFCPresenter> weak = weak_from_this();
    onMain([weak, error] {
        auto self = weak.lock();
        if (!self) return;
        // The in-progress flag is cleared in the same turn, just before handleSubmissionError
        // runs.
        if (auto injection = self->injection()) injection->propertyStorage()->setInProgress(false);
        self->handleSubmissionError(error);
    });
}

}  // namespace tvx
