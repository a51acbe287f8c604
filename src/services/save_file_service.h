#pragma once
// The one place where captured media go to disk: the session folder "TVXUserSessionCache" in the
// caches directory (result images and persisted liveness media, kept until clearAllData), and
// the temporary liveness files ("temp_selfies_…", "temp_video_…") deleted at every session end.
// Both places, and every file in them, are private to the user (folders 0700, files 0600); the
// temporary directory is the user's private one, never a shared folder itself.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/enums.h"
#include "core/image_ref.h"
#include "core/session_services.h"
#include "core/liveness_types.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/bytes.h"
#include "platform/foundation/error.h"
#include "platform/foundation/files.h"

namespace tvx {

class SaveFileError : public Error {
public:
    enum class Case {
        folderCreationFailed,
        saveFailed,
        fileAlreadyExists,
        documentsDirectoryNotFound,
        invalidImageData,
        photoLibraryAccessDenied,
    };

    static SaveFileError folderCreationFailed(const std::exception& underlying);
    static SaveFileError saveFailed(const std::exception& underlying);
    static SaveFileError fileAlreadyExists(const TVXFileURL& url);
    static SaveFileError documentsDirectoryNotFound();
    static SaveFileError invalidImageData();
    static SaveFileError photoLibraryAccessDenied();

    Case kind() const { return case_; }

private:
    SaveFileError(Case c, std::string description) : Error(std::move(description)), case_(c) {}
    Case case_;
};

using TVXSaveCompletion = std::function<void(Result<TVXFileURL>)>;

class TVXSaveFileService : public TVXLivenessMediaStore {
public:
    static TVXSaveFileService& shared();
    TVXSaveFileService(const TVXSaveFileService&) = delete;
    TVXSaveFileService& operator=(const TVXSaveFileService&) = delete;

    // "temp_<kind>_<identifier>.<ext>" in the temporary directory, sanitised as the session
    // folder's names are, so any identifier gives a file right inside that directory; nothing
    // is created.
    TVXFileURL createTempFileURL(LivenessType type, const std::string& identifier) const;
    // Deletes every entry of the temporary directory named "temp_selfies_…" or "temp_video_…".
    void cleanupTempLivenessFiles();
    // Temporary liveness files, the session folder with everything in it, the image downloader's
    // URL cache (memory and disk), and the recorded paths.
    void clearAllData();

    // The session folder; throws documentsDirectoryNotFound when there is no caches directory.
    TVXFileURL sessionFolder() const;
    // Creates the session folder (excluded from backup) unless something exists at its path.
    void createSessionFolder();
    // Removes the file when it exists; a missing file is no error.
    void removeFile(const TVXFileURL& url);

    // The asynchronous saves: the file work runs on the service's queue, one at a time; the
    // completion runs there too, with the file's location in the session folder or the error.
    void saveDocumentImage(TVXDocumentSide side, Bytes data, const std::string& identifier,
                           TVXSaveCompletion completion);
    void saveSelfieImage(const TVXImage& image, const std::string& identifier, TVXSaveCompletion completion);
    void saveProfileImage(const TVXImage& image, const std::string& identifier, TVXSaveCompletion completion);
    void save(LivenessType entity, Bytes data, const std::string& identifier, TVXSaveCompletion completion);
    // Moves an existing file into the session folder, replacing a file of the same name.
    void save(LivenessType entity, const TVXFileURL& from, const std::string& identifier,
              TVXSaveCompletion completion);

    // The session result's video move: save(entity:from:identifier:).
    void persist(LivenessType kind, const TVXFileURL& from, const std::string& identifier,
                 std::function<void(Result<TVXFileURL>)> completion) override {
        save(kind, from, identifier, std::move(completion));
    }

    // Paths of the last saved files; recorded on the main queue by the image saves.
    std::string urlFrontImage() const;
    std::string urlBackImage() const;
    std::string urlSelfieImage() const;
    std::string urlProfileImage() const;
    std::string urlLivenessVideo() const;
    void setUrlLivenessVideo(std::string path);
    // Forgets the recorded paths (the files stay), so that a new session never reports the
    // pictures of an earlier one.
    void resetRecordedPaths();

    // Every file the saves put into the session folder since the last call, oldest first (the
    // session end keeps those it handed to the host and removes the others).
    std::vector<std::string> takeWrittenFiles();
    // Returns once the saves queued before the call have done their file work.
    void waitForQueuedSaves();

    // The name as written into the session folder: each of : / \ ? % * | " < > becomes "_", and
    // so does NUL, which no file name can hold (the system would cut the name there).
    static std::string sanitizedFileName(const std::string& name);

private:
    TVXSaveFileService();
    enum class PathField { none, front, back, selfie, profile };
    void writeIntoSessionFolder(std::string fileName, Bytes data, PathField field, TVXSaveCompletion completion);
    void saveJPEG(const TVXImage& image, std::string fileName, PathField field, TVXSaveCompletion completion);
    // On the file queue: creates the session folder, lets `place` put the file at its destination
    // and reports the destination (and records it under `field`) or the failure.
    void placeInSessionFolder(std::string fileName, std::function<void(const TVXFileURL&)> place, PathField field,
                              TVXSaveCompletion completion);
    void record(PathField field, const std::string& path);
    void noteWritten(const TVXFileURL& destination);

    std::shared_ptr<platform::FileManager> fileManager_;
    std::unique_ptr<platform::SerialQueue> queue_;
    mutable std::mutex pathsMutex_;
    std::string urlFrontImage_;
    std::string urlBackImage_;
    std::string urlSelfieImage_;
    std::string urlProfileImage_;
    std::string urlLivenessVideo_;
    std::vector<std::string> writtenFiles_;
};

}  // namespace tvx
