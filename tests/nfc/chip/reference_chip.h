#pragma once
// A reference document chip for the protocol tests, written directly on OpenSSL and sharing no
// code with src/nfc/chip: Basic Access Control, secure messaging (triple DES and AES), file
// selection and reading, INTERNAL AUTHENTICATE, and chip authentication (MSE:Set KAT for the
// triple-DES protocol, MSE:Set AT + GENERAL AUTHENTICATE for AES). Answers synchronously.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "openssl_ec.h"
#include "platform/nfc/iso7816_tag.h"

namespace tvx::test {

class ReferenceChip : public platform::ISO7816Tag {
public:
    enum class Suite { tripleDes, aes };

    explicit ReferenceChip(std::string mrzKey);

    void addFile(std::uint16_t fid, Bytes content) { files_[fid] = std::move(content); }

    // Starts secure messaging directly (AES tests); keys in their final form.
    void startSecureMessaging(Suite suite, Bytes ksenc, Bytes ksmac, Bytes ssc);

    // Chip-authentication key on an OpenSSL group ("P-256", "brainpoolP256r1", ...), and the
    // DG14 that publishes it with the given protocol OID content (hex text).
    void setChipAuthenticationKey(const std::string& group);
    Bytes dg14(const std::string& protocolHex) const;
    Bytes caPublicPoint() const { return publicPoint(caKey_.get()); }

    void sendCommand(const platform::Apdu& apdu, Completion completion) override;

    // Knobs and records.
    std::optional<Bytes> fixedChallenge;          // RND.ICC to answer GET CHALLENGE with
    std::optional<Bytes> challengeOverride;       // raw GET CHALLENGE answer (any length)
    std::optional<Bytes> fixedKIcc;               // K.ICC for MUTUAL AUTHENTICATE
    bool corruptNextResponseMac = false;          // flips a bit of the next DO'8E
    bool corruptNextResponseCiphertext = false;   // flips a bit of the next DO'87
    std::optional<std::pair<std::uint8_t, std::uint8_t>> mseStatus;  // answer to MSE:Set AT / KAT
    std::optional<std::pair<std::uint8_t, std::uint8_t>> generalAuthenticateStatus;
    bool corruptEchoedRndIfd = false;             // answers MUTUAL AUTHENTICATE with a wrong RND.IFD
    std::optional<Bytes> internalAuthenticateAnswer;  // data of the INTERNAL AUTHENTICATE answer
    std::optional<Bytes> generalAuthenticateAnswer;   // data of the GENERAL AUTHENTICATE answer
    std::vector<platform::Apdu> received;         // every command as it arrived
    std::vector<Bytes> plainCommands;             // header ‖ data of every command after unwrapping
    Bytes lastChallenge;                          // INTERNAL AUTHENTICATE challenge
    int commandMacFailures = 0;

    bool secureMessagingActive() const { return sm_.has_value(); }
    const Bytes& sessionEnc() const { return sm_->ksenc; }
    const Bytes& sessionMac() const { return sm_->ksmac; }
    const Bytes& ssc() const { return sm_->ssc; }
    Suite suite() const { return sm_->suite; }

private:
    struct Session {
        Suite suite;
        Bytes ksenc, ksmac, ssc;
    };
    struct Plain {
        std::uint8_t ins, p1, p2;
        Bytes data;
        int le;
    };

    platform::ApduResponse handle(const Plain& command, bool protectedCommand);
    platform::ApduResponse mutualAuthenticate(const Bytes& data);
    platform::ApduResponse agreeKey(const Bytes& ephemeral, Suite suite, const Bytes& answer);
    Bytes wrapResponse(const Bytes& data, std::uint8_t sw1, std::uint8_t sw2);

    std::string mrzKey_;
    std::map<std::uint16_t, Bytes> files_;
    std::optional<std::uint16_t> selected_;
    std::optional<Session> sm_;
    std::optional<Session> pending_;  // keys that take over after the current answer
    Bytes rndIcc_;
    Bytes kEnc_, kMac_;
    std::string caGroup_;
    PkeyPtr caKey_{nullptr, &EVP_PKEY_free};
    Bytes caProtocol_;
};

// The chip side's own primitives, also used by tests to build expected bytes.
namespace ref {
Bytes sha(const char* name, ByteView data);
Bytes tdesCbc(bool encrypt, ByteView key24, ByteView iv, ByteView data);
Bytes aesCbc(bool encrypt, ByteView key, ByteView iv, ByteView data);
Bytes aesEcb(ByteView key, ByteView block);
Bytes retailMac(ByteView key16, ByteView data);  // pads itself (method 2)
Bytes cmac(ByteView key, ByteView data);
Bytes pad(ByteView data, std::size_t block);
Bytes unpad(ByteView data);
Bytes bacKey(ByteView seed, int counter);  // 24 bytes with parity
}  // namespace ref

}  // namespace tvx::test
