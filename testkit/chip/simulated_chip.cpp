/*
 * Simulates an eMRTD chip. `process` parses each raw APDU and, when a secure-messaging Session is
 * in force, unwraps it. It then dispatches on the instruction byte to a handler that returns data
 * and a status, records a trace entry, and wraps the answer again. Handlers that finish a
 * handshake (MUTUAL AUTHENTICATE, chip-authentication key agreement) park the new Session in
 * nextSession_; process installs it only after the current response is built, so that response
 * still goes out under the old channel. State carried between commands: the selected application
 * and file, rndICC_ from GET CHALLENGE, and protocol_ set by MSE and read during key agreement.
 */
#include "testkit/chip/simulated_chip.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tvx::testkit {

namespace {

// ---- libcrypto helpers, independent of the system's own chip code ----

Bytes random(std::size_t n) {
    Bytes out(n);
    // Throws rather than return predictable bytes, since challenges and session key halves come
    // from here.
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) throw std::runtime_error("RAND_bytes failed");
    return out;
}

Bytes digest(const EVP_MD* md, ByteView data) {
    // Sized for the largest digest, then cut to the real length (20 bytes for SHA-1, 32 for
    // SHA-256).
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr);
    out.resize(n);
    return out;
}

// Padding is switched off, so data must already be a whole number of blocks; callers pad with
// pad(). An empty iv is passed as null, which is how the ECB callers use it.
Bytes cipher(const EVP_CIPHER* type, bool encrypt, ByteView key, ByteView iv, ByteView data) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // 32 bytes of headroom over the input; with padding off the output equals the input length.
    Bytes out(data.size() + 32);
    int n1 = 0, n2 = 0;
    EVP_CipherInit_ex(ctx, type, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n1, data.data(), static_cast<int>(data.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n1 + n2));
    return out;
}

// ISO/IEC 9797-1 padding method 2: 0x80 is appended even to full blocks, then zeros up to the
// block size. A 5-byte input with block 8 becomes 5 bytes ‖ 80 00 00; an 8-byte input becomes 16
// bytes.
Bytes pad(ByteView data, std::size_t block) {
    Bytes out(data.begin(), data.end());
    out.push_back(0x80);
    while (out.size() % block) out.push_back(0x00);
    return out;
}

// Reverses pad(): strips trailing zeros, then a single 0x80 if one is there.
Bytes unpad(Bytes data) {
    while (!data.empty() && data.back() == 0x00) data.pop_back();
    if (!data.empty() && data.back() == 0x80) data.pop_back();
    return data;
}

// Expands a two-key 3DES key to the 24 bytes libcrypto wants: K1 ‖ K2 ‖ K1.
Bytes tdesKey(ByteView key16) {
    Bytes k(key16.begin(), key16.begin() + 16);
    k.insert(k.end(), key16.begin(), key16.begin() + 8);
    return k;
}

// ISO/IEC 9797-1 MAC algorithm 3 with DES (retail MAC), input already padded.
// Single DES as triple DES with one key three times (DES itself sits in OpenSSL's legacy provider).
Bytes des(bool encrypt, ByteView key8, ByteView block) {
    // With K ‖ K ‖ K the encrypt-decrypt-encrypt cancels to one DES operation under K.
    Bytes k(key8.begin(), key8.end());
    k.insert(k.end(), key8.begin(), key8.end());
    k.insert(k.end(), key8.begin(), key8.end());
    return cipher(EVP_des_ede3_ecb(), encrypt, k, {}, block);
}

// CBC-MAC with the left key k1 over every 8-byte block, then decrypt with k2 and encrypt with k1
// on the final value. The input length must be a multiple of 8, since each block reads padded[i +
// j].
Bytes retailMac(ByteView key, ByteView padded) {
    const Bytes k1(key.begin(), key.begin() + 8), k2(key.begin() + 8, key.begin() + 16);
    Bytes h(8, 0);
    for (std::size_t i = 0; i < padded.size(); i += 8) {
        Bytes block(8);
        for (int j = 0; j < 8; ++j) block[j] = h[j] ^ padded[i + j];
        h = des(true, k1, block);
    }
    h = des(false, k2, h);
    return des(true, k1, h);
}

Bytes aesCmac(ByteView key, ByteView data) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    // Any key length other than 16 or 24 selects AES-256.
    const char* name = key.size() == 16 ? "AES-128-CBC" : key.size() == 24 ? "AES-192-CBC" : "AES-256-CBC";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>(name), 0),
                           OSSL_PARAM_construct_end()};
    EVP_MAC_init(ctx, key.data(), key.size(), params);
    EVP_MAC_update(ctx, data.data(), data.size());
    // CMAC always yields one 16-byte AES block; Session::mac truncates it to 8.
    Bytes out(16);
    std::size_t n = 0;
    EVP_MAC_final(ctx, out.data(), &n, out.size());
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    out.resize(n);
    return out;
}

