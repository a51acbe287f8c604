/*
 * Tests the Active Authentication handler against a reference chip, both plain and through secure
 * messaging, along with its failure kinds. runAA builds a handler over a tag and an optional
 * secure-messaging context, runs one authentication with the given bytes, and returns the captured
 * result. aaKind pulls the ActiveAuthError kind out of a failure. The tests compare the command
 * bytes the chip received, the challenge it saw and the signature returned against values computed
 * independently.
 */
#include <gtest/gtest.h>

#include "nfc/chip/active_auth.h"
#include "nfc/chip/protocol_errors.h"
#include "reference_chip.h"
#include "test_support.h"

using tvx::ActiveAuthError;
using tvx::Bytes;
using tvx::TVXCoreNFCActiveAuthHandler;
using tvx::TVXCoreNFCSecureMessaging;
using tvx::platform::Apdu;
using tvx::platform::ApduResponse;
using tvx::test::Captured;
using tvx::test::hex;
using tvx::test::ReferenceChip;
using AAResult = TVXCoreNFCActiveAuthHandler::ActiveAuthResult;

namespace {

// The result is read right after performActiveAuthentication returns, so the handler is expected
// to complete synchronously with these test tags.
tvx::Result<AAResult> runAA(std::weak_ptr<tvx::platform::ISO7816Tag> tag,
                            std::shared_ptr<TVXCoreNFCSecureMessaging> sm, const Bytes& dg15) {
    auto handler = std::make_shared<TVXCoreNFCActiveAuthHandler>(std::move(tag), std::move(sm));
    Captured<AAResult> captured;
    handler->performActiveAuthentication(dg15, captured.sink());
    EXPECT_TRUE(captured.result.has_value());
    return *captured.result;
}

ActiveAuthError::Case aaKind(const tvx::ErrorPtr& e) {
    auto aa = std::dynamic_pointer_cast<const ActiveAuthError>(e);
    EXPECT_TRUE(aa) << e->description();
    // The fallback kind is one no test here expects, so a failure of another type also fails the
    // comparison.
    return aa ? aa->kind() : ActiveAuthError::Case::signatureVerificationFailed;
}

const Bytes kDG15 = hex("6F 03 010203");

}  // namespace

TEST(ActiveAuth, PlainCommandAndResult) {
    auto chip = std::make_shared<ReferenceChip>("k");
    auto first = runAA(chip, nullptr, kDG15);
    ASSERT_TRUE(first.ok());
    ASSERT_EQ(chip->received.size(), 1u);
    // Expected command: this fixed prefix, then the challenge the handler generated, then a
    // trailing zero byte.
    Bytes expected = hex("0088000008");
    expected.insert(expected.end(), first.value().challenge.begin(), first.value().challenge.end());
    expected.push_back(0x00);
    EXPECT_EQ(chip->received[0].bytes(), expected);
    EXPECT_EQ(first.value().challenge, chip->lastChallenge);
    // The reference chip answers with the SHA-512 digest of the challenge, and the handler must
    // return it unchanged as the signature.
    EXPECT_EQ(first.value().signature, tvx::test::ref::sha("SHA512", chip->lastChallenge));
    auto second = runAA(chip, nullptr, kDG15);
    ASSERT_TRUE(second.ok());
    // A second run must use a fresh challenge, not reuse the first.
    EXPECT_NE(first.value().challenge, second.value().challenge);
}

