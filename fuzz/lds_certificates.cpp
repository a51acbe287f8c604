// Certificate extraction and key walks on arbitrary SignedData and certificate bytes.

#include <cstddef>
#include <cstdint>

#include "nfc/lds/certificate.h"

// The same bytes are read both as a container of certificates and as one DER certificate, so each
// key walk runs on arbitrary input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tvx::ByteView bytes(data, size);
    for (const auto& certificate : tvx::TVXCoreNFCCertificate::certificates(bytes)) {
        (void)tvx::TVXCoreNFCCertificate::publicKey(certificate);
    }
    (void)tvx::TVXCoreNFCCertificate::ecPublicKeyInfo(bytes);
    // Only a certificate that decodes reaches the platform certificate. A null secCertificate is
    // skipped before subject is read.
    if (auto certificate = tvx::TVXCoreNFCCertificate::Certificate::fromDER(bytes)) {
        (void)tvx::TVXCoreNFCCertificate::publicKey(*certificate);
        if (const auto* platformCertificate = certificate->secCertificate()) (void)platformCertificate->subject();
    }
    return 0;
}
