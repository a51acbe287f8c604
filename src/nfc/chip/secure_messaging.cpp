/*
 * Carries out the secure-messaging object's protect and unprotect steps and the sendCommand helper
 * that wraps one exchange with them. protect advances the send sequence counter, encrypts the
 * command data, MACs the padded header and the data objects, and emits a short or extended APDU.
 * unprotect advances the counter again, parses the response objects, verifies the MAC, and only
 * then decrypts. IVs, MACs and ciphers all read the object's keys and counter, so every reply must
 * be unprotected before the next command is protected.
 */
#include "nfc/chip/secure_messaging.h"

#include "nfc/chip/protocol_errors.h"
#include "nfc/chip/sm_primitives.h"

namespace tvx {

using platform::CipherOperation;
using Err = SecureMessagingError::Case;

void incrementCounter(Bytes& counter) {
    // Adds one from the last byte and carries left while a byte wraps to zero; 00 FF becomes 01
    // 00.
    for (std::size_t i = counter.size(); i-- > 0;) {
        if (++counter[i] != 0) break;
    }
}

void TVXCoreNFCSecureMessaging::incrementSSC() { incrementCounter(ssc); }

Bytes TVXCoreNFCSecureMessaging::computeIV() const {
    // Triple DES always uses a zero IV of 8 bytes.
    if (cryptoSuite == CryptoSuite::tripledes) return Bytes(8, 0);
    Bytes block(16, 0);
    // A counter longer than 16 bytes contributes only its last 16 bytes; a shorter one is
    // right-aligned in a zero block.
    if (ssc.size() > 15) {
        block.assign(ssc.end() - 16, ssc.end());
    } else {
        std::copy(ssc.begin(), ssc.end(), block.end() - static_cast<std::ptrdiff_t>(ssc.size()));
    }
    return aesECBEncrypt(ksenc, block);
}

Bytes TVXCoreNFCSecureMessaging::computeMAC(ByteView padded) const {
    Bytes mac = cryptoSuite == CryptoSuite::tripledes ? retailMAC(ksmac, padded) : aesCMAC(ksmac, padded);
    // AES-CMAC gives 16 bytes, which are cut to the first 8; the retail MAC already gives 8.
    if (mac.size() > 8) mac.resize(8);
    return mac;
}

Bytes TVXCoreNFCSecureMessaging::encryptPadded(ByteView data) {
    const Bytes padded = padISO9797(data, blockSize());
    const Bytes iv = computeIV();
    Bytes cipher = cryptoSuite == CryptoSuite::tripledes ? tripleDESEncrypt(ksenc, padded, iv)
                                                         : aesCBC(CipherOperation::encrypt, ksenc, padded, iv);
    // The cipher helpers return empty on failure, so a length mismatch here is treated as an
    // encryption failure.
    if (cipher.size() != padded.size()) throw SecureMessagingError(Err::apduCreationFailed);
    return cipher;
}

Bytes TVXCoreNFCSecureMessaging::buildDO87(ByteView data) {
    const Bytes cipher = encryptPadded(data);
    Bytes out{0x87};
    // The length counts the 01 indicator byte: 5 data bytes under triple DES pad to 8, giving 87
    // 09 01 followed by 8 cipher bytes.
    const Bytes length = encodeBERLength(1 + cipher.size());
    out.insert(out.end(), length.begin(), length.end());
    out.push_back(0x01);
    out.insert(out.end(), cipher.begin(), cipher.end());
    return out;
}

Bytes TVXCoreNFCSecureMessaging::buildDO85(ByteView data) {
    const Bytes cipher = encryptPadded(data);
    Bytes out{0x85};
    const Bytes length = encodeBERLength(cipher.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), cipher.begin(), cipher.end());
    return out;
}