TEST(ActiveAuth, ThroughSecureMessaging) {
    for (bool aes : {false, true}) {
        auto chip = std::make_shared<ReferenceChip>("k");
        // Key lengths per suite; the SSC length follows the cipher's block size, 16 bytes for AES
        // and 8 for triple DES.
        const Bytes enc(aes ? 16 : 24, 0x31), mac(aes ? 16 : 24, 0x32), ssc(aes ? 16 : 8, 0);
        chip->startSecureMessaging(aes ? ReferenceChip::Suite::aes : ReferenceChip::Suite::tripleDes, enc, mac, ssc);
        auto sm = std::make_shared<TVXCoreNFCSecureMessaging>(
            enc, mac, ssc, aes ? tvx::CryptoSuite::aes128 : tvx::CryptoSuite::tripledes);
        auto result = runAA(chip, sm, kDG15);
        ASSERT_TRUE(result.ok()) << result.error()->description();
        const Bytes wire = chip->received[0].bytes();
        // Only fixed positions are compared: bytes 8 to 24 hold ciphertext that depends on the
        // random challenge, and the MAC value after 29 varies too.
        EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 8), hex("0C880000 20 871101"));
        EXPECT_EQ(Bytes(wire.begin() + 24, wire.begin() + 29), hex("970100 8E08"));
        EXPECT_EQ(wire.back(), 0x00);
        EXPECT_EQ(result.value().challenge, chip->lastChallenge);
        EXPECT_EQ(result.value().signature, tvx::test::ref::sha("SHA512", chip->lastChallenge));
        EXPECT_EQ(sm->ssc.back(), 2);  // one protected command, one answer
    }
}

TEST(ActiveAuth, Failures) {
    std::weak_ptr<tvx::platform::ISO7816Tag> gone;
    { gone = std::make_shared<ReferenceChip>("k"); }
    auto r1 = runAA(gone, nullptr, kDG15);
    EXPECT_EQ(aaKind(r1.error()), ActiveAuthError::Case::noTagConnected);

    auto chip = std::make_shared<ReferenceChip>("k");
    // Empty bytes make the handler stop before sending anything, as the next check confirms.
    auto r2 = runAA(chip, nullptr, {});
    EXPECT_EQ(aaKind(r2.error()), ActiveAuthError::Case::notSupported);
    EXPECT_TRUE(chip->received.empty());

    auto refusing = std::make_shared<tvx::test::FunctionTag>(
        [](const Apdu&) { return tvx::Result<ApduResponse>::success({{}, 0x6D, 0x00}); });
    auto r3 = runAA(refusing, nullptr, kDG15);
    auto error = std::dynamic_pointer_cast<const ActiveAuthError>(r3.error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ActiveAuthError::Case::commandFailed);
    EXPECT_EQ(error->errorDescription(), "Active Authentication command failed: SW1=6D SW2=00");
    EXPECT_EQ(error->asTVXCoreNFCError().errorDescription(), "Command failed (SW1=6D SW2=00): Active Authentication failed");

    // A protected answer with 90 00 in DO'99 and no DO'87.
    auto smChip = std::make_shared<ReferenceChip>("k");
    // An empty answer from the chip, wrapped under secure messaging.
    smChip->internalAuthenticateAnswer = Bytes();
    smChip->startSecureMessaging(ReferenceChip::Suite::tripleDes, Bytes(24, 1), Bytes(24, 2), Bytes(8, 0));
    auto sm = std::make_shared<TVXCoreNFCSecureMessaging>(Bytes(24, 1), Bytes(24, 2), Bytes(8, 0));
    // sm and smChip are reused for the next run, so both counters continue from this exchange and
    // stay in step.
    auto r4 = runAA(smChip, sm, kDG15);
    EXPECT_EQ(aaKind(r4.error()), ActiveAuthError::Case::emptyResponse);
    EXPECT_EQ(ActiveAuthError(ActiveAuthError::Case::emptyResponse).asTVXCoreNFCError().errorDescription(),
              "Invalid response from tag: Empty response from Active Authentication");
    EXPECT_EQ(ActiveAuthError(ActiveAuthError::Case::notSupported).asTVXCoreNFCError().errorCode(), "NFC_306");

    // A MAC failure of secure messaging reaches the caller as it is.
    smChip->internalAuthenticateAnswer.reset();
    // The chip spoils the MAC of its next answer so the secure-messaging layer rejects it.
    smChip->corruptNextResponseMac = true;
    auto r5 = runAA(smChip, sm, kDG15);
    // The error is expected as the secure-messaging type itself, not wrapped in an
    // ActiveAuthError.
    auto smError = std::dynamic_pointer_cast<const tvx::SecureMessagingError>(r5.error());
    ASSERT_TRUE(smError);
    EXPECT_EQ(smError->kind(), tvx::SecureMessagingError::Case::macVerificationFailed);
}
