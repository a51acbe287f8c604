/*
 * Checks the secure messaging layer against fixed byte vectors, against the OpenSSL-based
 * reference chip, and against the reference primitives in `tvx::test::ref`. The first tests cover
 * the building blocks: counter increment, ISO 9797 padding, BER lengths, DO'97 and the ciphers.
 * The later tests drive `protect` and `unprotect` for wire layouts, malformed answers, odd
 * instructions, warnings, error statuses, error conversions and AES sessions. Each
 * `TVXCoreNFCSecureMessaging` holds one send sequence counter that both `protect` and `unprotect`
 * advance, so calls must alternate in the same order as on the chip. Tests that only probe a
 * session work on a copy so that the original counter stays in step.
 */
#include <gtest/gtest.h>

#include "nfc/chip/protocol_errors.h"
#include "nfc/chip/secure_messaging.h"
#include "nfc/chip/sm_primitives.h"
#include "reference_chip.h"
#include "test_support.h"

using tvx::Bytes;
using tvx::CryptoSuite;
using tvx::SecureMessagingError;
using tvx::TVXCoreNFCSecureMessaging;
using tvx::platform::Apdu;
using tvx::platform::ApduResponse;
using tvx::test::cat;
using tvx::test::hex;
using tvx::test::ReferenceChip;

namespace {

// Runs `f` and returns the kind of the `SecureMessagingError` it throws. If nothing is thrown, it
// records a non-fatal failure and returns `apduCreationFailed`, so a case expecting that kind
// still shows the failure. Other exception types propagate out of this helper.
SecureMessagingError::Case smErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SecureMessagingError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no SecureMessagingError";
    return SecureMessagingError::Case::apduCreationFailed;
}

// The hex text must parse as an APDU, since the optional result is dereferenced directly.
Apdu apduOf(const char* h) { return *Apdu::fromBytes(hex(h)); }

}  // namespace

// Counters increment as big-endian numbers with carry: `...FF` becomes `...0100`, all-FF wraps to
// zero, and an empty counter stays empty.
TEST(SMPrimitives, CounterPaddingLengths) {
    const std::pair<const char*, const char*> counters[] = {
        {"00000000000000FF", "0000000000000100"},
        {"FFFFFFFFFFFFFFFF", "0000000000000000"},
        {"000000000000000000000000000000FF", "00000000000000000000000000000100"},
        {"", ""},
    };
    for (const auto& [in, out] : counters) {
        Bytes c = hex(in);
        tvx::incrementCounter(c);
        EXPECT_EQ(c, hex(out)) << in;
    }
    // Padding always adds `0x80` and then zeros up to the next multiple of the block size, so a
    // full 8-byte block gains a whole extra block. Unpadding strips only trailing zeros that sit
    // behind an `0x80`; input without that marker, such as `0000` or `418042`, comes back
    // unchanged.
    EXPECT_EQ(tvx::padISO9797(hex("0102030405060708"), 8), hex("0102030405060708 8000000000000000"));
    EXPECT_EQ(tvx::padISO9797({}, 8), hex("8000000000000000"));
    EXPECT_EQ(tvx::padISO9797(hex("01"), 16), hex("01800000000000000000000000000000"));
    EXPECT_EQ(tvx::unpadISO9797(hex("4142800000")), hex("4142"));
    EXPECT_EQ(tvx::unpadISO9797(hex("414243")), hex("414243"));
    EXPECT_EQ(tvx::unpadISO9797(hex("418042")), hex("418042"));
    EXPECT_EQ(tvx::unpadISO9797(hex("0000")), hex("0000"));
    EXPECT_EQ(tvx::unpadISO9797({}), Bytes());

    // Lengths up to `0x7F` take one byte, up to `0xFF` take `81 xx`, and up to `0xFFFF` take `82
    // hi lo`; anything larger throws `invalidASN1`. Decoding returns the length together with the
    // number of bytes consumed.
    EXPECT_EQ(tvx::encodeBERLength(0x7F), hex("7F"));
    EXPECT_EQ(tvx::encodeBERLength(0x80), hex("8180"));
    EXPECT_EQ(tvx::encodeBERLength(0xFFFF), hex("82FFFF"));
    EXPECT_EQ(smErrorOf([] { tvx::encodeBERLength(0x10000); }), SecureMessagingError::Case::invalidASN1);
    EXPECT_EQ(tvx::decodeBERLength(hex("8185")), (std::pair<std::size_t, std::size_t>(0x85, 2)));
    EXPECT_EQ(tvx::decodeBERLength(hex("820100")), (std::pair<std::size_t, std::size_t>(256, 3)));
    // The rejected inputs are the indefinite form `80`, a three-byte length `83`, `81` and `8201`
    // cut short before their length bytes, and empty input.
    for (const char* bad : {"80", "83000001", "81", "8201", ""}) {
        EXPECT_EQ(smErrorOf([&] { tvx::decodeBERLength(hex(bad)); }), SecureMessagingError::Case::invalidASN1) << bad;
    }
    // An Le of 1 to 255 is a single byte, and 256 is the single byte `00`. Larger values take two
    // bytes, and 65536 wraps to `0000`.
    const std::pair<int, const char*> do97[] = {
        {8, "970108"}, {255, "9701FF"}, {256, "970100"}, {257, "97020101"}, {300, "9702012C"},
        {0xFFFF, "9702FFFF"}, {0x10000, "97020000"},
    };
    for (const auto& [le, out] : do97) EXPECT_EQ(tvx::buildDO97(le), hex(out)) << le;
}

