/*
 * Keeps the session record's pictures and verification outcomes in two process-wide tables keyed
 * by the record's id, and derives its summary from the four service answers. Every picture or
 * outcome accessor copies or edits one table entry under that table's lock, and the destructor
 * drops both entries. The update methods replace one answer each; updateLiveness also writes the
 * derived liveness and face-match outcomes into the results table. The selfie loaders finish on
 * the calling thread, on a global concurrent queue or on the main queue, and hold the record only
 * weakly, so a record released meanwhile reports failure.
 */
#include "core/ekyc_entity.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <unordered_map>

#include "core/image_codec.h"
#include "core/session_services.h"
#include "core/service_conventions.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/files.h"

namespace tvx {
namespace {

// The two process-wide side tables, one lock each; every access is one short read or store.
template <class Entry>
class SideTable {
public:
    // Returns a copy of the entry, or a default-constructed one when the id has none, so the
    // caller never holds a reference into the map after the lock is gone.
    Entry read(const platform::UUID& id) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(id);
        return it == entries_.end() ? Entry{} : it->second;
    }
    // operator[] creates a default entry for an unknown id, so the first setter call on a record
    // makes its entry; the callback runs with the lock held and must not reach this table again,
    // or it deadlocks.
    void change(const platform::UUID& id, const std::function<void(Entry&)>& change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change(entries_[id]);
    }
    // Locals are destroyed in reverse order, so the lock guard ends before released does, and the
    // entry's pictures are freed outside the lock.
    void remove(const platform::UUID& id) {
        Entry released;  // pictures are let go after the lock is released
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end()) return;
        released = std::move(it->second);
        entries_.erase(it);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<platform::UUID, Entry> entries_;
};

SideTable<EKYCEntity::ImageContainer>& imageContainerTable() {
    // The table is allocated once and never deleted, so it is still usable from record destructors
    // that run during program exit.
    static auto* table = new SideTable<EKYCEntity::ImageContainer>();
    return *table;
}

SideTable<EKYCEntity::VerificationResults>& verificationResultsTable() {
    static auto* table = new SideTable<EKYCEntity::VerificationResults>();
    return *table;
}

std::string lowercased(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The whole text as a 64-bit float; none when empty, led by white space or followed by more.
std::optional<double> wholeNumber(const std::optional<std::string>& text) {
    // "0.87" gives 0.87, while " 0.87", "0.87%" and "" give none; strtod would skip leading blanks
    // itself, which is why they are refused here.
    if (!text || text->empty() || std::isspace(static_cast<unsigned char>(text->front()))) return std::nullopt;
    const char* begin = text->c_str();
    char* end = nullptr;
    errno = 0;
    // The result is kept only if end shows that strtod used every character of the text.
    double value = std::strtod(begin, &end);
    if (end == begin || static_cast<std::size_t>(end - begin) != text->size()) return std::nullopt;
    return value;
}

}  // namespace

const std::vector<EKYCEntity::EKYCEntityType>& EKYCEntity::allEntityTypes() {
    static const std::vector<EKYCEntityType> types{EKYCEntityType::empty, EKYCEntityType::session,
                                                   EKYCEntityType::liveness, EKYCEntityType::ocr,
                                                   EKYCEntityType::nfc, EKYCEntityType::combined};
    return types;
}

// These strings double as the title and as the input that makeEntityType matches exactly; the
// return after the switch covers a value outside the listed cases.
std::string EKYCEntity::rawValue(EKYCEntityType type) {
    switch (type) {
        case EKYCEntityType::empty: return "Empty";
        case EKYCEntityType::session: return "Session";
        case EKYCEntityType::liveness: return "Liveness Detection";
        case EKYCEntityType::ocr: return "Document OCR";
        case EKYCEntityType::nfc: return "NFC Reading";
        case EKYCEntityType::combined: return "Combined Results";
    }
    return "Empty";
}

std::optional<EKYCEntity::EKYCEntityType> EKYCEntity::makeEntityType(const std::string& raw) {
    for (auto type : allEntityTypes()) {
        if (rawValue(type) == raw) return type;
    }
    return std::nullopt;
}

std::string EKYCEntity::iconName(EKYCEntityType type) {
    switch (type) {
        case EKYCEntityType::empty: return "doc.questionmark";
        case EKYCEntityType::session: return "person.badge.key";
        case EKYCEntityType::liveness: return "face.smiling";
        case EKYCEntityType::ocr: return "doc.text.viewfinder";
        case EKYCEntityType::nfc: return "wave.3.right";
        case EKYCEntityType::combined: return "square.stack.3d.up";
    }
    return "doc.questionmark";
}

// The id_ member takes its default-constructed UUID, so each record gets its own id and with it
// its own side-table entries.
EKYCEntity::EKYCEntity(std::optional<std::string> clientUUID) : clientUUID_(std::move(clientUUID)) {}

EKYCEntity::EKYCEntity(std::optional<std::string> clientUUID, std::optional<SDKSessionResponse> session,
                       std::optional<PhotosData> photos, std::optional<TVXOCRResponse> ocrData,
                       std::optional<CodableNFCData> nfcData, std::optional<TVXNFCResponse> verifyData,
                       std::optional<TVXLivenessResponse> liveData, std::optional<std::string> qrCodeData)
    : session(std::move(session)),
      photos(std::move(photos)),
      ocrData(std::move(ocrData)),
      nfcData(std::move(nfcData)),
      verifyData(std::move(verifyData)),
      liveData(std::move(liveData)),
      qrCodeData(std::move(qrCodeData)),
      clientUUID_(std::move(clientUUID)) {}

// Both entries go with the record, so pictures and outcomes never outlive it or leak onto another
// record.
EKYCEntity::~EKYCEntity() {
    imageContainerTable().remove(id_);
    verificationResultsTable().remove(id_);
}

std::shared_ptr<EKYCEntity> EKYCEntity::decode(const Json& j) {
    // A non-object root throws before any key is read; the failing JSON type name is put into the
    // error text.
    if (!j.is_object()) throw JsonDecodingError("typeMismatch: expected object, found " + std::string(j.type_name()));
    // Every value is read before the record exists: a failure leaves nothing behind.
    auto clientUUID = json::optional<std::string>(j, "clientUUID");
    auto session = json::optional<SDKSessionResponse>(j, "session");
    auto photos = json::optional<PhotosData>(j, "photos");
    auto ocrData = json::optional<TVXOCRResponse>(j, "ocrData");
    auto nfcData = json::optional<CodableNFCData>(j, "nfcData");
    auto verifyData = json::optional<TVXNFCResponse>(j, "verifyData");
    auto liveData = json::optional<TVXLivenessResponse>(j, "liveData");
    auto qrCodeData = json::optional<std::string>(j, "qrCodeData");
    return std::make_shared<EKYCEntity>(std::move(clientUUID), std::move(session), std::move(photos),
                                        std::move(ocrData), std::move(nfcData), std::move(verifyData),
                                        std::move(liveData), std::move(qrCodeData));
}

std::shared_ptr<EKYCEntity> EKYCEntity::decodeText(std::string_view text) { return decode(json::parse(text)); }

void to_json(Json& j, const EKYCEntity& e) {
    j = Json::object();
    json::put(j, "clientUUID", e.clientUUID());
    json::put(j, "session", e.session);
    json::put(j, "photos", e.photos);
    json::put(j, "ocrData", e.ocrData);
    json::put(j, "nfcData", e.nfcData);
    json::put(j, "verifyData", e.verifyData);
    json::put(j, "liveData", e.liveData);
    json::put(j, "qrCodeData", e.qrCodeData);
}

// ---- summary ----------------------------------------------------------------------------------

int EKYCEntity::responseCount() const {
    // Only four answers count; photos, nfcData and qrCodeData never change the count, so
    // progress() reaches 1.0 and isComplete() holds only when all four are present.
    return int(session.has_value()) + int(liveData.has_value()) + int(ocrData.has_value()) +
           int(verifyData.has_value());
}

EKYCEntity::EKYCEntityType EKYCEntity::entityType() const {
    // Two or more answers win over any single kind; for example, ocrData plus verifyData gives
    // combined, while ocrData alone gives ocr.
    if (responseCount() >= 2) return EKYCEntityType::combined;
    if (session) return EKYCEntityType::session;
    if (liveData) return EKYCEntityType::liveness;
    if (ocrData) return EKYCEntityType::ocr;
    if (verifyData) return EKYCEntityType::nfc;
    return EKYCEntityType::empty;
}

bool EKYCEntity::isSuccess() const {
    if (responseCount() == 0) return false;
    // Each present answer must pass on its own, and a missing answer is not checked; with no
    // answers at all the record is never a success.
    if (session && session->code != "200") return false;
    if (liveData && !liveData->isSuccess()) return false;
    // The OCR answer is judged by code when that field is set and by errorCode otherwise.
    if (ocrData && !isSuccessCode(ocrData->code ? ocrData->code : ocrData->errorCode)) return false;
    if (verifyData && !isSuccessCode(verifyData->errorCode)) return false;
    return true;
}

// Steps appear in the fixed order Ocr, NFC, Selfie for the answers present, all marked completed,
// and Review is added only when at least one came before it.
std::vector<EKYCEntity::ProgressStep> EKYCEntity::progressSteps() const {
    std::vector<ProgressStep> steps;
    if (ocrData) steps.push_back({"Ocr", true});
    if (verifyData) steps.push_back({"NFC", true});
    if (liveData) steps.push_back({"Selfie", true});
    if (!steps.empty()) steps.push_back({"Review", true});
    return steps;
}

// Returns the index of the first unfinished step, or the count when every step is finished; since
// progressSteps marks all steps completed, with ocrData and liveData this gives 3.
int EKYCEntity::currentStep() const {
    auto steps = progressSteps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].isCompleted) return static_cast<int>(i);
    }
    return static_cast<int>(steps.size());
}

