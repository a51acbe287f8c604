/*
 * Tests Basic Access Control in four ways: key derivation against a standard worked example, the
 * full performBAC exchange against a scripted tag and a simulated reference chip, error mapping
 * for bad answers, and the BAC error texts and codes. performBAC reports through a completion, and
 * Captured stores what that completion delivers. The session keys and send sequence counter it
 * yields then seed TVXCoreNFCSecureMessaging, whose wrapping and MAC checks are run against the
 * same reference chip.
 */
#include <gtest/gtest.h>

#include "nfc/chip/bac.h"
#include "nfc/chip/protocol_errors.h"
#include "nfc/chip/secure_messaging.h"
#include "nfc/chip/sm_primitives.h"
#include "platform/crypto/digest.h"
#include "reference_chip.h"
#include "test_support.h"

using tvx::BACError;
using tvx::Bytes;
using tvx::TVXCoreNFCBACHandler;
using tvx::TVXCoreNFCSecureMessaging;
using tvx::platform::Apdu;
using tvx::platform::ApduResponse;
using tvx::test::Captured;
using tvx::test::hex;
using tvx::test::ReferenceChip;

namespace {

// The MRZ text given to computeKeySeed; the wrong-key case changes only its last character.
const char* kMrz = "L898902C<369080619406236";

// Creates a handler over the tag, starts performBAC and returns what the completion stored. The
// handler's constructor takes a weak_ptr, so callers keep their own shared_ptr alive during the
// exchange.
tvx::Result<TVXCoreNFCBACHandler::SessionKeys> runBAC(const std::shared_ptr<tvx::platform::ISO7816Tag>& tag,
                                                      const std::string& mrz = kMrz) {
    auto handler = std::make_shared<TVXCoreNFCBACHandler>(tag);
    Captured<TVXCoreNFCBACHandler::SessionKeys> captured;
    handler->performBAC(mrz, captured.sink());
    EXPECT_TRUE(captured.result.has_value()) << "completion did not run";
    return *captured.result;
}

// Gives null for any error that is not a BACError, which the Failures test asserts against.
std::shared_ptr<const BACError> bacError(const tvx::ErrorPtr& error) {
    return std::dynamic_pointer_cast<const BACError>(error);
}

// DES keys carry odd parity in every byte; returns false at the first byte with an even count of
// set bits.
bool oddParity(const Bytes& key) {
    for (auto b : key) {
        if (__builtin_popcount(b) % 2 == 0) return false;
    }
    return true;
}

}  // namespace

// ICAO Doc 9303 part 11, worked example of Basic Access Control.
TEST(BAC, IcaoWorkedExample) {
    const Bytes seed = tvx::computeKeySeed(kMrz);
    EXPECT_EQ(seed, hex("239AB9CB282DAF66231DC5A4DF6BFBAE"));
    // Counter 1 gives the encryption key and 2 the MAC key. Each result is 24 bytes with the first
    // 8 repeated at the end, the two-key triple-DES layout.
    const Bytes kenc = tvx::deriveBACKey(seed, 1), kmac = tvx::deriveBACKey(seed, 2);
    EXPECT_EQ(kenc, hex("AB94FDECF2674FDFB9B391F85D7F76F2 AB94FDECF2674FDF"));
    EXPECT_EQ(kmac, hex("7962D9ECE03D1ACD4C76089DCE131543 7962D9ECE03D1ACD"));

    // S is RND.IFD ‖ RND.ICC ‖ K.IFD: 8 + 8 + 16 bytes, the same values set on the handler below.
    const Bytes s = hex("781723860C06C226 4608F91988702212 0B795240CB7049B01C19B33E32804F0B");
    // CBC with a zero IV; 32 bytes in, 32 bytes out.
    const Bytes eIfd = tvx::tripleDESEncrypt(kenc, s, Bytes(8, 0));
    EXPECT_EQ(eIfd, hex("72C29C2371CC9BDB65B779B8E8D37B29ECC154AA56A8799FAE2F498F76ED92F2"));
    EXPECT_EQ(tvx::retailMAC(kmac, tvx::padISO9797(eIfd, 8)), hex("5F1448EEA8AD90A7"));

    // deriveSessionKeys needs no tag, so an empty weak_ptr is enough; the fields are set by hand
    // to the example's state.
    TVXCoreNFCBACHandler handler{std::weak_ptr<tvx::platform::ISO7816Tag>()};
    handler.ksenc = kenc;
    handler.ksmac = kmac;
    handler.rnd_icc = hex("4608F91988702212");
    handler.rnd_ifd = hex("781723860C06C226");
    handler.kifd = hex("0B795240CB7049B01C19B33E32804F0B");
    // The chip's 40-byte answer: 32 bytes of cryptogram followed by an 8-byte MAC.
    const auto keys = handler.deriveSessionKeys(
        hex("46B9342A41396CD7386BF5803104D7CEDC122B9132139BAF2EEDC94EE178534F2F2D235D074D7449"));
    EXPECT_EQ(keys.ksenc, hex("979EC13B1CBFE9DCD01AB0FED307EAE5 979EC13B1CBFE9DC"));
    EXPECT_EQ(keys.ksmac, hex("F1CB1F1FB5ADF208806B89DC579DC1F8 F1CB1F1FB5ADF208"));
    // SSC is the last four bytes of RND.ICC (88702212) followed by the last four of RND.IFD
    // (0C06C226).
    EXPECT_EQ(keys.ssc, hex("887022120C06C226"));
    for (const auto& k : {kenc, kmac, keys.ksenc, keys.ksmac}) EXPECT_TRUE(oddParity(k));
}