TEST(SMPrimitives, CiphersAgreeWithOpenSSL) {
    namespace ref = tvx::test::ref;
    const Bytes k16 = hex("979EC13B1CBFE9DCD01AB0FED307EAE5");
    // A 16-byte key K1‖K2 is two-key triple DES, which equals the 24-byte key K1‖K2‖K1 built here
    // for the reference cipher.
    Bytes k24 = k16;
    k24.insert(k24.end(), k16.begin(), k16.begin() + 8);
    const Bytes iv8(8, 0), data = hex("00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(tvx::tripleDESEncrypt(k16, data, iv8), ref::tdesCbc(true, k24, iv8, data));
    EXPECT_EQ(tvx::tripleDESDecrypt(k24, tvx::tripleDESEncrypt(k24, data, iv8), iv8), data);
    EXPECT_TRUE(tvx::tripleDESEncrypt(k16, hex("0011"), iv8).empty());  // not whole blocks
    // `retailMAC` expects input that is already padded, whereas `ref::retailMac` pads by itself,
    // so only the first call gets `padISO9797`.
    EXPECT_EQ(tvx::retailMAC(k16, tvx::padISO9797(data, 8)), ref::retailMac(k16, data));
    for (std::size_t n : {16u, 24u, 32u}) {
        const Bytes key(n, 0x5A), iv(16, 0x01);
        EXPECT_EQ(tvx::aesCBC(tvx::platform::CipherOperation::encrypt, key, data, iv), ref::aesCbc(true, key, iv, data));
        EXPECT_EQ(tvx::aesECBEncrypt(key, data), ref::aesEcb(key, data));
    }
    // These expectations pin the results for degenerate input: a one-byte block under ECB, and CBC
    // with an empty key.
    EXPECT_EQ(tvx::aesECBEncrypt(Bytes(16, 1), hex("00")), Bytes(16, 0));
    EXPECT_TRUE(tvx::aesCBC(tvx::platform::CipherOperation::encrypt, {}, data, Bytes(16, 0)).empty());
    // Single DES is triple DES with K1 = K2 = K3.
    const Bytes k8 = hex("0123456789ABCDEF");
    Bytes kkk = k8;
    kkk.insert(kkk.end(), k8.begin(), k8.end());
    kkk.insert(kkk.end(), k8.begin(), k8.end());
    EXPECT_EQ(tvx::desEncrypt(k8, Bytes(data.begin(), data.begin() + 8)), tvx::tripleDESEncrypt(kkk, Bytes(data.begin(), data.begin() + 8), iv8));
    EXPECT_EQ(tvx::desDecrypt(k8, tvx::desEncrypt(k8, data)), data);
}

// ICAO Doc 9303 part 11, worked example of secure messaging after Basic Access Control.
TEST(SecureMessaging, IcaoWorkedExample) {
    // The keys and counter come from the worked example. Each `protect` and each `unprotect`
    // advances the SSC by one, so three exchanges take it from `...C226` to `...C22C`.
    TVXCoreNFCSecureMessaging sm(hex("979EC13B1CBFE9DCD01AB0FED307EAE5"), hex("F1CB1F1FB5ADF208806B89DC579DC1F8"),
                                 hex("887022120C06C226"));
    // SELECT carries data but no Le, so the command holds DO'87 (indicator `01` plus one 8-byte
    // block) and DO'8E. The Le byte `00` is appended at the end.
    EXPECT_EQ(sm.protect(apduOf("00A4020C02011E")).bytes(), hex("0CA4020C158709016375432908C044F68E08BF8B92D635FF24F800"));
    // An answer made only of DO'99 and DO'8E yields empty data with the status taken from DO'99.
    auto r1 = sm.unprotect(hex("990290008E08FA855A5D4C50A8ED"), 0x90, 0x00);
    EXPECT_EQ(r1, (ApduResponse{{}, 0x90, 0x00}));

    // READ BINARY with Le 4 sends no DO'87, only DO'97 `01 04` and the MAC.
    EXPECT_EQ(sm.protect(apduOf("00B0000004")).bytes(), hex("0CB000000D9701048E08ED6705417E96BA5500"));
    auto r2 = sm.unprotect(hex("8709019FF0EC34F9922651990290008E08AD55CC17140B2DED"), 0x90, 0x00);
    EXPECT_EQ(r2.data, hex("60145F01"));

    EXPECT_EQ(sm.protect(apduOf("00B0000412")).bytes(), hex("0CB000040D9701128E082EA28A70F3C7B53500"));
    auto r3 = sm.unprotect(
        hex("871901FB9235F4E4037F2327DCC8964F1F9B8C30F42C8E2FFF224A990290008E08C8B2787EAEA07D74"), 0x90, 0x00);
    EXPECT_EQ(r3.data, hex("04303130365F36063034303030305C026175"));
    EXPECT_EQ(sm.ssc, hex("887022120C06C22C"));
}

TEST(SecureMessaging, ProtectLayouts) {
    TVXCoreNFCSecureMessaging sm(Bytes(16, 0x11), Bytes(16, 0x22), Bytes(8, 0));
    // No data, no Le: only DO'8E.
    Bytes a = sm.protect(apduOf("00A40000")).bytes();
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 7), hex("0CA40000 0A 8E08"));
    EXPECT_EQ(a.size(), 4u + 1 + 10 + 1);
    // Two data bytes, no Le: DO'87 of one block.
    Bytes b = sm.protect(apduOf("00A4020C02011E")).bytes();
    // Header, Lc and DO'87's `87 09 01` take 8 bytes, and the 8-byte ciphertext follows, so DO'8E
    // starts at offset 16.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), hex("0CA4020C 15 870901"));
    EXPECT_EQ(b[16], 0x8E);
    // The class byte is always 0x0C.
    EXPECT_EQ(sm.protect(apduOf("80B0000004")).instructionClass, 0x0C);
    // 256 bytes of objects or more: extended form with Lc 00 hi lo and Le 00 00.
    Apdu big{0x00, 0xD6, 0x00, 0x00, Bytes(240, 0x33), -1};
    // 240 data bytes pad to 248, and DO'87 is then 249 bytes long, which needs `81 F9`. The
    // objects total 3+249+10 = 262 = `0x0106`, so Lc becomes `00 01 06` and Le becomes `00 00`.
    Bytes c = sm.protect(big).bytes();
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 10), hex("0CD60000 00 0106 87 81F9"));
    EXPECT_EQ(Bytes(c.end() - 2, c.end()), hex("0000"));
    // Le above 256 travels in two DO'97 bytes.
    Bytes d = sm.protect(Apdu{0x00, 0xB0, 0x00, 0x00, std::nullopt, 1000}).bytes();
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 9), hex("0CB00000 0E 970203E8"));
    // Five `protect` calls in this test give five increments from zero.
    EXPECT_EQ(sm.ssc, hex("0000000000000005"));
}

