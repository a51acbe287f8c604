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
    // P1 with bit 8 set names a short file identifier (bits 7 and 6 clear); SFI 0 is no file.
    // Offsets beyond 32 767 need the odd instruction.
    EXPECT_EQ(status(chip.process(platform::fromHex("00B0800010"))), 0x6A82);
    EXPECT_EQ(status(chip.process(platform::fromHex("00B0A00010"))), 0x6A86);
    const Bytes odd = chip.process(platform::fromHex("00B10000035401040A"));
    EXPECT_EQ(status(odd), 0x9000);
    EXPECT_EQ(odd[0], 0x53);
    ASSERT_EQ(chip.trace().size(), 7u);
    EXPECT_FALSE(chip.trace().front().protectedBySM);
}

TEST(SimulatedChip, ShortFileIdentifierSelectsAndReads) {
    auto c = passportChip();
    c.faults.openFiles = true;
    SimulatedChip chip(c);
    const Bytes& dg2 = c.files.at(fileId(2));
    // SFI 2 in P1, offset 0 in P2: DG2's header, and DG2 is now the current file.
    const Bytes header = chip.process(platform::fromHex("00B0820004"));
    EXPECT_EQ(status(header), 0x9000);
    EXPECT_EQ(Bytes(header.begin(), header.end() - 2), Bytes(dg2.begin(), dg2.begin() + 4));
    const Bytes next = chip.process(platform::fromHex("00B0000402"));
    EXPECT_EQ(Bytes(next.begin(), next.end() - 2), Bytes(dg2.begin() + 4, dg2.begin() + 6));
    // EF.SOD is SFI 1D.
    const Bytes sod = chip.process(platform::fromHex("00B09D0001"));
    EXPECT_EQ(sod.front(), c.files.at(kSODFile).front());
}

TEST(SimulatedChip, EndOfFileBeforeTheExpectedLengthIs6282) {
    auto c = passportChip();
    c.faults.openFiles = true;
    SimulatedChip chip(c);
    const Bytes& dg1 = c.files.at(fileId(1));
    EXPECT_EQ(status(chip.process(platform::fromHex("00A4020C020101"))), 0x9000);
    const std::size_t offset = dg1.size() - 2;
    const Bytes last = chip.process(Bytes{0x00, 0xB0, static_cast<std::uint8_t>(offset >> 8),
                                          static_cast<std::uint8_t>(offset), 0x10});
    EXPECT_EQ(status(last), 0x6282);
    EXPECT_EQ(Bytes(last.begin(), last.end() - 2), Bytes(dg1.end() - 2, dg1.end()));
    // Beyond the end: wrong parameters.
    const std::size_t beyond = dg1.size() + 1;
    EXPECT_EQ(status(chip.process(Bytes{0x00, 0xB0, static_cast<std::uint8_t>(beyond >> 8),
                                        static_cast<std::uint8_t>(beyond), 0x10})),
              0x6B00);
}

}  // namespace
}  // namespace tvx::testkit
