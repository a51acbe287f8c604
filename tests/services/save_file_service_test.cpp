// The save-file service on real temporary folders.
#include "services/save_file_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "core/image_codec.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/ui_image.h"
#include "tests/platform/foundation/temp_folder.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;
using platform::FileManager;
using platform::bytesOf;

// The service is a process-wide singleton, so each test points the shared FileManager's caches and
// temporary directories at fresh temporary folders. It also restarts the main queue and forgets
// the paths an earlier test recorded. TearDown puts both directories back to their defaults.
class SaveFileService : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(caches.path);
        fs::create_directories(temporary.path);
        FileManager::shared()->setCachesDirectory(caches.path);
        FileManager::shared()->setTemporaryDirectory(temporary.path);
        // Restarts the main queue so that work an earlier test left on it does not carry into this
        // test.
        platform::MainQueue::shared().reset();
        service().resetRecordedPaths();
    }
    void TearDown() override {
        FileManager::shared()->setCachesDirectory(std::nullopt);
        FileManager::shared()->setTemporaryDirectory(std::nullopt);
        platform::MainQueue::shared().reset();
    }
    static TVXSaveFileService& service() { return TVXSaveFileService::shared(); }
    // Every saved session file is expected directly inside this folder under the caches directory.
    fs::path sessionFolder() const { return caches.path / "TVXUserSessionCache"; }

    // Runs one save and waits for its completion (the file work runs on the service's queue).
    template <class Start>
    Result<TVXFileURL> wait(Start start) {
        // get() blocks until the service calls done, so capturing the local promise by reference
        // is sound. A save that never completes hangs the test.
        std::promise<Result<TVXFileURL>> done;
        start([&done](Result<TVXFileURL> r) { done.set_value(std::move(r)); });
        return done.get_future().get();
    }
    static std::string read(const fs::path& p) {
        // A file that does not exist reads as an empty string.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Creates the file, or truncates an existing one, and writes the content.
    static void touch(const fs::path& p, const std::string& content = "x") { std::ofstream(p) << content; }

    TempFolder caches;
    TempFolder temporary;
};

// The kind picks both the prefix and the extension. Making the URL creates no file.
TEST_F(SaveFileService, TemporaryNamesByKind) {
    EXPECT_EQ(service().createTempFileURL(LivenessType::passiveVideoLiveness, "ID1"),
              temporary.path / "temp_video_ID1.mp4");
    EXPECT_EQ(service().createTempFileURL(LivenessType::flashPhotoLiveness, "ID2"),
              temporary.path / "temp_selfies_ID2.jpg");
    EXPECT_FALSE(fs::exists(temporary.path / "temp_video_ID1.mp4"));
}

// Separators, NUL and the characters : ? % * | " < > become "_", while dots and spaces stay. For
// example, "../x" becomes ".._x", so "temp_video_.._x.mp4" is a plain name inside the folder.
TEST_F(SaveFileService, AnyIdentifierGivesATemporaryFileRightInsideTheTemporaryFolder) {
    using namespace std::string_literals;
    // The identifier, and what it becomes in the name ("temp_<kind>_<this>.<ext>").
    const std::pair<std::string, std::string> cases[] = {
        {"ID1", "ID1"},
        {"6F1C0F5E-3D0B-4C1E-9B8A-2C4D5E6F7A8B", "6F1C0F5E-3D0B-4C1E-9B8A-2C4D5E6F7A8B"},
        {"a.b", "a.b"},
        {"", ""},
        {"a/b", "a_b"},
        {"/etc/passwd", "_etc_passwd"},
        {"x/", "x_"},
        {"..", ".."},
        {"../x", ".._x"},
        {"../../../../etc/cron.d/job", ".._.._.._.._etc_cron.d_job"},
        {"..\\..\\x", ".._.._x"},
        {"a..b", "a..b"},
        {"a\0b"s, "a_b"},
        {"\0"s, "_"},
        {"x\0/../../y"s, "x__.._.._y"},
        {"a:b?c%d*e|f\"g<h>i j", "a_b_c_d_e_f_g_h_i j"},
    };
    for (const auto& [identifier, inName] : cases) {
        for (auto kind : {LivenessType::passiveVideoLiveness, LivenessType::staticPhotoCapture}) {
            SCOPED_TRACE(::testing::PrintToString(identifier));
            const std::string name = kind == LivenessType::passiveVideoLiveness ? "temp_video_" + inName + ".mp4"
                                                                                 : "temp_selfies_" + inName + ".jpg";
            TVXFileURL url;
            ASSERT_NO_THROW(url = service().createTempFileURL(kind, identifier));
            EXPECT_EQ(url, temporary.path / name);
            // If any "/" survived into the name, lexical normalisation would move the parent away
            // from the temporary folder.
            EXPECT_EQ(url.lexically_normal().parent_path(), temporary.path);
            EXPECT_EQ(url.string().find('\0'), std::string::npos);
        }
    }
    // None of the URL calls above may have created a file.
    EXPECT_TRUE(fs::is_empty(temporary.path));

    // A file written there is one of the temporary liveness files the cleanup removes.
    auto climbing = service().createTempFileURL(LivenessType::passiveVideoLiveness, "../../escape");
    touch(climbing);
    ASSERT_TRUE(fs::exists(temporary.path / "temp_video_.._.._escape.mp4"));
    service().cleanupTempLivenessFiles();
    EXPECT_TRUE(fs::is_empty(temporary.path));
}

