// Captured media to files and to the result of each kind: completeness per kind, head-movement
// photos by direction, saves racing changes, failed writes, and resets that delete only their
// own files in the background.

#include <gtest/gtest.h>

#include <future>

#include "liveness/liveness_result_manager.h"
#include "liveness_support.h"
#include "platform/foundation/files.h"
#include "services/save_file_service.h"
#include "testkit/files.h"

namespace tvx::testing {
namespace {

namespace fs = std::filesystem;
using HD = HeadMovementDirection;

// Turns captured photos and videos into a liveness object for each kind, either from temporary
// copies or from files already saved to the caches session folder, and checks that resets and
// failed or stale saves delete only their own files. The fixture points FileManager's caches and
// temporary directories at a fresh folder for each test and restores them afterwards. save and
// waitForBackgroundDeletion block on promises for up to 20 s, because the manager reports back
// from other threads. photo(n) makes three bytes ending in n, so a file's content shows the order
// in which it was captured.
Bytes photo(int n) { return Bytes{0xFF, 0xD8, static_cast<std::uint8_t>(n)}; }

// Returns sorted file names, or an empty list if the folder does not exist.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct ResultFiles : ::testing::Test {
    fs::path root;
    fs::path caches, temp;
    std::shared_ptr<LivenessResultManager> manager = LivenessResultManager::create();

    void SetUp() override {
        // A UUID in the folder name keeps each test's files apart.
        root = fs::temp_directory_path() / ("tvx-liveness-" + platform::UUID().uuidString());
        caches = root / "caches";
        temp = root / "tmp";
        fs::create_directories(caches);
        fs::create_directories(temp);
        platform::FileManager::shared()->setCachesDirectory(caches);
        platform::FileManager::shared()->setTemporaryDirectory(temp);
    }
    void TearDown() override {
        // nullopt restores the default directories.
        platform::FileManager::shared()->setCachesDirectory(std::nullopt);
        platform::FileManager::shared()->setTemporaryDirectory(std::nullopt);
        fs::remove_all(root);
    }
    fs::path sessionFolder() const { return caches / "TVXUserSessionCache"; }

