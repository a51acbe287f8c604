// Sealing against outside truth: AES-256-GCM test cases of the GCM specification through the
// injectable nonce, the RSA wrap opened by the OpenSSL command line, multipart bodies read back by
// Python's email parser, and the key store's rules.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "network/multipart.h"
#include "network/sealing.h"
#include "platform/crypto/aead.h"
#include "platform/foundation/base64.h"

using namespace tvx;
using platform::fromHex;
using platform::toHex;

namespace {

// A fresh directory under the system temp directory, named from 8 random bytes in hex, and removed
// with everything in it when the object goes out of scope. Each test that makes one gets its own
// directory.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        path = std::filesystem::temp_directory_path() / ("tvx-sealing-" + endpointUnique());
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    static std::string endpointUnique() { return toHex(platform::randomBytes(8)); }
};

// Runs a shell command and returns its stdout. A nonzero exit status is recorded as a test
// failure; if the pipe cannot be opened at all, the result is empty and no failure is recorded.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return out;
}

void writeFile(const std::filesystem::path& p, const std::string& data) {
    // Binary mode, so the bytes reach the file unchanged.
    std::ofstream(p, std::ios::binary) << data;
}

std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// While in scope, every nonce request returns this fixed nonce whatever length is asked for. The
// destructor sets the source back to nullptr, so seals made later draw fresh nonces again.
struct NonceScope {
    explicit NonceScope(Bytes nonce) {
        platform::AESGCM::setNonceSource([nonce](std::size_t) { return nonce; });
    }
    ~NonceScope() { platform::AESGCM::setNonceSource(nullptr); }
};

}  // namespace