// ---- side tables ------------------------------------------------------------------------------

EKYCEntity::ImageContainer EKYCEntity::images() const { return imageContainerTable().read(id_); }
// Each setter below swaps one field inside this single locked call, so concurrent setters on
// different fields of one record do not overwrite each other's changes.
void EKYCEntity::changeImages(const std::function<void(ImageContainer&)>& change) {
    imageContainerTable().change(id_, change);
}
EKYCEntity::VerificationResults EKYCEntity::results() const { return verificationResultsTable().read(id_); }
void EKYCEntity::changeResults(const std::function<void(VerificationResults&)>& change) {
    verificationResultsTable().change(id_, change);
}

TVXImage EKYCEntity::headerImage() const { return images().header; }
void EKYCEntity::setHeaderImage(TVXImage image) {
    changeImages([&](ImageContainer& c) { c.header = std::move(image); });
}
TVXImage EKYCEntity::frontCardImage() const { return images().frontCard; }
void EKYCEntity::setFrontCardImage(TVXImage image) {
    changeImages([&](ImageContainer& c) { c.frontCard = std::move(image); });
}
TVXImage EKYCEntity::backCardImage() const { return images().backCard; }
void EKYCEntity::setBackCardImage(TVXImage image) {
    changeImages([&](ImageContainer& c) { c.backCard = std::move(image); });
}
TVXImage EKYCEntity::selfieImage() const { return images().selfie; }
void EKYCEntity::setSelfieImage(TVXImage image) {
    changeImages([&](ImageContainer& c) { c.selfie = std::move(image); });
}
std::optional<TVXFileURL> EKYCEntity::livenessVideoURL() const { return images().livenessVideoURL; }
void EKYCEntity::setLivenessVideoURL(std::optional<TVXFileURL> url) {
    changeImages([&](ImageContainer& c) { c.livenessVideoURL = std::move(url); });
}
std::optional<bool> EKYCEntity::livenessResult() const { return results().livenessResult; }
void EKYCEntity::setLivenessResult(std::optional<bool> value) {
    changeResults([&](VerificationResults& r) { r.livenessResult = value; });
}
std::optional<bool> EKYCEntity::faceMatchResult() const { return results().faceMatchResult; }
void EKYCEntity::setFaceMatchResult(std::optional<bool> value) {
    changeResults([&](VerificationResults& r) { r.faceMatchResult = value; });
}
std::optional<double> EKYCEntity::similarityScore() const { return results().similarityScore; }
void EKYCEntity::setSimilarityScore(std::optional<double> value) {
    changeResults([&](VerificationResults& r) { r.similarityScore = value; });
}

