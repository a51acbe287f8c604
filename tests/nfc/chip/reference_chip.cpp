/*
 * Plays the chip side of a document session in software, answering each APDU given to sendCommand.
 * It records every command as received and, after any unwrapping, as plainCommands. handle
 * dispatches each plain command by instruction byte to file select, read and update, challenge,
 * mutual authentication, internal authentication and key agreement. A successful authentication or
 * key agreement stores a new Session in pending_. That session replaces sm_ only after the current
 * response has been built, so the next protected command uses the new keys. Public flags and
 * overrides let tests corrupt MACs, ciphertext or echoed nonces, and fix challenges or answers.
 */
#include "reference_chip.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace tvx::test {

namespace ref {

namespace {

// Padding is switched off, so data must be a whole number of cipher blocks. Empty data returns
// empty without calling OpenSSL, init or cipher failures throw, and the 32 spare bytes are trimmed
// to the length actually written.
Bytes cipherRun(const EVP_CIPHER* cipher, bool encrypt, ByteView key, ByteView iv, ByteView data) {
    if (data.empty()) return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(data.size() + 32);
    int n = 0, m = 0;
    // An empty IV is passed as null, which is what the ECB modes expect.
    if (EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0) != 1) {
        throw std::runtime_error("reference chip: cipher init");
    }
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    if (EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx, out.data() + n, &m) != 1) {
        throw std::runtime_error("reference chip: cipher");
    }
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

// Repeating an 8-byte key three times gives an EDE key that acts as single DES with that key.
// retailMac relies on this.
Bytes tripled(ByteView k8) {
    Bytes k(k8.begin(), k8.end());
    k.insert(k.end(), k8.begin(), k8.end());
    k.insert(k.end(), k8.begin(), k8.end());
    return k;
}

}  // namespace

// The name is an OpenSSL digest name such as "SHA1", and the result is trimmed to that digest's
// length.
Bytes sha(const char* name, ByteView data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_get_digestbyname(name), nullptr);
    out.resize(n);
    return out;
}

Bytes tdesCbc(bool encrypt, ByteView key24, ByteView iv, ByteView data) {
    return cipherRun(EVP_des_ede3_cbc(), encrypt, key24, iv, data);
}

Bytes aesCbc(bool encrypt, ByteView key, ByteView iv, ByteView data) {
    // The AES variant follows the key length: 16 gives AES-128, 24 gives AES-192, and anything
    // else gives AES-256.
    const EVP_CIPHER* c = key.size() == 16 ? EVP_aes_128_cbc() : key.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    return cipherRun(c, encrypt, key, iv, data);
}

Bytes aesEcb(ByteView key, ByteView block) {
    const EVP_CIPHER* c = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    return cipherRun(c, true, key, {}, block);
}

// Always appends 0x80 and then zeros up to the block size. A 4-byte header with block 8 becomes
// header, 80, 00 00 00, and input that already fills whole blocks gains a full extra block.
Bytes pad(ByteView data, std::size_t block) {
    Bytes out(data.begin(), data.end());
    out.push_back(0x80);
    while (out.size() % block) out.push_back(0);
    return out;
}

// Drops trailing zeros and then requires an 0x80 marker. Data that is empty or all zeros throws.
Bytes unpad(ByteView data) {
    std::size_t i = data.size();
    while (i > 0 && data[i - 1] == 0) --i;
    if (i == 0 || data[i - 1] != 0x80) throw std::runtime_error("reference chip: bad padding");
    return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(i - 1));
}

// Computes a single-DES CBC-MAC with the first key half over the padded data, then decrypts the
// last block with the second half and encrypts it with the first. The result is 8 bytes.
Bytes retailMac(ByteView key16, ByteView data) {
    const Bytes padded = pad(data, 8);
    const ByteView ka = key16.subspan(0, 8), kb = key16.subspan(8, 8);
    Bytes chained = cipherRun(EVP_des_ede3_cbc(), true, tripled(ka), Bytes(8, 0), padded);
    Bytes h(chained.end() - 8, chained.end());
    h = cipherRun(EVP_des_ede3_ecb(), false, tripled(kb), {}, h);
    return cipherRun(EVP_des_ede3_ecb(), true, tripled(ka), {}, h);
}

