#pragma once
// Ready-made simulated chips built from the chip fixtures: a TD3 passport and a TD1 identity
// card, and security objects signed on the spot for other sets of files.

#include <map>
#include <string>

#include "testkit/chip/simulated_chip.h"

namespace tvx::testkit {

// DER length octets of a content of n bytes (short form below 128, long form above).
Bytes derLength(std::size_t n);

// MRZ keys of the two fixture documents (document number, birth and expiry dates with checks).
inline const char* const kPassportMRZKey = "L898902C3674081221204159";
inline const char* const kCardMRZKey = "D23145890774081221204159";

// Passport: DG1 (TD3), DG2 (JPEG), DG11, DG12, DG13, DG14 (P-256, AES), DG15 (RSA),
// EF.SOD signed by the P-256 document signer with SHA-256.
SimulatedChip::Configuration passportChip();
// Identity card: DG1 (TD1), DG2 (JPEG 2000), DG14 (brainpoolP256r1, AES), DG15 (P-256).
SimulatedChip::Configuration cardChip();
// Passport whose DG14 names the 3DES chip-authentication protocol, with a matching EF.SOD.
SimulatedChip::Configuration passportChip3DES();

// File identifier of data group n (01 n) and of EF.SOD.
inline std::uint16_t fileId(int dataGroup) { return static_cast<std::uint16_t>(0x0100 | dataGroup); }
inline constexpr std::uint16_t kSODFile = 0x011D;

// EF.SOD over `files` (data-group number → whole file), signed with the fixture document
// signer `signer` ("ds_p256", "ds_rsa", …) and `digest` ("sha256", …) by the OpenSSL command line,
// with `contentType` as the encapsulated content's type.
Bytes signSecurityObject(const std::map<int, Bytes>& files, const std::string& signer = "ds_p256",
                         const std::string& digest = "sha256", const std::string& contentType = "2.23.136.1.1.1");

// Text of a fixture file (keys in PEM).
std::string fixtureText(const std::string& name);

}  // namespace tvx::testkit
