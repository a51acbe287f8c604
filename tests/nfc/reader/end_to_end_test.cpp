// Whole reads on the simulated chip, checked against the fixture files and the OpenSSL
// command line.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "nfc/lds/com_dg1.h"
#include "platform/crypto/digest.h"
#include "platform/foundation/base64.h"
#include "reader_test_support.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;

// Scratch directory for the files passed to the openssl command line. The process id keeps
// parallel test processes apart and the static counter keeps instances within one process apart,
// e.g. "tvx-reader-4711-0" then "tvx-reader-4711-1". The destructor removes the whole tree, so
// paths returned by write are only usable while the TempDir lives.
struct TempDir {
    fs::path path;
    TempDir() {
        static int counter = 0;
        path = fs::temp_directory_path() / ("tvx-reader-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    // Writes the bytes unchanged, replacing any file of that name, and returns the full path as
    // text so it can be spliced into a command.
    std::string write(const std::string& name, ByteView data) const {
        const fs::path file = path / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        return file.string();
    }
    Bytes read(const std::string& name) const {
        std::ifstream in(path / name, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// The value of a one-byte-tag TLV (the files' outer element).
Bytes tlvValue(ByteView tlv) {
    // Skips the single tag byte, then reads the length. A first length byte below 0x80 is the
    // length itself; otherwise its low seven bits count the big-endian length bytes that follow.
    // Example: 6F 82 01 26 gives count 2, length 0x0126 = 294, and the value starts at offset 4.
    // The caller must pass a complete element.
    std::size_t pos = 1, length = tlv[pos++];
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = length << 8 | tlv[pos++];
    }
    return Bytes(tlv.begin() + static_cast<std::ptrdiff_t>(pos), tlv.begin() + static_cast<std::ptrdiff_t>(pos + length));
}

// DER of an unsigned big-endian integer.
Bytes derInteger(ByteView value) {
    // Strips leading zeros down to one byte, then prepends 0x00 when the top bit is set so the
    // integer stays positive. Example: 00 00 80 becomes 80, then 00 80, giving 02 02 00 80. The
    // single length byte assumes fewer than 128 content bytes.
    Bytes v(value.begin(), value.end());
    while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
    if (v[0] & 0x80) v.insert(v.begin(), 0);
    Bytes out{0x02, static_cast<std::uint8_t>(v.size())};
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

// Turns a plain signature, r followed by s of equal length, into a DER SEQUENCE of two INTEGERs,
// the form openssl pkeyutl reads. A 64-byte signature splits at 32. The one-byte sequence length
// holds at that size, since the body is at most 2 × (2 + 33) = 70 bytes.
Bytes ecdsaDer(ByteView plain) {
    const std::size_t half = plain.size() / 2;
    Bytes body = derInteger(plain.subspan(0, half));
    const Bytes s = derInteger(plain.subspan(half));
    body.insert(body.end(), s.begin(), s.end());
    Bytes out{0x30, static_cast<std::uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// One parameter row: the chip to simulate, the MRZ key to read it with, the values the model must
// show, and the fixture names that the exported files and keys are checked against.
struct Document {
    const char* name;
    // Called inside each test, so every run installs a freshly built configuration.
    testkit::SimulatedChip::Configuration (*chip)();
    const char* mrzKey;
    TVXCoreNFCDocumentType type;
    const char* documentNumber;
    // Compared in order with model.dataGroupsAvailable.
    std::vector<DataGroupId> available;
    const char* dg1;
    const char* dg2;
    const char* dg15;
    // Fixture with the chip-authentication private key. openssl uses it as the deriving key, and
    // its text gives the curve for the ephemeral public key.
    const char* caKey;
    // Picks the active-authentication check: message recovery with the public key when true,
    // otherwise an ECDSA verify over SHA-256 of the challenge.
    bool rsaActiveAuth;
};

class EndToEnd : public SimulatedReadTest, public ::testing::WithParamInterface<Document> {};

TEST_P(EndToEnd, ReadsTheChipIntoTheModel) {
    const Document& doc = GetParam();
    install(doc.chip());
    auto outcome = read(doc.mrzKey, doc.type);
    // Exactly one completion, delivered on the main queue; the model assertion prints the error if
    // the read failed.
    ASSERT_EQ(outcome->calls, 1);
    ASSERT_TRUE(outcome->onMain);
    ASSERT_TRUE(outcome->model) << outcome->error->description();
    DocumentModel& model = *outcome->model;
    // The simulated chip records what it received, so the reader's results can be compared with
    // the card's side.
    const auto& chip = *backend->chip;

    EXPECT_EQ(model.documentNumber(), doc.documentNumber);
    // All three rows share these dates through their MRZ fixtures.
    EXPECT_EQ(model.dateOfBirth(), "740812");
    EXPECT_EQ(model.documentExpiryDate(), "120415");
    EXPECT_EQ(model.dataGroupsAvailable, doc.available);
    EXPECT_TRUE(model.dataGroupsRead.count(DataGroupId::SOD));
    EXPECT_EQ(model.BACStatus, DocumentAuthenticationStatus::success);
    EXPECT_EQ(model.PACEStatus, DocumentAuthenticationStatus::notDone);
    EXPECT_TRUE(model.documentCorrectlySigned);
    EXPECT_TRUE(model.documentDataNotTampered);
    EXPECT_NE(model.faceImage(), nullptr);

    // The exported files are the chip's files, byte for byte.
    std::vector<DataGroupId> all(data_group_id::allCases().begin(), data_group_id::allCases().end());
    // Asks for every data group id; at() throws if any expected key is absent from the export.
    auto exported = model.chipDataDictionary(all);
    EXPECT_EQ(exported.at("dg1"), platform::base64Encode(testkit::readChipFixture(doc.dg1)));
    EXPECT_EQ(exported.at("dg2"), platform::base64Encode(testkit::readChipFixture(doc.dg2)));
    EXPECT_EQ(exported.at("dg15"), platform::base64Encode(testkit::readChipFixture(doc.dg15)));
    // The security object is compared with the file the simulated chip serves, not with a fixture.
    EXPECT_EQ(exported.at("sod"), platform::base64Encode(chip.configuration().files.at(testkit::kSODFile)));
    EXPECT_FALSE(exported.at("face").empty());

    TempDir dir;
    const Bytes dg15 = testkit::readChipFixture(doc.dg15);
    // The value inside DG15's outer element is written out and passed to openssl as a DER public
    // key.
    const std::string spki = dir.write("aa.der", tlvValue(dg15));

    // Active authentication: the chip's signature of our challenge verifies against DG15.
    const Bytes challenge = *platform::base64Decode(model.challenge);
    const Bytes signature = *platform::base64Decode(model.aAResult);
    // The reader sends an 8-byte challenge, and the chip keeps the last one it got, so the two
    // must match.
    ASSERT_EQ(challenge.size(), 8u);
    EXPECT_EQ(challenge, chip.lastChallenge());
    if (doc.rsaActiveAuth) {
        const std::string sig = dir.write("sig.bin", signature);
        // With padding mode none, verifyrecover only applies the public key and writes the raw
        // recovered block, which has the signature's length.
        auto r = testkit::runCommand("openssl pkeyutl -verifyrecover -pubin -keyform DER -inkey " + spki + " -in " + sig +
                                     " -pkeyopt rsa_padding_mode:none -out " + (dir.path / "f.bin").string());
        ASSERT_EQ(r.status, 0) << r.output;
        const Bytes f = dir.read("f.bin");
        ASSERT_EQ(f.size(), signature.size());
        // The recovered block must start with 0x6A and end with 0xBC; the 20 bytes before the last
        // byte hold a SHA-1 digest.
        EXPECT_EQ(f.front(), 0x6A);
        EXPECT_EQ(f.back(), 0xBC);
        // The recovered message part lies between the first byte and the digest, and the digest
        // covers that part followed by the challenge. For a 128-byte block, m takes bytes 1 to 106
        // and the digest is bytes 107 to 126.
        Bytes m(f.begin() + 1, f.end() - 21);
        m.insert(m.end(), challenge.begin(), challenge.end());
        EXPECT_EQ(Bytes(f.end() - 21, f.end() - 1), platform::sha1(m));
    } else {
        // openssl receives the SHA-256 digest instead of the challenge, so it checks the signature
        // directly against that digest.
        const std::string digest = dir.write("digest.bin", platform::sha256(challenge));
        const std::string sig = dir.write("sig.der", ecdsaDer(signature));
        auto r = testkit::runCommand("openssl pkeyutl -verify -pubin -keyform DER -inkey " + spki + " -in " + digest +
                                     " -sigfile " + sig);
        EXPECT_EQ(r.status, 0) << r.output;
    }

    // Chip authentication: the ephemeral key in the result is the one the chip received, and
    // the secret both sides used is what OpenSSL derives with the chip's key.
    const Bytes tlv = *platform::base64Decode(model.eACCAResult);
    // The chip-authentication result is a tag 0x91 element whose value is the reader's ephemeral
    // public key.
    ASSERT_EQ(tlv[0], 0x91);
    const Bytes ephemeral = tlvValue(tlv);
    EXPECT_EQ(ephemeral, chip.chipAuthEphemeralKey());
    EXPECT_TRUE(chip.chipAuthenticated());
    // Builds a DER public key from the ephemeral point on the curve of the key fixture, so openssl
    // can use it as the peer key.
    const std::string peer = dir.write("eph.der", testkit::ecPublicKeyInfo(testkit::fixtureText(doc.caKey), ephemeral));
    auto r = testkit::runCommand("openssl pkeyutl -derive -inkey " + testkit::chipFixturePath(doc.caKey) + " -peerkey " +
                                 peer + " -peerform DER -out " + (dir.path / "secret.bin").string());
    ASSERT_EQ(r.status, 0) << r.output;
    // secret.bin holds openssl's derived secret, which must equal the one the simulated chip
    // recorded.
    EXPECT_EQ(dir.read("secret.bin"), chip.chipAuthSharedSecret());

    // The security object was read under the new keys.
    const auto& trace = chip.trace();
    // Finds the first command with instruction 0x86, or 0x22 with P2 0xA6.
    auto generalAuth = std::find_if(trace.begin(), trace.end(), [](const auto& e) {
        return e.command.instructionCode == 0x86 || (e.command.instructionCode == 0x22 && e.command.p2Parameter == 0xA6);
    });
    ASSERT_NE(generalAuth, trace.end());
    // Because the search starts from that command, a match shows the SELECT of file 01 1D came
    // after it.
    auto sodSelect = std::find_if(generalAuth, trace.end(), [](const auto& e) {
        return e.command.instructionCode == 0xA4 && e.command.data == Bytes{0x01, 0x1D};
    });
    EXPECT_NE(sodSelect, trace.end());
    // The final command of the read was answered with 0x9000.
    EXPECT_EQ(trace.back().status, 0x9000);
}

// Three rows: two passport chips built by different chip functions that share every fixture file
// and use RSA active authentication, and a card with an EC DG15. The name lambda turns each row's
// name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Documents, EndToEnd,
    ::testing::Values(
        Document{"PassportAES", &testkit::passportChip, testkit::kPassportMRZKey, TVXCoreNFCDocumentType::passport,
                 "L898902C3",
                 {DataGroupId::DG1, DataGroupId::DG2, DataGroupId::DG11, DataGroupId::DG12, DataGroupId::DG13,
                  DataGroupId::DG14, DataGroupId::DG15},
                 "dg1_td3.bin", "dg2_jpeg.bin", "dg15_rsa.bin", "ca_p256.key", true},
        Document{"Passport3DES", &testkit::passportChip3DES, testkit::kPassportMRZKey, TVXCoreNFCDocumentType::passport,
                 "L898902C3",
                 {DataGroupId::DG1, DataGroupId::DG2, DataGroupId::DG11, DataGroupId::DG12, DataGroupId::DG13,
                  DataGroupId::DG14, DataGroupId::DG15},
                 "dg1_td3.bin", "dg2_jpeg.bin", "dg15_rsa.bin", "ca_p256.key", true},
        Document{"CardBrainpoolAndEC", &testkit::cardChip, testkit::kCardMRZKey, TVXCoreNFCDocumentType::idCardVN,
                 "D23145890", {DataGroupId::DG1, DataGroupId::DG2, DataGroupId::DG14, DataGroupId::DG15}, "dg1_td1.bin",
                 "dg2_jp2.bin", "dg15_p256.bin", "ca_bp256.key", false}),
    [](const ::testing::TestParamInfo<Document>& info) { return std::string(info.param.name); });

// The read asks for an ID card while the chip is a passport, so the prompts follow the requested
// document type, not the chip. Success ends with no invalidation message and exactly one
// invalidate call.
TEST_F(SimulatedReadTest, PromptsFollowTheRead) {
    install(testkit::passportChip());
    auto outcome = read(testkit::kPassportMRZKey, TVXCoreNFCDocumentType::idCardVN);
    ASSERT_TRUE(outcome->model);
    const auto& alerts = session()->alertHistory();
    std::vector<std::string> expected{"Hold your ID card near the device", "Hold your ID card near the device",
                                      "Connecting to ID card...", "Connecting to ID card...", "Authenticating ID card..."};
    // Progress prompts are numbered 1/5 to 5/5.
    for (int k = 1; k <= 5; ++k) expected.push_back("Reading data (" + std::to_string(k) + "/5)...");
    expected.insert(expected.end(), {"Reading security data...", "Verifying ID card...", "ID card read successfully!"});
    EXPECT_EQ(alerts, expected);
    EXPECT_EQ(session()->invalidationMessage(), std::nullopt);
    EXPECT_EQ(session()->invalidationCalls(), 1);
}

TEST_F(SimulatedReadTest, DismissalFollowsTheCompletion) {
    install(testkit::passportChip());
    // Uses the entry object directly to record the order of the completion and the dismissal
    // handler.
    auto entry = DocumentReaderV2::create(TVXCoreNFCDocumentType::passport);
    std::vector<std::string> events;
    entry->sessionDidDismissHandler = [&] { events.push_back("dismissed"); };
    // The step callback returns the same text for every step, so every prompt reads "Scan now".
    entry->readDocument(testkit::kPassportMRZKey, [](const DocumentReaderV2::ReadingStep&) { return std::string("Scan now"); },
                        [&](Result<std::shared_ptr<DocumentModel>> r) { events.push_back(r.ok() ? "model" : "error"); });
    // Waits for both events; the completion must come first.
    pumpUntil([&] { return events.size() >= 2; });
    EXPECT_EQ(events, (std::vector<std::string>{"model", "dismissed"}));
    EXPECT_EQ(session()->alertHistory().front(), "Scan now");
    EXPECT_EQ(session()->alertHistory()[1], "Scan now");  // the active session shows it again
}

}  // namespace
}  // namespace tvx::test
