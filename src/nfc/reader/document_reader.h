#pragma once
// The object through which the NFC step reads one document chip: a fresh reader per read, one
// result per read, delivered on the main queue, and the reader's raw outcome turned into the
// chip result model.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "nfc/lds/document_model.h"
#include "nfc/reader/passport_reader.h"
#include "nfc/reader/reader_state.h"

namespace tvx {

class DocumentReaderV2 : public std::enable_shared_from_this<DocumentReaderV2> {
public:
    using ReadingStep = TVXCoreNFCPassportReader::ReadingStep;
    using CustomDisplayMessage = std::function<std::optional<std::string>(const ReadingStep&)>;
    using Completion = std::function<void(Result<std::shared_ptr<DocumentModel>>)>;

    static std::shared_ptr<DocumentReaderV2> create(TVXCoreNFCDocumentType documentType);

    // Reads one chip. `completion` runs exactly once, on the main queue, with the model or the
    // error: a PassportError of the reader, or TVXCoreNFCError `unexpectedError` when this
    // object was released during the read.
    void readDocument(const std::string& mrzKey, CustomDisplayMessage customDisplayMessage, Completion completion);

    std::shared_ptr<TVXCoreNFCPassportReader> passportReader;
    std::string mrzKey;
    const TVXCoreNFCDocumentType documentType;
    std::function<void()> sessionDidDismissHandler;
    // The guard of the latest read; each read gets its own.
    std::shared_ptr<ContinuationStateActor> continuationState;

    static std::shared_ptr<DocumentModel> buildDocumentModel(const TVXCoreNFCPassportReader::PassportData& data);

private:
    explicit DocumentReaderV2(TVXCoreNFCDocumentType documentType);
};

// Tag byte, length (one byte below 128, 0x81 and one byte below 256, else 0x82 and two bytes),
// then the value.
Bytes encodeBERTLV(std::uint8_t tag, ByteView value);

}  // namespace tvx
