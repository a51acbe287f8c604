// Dump lines and the security-info factory: the input's lines become an element and its
// members; the public-key helpers of the chip's keys take the raw bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "nfc/chip/public_key_conversion.h"
#include "nfc/lds/asn1_item.h"
#include "nfc/lds/data_group14_15.h"
#include "nfc/lds/security_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    auto root = std::make_shared<tvx::ASN1Item>(text.substr(0, text.find('\n')));
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        root->children.push_back(std::make_shared<tvx::ASN1Item>(text.substr(start, end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    (void)root->debugDescription();
    if (auto info = tvx::SecurityInfo::fromASN1Item(*root)) (void)info->getProtocolOIDString();
    const tvx::ByteView bytes(data, size);
    (void)tvx::ChipCryptoUtils::isPKCS1RSAPublicKey(bytes);
    (void)tvx::DataGroup15::extractECPublicKey(bytes);
    try {
        (void)tvx::ChipCryptoUtils::makeRSAPublicKey(bytes);
    } catch (const tvx::ChipCryptoError&) {
    }
    return 0;
}