TEST(SecureMessaging, UnprotectRejectsMalformedAnswersBeforeDecrypting) {
    ReferenceChip chip("key");
    chip.addFile(0x011E, Bytes(40, 0x5C));
    const Bytes ksenc = hex("979EC13B1CBFE9DCD01AB0FED307EAE5979EC13B1CBFE9DC");
    const Bytes ksmac = hex("F1CB1F1FB5ADF208806B89DC579DC1F8F1CB1F1FB5ADF208");
    chip.startSecureMessaging(ReferenceChip::Suite::tripleDes, ksenc, ksmac, Bytes(8, 0));
    // The chip and the host start from the same triple-DES session keys and a zero counter.
    auto sm = std::make_shared<TVXCoreNFCSecureMessaging>(ksenc, ksmac, Bytes(8, 0));

    auto exchange = [&](const char* plain) {
        std::optional<ApduResponse> raw;
        chip.sendCommand(sm->protect(apduOf(plain)), [&](tvx::Result<ApduResponse> r) { raw = r.value(); });
        return *raw;
    };
    ApduResponse selected = exchange("00A4020C02011E");
    EXPECT_EQ(sm->unprotect(selected.data, selected.sw1, selected.sw2), (ApduResponse{{}, 0x90, 0x00}));
    // Le 16 returns 16 plaintext bytes, which pad to 24 bytes of ciphertext; this gives the
    // 41-byte answer checked below.
    ApduResponse read = exchange("00B0000010");

    using C = SecureMessagingError::Case;
    struct Case {
        std::function<Bytes(Bytes)> tamper;
        C expected;
    };
    // Offsets refer to the 41-byte answer. `r[1]`/`r[2]` are DO'87's length and indicator, bytes
    // 27–30 are DO'99, DO'8E's tag is at 31, and `r[size-9]` is DO'8E's length byte at 32. The
    // cases change bits, indicators or lengths, cut objects out, shorten the MAC to 4 bytes, or
    // give lengths of the unsupported form `83` or lengths that run past the end.
    const Case cases[] = {
        {[](Bytes r) { r[r.size() - 1] ^= 1; return r; }, C::macVerificationFailed},
        {[](Bytes r) { r[5] ^= 1; return r; }, C::macVerificationFailed},  // bit in DO'87: MAC first
        {[](Bytes r) { r[2] = 0x02; return r; }, C::do87Malformed},        // indicator 02
        {[](Bytes) { return hex("8700990290008E080102030405060708"); }, C::do87Malformed},
        {[](Bytes r) { r[1] = 0x7F; return r; }, C::do87Malformed},       // runs past the end
        {[](Bytes r) { return Bytes(r.begin(), r.begin() + 31); }, C::missingMandatoryFields},  // ends after DO'99
        {[](Bytes r) {  // DO'87 followed directly by DO'8E
             Bytes out(r.begin(), r.begin() + 27);
             out.insert(out.end(), r.begin() + 31, r.end());
             return out;
         },
         C::missingMandatoryFields},
        {[](Bytes r) { r[r.size() - 9] = 0x04; r.resize(r.size() - 4); return r; }, C::macVerificationFailed},
        {[](Bytes r) { r[1] = 0x83; return r; }, C::invalidASN1},
        {[](Bytes r) { r[r.size() - 9] = 0x20; return r; }, C::missingMandatoryFields},  // DO'8E cut short
    };
    ASSERT_EQ(read.data.size(), 41u);  // 87 19 01 (24 bytes) 99 02 90 00 8E 08 (8 bytes)
    // Each case works on a copy so that `sm` keeps its counter. Even a rejected answer must
    // advance the copy's SSC by exactly one.
    for (const auto& c : cases) {
        TVXCoreNFCSecureMessaging copy = *sm;
        Bytes before = copy.ssc;
        EXPECT_EQ(smErrorOf([&] { copy.unprotect(c.tamper(read.data), 0x90, 0x00); }), c.expected);
        tvx::incrementCounter(before);
        EXPECT_EQ(copy.ssc, before);
    }
    // A 17-byte ciphertext with a valid MAC is an error, never empty data with 90 00.
    {
        TVXCoreNFCSecureMessaging copy = *sm;
        Bytes counter = copy.ssc;
        tvx::incrementCounter(counter);
        Bytes do87 = hex("8712 01");
        do87.insert(do87.end(), 17, 0xAB);
        Bytes macInput = counter;
        macInput.insert(macInput.end(), do87.begin(), do87.end());
        macInput.insert(macInput.end(), {0x99, 0x02, 0x90, 0x00});
        Bytes mac = tvx::test::ref::retailMac(ksmac, macInput);
        Bytes answer = do87;
        answer.insert(answer.end(), {0x99, 0x02, 0x90, 0x00, 0x8E, 0x08});
        answer.insert(answer.end(), mac.begin(), mac.end());
        EXPECT_EQ(smErrorOf([&] { copy.unprotect(answer, 0x90, 0x00); }), C::do87Malformed);
    }
    // `sm` was never advanced by the copies, so the original answer still verifies and decrypts to
    // the file's first 16 bytes.
    EXPECT_EQ(sm->unprotect(read.data, read.sw1, read.sw2).data, Bytes(16, 0x5C));
}

