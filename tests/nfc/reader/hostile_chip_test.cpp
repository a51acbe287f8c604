// A hostile chip: face images that announce far more than they carry, DG2 files that do not
// parse, a chip that answers too little, too slowly or not at all, and a security object beyond
// what a read takes. Each read ends within its bound, with the stated outcome, and without
// holding much memory.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>

#include "nfc/lds/document_model.h"
#include "nfc/lds/face_image.h"
#include "reader_test_support.h"
#include "testkit/chip/hostile_files.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx::test {
namespace {

using P = PassportError::Case;
using Backend = testkit::SimulatedReaderBackend;

// Peak resident memory of the process: the reset makes the peak what is resident now.
bool resetPeakMemory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.close();
    return !out.fail();
}
long peakMemoryKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The chip serves `dg2` in place of its own, under a security object that lists it.
void serveDG2(Backend& b, Bytes dg2) {
    auto& files = b.chipConfiguration.files;
    files[testkit::fileId(2)] = std::move(dg2);
    std::map<int, Bytes> listed;
    for (int n : {1, 2, 11, 12, 13, 14, 15}) listed[n] = files.at(testkit::fileId(n));
    files[testkit::kSODFile] = testkit::signSecurityObject(listed);
}

struct Case {
    const char* name;
    void (*setup)(Backend&);
    double bound;               // virtual seconds from the start of the read to its result
    std::optional<P> expected;  // none: the read succeeds, without a face
    const char* description = nullptr;  // a part of the error's description
    const char* sheetText = nullptr;    // the sheet's closing text
};

const Case cases[] = {
    // 10000 x 10000 announced by an arithmetic-coded JPEG of a few hundred bytes.
    {"JpegBombInDG2",
     [](Backend& b) { serveDG2(b, testkit::dg2WithImage(testkit::arithmeticCodedJpeg(10000, 10000), false)); }, 2,
     std::nullopt},
    // 6320 x 6320 with 16 components in a JPEG 2000 codestream of a few hundred bytes.
    {"Jpeg2000BombInDG2",
     [](Backend& b) { serveDG2(b, testkit::dg2WithImage(testkit::blankJpeg2000(6320, 6320, 16), true)); }, 2,
     std::nullopt},
    {"DG2BlockLength7FFFFFFF",
     [](Backend& b) { serveDG2(b, testkit::dg2WithOversizedBlock(testkit::readChipFixture("face.jpg"))); }, 2,
     P::unknownError, "Invalid face data in DG2", "NFC read failed"},
    {"DG2Nested10000Deep", [](Backend& b) { serveDG2(b, testkit::dg2Nested(10000)); }, 2, P::unknownError,
     "Invalid face data in DG2"},
    {"OneBytePerReadBinary", [](Backend& b) { b.chipConfiguration.faults.shortChunk = 1; }, 2, P::unknownError,
     "chip answered too little (32 of 91 bytes in 32 reads)", "NFC read failed"},
    // No limit of the backend's own, as with a PC/SC reader: the read's limit ends it, 60 s after
    // the connection (the chip is detected after half a second).
    {"SlowAnswers",
     [](Backend& b) {
         b.script.sessionTimeout.reset();
         b.script.answerDelay = [] { return platform::seconds(1.5); };
     },
     60.5 + 1.5, P::sessionTimeout, "NFC session timed out", "NFC session timed out"},
    {"OneBytePerSecond",
     [](Backend& b) {
         b.script.sessionTimeout.reset();
         b.chipConfiguration.faults.shortChunk = 1;
         b.script.answerDelay = [] { return platform::seconds(1); };
     },
     60.5 + 1, P::unknownError, "chip answered too little"},
    // The tenth answer never comes: the command's own limit ends the read.
    {"ChipStopsAnswering",
     [](Backend& b) {
         b.script.sessionTimeout.reset();
         b.script.answerDelay = [n = 0]() mutable { return platform::seconds(++n == 10 ? 3600 : 0); };
     },
     0.5 + 5 + 0.5, P::sessionTimeout, "NFC session timed out", "NFC session timed out"},
    {"SecurityObjectOver64KB",
     [](Backend& b) {
         Bytes sod{0x77, 0x83, 0x01, 0x00, 0x00};
         sod.resize(sod.size() + 0x10000, 0x30);
         b.chipConfiguration.files[testkit::kSODFile] = sod;
     },
     2, P::dataTooLarge, "Data too large to process", "NFC data too large"},
};