Bytes cmac(ByteView key, ByteView data) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    char name[16];
    // The cipher name comes from the key length, so a 16-byte key selects "AES-128-CBC". CMAC does
    // no 0x80 padding of its own, so callers pad first. The output is 16 bytes, and callers cut it
    // to 8.
    std::snprintf(name, sizeof name, "AES-%zu-CBC", key.size() * 8);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("cipher", name, 0), OSSL_PARAM_construct_end()};
    Bytes out(16);
    std::size_t n = 0;
    EVP_MAC_init(ctx, key.data(), key.size(), params);
    EVP_MAC_update(ctx, data.data(), data.size());
    EVP_MAC_final(ctx, out.data(), &n, out.size());
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return out;
}

// Hashes seed || 00 00 00 counter with SHA-1. The first 16 bytes of the hash, followed by the
// first 8 again, form a 24-byte three-key layout. Each byte's low bit is then set so that the byte
// has an odd number of ones: 0x00 becomes 0x01, and 0x02 stays 0x02.
Bytes bacKey(ByteView seed, int counter) {
    Bytes d(seed.begin(), seed.end());
    d.insert(d.end(), {0, 0, 0, static_cast<std::uint8_t>(counter)});
    Bytes h = sha("SHA1", d);
    Bytes k(h.begin(), h.begin() + 16);
    k.insert(k.end(), h.begin(), h.begin() + 8);
    for (auto& b : k) {
        int ones = 0;
        for (int i = 1; i < 8; ++i) ones += (b >> i) & 1;
        b = static_cast<std::uint8_t>((b & 0xFE) | (ones % 2 == 0 ? 1 : 0));
    }
    return k;
}

}  // namespace ref

