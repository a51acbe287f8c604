#pragma once
// Active authentication (ICAO Doc 9303 part 11): the chip signs a fresh 8-byte challenge sent
// with INTERNAL AUTHENTICATE. The signature is not verified here; the challenge and the
// signature are kept for the verification service.

#include <functional>
#include <memory>

#include "nfc/chip/secure_messaging.h"
#include "platform/foundation/bytes.h"
#include "platform/foundation/error.h"
#include "platform/nfc/iso7816_tag.h"

namespace tvx {

// Create with std::make_shared; the handler keeps itself alive until its completion has run.
class TVXCoreNFCActiveAuthHandler : public std::enable_shared_from_this<TVXCoreNFCActiveAuthHandler> {
public:
    struct ActiveAuthResult {
        Bytes challenge;  // the 8 bytes sent
        Bytes signature;  // the chip's answer data, unwrapped
    };

    TVXCoreNFCActiveAuthHandler(std::weak_ptr<platform::ISO7816Tag> tag,
                                std::shared_ptr<TVXCoreNFCSecureMessaging> secureMessaging)
        : tag(std::move(tag)), secureMessaging(std::move(secureMessaging)) {}

    std::weak_ptr<platform::ISO7816Tag> tag;
    std::shared_ptr<TVXCoreNFCSecureMessaging> secureMessaging;  // absent: plain commands

    // Fails with ActiveAuthError, SecureMessagingError, the tag's error, or
    // platform::CryptoError when the random source fails.
    void performActiveAuthentication(const Bytes& dg15, std::function<void(Result<ActiveAuthResult>)> completion);
    // INTERNAL AUTHENTICATE (00 88 00 00 08 challenge 00); the answer data.
    void sendInternalAuthenticate(const Bytes& challenge, const std::shared_ptr<platform::ISO7816Tag>& tag,
                                  std::function<void(Result<Bytes>)> completion);
};

}  // namespace tvx