platform::Apdu TVXCoreNFCSecureMessaging::protect(const platform::Apdu& apdu) {
    // The counter is advanced before both the IV and the MAC are derived, so both use the new
    // value.
    incrementSSC();
    const std::size_t b = blockSize();
    // The class byte is forced to 0C; the command's own class byte is dropped.
    const Bytes header{0x0C, apdu.instructionCode, apdu.p1Parameter, apdu.p2Parameter};

    // An odd instruction carries BER-TLV data: DO'85, without the padding-content indicator.
    const bool odd = (apdu.instructionCode & 0x01) != 0;
    Bytes do87, do97;
    if (apdu.data && !apdu.data->empty()) do87 = odd ? buildDO85(*apdu.data) : buildDO87(*apdu.data);
    // An expected length of zero or less adds no DO'97.
    if (apdu.expectedResponseLength >= 1) do97 = buildDO97(apdu.expectedResponseLength);

    // MAC input is SSC || padded header || DO'87/85 || DO'97, padded again as a whole.
    Bytes n = ssc;
    const Bytes paddedHeader = padISO9797(header, b);
    n.insert(n.end(), paddedHeader.begin(), paddedHeader.end());
    n.insert(n.end(), do87.begin(), do87.end());
    n.insert(n.end(), do97.begin(), do97.end());
    const Bytes mac = computeMAC(padISO9797(n, b));
    // The retail MAC returns empty for a key shorter than 16 bytes, which fails here.
    if (mac.size() != 8) throw SecureMessagingError(Err::apduCreationFailed);

    Bytes body = do87;
    body.insert(body.end(), do97.begin(), do97.end());
    body.push_back(0x8E);
    body.push_back(0x08);
    body.insert(body.end(), mac.begin(), mac.end());

    Bytes raw = header;
    // A body under 256 bytes uses a one-byte Lc and Le 00; a larger one uses extended Lc 00 hi lo
    // and Le 00 00.
    if (body.size() < 256) {
        raw.push_back(static_cast<std::uint8_t>(body.size()));
        raw.insert(raw.end(), body.begin(), body.end());
        raw.push_back(0x00);
    } else {
        if (body.size() > 0xFFFF) throw SecureMessagingError(Err::apduCreationFailed);
        raw.push_back(0x00);
        raw.push_back(static_cast<std::uint8_t>(body.size() >> 8));
        raw.push_back(static_cast<std::uint8_t>(body.size()));
        raw.insert(raw.end(), body.begin(), body.end());
        raw.push_back(0x00);
        raw.push_back(0x00);
    }
    // The built bytes are parsed back into an Apdu; a parse failure is reported as
    // apduCreationFailed.
    auto result = platform::Apdu::fromBytes(raw);
    if (!result) throw SecureMessagingError(Err::apduCreationFailed);
    return *result;
}