namespace {

Bytes random(std::size_t n) {
    Bytes out(n);
    RAND_bytes(out.data(), static_cast<int>(n));
    return out;
}

// Adds one to a big-endian counter with carry, so 00 FF becomes 01 00 and all-FF wraps to all
// zeros.
void increment(Bytes& counter) {
    for (std::size_t i = counter.size(); i-- > 0;) {
        if (++counter[i] != 0) break;
    }
}

// Uses one length byte below 128, 81 nn below 256, and 82 hi lo otherwise.
Bytes lengthBytes(std::size_t n) {
    if (n < 128) return {static_cast<std::uint8_t>(n)};
    if (n < 256) return {0x81, static_cast<std::uint8_t>(n)};
    return {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

Bytes tlv(std::uint8_t tag, ByteView value) {
    Bytes out{tag};
    Bytes l = lengthBytes(value.size());
    out.insert(out.end(), l.begin(), l.end());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// Reads one TLV at `pos` (one-byte tags); false when malformed.
bool readTlv(ByteView data, std::size_t& pos, std::uint8_t& tag, ByteView& value, ByteView& whole) {
    const std::size_t start = pos;
    // Needs at least a tag byte and a length byte. On success pos points past the element, value
    // is the content, and whole spans tag, length and content.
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
    if (length > data.size() - pos) return false;
    value = data.subspan(pos, length);
    pos += length;
    whole = data.subspan(start, pos - start);
    return true;
}

platform::ApduResponse status(std::uint8_t sw1, std::uint8_t sw2) { return platform::ApduResponse{{}, sw1, sw2}; }

}  // namespace

// The seed is the first 16 bytes of SHA-1 over the key string. Counters 1 and 2 give the
// encryption and MAC keys used by mutualAuthenticate.
ReferenceChip::ReferenceChip(std::string mrzKey) : mrzKey_(std::move(mrzKey)) {
    Bytes h = ref::sha("SHA1", platform::bytesOf(mrzKey_));
    Bytes seed(h.begin(), h.begin() + 16);
    kEnc_ = ref::bacKey(seed, 1);
    kMac_ = ref::bacKey(seed, 2);
}

// Lets a test enter secure messaging directly with chosen keys and counter, without authenticating
// first.
void ReferenceChip::startSecureMessaging(Suite suite, Bytes ksenc, Bytes ksmac, Bytes ssc) {
    sm_ = Session{suite, std::move(ksenc), std::move(ksmac), std::move(ssc)};
}

// Each call replaces the key. The group name is kept because agreeKey imports the terminal's point
// on the same group.
void ReferenceChip::setChipAuthenticationKey(const std::string& group) {
    caGroup_ = group;
    caKey_ = generateKey(group);
}

// Builds tag 6E around a SET holding two SEQUENCEs. The first is a fixed OID followed by the chip
// key's SubjectPublicKeyInfo. The second is the caller's protocol OID followed by INTEGER 1.
Bytes ReferenceChip::dg14(const std::string& protocolHex) const {
    unsigned char* der = nullptr;
    const int n = i2d_PUBKEY(caKey_.get(), &der);
    Bytes spki(der, der + n);
    OPENSSL_free(der);
    Bytes pkInfo = tlv(0x06, platform::fromHex("04007F000702020102"));
    pkInfo.insert(pkInfo.end(), spki.begin(), spki.end());
    Bytes caInfo = tlv(0x06, platform::fromHex(protocolHex));
    caInfo.insert(caInfo.end(), {0x02, 0x01, 0x01});
    Bytes set = tlv(0x30, pkInfo);
    Bytes second = tlv(0x30, caInfo);
    set.insert(set.end(), second.begin(), second.end());
    return tlv(0x6E, tlv(0x31, set));
}

void ReferenceChip::sendCommand(const platform::Apdu& apdu, Completion completion) {
    received.push_back(apdu);
    const Bytes data = apdu.data.value_or(Bytes());
    platform::ApduResponse response;
    // A command is handled as plain when no session is active or when the class byte does not have
    // both 0x0C bits set.
    if (!sm_ || (apdu.instructionClass & 0x0C) != 0x0C) {
        Plain plain{apdu.instructionCode, apdu.p1Parameter, apdu.p2Parameter, data, apdu.expectedResponseLength};
        // Both branches log the class/INS/P1/P2 header plus the plain data, so tests can see what
        // the chip acted on after unwrapping.
        plainCommands.push_back(Bytes{apdu.instructionClass, apdu.instructionCode, apdu.p1Parameter, apdu.p2Parameter});
        plainCommands.back().insert(plainCommands.back().end(), data.begin(), data.end());
        response = handle(plain, false);
    } else {
        Session& s = *sm_;
        const std::size_t block = s.suite == Suite::tripleDes ? 8 : 16;
        // The SSC goes up once for the command and once more for the response. The command value
        // is kept for the AES IV of the command data.
        increment(s.ssc);
        const Bytes commandSsc = s.ssc;
        ByteView do87, cipher, do97, mac;
        std::size_t pos = 0;
        bool ok = true;
        // Collects the 87 (encrypted data, where the first value byte is the padding indicator and
        // is skipped), 97 (Le) and 8E (MAC) objects. Other tags are ignored.
        while (pos < data.size() && ok) {
            std::uint8_t tag = 0;
            ByteView value, whole;
            ok = readTlv(data, pos, tag, value, whole);
            if (!ok) break;
            if (tag == 0x87) {
                do87 = whole;
                cipher = value.subspan(1);
            } else if (tag == 0x97) {
                do97 = whole;
            } else if (tag == 0x8E) {
                mac = value;
            }
        }
        // The MAC covers SSC || padded header || DO87 || DO97. The retail MAC pads internally,
        // while the AES path pads before calling CMAC. Both results are cut to 8 bytes.
        Bytes macInput = s.ssc;
        Bytes header = ref::pad(Bytes{apdu.instructionClass, apdu.instructionCode, apdu.p1Parameter, apdu.p2Parameter}, block);
        macInput.insert(macInput.end(), header.begin(), header.end());
        macInput.insert(macInput.end(), do87.begin(), do87.end());
        macInput.insert(macInput.end(), do97.begin(), do97.end());
        Bytes expected = s.suite == Suite::tripleDes ? ref::retailMac(s.ksmac, macInput)
                                                     : ref::cmac(s.ksmac, ref::pad(macInput, block));
        expected.resize(8);
        increment(s.ssc);
        // A malformed object or a wrong MAC is counted and answered with an unwrapped 6988. This
        // early return also skips the pending_ promotion.
        if (!ok || Bytes(mac.begin(), mac.end()) != expected) {
            ++commandMacFailures;
            return completion(Result<platform::ApduResponse>::success(status(0x69, 0x88)));
        }
        Bytes plainData;
        if (!cipher.empty()) {
            // 3DES uses a zero IV. AES uses the command SSC encrypted with KSenc in ECB mode as
            // the IV.
            Bytes iv = s.suite == Suite::tripleDes ? Bytes(8, 0) : ref::aesEcb(s.ksenc, commandSsc);
            Bytes decrypted = s.suite == Suite::tripleDes ? ref::tdesCbc(false, s.ksenc, iv, cipher)
                                                          : ref::aesCbc(false, s.ksenc, iv, cipher);
            plainData = ref::unpad(decrypted);
        }
        int le = -1;
        // 97 01 nn is a short Le, where 00 means 256. 97 02 hi lo is an extended Le, where 0000
        // means 65536. Any other form leaves -1, meaning no Le.
        if (do97.size() == 3) le = do97[2] == 0 ? 256 : do97[2];
        if (do97.size() == 4) {
            le = (do97[2] << 8) | do97[3];
            if (le == 0) le = 65536;
        }
        Plain plain{apdu.instructionCode, apdu.p1Parameter, apdu.p2Parameter, plainData, le};
        plainCommands.push_back(Bytes{apdu.instructionClass, apdu.instructionCode, apdu.p1Parameter, apdu.p2Parameter});
        plainCommands.back().insert(plainCommands.back().end(), plainData.begin(), plainData.end());
        platform::ApduResponse inner = handle(plain, true);
        // Only 9000 responses are wrapped. Error status words go back unprotected.
        if (inner.sw1 == 0x90 && inner.sw2 == 0x00) {
            response = platform::ApduResponse{wrapResponse(inner.data, 0x90, 0x00), 0x90, 0x00};
        } else {
            response = inner;
        }
    }
    // The promotion happens after the response is built, so the answer that established the keys
    // goes out under the previous state.
    if (pending_) {
        sm_ = pending_;
        pending_.reset();
    }
    completion(Result<platform::ApduResponse>::success(std::move(response)));
}

Bytes ReferenceChip::wrapResponse(const Bytes& data, std::uint8_t sw1, std::uint8_t sw2) {
    Session& s = *sm_;
    const std::size_t block = s.suite == Suite::tripleDes ? 8 : 16;
    Bytes do87;
    if (!data.empty()) {
        // At this point the SSC has already been incremented a second time, so the AES IV comes
        // from the response counter.
        Bytes iv = s.suite == Suite::tripleDes ? Bytes(8, 0) : ref::aesEcb(s.ksenc, s.ssc);
        Bytes padded = ref::pad(data, block);
        Bytes cipher = s.suite == Suite::tripleDes ? ref::tdesCbc(true, s.ksenc, iv, padded)
                                                   : ref::aesCbc(true, s.ksenc, iv, padded);
        // Each corrupt flag affects one response and then clears itself.
        if (corruptNextResponseCiphertext) {
            cipher[0] ^= 0x01;
            corruptNextResponseCiphertext = false;
        }
        Bytes value{0x01};
        value.insert(value.end(), cipher.begin(), cipher.end());
        do87 = tlv(0x87, value);
    }
    // The status word is always protected in DO99, and the MAC covers SSC || DO87 || DO99.
    Bytes do99{0x99, 0x02, sw1, sw2};
    Bytes macInput = s.ssc;
    macInput.insert(macInput.end(), do87.begin(), do87.end());
    macInput.insert(macInput.end(), do99.begin(), do99.end());
    Bytes mac = s.suite == Suite::tripleDes ? ref::retailMac(s.ksmac, macInput) : ref::cmac(s.ksmac, ref::pad(macInput, block));
    mac.resize(8);
    if (corruptNextResponseMac) {
        mac[7] ^= 0x80;
        corruptNextResponseMac = false;
    }
    Bytes out = do87;
    out.insert(out.end(), do99.begin(), do99.end());
    out.insert(out.end(), {0x8E, 0x08});
    out.insert(out.end(), mac.begin(), mac.end());
    return out;
}

platform::ApduResponse ReferenceChip::handle(const Plain& c, bool /*protectedCommand*/) {
    switch (c.ins) {
        case 0x84: {
            // The override answers without changing rndIcc_, so mutual authentication still checks
            // against the previous challenge.
            if (challengeOverride) return platform::ApduResponse{*challengeOverride, 0x90, 0x00};
            rndIcc_ = fixedChallenge ? *fixedChallenge : random(8);
            return platform::ApduResponse{rndIcc_, 0x90, 0x00};
        }
        case 0x82: return mutualAuthenticate(c.data);
        case 0xA4: {
            // Select by name (P1 04) always succeeds. Any other select needs a 2-byte file ID that
            // exists in files_.
            if (c.p1 == 0x04) return status(0x90, 0x00);
            if (c.data.size() != 2) return status(0x6A, 0x80);
            const std::uint16_t fid = static_cast<std::uint16_t>((c.data[0] << 8) | c.data[1]);
            if (!files_.count(fid)) return status(0x6A, 0x82);
            selected_ = fid;
            return status(0x90, 0x00);
        }
        case 0xB0: {
            if (!selected_) return status(0x69, 0x86);
            const Bytes& file = files_[*selected_];
            // The offset is formed from the low 7 bits of P1 and from P2, so P1 01, P2 20 gives
            // 288. A missing Le reads 0 bytes, and an offset equal to the file size returns empty
            // data with 9000.
            const std::size_t offset = (static_cast<std::size_t>(c.p1 & 0x7F) << 8) | c.p2;
            if (offset > file.size()) return status(0x6B, 0x00);
            const std::size_t n = std::min<std::size_t>(c.le < 0 ? 0 : static_cast<std::size_t>(c.le), file.size() - offset);
            return platform::ApduResponse{Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                                file.begin() + static_cast<std::ptrdiff_t>(offset + n)),
                                          0x90, 0x00};
        }
        case 0xD6: {
            if (!selected_) return status(0x69, 0x86);
            Bytes& file = files_[*selected_];
            const std::size_t offset = (static_cast<std::size_t>(c.p1 & 0x7F) << 8) | c.p2;
            // A write past the end grows the file first, with zero fill.
            if (file.size() < offset + c.data.size()) file.resize(offset + c.data.size());
            std::copy(c.data.begin(), c.data.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
            return status(0x90, 0x00);
        }
        case 0x88: {
            lastChallenge = c.data;
            // Unless a test sets internalAuthenticateAnswer, the reply is SHA-512 of the
            // challenge, which is also kept in lastChallenge.
            return platform::ApduResponse{internalAuthenticateAnswer.value_or(ref::sha("SHA512", c.data)), 0x90, 0x00};
        }
        case 0x22: {
            if (mseStatus) return status(mseStatus->first, mseStatus->second);
            if (c.p2 == 0xA4) {
                // Stores the content of the leading 80 object, skipping its tag and one length
                // byte. agreeKey reads the last byte of it.
                if (c.data.size() >= 2 && c.data[0] == 0x80) caProtocol_.assign(c.data.begin() + 2, c.data.end());
                return status(0x90, 0x00);
            }
            // A key agreement sent through 91 gives a 3DES session and an empty reply body.
            if (c.p2 == 0xA6 && c.data.size() > 2 && c.data[0] == 0x91) {
                std::size_t pos = 0;
                std::uint8_t tag = 0;
                ByteView key, whole;
                if (!readTlv(c.data, pos, tag, key, whole)) return status(0x6A, 0x80);
                return agreeKey(Bytes(key.begin(), key.end()), Suite::tripleDes, {});
            }
            return status(0x6A, 0x80);
        }
        case 0x86: {
            if (generalAuthenticateStatus) return status(generalAuthenticateStatus->first, generalAuthenticateStatus->second);
            std::size_t pos = 0;
            std::uint8_t tag = 0;
            ByteView outer, whole, key;
            // Expects 7C wrapping 80 with the ephemeral point. This path gives an AES session, and
            // the reply defaults to 7C 00.
            if (!readTlv(c.data, pos, tag, outer, whole) || tag != 0x7C) return status(0x6A, 0x80);
            pos = 0;
            if (!readTlv(outer, pos, tag, key, whole) || tag != 0x80) return status(0x6A, 0x80);
            return agreeKey(Bytes(key.begin(), key.end()), Suite::aes, generalAuthenticateAnswer.value_or(Bytes{0x7C, 0x00}));
        }
        default: return status(0x6D, 0x00);
    }
}

platform::ApduResponse ReferenceChip::mutualAuthenticate(const Bytes& data) {
    // The data must be 32 bytes of ciphertext followed by an 8-byte MAC. A wrong length gives
    // 6700, and a MAC or nonce mismatch gives 6300.
    if (data.size() != 40) return status(0x67, 0x00);
    const Bytes eIfd(data.begin(), data.begin() + 32), mIfd(data.begin() + 32, data.end());
    if (ref::retailMac(kMac_, eIfd) != mIfd) return status(0x63, 0x00);
    const Bytes s = ref::tdesCbc(false, kEnc_, Bytes(8, 0), eIfd);
    // The decrypted block is RND.IFD || RND.ICC || K.IFD (8 + 8 + 16 bytes), and the middle part
    // must equal the challenge issued last.
    if (Bytes(s.begin() + 8, s.begin() + 16) != rndIcc_) return status(0x63, 0x00);
    const Bytes rndIfd(s.begin(), s.begin() + 8), kIfd(s.begin() + 16, s.end());
    const Bytes kIcc = fixedKIcc ? *fixedKIcc : random(16);
    Bytes r = rndIcc_;
    r.insert(r.end(), rndIfd.begin(), rndIfd.end());
    // Flips the first byte of the echoed RND.IFD, at index 8 after RND.ICC.
    if (corruptEchoedRndIfd) r[8] ^= 0x01;
    r.insert(r.end(), kIcc.begin(), kIcc.end());
    Bytes eIcc = ref::tdesCbc(true, kEnc_, Bytes(8, 0), r);
    Bytes answer = eIcc;
    Bytes mIcc = ref::retailMac(kMac_, eIcc);
    answer.insert(answer.end(), mIcc.begin(), mIcc.end());
    Bytes seed(16);
    // The session seed is K.IFD XOR K.ICC. The SSC is the last 4 bytes of RND.ICC followed by the
    // last 4 bytes of RND.IFD.
    for (int i = 0; i < 16; ++i) seed[i] = kIfd[i] ^ kIcc[i];
    Bytes ssc(rndIcc_.begin() + 4, rndIcc_.end());
    ssc.insert(ssc.end(), rndIfd.begin() + 4, rndIfd.end());
    pending_ = Session{Suite::tripleDes, ref::bacKey(seed, 1), ref::bacKey(seed, 2), ssc};
    return platform::ApduResponse{answer, 0x90, 0x00};
}

platform::ApduResponse ReferenceChip::agreeKey(const Bytes& ephemeral, Suite suite, const Bytes& answer) {
    // A point that does not import or derive on the chip key's group gives 6A80 and leaves
    // pending_ unchanged.
    auto peer = importPublic(caGroup_, ephemeral);
    if (!peer) return status(0x6A, 0x80);
    const Bytes secret = derive(caKey_.get(), peer.get());
    if (secret.empty()) return status(0x6A, 0x80);
    // Hashes secret || 00 00 00 counter. 3DES takes SHA-1 bytes 0–15 and then 0–7, with no parity
    // change. AES uses the last byte of the stored protocol, which defaults to 02: 02 gives 16
    // SHA-1 bytes, 03 gives 24 SHA-256 bytes, and any other value gives all 32.
    auto kdf = [&](int counter) {
        Bytes d = secret;
        d.insert(d.end(), {0, 0, 0, static_cast<std::uint8_t>(counter)});
        if (suite == Suite::tripleDes) {
            Bytes h = ref::sha("SHA1", d);
            Bytes k(h.begin(), h.begin() + 16);
            k.insert(k.end(), h.begin(), h.begin() + 8);
            return k;
        }
        const std::uint8_t variant = caProtocol_.empty() ? 0x02 : caProtocol_.back();
        if (variant == 0x02) {
            Bytes h = ref::sha("SHA1", d);
            return Bytes(h.begin(), h.begin() + 16);
        }
        Bytes h = ref::sha("SHA256", d);
        if (variant == 0x03) h.resize(24);
        return h;
    };
    // The new session starts with an all-zero SSC of one block: 8 bytes for 3DES, 16 for AES.
    pending_ = Session{suite, kdf(1), kdf(2), Bytes(suite == Suite::tripleDes ? 8 : 16, 0)};
    return platform::ApduResponse{answer, 0x90, 0x00};
}

}  // namespace tvx::test