// Sets bit 0 of each byte so the byte has odd parity, as DES keys expect. Example: 0x06 has two
// ones in bits 1 to 7, so bit 0 becomes 1 giving 0x07; 0x03 has one, so bit 0 is cleared giving
// 0x02.
Bytes withParity(Bytes key) {
    for (auto& b : key) {
        int ones = 0;
        for (int i = 1; i < 8; ++i) ones += (b >> i) & 1;
        b = static_cast<std::uint8_t>((b & 0xFE) | ((ones % 2 == 0) ? 1 : 0));
    }
    return key;
}

// Key derivation of ICAO Doc 9303 part 11: a 16-byte 3DES key (with parity) or an AES-128 key
// from SHA-1, an AES-192 or AES-256 key from SHA-256.
Bytes kdf(ByteView secret, std::uint32_t counter, std::size_t aesKeyLength) {
    Bytes input(secret.begin(), secret.end());
    // Counter appended as 4 big-endian bytes: 00 00 00 01 for the encryption key, 00 00 00 02 for
    // the MAC key.
    for (int s = 24; s >= 0; s -= 8) input.push_back(static_cast<std::uint8_t>(counter >> s));
    Bytes h = digest(aesKeyLength > 16 ? EVP_sha256() : EVP_sha1(), input);
    // aesKeyLength 0 (3DES) keeps 16 bytes of the SHA-1 hash and adds parity; 16 keeps 16 bytes of
    // SHA-1; 24 or 32 keep that many bytes of SHA-256.
    h.resize(aesKeyLength ? aesKeyLength : 16);
    return aesKeyLength ? h : withParity(h);
}

// Key lengths other than 24 and 32 fall back to AES-128.
const EVP_CIPHER* aesCipher(std::size_t keyLength, bool cbc) {
    if (keyLength == 24) return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    if (keyLength == 32) return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
}

// The chip-authentication protocols: OID content 04 00 7F 00 07 02 02 03 02 0n, n = 1 (3DES),
// 2 (AES-128), 3 (AES-192), 4 (AES-256).
const Bytes kProtocolPrefix{0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x03, 0x02};

// AES key length of a protocol's last OID byte (0 for 3DES).
std::size_t protocolKeyLength(std::uint8_t last) { return last == 2 ? 16 : last == 3 ? 24 : last == 4 ? 32 : 0; }

// Length encoded in the short form below 128, as 81 xx below 256, else as 82 hi lo; e.g. a
// 200-byte value gets 81 C8.
Bytes tlv(std::uint8_t tag, ByteView value) {
    Bytes out{tag};
    if (value.size() < 0x80) {
        out.push_back(static_cast<std::uint8_t>(value.size()));
    } else if (value.size() < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<std::uint8_t>(value.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(value.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(value.size()));
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Reads one TLV at `pos` (one-byte tag); false when malformed.
bool readTLV(ByteView data, std::size_t& pos, std::uint8_t& tag, ByteView& value) {
    // Needs at least a tag and a length byte. An 81 or 82 length reads one or two more bytes
    // big-endian (82 01 00 gives 256), and the value must fit in the remaining data.
    if (pos + 2 > data.size()) return false;
    tag = data[pos++];
    std::size_t length = data[pos++];
    if (length == 0x81 || length == 0x82) {
        const std::size_t count = length & 0x7F;
        if (pos + count > data.size()) return false;
        length = 0;
        for (std::size_t i = 0; i < count; ++i) length = (length << 8) | data[pos++];
    } else if (length > 0x80) {
        return false;
    }
    if (pos + length > data.size()) return false;
    value = data.subspan(pos, length);
    pos += length;
    return true;
}

// Null when the PEM does not parse; the caller owns and frees the key.
EVP_PKEY* loadKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

std::string groupName(EVP_PKEY* key) {
    // The buffer starts zeroed, so the returned name is empty when nothing is written into it.
    char name[80] = {0};
    std::size_t n = 0;
    EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &n);
    return name;
}

// Builds an EC public key on the named curve from an encoded point; null when libcrypto rejects
// the curve or the point.
EVP_PKEY* peerKey(const std::string& curve, ByteView point) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curve.c_str()), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(point.data()), point.size()),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata_init(ctx) <= 0 || EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) <= 0) key = nullptr;
    EVP_PKEY_CTX_free(ctx);
    return key;
}

// Status word 90 00, success.
constexpr std::uint16_t kOK = 0x9000;

}  // namespace

