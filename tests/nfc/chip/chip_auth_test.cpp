/*
 * Drives chip authentication end to end against a reference chip that already runs triple-DES
 * secure messaging, across NIST and Brainpool curves and the triple-DES and AES protocols. Each
 * run builds a handler over the chip and a shared secure-messaging object and collects the single
 * result from its callback. It then compares session keys, send counter and the plain commands the
 * chip saw, and proves the new keys by sending further protected commands. Other tests cover chip
 * refusals, answers the handler must ignore, DG14 parsing and its fallbacks, and the TLV, BER
 * length and OID helpers and error texts.
 */
#include <gtest/gtest.h>

#include "nfc/chip/asn1.h"
#include "nfc/chip/chip_auth.h"
#include "nfc/chip/protocol_errors.h"
#include "reference_chip.h"
#include "test_support.h"

using tvx::Bytes;
using tvx::ChipAuthCurve;
using tvx::ChipAuthError;
using tvx::CryptoSuite;
using tvx::TVXCoreNFCChipAuthHandler;
using tvx::TVXCoreNFCSecureMessaging;
using tvx::platform::Apdu;
using tvx::platform::ApduResponse;
using tvx::test::Captured;
using tvx::test::hex;
using tvx::test::ReferenceChip;
using CAResult = TVXCoreNFCChipAuthHandler::ChipAuthResult;

namespace {

// Key-agreement OIDs as hex content bytes; the case table pairs these three with triple DES,
// AES-128 and AES-256 in turn.
const char* k3DES = "04007F00070202030201";
const char* kAES128 = "04007F00070202030202";
const char* kAES256 = "04007F00070202030204";

// Chip and host start in step: both use the same triple-DES encryption and MAC keys and the same
// starting counter, so a command protected by sm verifies at the chip. The chip also holds a
// chip-authentication key for the given group and a 64-byte file 0x0101 filled with 0x42 for later
// reads.
struct Session {
    std::shared_ptr<ReferenceChip> chip = std::make_shared<ReferenceChip>("key");
    std::shared_ptr<TVXCoreNFCSecureMessaging> sm;

    explicit Session(const std::string& group) {
        chip->setChipAuthenticationKey(group);
        chip->addFile(0x0101, Bytes(64, 0x42));
        const Bytes enc = hex("0123456789ABCDEF FEDCBA9876543210 0123456789ABCDEF");
        const Bytes mac = hex("1032547698BADCFE EFCDAB8967452301 1032547698BADCFE");
        chip->startSecureMessaging(ReferenceChip::Suite::tripleDes, enc, mac, hex("0000000000000010"));
        sm = std::make_shared<TVXCoreNFCSecureMessaging>(enc, mac, hex("0000000000000010"));
    }

    // A new handler is made per run over the same chip and sm, so any re-keying lands in the sm
    // that send uses; the result must already be in the sink when performChipAuthentication
    // returns.
    tvx::Result<CAResult> run(const Bytes& dg14) {
        auto handler = std::make_shared<TVXCoreNFCChipAuthHandler>(chip, sm);
        Captured<CAResult> captured;
        handler->performChipAuthentication(dg14, captured.sink());
        EXPECT_TRUE(captured.result.has_value());
        return *captured.result;
    }

    ApduResponse send(const Apdu& plain) {
        auto raw = tvx::test::exchange(*chip, sm->protect(plain)).value();
        return sm->unprotect(raw.data, raw.sw1, raw.sw2);
    }
};

// The EXPECT reports any error that is not a ChipAuthError with its description; the fallback kind
// only lets the function return a value.
ChipAuthError::Case caKind(const tvx::ErrorPtr& e) {
    auto ca = std::dynamic_pointer_cast<const ChipAuthError>(e);
    EXPECT_TRUE(ca) << e->description();
    return ca ? ca->kind() : ChipAuthError::Case::keyDerivationFailed;
}

}  // namespace