// Published AES-256-GCM vectors. A seal is written as nonce ‖ ciphertext ‖ tag, so its hex must
// equal the three hex strings joined. Opening must return the plaintext, and flipping one bit must
// make opening fail.
TEST(AESGCM, TestCasesOfTheGCMSpecification) {
    struct Case {
        const char* name;
        const char* key;
        const char* nonce;
        const char* plain;
        const char* aad;
        const char* cipher;
        const char* tag;
    };
    // Cases 15 and 16 share this key. Case 16 seals a 60-byte prefix of case 15's 64-byte
    // plaintext and adds data that is authenticated but not encrypted.
    const char* k15 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
    const char* p15 =
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
        "ba637b391aafd255";
    const Case cases[] = {
        {"13", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"14", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {"15", k15, "cafebabefacedbaddecaf888", p15, "",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
         "bcc9f662898015ad",
         "b094dac5d93471bdec1a502270e3cc6c"},
        {"16", k15, "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
         "ba637b39",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
         "bcc9f662",
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const auto& c : cases) {
        Bytes key = fromHex(c.key), nonce = fromHex(c.nonce), plain = fromHex(c.plain), aad = fromHex(c.aad);
        Bytes sealed;
        {
            // The braces end the fixed nonce before open() and before the next case, so nothing
            // after the seal draws from the fixed source.
            NonceScope fixed(nonce);
            sealed = platform::AESGCM::seal(plain, key, aad);
        }
        EXPECT_EQ(toHex(sealed), std::string(c.nonce) + c.cipher + c.tag) << "test case " << c.name;
        auto opened = platform::AESGCM::open(sealed, key, aad);
        ASSERT_TRUE(opened) << c.name;
        EXPECT_EQ(*opened, plain) << c.name;
        // For case 13 the seal is 12 + 0 + 16 = 28 bytes, so index 14 lies in the tag; for the
        // others it lies in the ciphertext. Either way, the tag check must reject it.
        sealed[sealed.size() / 2] ^= 1;
        EXPECT_FALSE(platform::AESGCM::open(sealed, key, aad)) << c.name;
    }
}

TEST(Sealing, SealAndOpenTheCombinedForm) {
    // A request key is 32 characters, so it serves directly as an AES-256 key.
    const std::string key = makeRequestKey("SESSION-abcdefgh");
    ASSERT_EQ(key.size(), 32u);
    Bytes plain = platform::bytesOf(R"({"code":"0","message":"ok"})");
    auto a = sealAESGCM(plain, key), b = sealAESGCM(plain, key);
    ASSERT_TRUE(a && b);
    // 12 bytes of nonce, then ciphertext the same length as the plaintext, then a 16-byte tag.
    EXPECT_EQ(a->size(), 12 + plain.size() + 16);
    EXPECT_NE(*a, *b);  // a fresh nonce each time

    std::string text = platform::base64Encode(*a);
    EXPECT_EQ(openAESGCM(text, key), platform::stringOf(plain));
    // openAESGCM accepts the base64 text either bare or wrapped in double quotes.
    EXPECT_EQ(openAESGCM("\"" + text + "\"", key), platform::stringOf(plain));
    // A second key made for the same identifier has different drawn characters, so it cannot open
    // the first seal.
    EXPECT_FALSE(openAESGCM(text, makeRequestKey("SESSION-abcdefgh")));
    // 27 bytes are one short of the 28 that a nonce and tag take up, so opening fails before any
    // decryption.
    EXPECT_FALSE(openAESGCM(platform::base64Encode(Bytes(27, 1)), key));
    EXPECT_FALSE(openAESGCM("not base64!", key));
}

// Each sealing failure prints exactly one line to stderr that names its cause; these are the exact
// texts.
TEST(Sealing, EveryFailurePrintsItsCause) {
    const Bytes plain = platform::bytesOf("{}");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(sealAESGCM(plain, std::string(29, 'k')));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "AES-GCM Encryption error: AES-GCM key must be 16, 24 or 32 bytes, got 29\n");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(encryptKey(std::string(32, 'k'), "not base64"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "RSA Encryption error: the public key is not base64\n");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(encryptKey(std::string(32, 'k'), platform::base64Encode(platform::bytesOf("not a key"))));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "RSA Encryption error: not an RSA public key\n");
}

// Traced: "a-b-c-d-e-f-g" holds 7 letters and digits, too few, so the tail is drawn; "ab-cd-ef-gh"
// holds 8, giving "abcdefgh"; the long "x" case keeps only its last 8, "0123ABCD".
TEST(Sealing, RequestKeysAre32LettersAndDigitsForAnyIdentifier) {
    // The tail is the identifier's last 8 letters and digits when it holds at least 8; otherwise
    // every character is drawn.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"7", ""},
        {"ABCDE", ""},
        {"a-b-c-d-e-f-g", ""},
        {"\xc4\x90\xc3\xa0-N\xe1\xba\xb5ng", ""},  // "Đà-Nẵng": three letters of the alphabet
        {"a1b2c3d4", "a1b2c3d4"},
        {"ab-cd-ef-gh", "abcdefgh"},
        {"phi\xc3\xaan-l\xc3\xa0m-vi\xe1\xbb\x87" "c-7f3a9c2e", "7f3a9c2e"},
        {std::string(32, 'x') + "0123ABCD", "0123ABCD"},
    };
    // Twenty keys per identifier. The last 8 characters (from index 24) are collected: a drawn
    // tail must differ every time, and a taken tail must be the same every time. Each key must
    // also seal as an AES key.
    for (const auto& [identifier, tail] : cases) {
        std::set<std::string> ends;
        for (int i = 0; i < 20; ++i) {
            const std::string key = makeRequestKey(identifier);
            ASSERT_EQ(key.size(), 32u) << identifier;
            for (char c : key) ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << identifier << ": " << key;
            ends.insert(key.substr(24));
            EXPECT_TRUE(sealAESGCM(platform::bytesOf("{}"), key)) << identifier;
        }
        if (tail.empty()) {
            EXPECT_EQ(ends.size(), 20u) << identifier;  // drawn, not taken from the identifier
        } else {
            EXPECT_EQ(ends, std::set<std::string>{tail}) << identifier;
        }
    }
}

