/*
 * Builds simulated chip configurations from fixture files and signs new security objects for them.
 * der and derLength assemble DER elements. signSecurityObject hashes each data group into an LDS
 * security object, signs it with the OpenSSL command line in a temporary directory of its own, and
 * wraps the CMS result in tag 77. passportChip3DES swaps one file and re-signs so the security
 * object still matches.
 */
#include "testkit/chip/chip_documents.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/crypto/digest.h"
#include "platform/foundation/error.h"
#include "testkit/files.h"
#include "testkit/fixtures/chip_fixtures.h"

namespace tvx::testkit {

namespace fs = std::filesystem;

// Short form below 0x80; otherwise 0x80 plus the count of big-endian length bytes, so 300 gives 82
// 01 2C and 128 gives 81 80.
Bytes derLength(std::size_t n) {
    if (n < 0x80) return {static_cast<std::uint8_t>(n)};
    Bytes b;
    // Prepends the low byte each round, yielding the minimal big-endian bytes.
    for (std::size_t v = n; v; v >>= 8) b.insert(b.begin(), static_cast<std::uint8_t>(v & 0xFF));
    b.insert(b.begin(), static_cast<std::uint8_t>(0x80 | b.size()));
    return b;
}

namespace {

// Tag, DER length, then content.
Bytes der(std::uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    const Bytes length = derLength(content.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}


SimulatedChip::Configuration fromFiles(const std::string& mrzKey, const std::map<int, std::string>& names,
                                       const std::string& sodName, const std::string& aaKey, const std::string& caKey) {
    SimulatedChip::Configuration c;
    c.mrzKey = mrzKey;
    // Keys are file identifiers, 0x0100 | n, not bare group numbers.
    for (const auto& [number, name] : names) c.files[fileId(number)] = readChipFixture(name);
    c.files[kSODFile] = readChipFixture(sodName);
    c.activeAuthKeyPEM = fixtureText(aaKey);
    c.chipAuthKeyPEM = fixtureText(caKey);
    return c;
}

}  // namespace

std::string fixtureText(const std::string& name) { return platform::stringOf(readChipFixture(name)); }

Bytes signSecurityObject(const std::map<int, Bytes>& files, const std::string& signer, const std::string& digest,
                         const std::string& contentType) {
    // Maps a digest name to its algorithm identifier bytes and digest; at() throws
    // std::out_of_range for an unknown name.
    static const std::map<std::string, std::pair<Bytes, platform::DigestAlgorithm>> algorithms{
        {"sha1", {platform::fromHex("06052b0e03021a"), platform::DigestAlgorithm::sha1}},
        {"sha256", {platform::fromHex("0609608648016503040201"), platform::DigestAlgorithm::sha256}},
        {"sha384", {platform::fromHex("0609608648016503040202"), platform::DigestAlgorithm::sha384}},
        {"sha512", {platform::fromHex("0609608648016503040203"), platform::DigestAlgorithm::sha512}},
    };
    const auto& [oid, algorithm] = algorithms.at(digest);
    Bytes hashes;
    // std::map iterates by ascending group number, so the hashes come out in that order; each is
    // SEQUENCE { INTEGER number, OCTET STRING digest }.
    for (const auto& [number, data] : files) {
        hashes = concat({hashes, der(0x30, concat({der(0x02, {static_cast<std::uint8_t>(number)}),
                                                   der(0x04, platform::digest(algorithm, data))}))});
    }
    // Version 0, the algorithm identifier with NULL parameters (05 00), then the sequence of
    // hashes.
    const Bytes lds = der(0x30, concat({der(0x02, {0x00}), der(0x30, concat({oid, Bytes{0x05, 0x00}})), der(0x30, hashes)}));

    static std::atomic<int> counter{0};
    // The process id and the counter give each call, across threads and processes, its own
    // directory.
    const fs::path dir = fs::temp_directory_path() /
                         ("tvx-sod-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(dir);
    writeFile(dir / "lds.der", lds);
    const std::string base = chipFixturesDirectory() + "/" + signer;
    std::ostringstream command;
    // -nodetach embeds the content in the signature and -binary keeps it byte for byte; paths are
    // streamed quoted, as std::filesystem::path writes them.
    command << "openssl cms -sign -binary -nodetach -nosmimecap -econtent_type " << contentType << " -md " << digest
            << " -in " << (dir / "lds.der") << " -signer " << base << ".pem -inkey " << base << ".key -outform DER -out "
            << (dir / "sod.der") << " 2>&1";
    const auto result = runCommand(command.str());
    const Bytes cms = readFile(dir / "sod.der");
    // The directory is removed before the status check, so a failed signing leaves no files
    // behind.
    fs::remove_all(dir);
    // Throws with the command's combined stdout and stderr, merged by 2>&1.
    if (result.status != 0 || cms.empty()) throw Error("signing the security object failed: " + result.output);
    // EF.SOD is the CMS structure wrapped in application tag 77.
    return der(0x77, cms);
}

SimulatedChip::Configuration passportChip() {
    return fromFiles(kPassportMRZKey,
                     {{1, "dg1_td3.bin"}, {2, "dg2_jpeg.bin"}, {11, "dg11.bin"}, {12, "dg12.bin"}, {13, "dg13.bin"},
                      {14, "dg14_p256_aes.bin"}, {15, "dg15_rsa.bin"}},
                     "sod_ds_p256_sha256.bin", "aa_rsa.key", "ca_p256.key");
}

SimulatedChip::Configuration cardChip() {
    return fromFiles(kCardMRZKey, {{1, "dg1_td1.bin"}, {2, "dg2_jp2.bin"}, {14, "dg14_bp256_aes.bin"}, {15, "dg15_p256.bin"}},
                     "sod_card.bin", "aa_p256.key", "ca_bp256.key");
}

SimulatedChip::Configuration passportChip3DES() {
    auto c = passportChip();
    // The replaced DG14 no longer matches the fixture's security object, so one is signed afresh
    // over all seven groups.
    c.files[fileId(14)] = readChipFixture("dg14_p256_3des.bin");
    std::map<int, Bytes> files;
    for (int n : {1, 2, 11, 12, 13, 14, 15}) files[n] = c.files[fileId(n)];
    c.files[kSODFile] = signSecurityObject(files);
    return c;
}

}  // namespace tvx::testkit
