/*
 * Keeps one liveness attempt's captured photos, their head directions and the video bytes under
 * one lock, and turns them into files and a `LivenessObject`. `saveCapturedFiles` takes a snapshot
 * with the current version and writes it file by file through the save service. `finishSave`
 * publishes the result only if the version is unchanged and deletes whichever set loses.
 * `makeLivenessObject` prefers saved files and otherwise writes temporary copies, which it records
 * so that `reset` can delete them. Every media change, including `reset`, bumps the version, so a
 * save that is still running discards its own files.
 */
#include "liveness/liveness_result_manager.h"

#include <fstream>
#include <map>

#include "platform/dispatch/queues.h"
#include "platform/foundation/files.h"
#include "platform/foundation/uuid.h"
#include "services/save_file_service.h"

namespace tvx {

namespace {

// A plain write (no options), private to the user; false when the file could not be written
// completely.
bool writePlain(const TVXFileURL& url, const Bytes& data) {
    // Only `platform::FileError` becomes false; any other exception leaves this function.
    try {
        platform::FileManager::shared()->writeFile(url, data);
        return true;
    } catch (const platform::FileError&) {
        return false;
    }
}

// Each call gives a fresh UUID, so files written for the same attempt get distinct names.
std::string newIdentifier() { return platform::UUID().uuidString(); }

}  // namespace

std::shared_ptr<LivenessResultManager> LivenessResultManager::create() {
    // The constructor is private, so the pointer is built with `new`; owning through `shared_ptr`
    // is what lets `weak_from_this` work in the async paths.
    return std::shared_ptr<LivenessResultManager>(new LivenessResultManager());
}

void LivenessResultManager::addCapturedPhoto(Bytes photo, HeadMovementDirection direction) {
    // The photo and its direction are appended under the same lock, so index i of both lists
    // always describes the same capture.
    std::lock_guard<std::mutex> lock(stateLock_);
    capturedPhotoData_.push_back(std::move(photo));
    capturedPhotoDirections_.push_back(direction);
    // Bumping the version makes any save already in flight discard its files in `finishSave`.
    ++stateVersion_;
}

void LivenessResultManager::addVideo(const TVXFileURL& url, std::function<bool()> shouldStore,
                                     std::function<void(ErrorPtr)> completion) {
    // This early check skips the file read when the answer is already no; the completion still
    // gets null, not an error.
    if (shouldStore && !shouldStore()) {
        if (completion) completion(nullptr);
        return;
    }
    std::weak_ptr<LivenessResultManager> weak = weak_from_this();
    platform::ConcurrentQueue::global().async([weak, url, shouldStore = std::move(shouldStore),
                                               completion = std::move(completion)] {
        Bytes data;
        try {
            data = platform::FileManager::shared()->contents(url);
        } catch (const std::exception& e) {
            if (completion) completion(makeError<Error>(e.what()));
            return;
        }
        // The answer is asked again after the read because it may have changed while the file was
        // loading in the background.
        if (shouldStore && !shouldStore()) {
            if (completion) completion(nullptr);
            return;
        }
        // If the manager is gone the bytes are dropped, but the completion below still reports
        // null.
        if (auto self = weak.lock()) {
            std::lock_guard<std::mutex> lock(self->stateLock_);
            self->capturedVideoData_ = std::move(data);
            ++self->stateVersion_;
        }
        if (completion) completion(nullptr);
    });
}

void LivenessResultManager::saveCapturedFiles(LivenessType kind, std::function<void(ErrorPtr)> completion) {
    struct Run {
        LivenessType kind;
        std::uint64_t version = 0;
        std::vector<Bytes> photos;
        std::optional<Bytes> video;
        std::vector<TVXFileURL> previousPhotos;
        std::optional<TVXFileURL> previousVideo;
        std::vector<TVXFileURL> written;
        std::optional<TVXFileURL> writtenVideo;
        std::function<void(ErrorPtr)> completion;
        std::weak_ptr<LivenessResultManager> manager;
        std::function<void(std::size_t)> step;
    };
    // The run is shared so the save callbacks can keep it alive between writes, while `step` holds
    // only a weak reference, which avoids a run → step → run cycle.
    auto run = std::make_shared<Run>();
    run->kind = kind;
    run->completion = std::move(completion);
    run->manager = weak_from_this();
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        // Earlier saved URLs are moved out rather than copied, and they are deleted only once this
        // run publishes.
        run->previousPhotos = std::move(savedPhotoURLs_);
        run->previousVideo = std::move(savedVideoURL_);
        savedPhotoURLs_.clear();
        savedVideoURL_.reset();
        // The media are copied, so captures added during the save do not change what this run
        // writes; the recorded version detects them instead.
        run->photos = capturedPhotoData_;
        run->video = capturedVideoData_;
        run->version = stateVersion_;
    }
    // Writes photo i (or the video after the last photo); each write waits for the one before.
    std::weak_ptr<Run> weakRun = run;
    // With two photos and a video, step(0) and step(1) write the photos, step(2) writes the video,
    // and step(3) finishes; with no video, step(2) finishes.
    run->step = [weakRun](std::size_t i) {
        auto run = weakRun.lock();  // the caller holds the run
        if (!run) return;
        auto fail = [run](ErrorPtr error) {
            // What this run wrote belongs to no one: delete it.
            deleteMedia(run->written, run->writtenVideo);
            // Moving the completion out means it can only fire once, even if another path reaches
            // it later.
            auto completion = std::move(run->completion);
            if (completion) completion(std::move(error));
        };
        if (i < run->photos.size()) {
            TVXSaveFileService::shared().save(run->kind, run->photos[i], newIdentifier(),
                                              [run, i, fail](Result<TVXFileURL> r) {
                                                  if (!r.ok()) return fail(r.error());
                                                  run->written.push_back(r.value());
                                                  // The next write starts only from this callback, so
                                                  // writes never overlap and `written` keeps the photo
                                                  // order.
                                                  run->step(i + 1);
                                              });
            return;
        }
        // `!writtenVideo` together with the index check means the video is written at most once,
        // and only right after the last photo.
        if (run->video && !run->writtenVideo && i == run->photos.size()) {
            TVXSaveFileService::shared().save(run->kind, *run->video, newIdentifier(),
                                              [run, i, fail](Result<TVXFileURL> r) {
                                                  if (!r.ok()) return fail(r.error());
                                                  run->writtenVideo = r.value();
                                                  run->step(i + 1);
                                              });
            return;
        }
        auto completion = std::move(run->completion);
        auto self = run->manager.lock();
        if (!self) {
            // Nothing can refer to what was written any more.
            deleteMedia(run->written, run->writtenVideo);
            if (completion) completion(nullptr);
            return;
        }
        self->finishSave(run->version, std::move(run->written), std::move(run->writtenVideo),
                         std::move(run->previousPhotos), std::move(run->previousVideo), completion);
    };
    run->step(0);
}