// The private key serves only to name the curve the point lies on; empty when the PEM or the point
// is rejected.
Bytes ecPublicKeyInfo(const std::string& privateKeyPEM, ByteView point) {
    EVP_PKEY* own = loadKey(privateKeyPEM);
    if (!own) return {};
    EVP_PKEY* peer = peerKey(groupName(own), point);
    EVP_PKEY_free(own);
    if (!peer) return {};
    unsigned char* der = nullptr;
    const int n = i2d_PUBKEY(peer, &der);
    // A negative length from i2d_PUBKEY gives an empty result.
    Bytes out(der, der + std::max(n, 0));
    OPENSSL_free(der);
    EVP_PKEY_free(peer);
    return out;
}

// ---- secure messaging, chip side ----

struct SimulatedChip::Session {
    // ssc is the send sequence counter: 8 bytes after Basic Access Control and 3DES chip
    // authentication, 16 for AES.
    Bytes ksenc, ksmac, ssc;
    // Set only by agreeChipKeys; mutualAuthenticate leaves it false.
    bool aes = false;  // the AES key length follows from ksenc

    std::size_t block() const { return aes ? 16 : 8; }
    // Big-endian increment with carry: …00 FF becomes …01 00. unwrap and wrap each call it first,
    // so every command and every response uses its own counter value.
    void increment() {
        for (std::size_t i = ssc.size(); i-- > 0;) {
            if (++ssc[i] != 0) break;
        }
    }
    // Pads to the block size, then uses the retail MAC for 3DES or CMAC cut to 8 bytes for AES.
    Bytes mac(ByteView data) const {
        const Bytes padded = pad(data, block());
        if (!aes) return retailMac(ksmac, padded);
        Bytes m = aesCmac(ksmac, padded);
        m.resize(8);
        return m;
    }
    // For AES the IV is the current SSC encrypted under ksenc in ECB; 3DES uses a zero IV.
    Bytes iv() const { return aes ? cipher(aesCipher(ksenc.size(), false), true, ksenc, {}, ssc) : Bytes(8, 0); }
    Bytes crypt(bool encrypt, ByteView data) const {
        return aes ? cipher(aesCipher(ksenc.size(), true), encrypt, ksenc, iv(), data)
                   : cipher(EVP_des_ede3_cbc(), encrypt, tdesKey(ksenc), iv(), data);
    }

    // The plain command, or none when its objects or checksum are wrong.
    std::optional<platform::Apdu> unwrap(const platform::Apdu& command) {
        increment();
        // Class bits 0x0C mark a command with secure messaging and an authenticated header; a
        // command without data cannot carry a checksum.
        if ((command.instructionClass & 0x0C) != 0x0C || !command.data) return std::nullopt;
        const ByteView body(*command.data);
        std::size_t pos = 0;
        std::uint8_t tag = 0;
        ByteView value;
        ByteView cryptogram, expected, checksum;
        // The MAC covers SSC ‖ padded header ‖ every data object except 8E, the header padded
        // separately to a full block.
        Bytes macInput = ssc;
        const Bytes header = pad(Bytes{command.instructionClass, command.instructionCode, command.p1Parameter,
                                       command.p2Parameter},
                                 block());
        macInput.insert(macInput.end(), header.begin(), header.end());
        // Strict, as real chips are: DO'85 carries the data of an odd instruction, DO'87 that of
        // an even one; the other is a wrong data object.
        const bool odd = (command.instructionCode & 0x01) != 0;
        while (pos < body.size()) {
            const std::size_t start = pos;
            // Each object is added to the MAC input in its raw encoded form, from start to pos;
            // DO'8E is skipped by the continue.
            if (!readTLV(body, pos, tag, value)) return std::nullopt;
            if (tag == 0x87 || tag == 0x85) {
                if ((tag == 0x85) != odd) return std::nullopt;
                cryptogram = value;
            } else if (tag == 0x97) {
                expected = value;
            } else if (tag == 0x8E) {
                checksum = value;
                continue;
            } else {
                return std::nullopt;
            }
            macInput.insert(macInput.end(), body.begin() + static_cast<std::ptrdiff_t>(start), body.begin() + static_cast<std::ptrdiff_t>(pos));
        }
        // The checksum must be exactly 8 bytes and match; a missing DO'8E leaves it empty and
        // fails here.
        if (checksum.size() != 8 || mac(macInput) != Bytes(checksum.begin(), checksum.end())) return std::nullopt;
        platform::Apdu plain;
        // The unwrapped command is passed on with class 00, as a plain command.
        plain.instructionClass = 0x00;
        plain.instructionCode = command.instructionCode;
        plain.p1Parameter = command.p1Parameter;
        plain.p2Parameter = command.p2Parameter;
        if (!cryptogram.empty()) {
            // DO'87 starts with the padding-indicator byte 01, which must be present; DO'85 has no
            // indicator.
            ByteView enc = odd ? cryptogram : cryptogram.subspan(1);
            if (!odd && cryptogram[0] != 0x01) return std::nullopt;
            // Ciphertext must be whole cipher blocks, because cipher() runs with padding off.
            if (enc.size() % block()) return std::nullopt;
            plain.data = unpad(crypt(false, enc));
        }
        if (!expected.empty()) {
            std::size_t le = 0;
            // DO'97 holds Le big-endian; 97 01 00 gives 0, which stands for 256.
            for (auto b : expected) le = (le << 8) | b;
            plain.expectedResponseLength = le == 0 ? 256 : static_cast<int>(le);
        }
        return plain;
    }