// The 24 leading characters must be drawn: all 400 keys differ, and all 62 letters and digits turn
// up. The tail is the last 8 of "session-0123456789abcdef", that is "89abcdef".
TEST(Sealing, RequestKeysAreUniformLettersAndDigitsWithTheSessionTail) {
    std::set<std::string> seen;
    std::set<char> used;
    for (int i = 0; i < 400; ++i) {
        std::string key = makeRequestKey("session-0123456789abcdef");
        ASSERT_EQ(key.size(), 32u);
        EXPECT_EQ(key.substr(24), "89abcdef");
        for (char c : key.substr(0, 24)) {
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << key;
            used.insert(c);
        }
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 400u);
    EXPECT_EQ(used.size(), 62u);
}

// requestKey returns the stored key for a session or makes and stores one. replyKey returns the
// stored key only when a non-empty public key is given. removeKey drops one session, so the next
// requestKey makes a new key. removeAll drops every session, including one set with setKey.
TEST(Sealing, KeyStoreRules) {
    auto& store = TVXAESKeyManager::shared();
    store.removeAll();
    std::string first = store.requestKey("S1-abcdefgh");
    EXPECT_EQ(store.requestKey("S1-abcdefgh"), first);
    EXPECT_EQ(store.replyKey(std::string("pk"), "S1-abcdefgh"), first);
    EXPECT_FALSE(store.replyKey(std::string(""), "S1-abcdefgh"));
    EXPECT_FALSE(store.replyKey(std::nullopt, "S1-abcdefgh"));
    // setKey takes the key first and the session second.
    store.setKey("k2", "S2");
    store.removeKey("S1-abcdefgh");
    EXPECT_FALSE(store.key("S1-abcdefgh"));
    EXPECT_NE(store.requestKey("S1-abcdefgh"), first);
    store.removeAll();
    EXPECT_FALSE(store.key("S1-abcdefgh"));
    EXPECT_FALSE(store.key("S2"));
}

TEST(Sealing, RSAWrapOpensWithTheOpenSSLCommandLine) {
    TempDir dir;
    auto p = dir.path.string();
    // A 2048-bit private key, then its public half in two DER forms: SubjectPublicKeyInfo and the
    // bare PKCS#1 RSAPublicKey.
    run("openssl genrsa -out " + p + "/private.pem 2048 2>/dev/null");
    run("openssl rsa -in " + p + "/private.pem -pubout -outform DER -out " + p + "/spki.der 2>/dev/null");
    run("openssl rsa -in " + p + "/private.pem -RSAPublicKey_out -outform DER -out " + p + "/pkcs1.der 2>/dev/null");
    const std::string key = makeRequestKey("SESSION-abcdefgh");
    // Both key forms must be accepted. The wrapped key is one line of base64 that decodes to 256
    // bytes, the size of a 2048-bit modulus, and OpenSSL opens it with PKCS#1 v1.5 padding back to
    // the 32-character key.
    for (const char* form : {"spki.der", "pkcs1.der"}) {
        std::string der = readText(dir.path / form);
        auto wrapped = encryptKey(key, platform::base64Encode(platform::bytesOf(der)));
        ASSERT_TRUE(wrapped) << form;
        EXPECT_EQ(wrapped->find('\n'), std::string::npos);
        auto bytes = platform::base64Decode(*wrapped);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), 256u);
        writeFile(dir.path / "wrapped.bin", platform::stringOf(*bytes));
        std::string opened = run("openssl pkeyutl -decrypt -inkey " + p + "/private.pem -pkeyopt rsa_padding_mode:pkcs1 -in " +
                                 p + "/wrapped.bin");
        EXPECT_EQ(opened, key) << form;
    }
    EXPECT_FALSE(encryptKey(key, "not base64"));
    EXPECT_FALSE(encryptKey(key, platform::base64Encode(platform::bytesOf("not a key"))));
}