void LivenessResultManager::finishSave(std::uint64_t version, std::vector<TVXFileURL> written,
                                       std::optional<TVXFileURL> video, std::vector<TVXFileURL> previousPhotos,
                                       std::optional<TVXFileURL> previousVideo,
                                       const std::function<void(ErrorPtr)>& completion) {
    bool current = false;
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        // Example: a save snapshots version 5, then a photo is added and the version becomes 6;
        // the versions no longer match, so this run's files are deleted and the saved URLs stay
        // empty.
        if (stateVersion_ == version) {
            savedPhotoURLs_ = written;
            savedVideoURL_ = video;
            current = true;
        }
    }
    // The winning set is published and the other is deleted; the completion gets null either way,
    // because a stale save is not an error.
    if (current)
        deleteMedia(previousPhotos, previousVideo);
    else
        deleteMedia(written, video);
    if (completion) completion(nullptr);
}

std::optional<LivenessObject> LivenessResultManager::makeLivenessObject(LivenessType kind) {
    std::vector<TVXFileURL> savedPhotos;
    std::optional<TVXFileURL> savedVideo;
    std::vector<Bytes> photos;
    std::vector<HeadMovementDirection> directions;
    std::optional<Bytes> video;
    {
        // The state is copied under the lock, and the file writes below run without it, so slow
        // I/O never blocks the other locked calls.
        std::lock_guard<std::mutex> lock(stateLock_);
        savedPhotos = savedPhotoURLs_;
        savedVideo = savedVideoURL_;
        photos = capturedPhotoData_;
        directions = capturedPhotoDirections_;
        video = capturedVideoData_;
    }
    TemporaryWriter write;
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        // A null writer set through `setTemporaryWriter` falls back to `writePlain`.
        write = temporaryWriter_ ? temporaryWriter_ : TemporaryWriter(writePlain);
    }
    // Recorded copies are deleted by `reset` together with the saved media.
    auto remember = [this](const TVXFileURL& url) {
        std::lock_guard<std::mutex> lock(stateLock_);
        temporaryFileURLs_.push_back(url);
    };

    if (kind == LivenessType::passiveVideoLiveness) {
        // An already saved video is preferred; a temporary copy is written only when none exists.
        std::optional<TVXFileURL> file = savedVideo;
        if (!file && video) {
            TVXFileURL url = TVXSaveFileService::shared().createTempFileURL(LivenessType::passiveVideoLiveness, newIdentifier());
            if (write(url, *video)) {
                remember(url);
                file = url;
            } else {
                std::error_code ignored;
                // A write that failed may have left a partial file, so it is removed with its
                // error ignored.
                std::filesystem::remove(url, ignored);
            }
        }
        if (!file) return std::nullopt;
        return LivenessObject::passiveVideoLiveness({*file, 3.0});
    }

    std::vector<TVXFileURL> list;
    // Saved photos, when present, are used as they are, and no copies are made.
    if (!savedPhotos.empty()) {
        list = savedPhotos;
    } else if (!photos.empty()) {
        auto folder = platform::FileManager::shared()->temporaryDirectory();
        for (std::size_t i = 0; i < photos.size(); ++i) {
            TVXFileURL url = folder / ("temp_selfies_" + std::to_string(i) + "_" + newIdentifier() + ".jpg");
            // The name carries the index and a UUID, so copies from repeated calls never clash.
            if (!write(url, photos[i])) {
                // A photo that is missing would let a later one take its place (a head-movement
                // photo under another direction): no result instead.
                std::error_code ignored;
                std::filesystem::remove(url, ignored);
                deleteMedia(list, std::nullopt);
                return std::nullopt;
            }
            remember(url);
            list.push_back(url);
        }
    }

    switch (kind) {
        case LivenessType::staticPhotoCapture:
            // Each kind takes the first N files and ignores any extras: 2 for static photo and
            // flash, 3 for active distance.
            if (list.size() < 2) return std::nullopt;
            return LivenessObject::staticPhotoCapture({list[0], list[1]});
        case LivenessType::activeDistanceLiveness:
            if (list.size() < 3) return std::nullopt;
            return LivenessObject::activeDistanceLiveness({list[0], list[1], list[2]});
        case LivenessType::flashPhotoLiveness:
            if (list.size() < 2) return std::nullopt;
            return LivenessObject::flashPhotoLiveness({list[0], list[1]});
        case LivenessType::headMovementLiveness: {
            if (list.size() < 3 || directions.size() < 3) return std::nullopt;
            // Files are keyed by their recorded direction. With directions [front, left, left],
            // the second left overwrites the first, right is never found, and there is no result.
            std::map<HeadMovementDirection, TVXFileURL> byDirection;
            for (std::size_t i = 0; i < 3; ++i) byDirection[directions[i]] = list[i];
            auto front = byDirection.find(HeadMovementDirection::front);
            auto left = byDirection.find(HeadMovementDirection::left);
            auto right = byDirection.find(HeadMovementDirection::right);
            if (front == byDirection.end() || left == byDirection.end() || right == byDirection.end()) return std::nullopt;
            return LivenessObject::headMovementLiveness({front->second, left->second, right->second});
        }
        case LivenessType::passiveVideoLiveness:
            break;
    }
    // Passive video has already returned above, so this line is reached only by the passive case
    // in the switch.
    return std::nullopt;
}

