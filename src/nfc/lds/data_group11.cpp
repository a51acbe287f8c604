/*
 * Parses DG11 by checking the leading 0x5C element and skipping its value. It then reads
 * tag-length-value elements until the position reaches the size of the bytes passed in. Each known
 * tag's value is kept as UTF-8 text in the matching field, and unknown tags are skipped.
 */
#include "nfc/lds/data_group11.h"

#include "nfc/chip/document_reading_error.h"

namespace tvx {

void DataGroup11::parse(const Bytes& data) {
    if (readNextTag() != 0x5C) throw DocumentReadingError(DocumentReadingError::Kind::InvalidResponse);
    readValue(readNextLength());
    do {
        const std::int64_t tag = readNextTag();
        // Bytes that are not valid UTF-8 store none over the field, and a repeated tag overwrites
        // the earlier value.
        const std::optional<std::string> text = utf8Text(readValue(readNextLength()));
        switch (tag) {
            case 0x5F0E: fullName_ = text; break;
            case 0x5F10: personalNumber_ = text; break;
            case 0x5F2B: dateOfBirth_ = text; break;
            case 0x5F11: placeOfBirth_ = text; break;
            case 0x5F42: address_ = text; break;
            case 0x5F12: telephone_ = text; break;
            case 0x5F13: profession_ = text; break;
            case 0x5F14: title_ = text; break;
            case 0x5F15: personalSummary_ = text; break;
            case 0x5F16: proofOfCitizenship_ = text; break;
            case 0x5F17: tdNumbers_ = text; break;
            case 0x5F18: custodyInfo_ = text; break;
            default: break;
        }
    } while (pos() < static_cast<std::int64_t>(data.size()));
}

}  // namespace tvx