// Odd instructions carry BER-TLV data: DO'85, the cryptogram without the padding-content
// indicator, in the command and in the response.
TEST(SecureMessaging, OddInstructionUsesDO85) {
    namespace ref = tvx::test::ref;
    const Bytes ksenc = hex("979EC13B1CBFE9DCD01AB0FED307EAE5979EC13B1CBFE9DC");
    const Bytes ksmac = hex("F1CB1F1FB5ADF208806B89DC579DC1F8F1CB1F1FB5ADF208");
    TVXCoreNFCSecureMessaging sm(ksenc, ksmac, Bytes(8, 0));
    // Lc `0x17` = 23, made of `85 08` plus 8 cryptogram bytes, `97 01 E0`, and `8E 08` plus 8 MAC
    // bytes. DO'85 carries no indicator byte.
    const Bytes command = sm.protect(Apdu{0x00, 0xB1, 0x00, 0x00, hex("54028000"), 0xE0}).bytes();
    const Bytes cryptogram = ref::tdesCbc(true, ksenc, Bytes(8, 0), ref::pad(hex("54028000"), 8));
    EXPECT_EQ(Bytes(command.begin(), command.begin() + 7), hex("0CB10000 17 8508"));
    EXPECT_EQ(Bytes(command.begin() + 7, command.begin() + 15), cryptogram);
    EXPECT_EQ(Bytes(command.begin() + 15, command.begin() + 20), hex("9701E0 8E08"));
    // The MAC input is SSC 1, then the header padded to a block (`0CB10000 80000000`), then DO'85
    // and DO'97.
    const Bytes macInput = cat({hex("0000000000000001"), hex("0CB1000080000000"), hex("8508"), cryptogram, hex("9701E0")});
    EXPECT_EQ(Bytes(command.begin() + 20, command.begin() + 28), ref::retailMac(ksmac, macInput));

    const Bytes answerCryptogram = ref::tdesCbc(true, ksenc, Bytes(8, 0), ref::pad(hex("5303010203"), 8));
    const Bytes objects = cat({hex("8508"), answerCryptogram, hex("99029000")});
    // The answer is MACed with SSC 2, because the counter advances once for the command and once
    // for its answer.
    const Bytes answer = cat({objects, hex("8E08"), ref::retailMac(ksmac, cat({hex("0000000000000002"), objects}))});
    EXPECT_EQ(sm.unprotect(answer, 0x90, 0x00), (ApduResponse{hex("5303010203"), 0x90, 0x00}));

    // The even instruction keeps DO'87 with its indicator.
    EXPECT_EQ(sm.protect(Apdu{0x00, 0xA4, 0x02, 0x0C, hex("0101"), -1}).bytes()[5], 0x87);
}