// Only the four pictures count; a record that holds nothing but a liveness video URL reports
// false.
bool EKYCEntity::hasAnyImage() const {
    auto c = images();
    return c.header || c.frontCard || c.backCard || c.selfie;
}

// Dropping the whole entry also clears livenessVideoURL, since it shares the container with the
// pictures.
void EKYCEntity::clearAllImages() { imageContainerTable().remove(id_); }
void EKYCEntity::clearVerificationResults() { verificationResultsTable().remove(id_); }

// ---- updates ----------------------------------------------------------------------------------

EKYCEntity& EKYCEntity::updatePhotoPaths(std::optional<std::string> frontImage, std::optional<std::string> backImage,
                                         std::optional<std::string> profileImage,
                                         std::optional<std::string> selfieFilePath,
                                         std::optional<std::string> videoFilePath) {
    // PhotosData takes the back path before the front path, so the arguments are passed in that
    // order and every path is replaced, including those given as none.
    photos = PhotosData(std::move(backImage), std::move(frontImage), std::move(profileImage),
                        std::move(selfieFilePath), std::move(videoFilePath));
    return *this;
}

EKYCEntity& EKYCEntity::updateSession(SDKSessionResponse response) {
    session = std::move(response);
    return *this;
}

EKYCEntity& EKYCEntity::updateQRCode(const std::string& text) {
    qrCodeData = text;
    // The OCR answer is rebuilt with the same text so both copies of the QR content agree;
    // clearQRCode sends an empty text the same way.
    if (ocrData) ocrData = ocrData->withUpdatedQRCode(text);
    return *this;
}