    // Response layout: optional DO'85 or DO'87 with the padded, encrypted data, then DO'99 with
    // the status, then DO'8E over SSC ‖ those objects.
    Bytes wrap(ByteView data, std::uint16_t status, bool corruptMac, bool odd) {
        increment();
        Bytes out;
        if (!data.empty()) {
            const Bytes enc = crypt(true, pad(data, block()));
            if (odd) {
                out = tlv(0x85, enc);
            } else {
                Bytes value{0x01};
                value.insert(value.end(), enc.begin(), enc.end());
                out = tlv(0x87, value);
            }
        }
        const Bytes do99{0x99, 0x02, static_cast<std::uint8_t>(status >> 8), static_cast<std::uint8_t>(status)};
        out.insert(out.end(), do99.begin(), do99.end());
        Bytes macInput = ssc;
        macInput.insert(macInput.end(), out.begin(), out.end());
        Bytes checksum = mac(macInput);
        // Flipping one byte leaves the rest of the response intact, so only the checksum check can
        // fail.
        if (corruptMac) checksum[0] ^= 0xFF;
        const Bytes do8e = tlv(0x8E, checksum);
        out.insert(out.end(), do8e.begin(), do8e.end());
        return out;
    }
};

SimulatedChip::SimulatedChip(Configuration configuration) : configuration_(std::move(configuration)) {}
// Defined here rather than in the header because std::unique_ptr<Session> needs Session complete
// where it is destroyed.
SimulatedChip::~SimulatedChip() = default;

Bytes SimulatedChip::process(ByteView raw) {
    // Counts every raw command, unparseable ones included, starting at 1; badResponseMacAtCommand
    // is compared against this count.
    ++commandCount_;
    auto parsed = platform::Apdu::fromBytes(raw);
    auto statusOnly = [](std::uint16_t sw) { return Bytes{static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw)}; };
    if (!parsed) return statusOnly(0x6700);

    // Taken before unwrapping, so the trace marks whether the command arrived under secure
    // messaging.
    const bool protectedCommand = session_ != nullptr;
    platform::Apdu command = *parsed;
    if (session_) {
        auto plain = session_->unwrap(*parsed);
        if (!plain) {
            session_.reset();  // a broken channel ends secure messaging
            // The trace records the raw wrapped command, since there is no plain one.
            trace_.push_back({*parsed, 0x6988, 0, true});
            return statusOnly(0x6988);
        }
        command = *plain;
    }

    Answer answer = dispatch(command);
    trace_.push_back({command, answer.status, answer.data.size(), protectedCommand});

    Bytes out;
    // Success, and a warning with data (62 82: end of file reached), travel protected.
    const bool withData = answer.status == kOK || ((answer.status >> 8 == 0x62 || answer.status >> 8 == 0x63) &&
                                                   !answer.data.empty());
    if (session_) {
        if (withData) {
            // The default of -1 never matches, because the count starts at 1.
            out = session_->wrap(answer.data, answer.status, commandCount_ == configuration_.faults.badResponseMacAtCommand,
                                 (command.instructionCode & 0x01) != 0);
        } else {
            // An error status under secure messaging goes out bare, but the counter still advances
            // once, as it would for a wrapped response.
            session_->increment();
            out = {};
        }
    } else {
        out = withData ? answer.data : Bytes{};
    }
    // Installing the pending session only now means MUTUAL AUTHENTICATE answers in plain and chip
    // authentication answers under the old keys; the next command uses the new ones.
    if (nextSession_) session_ = std::move(nextSession_);
    out.push_back(static_cast<std::uint8_t>(answer.status >> 8));
    out.push_back(static_cast<std::uint8_t>(answer.status));
    return out;
}