platform::ApduResponse TVXCoreNFCSecureMessaging::unprotect(ByteView data, std::uint8_t sw1, std::uint8_t sw2) {
    // The counter is advanced even when the response is passed back unchanged.
    incrementSSC();
    // A warning (62xx, 63xx) may come with protected data; its objects are checked like those of
    // 90 00. Any other status, or a warning without data, comes back unchanged.
    const bool warning = (sw1 == 0x62 || sw1 == 0x63) && !data.empty();
    if (!(sw1 == 0x90 && sw2 == 0x00) && !warning) return platform::ApduResponse{Bytes(data.begin(), data.end()), sw1, sw2};

    // With the status bytes appended, r always has at least two bytes, so r[0] can be read even
    // when the data is empty.
    Bytes r(data.begin(), data.end());
    r.push_back(sw1);
    r.push_back(sw2);
    const std::size_t f = r.size();

    // DO'87 (padding-content indicator 01, then the cryptogram) answers even instructions,
    // DO'85 (the cryptogram alone) odd ones.
    std::size_t m = 0;
    ByteView do87, cipher;
    if (r[0] == 0x87 || r[0] == 0x85) {
        const bool indicator = r[0] == 0x87;
        // Throws invalidASN1 when the length bytes are malformed or cut off.
        auto [length, k] = decodeBERLength(ByteView(r).subspan(1));
        const std::size_t v = 1 + k;
        // For 87 09 01 + 8 bytes: k = 1, v = 2, length 9, m = 11, and the cipher is r[3..11).
        if (length == 0 || v >= f || length > f - v || (indicator && r[v] != 0x01)) {
            throw SecureMessagingError(Err::do87Malformed);
        }
        m = v + length;
        do87 = ByteView(r).subspan(0, m);
        cipher = indicator ? ByteView(r).subspan(v + 1, m - v - 1) : ByteView(r).subspan(v, m - v);
    }

    // DO'99 (99 02 SW1 SW2) must come right after the optional data object.
    if (f < m + 4 || r[m] != 0x99 || r[m + 1] != 0x02) throw SecureMessagingError(Err::missingMandatoryFields);
    const std::uint8_t realSw1 = r[m + 2], realSw2 = r[m + 3];
    const ByteView do99 = ByteView(r).subspan(m, 4);

    // DO'8E must follow DO'99, with its length byte present.
    if (m + 4 >= f || r[m + 4] != 0x8E || m + 6 > f) throw SecureMessagingError(Err::missingMandatoryFields);
    const std::size_t macLength = r[m + 5];
    // The declared MAC length must fit in what is left of r.
    if (macLength > f - (m + 6)) throw SecureMessagingError(Err::missingMandatoryFields);
    const ByteView received = ByteView(r).subspan(m + 6, macLength);

    // The response MAC covers SSC || DO'87/85 || DO'99, padded.
    Bytes n = ssc;
    n.insert(n.end(), do87.begin(), do87.end());
    n.insert(n.end(), do99.begin(), do99.end());
    const Bytes expected = computeMAC(padISO9797(n, blockSize()));
    // An empty expected MAC, returned when the MAC key is unusable, is rejected rather than
    // compared.
    if (expected.empty() || !platform::constantTimeEquals(expected, received)) {
        throw SecureMessagingError(Err::macVerificationFailed);
    }

    Bytes plain;
    if (!cipher.empty()) {
        // The cipher must be a whole number of blocks for CBC without padding.
        if (cipher.size() % blockSize() != 0) throw SecureMessagingError(Err::do87Malformed);
        // The IV comes from the counter as just advanced, matching the value the MAC used.
        const Bytes iv = computeIV();
        const Bytes decrypted = cryptoSuite == CryptoSuite::tripledes
                                    ? tripleDESDecrypt(ksenc, cipher, iv)
                                    : aesCBC(CipherOperation::decrypt, ksenc, cipher, iv);
        if (decrypted.size() != cipher.size()) throw SecureMessagingError(Err::decryptionFailed);
        plain = unpadISO9797(decrypted);
    }
    // The status returned is the one authenticated in DO'99, not the outer status.
    return platform::ApduResponse{std::move(plain), realSw1, realSw2};
}

void sendCommand(const std::shared_ptr<platform::ISO7816Tag>& tag,
                 const std::shared_ptr<TVXCoreNFCSecureMessaging>& secureMessaging, const platform::Apdu& apdu,
                 std::function<void(Result<platform::ApduResponse>)> completion) {
    using R = Result<platform::ApduResponse>;
    // Without a secure-messaging object, the command goes to the tag unchanged.
    if (!secureMessaging) return tag->sendCommand(apdu, std::move(completion));
    platform::Apdu wrapped;
    try {
        wrapped = secureMessaging->protect(apdu);
    } catch (const SecureMessagingError& error) {
        // A protection failure completes at once, and nothing is sent to the tag.
        return completion(R::failure(std::make_shared<const SecureMessagingError>(error)));
    }
    // The lambda keeps its own shared_ptr, so the session object stays alive until the reply is
    // handled.
    tag->sendCommand(wrapped, [secureMessaging, completion = std::move(completion)](R result) {
        // When the tag reports a failure, unprotect is not called, so the counter has advanced
        // only for the command.
        if (!result.ok()) return completion(std::move(result));
        std::optional<platform::ApduResponse> plain;
        ErrorPtr failure;
        try {
            plain = secureMessaging->unprotect(result.value().data, result.value().sw1, result.value().sw2);
        } catch (const SecureMessagingError& error) {
            failure = std::make_shared<const SecureMessagingError>(error);
        }
        // Completes once, with either the unprotected response or the caught SecureMessagingError.
        completion(plain ? R::success(std::move(*plain)) : R::failure(failure));
    });
}

}  // namespace tvx