    ErrorPtr save(LivenessType kind) {
        std::promise<ErrorPtr> done;
        // The result arrives on another thread; the promise lets the test wait for it.
        manager->saveCapturedFiles(kind, [&](ErrorPtr e) { done.set_value(e); });
        auto f = done.get_future();
        EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return f.get();
    }
    void waitForBackgroundDeletion(const std::function<void()>& trigger) {
        std::promise<void> done;
        // The hook is set before the trigger so the callback cannot be missed, and it is cleared
        // afterwards because it refers to the local promise.
        manager->setOnBackgroundDeletionFinished([&] { done.set_value(); });
        trigger();
        EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
        manager->setOnBackgroundDeletionFinished(nullptr);
    }
};

TEST_F(ResultFiles, CompletenessPerKind) {
    struct Case {
        LivenessType kind;
        int photos;
        bool complete;
    } cases[] = {
        {LivenessType::staticPhotoCapture, 1, false},   {LivenessType::staticPhotoCapture, 2, true},
        {LivenessType::flashPhotoLiveness, 1, false},   {LivenessType::flashPhotoLiveness, 2, true},
        {LivenessType::activeDistanceLiveness, 2, false}, {LivenessType::activeDistanceLiveness, 3, true},
        {LivenessType::passiveVideoLiveness, 3, false},
    };
    // Static and flash need 2 photos and active distance needs 3; passive video needs a recording,
    // so photos alone make nothing.
    for (const auto& c : cases) {
        auto m = LivenessResultManager::create();
        for (int i = 0; i < c.photos; ++i) m->addCapturedPhoto(photo(i), HD::invalid);
        auto object = m->makeLivenessObject(c.kind);
        EXPECT_EQ(object.has_value(), c.complete) << static_cast<int>(c.kind) << " " << c.photos;
        if (object) {
            EXPECT_EQ(object->livenessType(), c.kind);
            auto urls = *object->photoURLs();
            // URL i holds photo i, so capture order is kept.
            for (std::size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(testkit::readFile(urls[i]), photo(static_cast<int>(i)));
        }
    }
}

TEST_F(ResultFiles, TemporaryCopiesAreNamedByIndexAndMadeAnewEachCall) {
    manager->addCapturedPhoto(photo(0), HD::invalid);
    manager->addCapturedPhoto(photo(1), HD::invalid);
    auto first = manager->makeLivenessObject(LivenessType::staticPhotoCapture);
    auto second = manager->makeLivenessObject(LivenessType::staticPhotoCapture);
    ASSERT_TRUE(first && second);
    auto a = *first->photoURLs(), b = *second->photoURLs();
    EXPECT_EQ(a[0].parent_path(), temp);
    EXPECT_EQ(a[0].filename().string().rfind("temp_selfies_0_", 0), 0u);
    EXPECT_EQ(a[1].filename().string().rfind("temp_selfies_1_", 0), 0u);
    EXPECT_EQ(a[0].extension(), ".jpg");
    EXPECT_NE(a[0], b[0]);
    // Two calls with two photos each leave 2 × 2 = 4 copies.
    EXPECT_EQ(namesIn(temp).size(), 4u);
}

TEST_F(ResultFiles, HeadMovementPhotosFollowTheirDirection) {
    struct Case {
        std::vector<HD> directions;
        std::optional<std::array<int, 3>> frontLeftRight;
    } cases[] = {
        {{HD::left, HD::front, HD::right}, std::array<int, 3>{1, 0, 2}},
        {{HD::right, HD::left, HD::front, HD::left}, std::array<int, 3>{2, 1, 0}},  // the fourth is ignored
        {{HD::left, HD::left, HD::right}, std::nullopt},
        {{HD::left, HD::right}, std::nullopt},
    };
    // The first photo of each direction is used; a missing direction makes the result absent, and
    // case 2 gives front 2, left 1, right 0.
    for (const auto& c : cases) {
        auto m = LivenessResultManager::create();
        for (std::size_t i = 0; i < c.directions.size(); ++i) m->addCapturedPhoto(photo(static_cast<int>(i)), c.directions[i]);
        auto object = m->makeLivenessObject(LivenessType::headMovementLiveness);
        ASSERT_EQ(object.has_value(), c.frontLeftRight.has_value());
        if (!object) continue;
        const auto& e = std::get<HeadMovementLivenessEntity>(object->payload());
        EXPECT_EQ(testkit::readFile(e.frontPhotoURL), photo((*c.frontLeftRight)[0]));
        EXPECT_EQ(testkit::readFile(e.leftPhotoURL), photo((*c.frontLeftRight)[1]));
        EXPECT_EQ(testkit::readFile(e.rightPhotoURL), photo((*c.frontLeftRight)[2]));
    }
}

TEST_F(ResultFiles, FailedTemporaryWriteMakesTheResultAbsent) {
    // Without the first photo, the later ones would move up: a left photo under "front".
    for (int i = 0; i < 3; ++i) manager->addCapturedPhoto(photo(i), i == 0 ? HD::front : (i == 1 ? HD::left : HD::right));
    manager->addCapturedPhoto(photo(3), HD::front);
    // The writer fails only for photo(0), the front photo, and writes every other photo.
    manager->setTemporaryWriter([](const TVXFileURL& url, const Bytes& data) {
        if (data == photo(0)) return false;
        testkit::writeFile(url, data);
        return true;
    });
    EXPECT_FALSE(manager->makeLivenessObject(LivenessType::headMovementLiveness));
    EXPECT_FALSE(manager->makeLivenessObject(LivenessType::staticPhotoCapture));
    EXPECT_TRUE(namesIn(temp).empty());  // nothing of the failed attempt is left behind
}

TEST_F(ResultFiles, PassiveVideoFromTheRecording) {
    EXPECT_FALSE(manager->makeLivenessObject(LivenessType::passiveVideoLiveness));
    auto movie = root / "movie.mp4";
    testkit::writeFile(movie, Bytes{1, 2, 3, 4});
    std::promise<ErrorPtr> added;
    manager->addVideo(movie, nullptr, [&](ErrorPtr e) { added.set_value(e); });
    EXPECT_EQ(added.get_future().get(), nullptr);
    auto object = manager->makeLivenessObject(LivenessType::passiveVideoLiveness);
    ASSERT_TRUE(object);
    const auto& e = std::get<PassiveVideoLivenessEntity>(object->payload());
    // Duration is 3.0 for the recording.
    EXPECT_EQ(e.duration, 3.0);
    EXPECT_EQ(e.videoURL.filename().string().rfind("temp_video_", 0), 0u);
    EXPECT_EQ(testkit::readFile(e.videoURL), (Bytes{1, 2, 3, 4}));

    // A recording whose attempt is over by the time it is read is dropped.
    auto version = manager->stateVersion();
    int asked = 0;
    std::promise<ErrorPtr> dropped;
    // The check answers true only the first time; the second time, after the read, it answers
    // false, so the video is dropped without an error and the state version does not change.
    manager->addVideo(movie, [&] { return ++asked == 1; }, [&](ErrorPtr e) { dropped.set_value(e); });
    EXPECT_EQ(dropped.get_future().get(), nullptr);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(manager->stateVersion(), version);
    // A file that cannot be read: the error, nothing changes.
    std::promise<ErrorPtr> missing;
    manager->addVideo(root / "none.mp4", nullptr, [&](ErrorPtr e) { missing.set_value(e); });
    // A file that cannot be read gives an error and leaves the state version as it was.
    EXPECT_NE(missing.get_future().get(), nullptr);
    EXPECT_EQ(manager->stateVersion(), version);
}

TEST_F(ResultFiles, SavedFilesAreUsedAndASecondSaveReplacesTheFirst) {
    manager->addCapturedPhoto(photo(0), HD::invalid);
    manager->addCapturedPhoto(photo(1), HD::invalid);
    EXPECT_EQ(save(LivenessType::staticPhotoCapture), nullptr);
    auto first = manager->savedPhotoURLs();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].parent_path(), sessionFolder());
    EXPECT_EQ(first[0].filename().string().rfind("selfies_", 0), 0u);
    auto object = manager->makeLivenessObject(LivenessType::staticPhotoCapture);
    ASSERT_TRUE(object);
    // The object uses the saved files directly, so no temporary copies are written.
    EXPECT_EQ(*object->photoURLs(), first);
    EXPECT_TRUE(namesIn(temp).empty());

