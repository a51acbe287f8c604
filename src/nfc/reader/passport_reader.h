#pragma once
// One chip read: opens a tag-reader session, keeps the sheet's text in step with the read,
// checks the detected tags, connects, runs the read sequence (application selection, Basic
// Access Control, data groups, active and chip authentication, security object) and delivers
// exactly one result to its completion, on the main queue. Once the chip is connected the read
// has a time limit, and so has each command, whatever the tag-reader backend.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/image_ref.h"
#include "nfc/chip/active_auth.h"
#include "nfc/chip/chip_auth.h"
#include "nfc/chip/secure_messaging.h"
#include "nfc/lds/data_group_parser.h"
#include "nfc/lds/sod_verifier.h"
#include "nfc/reader/passport_error.h"
#include "nfc/reader/reader_state.h"
#include "nfc/reader/timed_tag.h"
#include "platform/nfc/tag_reader_session.h"

namespace tvx {

class TVXCoreNFCPassportReader : public platform::NFCTagReaderSessionDelegate,
                                 public std::enable_shared_from_this<TVXCoreNFCPassportReader> {
public:
    struct ReadingStep {
        enum class Kind { readingDataGroup, failed, readyToScan, connecting, authenticating, readingSOD, verifying, completed };
        Kind kind = Kind::readyToScan;
        int current = 0;   // readingDataGroup: the file being read, from 1
        int total = 0;     // readingDataGroup: files in the progress list
        std::string text;  // failed: the short error text

        static ReadingStep of(Kind kind) { return ReadingStep{kind, 0, 0, {}}; }
        static ReadingStep readingDataGroup(int current, int total) { return ReadingStep{Kind::readingDataGroup, current, total, {}}; }
        static ReadingStep failed(std::string text) { return ReadingStep{Kind::failed, 0, 0, std::move(text)}; }
        friend bool operator==(const ReadingStep&, const ReadingStep&) = default;
    };

    using ActiveAuthResult = TVXCoreNFCActiveAuthHandler::ActiveAuthResult;
    using ChipAuthResult = TVXCoreNFCChipAuthHandler::ChipAuthResult;

    struct PassportData {
        TVXCoreNFCDataGroupParser::MRZInfo mrzInfo;
        std::optional<Bytes> faceImage;
        std::optional<Bytes> signatureImage;
        std::vector<int> verifiedDataGroups;
        std::map<int, Bytes> rawDataGroups;
        Bytes sodRawData;
        std::optional<ActiveAuthResult> activeAuthResult;
        std::optional<ChipAuthResult> chipAuthResult;
        // How the security object checked out (signature verdict and hash comparison).
        std::optional<TVXCoreNFCSODVerifier::VerificationOutcome> sodVerification;
        // The face picture, decoded once by the read away from the main queue: set when the read
        // has decoded it, holding none when there is no face or it cannot be decoded.
        std::optional<TVXImage> decodedFaceImage;
    };

    using ReadResult = Result<PassportData, PassportError>;
    using Completion = std::function<void(ReadResult)>;
    using ProgressHandler = std::function<void(const ReadingStep&)>;

    static std::shared_ptr<TVXCoreNFCPassportReader> create(std::string mrzKey, TVXCoreNFCDocumentType documentType);
    ~TVXCoreNFCPassportReader() override;

    // Called once per reader. When tag reading is unavailable the completion runs at once, on
    // the calling thread, with `nfcNotAvailable`.
    void start(std::optional<std::string> initialMessage, ProgressHandler progressHandler, Completion completion);
    void updateStep(const ReadingStep& step);
    std::string errorMessage(const PassportError& error) const;
    static std::string stepMessage(const ReadingStep& step, TVXCoreNFCDocumentType documentType);
    static std::string readingDataMessage(int current, int total);

    // Called on the main queue after the session has ended, after the completion.
    void setSessionDidInvalidateHandler(std::function<void()> handler);

    const std::string& mrzKey() const { return mrzKey_; }
    TVXCoreNFCDocumentType documentType() const { return documentType_; }
    std::shared_ptr<platform::NFCTagReaderSession> session() const;
    std::shared_ptr<TVXCoreNFCSecureMessaging> secureMessaging() const;

    // Session delegate.
    void tagReaderSessionDidBecomeActive(platform::NFCTagReaderSession& session) override;
    void tagReaderSessionDidInvalidateWithError(platform::NFCTagReaderSession& session, ErrorPtr error) override;
    void tagReaderSessionDidDetect(platform::NFCTagReaderSession& session, std::vector<platform::NFCTag> tags) override;

    // The read sequence and its stages. Each completes once; failures are PassportError values
    // or the tag's and secure messaging's own errors.
    using Tag = std::shared_ptr<platform::ISO7816Tag>;
    using FileMap = std::map<int, Bytes>;
    struct SecurityObjectResult {
        TVXCoreNFCSODVerifier::ParsedSOD parsed;
        Bytes bytes;
        TVXCoreNFCSODVerifier::VerificationOutcome outcome;
    };
    void readPassport(const Tag& tag);
    void selectApplication(const Tag& tag, std::function<void(VoidResult<>)> completion);
    void authenticate(const Tag& tag, std::function<void(VoidResult<>)> completion);
    void readDataGroups(const Tag& tag, std::function<void(Result<FileMap>)> completion);
    // The file's bytes, or none when the chip answered with an error status.
    void readFile(const Tag& tag, std::uint16_t fileID, std::function<void(Result<std::optional<Bytes>>)> completion);
    void verifySecurityObject(const Tag& tag, const FileMap& dataGroups,
                              std::function<void(Result<SecurityObjectResult>)> completion);
    static Result<PassportData, PassportError> assemblePassportData(const FileMap& dataGroups,
                                                                    const SecurityObjectResult& security,
                                                                    std::optional<ActiveAuthResult> activeAuthResult,
                                                                    std::optional<ChipAuthResult> chipAuthResult);

    // Time limits of a read once the chip is connected: the whole read, and each command.
    static constexpr double readTimeLimit = 60;
    static constexpr double commandTimeLimit = 5;

    static std::uint16_t fileIdentifier(int dataGroup) { return static_cast<std::uint16_t>(0x0100 | (dataGroup & 0xFF)); }
    static constexpr std::uint16_t sodFileIdentifier = 0x011D;

    // Chunk length limit for the current secure-messaging cipher: 224, or 223 under AES so that
    // the protected answer keeps to the short length form.
    std::size_t maximumChunk() const;

private:
    TVXCoreNFCPassportReader(std::string mrzKey, TVXCoreNFCDocumentType documentType);

    struct ReadState;
    struct GroupWalk;
    void readNextGroup(const Tag& tag, std::shared_ptr<GroupWalk> walk);
    void readHeader(const Tag& tag, std::function<void(Result<std::optional<Bytes>>)> completion);
    void readChunk(const Tag& tag, std::shared_ptr<ReadState> state);
    void send(const Tag& tag, const platform::Apdu& apdu, std::function<void(Result<platform::ApduResponse>)> completion);
    void runAuthentications(const Tag& tag, FileMap files);
    void decodeFaceAndFinish(PassportData data);
    bool timeIsUp() const;
    void closeTimers();
    void handleConnection(ErrorPtr error, const Tag& tag);
    void handleInvalidation(ErrorPtr error);
    void finish(ReadResult result, std::optional<std::string> errorMessage);
    void failRead(const ErrorPtr& error);
    void setAlert(const std::string& text);

    const std::string mrzKey_;
    const TVXCoreNFCDocumentType documentType_;
    CompletionStateActor completionState_;

    mutable std::mutex mutex_;
    std::shared_ptr<platform::NFCTagReaderSession> session_;
    Tag currentTag_;
    std::shared_ptr<TVXCoreNFCTimedTag> timedTag_;
    std::shared_ptr<TVXCoreNFCSecureMessaging> secureMessaging_;
    Completion completion_;
    ProgressHandler progressHandler_;
    std::optional<PassportError> pendingErrorOverride_;
    std::optional<std::string> initialCustomMessage_;
    std::function<void()> sessionDidInvalidateHandler_;
    // Set once the new session keys of chip authentication are in use and until a response
    // protected with them has verified.
    bool chipAuthenticationPending_ = false;
    // The first secure-messaging failure of the read; later commands fail with it unsent.
    ErrorPtr secureMessagingFailure_;
};

// Wraps a plain command for tests and traces: class 00.
platform::Apdu makeApdu(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, std::optional<Bytes> data, int le);

}  // namespace tvx