TEST(ChipAuth, AgreesWithReferenceChipOnEveryCurve) {
    struct Case {
        const char* group;
        const char* protocol;
        CryptoSuite suite;
        std::size_t pointLength;
    };
    // Point lengths are one prefix byte plus two coordinates: 1 + 2·32 = 65, 1 + 2·48 = 97, and 1
    // + 2·66 = 133 for P-521.
    const Case cases[] = {
        {"P-256", k3DES, CryptoSuite::tripledes, 65},       {"P-256", kAES128, CryptoSuite::aes128, 65},
        {"P-384", k3DES, CryptoSuite::tripledes, 97},       {"P-384", kAES128, CryptoSuite::aes128, 97},
        {"P-521", kAES256, CryptoSuite::aes256, 133},       {"brainpoolP256r1", k3DES, CryptoSuite::tripledes, 65},
        {"brainpoolP256r1", kAES128, CryptoSuite::aes128, 65}, {"brainpoolP384r1", k3DES, CryptoSuite::tripledes, 97},
        {"brainpoolP384r1", kAES128, CryptoSuite::aes128, 97}, {"brainpoolP384r1", "04007F00070202030203", CryptoSuite::aes192, 97},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.protocol);
        Session s(c.group);
        auto result = s.run(s.chip->dg14(c.protocol));
        ASSERT_TRUE(result.ok()) << result.error()->description();
        EXPECT_TRUE(result.value().isSuccessful);
        EXPECT_EQ(result.value().keyAgreementOID, c.protocol);
        EXPECT_EQ(result.value().ephemeralPublicKey.size(), c.pointLength);
        // Both sides derived the same keys, and the counter starts again from zero.
        EXPECT_EQ(s.sm->cryptoSuite, c.suite);
        // DES ignores the parity bits, which only our side sets.
        auto masked = [&](Bytes k) {
            // Clearing the low bit of each byte leaves only the DES key bits, so keys that differ
            // only in parity compare equal.
            if (c.suite == CryptoSuite::tripledes) {
                for (auto& b : k) b &= 0xFE;
            }
            return k;
        };
        EXPECT_EQ(masked(s.sm->ksenc), masked(s.chip->sessionEnc()));
        EXPECT_EQ(masked(s.sm->ksmac), masked(s.chip->sessionMac()));
        // The counter restarts at zero and is one cipher block long: 8 bytes for triple DES, 16
        // for AES.
        EXPECT_EQ(s.sm->ssc, Bytes(c.suite == CryptoSuite::tripledes ? 8 : 16, 0));
        EXPECT_EQ(s.sm->ssc, s.chip->ssc());
        // Session key lengths per suite: 24 bytes for triple DES and AES-192, 16 for AES-128, 32
        // for AES-256.
        EXPECT_EQ(s.sm->ksenc.size(), c.suite == CryptoSuite::tripledes ? 24u : c.suite == CryptoSuite::aes128 ? 16u
                                                                                   : c.suite == CryptoSuite::aes192 ? 24u
                                                                                                                    : 32u);
        // The commands of the protocol.
        const auto& plain = s.chip->plainCommands;
        // Triple DES sends one command whose data, after the fixed header, is a tag 0x91 TLV of
        // the ephemeral point. AES sends two: the first carries the protocol OID under tag 0x80
        // with length 0x0A for its 10 content bytes, and the second starts with the 0C860000
        // header.
        if (c.suite == CryptoSuite::tripledes) {
            ASSERT_EQ(plain.size(), 1u);
            Bytes kat = hex("0C22 41A6");
            Bytes tlv = tvx::encodeShortTLV(0x91, result.value().ephemeralPublicKey);
            kat.insert(kat.end(), tlv.begin(), tlv.end());
            EXPECT_EQ(plain[0], kat);
        } else {
            ASSERT_EQ(plain.size(), 2u);
            Bytes setAt = hex("0C2241A4 800A");
            Bytes oid = hex(c.protocol);
            setAt.insert(setAt.end(), oid.begin(), oid.end());
            EXPECT_EQ(plain[0], setAt);
            EXPECT_EQ(Bytes(plain[1].begin(), plain[1].begin() + 4), hex("0C860000"));
        }
        // The next protected command verifies at the chip under the new keys.
        EXPECT_EQ(s.send(*Apdu::fromBytes(hex("00A4020C020101"))), (ApduResponse{{}, 0x90, 0x00}));
        EXPECT_EQ(s.send(*Apdu::fromBytes(hex("00B0000010"))).data, Bytes(16, 0x42));
        EXPECT_EQ(s.chip->commandMacFailures, 0);
    }
}