TEST_F(SaveFileService, DocumentNamesAreSanitisedAndPathsRecorded) {
    // The file is written with its sanitised name in the session folder, and that folder is
    // excluded from backup when it is created.
    auto saved = wait([&](auto done) { service().saveDocumentImage(TVXDocumentSide::front, bytesOf("JPEG"), "a/b:c", done); });
    ASSERT_TRUE(saved.ok()) << saved.error()->description();
    EXPECT_EQ(saved.value(), sessionFolder() / "document_front_a_b_c.jpg");
    EXPECT_EQ(read(saved.value()), "JPEG");
    EXPECT_TRUE(FileManager::shared()->isExcludedFromBackup(sessionFolder()));
    // The file is already written when done runs, but the path is recorded by work queued on the
    // main queue, which has not run yet.
    EXPECT_EQ(service().urlFrontImage(), "");  // recorded on the main queue
    platform::MainQueue::shared().drain();
    EXPECT_EQ(service().urlFrontImage(), saved.value().string());
    // Same mapping as the identifiers above; the space is kept.
    EXPECT_EQ(TVXSaveFileService::sanitizedFileName(R"(a:b/c\d?e%f*g|h"i<j>k l)"), "a_b_c_d_e_f_g_h_i_j_k l");
}

// Saving the same side and identifier twice leaves one file with the later content, and the
// recorded path points to it.
TEST_F(SaveFileService, SavingTwiceOverwrites) {
    for (const char* content : {"one", "two"}) {
        ASSERT_TRUE(wait([&](auto done) { service().saveDocumentImage(TVXDocumentSide::back, bytesOf(content), "X", done); }).ok());
    }
    EXPECT_EQ(read(sessionFolder() / "document_back_X.jpg"), "two");
    EXPECT_EQ(std::distance(fs::directory_iterator(sessionFolder()), fs::directory_iterator()), 1);
    platform::MainQueue::shared().drain();
    EXPECT_EQ(service().urlBackImage(), (sessionFolder() / "document_back_X.jpg").string());
}

TEST_F(SaveFileService, MovingAVideoReplacesAnEarlierFile) {
    auto source = temporary.path / "temp_video_1.mp4";
    touch(source, "new video");
    fs::create_directories(sessionFolder());
    touch(sessionFolder() / "video_V.mp4", "old video");
    // Saving a video path moves the file: the source disappears and an existing destination is
    // replaced.
    auto moved = wait([&](auto done) { service().save(LivenessType::passiveVideoLiveness, source, "V", done); });
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved.value(), sessionFolder() / "video_V.mp4");
    EXPECT_EQ(read(moved.value()), "new video");
    EXPECT_FALSE(fs::exists(source));

    // The source was moved away above, so this move fails.
    auto missing = wait([&](auto done) { service().save(LivenessType::passiveVideoLiveness, source, "W", done); });
    EXPECT_FALSE(missing.ok());  // the file system's error, as it is
    auto photo = wait([&](auto done) { service().save(LivenessType::staticPhotoCapture, bytesOf("p"), "P", done); });
    ASSERT_TRUE(photo.ok());
    // A photo saved from bytes is named "selfies_<id>.jpg".
    EXPECT_EQ(photo.value().filename(), "selfies_P.jpg");
}

TEST_F(SaveFileService, ExistingFolderIsLeftAsItIs) {
    fs::create_directories(sessionFolder());
    // The backup exclusion is set only when the folder is created here, not on a folder that
    // already exists.
    service().createSessionFolder();
    EXPECT_FALSE(FileManager::shared()->isExcludedFromBackup(sessionFolder()));
}