EKYCEntity& EKYCEntity::clearQRCode() {
    qrCodeData.reset();
    if (ocrData) ocrData = ocrData->withUpdatedQRCode("");
    return *this;
}

EKYCEntity& EKYCEntity::updateOCR(TVXOCRResponse response) {
    ocrData = std::move(response);
    return *this;
}

EKYCEntity& EKYCEntity::updateNFCRawData(const TVXAnyDictionary& chipData) {
    nfcData = CodableNFCData(chipData);
    return *this;
}

EKYCEntity& EKYCEntity::updateNFCVerification(TVXNFCResponse response) {
    verifyData = std::move(response);
    return *this;
}

EKYCEntity& EKYCEntity::updateLiveness(TVXLivenessResponse response) {
    liveData = std::move(response);
    // A missing liveness block clears the outcome; otherwise only an isLive of "true" in any
    // letter case gives true, so "TRUE" is true and "yes" or a missing value is false.
    if (!liveData->liveness) {
        setLivenessResult(std::nullopt);
    } else {
        auto isLive = liveData->liveness->isLive;
        setLivenessResult(isLive && lowercased(*isLive) == "true");
    }
    if (!liveData->faceMatch) {
        setFaceMatchResult(std::nullopt);
        setSimilarityScore(std::nullopt);
        return *this;
    }
    auto isMatch = liveData->faceMatch->isMatch;
    // The face match passes unless isMatch says "false" in any letter case, so a missing isMatch
    // or "no" still records true.
    setFaceMatchResult(!(isMatch && lowercased(*isMatch) == "false"));
    // The similarity text must be a whole number, for example "92.5" becomes 92.5, while "92.5%"
    // or a missing value records no score.
    setSimilarityScore(wholeNumber(liveData->faceMatch->similarity));
    return *this;
}

EKYCEntity& EKYCEntity::updateOCRImages(TVXImage front, TVXImage back) {
    setFrontCardImage(std::move(front));
    setBackCardImage(std::move(back));
    return *this;
}

EKYCEntity& EKYCEntity::updateNFCImages(TVXImage profile) {
    setHeaderImage(std::move(profile));
    return *this;
}

EKYCEntity& EKYCEntity::updateLivenessImages(TVXImage selfie, std::optional<TVXFileURL> videoURL) {
    setSelfieImage(std::move(selfie));
    setLivenessVideoURL(std::move(videoURL));
    return *this;
}

// ---- selfie -----------------------------------------------------------------------------------

