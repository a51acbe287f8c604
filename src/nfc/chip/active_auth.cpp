/*
 * Has the chip sign a fresh random challenge using INTERNAL AUTHENTICATE.
 * performActiveAuthentication checks the tag and DG15, draws 8 random bytes and passes them to
 * sendInternalAuthenticate, which sends the APDU through sendCommand with the handler's secure
 * messaging. The challenge and the answer data are then returned together.
 */
#include "nfc/chip/active_auth.h"

#include "nfc/chip/protocol_errors.h"
#include "platform/crypto/digest.h"

namespace tvx {

void TVXCoreNFCActiveAuthHandler::sendInternalAuthenticate(const Bytes& challenge,
                                                           const std::shared_ptr<platform::ISO7816Tag>& tag,
                                                           std::function<void(Result<Bytes>)> completion) {
    using R = Result<Bytes>;
    // CLA 00, INS 88, P1 and P2 00, with the challenge as data and an expected length of 256, the
    // largest short-form answer.
    platform::Apdu apdu{0x00, 0x88, 0x00, 0x00, challenge, 256};
    sendCommand(tag, secureMessaging, apdu, [completion = std::move(completion)](Result<platform::ApduResponse> result) {
        if (!result.ok()) return completion(R::failure(result.error()));
        const auto& response = result.value();
        // A non-success status word becomes commandFailed and carries SW1 and SW2.
        if (!response.isSuccess()) {
            return completion(R::failure(
                makeError<ActiveAuthError>(ActiveAuthError::Case::commandFailed, response.sw1, response.sw2)));
        }
        if (response.data.empty()) {
            return completion(R::failure(makeError<ActiveAuthError>(ActiveAuthError::Case::emptyResponse)));
        }
        completion(R::success(response.data));
    });
}

void TVXCoreNFCActiveAuthHandler::performActiveAuthentication(const Bytes& dg15,
                                                              std::function<void(Result<ActiveAuthResult>)> completion) {
    using R = Result<ActiveAuthResult>;
    // The weak tag is locked once, and that strong reference is used for the whole exchange.
    auto strongTag = tag.lock();
    if (!strongTag) return completion(R::failure(makeError<ActiveAuthError>(ActiveAuthError::Case::noTagConnected)));
    // Without DG15 data, the chip is reported as not supporting active authentication, and nothing
    // is sent.
    if (dg15.empty()) return completion(R::failure(makeError<ActiveAuthError>(ActiveAuthError::Case::notSupported)));
    Bytes challenge;
    try {
        challenge = platform::randomBytes(8);
    } catch (const platform::CryptoError& error) {
        return completion(R::failure(std::make_shared<const platform::CryptoError>(error)));
    }
    auto self = shared_from_this();
    // The challenge is captured by copy, so the result holds exactly the bytes that were sent.
    sendInternalAuthenticate(challenge, strongTag, [self, challenge, completion](Result<Bytes> signature) {
        if (!signature.ok()) return completion(R::failure(signature.error()));
        completion(R::success(ActiveAuthResult{challenge, signature.value()}));
    });
}

}  // namespace tvx