void LivenessResultManager::reset() {
    std::vector<TVXFileURL> photos;
    std::optional<TVXFileURL> video;
    std::vector<TVXFileURL> temporary;
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        // Lists are moved out under the lock, and the files are deleted later off the lock.
        photos = std::move(savedPhotoURLs_);
        video = std::move(savedVideoURL_);
        temporary = std::move(temporaryFileURLs_);
        capturedPhotoData_.clear();
        capturedPhotoDirections_.clear();
        savedPhotoURLs_.clear();
        temporaryFileURLs_.clear();
        capturedVideoData_.reset();
        savedVideoURL_.reset();
        // Like any media change, the reset bumps the version, so a save that is still running will
        // delete rather than publish.
        ++stateVersion_;
    }
    // Temporary copies are plain files, so they go into the photo list, which `deleteMedia`
    // removes through the file manager.
    photos.insert(photos.end(), temporary.begin(), temporary.end());
    std::weak_ptr<LivenessResultManager> weak = weak_from_this();
    platform::ConcurrentQueue::global().async([weak, photos = std::move(photos), video = std::move(video)] {
        auto self = weak.lock();
        // If the manager is already gone when this task runs, no files are deleted and the handler
        // is not called.
        if (!self) return;
        deleteMedia(photos, video);
        std::function<void()> done;
        {
            std::lock_guard<std::mutex> lock(self->stateLock_);
            // The handler is read under the lock but called after it is released, so it can call
            // back into the locked readers.
            done = self->onBackgroundDeletionFinished_;
        }
        if (done) done();
    });
}

