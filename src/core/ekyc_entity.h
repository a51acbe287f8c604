#pragma once
// The result of one verification session, handed to the host as an object and as JSON. Its
// pictures and verification outcomes live in two side tables keyed by the record's id (guarded
// by a lock; a record's entries go with the record).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/image_ref.h"
#include "core/liveness_types.h"
#include "core/nfc_data.h"
#include "core/photos_data.h"
#include "core/service_answers.h"
#include "core/session_response.h"
#include "platform/foundation/uuid.h"
#include "platform/json/json.h"

namespace tvx {

class EKYCEntity : public std::enable_shared_from_this<EKYCEntity> {
public:
    enum class EKYCEntityType { empty, session, liveness, ocr, nfc, combined };
    static const std::vector<EKYCEntityType>& allEntityTypes();
    static std::string rawValue(EKYCEntityType type);
    // Exact match of the raw value; none for any other text.
    static std::optional<EKYCEntityType> makeEntityType(const std::string& rawValue);
    static std::string iconName(EKYCEntityType type);

    struct ImageContainer {
        TVXImage header;
        TVXImage frontCard;
        TVXImage backCard;
        TVXImage selfie;
        std::optional<TVXFileURL> livenessVideoURL;
    };
    struct VerificationResults {
        std::optional<bool> livenessResult;
        std::optional<bool> faceMatchResult;
        std::optional<double> similarityScore;
    };

    struct ProgressStep {
        std::string title;
        bool isCompleted = false;
        friend bool operator==(const ProgressStep&, const ProgressStep&) = default;
    };

    explicit EKYCEntity(std::optional<std::string> clientUUID = std::nullopt);
    EKYCEntity(std::optional<std::string> clientUUID, std::optional<SDKSessionResponse> session,
               std::optional<PhotosData> photos, std::optional<TVXOCRResponse> ocrData,
               std::optional<CodableNFCData> nfcData, std::optional<TVXNFCResponse> verifyData,
               std::optional<TVXLivenessResponse> liveData, std::optional<std::string> qrCodeData);
    // A record is a reference object: it is never copied (a copy would share the side entries).
    EKYCEntity(const EKYCEntity&) = delete;
    EKYCEntity& operator=(const EKYCEntity&) = delete;
    virtual ~EKYCEntity();

    static std::shared_ptr<EKYCEntity> create(std::optional<std::string> clientUUID = std::nullopt) {
        return std::make_shared<EKYCEntity>(std::move(clientUUID));
    }
    // Reads the eight keys, each optional; a value of the wrong kind fails the whole record
    // (JsonDecodingError). The record gets a fresh id.
    static std::shared_ptr<EKYCEntity> decode(const Json& json);
    static std::shared_ptr<EKYCEntity> decodeText(std::string_view text);

    const platform::UUID& id() const { return id_; }
    const std::optional<std::string>& clientUUID() const { return clientUUID_; }

    std::optional<SDKSessionResponse> session;
    std::optional<PhotosData> photos;
    std::optional<TVXOCRResponse> ocrData;
    std::optional<CodableNFCData> nfcData;
    std::optional<TVXNFCResponse> verifyData;
    std::optional<TVXLivenessResponse> liveData;
    std::optional<std::string> qrCodeData;

    // Summary for the host.
    int responseCount() const;
    EKYCEntityType entityType() const;
    std::string title() const { return rawValue(entityType()); }
    float progress() const { return static_cast<float>(responseCount()) * 0.25f; }
    std::string progressText() const { return std::to_string(responseCount()) + "/4 completed"; }
    bool isComplete() const { return responseCount() == 4; }
    bool isEmpty() const { return responseCount() == 0; }
    bool isSuccess() const;
    std::vector<ProgressStep> progressSteps() const;
    int currentStep() const;

    // Pictures and outcomes over the side tables.
    TVXImage headerImage() const;
    void setHeaderImage(TVXImage image);
    TVXImage nfcProfileImage() const { return headerImage(); }
    void setNfcProfileImage(TVXImage image) { setHeaderImage(std::move(image)); }
    TVXImage frontCardImage() const;
    void setFrontCardImage(TVXImage image);
    TVXImage backCardImage() const;
    void setBackCardImage(TVXImage image);
    TVXImage selfieImage() const;
    void setSelfieImage(TVXImage image);
    std::optional<TVXFileURL> livenessVideoURL() const;
    void setLivenessVideoURL(std::optional<TVXFileURL> url);
    std::optional<bool> livenessResult() const;
    void setLivenessResult(std::optional<bool> value);
    std::optional<bool> faceMatchResult() const;
    void setFaceMatchResult(std::optional<bool> value);
    std::optional<double> similarityScore() const;
    void setSimilarityScore(std::optional<double> value);
    bool hasAnyImage() const;

    void clearAllImages();
    void clearVerificationResults();

    // Updates; each returns the record so calls chain.
    EKYCEntity& updatePhotoPaths(std::optional<std::string> frontImage, std::optional<std::string> backImage,
                                 std::optional<std::string> profileImage, std::optional<std::string> selfieFilePath,
                                 std::optional<std::string> videoFilePath);
    EKYCEntity& updateSession(SDKSessionResponse response);
    EKYCEntity& updateQRCode(const std::string& text);
    EKYCEntity& clearQRCode();
    EKYCEntity& updateOCR(TVXOCRResponse response);
    EKYCEntity& updateNFCRawData(const TVXAnyDictionary& chipData);
    EKYCEntity& updateNFCVerification(TVXNFCResponse response);
    EKYCEntity& updateNFC(TVXNFCResponse response) { return updateNFCVerification(std::move(response)); }
    // Replaces the liveness answer, then derives the verification results from it.
    EKYCEntity& updateLiveness(TVXLivenessResponse response);
    EKYCEntity& updateOCRImages(TVXImage front, TVXImage back);
    EKYCEntity& updateNFCImages(TVXImage profile);
    EKYCEntity& updateLivenessImages(TVXImage selfie, std::optional<TVXFileURL> videoURL);

    // Fills the selfie from the first photo of the capture, or moves a captured video into the
    // session folder and records its new location. The completion tells whether it worked; it
    // may run before this returns (photos) or later on another thread (video).
    void loadSelfieFromEntity(const std::optional<LivenessObject>& object, std::function<void(bool)> completion);
    // Downloads the answer's face picture and stores it as the selfie; the completion runs on the
    // main queue (or at once when the answer has no address).
    void downloadAndSetSelfieImage(const TVXLivenessResponse& response, std::function<void(bool)> completion);

    friend bool operator==(const EKYCEntity& a, const EKYCEntity& b) { return a.id_ == b.id_; }
    std::size_t hashValue() const { return std::hash<platform::UUID>()(id_); }

private:
    ImageContainer images() const;
    void changeImages(const std::function<void(ImageContainer&)>& change);
    VerificationResults results() const;
    void changeResults(const std::function<void(VerificationResults&)>& change);

    const platform::UUID id_;
    const std::optional<std::string> clientUUID_;
};

// Writes the present fields in the order clientUUID, session, photos, ocrData, nfcData,
// verifyData, liveData, qrCodeData; nothing from the side tables.
void to_json(Json& j, const EKYCEntity& entity);

}  // namespace tvx

template <>
struct std::hash<tvx::EKYCEntity> {
    std::size_t operator()(const tvx::EKYCEntity& e) const noexcept { return e.hashValue(); }
};
