#pragma once
// A simulated eMRTD chip: answers SELECT, READ BINARY (B0, also by short file identifier, and
// B1; 62 82 when the file ends before the expected length), GET CHALLENGE, MUTUAL
// AUTHENTICATE, INTERNAL AUTHENTICATE, MSE and GENERAL AUTHENTICATE, with Basic Access
// Control, secure messaging (3DES and AES), chip authentication and active authentication
// written directly on OpenSSL's libcrypto. Serves whatever files it is given, with fault knobs.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/bytes.h"
#include "platform/nfc/iso7816_tag.h"

namespace tvx::testkit {

// What the chip can be told to do wrong.
struct ChipFaults {
    std::optional<std::uint16_t> applicationSelectStatus;   // answer to SELECT of the application
    std::map<std::uint16_t, std::uint16_t> selectStatus;     // per file identifier
    std::map<std::uint16_t, std::uint16_t> readStatus;       // READ BINARY of a file, every chunk
    // 6C answers before each chunk of a file (not the header): count and SW2.
    std::map<std::uint16_t, std::pair<int, std::uint8_t>> wrongLength;
    std::size_t shortChunk = 0;         // at most this many bytes per READ BINARY (0: no limit)
    int badResponseMacAtCommand = -1;   // the n-th command (from 1) gets a corrupted response MAC
    bool refuseActiveAuthentication = false;
    bool refuseChipAuthentication = false;
    bool chipAuthenticationWrongKeys = false;  // accepts, then protects with keys the reader cannot know
    // Files readable without the application selected and without Basic Access Control
    // (for tests of file reading alone).
    bool openFiles = false;
};

struct ChipTraceEntry {
    platform::Apdu command;  // unwrapped
    std::uint16_t status = 0;
    std::size_t dataLength = 0;
    bool protectedBySM = false;
};

class SimulatedChip {
public:
    struct Configuration {
        std::string mrzKey;
        std::map<std::uint16_t, Bytes> files;  // file identifier (01 01 … 01 1D) → bytes
        std::string activeAuthKeyPEM;          // private key for INTERNAL AUTHENTICATE, or empty
        // DG14's private key, or empty (no key on the chip). The protocol, and so the cipher after
        // chip authentication, is the one DG14 (file 01 0E) publishes.
        std::string chipAuthKeyPEM;
        ChipFaults faults;
    };

    explicit SimulatedChip(Configuration configuration);
    ~SimulatedChip();

    // Processes one raw command APDU and returns the raw response (data ‖ SW1 SW2).
    Bytes process(ByteView command);

    const std::vector<ChipTraceEntry>& trace() const { return trace_; }
    Configuration& configuration() { return configuration_; }
    const Configuration& configuration() const { return configuration_; }
    int commandCount() const { return commandCount_; }

    // Recorded by the protocols for tests.
    Bytes lastChallenge() const { return lastChallenge_; }
    Bytes lastActiveAuthSignature() const { return lastSignature_; }
    Bytes chipAuthEphemeralKey() const { return ephemeralKey_; }
    Bytes chipAuthSharedSecret() const { return sharedSecret_; }
    bool chipAuthenticated() const { return chipAuthenticated_; }

private:
    struct Session;
    struct Answer {
        Bytes data;
        std::uint16_t status;
    };
    Answer dispatch(const platform::Apdu& command);
    Answer selectCommand(const platform::Apdu& command);
    Answer readBinary(const platform::Apdu& command);
    Answer mutualAuthenticate(const platform::Apdu& command);
    Answer internalAuthenticate(const platform::Apdu& command);
    Answer manageSecurityEnvironment(const platform::Apdu& command);
    Answer generalAuthenticate(const platform::Apdu& command);
    bool agreeChipKeys(ByteView ephemeralPoint);
    // The content bytes of the chip-authentication protocol OID in DG14, or empty.
    Bytes dg14Protocol() const;

    Configuration configuration_;
    std::unique_ptr<Session> session_;     // secure messaging in force
    std::unique_ptr<Session> nextSession_; // installed after the current answer
    bool applicationSelected_ = false;
    std::optional<std::uint16_t> selectedFile_;
    Bytes rndICC_;
    Bytes lastChallenge_, lastSignature_, ephemeralKey_, sharedSecret_;
    bool chipAuthenticated_ = false;
    Bytes protocol_;  // set by MSE, used by the key agreement
    int commandCount_ = 0;
    std::vector<ChipTraceEntry> trace_;
};

// DER SubjectPublicKeyInfo of an EC point on the curve of `privateKeyPEM` (for the command line).
Bytes ecPublicKeyInfo(const std::string& privateKeyPEM, ByteView point);

}  // namespace tvx::testkit
