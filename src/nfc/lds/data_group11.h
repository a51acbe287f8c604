/*
 * Declares DG11, whose parse fills twelve optional text fields and whose didInitialize marks the
 * object as DG11 once parsing is done.
 */
#pragma once
// DG11: additional personal details.

#include <optional>
#include <string>

#include "nfc/lds/data_group.h"

namespace tvx {

// A field is none when its tag never appears or its value is not valid UTF-8; accessors return
// references that live as long as the object.
class DataGroup11 : public DataGroup {
public:
    const std::optional<std::string>& fullName() const { return fullName_; }
    const std::optional<std::string>& personalNumber() const { return personalNumber_; }
    const std::optional<std::string>& dateOfBirth() const { return dateOfBirth_; }
    const std::optional<std::string>& placeOfBirth() const { return placeOfBirth_; }
    const std::optional<std::string>& address() const { return address_; }
    const std::optional<std::string>& telephone() const { return telephone_; }
    const std::optional<std::string>& profession() const { return profession_; }
    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& personalSummary() const { return personalSummary_; }
    const std::optional<std::string>& proofOfCitizenship() const { return proofOfCitizenship_; }
    const std::optional<std::string>& tdNumbers() const { return tdNumbers_; }
    const std::optional<std::string>& custodyInfo() const { return custodyInfo_; }

protected:
    friend class DataGroup;
    // Protected, with DataGroup as a friend, so DataGroup::create can build the object with new
    // before running its parser.
    DataGroup11() = default;
    void parse(const Bytes& data) override;
    void didInitialize() override { setDatagroupType(DataGroupId::DG11); }

private:
    // All start empty and are set only by parse.
    std::optional<std::string> fullName_, personalNumber_, dateOfBirth_, placeOfBirth_, address_, telephone_,
        profession_, title_, personalSummary_, proofOfCitizenship_, tdNumbers_, custodyInfo_;
};

}  // namespace tvx
