// File reading: SELECT, the 4-byte header, then chunked READ BINARY, traced at the chip.

#include <gtest/gtest.h>

#include "reader_test_support.h"

namespace tvx::test {
namespace {

// One READ BINARY request taken from the chip's trace: where in the file it starts and how many
// bytes it asks for. The defaulted equality lets whole vectors of them be compared in EXPECT_EQ.
struct Chunk {
    std::size_t offset;
    int length;
    friend bool operator==(const Chunk&, const Chunk&) = default;
};

std::ostream& operator<<(std::ostream& out, const Chunk& c) { return out << "(" << c.offset << ", " << c.length << ")"; }

// Appends `body` filler bytes to the header, byte i being i * 7 + 3 cut to 8 bits (i = 37 gives
// 262, stored as 6), so a chunk placed at the wrong offset changes the content the tests compare.
Bytes file(Bytes header, std::size_t body) {
    for (std::size_t i = 0; i < body; ++i) header.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    return header;
}

class FileReading : public SimulatedReadTest {
protected:
    // Reads file 01 0B alone from a chip that serves it without access control; the read must
    // not fail.
    std::optional<Bytes> readAlone(const Bytes& content, testkit::ChipFaults faults = {}) {
        // An empty failure text is expected even when the result is nullopt, because a file the
        // chip refuses or abandons still comes back as a successful result holding no bytes.
        std::string failure;
        auto bytes = readAlone(content, faults, failure);
        EXPECT_EQ(failure, "");
        return bytes;
    }

    // The same, with the description of a failure in `failure`.
    std::optional<Bytes> readAlone(const Bytes& content, testkit::ChipFaults faults, std::string& failure) {
        testkit::SimulatedChip::Configuration c;
        c.files[0x010B] = content;
        c.faults = faults;
        // Set after copying the caller's faults, so the file is served without access control
        // whatever faults were passed.
        c.faults.openFiles = true;
        install(c);
        auto reader = TVXCoreNFCPassportReader::create("", TVXCoreNFCDocumentType::passport);
        auto made = std::dynamic_pointer_cast<testkit::SimulatedSession>(
            backend->makeSession(platform::NFCPollingOption::iso14443, {}));
        made->connect(platform::NFCTag{}, [](ErrorPtr) {});
        auto tag = std::make_shared<testkit::SimulatedTag>(backend->chip, made);
        bool done = false;
        std::optional<Bytes> bytes;
        // An ok result may still hold nullopt; only a failed result fills `failure`, with the
        // error's description.
        reader->readFile(tag, 0x010B, [&](Result<std::optional<Bytes>> r) {
            done = true;
            if (r.ok()) {
                bytes = r.value();
            } else {
                failure = r.error()->description();
            }
        });
        pumpUntil([&] { return done; });
        EXPECT_TRUE(done);
        return bytes;
    }

