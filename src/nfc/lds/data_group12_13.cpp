/*
 * Parses DG12 with the same skip-the-tag-list loop as DG11, keeping text as UTF-8 and the two
 * images as raw bytes. DG13 replaces the length reader so that any length byte is accepted and
 * capped to the file.
 */
#include "nfc/lds/data_group12_13.h"

#include "nfc/chip/chip_log.h"
#include "nfc/chip/document_reading_error.h"

namespace tvx {

void DataGroup12::parse(const Bytes& data) {
    if (readNextTag() != 0x5C) throw DocumentReadingError(DocumentReadingError::Kind::InvalidResponse);
    readValue(readNextLength());
    do {
        const std::int64_t tag = readNextTag();
        Bytes value = readValue(readNextLength());
        switch (tag) {
            case 0x5F19: issuingAuthority_ = utf8Text(value); break;
            case 0x5F1B: endorsementsOrObservations_ = utf8Text(value); break;
            case 0x5F1C: taxOrExitRequirements_ = utf8Text(value); break;
            case 0x5F55: personalizationTime_ = utf8Text(value); break;
            case 0x5F56: personalizationDeviceSerialNr_ = utf8Text(value); break;
            case 0x5F1D: frontImage_ = std::move(value); break;
            case 0x5F1E: rearImage_ = std::move(value); break;
            case 0x5F26:
                // A four-byte value becomes upper-case hex, so 20 19 07 01 gives "20190701";
                // values of any other size are read as UTF-8 text.
                dateOfIssue_ = value.size() == 4 ? std::optional<std::string>(platform::toHexUpper(value)) : utf8Text(value);
                break;
            default: break;
        }
    } while (pos() < static_cast<std::int64_t>(data.size()));
}

std::int64_t DataGroup13::readNextLength() {
    const auto size = static_cast<std::int64_t>(data().size());
    if (pos() < 0 || pos() >= size) throw DocumentReadingError(DocumentReadingError::Kind::CannotDecodeASN1Length);
    const std::int64_t length = byteToInt(data()[static_cast<std::size_t>(pos())]);
    setPos(pos() + 1);
    // The single byte is the length even when it is 0x81 or 0x82. It is capped at what is left:
    // with a 10-byte file and pos 2 after the read, a byte of 5 gives 5 and a byte of 20 gives 8.
    return pos() + length < size ? length : size - pos();
}

}  // namespace tvx
