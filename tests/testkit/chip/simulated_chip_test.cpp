// The simulated chip's own rules, seen from plain command bytes.

#include <gtest/gtest.h>

#include "testkit/chip/chip_documents.h"
#include "testkit/chip/simulated_chip.h"

namespace tvx::testkit {
namespace {

std::uint16_t status(const Bytes& answer) { return static_cast<std::uint16_t>(answer[answer.size() - 2] << 8 | answer.back()); }

TEST(SimulatedChip, FilesNeedTheApplicationAndAccessControl) {
    SimulatedChip chip(passportChip());
    EXPECT_EQ(status(chip.process(platform::fromHex("00A4020C020101"))), 0x6A82);  // application not selected
    EXPECT_EQ(status(chip.process(platform::fromHex("00A4040C07A0000002471001"))), 0x9000);
    EXPECT_EQ(status(chip.process(platform::fromHex("00A4020C020101"))), 0x6982);  // no Basic Access Control yet
    EXPECT_EQ(status(chip.process(platform::fromHex("00B0000004"))), 0x6982);
    EXPECT_EQ(status(chip.process(platform::fromHex("00FF000000"))), 0x6D00);
    const Bytes challenge = chip.process(platform::fromHex("0084000008"));
    EXPECT_EQ(challenge.size(), 10u);
    EXPECT_EQ(status(challenge), 0x9000);
    // A MUTUAL AUTHENTICATE made with another key fails.
    EXPECT_EQ(status(chip.process(platform::fromHex("0082000028" + std::string(80, '0') + "28"))), 0x6300);
}

TEST(SimulatedChip, OpenFilesServeChunksAndFaults) {
    auto c = passportChip();
    c.faults.openFiles = true;
    c.faults.shortChunk = 3;
    c.faults.wrongLength[0x0101] = {1, 0x20};
    SimulatedChip chip(c);
    EXPECT_EQ(status(chip.process(platform::fromHex("00A4020C020101"))), 0x9000);
    const Bytes header = chip.process(platform::fromHex("00B0000004"));
    EXPECT_EQ(Bytes(header.begin(), header.end() - 2), Bytes(c.files[0x0101].begin(), c.files[0x0101].begin() + 4));
    EXPECT_EQ(status(chip.process(platform::fromHex("00B0000410"))), 0x6C20);
    EXPECT_EQ(chip.process(platform::fromHex("00B0000410")).size(), 3u + 2u);
    // Offsets with bit 15 set in P1 are not offsets: the odd instruction must be used.
    EXPECT_EQ(status(chip.process(platform::fromHex("00B0800010"))), 0x6A86);
    const Bytes odd = chip.process(platform::fromHex("00B10000035401040A"));
    EXPECT_EQ(status(odd), 0x9000);
    EXPECT_EQ(odd[0], 0x53);
    ASSERT_EQ(chip.trace().size(), 6u);
    EXPECT_FALSE(chip.trace().front().protectedBySM);
}

}  // namespace
}  // namespace tvx::testkit