    EXPECT_EQ(save(LivenessType::staticPhotoCapture), nullptr);
    auto second = manager->savedPhotoURLs();
    ASSERT_EQ(second.size(), 2u);
    // The second save deletes the first save's files, leaving two in the folder.
    EXPECT_FALSE(fs::exists(first[0]));
    EXPECT_FALSE(fs::exists(first[1]));
    EXPECT_EQ(namesIn(sessionFolder()).size(), 2u);
}

TEST_F(ResultFiles, ASaveRacingAResetOrANewPhotoDiscardsItsFiles) {
    for (bool byReset : {true, false}) {
        auto m = LivenessResultManager::create();
        m->addCapturedPhoto(photo(0), HD::invalid);
        m->addCapturedPhoto(photo(1), HD::invalid);
        // Hold the save service's queue so that the save is still writing when the media change.
        std::promise<void> open;
        // A shared future can be copied into the callback below.
        auto gate = open.get_future().share();
        // This save occupies the service queue, and its callback blocks until the gate opens, so
        // the manager's writes wait behind it.
        TVXSaveFileService::shared().save(LivenessType::staticPhotoCapture, Bytes{9}, "gate",
                                          [gate](Result<TVXFileURL>) { gate.wait(); });
        std::promise<ErrorPtr> done;
        m->saveCapturedFiles(LivenessType::staticPhotoCapture, [&](ErrorPtr e) { done.set_value(e); });
        if (byReset)
            m->reset();
        else
            m->addCapturedPhoto(photo(2), HD::invalid);
        open.set_value();
        // The stale save reports no error but keeps no URLs, and of its files only the gate's file
        // remains.
        EXPECT_EQ(done.get_future().get(), nullptr);
        EXPECT_TRUE(m->savedPhotoURLs().empty());
        EXPECT_EQ(namesIn(sessionFolder()), std::vector<std::string>{"selfies_gate.jpg"});
        if (!byReset) {
            auto object = m->makeLivenessObject(LivenessType::activeDistanceLiveness);
            // All three photos are used, from temporary copies.
            ASSERT_TRUE(object);  // made from all three captured photos
            EXPECT_EQ(object->photoURLs()->front().parent_path(), temp);
        }
        // Clears the folder for the next loop.
        fs::remove_all(sessionFolder());
    }
}

