/*
 * Runs Basic Access Control against a chip through a platform ISO 7816 tag. performBAC derives
 * K-ENC and K-MAC from the MRZ key seed, sends GET CHALLENGE, builds E.IFD ‖ M.IFD from the
 * challenge, sends MUTUAL AUTHENTICATE, and checks the answer to derive session keys and the send
 * sequence counter. RND.ICC, RND.IFD and K.IFD stay on the handler between buildMutualAuthData and
 * deriveSessionKeys, so those two must run in that order on one handler. The CryptoError and
 * BACError these steps throw are caught in the callbacks and passed on as Result failures.
 */
#include "nfc/chip/bac.h"

#include "nfc/chip/chip_crypto.h"
#include "nfc/chip/protocol_errors.h"
#include "nfc/chip/sm_primitives.h"
#include "platform/crypto/digest.h"

namespace tvx {

using platform::Apdu;
using platform::ApduResponse;

Bytes sha1Digest(ByteView data) { return platform::sha1(data); }

Bytes computeKeySeed(std::string_view mrzKey) {
    Bytes h = sha1Digest(platform::bytesOf(mrzKey));
    // Keeps 16 of the 20 SHA-1 bytes.
    return Bytes(h.begin(), h.begin() + 16);
}

// The counter is appended big-endian (1 becomes 00 00 00 01); the first 16 hash bytes and then the
// first 8 again give the 24-byte K1 K2 K1 layout before parity bits are set.
Bytes deriveBACKey(ByteView seed, std::uint32_t counter) {
    Bytes d(seed.begin(), seed.end());
    for (int shift = 24; shift >= 0; shift -= 8) d.push_back(static_cast<std::uint8_t>(counter >> shift));
    const Bytes h = sha1Digest(d);
    Bytes key(h.begin(), h.begin() + 16);
    key.insert(key.end(), h.begin(), h.begin() + 8);
    return adjustParity(key);
}

Bytes xorBytes(ByteView a, ByteView b) {
    // The output length is the shorter input; deriveSessionKeys passes two 16-byte values.
    Bytes out(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
    return out;
}

void TVXCoreNFCBACHandler::getChallenge(const std::shared_ptr<platform::ISO7816Tag>& tag,
                                        std::function<void(Result<Bytes>)> completion) {
    // No command data; Le 8 asks for the 8-byte RND.ICC.
    Apdu apdu{0x00, 0x84, 0x00, 0x00, std::nullopt, 8};
    tag->sendCommand(apdu, [completion = std::move(completion)](Result<ApduResponse> result) {
        if (!result.ok()) return completion(Result<Bytes>::failure(result.error()));
        const auto& response = result.value();
        if (!response.isSuccess()) {
            return completion(Result<Bytes>::failure(
                makeError<BACError>(BACError::Case::commandFailed, response.sw1, response.sw2)));
        }
        // Any other length fails instead of being cut or padded, since RND.ICC is later split at
        // fixed offsets.
        if (response.data.size() != 8) {
            return completion(Result<Bytes>::failure(makeError<BACError>(BACError::Case::invalidResponse)));
        }
        completion(Result<Bytes>::success(response.data));
    });
}

void TVXCoreNFCBACHandler::mutualAuthenticate(const std::shared_ptr<platform::ISO7816Tag>& tag, const Bytes& data,
                                              std::function<void(Result<Bytes>)> completion) {
    // Le 40 is the 32-byte E.ICC plus the 8-byte M.ICC; the answer length is checked by the caller
    // and deriveSessionKeys.
    Apdu apdu{0x00, 0x82, 0x00, 0x00, data, 40};
    tag->sendCommand(apdu, [completion = std::move(completion)](Result<ApduResponse> result) {
        if (!result.ok()) return completion(Result<Bytes>::failure(result.error()));
        const auto& response = result.value();
        if (!response.isSuccess()) {
            return completion(Result<Bytes>::failure(
                makeError<BACError>(BACError::Case::authenticationFailed, response.sw1, response.sw2)));
        }
        completion(Result<Bytes>::success(response.data));
    });
}

Bytes TVXCoreNFCBACHandler::buildMutualAuthData(ByteView rndICC) {
    // Kept so deriveSessionKeys can take the SSC's first half from it.
    rnd_icc.assign(rndICC.begin(), rndICC.end());
    auto draw = [this](std::size_t n) {
        Bytes bytes = randomSource ? randomSource(n) : platform::randomBytes(n);
        // A wrong count would break the fixed 32-byte layout of S, so it throws instead.
        if (bytes.size() != n) throw platform::CryptoError("random source gave the wrong length");
        return bytes;
    };
    const Bytes rndIFD = draw(8);
    const Bytes kIFD = draw(16);
    // S = RND.IFD (8) ‖ RND.ICC (8) ‖ K.IFD (16) is 32 bytes, whole DES blocks, so 3DES-CBC with a
    // zero IV needs no padding; only the MAC input is padded.
    Bytes s = rndIFD;
    s.insert(s.end(), rnd_icc.begin(), rnd_icc.end());
    s.insert(s.end(), kIFD.begin(), kIFD.end());
    const Bytes eIFD = tripleDESEncrypt(ksenc, s, Bytes(8, 0));
    const Bytes mIFD = retailMAC(ksmac, padISO9797(eIFD, 8));
    // Stored only after both draws succeeded, so a throwing draw leaves the previous values.
    rnd_ifd = rndIFD;
    kifd = kIFD;
    Bytes out = eIFD;
    out.insert(out.end(), mIFD.begin(), mIFD.end());
    return out;
}

TVXCoreNFCBACHandler::SessionKeys TVXCoreNFCBACHandler::deriveSessionKeys(ByteView answer) {
    // E.ICC is the first 32 bytes and M.ICC the next 8; anything past 40 is ignored.
    if (answer.size() < 40) throw BACError(BACError::Case::invalidResponse);
    const ByteView eICC = answer.subspan(0, 32);
    const ByteView mICC = answer.subspan(32, 8);
    const Bytes expected = retailMAC(ksmac, padISO9797(eICC, 8));
    // The MAC is checked before anything is decrypted.
    if (!platform::constantTimeEquals(expected, mICC)) throw BACError(BACError::Case::invalidResponse);
    const Bytes r = tripleDESDecrypt(ksenc, eICC, Bytes(8, 0));
    // R = RND.ICC ‖ RND.IFD ‖ K.ICC; bytes 8 to 15 must echo the RND.IFD this handler sent.
    if (r.size() != 32 || !platform::constantTimeEquals(ByteView(r).subspan(8, 8), rnd_ifd)) {
        throw BACError(BACError::Case::invalidResponse);
    }
    // K.IFD XOR K.ICC is the seed for both session keys.
    const Bytes seed = xorBytes(kifd, ByteView(r).subspan(16, 16));
    SessionKeys keys;
    keys.ksenc = deriveBACKey(seed, 1);
    keys.ksmac = deriveBACKey(seed, 2);
    // SSC = last 4 bytes of RND.ICC ‖ last 4 bytes of RND.IFD, 8 bytes in all.
    keys.ssc.assign(rnd_icc.end() - 4, rnd_icc.end());
    keys.ssc.insert(keys.ssc.end(), rnd_ifd.end() - 4, rnd_ifd.end());
    return keys;
}

void TVXCoreNFCBACHandler::performBAC(const std::string& mrzKey, std::function<void(Result<SessionKeys>)> completion) {
    using R = Result<SessionKeys>;
    // The tag is held weakly; it is locked again before the second command since it can go away
    // between callbacks.
    auto strongTag = tag.lock();
    if (!strongTag) return completion(R::failure(makeError<BACError>(BACError::Case::noTagConnected)));

    const Bytes seed = computeKeySeed(mrzKey);
    // Stored on the handler, where buildMutualAuthData and deriveSessionKeys read them.
    ksenc = deriveBACKey(seed, 1);
    ksmac = deriveBACKey(seed, 2);

    // Captured by both callbacks so the handler outlives the asynchronous exchange.
    auto self = shared_from_this();
    getChallenge(strongTag, [self, completion](Result<Bytes> challenge) {
        if (!challenge.ok()) return completion(R::failure(challenge.error()));
        Bytes data;
        try {
            data = self->buildMutualAuthData(challenge.value());
        } catch (const platform::CryptoError& error) {
            return completion(R::failure(std::make_shared<const platform::CryptoError>(error)));
        }
        auto currentTag = self->tag.lock();
        if (!currentTag) return completion(R::failure(makeError<BACError>(BACError::Case::noTagConnected)));
        self->mutualAuthenticate(currentTag, data, [self, completion](Result<Bytes> answer) {
            if (!answer.ok()) return completion(R::failure(answer.error()));
            // Answers of 32 to 39 bytes pass here and are then rejected by deriveSessionKeys,
            // which needs 40.
            if (answer.value().size() < 32) {
                return completion(R::failure(makeError<BACError>(BACError::Case::invalidResponse)));
            }
            std::optional<SessionKeys> keys;
            ErrorPtr failure;
            try {
                keys = self->deriveSessionKeys(answer.value());
            } catch (const BACError& error) {
                failure = std::make_shared<const BACError>(error);
            }
            completion(keys ? R::success(std::move(*keys)) : R::failure(failure));
        });
    });
}

}  // namespace tvx