// For AES on P-256 the second command's data is 7C 43 wrapping 80 41 and the 65-byte point: 0x41 =
// 65 and 0x43 = 67 = 2 + 65. The command must also ask for up to 256 response bytes.
TEST(ChipAuth, GeneralAuthenticateDataForP256) {
    Session s("P-256");
    auto result = s.run(s.chip->dg14(kAES128));
    ASSERT_TRUE(result.ok());
    Bytes expected = hex("0C860000 7C43 8041");
    expected.insert(expected.end(), result.value().ephemeralPublicKey.begin(), result.value().ephemeralPublicKey.end());
    EXPECT_EQ(s.chip->plainCommands[1], expected);
    EXPECT_EQ(s.chip->received[1].expectedResponseLength, 256);
}

// The refusal is put on a different command per protocol: General Authenticate for AES, MSE for
// triple DES. The run still returns ok, with isSuccessful false and the chip's DG14 point
// reported, and sm keeps its old keys and triple-DES suite.
TEST(ChipAuth, ChipRefusesTheKey) {
    for (const char* protocol : {kAES128, k3DES}) {
        Session s("brainpoolP256r1");
        const Bytes dg14 = s.chip->dg14(protocol);
        if (std::string(protocol) == kAES128) {
            s.chip->generalAuthenticateStatus = std::make_pair<std::uint8_t, std::uint8_t>(0x69, 0x85);
        } else {
            s.chip->mseStatus = std::make_pair<std::uint8_t, std::uint8_t>(0x69, 0x85);
        }
        // A copy of sm taken before the run holds the keys to compare against afterwards.
        const auto before = *s.sm;
        auto result = s.run(dg14);
        ASSERT_TRUE(result.ok());
        EXPECT_FALSE(result.value().isSuccessful);
        EXPECT_EQ(result.value().keyAgreementOID, protocol);
        EXPECT_EQ(result.value().ephemeralPublicKey, s.chip->caPublicPoint());
        EXPECT_EQ(s.sm->ksenc, before.ksenc);
        EXPECT_EQ(s.sm->ksmac, before.ksmac);
        EXPECT_EQ(s.sm->cryptoSuite, CryptoSuite::tripledes);
    }
}

// A wrapper tag forwards every command to the chip but replaces the answer to instruction 0x22
// with a bare status, 6A80 or 6283. The handler must go on to General Authenticate, sending
// exactly two commands, and still succeed.
TEST(ChipAuth, SetATRefusalStillSendsGeneralAuthenticate) {
    for (std::uint8_t sw1 : {0x6A, 0x62}) {
        Session s("P-256");
        const Bytes dg14 = s.chip->dg14(kAES128);
        auto inner = s.chip;
        auto tag = std::make_shared<tvx::test::FunctionTag>([inner, sw1](const Apdu& apdu) {
            auto answer = tvx::test::exchange(*inner, apdu);
            if (apdu.instructionCode == 0x22) {
                // Replace the answer by a plain status (the chip's counter moved on as usual).
                return tvx::Result<ApduResponse>::success({{}, sw1, static_cast<std::uint8_t>(sw1 == 0x62 ? 0x83 : 0x80)});
            }
            return answer;
        });
        // The handler talks to the wrapper, which records each command in sent, while s.sm stays
        // shared with the chip set up in Session.
        auto handler = std::make_shared<TVXCoreNFCChipAuthHandler>(tag, s.sm);
        Captured<CAResult> captured;
        handler->performChipAuthentication(dg14, captured.sink());
        ASSERT_TRUE(captured.result && captured.result->ok());
        EXPECT_TRUE(captured.result->value().isSuccessful);
        ASSERT_EQ(tag->sent.size(), 2u);
        EXPECT_EQ(tag->sent[1].instructionCode, 0x86);
    }
}

