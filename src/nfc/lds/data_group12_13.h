/*
 * Declares DG12, which fills optional text and image fields from tagged elements, and DG13. DG13
 * parses nothing and only changes how lengths are read from the stored file.
 */
#pragma once
// DG12 (additional document details) and DG13 (issuer's optional details, kept as read).

#include <optional>
#include <string>

#include "nfc/lds/data_group.h"

namespace tvx {

// Text fields are none when their tag is absent or the value is not UTF-8; frontImage and
// rearImage hold the element bytes unchanged.
class DataGroup12 : public DataGroup {
public:
    const std::optional<std::string>& issuingAuthority() const { return issuingAuthority_; }
    // Either the upper-case hex of a four-byte value or the value read as text.
    const std::optional<std::string>& dateOfIssue() const { return dateOfIssue_; }
    const std::optional<std::string>& otherPersonsDetails() const { return otherPersonsDetails_; }
    const std::optional<std::string>& endorsementsOrObservations() const { return endorsementsOrObservations_; }
    const std::optional<std::string>& taxOrExitRequirements() const { return taxOrExitRequirements_; }
    const std::optional<Bytes>& frontImage() const { return frontImage_; }
    const std::optional<Bytes>& rearImage() const { return rearImage_; }
    const std::optional<std::string>& personalizationTime() const { return personalizationTime_; }
    const std::optional<std::string>& personalizationDeviceSerialNr() const { return personalizationDeviceSerialNr_; }

protected:
    friend class DataGroup;
    DataGroup12() = default;
    void parse(const Bytes& data) override;

private:
    std::optional<std::string> issuingAuthority_, dateOfIssue_, otherPersonsDetails_, endorsementsOrObservations_,
        taxOrExitRequirements_;
    std::optional<Bytes> frontImage_, rearImage_;
    std::optional<std::string> personalizationTime_, personalizationDeviceSerialNr_;
};

// Accepts any DG13: its length is one byte, capped at what the file holds.
class DataGroup13 : public DataGroup {
protected:
    friend class DataGroup;
    DataGroup13() = default;
    // Reads one length byte at pos and advances by one; a pos outside the file throws
    // CannotDecodeASN1Length.
    std::int64_t readNextLength() override;
};

}  // namespace tvx