// A warning with protected data (62 82, end of file) is checked and decrypted like 90 00.
TEST(SecureMessaging, WarningWithDataIsUnprotected) {
    namespace ref = tvx::test::ref;
    const Bytes ksenc = hex("979EC13B1CBFE9DCD01AB0FED307EAE5979EC13B1CBFE9DC");
    const Bytes ksmac = hex("F1CB1F1FB5ADF208806B89DC579DC1F8F1CB1F1FB5ADF208");
    TVXCoreNFCSecureMessaging sm(ksenc, ksmac, Bytes(8, 0));
    const Bytes cryptogram = ref::tdesCbc(true, ksenc, Bytes(8, 0), ref::pad(hex("0102"), 8));
    const Bytes objects = cat({hex("870901"), cryptogram, hex("99026282")});
    const Bytes answer = cat({objects, hex("8E08"), ref::retailMac(ksmac, cat({hex("0000000000000001"), objects}))});
    // Status `62 82` inside DO'99 is verified and decrypted the same way as `90 00`.
    EXPECT_EQ(sm.unprotect(answer, 0x62, 0x82), (ApduResponse{hex("0102"), 0x62, 0x82}));
    // An empty answer with a warning status passes through unchanged.
    EXPECT_EQ(sm.unprotect({}, 0x62, 0x82), (ApduResponse{{}, 0x62, 0x82}));
}