// A tag that expects exactly the listed commands, in order, and gives the listed answers.
class ScriptedTag : public tvx::platform::ISO7816Tag {
public:
    // Each answer must end in SW1 SW2, because sendCommand splits the last two bytes off as the
    // status.
    std::vector<std::pair<Bytes, Bytes>> script;  // expected command bytes → answer data ‖ SW1 SW2
    std::size_t next = 0;

    // Compares each command with the next scripted one and answers with the scripted data. Once
    // the script runs out, it records a failure and answers 6D00, so the handler sees a refused
    // instruction and does not wait for a completion.
    void sendCommand(const Apdu& apdu, Completion completion) override {
        if (next >= script.size()) {
            ADD_FAILURE() << "unexpected command " << tvx::platform::toHexUpper(apdu.bytes());
            return completion(tvx::Result<ApduResponse>::success(ApduResponse{{}, 0x6D, 0x00}));
        }
        const auto& [expected, answer] = script[next++];
        EXPECT_EQ(tvx::platform::toHexUpper(apdu.bytes()), tvx::platform::toHexUpper(expected)) << "command " << next;
        completion(tvx::Result<ApduResponse>::success(
            ApduResponse{Bytes(answer.begin(), answer.end() - 2), answer[answer.size() - 2], answer.back()}));
    }
};

// The same worked example through performBAC, byte for byte: the handler's random source
// gives RND.IFD and K.IFD, the tag checks both commands and answers as the example's chip.
TEST(BAC, IcaoWorkedExampleThroughPerformBAC) {
    auto tag = std::make_shared<ScriptedTag>();
    // First GET CHALLENGE with Le 8, answered by RND.ICC; then MUTUAL AUTHENTICATE with 0x28 = 40
    // data bytes and Le 0x28.
    tag->script = {
        {hex("0084000008"), hex("4608F91988702212 9000")},
        {hex("0082000028 72C29C2371CC9BDB65B779B8E8D37B29ECC154AA56A8799FAE2F498F76ED92F2 5F1448EEA8AD90A7 28"),
         hex("46B9342A41396CD7386BF5803104D7CEDC122B9132139BAF2EEDC94EE178534F 2F2D235D074D7449 9000")},
    };
    auto handler = std::make_shared<TVXCoreNFCBACHandler>(tag);
    std::vector<Bytes> draws{hex("781723860C06C226"), hex("0B795240CB7049B01C19B33E32804F0B")};
    std::size_t drawn = 0;
    // The handler is expected to draw 8 bytes for RND.IFD first and then 16 for K.IFD; a different
    // order or size fails these expectations.
    handler->randomSource = [&](std::size_t n) {
        EXPECT_LT(drawn, draws.size());
        Bytes out = drawn < draws.size() ? draws[drawn++] : Bytes();
        EXPECT_EQ(out.size(), n);
        return out;
    };
    Captured<TVXCoreNFCBACHandler::SessionKeys> captured;
    handler->performBAC(kMrz, captured.sink());
    ASSERT_TRUE(captured.result.has_value());
    ASSERT_TRUE(captured.result->ok()) << captured.result->error()->description();
    const auto& keys = captured.result->value();
    // Both scripted commands were consumed and nothing more was sent.
    EXPECT_EQ(tag->next, 2u);
    EXPECT_EQ(keys.ksenc, hex("979EC13B1CBFE9DCD01AB0FED307EAE5 979EC13B1CBFE9DC"));
    EXPECT_EQ(keys.ksmac, hex("F1CB1F1FB5ADF208806B89DC579DC1F8 F1CB1F1FB5ADF208"));
    EXPECT_EQ(keys.ssc, hex("887022120C06C226"));
    EXPECT_EQ(handler->rnd_ifd, hex("781723860C06C226"));
}

