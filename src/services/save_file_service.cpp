/*
 * Writes captured media into a session folder under the caches directory and keeps temporary
 * liveness files in the temporary directory. Every save goes through placeInSessionFolder on one
 * serial queue, which resolves and creates the folder, sanitises the name and lets a callback
 * write or move the file. It then appends the path to the written-files list and reports to the
 * completion on that queue. Image saves also post their path to the main queue, where record
 * stores it. pathsMutex_ guards every recorded path and the written list. clearAllData removes
 * temporary files, the folder and the downloader's cache, then empties that state.
 */
#include "services/save_file_service.h"

#include <iostream>

#include "core/image_codec.h"

namespace tvx {
namespace {

constexpr const char* kSessionFolderName = "TVXUserSessionCache";

// passiveVideoLiveness maps to "video" and every other type to "selfies"; these are the prefixes
// cleanupTempLivenessFiles matches after "temp_".
std::string kindName(LivenessType type) {
    return type == LivenessType::passiveVideoLiveness ? "video" : "selfies";
}

// The same split as kindName: "mp4" for passiveVideoLiveness, "jpg" for every other type.
std::string extensionOf(LivenessType type) { return type == LivenessType::passiveVideoLiveness ? "mp4" : "jpg"; }

// The size check comes first so compare never reads past a shorter text; an empty prefix matches
// any text.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Each factory pairs its case with a message; the wrapping ones append the underlying exception's
// what().
SaveFileError SaveFileError::folderCreationFailed(const std::exception& underlying) {
    return SaveFileError(Case::folderCreationFailed, std::string("Failed to create folder: ") + underlying.what());
}

SaveFileError SaveFileError::saveFailed(const std::exception& underlying) {
    return SaveFileError(Case::saveFailed, std::string("Failed to save file: ") + underlying.what());
}

// Only the last path component goes into the message, not the full path.
SaveFileError SaveFileError::fileAlreadyExists(const TVXFileURL& url) {
    return SaveFileError(Case::fileAlreadyExists, "File already exists at: " + url.filename().string());
}

SaveFileError SaveFileError::documentsDirectoryNotFound() {
    return SaveFileError(Case::documentsDirectoryNotFound, "Could not access documents directory");
}

SaveFileError SaveFileError::invalidImageData() {
    return SaveFileError(Case::invalidImageData, "Invalid image data provided");
}

SaveFileError SaveFileError::photoLibraryAccessDenied() {
    return SaveFileError(Case::photoLibraryAccessDenied, "Photo library access denied. Please enable in Settings.");
}

// The instance is allocated once and never deleted, so the raw this captured by queued tasks stays
// valid; C++ makes the local static's initialisation thread-safe.
TVXSaveFileService& TVXSaveFileService::shared() {
    static TVXSaveFileService* service = new TVXSaveFileService();
    return *service;
}

// A serial queue, so placements run one after another in submission order; waitForQueuedSaves
// relies on that.
TVXSaveFileService::TVXSaveFileService()
    : fileManager_(platform::FileManager::shared()),
      queue_(std::make_unique<platform::SerialQueue>("com.tvx.savefileservice")) {}

// Replaces byte by byte and never changes the length, e.g. "a/b:c" becomes "a_b_c"; every replaced
// character is ASCII, so bytes of multibyte UTF-8 characters pass through.
std::string TVXSaveFileService::sanitizedFileName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        switch (c) {
            case ':':
            case '/':
            case '\\':
            case '?':
            case '%':
            case '*':
            case '|':
            case '"':
            case '<':
            case '>':
            case '\0': c = '_'; break;
            default: break;
        }
    }
    return out;
}

TVXFileURL TVXSaveFileService::createTempFileURL(LivenessType type, const std::string& identifier) const {
    // The name is sanitised as the session folder's names are: with no separator left it is one
    // name inside the temporary folder, and since it begins with "temp_" it is never "." or "..".
    std::string name = sanitizedFileName("temp_" + kindName(type) + "_" + identifier + "." + extensionOf(type));
    return fileManager_->temporaryDirectory() / name;
}

// A failed listing logs and returns; a failed removal of one entry is skipped.
void TVXSaveFileService::cleanupTempLivenessFiles() {
    std::vector<platform::Path> entries;
    try {
        entries = fileManager_->contentsOfDirectory(fileManager_->temporaryDirectory());
    } catch (const std::exception& e) {
        std::cerr << "⚠️ Failed to cleanup temp liveness files: " << e.what() << '\n';
        return;
    }
    for (const auto& entry : entries) {
        std::string name = entry.filename().string();
        // Only the two prefixes createTempFileURL produces are removed; other files in the
        // temporary directory stay.
        if (!startsWith(name, "temp_selfies_") && !startsWith(name, "temp_video_")) continue;
        try {
            fileManager_->removeItem(entry);
        } catch (const std::exception&) {
            // A file that cannot be removed is left; the others still go.
        }
    }
}