TEST(SecureMessaging, ErrorStatusPassesThroughAndCounterAdvances) {
    TVXCoreNFCSecureMessaging sm(Bytes(16, 1), Bytes(16, 2), Bytes(8, 0));
    // Under an error status the data is returned as it came, unverified, yet the counter still
    // advances.
    EXPECT_EQ(sm.unprotect(hex("0102"), 0x6A, 0x82), (ApduResponse{hex("0102"), 0x6A, 0x82}));
    EXPECT_EQ(sm.ssc, hex("0000000000000001"));
}

TEST(SecureMessaging, ErrorConversions) {
    using C = SecureMessagingError::Case;
    using N = tvx::TVXCoreNFCError::Case;
    const std::tuple<C, const char*, N, const char*> cases[] = {
        {C::apduCreationFailed, "Failed to create protected APDU", N::secureMessagingProtectFailed,
         "Failed to protect APDU: Failed to create protected APDU"},
        {C::do87Malformed, "DO'87 encrypted data object is malformed", N::do87Malformed,
         "DO'87 encrypted data object is malformed"},
        {C::macVerificationFailed, "Secure messaging MAC verification failed", N::secureMessagingMACFailed,
         "Secure messaging MAC verification failed"},
        {C::missingMandatoryFields, "Missing mandatory fields in secure messaging", N::missingMandatoryFields,
         "Missing mandatory fields in secure messaging"},
        {C::invalidASN1, "Invalid ASN.1 encoding in secure messaging", N::asn1DecodingFailed,
         "ASN.1 decoding failed: Invalid ASN.1 encoding in secure messaging"},
    };
    // `apduCreationFailed` and `invalidASN1` gain a prefix in their NFC description; the other
    // kinds keep their own text.
    for (const auto& [kind, text, nfc, nfcText] : cases) {
        SecureMessagingError e(kind);
        EXPECT_EQ(e.errorDescription(), text);
        EXPECT_EQ(e.asTVXCoreNFCError().kind(), nfc);
        EXPECT_EQ(e.asTVXCoreNFCError().errorDescription(), nfcText);
    }
}