// A random source that gives the wrong length fails the exchange rather than using it.
TEST(BAC, ShortRandomSourceFails) {
    auto tag = std::make_shared<ScriptedTag>();
    tag->script = {{hex("0084000008"), hex("4608F91988702212 9000")}};
    auto handler = std::make_shared<TVXCoreNFCBACHandler>(tag);
    // Returns one byte fewer than asked. The failure comes back as a CryptoError, not a BACError,
    // after GET CHALLENGE has been answered.
    handler->randomSource = [](std::size_t n) { return Bytes(n - 1, 0x11); };
    Captured<TVXCoreNFCBACHandler::SessionKeys> captured;
    handler->performBAC(kMrz, captured.sink());
    ASSERT_TRUE(captured.result.has_value());
    ASSERT_FALSE(captured.result->ok());
    EXPECT_TRUE((std::dynamic_pointer_cast<const tvx::platform::CryptoError>(captured.result->error())));
}

TEST(BAC, SessionWithReferenceChip) {
    auto chip = std::make_shared<ReferenceChip>(kMrz);
    // A fixed challenge makes the SSC's first half predictable: 05060708 are the challenge's last
    // four bytes.
    chip->fixedChallenge = hex("0102030405060708");
    Bytes com(300);
    // 300 patterned bytes (i × 7, wrapping at 256) make reads at different offsets return
    // different data.
    for (std::size_t i = 0; i < com.size(); ++i) com[i] = static_cast<std::uint8_t>(i * 7);
    chip->addFile(0x011E, com);

    auto result = runBAC(chip);
    ASSERT_TRUE(result.ok()) << result.error()->description();
    const auto& keys = result.value();
    EXPECT_EQ(keys.ksenc, chip->sessionEnc());
    EXPECT_EQ(keys.ksmac, chip->sessionMac());
    EXPECT_EQ(keys.ssc, chip->ssc());
    EXPECT_EQ(Bytes(keys.ssc.begin(), keys.ssc.begin() + 4), hex("05060708"));
    // The two commands went in plain with class 00.
    ASSERT_EQ(chip->received.size(), 2u);
    EXPECT_EQ(chip->received[0].bytes(), hex("0084000008"));
    const Bytes mutual = chip->received[1].bytes();
    // 46 = 5 header bytes + 40 data bytes + 1 Le byte.
    ASSERT_EQ(mutual.size(), 46u);
    EXPECT_EQ(Bytes(mutual.begin(), mutual.begin() + 5), hex("0082000028"));
    EXPECT_EQ(mutual.back(), 0x28);

    auto sm = std::make_shared<TVXCoreNFCSecureMessaging>(keys.ksenc, keys.ksmac, keys.ssc);
    // Each send protects, exchanges and unprotects, advancing the counter on both the reader side
    // and the chip.
    auto send = [&](const Apdu& plain) {
        auto raw = tvx::test::exchange(*chip, sm->protect(plain)).value();
        return sm->unprotect(raw.data, raw.sw1, raw.sw2);
    };
    EXPECT_EQ(send(*Apdu::fromBytes(hex("00A4020C02011E"))), (ApduResponse{{}, 0x90, 0x00}));
    // Short Le.
    EXPECT_EQ(send(*Apdu::fromBytes(hex("00B0000004"))).data, Bytes(com.begin(), com.begin() + 4));
    // Le 256 (short 00) and a long Le that needs two DO'97 bytes.
    EXPECT_EQ(send(Apdu{0x00, 0xB0, 0x00, 0x00, std::nullopt, 256}).data, Bytes(com.begin(), com.begin() + 256));
    // 290 exceeds the short-Le range, so DO'97 needs two bytes; reading from offset 4 returns
    // com[4..294).
    EXPECT_EQ(send(Apdu{0x00, 0xB0, 0x00, 0x04, std::nullopt, 290}).data, Bytes(com.begin() + 4, com.begin() + 294));
    // An error status comes back as it is, and both counters stay in step.
    EXPECT_EQ(send(*Apdu::fromBytes(hex("00A4020C020199"))), (ApduResponse{{}, 0x6A, 0x82}));
    EXPECT_EQ(sm->ssc, chip->ssc());
    // 0x012C is 300, the file's size, so nothing is left to read.
    EXPECT_EQ(send(*Apdu::fromBytes(hex("00B0012C00"))).data, Bytes());  // offset 300: end of file
    // A wrong response MAC is rejected before decryption; the counter has advanced anyway.
    chip->corruptNextResponseMac = true;
    // The exchange bypasses send so unprotect's exception can be caught here.
    auto raw = tvx::test::exchange(*chip, sm->protect(*Apdu::fromBytes(hex("00B0000008")))).value();
    try {
        sm->unprotect(raw.data, raw.sw1, raw.sw2);
        ADD_FAILURE() << "MAC not checked";
    } catch (const tvx::SecureMessagingError& e) {
        EXPECT_EQ(e.kind(), tvx::SecureMessagingError::Case::macVerificationFailed);
    }
    EXPECT_EQ(sm->ssc, chip->ssc());
    // Zero command MAC failures show that the chip accepted the command and only the response MAC
    // was bad.
    EXPECT_EQ(chip->commandMacFailures, 0);
    // The session keeps working afterwards because the counters stayed in step.
    EXPECT_EQ(send(*Apdu::fromBytes(hex("00B0000008"))).data, Bytes(com.begin(), com.begin() + 8));
}