void LivenessResultManager::deleteMedia(const std::vector<TVXFileURL>& photos, const std::optional<TVXFileURL>& video) {
    auto files = platform::FileManager::shared();
    for (const auto& url : photos) {
        try {
            // Each file is tried on its own: a missing file is skipped and errors are swallowed,
            // so one failure never stops the rest.
            if (files->fileExists(url)) files->removeItem(url);
        } catch (...) {
        }
    }
    if (video) {
        try {
            // The video is removed through the save service that wrote it, not through the file
            // manager.
            TVXSaveFileService::shared().removeFile(*video);
        } catch (...) {
        }
    }
}

std::size_t LivenessResultManager::capturedPhotoCount() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return capturedPhotoData_.size();
}

bool LivenessResultManager::hasCapturedVideo() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return capturedVideoData_.has_value();
}

std::uint64_t LivenessResultManager::stateVersion() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return stateVersion_;
}

std::vector<TVXFileURL> LivenessResultManager::savedPhotoURLs() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return savedPhotoURLs_;
}

std::optional<TVXFileURL> LivenessResultManager::savedVideoURL() const {
    std::lock_guard<std::mutex> lock(stateLock_);
    return savedVideoURL_;
}

void LivenessResultManager::setTemporaryWriter(TemporaryWriter writer) {
    std::lock_guard<std::mutex> lock(stateLock_);
    temporaryWriter_ = std::move(writer);
}

void LivenessResultManager::setOnBackgroundDeletionFinished(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(stateLock_);
    onBackgroundDeletionFinished_ = std::move(handler);
}

}  // namespace tvx
