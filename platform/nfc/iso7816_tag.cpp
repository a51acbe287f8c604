/*
 * Converts command APDUs between raw bytes and `Apdu` fields, in both the short and the extended
 * length forms. `fromBytes` picks the case from the total length and the byte after the four
 * header bytes. `bytes` picks the form from the data length and Le.
 */
#include "platform/nfc/iso7816_tag.h"

namespace tvx::platform {

std::optional<Apdu> Apdu::fromBytes(ByteView raw) {
    // The four header bytes are required; with nothing more, this is case 1.
    if (raw.size() < 4) return std::nullopt;
    Apdu apdu;
    apdu.instructionClass = raw[0];
    apdu.instructionCode = raw[1];
    apdu.p1Parameter = raw[2];
    apdu.p2Parameter = raw[3];
    const std::size_t n = raw.size();
    if (n == 4) return apdu;  // case 1
    if (n == 5) {             // case 2 short
        // In short form, an Le byte of 00 stands for 256.
        apdu.expectedResponseLength = raw[4] == 0 ? 256 : raw[4];
        return apdu;
    }
    // A nonzero fifth byte is a short Lc, so the rest must be exactly Lc data bytes, optionally
    // followed by one Le byte. Example: 00 A4 04 00 02 3F 00 has Lc 2 and 7 bytes in all, so it
    // parses as case 3 with data 3F 00.
    if (raw[4] != 0) {  // short Lc
        const std::size_t lc = raw[4];
        if (n == 5 + lc) {
            apdu.data = Bytes(raw.begin() + 5, raw.end());
            return apdu;
        }
        if (n == 6 + lc) {
            apdu.data = Bytes(raw.begin() + 5, raw.begin() + 5 + static_cast<std::ptrdiff_t>(lc));
            apdu.expectedResponseLength = raw[n - 1] == 0 ? 256 : raw[n - 1];
            return apdu;
        }
        return std::nullopt;
    }
    // A zero fifth byte opens the extended form, which needs two more length bytes.
    if (n < 7) return std::nullopt;
    const std::size_t word = (static_cast<std::size_t>(raw[5]) << 8) | raw[6];
    if (n == 7) {  // case 2 extended
        // A two-byte Le of 00 00 stands for 65536.
        apdu.expectedResponseLength = word == 0 ? 65536 : static_cast<int>(word);
        return apdu;
    }
    // In extended form an Lc of zero is malformed.
    if (word == 0) return std::nullopt;
    if (n == 7 + word) {
        apdu.data = Bytes(raw.begin() + 7, raw.end());
        return apdu;
    }
    // Extended case 4: the header, 00, two Lc bytes, the data, then a two-byte Le.
    if (n == 9 + word) {
        apdu.data = Bytes(raw.begin() + 7, raw.begin() + 7 + static_cast<std::ptrdiff_t>(word));
        const std::size_t le = (static_cast<std::size_t>(raw[n - 2]) << 8) | raw[n - 1];
        apdu.expectedResponseLength = le == 0 ? 65536 : static_cast<int>(le);
        return apdu;
    }
    return std::nullopt;
}

Bytes Apdu::bytes() const {
    const std::size_t lc = data ? data->size() : 0;
    const int le = expectedResponseLength;
    // Refuses lengths that no form can carry; Le of -1 or 0 means none is sent.
    if (lc > 65535 || le < -1 || le > 65536) return {};
    Bytes out{instructionClass, instructionCode, p1Parameter, p2Parameter};
    // If either length needs the extended form, both are written in it.
    const bool extended = lc > 255 || le > 256;
    if (!extended) {
        if (lc > 0) {
            out.push_back(static_cast<std::uint8_t>(lc));
            out.insert(out.end(), data->begin(), data->end());
        }
        if (le > 0) out.push_back(static_cast<std::uint8_t>(le == 256 ? 0 : le));
        return out;
    }
    // Extended form starts with a zero byte; with no data, the two Le bytes follow it directly.
    out.push_back(0x00);
    if (lc > 0) {
        out.push_back(static_cast<std::uint8_t>(lc >> 8));
        out.push_back(static_cast<std::uint8_t>(lc));
        out.insert(out.end(), data->begin(), data->end());
    }
    if (le > 0) {
        const int v = le == 65536 ? 0 : le;
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

}  // namespace tvx::platform
