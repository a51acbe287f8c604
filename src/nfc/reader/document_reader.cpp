/*
 * Runs one chip read through a freshly created passport reader and turns its result into a
 * DocumentModel. readDocument installs a per-read guard, starts the reader and moves its answer
 * onto the main queue, where the guard and a one-shot completion slot let only the first answer
 * through. buildDocumentModel then parses the known data groups and the SOD, and copies the face
 * image, the SOD verification record and the active and chip authentication results into the
 * model.
 */
#include "nfc/reader/document_reader.h"

#include <iostream>

#include "nfc/lds/com_dg1.h"
#include "nfc/lds/data_group11.h"
#include "nfc/lds/data_group12_13.h"
#include "nfc/lds/data_group14_15.h"
#include "nfc/lds/data_group2_7.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/base64.h"

namespace tvx {

namespace {

using ModelResult = Result<std::shared_ptr<DocumentModel>>;

// The error delivered when the DocumentReaderV2 was released before the reader answered.
ErrorPtr unexpected() {
    return std::make_shared<const TVXCoreNFCError>(TVXCoreNFCError::withReason(TVXCoreNFCError::Case::unexpectedError, std::nullopt));
}

template <class T>
std::shared_ptr<DataGroup> parseGroup(const Bytes& bytes) {
    return DataGroup::create<T>(bytes);
}

}  // namespace

std::shared_ptr<DocumentReaderV2> DocumentReaderV2::create(TVXCoreNFCDocumentType documentType) {
    // Built with new because the constructor is private; ownership by a shared_ptr is what lets
    // readDocument call weak_from_this.
    return std::shared_ptr<DocumentReaderV2>(new DocumentReaderV2(documentType));
}

DocumentReaderV2::DocumentReaderV2(TVXCoreNFCDocumentType documentType)
    : documentType(documentType), continuationState(std::make_shared<ContinuationStateActor>()) {}

// Example with tag 0x91: a 65-byte value encodes as 91 41 followed by the value, 67 bytes in all;
// a 200-byte value gets 91 81 C8; a 300-byte value gets 91 82 01 2C.
Bytes encodeBERTLV(std::uint8_t tag, ByteView value) {
    Bytes out{tag};
    const std::size_t n = value.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n & 0xFF));
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

void DocumentReaderV2::readDocument(const std::string& key, CustomDisplayMessage customDisplayMessage,
                                    Completion completion) {
    mrzKey = key;
    passportReader = TVXCoreNFCPassportReader::create(key, documentType);  // the previous reader ends here

    const ReadingStep ready = ReadingStep::of(ReadingStep::Kind::readyToScan);
    std::optional<std::string> initialPrompt;
    // A custom callback returning nullopt, or no callback at all, falls back to the reader's
    // default text for the ready step.
    if (customDisplayMessage) initialPrompt = customDisplayMessage(ready);
    if (!initialPrompt) initialPrompt = TVXCoreNFCPassportReader::stepMessage(ready, documentType);

    // One guard per read, so that a late answer of an earlier read cannot use up this one.
    auto guard = std::make_shared<ContinuationStateActor>();
    // Stored as the latest guard and reset before the reader starts, so every read begins
    // unresumed.
    continuationState = guard;
    guard->reset();

    // Held in a shared slot so the copyable lambdas can share one completion; the first delivery
    // empties it, and any later run finds it null and returns.
    auto deliver = std::make_shared<Completion>(std::move(completion));
    // The weak reference keeps the reader's callbacks from keeping this object alive; if it is
    // released, the read still completes, with the unexpected error.
    std::weak_ptr<DocumentReaderV2> weak = weak_from_this();
    auto reader = passportReader;

    // The result goes out one main-queue turn after the reader's completion; the dismissal
    // takes the same extra turn so that it still follows the result.
    reader->setSessionDidInvalidateHandler([weak] {
        platform::MainQueue::shared().async([weak] {
            auto self = weak.lock();
            if (self && self->sessionDidDismissHandler) self->sessionDidDismissHandler();
        });
    });
    reader->start(initialPrompt, nullptr, [weak, guard, deliver](TVXCoreNFCPassportReader::ReadResult result) {
        // The reader answers on the main queue (or at once when reading is unavailable); the
        // result is handed on in a task of its own on the main queue.
        auto shared = std::make_shared<TVXCoreNFCPassportReader::ReadResult>(std::move(result));
        platform::MainQueue::shared().async([weak, guard, deliver, shared] {
            // tryResume succeeds once per guard; any later answer carrying the same guard is
            // logged and dropped.
            if (!guard->tryResume()) {
                std::cout << "DocumentReaderV2: Ignoring duplicate callback, already resumed" << std::endl;
                return;
            }
            auto done = std::move(*deliver);
            *deliver = nullptr;
            if (!done) return;
            auto self = weak.lock();
            if (!self) return done(ModelResult::failure(unexpected()));
            // A reader error is passed on wrapped as a PassportError; only a successful read
            // builds a model.
            if (!shared->ok()) return done(ModelResult::failure(std::make_shared<const PassportError>(shared->error())));
            done(ModelResult::success(buildDocumentModel(shared->value())));
        });
    });
}

