/*
 * Provides the DataGroupId name and ordinal helpers and the TLV cursor shared by every data group.
 * initialize stores the raw file, moves the cursor past the outer tag and length, and keeps the
 * rest as the body. It then calls the subclass's parse, which reads inner elements with
 * readNextTag, readNextLength and readValue, and finally calls didInitialize.
 */
#include "nfc/lds/data_group.h"

#include <algorithm>

#include "nfc/chip/chip_log.h"
#include "nfc/chip/document_reading_error.h"
#include "platform/foundation/utf8.h"

namespace tvx {

using Kind = DocumentReadingError::Kind;

namespace data_group_id {

// The order here defines ordinal: COM is 0, DG1 to DG16 are 1 to 16, SOD is 17 and Unknown is 18.
const std::array<DataGroupId, 19>& allCases() {
    static const std::array<DataGroupId, 19> cases = {
        DataGroupId::COM,  DataGroupId::DG1,  DataGroupId::DG2,  DataGroupId::DG3,  DataGroupId::DG4,
        DataGroupId::DG5,  DataGroupId::DG6,  DataGroupId::DG7,  DataGroupId::DG8,  DataGroupId::DG9,
        DataGroupId::DG10, DataGroupId::DG11, DataGroupId::DG12, DataGroupId::DG13, DataGroupId::DG14,
        DataGroupId::DG15, DataGroupId::DG16, DataGroupId::SOD,  DataGroupId::Unknown};
    return cases;
}

std::optional<DataGroupId> fromRawValue(int value) {
    for (DataGroupId id : allCases())
        if (static_cast<int>(id) == value) return id;
    return std::nullopt;
}

int ordinal(DataGroupId id) {
    const auto& cases = allCases();
    return static_cast<int>(std::find(cases.begin(), cases.end(), id) - cases.begin());
}

std::string getName(DataGroupId id) {
    switch (id) {
        case DataGroupId::COM: return "COM";
        case DataGroupId::SOD: return "SOD";
        case DataGroupId::Unknown: return "Unknown";
        // Numbered groups take their name from the ordinal; DG14 has ordinal 14 and so gives
        // "DG14".
        default: return "DG" + std::to_string(ordinal(id));
    }
}

DataGroupId getIDFromName(const std::string& name) {
    for (DataGroupId id : allCases())
        if (getName(id) == name) return id;
    return DataGroupId::Unknown;
}

}  // namespace data_group_id

void DataGroup::initialize(Bytes data) {
    data_ = std::move(data);
    // The outer tag is taken as one byte. Empty data throws before any length is read.
    pos_ = 1;
    if (data_.empty()) throw DocumentReadingError(Kind::CannotDecodeASN1Length);
    readNextLength();
    // The start is clamped so that a length field reaching the end gives an empty body instead of
    // an iterator past the end.
    body_.assign(data_.begin() + std::min<std::int64_t>(pos_, static_cast<std::int64_t>(data_.size())), data_.end());
    // parse runs only after pos_ has passed the outer header, so subclasses read their first inner
    // tag from there.
    parse(data_);
    didInitialize();
}

void DataGroup::parse(const Bytes&) {}

std::int64_t DataGroup::readNextTag() {
    const auto size = static_cast<std::int64_t>(data_.size());
    if (pos_ < 0 || pos_ >= size) throw DocumentReadingError(Kind::TagNotValid);
    const std::uint8_t first = data_[static_cast<std::size_t>(pos_)];
    // Low five bits all set mean a two-byte tag: 0x5F followed by 0x1F reads as 0x5F1F.
    if ((first & 0x1F) == 0x1F) {
        if (pos_ + 1 >= size) throw DocumentReadingError(Kind::TagNotValid);
        const std::int64_t tag = (first << 8) | data_[static_cast<std::size_t>(pos_ + 1)];
        pos_ += 2;
        return tag;
    }
    pos_ += 1;
    return first;
}

std::int64_t DataGroup::readNextLength() {
    const auto size = static_cast<std::int64_t>(data_.size());
    const std::int64_t start = std::clamp<std::int64_t>(pos_, 0, size);
    // The cursor is clamped to the data first, and at most four bytes are handed to
    // decodeASN1Length.
    const std::int64_t end = std::min(start + 4, size);
    const auto [length, fieldSize] =
        decodeASN1Length(ByteView(data_).subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    pos_ = start + fieldSize;
    return length;
}

Bytes DataGroup::readValue(std::int64_t length) {
    const auto size = static_cast<std::int64_t>(data_.size());
    // The check is written as length > size - pos_ rather than pos_ + length > size, so a huge
    // length cannot overflow the sum.
    if (length < 0 || pos_ < 0 || pos_ > size || length > size - pos_) throw DocumentReadingError(Kind::InvalidASN1Value);
    Bytes value(data_.begin() + pos_, data_.begin() + pos_ + length);
    pos_ += length;
    return value;
}

Bytes DataGroup::hash(const std::string& algorithm) const {
    // The digest covers the whole file, outer tag and length included; an unrecognised name gives
    // empty bytes.
    if (algorithm == "SHA1") return sha1Digest(data_);
    if (algorithm == "SHA224") return sha224Digest(data_);
    if (algorithm == "SHA256") return sha256Digest(data_);
    if (algorithm == "SHA384") return sha384Digest(data_);
    if (algorithm == "SHA512") return sha512Digest(data_);
    return {};
}

std::optional<std::string> utf8Text(ByteView bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (!platform::isValidUtf8(text)) return std::nullopt;
    return text;
}

}  // namespace tvx