// Only direct entries of the temporary folder named "temp_selfies_…" or "temp_video_…" are
// removed, whatever the extension, including the directory "temp_video_dir". Names missing the
// underscore are kept, as is anything in the caches folder.
TEST_F(SaveFileService, CleanupRemovesOnlyTemporaryLivenessFiles) {
    for (const char* name : {"temp_selfies_a.jpg", "temp_selfies_b.png", "temp_video_c", "temp_selfiesd.jpg",
                             "temp_videoe.mp4", "other.txt"}) {
        touch(temporary.path / name);
    }
    fs::create_directories(temporary.path / "temp_video_dir");
    touch(caches.path / "temp_video_outside.mp4");
    service().cleanupTempLivenessFiles();
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(temporary.path)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"temp_selfiesd.jpg", "temp_videoe.mp4", "other.txt"}));
    EXPECT_TRUE(fs::exists(caches.path / "temp_video_outside.mp4"));
}

TEST_F(SaveFileService, ClearAllData) {
    service().clearAllData();  // never created: no failure
    EXPECT_EQ(service().urlFrontImage(), "");
    ASSERT_TRUE(wait([&](auto done) { service().saveDocumentImage(TVXDocumentSide::front, bytesOf("J"), "1", done); }).ok());
    platform::MainQueue::shared().drain();
    service().setUrlLivenessVideo("/v.mp4");
    touch(temporary.path / "temp_video_1.mp4");
    // Removes the session folder and the temporary liveness files, and empties every recorded
    // path, including one set directly rather than by a save.
    service().clearAllData();
    EXPECT_FALSE(fs::exists(sessionFolder()));
    EXPECT_FALSE(fs::exists(temporary.path / "temp_video_1.mp4"));
    EXPECT_EQ(service().urlFrontImage(), "");
    EXPECT_EQ(service().urlLivenessVideo(), "");
}

TEST_F(SaveFileService, SelfieAndProfileAreEncodedAsJPEG) {
    auto image = platform::UIImage::filled(6, 4, platform::UIColor(1, 0, 0, 1));
    auto selfie = wait([&](auto done) { service().saveSelfieImage(image, "S", done); });
    ASSERT_TRUE(selfie.ok());
    EXPECT_EQ(selfie.value().filename(), "selfie_S.jpg");
    // Decoding the file again and getting a width of 6 shows that a real JPEG was written.
    auto reread = loadImageFile(selfie.value());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->size().width, 6);
    auto profile = wait([&](auto done) { service().saveProfileImage(image, "P", done); });
    ASSERT_TRUE(profile.ok());
    platform::MainQueue::shared().drain();
    EXPECT_EQ(service().urlSelfieImage(), selfie.value().string());
    EXPECT_EQ(service().urlProfileImage(), profile.value().string());
}

TEST_F(SaveFileService, ImageWithoutBitmapFailsBeforeAnyFileWork) {
    // The image has a size but no bitmap. The error comes back through the completion, and no
    // session folder gets created.
    auto result = wait([&](auto done) { service().saveSelfieImage(platform::UIImage::sized({10, 10}), "S", done); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error()->description(), "Invalid image data provided");
    EXPECT_FALSE(fs::exists(sessionFolder()));
}

TEST_F(SaveFileService, NoCachesDirectory) {
    // With no caches directory, the synchronous call throws, while the asynchronous save reports
    // the error through its result instead.
    FileManager::shared()->setCachesDirectoryUnavailable();
    EXPECT_THROW(service().createSessionFolder(), SaveFileError);
    auto result = wait([&](auto done) { service().saveDocumentImage(TVXDocumentSide::front, bytesOf("J"), "1", done); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error()->description(), "Could not access documents directory");
    service().clearAllData();  // still no failure
}

TEST_F(SaveFileService, RecordedPathsCanBeForgotten) {
    ASSERT_TRUE(wait([&](auto done) { service().saveDocumentImage(TVXDocumentSide::back, bytesOf("J"), "1", done); }).ok());
    platform::MainQueue::shared().drain();
    // Forgets the recorded paths without deleting the saved files.
    service().resetRecordedPaths();
    EXPECT_EQ(service().urlBackImage(), "");
    EXPECT_TRUE(fs::exists(sessionFolder() / "document_back_1.jpg"));  // the file stays
}

}  // namespace
}  // namespace tvx