TEST(BAC, Failures) {
    using C = BACError::Case;
    // setUp prepares the chip, answer may rewrite its replies, and sw1/sw2 are checked only for
    // command and authentication failures.
    struct Case {
        const char* name;
        std::function<void(ReferenceChip&)> setUp;
        std::function<tvx::Result<ApduResponse>(ReferenceChip&, const Apdu&)> answer;
        C expected;
        std::uint8_t sw1, sw2;
    };
    auto forward = [](ReferenceChip& chip, const Apdu& apdu) { return tvx::test::exchange(chip, apdu); };
    // Applies alter only to the data of the MUTUAL AUTHENTICATE answer (INS 82), leaving GET
    // CHALLENGE untouched.
    auto alterMutual = [forward](std::function<void(Bytes&)> alter) {
        return [forward, alter](ReferenceChip& chip, const Apdu& apdu) {
            auto r = forward(chip, apdu);
            if (apdu.instructionCode == 0x82) {
                ApduResponse changed = r.value();
                alter(changed.data);
                return tvx::Result<ApduResponse>::success(changed);
            }
            return r;
        };
    };
    const Case cases[] = {
        {"challenge refused", [](ReferenceChip&) {},
         [](ReferenceChip&, const Apdu&) { return tvx::Result<ApduResponse>::success({{}, 0x6D, 0x00}); },
         C::commandFailed, 0x6D, 0x00},
        {"challenge of 7 bytes", [](ReferenceChip& c) { c.challengeOverride = Bytes(7, 1); }, forward, C::invalidResponse, 0, 0},
        {"challenge of 9 bytes", [](ReferenceChip& c) { c.challengeOverride = Bytes(9, 1); }, forward, C::invalidResponse, 0, 0},
        {"wrong MRZ key", [](ReferenceChip&) {}, forward, C::authenticationFailed, 0x63, 0x00},
        {"answer of 31 bytes", [](ReferenceChip&) {}, alterMutual([](Bytes& d) { d.resize(31); }), C::invalidResponse, 0, 0},
        {"answer of 39 bytes", [](ReferenceChip&) {}, alterMutual([](Bytes& d) { d.resize(39); }), C::invalidResponse, 0, 0},
        {"M.ICC changed", [](ReferenceChip&) {}, alterMutual([](Bytes& d) { d.back() ^= 1; }), C::invalidResponse, 0, 0},
        {"RND.IFD not echoed", [](ReferenceChip& c) { c.corruptEchoedRndIfd = true; }, forward, C::invalidResponse, 0, 0},
    };
    for (const auto& c : cases) {
        // For the wrong-key case the chip derives keys from an MRZ differing in one character, so
        // it rejects the reader's cryptogram with 6300.
        ReferenceChip chip(std::string(c.name) == "wrong MRZ key" ? "L898902C<369080619406237" : kMrz);
        c.setUp(chip);
        // The tag's lambda captures this iteration's chip by reference, and the chip outlives
        // runBAC.
        auto tag = std::make_shared<tvx::test::FunctionTag>([&](const Apdu& a) { return c.answer(chip, a); });
        auto result = runBAC(tag);
        ASSERT_FALSE(result.ok()) << c.name;
        auto error = bacError(result.error());
        ASSERT_TRUE(error) << c.name << ": " << result.error()->description();
        EXPECT_EQ(error->kind(), c.expected) << c.name;
        if (c.expected == C::commandFailed || c.expected == C::authenticationFailed) {
            EXPECT_EQ(error->sw1(), c.sw1);
            EXPECT_EQ(error->sw2(), c.sw2);
        }
    }
}