// fileHash is SHA-256 over the payload, then the hex SHA-256 of the identifier, then a fixed
// 10-character constant, written out as 64 lowercase hex characters. It gives the same result for
// the same inputs and changes with either input.
TEST(PayloadHash, SaltedDigestOfPayloadIdentifierAndConstant) {
    Bytes payload = platform::bytesOf("payload bytes");
    auto hash = fileHash("api-key-1", payload);
    ASSERT_TRUE(hash);
    // Independent form: SHA-256(payload ‖ hex(SHA-256(identifier)) ‖ constant).
    std::string salt = toHex(platform::sha256(platform::bytesOf("api-key-1"))) + std::string(payloadHashConstant());
    Bytes whole = payload;
    whole.insert(whole.end(), salt.begin(), salt.end());
    EXPECT_EQ(*hash, toHex(platform::sha256(whole)));
    EXPECT_EQ(hash->size(), 64u);
    EXPECT_EQ(payloadHashConstant().size(), 10u);
    Bytes changed = payload;
    changed[0] ^= 1;
    EXPECT_NE(fileHash("api-key-1", changed), hash);
    EXPECT_NE(fileHash("api-key-2", payload), hash);
    EXPECT_EQ(fileHash("api-key-1", payload), hash);
    // An identifier of just those two raw bytes gets no hash at all.
    EXPECT_FALSE(fileHash(std::string("\xff\xfe"), payload));
}

// A field is "--B", CRLF, its Content-Disposition line, a blank line, the value, CRLF. finish() on
// an empty form writes only the closing "--B--" and CRLF.
TEST(Multipart, ExactLayout) {
    MultipartFormBody field("B");
    field.appendField("N", "V");
    EXPECT_EQ(platform::stringOf(field.body), "--B\r\nContent-Disposition: form-data; name=\"N\"\r\n\r\nV\r\n");
    EXPECT_EQ(platform::stringOf(MultipartFormBody("B").finish()), "--B--\r\n");
}

// Python's email package, under its HTTP policy, parses the body after a Content-Type header
// naming the boundary. It must report no defects and must print, for each part, its name,
// filename, type, length and SHA-256.
TEST(Multipart, PythonsEmailParserReadsTheBodyBack) {
    TempDir dir;
    MultipartFormBody form("6F1C0F5E-3D0B-4C1E-9B8A-2C4D5E6F7A8B");
    // 3000 random bytes make sure the file part comes back byte for byte, whatever bytes it holds.
    Bytes file = platform::randomBytes(3000);
    form.appendField("encrypt_key", "d3JhcHBlZA==");
    form.appendFile("files", "Front.jpg", "image/jpeg", file);
    form.appendField("files_hash", "abc123");
    Bytes body = form.finish();
    writeFile(dir.path / "body.bin", platform::stringOf(body));
    writeFile(dir.path / "read.py", R"(import email, email.policy, sys, hashlib
raw = open(sys.argv[1], 'rb').read()
head = b'Content-Type: multipart/form-data; boundary="6F1C0F5E-3D0B-4C1E-9B8A-2C4D5E6F7A8B"\r\n\r\n'
msg = email.message_from_bytes(head + raw, policy=email.policy.HTTP)
assert msg.is_multipart() and not msg.defects, msg.defects
for part in msg.iter_parts():
    payload = part.get_payload(decode=True)
    print(part.get_param('name', header='content-disposition'), part.get_filename(), part.get_content_type(),
          len(payload), hashlib.sha256(payload).hexdigest())
)");
    // This needs /usr/bin/python3. Text fields come back as text/plain with no filename, and the
    // file part keeps its name, type and length.
    std::string out = run("/usr/bin/python3 " + (dir.path / "read.py").string() + " " + (dir.path / "body.bin").string());
    std::string expected = "encrypt_key None text/plain 12 " + toHex(platform::sha256(platform::bytesOf("d3JhcHBlZA=="))) +
                           "\nfiles Front.jpg image/jpeg 3000 " + toHex(platform::sha256(file)) +
                           "\nfiles_hash None text/plain 6 " + toHex(platform::sha256(platform::bytesOf("abc123"))) + "\n";
    EXPECT_EQ(out, expected);
}