SimulatedChip::Answer SimulatedChip::dispatch(const platform::Apdu& c) {
    switch (c.instructionCode) {
        case 0xA4: return selectCommand(c);
        case 0xB0:
        case 0xB1: return readBinary(c);
        case 0x84: {
            // GET CHALLENGE: Le must be exactly 8. The nonce is kept for the next MUTUAL
            // AUTHENTICATE.
            if (c.expectedResponseLength != 8) return {{}, 0x6700};
            rndICC_ = random(8);
            return {rndICC_, kOK};
        }
        case 0x82: return mutualAuthenticate(c);
        case 0x88: return internalAuthenticate(c);
        case 0x22: return manageSecurityEnvironment(c);
        case 0x86: return generalAuthenticate(c);
        // Any other instruction answers 6D 00 (instruction not supported).
        default: return {{}, 0x6D00};
    }
}

SimulatedChip::Answer SimulatedChip::selectCommand(const platform::Apdu& c) {
    const Bytes data = c.data.value_or(Bytes{});
    // P1 04 selects the application by AID, which must equal the fixed eMRTD AID; any configured
    // fault status takes precedence.
    if (c.p1Parameter == 0x04) {
        if (configuration_.faults.applicationSelectStatus) return {{}, *configuration_.faults.applicationSelectStatus};
        const Bytes aid{0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
        if (data != aid) return {{}, 0x6A82};
        applicationSelected_ = true;
        return {{}, kOK};
    }
    // Otherwise only P1 02 with a 2-byte file identifier is accepted.
    if (c.p1Parameter != 0x02 || data.size() != 2) return {{}, 0x6A86};
    const std::uint16_t fid = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    // Checks run in order: a per-file fault status, then application selected, then a session
    // present, then file existence. openFiles skips the middle two.
    if (auto s = configuration_.faults.selectStatus.find(fid); s != configuration_.faults.selectStatus.end()) {
        return {{}, s->second};
    }
    if (!applicationSelected_ && !configuration_.faults.openFiles) return {{}, 0x6A82};
    // Files of the application need Basic Access Control first.
    if (!session_ && !configuration_.faults.openFiles) return {{}, 0x6982};
    if (!configuration_.files.count(fid)) return {{}, 0x6A82};
    selectedFile_ = fid;
    return {{}, kOK};
}

SimulatedChip::Answer SimulatedChip::readBinary(const platform::Apdu& c) {
    // Without openFiles, reading needs a secure channel, as in selectCommand.
    if (!session_ && !configuration_.faults.openFiles) return {{}, 0x6982};
    auto& faults = configuration_.faults;
    std::size_t offset = 0;
    bool odd = c.instructionCode == 0xB1;
    if (!odd && (c.p1Parameter & 0x80)) {
        // Short file identifier in P1 (DG n is n, EF.SOD 1D, EF.COM 1E): selects the file, and
        // P2 is the offset.
        if (c.p1Parameter & 0x60) return {{}, 0x6A86};
        // The low five bits of P1 give the short identifier, and the file is 01 ‖ SFI: P1 81 reads
        // 01 01, P1 9E reads 01 1E.
        const std::uint16_t sfiFile = static_cast<std::uint16_t>(0x0100 | (c.p1Parameter & 0x1F));
        if (!applicationSelected_ && !faults.openFiles) return {{}, 0x6A82};
        if (!configuration_.files.count(sfiFile)) return {{}, 0x6A82};
        selectedFile_ = sfiFile;
        offset = c.p2Parameter;
    }
    // Without a selected file the read answers 69 86 (command not allowed).
    if (!selectedFile_) return {{}, 0x6986};
    const std::uint16_t fid = *selectedFile_;
    const Bytes& file = configuration_.files.at(fid);
    if (!odd) {
        // Plain B0 carries a 15-bit offset in P1 ‖ P2: P1 01 P2 00 gives 256.
        if (!(c.p1Parameter & 0x80)) offset = static_cast<std::size_t>(c.p1Parameter) << 8 | c.p2Parameter;
    } else {
        const Bytes data = c.data.value_or(Bytes{});
        // B1 data must be DO'54 holding the offset: 54 02 01 00 gives offset 256.
        if (data.size() < 3 || data[0] != 0x54 || data[1] + 2u != data.size()) return {{}, 0x6A80};
        for (std::size_t i = 2; i < data.size(); ++i) offset = offset << 8 | data[i];
    }
    if (auto s = faults.readStatus.find(fid); s != faults.readStatus.end()) return {{}, s->second};
    // A 4-byte read at offset 0 counts as the header read and is exempt from wrongLength and
    // shortChunk.
    const bool header = !odd && offset == 0 && c.expectedResponseLength == 4;
    if (!header) {
        // Each faulty answer uses up one of the configured count, so later chunks are read
        // normally.
        if (auto w = faults.wrongLength.find(fid); w != faults.wrongLength.end() && w->second.first > 0) {
            --w->second.first;
            return {{}, static_cast<std::uint16_t>(0x6C00 | w->second.second)};
        }
    }
    // An offset equal to the file size is allowed and returns no bytes with 62 82.
    if (offset > file.size()) return {{}, 0x6B00};
    // A negative Le is taken as 256.
    std::size_t le = c.expectedResponseLength < 0 ? 256 : static_cast<std::size_t>(c.expectedResponseLength);
    // B1 answers are wrapped in DO'53, so the tag and length bytes come out of Le. Le 256: 254 is
    // not below 0x80, so 3 are taken and 253 remain; Le 100 leaves 98; Le 3 or less leaves 0.
    if (odd) le = le > 3 ? le - (le - 2 < 0x80 ? 2 : 3) : 0;
    std::size_t n = std::min(le, file.size() - offset);
    // Fewer bytes than asked because the file ends: 62 82 (end of file reached before Le bytes).
    const std::uint16_t status = n < le ? 0x6282 : kOK;
    if (!header && faults.shortChunk) n = std::min(n, faults.shortChunk);
    Bytes out(file.begin() + static_cast<std::ptrdiff_t>(offset), file.begin() + static_cast<std::ptrdiff_t>(offset + n));
    if (odd && !out.empty()) out = tlv(0x53, out);
    return {out, status};
}

SimulatedChip::Answer SimulatedChip::mutualAuthenticate(const platform::Apdu& c) {
    const Bytes data = c.data.value_or(Bytes{});
    // Needs a preceding GET CHALLENGE and 40 data bytes: a 32-byte cryptogram E.IFD followed by
    // its 8-byte MAC.
    if (rndICC_.size() != 8 || data.size() != 40) return {{}, 0x6700};
    // Key seed: the first 16 bytes of SHA-1 over the MRZ key string.
    const Bytes seed = [&] {
        Bytes h = digest(EVP_sha1(), platform::bytesOf(configuration_.mrzKey));
        h.resize(16);
        return h;
    }();
    // false converts to key length 0, so both keys are 3DES keys with parity.
    const Bytes kenc = kdf(seed, 1, false), kmac = kdf(seed, 2, false);
    const ByteView eifd = ByteView(data).subspan(0, 32), mifd = ByteView(data).subspan(32, 8);
    if (retailMac(kmac, pad(eifd, 8)) != Bytes(mifd.begin(), mifd.end())) return {{}, 0x6300};
    // The decrypted block is RND.IFD ‖ RND.ICC ‖ K.IFD, with 8, 8 and 16 bytes.
    const Bytes s = cipher(EVP_des_ede3_cbc(), false, tdesKey(kenc), Bytes(8, 0), eifd);
    // The middle 8 bytes must echo the challenge this chip gave.
    if (!std::equal(rndICC_.begin(), rndICC_.end(), s.begin() + 8)) return {{}, 0x6300};
    const Bytes rndIFD(s.begin(), s.begin() + 8), kIFD(s.begin() + 16, s.end());
    const Bytes kICC = random(16);
    // The reply R = RND.ICC ‖ RND.IFD ‖ K.ICC is encrypted and MACed as the command was.
    Bytes r = rndICC_;
    r.insert(r.end(), rndIFD.begin(), rndIFD.end());
    r.insert(r.end(), kICC.begin(), kICC.end());
    Bytes answer = cipher(EVP_des_ede3_cbc(), true, tdesKey(kenc), Bytes(8, 0), r);
    const Bytes mac = retailMac(kmac, pad(answer, 8));
    answer.insert(answer.end(), mac.begin(), mac.end());

    Bytes kseed(16);
    for (int i = 0; i < 16; ++i) kseed[i] = kIFD[i] ^ kICC[i];
    auto session = std::make_unique<Session>();
    session->ksenc = kdf(kseed, 1, false);
    session->ksmac = kdf(kseed, 2, false);
    // The SSC starts as the last 4 bytes of RND.ICC followed by the last 4 bytes of RND.IFD.
    session->ssc.assign(rndICC_.begin() + 4, rndICC_.end());
    session->ssc.insert(session->ssc.end(), rndIFD.begin() + 4, rndIFD.end());
    nextSession_ = std::move(session);
    // Clearing the challenge means another MUTUAL AUTHENTICATE needs a new GET CHALLENGE.
    rndICC_.clear();
    return {answer, kOK};
}

SimulatedChip::Answer SimulatedChip::internalAuthenticate(const platform::Apdu& c) {
    if (!session_) return {{}, 0x6982};
    // Active authentication needs secure messaging, a configured key and no refusal fault, and
    // then an 8-byte challenge.
    if (configuration_.faults.refuseActiveAuthentication || configuration_.activeAuthKeyPEM.empty()) return {{}, 0x6985};
    const Bytes challenge = c.data.value_or(Bytes{});
    if (challenge.size() != 8) return {{}, 0x6700};
    EVP_PKEY* key = loadKey(configuration_.activeAuthKeyPEM);
    if (!key) return {{}, 0x6F00};
    Bytes signature;
    if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
        // ISO/IEC 9796-2 scheme 1 with SHA-1, message recovery: 6A ‖ M1 ‖ SHA-1(M1 ‖ M2) ‖ BC.
        const std::size_t k = static_cast<std::size_t>(EVP_PKEY_get_size(key));
        // 22 bytes go to the header 6A, the 20-byte hash and the trailer BC, so f is exactly the
        // modulus length. With a 1024-bit key, k = 128 and M1 is 106 bytes.
        const Bytes m1 = random(k - 22);
        Bytes m = m1;
        m.insert(m.end(), challenge.begin(), challenge.end());
        const Bytes h = digest(EVP_sha1(), m);
        Bytes f{0x6A};
        f.insert(f.end(), m1.begin(), m1.end());
        f.insert(f.end(), h.begin(), h.end());
        f.push_back(0xBC);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        EVP_PKEY_sign_init(ctx);
        // Raw RSA, since f is already formatted to the modulus length.
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
        std::size_t n = k;
        signature.resize(n);
        if (EVP_PKEY_sign(ctx, signature.data(), &n, f.data(), f.size()) <= 0) signature.clear();
        signature.resize(signature.empty() ? 0 : n);
        EVP_PKEY_CTX_free(ctx);
    } else {
        // ECDSA over SHA-256 of the challenge, plain r ‖ s.
        const Bytes h = digest(EVP_sha256(), challenge);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        EVP_PKEY_sign_init(ctx);
        std::size_t n = 0;
        // The first call only asks for the DER signature size.
        EVP_PKEY_sign(ctx, nullptr, &n, h.data(), h.size());
        Bytes der(n);
        EVP_PKEY_sign(ctx, der.data(), &n, h.data(), h.size());
        der.resize(n);
        EVP_PKEY_CTX_free(ctx);
        const unsigned char* p = der.data();
        ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
        // Each of r and s takes the curve's byte length: 32 on a 256-bit curve, giving a 64-byte
        // signature.
        const int size = (EVP_PKEY_get_bits(key) + 7) / 8;
        signature.assign(2 * static_cast<std::size_t>(size), 0);
        BN_bn2binpad(ECDSA_SIG_get0_r(sig), signature.data(), size);
        BN_bn2binpad(ECDSA_SIG_get0_s(sig), signature.data() + size, size);
        ECDSA_SIG_free(sig);
    }
    EVP_PKEY_free(key);
    if (signature.empty()) return {{}, 0x6F00};
    // Recorded only when signing succeeded.
    lastChallenge_ = challenge;
    lastSignature_ = signature;
    return {signature, kOK};
}