    // The READ BINARY commands after the header, as (offset, requested length).
    std::vector<Chunk> chunks() const {
        std::vector<Chunk> out;
        for (const auto& e : backend->chip->trace()) {
            const auto& c = e.command;
            // A plain read with P1 and P2 both zero is the header read at offset 0 and is left
            // out. Other plain reads carry the offset as P1 << 8 | P2, e.g. P1 0x01 and P2 0x2C
            // give 300.
            if (c.instructionCode == 0xB0 && !(c.p1Parameter == 0 && c.p2Parameter == 0)) {
                out.push_back({static_cast<std::size_t>(c.p1Parameter << 8 | c.p2Parameter), c.expectedResponseLength});
            } else if (c.instructionCode == 0xB1) {
                // The odd instruction carries its offset in the data field: the first two bytes
                // (the first is the 0x54 checked below) are skipped and the rest is read
                // big-endian, so data 54 02 80 00 gives 0x8000 = 32768.
                std::size_t offset = 0;
                for (std::size_t i = 2; i < c.data->size(); ++i) offset = offset << 8 | (*c.data)[i];
                out.push_back({offset, c.expectedResponseLength});
            }
        }
        return out;
    }
};

TEST_F(FileReading, TwoByteLengthIsReadFromItsBodyOffset) {
    // Header 61 82 01 2C: 82 means two length bytes, and 0x012C = 300, so the body starts at
    // offset 4. The first request is 160 and the second takes the 140 that remain, at 4 + 160 =
    // 164.
    const Bytes content = file({0x61, 0x82, 0x01, 0x2C}, 300);
    EXPECT_EQ(readAlone(content), content);
    EXPECT_EQ(chunks(), (std::vector<Chunk>{{4, 160}, {164, 140}}));
}

TEST_F(FileReading, OneByteLengthKeepsTheTwoHeaderBytes) {
    // One length byte (0x1E = 30) makes a two-byte header, and a body smaller than 160 is asked
    // for exactly, in one request at offset 2.
    const Bytes content = file({0x6E, 0x1E}, 30);
    EXPECT_EQ(readAlone(content), content);
    EXPECT_EQ(chunks(), (std::vector<Chunk>{{2, 30}}));
}

TEST_F(FileReading, FullChunksGrowBySixteenUpTo224) {
    // 0x0400 = 1024 body bytes: each full answer grows the next request by 16 up to 224, and 160 +
    // 176 + 192 + 208 + 224 = 960 leaves 64 for the last request at 964.
    const Bytes content = file({0x75, 0x82, 0x04, 0x00}, 1024);
    EXPECT_EQ(readAlone(content), content);
    EXPECT_EQ(chunks(), (std::vector<Chunk>{{4, 160}, {164, 176}, {340, 192}, {532, 208}, {740, 224}, {964, 64}}));
}

TEST_F(FileReading, ShortChunksShrinkTheNextRequest) {
    testkit::ChipFaults faults;
    faults.shortChunk = 100;
    const Bytes content = file({0x61, 0x82, 0x01, 0x2C}, 300);
    EXPECT_EQ(readAlone(content, faults), content);
    // 100 of 160, then a full 100 grows the chunk to 116, capped by what remains.
    EXPECT_EQ(chunks(), (std::vector<Chunk>{{4, 160}, {104, 100}, {204, 100}}));
}

// How many wrong-length (6C) answers the chip gives for file 01 0B, the SW2 sent with them, the
// requests the trace must show, and whether the file is delivered.
struct WrongLengthCase {
    int answers;
    std::uint8_t sw2;
    std::vector<Chunk> expected;
    bool read;
};

class WrongLength : public FileReading, public ::testing::WithParamInterface<WrongLengthCase> {};

TEST_P(WrongLength, RetriesAtTheSameOffset) {
    const auto& p = GetParam();
    testkit::ChipFaults faults;
    faults.wrongLength[0x010B] = {p.answers, p.sw2};
    const Bytes content = file({0x61, 0x82, 0x01, 0x2C}, 300);
    auto result = readAlone(content, faults);
    EXPECT_EQ(result.has_value(), p.read);
    if (p.read) {
        EXPECT_EQ(result, content);
    }
    EXPECT_EQ(chunks(), p.expected);
}

// With SW2 0x80 the retry asks for 128 at the same offset 4, then grows to 144 at 132 and takes
// the last 28 (300 - 128 - 144). SW2 0x00 gives a retry of 224, and SW2 0x10 one of 32, which then
// grows through 48, 64 and 80 before the last 76.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrongLength,
    ::testing::Values(WrongLengthCase{1, 0x80, {{4, 160}, {4, 128}, {132, 144}, {276, 28}}, true},
                      WrongLengthCase{1, 0x00, {{4, 160}, {4, 224}, {228, 76}}, true},
                      WrongLengthCase{1, 0x10, {{4, 160}, {4, 32}, {36, 48}, {84, 64}, {148, 80}, {228, 76}}, true},
                      // Eight retries are allowed; the ninth consecutive 6C abandons the file.
                      WrongLengthCase{8, 0x80, std::vector<Chunk>{{4, 160}, {4, 128}, {4, 128}, {4, 128}, {4, 128}, {4, 128},
                                                                  {4, 128}, {4, 128}, {4, 128}, {132, 144}, {276, 28}},
                                      true},
                      WrongLengthCase{9, 0x80, std::vector<Chunk>{{4, 160}, {4, 128}, {4, 128}, {4, 128}, {4, 128}, {4, 128},
                                                                  {4, 128}, {4, 128}, {4, 128}},
                                      false}));

// Three length bytes announce a file of 64 KB or more, beyond what a read takes.
TEST_F(FileReading, ThreeByteLengthIsTooLarge) {
    std::string failure;
    // The announced length here is only 0x000100 = 256, so the rejection follows from the
    // three-byte length form itself. It comes before any body request, which leaves chunks empty.
    EXPECT_EQ(readAlone(file({0x75, 0x83, 0x00, 0x01, 0x00}, 256), {}, failure), std::nullopt);
    EXPECT_EQ(failure, "Data too large to process");
    EXPECT_TRUE(chunks().empty());
}

TEST_F(FileReading, CommandLimitAbandonsAFileThatTrickles) {
    testkit::ChipFaults faults;
    // One byte per answer: after 32 reads only 32 of the 64 announced bytes have arrived, and the
    // failure names both counts.
    faults.shortChunk = 1;
    std::string failure;
    EXPECT_EQ(readAlone(file({0x6B, 0x40}, 64), faults, failure), std::nullopt);
    EXPECT_EQ(failure, "Unknown error: Invalid response from tag: chip answered too little (32 of 64 bytes in 32 reads)");
    EXPECT_EQ(chunks().size(), 32u);  // max(32, 4 × 2)
}

// A 6A82 on SELECT and a 6982 on READ BINARY both give nullopt without failure text, checked
// through the one-argument readAlone.
TEST_F(FileReading, ErrorStatusGivesNoFile) {
    testkit::ChipFaults select;
    select.selectStatus[0x010B] = 0x6A82;
    EXPECT_EQ(readAlone(file({0x6B, 0x10}, 16), select), std::nullopt);
    testkit::ChipFaults read;
    read.readStatus[0x010B] = 0x6982;
    EXPECT_EQ(readAlone(file({0x6B, 0x10}, 16), read), std::nullopt);
}

TEST_F(FileReading, FilesBeyond32KUseTheOddInstruction) {
    // 0x9C40 = 40000 body bytes, so the file's end lies past offset 32767.
    const Bytes content = file({0x75, 0x82, 0x9C, 0x40}, 40000);
    EXPECT_EQ(readAlone(content), content);
    const auto all = chunks();
    for (const auto& e : backend->chip->trace()) {
        // Plain reads must keep P1 below 0x80, so their offsets stay within 0x7FFF and anything
        // further needs the odd instruction.
        if (e.command.instructionCode == 0xB0) {
            EXPECT_FALSE(e.command.p1Parameter & 0x80);
        }
    }
    auto firstOdd = std::find_if(backend->chip->trace().begin(), backend->chip->trace().end(),
                                 [](const auto& e) { return e.command.instructionCode == 0xB1; });
    ASSERT_NE(firstOdd, backend->chip->trace().end());
    EXPECT_EQ(firstOdd->command.data->at(0), 0x54);
    // Chunks must follow each other from the body start at 4 with no gap or overlap. In this sum,
    // three of the bytes requested past 0x7FFF are not counted as file content, and the total must
    // reach 40004.
    std::size_t covered = 4;
    for (const auto& c : all) {
        EXPECT_EQ(c.offset, covered);
        covered += static_cast<std::size_t>(c.offset > 0x7FFF ? c.length - 3 : c.length);
    }
    EXPECT_EQ(covered, content.size());
}

TEST_F(SimulatedReadTest, ChunksStayWithinTheShortLengthUnderAES) {
    install(testkit::passportChip());
    auto outcome = read(testkit::kPassportMRZKey, TVXCoreNFCDocumentType::passport);
    ASSERT_TRUE(outcome->model);
    bool afterChipAuth = false;
    int largestBefore = 0, largestAfter = 0;
    for (const auto& e : backend->chip->trace()) {
        // Everything after the first 0x86 command counts as after chip authentication; only 0xB0
        // requests are measured.
        if (e.command.instructionCode == 0x86) afterChipAuth = true;
        if (e.command.instructionCode != 0xB0) continue;
        (afterChipAuth ? largestAfter : largestBefore) =
            std::max(afterChipAuth ? largestAfter : largestBefore, e.command.expectedResponseLength);
    }
    // The largest plain request is 224 before that command and 223 after it.
    EXPECT_EQ(largestBefore, 224);
    EXPECT_EQ(largestAfter, 223);
}

}  // namespace
}  // namespace tvx::test
