// ASN.1 reader and security-object extractors on arbitrary bytes.

#include <cstddef>
#include <cstdint>

#include "nfc/chip/asn1.h"

// The harness only calls each parser and discards the result, so a run fails only through a crash,
// trap or sanitizer report. It always returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Parser = tvx::TVXCoreNFCASN1Parser;
    const tvx::ByteView input(data, size);
    for (const auto& node : Parser::parse(input)) {
        (void)node.oidString();
        for (const auto& child : node.children()) (void)child.oidString();
    }
    (void)Parser::extractCertificates(input);
    (void)Parser::extractLDSSecurityObject(input);
    (void)Parser::parseDataGroupHashes(input);
    (void)Parser::parseSignerInfo(input);
    // It runs the extracted SignedData through the readers again, so they also see bytes one level
    // in and not only the raw input.
    if (auto signedData = Parser::extractSignedData(input)) {
        (void)Parser::extractCertificates(*signedData);
        if (auto lds = Parser::extractLDSSecurityObject(*signedData)) (void)Parser::parseDataGroupHashes(*lds);
        (void)Parser::parseSignerInfo(*signedData);
    }
    return 0;
}