// ECDH between the chip's key and the reader's ephemeral point. On success it stores the shared
// secret and the point, and then builds the next session from the secret.
bool SimulatedChip::agreeChipKeys(ByteView point) {
    EVP_PKEY* own = loadKey(configuration_.chipAuthKeyPEM);
    if (!own) return false;
    EVP_PKEY* peer = peerKey(groupName(own), point);
    bool ok = false;
    if (peer) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own, nullptr);
        std::size_t n = 0;
        if (EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_derive_set_peer(ctx, peer) > 0 &&
            EVP_PKEY_derive(ctx, nullptr, &n) > 0) {
            Bytes secret(n);
            if (EVP_PKEY_derive(ctx, secret.data(), &n) > 0) {
                secret.resize(n);
                sharedSecret_ = secret;
                ephemeralKey_.assign(point.begin(), point.end());
                ok = true;
            }
        }
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(peer);
    }
    EVP_PKEY_free(own);
    if (!ok) return false;

    // The key length comes from the last byte of protocol_: 02, 03 or 04 give AES-128, AES-192 or
    // AES-256; 01 or an empty protocol_ give 3DES.
    const std::size_t keyLength = protocolKeyLength(protocol_.empty() ? 0 : protocol_.back());
    Bytes secret = sharedSecret_;
    // Only the copy used for the keys is altered; chipAuthSharedSecret() still reports the true
    // secret.
    if (configuration_.faults.chipAuthenticationWrongKeys) secret[0] ^= 0x01;
    auto session = std::make_unique<Session>();
    session->aes = keyLength != 0;
    session->ksenc = kdf(secret, 1, keyLength);
    session->ksmac = kdf(secret, 2, keyLength);
    // The counter restarts at zero: 16 bytes for AES, 8 for 3DES.
    session->ssc.assign(keyLength ? 16 : 8, 0);
    nextSession_ = std::move(session);
    chipAuthenticated_ = true;
    return true;
}