class HostileChip : public SimulatedReadTest, public ::testing::WithParamInterface<Case> {};

TEST_P(HostileChip, EndsWithinItsBound) {
    const Case& c = GetParam();
    auto& b = *install(testkit::passportChip());
    c.setup(b);

    ASSERT_TRUE(resetPeakMemory());
    const long before = peakMemoryKB();
    const auto started = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    auto outcome = read(testkit::kPassportMRZKey);
    testing::internal::GetCapturedStdout();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double megabytes = static_cast<double>(peakMemoryKB() - before) / 1024.0;
    std::cout << "hostile chip " << c.name << " (DG2 " << b.chipConfiguration.files[testkit::fileId(2)].size()
              << " bytes): " << outcome->seconds << " s virtual, " << wall << " s wall, peak +" << megabytes << " MB"
              << std::endl;

    ASSERT_EQ(outcome->calls, 1);
    EXPECT_LE(outcome->seconds, c.bound);
    EXPECT_LT(megabytes, 100.0);
    if (!c.expected) {
        ASSERT_TRUE(outcome->model) << outcome->error->description();
        DocumentModel& model = *outcome->model;
        EXPECT_TRUE(model.dataGroupsRead.count(DataGroupId::DG2));
        EXPECT_FALSE(model.faceImage());  // unreadable: the read goes on without a face
        const auto exported = model.chipDataDictionary({DataGroupId::DG1, DataGroupId::DG2});
        EXPECT_TRUE(exported.count("dg2"));
        EXPECT_FALSE(exported.count("face"));
        return;
    }
    ASSERT_TRUE(outcome->error);
    auto error = passportError(outcome->error);
    ASSERT_TRUE(error) << outcome->error->description();
    EXPECT_EQ(error->kind(), *c.expected) << error->textualForm();
    EXPECT_NE(error->errorDescription().find(c.description), std::string::npos) << error->errorDescription();
    if (c.sheetText) {
        EXPECT_EQ(session()->invalidationMessage(), std::string(c.sheetText));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileChip, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The read hands over the face it decoded, and the model and its export use that picture
// rather than decoding DG2 again.
TEST_F(SimulatedReadTest, TheModelReusesTheFaceTheReadDecoded) {
    install(testkit::passportChip());
    auto reader = TVXCoreNFCPassportReader::create(testkit::kPassportMRZKey, TVXCoreNFCDocumentType::passport);
    std::optional<TVXCoreNFCPassportReader::ReadResult> result;
    reader->start(std::nullopt, nullptr, [&](TVXCoreNFCPassportReader::ReadResult r) { result = std::move(r); });
    pumpUntil([&] { return result.has_value(); });
    ASSERT_TRUE(result && result->ok());
    auto data = result->value();
    ASSERT_TRUE(data.decodedFaceImage && *data.decodedFaceImage);

    const TVXImage handedOver = chipImageFromData(testkit::readChipFixture("face.jpg"));
    data.decodedFaceImage = handedOver;
    auto model = DocumentReaderV2::buildDocumentModel(data);
    EXPECT_EQ(model->faceImage(), handedOver);
    const auto exported = model->chipDataDictionary({DataGroupId::DG2});
    EXPECT_TRUE(exported.count("face"));
    EXPECT_EQ(model->additionalImage, handedOver);
}

}  // namespace
}  // namespace tvx::test
