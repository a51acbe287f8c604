/*
 * Declares the two parsed file types. Both derive from DataGroup, which can construct them through
 * friendship and protected constructors, and both fill their fields in parse. DocTypeEnum and its
 * string conversions sit alongside.
 */
#pragma once
// COM (LDS and Unicode versions, files present) and DG1 (the machine-readable zone).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nfc/lds/data_group.h"

namespace tvx {

class COM : public DataGroup {
public:
    // Empty when the COM value had the wrong size or non-digit pieces.
    const std::string& version() const { return version_; }
    const std::string& unicodeVersion() const { return unicodeVersion_; }
    const std::vector<std::string>& dataGroupsPresent() const { return dataGroupsPresent_; }

protected:
    friend class DataGroup;
    COM() = default;
    void parse(const Bytes& data) override;

private:
    std::string version_;
    std::string unicodeVersion_;
    std::vector<std::string> dataGroupsPresent_;
};

class DataGroup1 : public DataGroup {
public:
    // Element tag as upper-case hexadecimal ("5A", "5F1F") → MRZ characters, fillers kept.
    const std::map<std::string, std::string>& elements() const { return elements_; }

protected:
    friend class DataGroup;
    DataGroup1() = default;
    void parse(const Bytes& data) override;
    // Virtual so that a subclass can replace the slice table of a layout.
    virtual void parseTD1(const Bytes& mrz);
    virtual void parseTD2(const Bytes& mrz);
    virtual void parseTD3(const Bytes& mrz);

private:
    std::map<std::string, std::string> elements_;
};

enum class DocTypeEnum { TD1, TD2, OTHER };
std::string rawValue(DocTypeEnum type);
std::optional<DocTypeEnum> docTypeFromRawValue(const std::string& raw);

}  // namespace tvx