Bytes SimulatedChip::dg14Protocol() const {
    // DG14 is file 01 0E.
    const auto dg14 = configuration_.files.find(0x010E);
    if (dg14 == configuration_.files.end()) return {};
    const Bytes& file = dg14->second;
    const auto at = std::search(file.begin(), file.end(), kProtocolPrefix.begin(), kProtocolPrefix.end());
    // The first match of the prefix must be followed by at least one byte, the protocol number,
    // which is returned with the prefix.
    if (at == file.end() || file.end() - at <= static_cast<std::ptrdiff_t>(kProtocolPrefix.size())) return {};
    return Bytes(at, at + static_cast<std::ptrdiff_t>(kProtocolPrefix.size() + 1));
}

SimulatedChip::Answer SimulatedChip::manageSecurityEnvironment(const platform::Apdu& c) {
    if (!session_) return {{}, 0x6982};
    // Cleared on every MSE, so a rejected MSE leaves no protocol set for GENERAL AUTHENTICATE.
    protocol_.clear();
    const bool noKey = configuration_.chipAuthKeyPEM.empty();
    const Bytes published = dg14Protocol();
    const bool tripleDES = !published.empty() && published.back() == 0x01;
    // In the 3DES protocol, key agreement happens within MSE itself: DO'91 carries the ephemeral
    // point.
    if (c.p1Parameter == 0x41 && c.p2Parameter == 0xA6) {  // Set KAT: the 3DES protocol
        if (configuration_.faults.refuseChipAuthentication || noKey) return {{}, 0x6A80};
        if (!tripleDES) return {{}, 0x6A80};
        const Bytes data = c.data.value_or(Bytes{});
        std::size_t pos = 0;
        std::uint8_t tag = 0;
        ByteView value;
        if (!readTLV(data, pos, tag, value) || tag != 0x91) return {{}, 0x6A80};
        // Set before agreeChipKeys, which reads it to pick the cipher.
        protocol_ = published;
        if (!agreeChipKeys(value)) return {{}, 0x6A80};
        return {{}, kOK};
    }
    if (c.p1Parameter == 0x41 && c.p2Parameter == 0xA4) {  // Set AT: the AES protocols
        if (configuration_.faults.refuseChipAuthentication || noKey) return {{}, 0x6A80};
        // The protocol named must be the one DG14 publishes.
        const Bytes data = c.data.value_or(Bytes{});
        std::size_t pos = 0;
        std::uint8_t tag = 0;
        ByteView value;
        // DO'80 must carry exactly the OID bytes that DG14 publishes.
        if (!readTLV(data, pos, tag, value) || tag != 0x80) return {{}, 0x6A80};
        if (published.empty() || Bytes(value.begin(), value.end()) != published) return {{}, 0x6A80};
        protocol_ = published;
        return {{}, kOK};
    }
    return {{}, 0x6A86};
}

