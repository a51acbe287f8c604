#pragma once
// AES-CMAC of NIST SP 800-38B (OpenSSL underneath).

#include <optional>

#include "platform/foundation/bytes.h"

namespace tvx::platform {

// The full 16-byte tag; nothing when the key is not 16, 24 or 32 bytes or the library fails.
std::optional<Bytes> aesCmac(ByteView key, ByteView message);

}  // namespace tvx::platform