// The chip answers General Authenticate with tag 0x81 carrying a point it does not own. The keys
// must still equal the chip's, which it derived from its own key, so the point in the answer plays
// no part in derivation, and a later command still verifies.
TEST(ChipAuth, GeneralAuthenticateAnswerNeverReplacesTheDG14Key) {
    Session s("brainpoolP256r1");
    const Bytes dg14 = s.chip->dg14(kAES128);
    // A point the chip does not own, offered in the answer.
    auto other = tvx::test::generateKey("brainpoolP256r1");
    Bytes answer = hex("7C43 8141");
    Bytes point = tvx::test::publicPoint(other.get());
    answer.insert(answer.end(), point.begin(), point.end());
    s.chip->generalAuthenticateAnswer = answer;
    auto result = s.run(dg14);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(s.sm->ksenc, s.chip->sessionEnc());
    EXPECT_EQ(s.send(*Apdu::fromBytes(hex("00A4020C020101"))).sw1, 0x90);
}

// With a null secure-messaging object the commands go out unwrapped, so the first has class byte
// 0x00.
TEST(ChipAuth, NoSecureMessagingSendsPlain) {
    auto chip = std::make_shared<ReferenceChip>("key");
    chip->setChipAuthenticationKey("P-384");
    auto handler = std::make_shared<TVXCoreNFCChipAuthHandler>(chip, nullptr);
    Captured<CAResult> captured;
    handler->performChipAuthentication(chip->dg14(kAES128), captured.sink());
    ASSERT_TRUE(captured.result && captured.result->ok());
    EXPECT_TRUE(captured.result->value().isSuccessful);
    EXPECT_EQ(chip->received[0].instructionClass, 0x00);
}

// 6E023100 wraps an empty set, so the handler fails with notSupported before sending anything to
// the chip.
TEST(ChipAuth, EarlyFailuresSendNothing) {
    auto chip = std::make_shared<ReferenceChip>("key");
    auto handler = std::make_shared<TVXCoreNFCChipAuthHandler>(chip, nullptr);
    Captured<CAResult> captured;
    handler->performChipAuthentication(hex("6E023100"), captured.sink());
    EXPECT_EQ(caKind(captured.result->error()), ChipAuthError::Case::notSupported);
    EXPECT_TRUE(chip->received.empty());

    // The scoped block drops the only shared owner and leaves gone expired; the handler must then
    // report noTagConnected.
    std::weak_ptr<tvx::platform::ISO7816Tag> gone;
    { gone = std::make_shared<ReferenceChip>("key"); }
    auto orphan = std::make_shared<TVXCoreNFCChipAuthHandler>(gone, nullptr);
    Captured<CAResult> second;
    orphan->performChipAuthentication(Bytes(100, 0x04), second.sink());
    EXPECT_EQ(caKind(second.result->error()), ChipAuthError::Case::noTagConnected);
}