SimulatedChip::Answer SimulatedChip::generalAuthenticate(const platform::Apdu& c) {
    if (!session_) return {{}, 0x6982};
    const Bytes published = dg14Protocol();
    // A chip whose DG14 offers only the 3DES protocol knows no GENERAL AUTHENTICATE.
    if (!published.empty() && published.back() == 0x01) return {{}, 0x6D00};
    if (configuration_.faults.refuseChipAuthentication || configuration_.chipAuthKeyPEM.empty()) return {{}, 0x6A80};
    // The protocol must have been set first.
    if (protocol_.empty()) return {{}, 0x6985};
    const Bytes data = c.data.value_or(Bytes{});
    std::size_t pos = 0;
    std::uint8_t tag = 0;
    ByteView outer, inner;
    // Data must be 7C wrapping DO'80 with the ephemeral point; the reply is an empty 7C.
    if (!readTLV(data, pos, tag, outer) || tag != 0x7C) return {{}, 0x6A80};
    pos = 0;
    if (!readTLV(outer, pos, tag, inner) || tag != 0x80) return {{}, 0x6A80};
    // agreeChipKeys runs before protocol_ is cleared, because it reads the protocol; after success
    // a new MSE is needed.
    if (!agreeChipKeys(inner)) return {{}, 0x6A80};
    protocol_.clear();
    return {Bytes{0x7C, 0x00}, kOK};
}

}  // namespace tvx::testkit
