// The session result's pictures and outcomes in the side tables, the update operations and the
// two selfie operations.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "core/ekyc_entity.h"
#include "core/image_codec.h"
#include "core/session_services.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/files.h"
#include "platform/observable/subject.h"
#include "platform/ui/ui_image.h"
#include "testkit/virtual_time.h"
#include "tests/platform/foundation/temp_folder.h"

namespace tvx {
namespace {

using platform::UIImage;

// A small solid-colour picture. Each call makes a new image, so tests can tell two pictures apart
// by pointer.
TVXImage picture(int w = 4, int h = 3) { return UIImage::filled(w, h, platform::UIColor(0.2, 0.4, 0.6, 1)); }

// Unlike the JSON tests' helper, this one can also leave the liveness part out, and it sets no
// codes. The liveness outcome table uses both switches.
TVXLivenessResponse answer(std::optional<std::string> isLive, bool withLiveness, std::optional<std::string> isMatch,
                           std::optional<std::string> similarity, bool withFaceMatch) {
    TVXLivenessResponse r;
    if (withLiveness) {
        TVXLivenessData d;
        d.isLive = std::move(isLive);
        r.liveness = d;
    }
    if (withFaceMatch) {
        TVXFaceMatchData m;
        m.isMatch = std::move(isMatch);
        m.similarity = std::move(similarity);
        r.faceMatch = m;
    }
    return r;
}

TEST(EKYCEntityTables, NewRecordHasNothing) {
    // create gives a shared record whose pictures and derived outcomes live in side tables tied to
    // that record, outside its JSON fields.
    auto e = EKYCEntity::create();
    EXPECT_FALSE(e->headerImage() || e->frontCardImage() || e->backCardImage() || e->selfieImage());
    EXPECT_FALSE(e->livenessVideoURL() || e->livenessResult() || e->faceMatchResult() || e->similarityScore());
    EXPECT_FALSE(e->hasAnyImage());
}

TEST(EKYCEntityTables, PropertiesShareFieldsAndRecordsNeverShare) {
    auto a = EKYCEntity::create(std::string("same"));
    auto b = EKYCEntity::create(std::string("same"));
    auto face = picture();
    // The chip profile image is what headerImage returns.
    a->setNfcProfileImage(face);
    EXPECT_EQ(a->headerImage(), face);
    EXPECT_TRUE(a->hasAnyImage());
    // Both records share the clientUUID "same", yet b sees none of a's pictures, so the side
    // tables are tied to each record, not to the client id.
    EXPECT_FALSE(b->hasAnyImage());
    b->setLivenessVideoURL(TVXFileURL("/tmp/v.mp4"));
    EXPECT_FALSE(b->hasAnyImage());  // the video does not count
    auto decoded = EKYCEntity::decodeText(json::write(json::encode(*a)));
    // Pictures are not part of the JSON, and the decoded record is a new record with empty tables.
    EXPECT_FALSE(decoded->hasAnyImage());
}

TEST(EKYCEntityTables, UpdateImagesReplaceAndClear) {
    auto e = EKYCEntity::create();
    auto front = picture(), back = picture();
    e->updateOCRImages(front, back);
    // A null back image removes the earlier one instead of keeping it; the front is replaced by
    // the same picture.
    e->updateOCRImages(front, nullptr);
    EXPECT_EQ(e->frontCardImage(), front);
    EXPECT_FALSE(e->backCardImage());
    // Each update returns the record, so calls can be chained.
    e->updateLivenessImages(picture(), TVXFileURL("/v.mp4")).updateNFCImages(picture());
    EXPECT_TRUE(e->selfieImage() && e->headerImage());
    EXPECT_EQ(e->livenessVideoURL(), TVXFileURL("/v.mp4"));
    e->clearAllImages();
    EXPECT_FALSE(e->hasAnyImage());
    // clearAllImages also drops the video address, even though hasAnyImage ignores the video.
    EXPECT_FALSE(e->livenessVideoURL());
    e->clearAllImages();  // nothing left: no change, no failure
    // Clearing verification results on a record that has none must also be harmless.
    e->clearVerificationResults();
}

TEST(EKYCEntityTables, DestroyingARecordReleasesItsPictures) {
    // The weak pointer observes the picture without keeping it alive.
    std::weak_ptr<UIImage> watched;
    {
        auto e = EKYCEntity::create();
        auto image = picture();
        watched = image;
        e->setSelfieImage(image);
    }
    // Once the local pointer and the record are both gone nothing holds the picture, so the tables
    // do not keep it past their record's life.
    EXPECT_TRUE(watched.expired());
}

TEST(EKYCEntityTables, LivenessOutcomes) {
    struct Case {
        const char* name;
        TVXLivenessResponse response;
        std::optional<bool> live, match;
        std::optional<double> similarity;
    };
    // isLive matches "true" regardless of case, and anything else, absence included, reads false;
    // with no liveness part the result is absent. "False" is no match while "yes" counts as one.
    // Similarity must be a plain number, so "87.5%", " 87.5" and "" give nothing, and "1e2" gives
    // 100.
    const Case cases[] = {
        {"TRUE in capitals", answer("TRUE", true, "true", "87.5", true), true, true, 87.5},
        {"N/A", answer("N/A", true, "False", "87.5%", true), false, false, std::nullopt},
        {"absent isLive", answer(std::nullopt, true, std::nullopt, " 87.5", true), false, true, std::nullopt},
        {"no liveness data", answer(std::nullopt, false, "yes", "", true), std::nullopt, true, std::nullopt},
        {"exponent", answer("true", true, "true", "1e2", true), true, true, 100.0},
    };
    for (const auto& c : cases) {
        auto e = EKYCEntity::create();
        e->updateLiveness(c.response);
        EXPECT_EQ(e->livenessResult(), c.live) << c.name;
        EXPECT_EQ(e->faceMatchResult(), c.match) << c.name;
        EXPECT_EQ(e->similarityScore(), c.similarity) << c.name;
        // Besides the derived outcomes, the answer itself is stored unchanged in liveData.
        EXPECT_EQ(e->liveData, c.response) << c.name;
    }
}

TEST(EKYCEntityTables, NoFaceMatchClearsEarlierMatchButKeepsTheEntry) {
    auto e = EKYCEntity::create();
    e->updateLiveness(answer("true", true, "true", "90", true));
    // The second answer has no face-match part: the earlier match and score are cleared, while the
    // liveness verdict from the new answer stays true.
    e->updateLiveness(answer("true", true, std::nullopt, std::nullopt, false));
    EXPECT_EQ(e->livenessResult(), true);
    EXPECT_FALSE(e->faceMatchResult());
    EXPECT_FALSE(e->similarityScore());
}

TEST(EKYCEntityUpdates, QRCodeAndDocumentAnswer) {
    auto e = EKYCEntity::create();
    // With no document answer yet, the text goes only to qrCodeData; no document answer is made up
    // for it.
    e->updateQRCode("Q1");
    EXPECT_EQ(e->qrCodeData, "Q1");
    EXPECT_FALSE(e->ocrData);

    TVXOCRResponse document;
    document.data = std::vector<TVXOCRData>{TVXOCRData("QRcode", "QR Code", "old", std::optional<std::string>("1.0")),
                                            TVXOCRData("ID", "ID", "123", std::optional<std::string>("1.0"))};
    // The document already holds a QRcode item, so the new text replaces its value rather than
    // adding a second item.
    e->updateOCR(document).updateQRCode("Q2");
    int qrItems = 0;
    for (const auto& d : *e->ocrData->data) qrItems += d.key == std::optional<std::string>("QRcode");
    EXPECT_EQ(qrItems, 1);
    EXPECT_EQ(e->ocrData->qrCode(), "Q2");
    e->clearQRCode();
    EXPECT_FALSE(e->qrCodeData);
    // After clearing, the document answer's QR code reads as empty text.
    EXPECT_EQ(e->ocrData->qrCode(), "");

    // The arguments go in the same order as PhotosData's constructor, as the comparison below
    // shows.
    e->updatePhotoPaths("/f", std::nullopt, "AAAA", std::nullopt, "/v");
    EXPECT_EQ(e->photos, PhotosData(std::nullopt, "/f", "AAAA", std::nullopt, "/v"));
    // The dictionary is wrapped into a chip data record, created here because none existed.
    e->updateNFCRawData(TVXAnyDictionary{{"dg1", std::string("x")}});
    ASSERT_TRUE(e->nfcData && e->nfcData->rawData());
    EXPECT_EQ(e->nfcData->rawData()->dg1, "x");
    TVXNFCResponse check;
    check.errorCode = "0";
    e->updateNFC(check);
    EXPECT_EQ(e->verifyData, check);
}

// ---- selfie from the capture --------------------------------------------------------------

class FakeMediaStore : public TVXLivenessMediaStore {
public:
    // Answers at once, on the caller's thread, with /session/video_<identifier>.mp4, or with an
    // error when fail is set. It never touches the source file, so tests need not create a video.
    void persist(LivenessType kind, const TVXFileURL& from, const std::string& identifier,
                 std::function<void(Result<TVXFileURL>)> completion) override {
        lastKind = kind;
        if (fail) return completion(Result<TVXFileURL>::failure(makeError<Error>("move failed")));
        completion(Result<TVXFileURL>::success(TVXFileURL("/session") / ("video_" + identifier + ".mp4")));
        (void)from;
    }
    bool fail = false;
    // The capture kind of the last persist call, checked by the video test.
    std::optional<LivenessType> lastKind;
};

class SelfieLoading : public ::testing::Test {
protected:
    // The store is installed in process-wide services, so TearDown must remove it or later tests
    // would still reach this fake.
    void SetUp() override {
        store = std::make_shared<FakeMediaStore>();
        TVXSessionServices::setLivenessMediaStore(store);
    }
    void TearDown() override { TVXSessionServices::setLivenessMediaStore(nullptr); }
    // Writes a real 8x6 JPEG, so a loaded selfie can be told apart from the 4x3 test pictures by
    // its width.
    TVXFileURL writePhoto(const std::string& name) {
        auto path = folder.path / name;
        auto data = jpegData(picture(8, 6), 0.9);
        platform::FileManager::shared()->writeAtomically(path, *data);
        return path;
    }
    // Blocks on a promise, so the check works whether the completion runs at once or later.
    bool loadAndWait(const std::shared_ptr<EKYCEntity>& e, const std::optional<LivenessObject>& object) {
        std::promise<bool> done;
        e->loadSelfieFromEntity(object, [&done](bool ok) { done.set_value(ok); });
        return done.get_future().get();
    }
    TempFolder folder;
    std::shared_ptr<FakeMediaStore> store;
};

TEST_F(SelfieLoading, NoObjectReportsFalseAtOnce) {
    auto e = EKYCEntity::create();
    std::optional<bool> reported;
    e->loadSelfieFromEntity(std::nullopt, [&](bool ok) { reported = ok; });
    // The answer arrives before the call returns, with no waiting.
    EXPECT_EQ(reported, false);
}

TEST_F(SelfieLoading, FirstPhotoOfEachKind) {
    auto first = writePhoto("first.jpg");
    const TVXFileURL missing = folder.path / "missing.jpg";
    // Each photo kind lists the written photo first and missing files after it, so success shows
    // only the first photo is read.
    const LivenessObject objects[] = {
        LivenessObject::staticPhotoCapture({first, missing}),
        LivenessObject::activeDistanceLiveness({first, missing, missing}),
        LivenessObject::headMovementLiveness({first, missing, missing}),
        LivenessObject::flashPhotoLiveness({first, missing}),
    };
    for (const auto& object : objects) {
        auto e = EKYCEntity::create();
        std::optional<bool> reported;
        e->loadSelfieFromEntity(object, [&](bool ok) { reported = ok; });
        EXPECT_EQ(reported, true);
        ASSERT_TRUE(e->selfieImage());
        // Width 8 proves the selfie came from the written file.
        EXPECT_EQ(e->selfieImage()->size().width, 8);
    }
    auto e = EKYCEntity::create();
    auto earlier = picture();
    e->setSelfieImage(earlier);
    // With the missing file first, the load fails even though the second file exists, and the
    // earlier selfie stays.
    EXPECT_FALSE(loadAndWait(e, LivenessObject::flashPhotoLiveness({missing, first})));
    EXPECT_EQ(e->selfieImage(), earlier);
}

TEST_F(SelfieLoading, VideoIsMovedAndRecorded) {
    auto e = EKYCEntity::create();
    // The video file is never created; only the fake store's answer matters, and it gives an
    // address under /session.
    EXPECT_TRUE(loadAndWait(e, LivenessObject::passiveVideoLiveness({folder.path / "temp_video_1.mp4", 3.0})));
    ASSERT_TRUE(e->livenessVideoURL());
    EXPECT_EQ(e->livenessVideoURL()->parent_path(), TVXFileURL("/session"));
    EXPECT_EQ(store->lastKind, LivenessType::passiveVideoLiveness);
    // A video capture sets only the video address, not a selfie.
    EXPECT_FALSE(e->selfieImage());
}

TEST_F(SelfieLoading, FailedVideoMoveRecordsNoPath) {
    store->fail = true;
    auto e = EKYCEntity::create();
    EXPECT_FALSE(loadAndWait(e, LivenessObject::passiveVideoLiveness({folder.path / "temp_video_1.mp4", 3.0})));
    // A failed move reports false and leaves no address recorded.
    EXPECT_FALSE(e->livenessVideoURL());
}

// ---- selfie from the service's picture ----------------------------------------------------

class FakeDownloads : public TVXImageDownloading {
public:
    // Every download returns the same subject, so the test drives the result by sending into it.
    platform::Publisher<ImageDownloadResult> download(const std::string& url) override {
        requested = url;
        return *subject;
    }
    // Collects the addresses whose cached picture the record asks to drop.
    void removeCachedImage(const std::string& url) override { removed.push_back(url); }
    void clearDownloads() override {}
    void clearMemoryCache() override {}
    // The subject starts in the loading state.
    std::shared_ptr<platform::CurrentValueSubject<ImageDownloadResult>> subject =
        std::make_shared<platform::CurrentValueSubject<ImageDownloadResult>>(ImageDownloadResult::loading());
    std::string requested;
    std::vector<std::string> removed;
};

class SelfieDownload : public testkit::VirtualTimeTest {
protected:
    // Base SetUp runs first and TearDown last, so the fake is in place only inside the
    // virtual-time setup and is removed from the process-wide services before that ends.
    void SetUp() override {
        VirtualTimeTest::SetUp();
        downloads = std::make_shared<FakeDownloads>();
        TVXSessionServices::setImageDownloads(downloads);
    }
    void TearDown() override {
        TVXSessionServices::setImageDownloads(nullptr);
        VirtualTimeTest::TearDown();
    }
    // An answer carrying only the picture address; everything else stays absent.
    TVXLivenessResponse withURL(std::optional<std::string> url) {
        TVXLivenessResponse r;
        r.videoFaceUrl = std::move(url);
        return r;
    }
    std::shared_ptr<FakeDownloads> downloads;
};

TEST_F(SelfieDownload, EmptyAddressClearsTheSelfie) {
    auto e = EKYCEntity::create();
    e->setSelfieImage(picture());
    std::optional<bool> reported;
    e->downloadAndSetSelfieImage(withURL(""), [&](bool ok) { reported = ok; });
    // An empty address is answered at once with false and removes the current selfie, with no
    // download started.
    EXPECT_EQ(reported, false);
    EXPECT_FALSE(e->selfieImage());
}

TEST_F(SelfieDownload, SuccessStoresTheImageAndDropsTheCacheEntry) {
    auto e = EKYCEntity::create();
    std::vector<bool> reports;
    e->downloadAndSetSelfieImage(withURL("https://127.0.0.1/face.jpg"), [&](bool ok) { reports.push_back(ok); });
    // Results are delivered on the main queue. Draining it while only the loading state exists
    // gives no report.
    platform::MainQueue::shared().drain();
    EXPECT_TRUE(reports.empty());  // loading is ignored
    auto image = picture();
    downloads->subject->send(ImageDownloadResult::success(image));
    // This late failure must be ignored: after the first real result the record stops listening.
    downloads->subject->send(ImageDownloadResult::failure(makeError<Error>("late")));
    platform::MainQueue::shared().drain();
    EXPECT_EQ(reports, std::vector<bool>{true});
    EXPECT_EQ(e->selfieImage(), image);
    EXPECT_EQ(downloads->removed, std::vector<std::string>{"https://127.0.0.1/face.jpg"});
    // No subscriber is left on the subject after the success.
    EXPECT_EQ(downloads->subject->subscriberCount(), 0u);
}

TEST_F(SelfieDownload, FailureClearsAndAGoneRecordReportsFalse) {
    auto e = EKYCEntity::create();
    e->setSelfieImage(picture());
    std::vector<bool> reports;
    e->downloadAndSetSelfieImage(withURL("https://127.0.0.1/x"), [&](bool ok) { reports.push_back(ok); });
    // A failed download reports false and also removes the earlier selfie.
    downloads->subject->send(ImageDownloadResult::failure(makeError<Error>("404")));
    platform::MainQueue::shared().drain();
    EXPECT_EQ(reports, std::vector<bool>{false});
    EXPECT_FALSE(e->selfieImage());

    auto gone = EKYCEntity::create();
    // Put the subject back to loading so the second download starts from loading, not from the
    // earlier failure.
    downloads->subject->send(ImageDownloadResult::loading());
    gone->downloadAndSetSelfieImage(withURL("https://127.0.0.1/y"), [&](bool ok) { reports.push_back(ok); });
    // The record is destroyed before the picture arrives, so the download reports false instead of
    // storing it.
    gone.reset();
    downloads->subject->send(ImageDownloadResult::success(picture()));
    platform::MainQueue::shared().drain();
    EXPECT_EQ(reports, (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace tvx