TEST(BAC, TagGoneAndTransportErrors) {
    // The chip is destroyed when its block ends, so the weak_ptr has already expired when
    // performBAC runs.
    std::weak_ptr<tvx::platform::ISO7816Tag> gone;
    {
        auto chip = std::make_shared<ReferenceChip>(kMrz);
        gone = chip;
    }
    auto handler = std::make_shared<TVXCoreNFCBACHandler>(gone);
    Captured<TVXCoreNFCBACHandler::SessionKeys> captured;
    handler->performBAC(kMrz, captured.sink());
    ASSERT_TRUE(captured.result && !captured.result->ok());
    EXPECT_EQ(bacError(captured.result->error())->kind(), BACError::Case::noTagConnected);

    auto lost = tvx::makeError<tvx::Error>("Tag connection lost");
    auto tag = std::make_shared<tvx::test::FunctionTag>(
        [&](const Apdu&) { return tvx::Result<ApduResponse>::failure(lost); });
    auto result = runBAC(tag);
    ASSERT_FALSE(result.ok());
    // A transport failure is passed on as the same error object, not wrapped in a BACError.
    EXPECT_EQ(result.error(), lost);  // passed on unchanged
}

TEST(BAC, ErrorTextsAndConversions) {
    BACError command(BACError::Case::commandFailed, 0x6D, 0x00);
    EXPECT_EQ(command.errorDescription(), "Command failed: SW1=6D SW2=00");
    // errorDescription joins the status with a colon, while the converted error puts it in
    // parentheses.
    EXPECT_EQ(command.asTVXCoreNFCError().errorDescription(), "Command failed (SW1=6D SW2=00)");
    BACError auth(BACError::Case::authenticationFailed, 0x63, 0x00);
    EXPECT_EQ(auth.errorDescription(), "BAC authentication failed: SW1=63 SW2=00");
    EXPECT_EQ(auth.asTVXCoreNFCError().kind(), tvx::TVXCoreNFCError::Case::bacFailed);
    EXPECT_EQ(auth.asTVXCoreNFCError().payload().reason, "Authentication failed: SW1=63 SW2=00");
    EXPECT_EQ(auth.asTVXCoreNFCError().errorCode(), "NFC_301");
    EXPECT_EQ(BACError(BACError::Case::invalidResponse).asTVXCoreNFCError().errorDescription(),
              "Invalid response from tag: Invalid response during BAC authentication");
    EXPECT_EQ(BACError(BACError::Case::noTagConnected).asTVXCoreNFCError().errorCode(), "NFC_201");
    EXPECT_EQ(BACError(BACError::Case::keyDerivationFailed).asTVXCoreNFCError().errorCode(), "NFC_906");
}
