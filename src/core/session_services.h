#pragma once
// Services of higher layers that the session model calls, reached through narrow interfaces:
// the result-image downloads of the service client and the session folder of the save-file
// service. The layer that owns each service installs it here; tests install fakes.

#include <functional>
#include <memory>
#include <string>

#include "core/image_ref.h"
#include "core/liveness_types.h"
#include "platform/foundation/error.h"
#include "platform/observable/publisher.h"

namespace tvx {

// One step of an image download.
struct ImageDownloadResult {
    enum class Case { success, failure, loading };
    Case kind = Case::loading;
    TVXImage image;  // success
    ErrorPtr error;  // failure

    static ImageDownloadResult success(TVXImage image) { return {Case::success, std::move(image), nullptr}; }
    static ImageDownloadResult failure(ErrorPtr error) { return {Case::failure, nullptr, std::move(error)}; }
    static ImageDownloadResult loading() { return {Case::loading, nullptr, nullptr}; }
};

// The folder, below the caches directory, of the result-image downloader's URL cache on disk.
inline constexpr const char* imageDownloaderCachePath = "TVXImageDownloader";

class TVXImageDownloading {
public:
    virtual ~TVXImageDownloading() = default;
    // A current result that never fails: a cached image at once, a failure at once for an
    // unusable address, otherwise loading and then the outcome.
    virtual platform::Publisher<ImageDownloadResult> download(const std::string& url) = 0;
    // Drops the memory-cache entry of one address.
    virtual void removeCachedImage(const std::string& url) = 0;
    // Drops the in-flight downloads (asynchronously; returns at once).
    virtual void clearDownloads() = 0;
    // Empties the memory image cache.
    virtual void clearMemoryCache() = 0;
    // Empties the URL cache of the downloads' session, in memory and on disk (none by default).
    virtual void clearURLCache() {}
};

class TVXLivenessMediaStore {
public:
    virtual ~TVXLivenessMediaStore() = default;
    // Moves a captured file into the session folder under a name made of the kind and the
    // identifier; completes with the new location or the error.
    virtual void persist(LivenessType kind, const TVXFileURL& from, const std::string& identifier,
                         std::function<void(Result<TVXFileURL>)> completion) = 0;
};

struct TVXSessionServices {
    static void setImageDownloads(std::shared_ptr<TVXImageDownloading> service);
    static std::shared_ptr<TVXImageDownloading> imageDownloads();
    static void setLivenessMediaStore(std::shared_ptr<TVXLivenessMediaStore> store);
    static std::shared_ptr<TVXLivenessMediaStore> livenessMediaStore();
};

}  // namespace tvx
