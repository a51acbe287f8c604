// What a read ends with when the chip, the tag or the user does something wrong.

#include <gtest/gtest.h>

#include <algorithm>

#include "nfc/chip/protocol_errors.h"
#include "platform/foundation/base64.h"
#include "reader_test_support.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx::test {
namespace {

using P = PassportError::Case;
using Backend = testkit::SimulatedReaderBackend;

// One table row: setup changes the backend or the MRZ key before the read, and expected holds the
// error kind, or nothing for a successful read.
struct Case {
    const char* name;
    void (*setup)(Backend&, std::string& mrzKey);
    std::optional<P> expected;  // none: the read succeeds
    // Optional extra check on the model of a successful read.
    void (*check)(const DocumentModel&) = nullptr;
    const char* sheetText = nullptr;  // the invalidation message of a failed read
    const char* stepText = nullptr;   // shown after "Error: " on the sheet before it ends
};

// Collects DG1, DG2 and DG11 to DG15 as currently configured, so a re-signed security object
// covers altered files. at() throws if any of them has been removed.
std::map<int, Bytes> passportFiles(const Backend& b) {
    std::map<int, Bytes> files;
    for (int n : {1, 2, 11, 12, 13, 14, 15}) files[n] = b.chipConfiguration.files.at(testkit::fileId(n));
    return files;
}

// The chip's static key as the service receives it after a refused chip authentication.
std::string staticKeyResult() {
    // Parses the chip public key from the DG14 fixture, wraps it in tag 0x91 and base64-encodes
    // it; returns an empty string if parsing fails.
    const auto parameters = parseChipAuthenticationParameters(testkit::readChipFixture("dg14_p256_aes.bin"));
    return parameters ? platform::base64Encode(encodeBERTLV(0x91, parameters->chipPublicKey)) : "";
}

// Rows that give no sheet or step text skip those checks. The same select status fails the read
// for DG2 but only drops DG13.
const Case cases[] = {
    {"WrongMRZ", [](Backend&, std::string& key) { key = "L898902C3674081221204150"; }, P::authenticationFailed, nullptr,
     "Authentication failed"},
    {"ApplicationFileNotFound", [](Backend& b, std::string&) { b.chipConfiguration.faults.applicationSelectStatus = 0x6A82; },
     P::tagNotValid, nullptr, "Invalid or unsupported NFC tag"},
    {"ApplicationInstructionUnknown",
     [](Backend& b, std::string&) { b.chipConfiguration.faults.applicationSelectStatus = 0x6D00; }, P::tagNotValid},
    {"ApplicationNoPreciseDiagnosis",
     [](Backend& b, std::string&) { b.chipConfiguration.faults.applicationSelectStatus = 0x6F00; }, P::commandFailed,
     nullptr, "NFC command failed"},
    {"DG1Missing", [](Backend& b, std::string&) { b.chipConfiguration.files.erase(testkit::fileId(1)); }, P::dataGroupNotFound,
     nullptr, "Data group missing"},
    {"DG2ErrorStatus", [](Backend& b, std::string&) { b.chipConfiguration.faults.selectStatus[testkit::fileId(2)] = 0x6A82; },
     P::dataGroupNotFound},
    {"DG13ErrorStatusIsIgnored",
     [](Backend& b, std::string&) { b.chipConfiguration.faults.selectStatus[testkit::fileId(13)] = 0x6A82; }, std::nullopt,
     [](const DocumentModel& m) { EXPECT_FALSE(m.dataGroupsRead.count(DataGroupId::DG13)); }},
    {"OptionalFilesAbsent",
     [](Backend& b, std::string&) {
         // With DG11 to DG13 removed, the read succeeds and those groups are simply not listed.
         for (int n : {11, 12, 13}) b.chipConfiguration.files.erase(testkit::fileId(n));
     },
     std::nullopt,
     [](const DocumentModel& m) {
         EXPECT_EQ(m.dataGroupsAvailable,
                   (std::vector<DataGroupId>{DataGroupId::DG1, DataGroupId::DG2, DataGroupId::DG14, DataGroupId::DG15}));
     }},
    {"NoDG15NoActiveAuth", [](Backend& b, std::string&) { b.chipConfiguration.files.erase(testkit::fileId(15)); }, std::nullopt,
     [](const DocumentModel& m) {
         // Without DG15 no challenge is sent, while chip authentication from DG14 still yields a
         // result.
         EXPECT_TRUE(m.challenge.empty());
         EXPECT_TRUE(m.aAResult.empty());
         EXPECT_FALSE(m.eACCAResult.empty());
     }},
    {"NoDG14NorDG15",
     [](Backend& b, std::string&) {
         // With neither file present, the challenge and the chip-authentication result both stay
         // empty.
         b.chipConfiguration.files.erase(testkit::fileId(14));
         b.chipConfiguration.files.erase(testkit::fileId(15));
     },
     std::nullopt,
     [](const DocumentModel& m) {
         EXPECT_TRUE(m.challenge.empty());
         EXPECT_TRUE(m.eACCAResult.empty());
     }},
    {"ActiveAuthRefused", [](Backend& b, std::string&) { b.chipConfiguration.faults.refuseActiveAuthentication = true; },
     std::nullopt, [](const DocumentModel& m) { EXPECT_TRUE(m.aAResult.empty()); }},
    // GENERAL AUTHENTICATE refused: the result carries the chip's static key from DG14, wrapped
    // in tag 91, not the raw DG14 file.
    {"ChipAuthRefused", [](Backend& b, std::string&) { b.chipConfiguration.faults.refuseChipAuthentication = true; },
     std::nullopt, [](const DocumentModel& m) { EXPECT_EQ(m.eACCAResult, staticKeyResult()); }},
    {"ChipWithoutChipAuthKey", [](Backend& b, std::string&) { b.chipConfiguration.chipAuthKeyPEM.clear(); }, std::nullopt,
     [](const DocumentModel& m) { EXPECT_EQ(m.eACCAResult, staticKeyResult()); }},
    // Chip authentication that fails on our side (no key in DG14) gives the raw DG14 file.
    {"ChipAuthUnparsableDG14",
     [](Backend& b, std::string&) {
         // Re-signing the security object over the new DG14 keeps passive authentication passing,
         // so only chip authentication sees the change.
         b.chipConfiguration.files[testkit::fileId(14)] = {0x6E, 0x03, 0x31, 0x01, 0x00};
         b.chipConfiguration.files[testkit::kSODFile] = testkit::signSecurityObject(passportFiles(b));
     },
     std::nullopt,
     [](const DocumentModel& m) {
         // The raw DG14 content, wrapped in tag 0x91.
         EXPECT_EQ(m.eACCAResult, platform::base64Encode(encodeBERTLV(0x91, Bytes{0x6E, 0x03, 0x31, 0x01, 0x00})));
     }},
    // 69 88 to a READ BINARY: secure messaging broke; the read ends there.
    {"SecureMessagingObjectsIncorrect",
     [](Backend& b, std::string&) { b.chipConfiguration.faults.readStatus[testkit::fileId(11)] = 0x6988; },
     P::unknownError, nullptr, "NFC read failed"},
    {"SecureMessagingObjectsMissing",
     [](Backend& b, std::string&) { b.chipConfiguration.faults.selectStatus[testkit::fileId(13)] = 0x6987; },
     P::unknownError},
    // The new keys do not check out on the security object: the read fails on secure messaging.
    {"ChipAuthKeysWrong", [](Backend& b, std::string&) { b.chipConfiguration.faults.chipAuthenticationWrongKeys = true; },
     P::unknownError, nullptr, "NFC read failed"},
    {"BadResponseMac", [](Backend& b, std::string&) { b.chipConfiguration.faults.badResponseMacAtCommand = 8; },
     P::unknownError},
    // A lost connection during Basic Access Control stays a lost connection.
    {"DroppedDuringBAC", [](Backend& b, std::string&) { b.script.dropAfterCommands = 2; }, P::connectionLost, nullptr,
     "NFC tag connection lost"},
    {"DroppedWhileReading", [](Backend& b, std::string&) { b.script.dropAfterCommands = 20; }, P::connectionLost},
    {"SODMissing", [](Backend& b, std::string&) { b.chipConfiguration.files.erase(testkit::kSODFile); }, P::sodNotFound,
     nullptr, "Unable to read security data"},
    {"SODUnparsable", [](Backend& b, std::string&) { b.chipConfiguration.files[testkit::kSODFile] = {0x77, 0x03, 1, 2, 3}; },
     P::invalidSOD},
    {"DG2Tampered",
     [](Backend& b, std::string&) {
         // Flipping the low bit of a byte near the end changes DG2's hash, so it no longer matches
         // the security object.
         auto& dg2 = b.chipConfiguration.files[testkit::fileId(2)];
         dg2[dg2.size() - 10] ^= 0x01;
     },
     P::sodVerificationFailed},
    {"DG2TamperedAndSignatureBad",
     [](Backend& b, std::string&) {
         // A hash mismatch together with a changed security object still ends as
         // sodVerificationFailed.
         auto& dg2 = b.chipConfiguration.files[testkit::fileId(2)];
         dg2[dg2.size() - 10] ^= 0x01;
         auto& sod = b.chipConfiguration.files[testkit::kSODFile];
         sod[sod.size() - 3] ^= 0x01;
     },
     P::sodVerificationFailed},
    {"DG14TamperedIsPartial",
     [](Backend& b, std::string&) {
         // Altering the last byte of file 13 only marks the data as tampered; the read still
         // completes.
         b.chipConfiguration.files[testkit::fileId(13)].back() ^= 0x01;
     },
     std::nullopt, [](const DocumentModel& m) { EXPECT_FALSE(m.documentDataNotTampered); }},
    // The security object encapsulated as plain id-data still passes passive authentication.
    {"SODAsPlainData",
     [](Backend& b, std::string&) {
         // Signs with the same key name and hash as the defaults but a different encapsulated
         // content type.
         b.chipConfiguration.files[testkit::kSODFile] =
             testkit::signSecurityObject(passportFiles(b), "ds_p256", "sha256", "1.2.840.113549.1.7.1");
     },
     std::nullopt,
     [](const DocumentModel& m) {
         EXPECT_TRUE(m.documentCorrectlySigned);
         EXPECT_TRUE(m.documentDataNotTampered);
     }},
    {"SignatureBadStillCompletes",
     [](Backend& b, std::string&) {
         // A byte near the end of the security object is flipped; the read completes, reported as
         // not correctly signed while the data hashes still match.
         auto& sod = b.chipConfiguration.files[testkit::kSODFile];
         sod[sod.size() - 3] ^= 0x01;
     },
     std::nullopt,
     [](const DocumentModel& m) {
         EXPECT_FALSE(m.documentCorrectlySigned);
         EXPECT_TRUE(m.documentDataNotTampered);
     }},
    {"DG1Unparsable",
     [](Backend& b, std::string&) {
         // Re-signed so that the MRZ parse failure, not a hash mismatch, ends the read.
         b.chipConfiguration.files[testkit::fileId(1)] = {0x61, 0x05, 0x5F, 0x1F, 0x02, 'X', 'Y'};
         b.chipConfiguration.files[testkit::kSODFile] = testkit::signSecurityObject(passportFiles(b));
     },
     P::invalidMRZ, nullptr, "Invalid MRZ data"},
    // A detection problem ends the session with its reason on the sheet; the caller hears the
    // platform's report of a session the application ended, a user cancel.
    {"TwoTags", [](Backend& b, std::string&) { b.script.presented = testkit::SessionScript::Presented::twoTags; },
     P::userCanceled, nullptr, "More than one NFC tag detected. Please present only one ID card.",
     "More than one tag detected"},
    {"OtherKindOfTag", [](Backend& b, std::string&) { b.script.presented = testkit::SessionScript::Presented::otherKind; },
     P::userCanceled, nullptr, "Invalid tag type. Please use a valid ID card.", "Invalid tag type"},
    {"NoTag", [](Backend& b, std::string&) { b.script.presented = testkit::SessionScript::Presented::none; },
     P::userCanceled, nullptr, "No tags detected", "No tags detected"},
    {"ConnectionRefused",
     [](Backend& b, std::string&) {
         // The tag connection fails with an error in the CoreNFC domain, and the read ends as
         // unsupportedTag.
         b.script.connectError = std::make_shared<const platform::ErrorObject>("com.apple.CoreNFC", 2, "unsupported");
     },
     P::unsupportedTag, nullptr, "Invalid or unsupported NFC tag"},
    {"UserCancelsBeforeTag",
     [](Backend& b, std::string&) { b.script.userCancelAt = platform::seconds(0.25); }, P::userCanceled},
    {"UserCancelsWhileReading", [](Backend& b, std::string&) { b.script.userCancelAfterCommands = 12; }, P::userCanceled},
    {"SessionTimesOut",
     [](Backend& b, std::string&) { b.script.presented = testkit::SessionScript::Presented::nothing; }, P::sessionTimeout},
};

class FailureTable : public SimulatedReadTest, public ::testing::WithParamInterface<Case> {};

TEST_P(FailureTable, EndsAsTheTableSays) {
    const Case& c = GetParam();
    // Every row starts from an unaltered passport chip and the default MRZ key.
    auto& b = *install(testkit::passportChip());
    std::string key = testkit::kPassportMRZKey;
    c.setup(b, key);
    // stdout is captured to keep the reader's logs out of the output.
    testing::internal::CaptureStdout();
    auto outcome = read(key);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->onMain);
    // Success rows need a model and then run the optional check.
    if (!c.expected) {
        ASSERT_TRUE(outcome->model) << outcome->error->description();
        if (c.check) c.check(*outcome->model);
        return;
    }
    ASSERT_TRUE(outcome->error);
    // The error must convert to a PassportError; otherwise its description is printed.
    auto error = passportError(outcome->error);
    ASSERT_TRUE(error) << outcome->error->description();
    EXPECT_EQ(error->kind(), *c.expected) << error->textualForm();
    // sheetText must be the message the session was invalidated with, and stepText must appear as
    // an "Error: " prompt somewhere in the alert history.
    if (c.sheetText) {
        EXPECT_EQ(session()->invalidationMessage(), std::string(c.sheetText));
    }
    if (c.stepText) {
        const auto& alerts = session()->alertHistory();
        EXPECT_NE(std::find(alerts.begin(), alerts.end(), "Error: " + std::string(c.stepText)), alerts.end());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureTable, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(SimulatedReadTest, UnavailableReaderAnswersAtOnce) {
    // The backend reports NFC as unavailable before any read starts.
    install(testkit::passportChip())->available = false;
    auto reader = TVXCoreNFCPassportReader::create("x", TVXCoreNFCDocumentType::passport);
    std::optional<PassportError> error;
    int steps = 0;
    reader->start(std::nullopt, [&](const auto&) { ++steps; },
                  [&](TVXCoreNFCPassportReader::ReadResult r) { error = r.error(); });
    ASSERT_TRUE(error);  // synchronously, before any queue turn
    EXPECT_EQ(error->kind(), P::nfcNotAvailable);
    EXPECT_EQ(error->errorDescription(), "NFC is not supported on this device");
    // No step was reported and no NFC session was opened.
    EXPECT_EQ(steps, 0);
    EXPECT_TRUE(backend->sessions.empty());
}

TEST_F(SimulatedReadTest, CriticalMismatchIsPrinted) {
    auto& b = *install(testkit::passportChip());
    // Altering DG2's last byte makes the log name DG 2 as a critical mismatch.
    b.chipConfiguration.files[testkit::fileId(2)].back() ^= 0x01;
    testing::internal::CaptureStdout();
    auto outcome = read(testkit::kPassportMRZKey);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("TVXCoreNFCPassportReader: critical SOD hash mismatch in DGs [2]"), std::string::npos) << out;
}

TEST_F(SimulatedReadTest, PartialVerificationIsPrinted) {
    auto& b = *install(testkit::passportChip());
    // DG14 is altered and the chip-authentication key removed; the read still yields a model, and
    // the log names DG 14 as partial.
    b.chipConfiguration.files[testkit::fileId(14)].back() ^= 0x01;
    b.chipConfiguration.chipAuthKeyPEM.clear();
    testing::internal::CaptureStdout();
    auto outcome = read(testkit::kPassportMRZKey);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(outcome->model);
    EXPECT_NE(out.find("TVXCoreNFCPassportReader: partial SOD verification, continuing with DGs [14]"), std::string::npos)
        << out;
}

// After 69 87 or 69 88 nothing more goes to the chip, and the read ends as a secure-messaging
// failure rather than as a missing security object.
TEST_F(SimulatedReadTest, SecureMessagingFailureEndsTheRead) {
    // Each status gets a fresh backend and a fresh read.
    for (std::uint16_t status : {0x6987, 0x6988}) {
        auto& b = *install(testkit::passportChip());
        // The SELECT of DG11 is answered with the status under test.
        b.chipConfiguration.faults.selectStatus[testkit::fileId(11)] = status;
        testing::internal::CaptureStdout();
        auto outcome = read(testkit::kPassportMRZKey);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(outcome->error);
        EXPECT_NE(passportError(outcome->error)->kind(), P::sodNotFound);
        const auto& trace = backend->chip->trace();
        ASSERT_FALSE(trace.empty());
        // The last trace entry carrying the injected status shows that no command followed it; the
        // trace size is printed on failure.
        EXPECT_EQ(trace.back().status, status) << "commands after the failure: " << trace.size();
    }
}

}  // namespace
}  // namespace tvx::test
