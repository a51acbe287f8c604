#pragma once
// The base of every parsed chip file, the files' identifiers and the hash-comparison record.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/bytes.h"

namespace tvx {

enum class DataGroupId : int {
    COM = 0x60,
    DG1 = 0x61,
    DG2 = 0x75,
    DG3 = 0x63,
    DG4 = 0x76,
    DG5 = 0x65,
    DG6 = 0x66,
    DG7 = 0x67,
    DG8 = 0x68,
    DG9 = 0x69,
    DG10 = 0x6A,
    DG11 = 0x6B,
    DG12 = 0x6C,
    DG13 = 0x6D,
    DG14 = 0x6E,
    DG15 = 0x6F,
    DG16 = 0x70,
    SOD = 0x77,
    Unknown = 0,
};

namespace data_group_id {
// The 19 identifiers in declaration order (COM, DG1 … DG16, SOD, Unknown): the export order.
const std::array<DataGroupId, 19>& allCases();
// The identifier with this raw value (0 gives Unknown); none for a value not in the table.
std::optional<DataGroupId> fromRawValue(int rawValue);
inline int rawValue(DataGroupId id) { return static_cast<int>(id); }
// "COM", "DG1" … "DG16", "SOD", "Unknown".
std::string getName(DataGroupId id);
// Exact, case-sensitive match of a name; any other text gives Unknown.
DataGroupId getIDFromName(const std::string& name);
// Position in declaration order: the data-group number for DG1 to DG16.
int ordinal(DataGroupId id);
}  // namespace data_group_id

struct DataGroupHash {
    std::string id;
    std::string sodHash;
    std::string computedHash;
    bool match = false;
};

class DataGroup {
public:
    virtual ~DataGroup() = default;
    DataGroup(const DataGroup&) = delete;
    DataGroup& operator=(const DataGroup&) = delete;

    // Builds a data-group object of class T from a whole file: reads the outer length, keeps
    // the body and runs T's parser. Throws DocumentReadingError when the file is rejected.
    template <class T>
    static std::shared_ptr<T> create(Bytes data) {
        std::shared_ptr<T> group(new T());
        group->initialize(std::move(data));
        return group;
    }

    DataGroupId datagroupType() const { return datagroupType_; }
    void setDatagroupType(DataGroupId id) { datagroupType_ = id; }
    // The bytes after the outer tag and length field, to the end of the file.
    const Bytes& body() const { return body_; }
    // The whole file as read, outer tag and length included.
    const Bytes& data() const { return data_; }
    std::int64_t pos() const { return pos_; }

    // Digest of the whole file by name ("SHA1", "SHA224", "SHA256", "SHA384", "SHA512");
    // any other name gives an empty result.
    Bytes hash(const std::string& algorithm) const;

protected:
    DataGroup() = default;

    // Reads the elements of the file; the base reads nothing.
    virtual void parse(const Bytes& data);
    // The tag at pos (one byte, or two when the low five bits of the first are set).
    virtual std::int64_t readNextTag();
    // The BER length at pos (short, 0x81 and 0x82 forms); advances past the length field.
    virtual std::int64_t readNextLength();
    // Runs after parsing; DG2 and DG11 set their own identifier here.
    virtual void didInitialize() {}

    // The next `length` bytes from pos, advancing past them; a length that runs past the end
    // of the file throws DocumentReadingError::InvalidASN1Value.
    Bytes readValue(std::int64_t length);
    void setPos(std::int64_t pos) { pos_ = pos; }

private:
    void initialize(Bytes data);

    DataGroupId datagroupType_ = DataGroupId::Unknown;
    Bytes body_;
    Bytes data_;
    std::int64_t pos_ = 0;
};

// Holds a file's bytes without interpreting them.
class NotImplementedDG : public DataGroup {
    friend class DataGroup;
};

// Text of bytes when they are valid UTF-8; none otherwise.
std::optional<std::string> utf8Text(ByteView bytes);

}  // namespace tvx