// Appending a second info that names the triple-DES OID to a DG14 naming AES-128 makes triple DES
// the chosen protocol, while curve and 97-byte point still come from the chip's public-key info.
TEST(ChipAuth, DG14Parsing) {
    ReferenceChip chip("key");
    chip.setChipAuthenticationKey("brainpoolP384r1");
    // Both the triple-DES and the AES-128 protocol named: triple DES wins.
    Bytes both = chip.dg14(kAES128);
    Bytes extra = hex("300F 060A 04007F00070202030201 020101");
    Bytes dg14 = both;
    dg14.insert(dg14.end(), extra.begin(), extra.end());
    auto params = tvx::parseChipAuthenticationParameters(dg14);
    ASSERT_TRUE(params);
    EXPECT_EQ(params->keyAgreementOID, k3DES);
    EXPECT_EQ(params->curve, ChipAuthCurve::brainpoolP384r1);
    EXPECT_EQ(params->chipPublicKey.size(), 97u);
    EXPECT_EQ(params->chipPublicKey, chip.caPublicPoint());

    // Public-key info only: the triple-DES protocol by default.
    ReferenceChip p256("key");
    p256.setChipAuthenticationKey("P-256");
    Bytes full = p256.dg14(kAES128);
    // Unwraps the outer tag and the set, then rebuilds a DG14 holding only the set's first child,
    // re-wrapped as a SEQUENCE, so no protocol info remains and the triple-DES OID is chosen by
    // default.
    auto set = tvx::TVXCoreNFCASN1Parser::parse(tvx::TVXCoreNFCASN1Parser::parse(full)[0].value)[0];
    auto infos = set.children();
    Bytes onlyKey = tvx::TVXCoreNFCASN1Parser::encodeTLV(
        0x6E, tvx::TVXCoreNFCASN1Parser::encodeTLV(0x31, tvx::TVXCoreNFCASN1Parser::encodeTLV(0x30, infos[0].value)));
    auto defaults = tvx::parseChipAuthenticationParameters(onlyKey);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->keyAgreementOID, k3DES);
    EXPECT_EQ(defaults->curve, ChipAuthCurve::p256);
    EXPECT_EQ(defaults->chipPublicKey, p256.caPublicPoint());

    // No public-key info at all: the first plausible 65-byte point, taken as P-256.
    Bytes raw = hex("0102");
    Bytes point(65, 0x11);
    point[0] = 0x04;
    raw.insert(raw.end(), point.begin(), point.end());
    auto fallback = tvx::parseChipAuthenticationParameters(raw);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->chipPublicKey, point);
    EXPECT_EQ(fallback->curve, ChipAuthCurve::p256);
    EXPECT_FALSE(tvx::parseChipAuthenticationParameters(hex("01020304")));
    Bytes zeros(70, 0x00);
    zeros[0] = 0x04;
    EXPECT_FALSE(tvx::parseChipAuthenticationParameters(zeros));
}

