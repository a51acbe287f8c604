/*
 * Parses DG2 down to its first facial record and DG7 down to its first displayed image, and checks
 * the start of a face image. DG2's parse steps through the nested templates with the base tag and
 * length readers. parseFacialRecord then reads the fixed fields by byte count and keeps every byte
 * after them as the image.
 */
#include "nfc/lds/data_group2_7.h"

#include <algorithm>

#include "nfc/chip/chip_log.h"
#include "nfc/chip/document_reading_error.h"

namespace tvx {

using Kind = DocumentReadingError::Kind;

namespace {

bool startsWith(ByteView data, std::initializer_list<std::uint8_t> prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

bool isFaceImageFormat(ByteView image) {
    // JPEG: start-of-image, then the first marker (APP0 JFIF, APP1 Exif, or any other).
    if (image.size() >= 4 && image[0] == 0xFF && image[1] == 0xD8 && image[2] == 0xFF && image[3] >= 0xC0 &&
        image[3] != 0xFF) {
        return true;
    }
    if (startsWith(image, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A})) return true;
    return startsWith(image, {0xFF, 0x4F, 0xFF, 0x51});
}

void DataGroup2::parse(const Bytes&) {
    if (readNextTag() != 0x7F61) throw DocumentReadingError(Kind::InvalidResponse);
    // Only the length is consumed, not the value, so parsing steps into the template rather than
    // over it.
    readNextLength();
    if (readNextTag() != 0x02) throw DocumentReadingError(Kind::InvalidResponse);
    const Bytes instances = readValue(readNextLength());
    if (instances.empty()) throw DocumentReadingError(Kind::InvalidASN1Value);
    // Only the first byte of the count is kept, and templates after the first are never parsed.
    nrImages_ = instances[0];
    if (readNextTag() != 0x7F60) throw DocumentReadingError(Kind::InvalidResponse);
    readNextLength();
    if (readNextTag() != 0xA1) throw DocumentReadingError(Kind::InvalidResponse);
    // The biometric header template is skipped whole.
    readValue(readNextLength());
    const std::int64_t tag = readNextTag();
    if (tag != 0x5F2E && tag != 0x7F2E) throw DocumentReadingError(Kind::InvalidResponse);
    parseFacialRecord(readValue(readNextLength()));
}

void DataGroup2::parseFacialRecord(const Bytes& record) {
    if (!startsWith(record, {0x46, 0x41, 0x43, 0x00})) throw DocumentReadingError(Kind::InvalidResponse);
    std::size_t offset = 4;
    // Big-endian field of `size` bytes at the cursor; a record too short for it is rejected.
    auto field = [&](std::size_t size) {
        // offset never passes record.size(), so this subtraction cannot wrap.
        if (size > record.size() - offset) throw DocumentReadingError(Kind::InvalidResponse);
        const std::int64_t value = bytesToInt(ByteView(record).subspan(offset, size));
        offset += size;
        return value;
    };
    // These fields take 30 bytes after the four-byte magic, leaving the cursor at 34.
    versionNumber_ = field(4);
    lengthOfRecord_ = field(4);
    numberOfFacialImages_ = field(2);
    facialRecordDataLength_ = field(4);
    nrFeaturePoints_ = field(2);
    gender_ = field(1);
    eyeColor_ = field(1);
    hairColor_ = field(1);
    featureMask_ = field(3);
    expression_ = field(2);
    poseAngle_ = field(3);
    poseAngleUncertainty_ = field(3);

    // Each feature point is skipped as eight bytes, and a two-byte count keeps the product small.
    // With 2 points, the image information starts at 50 and the image at 62.
    const std::size_t featurePointBytes = 8 * static_cast<std::size_t>(nrFeaturePoints_);
    if (featurePointBytes > record.size() - offset) throw DocumentReadingError(Kind::InvalidResponse);
    offset += featurePointBytes;
    faceImageType_ = field(1);
    imageDataType_ = field(1);
    imageWidth_ = field(2);
    imageHeight_ = field(2);
    imageColorSpace_ = field(1);
    sourceType_ = field(1);
    deviceType_ = field(2);
    quality_ = field(2);

    const ByteView image = ByteView(record).subspan(offset);
    // The image runs to the end of the record; neither lengthOfRecord nor facialRecordDataLength
    // is checked against it.
    if (image.size() < 4 || !isFaceImageFormat(image)) throw DocumentReadingError(Kind::UnknownImageFormat);
    imageData_.assign(image.begin(), image.end());
}

void DataGroup7::parse(const Bytes&) {
    if (readNextTag() != 0x02) throw DocumentReadingError(Kind::InvalidResponse);
    // The count element is skipped, and the first 5F43 value is kept with no format check.
    readValue(readNextLength());
    if (readNextTag() != 0x5F43) throw DocumentReadingError(Kind::InvalidResponse);
    imageData_ = readValue(readNextLength());
}

}  // namespace tvx