std::shared_ptr<DocumentModel> DocumentReaderV2::buildDocumentModel(const TVXCoreNFCPassportReader::PassportData& data) {
    auto model = std::make_shared<DocumentModel>();
    struct Entry {
        int number;
        DataGroupId id;
        std::shared_ptr<DataGroup> (*parse)(const Bytes&);
    };
    // Only these eight groups are parsed; any other group in rawDataGroups is ignored, and
    // dataGroupsAvailable follows this table's order.
    static const Entry entries[] = {
        {1, DataGroupId::DG1, &parseGroup<DataGroup1>},   {2, DataGroupId::DG2, &parseGroup<DataGroup2>},
        {7, DataGroupId::DG7, &parseGroup<DataGroup7>},   {11, DataGroupId::DG11, &parseGroup<DataGroup11>},
        {12, DataGroupId::DG12, &parseGroup<DataGroup12>}, {13, DataGroupId::DG13, &parseGroup<DataGroup13>},
        {14, DataGroupId::DG14, &parseGroup<DataGroup14>}, {15, DataGroupId::DG15, &parseGroup<DataGroup15>},
    };
    for (const auto& entry : entries) {
        auto raw = data.rawDataGroups.find(entry.number);
        if (raw == data.rawDataGroups.end()) continue;
        std::shared_ptr<DataGroup> group;
        try {
            group = entry.parse(raw->second);
        } catch (const std::exception& error) {
            std::cout << "DocumentReaderV2: Failed to parse DG" << entry.number << ": " << error.what() << std::endl;
            continue;
        }
        group->setDatagroupType(entry.id);
        model->dataGroupsRead[entry.id] = group;
        model->dataGroupsAvailable.push_back(entry.id);
    }

    // A failure to parse the SOD is logged and is not fatal: the model has no SOD entry, but the
    // verification outcome computed during the read is still recorded below.
    try {
        auto sod = DataGroup::create<SOD>(data.sodRawData);
        sod->pkcs7CertificateData = sod->body();
        sod->setDatagroupType(DataGroupId::SOD);
        model->dataGroupsRead[DataGroupId::SOD] = sod;
    } catch (const std::exception& error) {
        std::cout << "DocumentReaderV2: Failed to parse SOD: " << error.what() << std::endl;
    }

    // The face the read decoded, so that nothing decodes it again on the main queue.
    if (data.decodedFaceImage) model->setFaceImage(*data.decodedFaceImage);

    // Set unconditionally: every built model reports BAC as succeeded and PACE as not done.
    model->BACStatus = DocumentAuthenticationStatus::success;
    model->PACEStatus = DocumentAuthenticationStatus::notDone;
    // What the security object's check found (signature verdict, hash comparison) is kept.
    if (data.sodVerification) recordVerification(*model, *data.sodVerification);

    if (data.activeAuthResult) {
        model->challenge = platform::base64Encode(data.activeAuthResult->challenge);
        model->aAResult = platform::base64Encode(data.activeAuthResult->signature);
    }
    if (data.chipAuthResult) {
        // The ephemeral public key is wrapped in a tag 0x91 TLV before base64 encoding.
        model->eACCAResult = platform::base64Encode(encodeBERTLV(0x91, data.chipAuthResult->ephemeralPublicKey));
    }
    return model;
}

}  // namespace tvx