void EKYCEntity::loadSelfieFromEntity(const std::optional<LivenessObject>& object,
                                      std::function<void(bool)> completion) {
    // finish takes completion by reference, so it is used only on the paths that run before this
    // function returns.
    auto finish = [&completion](bool ok) {
        if (completion) completion(ok);
    };
    if (!object) return finish(false);

    const auto& payload = object->payload();
    if (const auto* video = std::get_if<PassiveVideoLivenessEntity>(&payload)) {
        std::weak_ptr<EKYCEntity> weak = weak_from_this();
        TVXFileURL source = video->videoURL;
        // The record is captured weakly so the background move does not keep it alive; if it is
        // gone when the move ends, the completion gets false.
        platform::ConcurrentQueue::global().async([weak, source, completion = std::move(completion)] {
            auto store = TVXSessionServices::livenessMediaStore();
            auto deliver = [weak, completion](Result<TVXFileURL> moved) {
                auto self = weak.lock();
                // A video that could not be moved is not recorded: its temporary file is deleted
                // at the end of the session.
                if (!self || !moved.ok()) {
                    if (completion) completion(false);
                    return;
                }
                self->setLivenessVideoURL(moved.value());
                std::cout << "📹 [EKYCEntity] Set persisted video URL: " << moved.value().string() << std::endl;
                if (completion) completion(true);
            };
            if (!store) {
                deliver(Result<TVXFileURL>::failure(makeError<Error>("No store for liveness media")));
                return;
            }
            // The video is stored under a newly generated UUID string, and deliver runs on
            // whatever thread the store calls it on.
            store->persist(LivenessType::passiveVideoLiveness, source, platform::UUID().uuidString(), deliver);
        });
        return;
    }

    // The first photo depends on the payload kind: the first static photo, the far distance photo,
    // the front head-pose photo or the normal flash photo.
    TVXFileURL first;
    if (const auto* e = std::get_if<StaticPhotoCaptureEntity>(&payload)) first = e->firstPhotoURL;
    if (const auto* e = std::get_if<ActiveDistanceLivenessEntity>(&payload)) first = e->farPhotoURL;
    if (const auto* e = std::get_if<HeadMovementLivenessEntity>(&payload)) first = e->frontPhotoURL;
    if (const auto* e = std::get_if<FlashPhotoLivenessEntity>(&payload)) first = e->normalPhotoURL;
    TVXImage image = loadImageFile(first);
    if (!image) return finish(false);
    setSelfieImage(std::move(image));
    finish(true);
}

void EKYCEntity::downloadAndSetSelfieImage(const TVXLivenessResponse& response,
                                           std::function<void(bool)> completion) {
    const auto& url = response.videoFaceUrl;
    // With no address, or an empty one, the selfie is cleared and the completion runs at once on
    // the caller's thread.
    if (!url || url->empty()) {
        setSelfieImage(nullptr);
        if (completion) completion(false);
        return;
    }
    std::weak_ptr<EKYCEntity> weak = weak_from_this();
    auto downloads = TVXSessionServices::imageDownloads();
    if (!downloads) {
        setSelfieImage(nullptr);
        if (completion) completion(false);
        return;
    }
    struct Subscription {
        platform::AnyCancellable cancellable;
        bool handled = false;
    };
    // The sink closure holds this shared object and the object holds the cancellable, so the
    // subscription keeps itself alive until it is cancelled.
    auto subscription = std::make_shared<Subscription>();
    std::string address = *url;
    subscription->cancellable =
        downloads->download(address)
            .receiveOn(platform::MainQueue::shared())
            .sink([weak, subscription, downloads, address, completion](const ImageDownloadResult& result) {
                // Loading events are skipped, and the handled flag lets only the first final
                // result through, so the completion runs at most once.
                if (subscription->handled || result.kind == ImageDownloadResult::Case::loading) return;
                subscription->handled = true;
                // Let go of the subscription once this delivery is over.
                platform::MainQueue::shared().async([subscription] { subscription->cancellable.cancel(); });
                auto self = weak.lock();
                if (result.kind == ImageDownloadResult::Case::success) {
                    // The downloaded picture is evicted from the download cache for this address
                    // once it is kept on the record; completion reports true only if the record
                    // still exists.
                    downloads->removeCachedImage(address);
                    if (self) self->setSelfieImage(result.image);
                    if (completion) completion(self != nullptr);
                    return;
                }
                if (self) self->setSelfieImage(nullptr);
                if (completion) completion(false);
            });
}

}  // namespace tvx