// Each removal has its own catch, so a failure in one step never stops the later steps.
void TVXSaveFileService::clearAllData() {
    cleanupTempLivenessFiles();
    try {
        // sessionFolder throws when there is no caches directory; the catch below absorbs that.
        TVXFileURL folder = sessionFolder();
        if (fileManager_->fileExists(folder)) fileManager_->removeItem(folder);
    } catch (const std::exception&) {
        // Nothing to report: what could not be removed stays.
    }
    // The result images the downloader's URL cache keeps, in memory and on disk; the folder also
    // when this process never made the downloader.
    if (auto downloads = TVXSessionServices::imageDownloads()) downloads->clearURLCache();
    try {
        if (auto caches = fileManager_->cachesDirectory()) {
            TVXFileURL folder = *caches / imageDownloaderCachePath;
            if (fileManager_->fileExists(folder)) fileManager_->removeItem(folder);
        }
    } catch (const std::exception&) {
        // As above.
    }
    // resetRecordedPaths takes and releases pathsMutex_ itself, so the lock below must come after
    // it or the thread would block on its own mutex.
    resetRecordedPaths();
    std::lock_guard<std::mutex> lock(pathsMutex_);
    urlLivenessVideo_.clear();
    // Emptied so that takeWrittenFiles after a clear returns nothing from before it.
    writtenFiles_.clear();
}

// Only computes the path; nothing on disk is touched.
TVXFileURL TVXSaveFileService::sessionFolder() const {
    auto caches = fileManager_->cachesDirectory();
    if (!caches) throw SaveFileError::documentsDirectoryNotFound();
    return *caches / kSessionFolderName;
}

// Returns without creating when anything already exists at the path. Any error from creation or
// the backup flag becomes folderCreationFailed, which placeInSessionFolder reports through its
// SaveFileError branch.
void TVXSaveFileService::createSessionFolder() {
    TVXFileURL folder = sessionFolder();
    if (fileManager_->fileExists(folder)) return;
    try {
        fileManager_->createDirectory(folder, true);
        fileManager_->setExcludedFromBackup(folder, true);
    } catch (const std::exception& e) {
        throw SaveFileError::folderCreationFailed(e);
    }
}

void TVXSaveFileService::removeFile(const TVXFileURL& url) {
    if (fileManager_->fileExists(url)) fileManager_->removeItem(url);
}

void TVXSaveFileService::writeIntoSessionFolder(std::string fileName, Bytes data, PathField field,
                                                TVXSaveCompletion completion) {
    placeInSessionFolder(
        std::move(fileName),
        [this, data = std::move(data)](const TVXFileURL& destination) {
            fileManager_->writeAtomically(destination, data);
        },
        field, std::move(completion));
}

void TVXSaveFileService::placeInSessionFolder(std::string fileName, std::function<void(const TVXFileURL&)> place,
                                              PathField field, TVXSaveCompletion completion) {
    // Every input is moved into the task so it owns them after the caller returns.
    queue_->async([this, fileName = std::move(fileName), place = std::move(place), field,
                   completion = std::move(completion)] {
        TVXFileURL destination;
        try {
            // Resolved before createSessionFolder so a missing caches directory reports
            // documentsDirectoryNotFound.
            TVXFileURL folder = sessionFolder();
            createSessionFolder();
            // Sanitising here means a "/" inside an identifier cannot add a path component below
            // the folder.
            destination = folder / sanitizedFileName(fileName);
            place(destination);
            // Listed only after place returns, so a failed write or move is never listed.
            noteWritten(destination);
        } catch (const SaveFileError& e) {
            if (completion) completion(Result<TVXFileURL>::failure(makeError<SaveFileError>(e)));
            return;
        } catch (const platform::FileError& e) {
            if (completion) completion(Result<TVXFileURL>::failure(makeError<platform::FileError>(e)));
            return;
        } catch (const std::exception& e) {
            if (completion) completion(Result<TVXFileURL>::failure(makeError<Error>(e.what())));
            return;
        }
        // Recording is posted asynchronously, so the completion below can run before the path is
        // recorded; reading urlFrontImage inside the completion may still give the previous value.
        if (field != PathField::none) {
            std::string path = destination.string();
            platform::MainQueue::shared().async([this, field, path] { record(field, path); });
        }
        if (completion) completion(Result<TVXFileURL>::success(destination));
    });
}

void TVXSaveFileService::saveDocumentImage(TVXDocumentSide side, Bytes data, const std::string& identifier,
                                           TVXSaveCompletion completion) {
    std::string name = "document_" + side.id() + "_" + identifier + ".jpg";
    // The side picks the recorded field: front records the front path and every other side the
    // back path.
    writeIntoSessionFolder(std::move(name), std::move(data),
                           side == TVXDocumentSide::front ? PathField::front : PathField::back, std::move(completion));
}