TEST(ChipAuth, Helpers) {
    // Short form reaches 127: 65 gives 91 41, 200 needs 81 C8 (0xC8 = 200), and 300 needs 82 01 2C
    // (0x012C = 300), so the headers are 2, 3 and 4 bytes.
    const Bytes b65 = tvx::encodeShortTLV(0x91, Bytes(65, 1));
    EXPECT_EQ(b65.size(), 67u);
    EXPECT_EQ(Bytes(b65.begin(), b65.begin() + 2), hex("9141"));
    const Bytes b200 = tvx::encodeShortTLV(0x91, Bytes(200, 1));
    EXPECT_EQ(Bytes(b200.begin(), b200.begin() + 3), hex("9181C8"));
    const Bytes b300 = tvx::encodeShortTLV(0x91, Bytes(300, 1));
    EXPECT_EQ(Bytes(b300.begin(), b300.begin() + 4), hex("9182012C"));
    using P = std::pair<std::size_t, std::size_t>;
    // parseBERLength returns the length and the number of bytes it used: 82 01 00 is 256 over 3
    // bytes and 7F is 127 over 1. The indefinite 80, a truncated 81 and empty input all give (0,
    // 0).
    EXPECT_EQ(tvx::parseBERLength(hex("820100")), P(256, 3));
    EXPECT_EQ(tvx::parseBERLength(hex("80")), P(0, 0));
    EXPECT_EQ(tvx::parseBERLength(hex("81")), P(0, 0));
    EXPECT_EQ(tvx::parseBERLength(hex("7F")), P(127, 1));
    EXPECT_EQ(tvx::parseBERLength({}), P(0, 0));

    // oidContentBytes takes a protocol name, colon-separated hex, dotted arcs or bare hex. Dotted
    // arcs merge the first two as 40·a + b and use base 128 with a continuation bit: 2.999 gives
    // 1079 = 8·128 + 55, encoded 0x88 0x37. Odd-length hex puts the last digit in its own byte, so
    // ABC gives AB 0C.
    const std::pair<const char*, const char*> oids[] = {
        {"id-CA-ECDH-AES-CBC-CMAC-128", "04007F00070202030202"},
        {"04:00:7f:00:07:02:02:03:02:04", "04007F00070202030204"},
        {"0.4.0.127.0.7.2.2.3.2.1", "04007F00070202030201"},
        {"1.2.840.10045.3.1.7", "2A8648CE3D030107"},
        {"2.999", "8837"},
        {"ABC", "AB0C"},
    };
    for (const auto& [text, content] : oids) EXPECT_EQ(tvx::oidContentBytes(text), hex(content)) << text;
    EXPECT_EQ(tvx::cipherForKeyAgreementOID("0.4.0.127.0.7.2.2.3.2.3"), CryptoSuite::aes192);
    EXPECT_FALSE(tvx::cipherForKeyAgreementOID("1.2.3"));

    // Without sm, re-keying does nothing. With sm, an OID that names no cipher throws
    // keyDerivationFailed, while the AES-128 OID sets ksenc to the key derived from the secret
    // with counter 1 and resets the counter to 16 zero bytes.
    TVXCoreNFCChipAuthHandler handler{std::weak_ptr<tvx::platform::ISO7816Tag>(), nullptr};
    EXPECT_NO_THROW(handler.restartSecureMessaging(Bytes(32, 1), kAES128));  // nothing to re-key
    auto sm = std::make_shared<TVXCoreNFCSecureMessaging>(Bytes(24, 1), Bytes(24, 2), Bytes(8, 9));
    TVXCoreNFCChipAuthHandler rekey{std::weak_ptr<tvx::platform::ISO7816Tag>(), sm};
    try {
        rekey.restartSecureMessaging(Bytes(32, 1), "1.2.3");
        ADD_FAILURE();
    } catch (const ChipAuthError& e) {
        EXPECT_EQ(e.kind(), ChipAuthError::Case::keyDerivationFailed);
    }
    rekey.restartSecureMessaging(Bytes(32, 1), kAES128);
    EXPECT_EQ(sm->ksenc, tvx::deriveSessionKey(Bytes(32, 1), 1, CryptoSuite::aes128));
    EXPECT_EQ(sm->ssc, Bytes(16, 0));
}

// Fixes the exact texts: a ChipAuthError describes itself, and its generic conversion puts a
// category in front and status words where they apply; notSupported maps to code NFC_303.
TEST(ChipAuth, ErrorTexts) {
    using C = ChipAuthError::Case;
    EXPECT_EQ(ChipAuthError(C::mseSetATFailed, 0x6A, 0x80).errorDescription(), "MSE:Set AT failed: SW1=6A SW2=80");
    EXPECT_EQ(ChipAuthError(C::generalAuthenticateFailed, 0x69, 0x85).asTVXCoreNFCError().errorDescription(),
              "Command failed (SW1=69 SW2=85): General Authenticate failed");
    EXPECT_EQ(ChipAuthError(C::notSupported).errorDescription(), "Chip Authentication is not supported by this document");
    EXPECT_EQ(ChipAuthError(C::notSupported).asTVXCoreNFCError().errorCode(), "NFC_303");
    EXPECT_EQ(ChipAuthError(C::invalidChipPublicKey).asTVXCoreNFCError().errorDescription(),
              "Invalid data: Invalid chip public key");
    EXPECT_EQ(ChipAuthError(C::unsupportedAlgorithm).asTVXCoreNFCError().errorDescription(),
              "Unsupported cipher algorithm: ECDH");
    EXPECT_EQ(ChipAuthError(C::keyGenerationFailed).asTVXCoreNFCError().errorDescription(),
              "Key derivation failed: Failed to generate ephemeral key pair");
}