TEST(SecureMessaging, AesSessionsWithReferenceChip) {
    // Runs one full session per AES key length, against a file whose bytes depend on the key
    // length.
    for (std::size_t keyLength : {16u, 24u, 32u}) {
        ReferenceChip chip("key");
        Bytes file(1200);
        for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i ^ keyLength);
        chip.addFile(0x0101, file);
        Bytes ksenc(keyLength), ksmac(keyLength);
        for (std::size_t i = 0; i < keyLength; ++i) {
            ksenc[i] = static_cast<std::uint8_t>(i + 1);
            ksmac[i] = static_cast<std::uint8_t>(0xF0 - i);
        }
        // Counter just below a carry, as after chip authentication plus some exchanges.
        Bytes ssc = hex("000000000000000000000000000000FE");
        chip.startSecureMessaging(ReferenceChip::Suite::aes, ksenc, ksmac, ssc);
        const CryptoSuite suite = keyLength == 16 ? CryptoSuite::aes128 : keyLength == 24 ? CryptoSuite::aes192
                                                                                          : CryptoSuite::aes256;
        TVXCoreNFCSecureMessaging sm(ksenc, ksmac, ssc, suite);
        auto send = [&](const Apdu& plain) {
            auto raw = tvx::test::exchange(chip, sm.protect(plain)).value();
            return sm.unprotect(raw.data, raw.sw1, raw.sw2);
        };
        // The counter starts at `...FE`. `protect` makes it `...FF`, and `unprotect` carries it to
        // `...0100`.
        EXPECT_EQ(send(*Apdu::fromBytes(hex("00A4020C020101"))), (ApduResponse{{}, 0x90, 0x00})) << keyLength;
        EXPECT_EQ(sm.ssc, hex("00000000000000000000000000000100"));
        // The IV of a command and of its answer differ.
        const Bytes commandIv = [&] {
            TVXCoreNFCSecureMessaging probe = sm;
            tvx::incrementCounter(probe.ssc);
            return probe.computeIV();
        }();
        EXPECT_EQ(commandIv, tvx::test::ref::aesEcb(ksenc, hex("00000000000000000000000000000101")));
        EXPECT_NE(commandIv, sm.computeIV());
        EXPECT_EQ(send(Apdu{0x00, 0xB0, 0x00, 0x00, std::nullopt, 200}).data, Bytes(file.begin(), file.begin() + 200));
        // Le 1000 is above 256, so it travels as a two-byte DO'97, and the chip returns 1000 bytes
        // starting at offset 16.
        EXPECT_EQ(send(Apdu{0x00, 0xB0, 0x00, 0x10, std::nullopt, 1000}).data,
                  Bytes(file.begin() + 16, file.begin() + 1016));
        // Large Lc: the protected command goes out in extended form and the chip accepts it.
        Bytes payload(700, 0xA5);
        const Apdu update{0x00, 0xD6, 0x00, 0x00, payload, -1};
        // The wire form is inspected on a copy, because `protect` advances the counter and `sm`
        // must stay in step with the chip.
        TVXCoreNFCSecureMessaging probe = sm;
        const Bytes wire = probe.protect(update).bytes();
        EXPECT_EQ(wire[4], 0x00);
        EXPECT_EQ(Bytes(wire.end() - 2, wire.end()), hex("0000"));
        EXPECT_EQ(send(update), (ApduResponse{{}, 0x90, 0x00}));
        EXPECT_EQ(send(Apdu{0x00, 0xB0, 0x00, 0x00, std::nullopt, 700}).data, payload);
        // After every exchange the chip saw no bad command MAC, and both sides end on the same
        // counter.
        EXPECT_EQ(chip.commandMacFailures, 0);
        EXPECT_EQ(sm.ssc, chip.ssc());
    }
}

TEST(SecureMessaging, FirstCommandAfterZeroCounterUsesOne) {
    // The counter starts at zero, so the first command uses SSC 1.
    TVXCoreNFCSecureMessaging sm(Bytes(16, 3), Bytes(16, 4), Bytes(16, 0), CryptoSuite::aes128);
    Apdu p = sm.protect(*Apdu::fromBytes(hex("00B0000004")));
    EXPECT_EQ(sm.ssc, hex("00000000000000000000000000000001"));
    // MAC = first 8 bytes of CMAC over SSC ‖ padded header ‖ DO'97, padded.
    Bytes n = sm.ssc;
    Bytes header = tvx::test::ref::pad(hex("0CB00000"), 16);
    n.insert(n.end(), header.begin(), header.end());
    n.insert(n.end(), {0x97, 0x01, 0x04});
    Bytes mac = tvx::test::ref::cmac(Bytes(16, 4), tvx::test::ref::pad(n, 16));
    EXPECT_EQ(Bytes(p.data->end() - 8, p.data->end()), Bytes(mac.begin(), mac.begin() + 8));
}