void TVXSaveFileService::saveSelfieImage(const TVXImage& image, const std::string& identifier,
                                         TVXSaveCompletion completion) {
    saveJPEG(image, "selfie_" + identifier + ".jpg", PathField::selfie, std::move(completion));
}

void TVXSaveFileService::saveProfileImage(const TVXImage& image, const std::string& identifier,
                                          TVXSaveCompletion completion) {
    saveJPEG(image, "profile_" + identifier + ".jpg", PathField::profile, std::move(completion));
}

void TVXSaveFileService::saveJPEG(const TVXImage& image, std::string fileName, PathField field,
                                  TVXSaveCompletion completion) {
    // Encoded at quality 0.9 on the caller's thread; when encoding fails the completion runs right
    // here, not on the queue.
    auto jpeg = jpegData(image, 0.9);
    if (!jpeg) {
        if (completion) completion(Result<TVXFileURL>::failure(makeError<SaveFileError>(SaveFileError::invalidImageData())));
        return;
    }
    writeIntoSessionFolder(std::move(fileName), std::move(*jpeg), field, std::move(completion));
}

void TVXSaveFileService::save(LivenessType entity, Bytes data, const std::string& identifier,
                              TVXSaveCompletion completion) {
    // E.g. passiveVideoLiveness with "42" gives "video_42.mp4", any other type "selfies_42.jpg";
    // PathField::none means nothing is recorded, and the video path is set only through
    // setUrlLivenessVideo.
    writeIntoSessionFolder(kindName(entity) + "_" + identifier + "." + extensionOf(entity), std::move(data),
                           PathField::none, std::move(completion));
}

void TVXSaveFileService::save(LivenessType entity, const TVXFileURL& from, const std::string& identifier,
                              TVXSaveCompletion completion) {
    placeInSessionFolder(
        kindName(entity) + "_" + identifier + "." + extensionOf(entity),
        [this, from](const TVXFileURL& destination) {
            // An existing destination is removed first so the move can replace it; on success the
            // source no longer exists at its old path.
            if (fileManager_->fileExists(destination)) fileManager_->removeItem(destination);
            fileManager_->moveItem(from, destination);
        },
        PathField::none, std::move(completion));
}

void TVXSaveFileService::record(PathField field, const std::string& path) {
    std::lock_guard<std::mutex> lock(pathsMutex_);
    switch (field) {
        case PathField::front: urlFrontImage_ = path; break;
        case PathField::back: urlBackImage_ = path; break;
        case PathField::selfie: urlSelfieImage_ = path; break;
        case PathField::profile: urlProfileImage_ = path; break;
        case PathField::none: break;
    }
}

// Each getter copies the string under the lock, so a reader never sees a write in progress.
std::string TVXSaveFileService::urlFrontImage() const {
    std::lock_guard<std::mutex> lock(pathsMutex_);
    return urlFrontImage_;
}
std::string TVXSaveFileService::urlBackImage() const {
    std::lock_guard<std::mutex> lock(pathsMutex_);
    return urlBackImage_;
}
std::string TVXSaveFileService::urlSelfieImage() const {
    std::lock_guard<std::mutex> lock(pathsMutex_);
    return urlSelfieImage_;
}
std::string TVXSaveFileService::urlProfileImage() const {
    std::lock_guard<std::mutex> lock(pathsMutex_);
    return urlProfileImage_;
}
std::string TVXSaveFileService::urlLivenessVideo() const {
    std::lock_guard<std::mutex> lock(pathsMutex_);
    return urlLivenessVideo_;
}
void TVXSaveFileService::setUrlLivenessVideo(std::string path) {
    std::lock_guard<std::mutex> lock(pathsMutex_);
    urlLivenessVideo_ = std::move(path);
}

void TVXSaveFileService::resetRecordedPaths() {
    std::lock_guard<std::mutex> lock(pathsMutex_);
    urlFrontImage_.clear();
    urlBackImage_.clear();
    urlSelfieImage_.clear();
    urlProfileImage_.clear();
    urlLivenessVideo_.clear();
}

void TVXSaveFileService::noteWritten(const TVXFileURL& destination) {
    std::lock_guard<std::mutex> lock(pathsMutex_);
    writtenFiles_.push_back(destination.string());
}

// Swapping under one lock hands the list over and leaves it empty, so each path is returned once.
std::vector<std::string> TVXSaveFileService::takeWrittenFiles() {
    std::lock_guard<std::mutex> lock(pathsMutex_);
    std::vector<std::string> out;
    out.swap(writtenFiles_);
    return out;
}

void TVXSaveFileService::waitForQueuedSaves() {
    // A sync from the queue onto itself could never run, so a call from inside a task returns at
    // once.
    if (queue_->isCurrent()) return;
    // An empty task returns only after every earlier task; records posted to the main queue are
    // not waited for.
    queue_->sync([] {});
}

}  // namespace tvx
