#pragma once
// DG2 (the facial record and its encoded face image) and DG7 (displayed signature or mark).

#include <cstdint>

#include "nfc/lds/data_group.h"

namespace tvx {

class DataGroup2 : public DataGroup {
public:
    std::int64_t nrImages() const { return nrImages_; }
    std::int64_t versionNumber() const { return versionNumber_; }
    std::int64_t lengthOfRecord() const { return lengthOfRecord_; }
    std::int64_t numberOfFacialImages() const { return numberOfFacialImages_; }
    std::int64_t facialRecordDataLength() const { return facialRecordDataLength_; }
    std::int64_t nrFeaturePoints() const { return nrFeaturePoints_; }
    std::int64_t gender() const { return gender_; }
    std::int64_t eyeColor() const { return eyeColor_; }
    std::int64_t hairColor() const { return hairColor_; }
    std::int64_t featureMask() const { return featureMask_; }
    std::int64_t expression() const { return expression_; }
    std::int64_t poseAngle() const { return poseAngle_; }
    std::int64_t poseAngleUncertainty() const { return poseAngleUncertainty_; }
    std::int64_t faceImageType() const { return faceImageType_; }
    std::int64_t imageDataType() const { return imageDataType_; }
    std::int64_t imageWidth() const { return imageWidth_; }
    std::int64_t imageHeight() const { return imageHeight_; }
    std::int64_t imageColorSpace() const { return imageColorSpace_; }
    std::int64_t sourceType() const { return sourceType_; }
    std::int64_t deviceType() const { return deviceType_; }
    std::int64_t quality() const { return quality_; }
    // The encoded face image: JPEG (with a JFIF or Exif header, or none), JPEG 2000 file
    // format or JPEG 2000 codestream.
    const Bytes& imageData() const { return imageData_; }

    // Fills the fields from one ISO/IEC 19794-5 facial record; throws DocumentReadingError.
    void parseFacialRecord(const Bytes& record);

protected:
    friend class DataGroup;
    DataGroup2() = default;
    void parse(const Bytes& data) override;
    void didInitialize() override { setDatagroupType(DataGroupId::DG2); }

private:
    std::int64_t nrImages_ = 0, versionNumber_ = 0, lengthOfRecord_ = 0, numberOfFacialImages_ = 0,
                 facialRecordDataLength_ = 0, nrFeaturePoints_ = 0, gender_ = 0, eyeColor_ = 0, hairColor_ = 0,
                 featureMask_ = 0, expression_ = 0, poseAngle_ = 0, poseAngleUncertainty_ = 0, faceImageType_ = 0,
                 imageDataType_ = 0, imageWidth_ = 0, imageHeight_ = 0, imageColorSpace_ = 0, sourceType_ = 0,
                 deviceType_ = 0, quality_ = 0;
    Bytes imageData_;
};

class DataGroup7 : public DataGroup {
public:
    const Bytes& imageData() const { return imageData_; }

protected:
    friend class DataGroup;
    DataGroup7() = default;
    void parse(const Bytes& data) override;

private:
    Bytes imageData_;
};

// True when the bytes start like an encoded image ICAO allows for the face: JPEG (SOI
// followed by any marker: JFIF, Exif or none), JPEG 2000 signature box or codestream.
bool isFaceImageFormat(ByteView image);

}  // namespace tvx