TEST_F(ResultFiles, AFailedSaveDeletesWhatItWrote) {
    manager->addCapturedPhoto(photo(0), HD::invalid);
    manager->addCapturedPhoto(photo(1), HD::invalid);
    std::promise<ErrorPtr> done;
    manager->saveCapturedFiles(LivenessType::staticPhotoCapture, [&](ErrorPtr e) { done.set_value(e); });
    // Queued behind the first photo's write, before the second: the caches disappear.
    TVXSaveFileService::shared().save(LivenessType::staticPhotoCapture, Bytes{9}, "between", [](Result<TVXFileURL>) {
        // Between the two photo writes the caches directory becomes unavailable.
        platform::FileManager::shared()->setCachesDirectoryUnavailable();
    });
    auto error = done.get_future().get();
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(manager->savedPhotoURLs().empty());
    // The first photo's saved file is deleted, so only the gate's file remains.
    EXPECT_EQ(namesIn(sessionFolder()), std::vector<std::string>{"selfies_between.jpg"});
}

TEST_F(ResultFiles, ResetDeletesOnlyItsOwnFilesInTheBackground) {
    manager->addCapturedPhoto(photo(0), HD::invalid);
    manager->addCapturedPhoto(photo(1), HD::invalid);
    ASSERT_EQ(save(LivenessType::staticPhotoCapture), nullptr);
    auto saved = manager->savedPhotoURLs();
    // A third photo is added after the save, so making the object writes temporary copies.
    manager->addCapturedPhoto(photo(2), HD::invalid);
    ASSERT_TRUE(manager->makeLivenessObject(LivenessType::staticPhotoCapture));  // temporary copies
    // Another attempt's recording in progress, in the same temporary folder.
    testkit::writeFile(temp / "temp_video_OTHER.mp4", Bytes{7});
    waitForBackgroundDeletion([&] { manager->reset(); });
    EXPECT_EQ(manager->capturedPhotoCount(), 0u);
    EXPECT_FALSE(fs::exists(saved[0]));
    EXPECT_FALSE(fs::exists(saved[1]));
    EXPECT_EQ(namesIn(temp), std::vector<std::string>{"temp_video_OTHER.mp4"});
    // After the reset nothing is made and nothing written.
    for (auto kind : liveness_type::allCases()) EXPECT_FALSE(manager->makeLivenessObject(kind));
    EXPECT_EQ(namesIn(temp).size(), 1u);
    // The teardown's sweep is the one that removes every temporary liveness file.
    TVXSaveFileService::shared().cleanupTempLivenessFiles();
    // Unlike reset, the sweep removes every temporary liveness file.
    EXPECT_TRUE(namesIn(temp).empty());
}

}  // namespace
}  // namespace tvx::testing
