/*
 * Puts a given machine-readable zone into DG1 of the fixture card and re-signs its security object
 * over the changed files.
 */
#include "testkit/chip/chip_with_mrz.h"

#include <map>

#include "testkit/chip/chip_documents.h"

namespace tvx::testkit {

namespace {

// Lengths below 128 take one byte, up to 255 take 81 nn, and larger ones take 82 hi lo; 200
// becomes 81 C8.
Bytes tlv(std::initializer_list<std::uint8_t> tag, const Bytes& value) {
    Bytes out(tag);
    const std::size_t n = value.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xFF)});
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

}  // namespace

Bytes dg1OfZone(const std::vector<std::string>& lines) {
    std::string zone;
    for (const auto& line : lines) zone += line;
    // The lines are joined with no separator.
    return tlv({0x61}, tlv({0x5F, 0x1F}, Bytes(zone.begin(), zone.end())));
}

SimulatedChip::Configuration cardChipWithZone(const std::vector<std::string>& lines, const std::string& mrzKey) {
    auto chip = cardChip();
    chip.mrzKey = mrzKey;
    chip.files[fileId(1)] = dg1OfZone(lines);
    std::map<int, Bytes> groups;
    for (const auto& [file, bytes] : chip.files) {
        // The low byte of a file identifier 01nn is the group number; EF.SOD itself is not hashed.
        if (file != kSODFile) groups[file & 0xFF] = bytes;
    }
    chip.files[kSODFile] = signSecurityObject(groups);
    return chip;
}

std::vector<std::string> serviceDoubleCardZone() {
    return {"IDVNM0990012344079099001234<<0", "9002018M3002016VNM<<<<<<<<<<<6", "NGUYEN<<VAN<AN<<<<<<<<<<<<<<<<"};
}

}  // namespace tvx::testkit
