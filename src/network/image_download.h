#pragma once
// Result images named by web address: fetched once, kept in a memory cache, never two downloads
// of one address at a time, and published as a current-value stream of ImageDownloadResult.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/image_ref.h"
#include "core/service_answers.h"
#include "core/session_services.h"
#include "platform/dispatch/queues.h"
#include "platform/http/url_session.h"
#include "platform/observable/subject.h"

namespace tvx {

class ImageDownloadError : public Error {
public:
    enum class Kind { networkError, invalidURL, invalidImageData, cancelled };
    static ErrorPtr networkError(ErrorPtr underlying);
    static ErrorPtr invalidURL();
    static ErrorPtr invalidImageData();
    static ErrorPtr cancelled();

    Kind kind() const noexcept { return kind_; }
    const ErrorPtr& underlying() const noexcept { return underlying_; }
    // The kind of a download error (none for other errors).
    static std::optional<Kind> kindOf(const ErrorPtr& error);

    ImageDownloadError(Kind kind, std::string description, ErrorPtr underlying = nullptr)
        : Error(std::move(description)), kind_(kind), underlying_(std::move(underlying)) {}

private:
    Kind kind_;
    ErrorPtr underlying_;
};

class ImageCacheProtocol {
public:
    virtual ~ImageCacheProtocol() = default;
    virtual TVXImage image(const std::string& key) const = 0;
    virtual void setImage(TVXImage image, const std::string& key, std::size_t cost) = 0;
    virtual void removeImage(const std::string& key) = 0;
    virtual void removeAll() = 0;
};

// 150 entries and 100 MB of decoded pixels at most; the oldest entries leave first. Memory only.
class DefaultImageCache final : public ImageCacheProtocol {
public:
    explicit DefaultImageCache(std::size_t countLimit = 150, std::size_t totalCostLimit = 100 * 1024 * 1024)
        : countLimit_(countLimit), totalCostLimit_(totalCostLimit) {}
    TVXImage image(const std::string& key) const override;
    void setImage(TVXImage image, const std::string& key, std::size_t cost) override;
    void removeImage(const std::string& key) override;
    void removeAll() override;

private:
    struct Entry {
        TVXImage image;
        std::size_t cost;
        std::uint64_t order;
    };
    void evictLocked();
    const std::size_t countLimit_;
    const std::size_t totalCostLimit_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::size_t totalCost_ = 0;
    std::uint64_t next_ = 0;
};

// Bytes of the decoded pixels: width × height (points) × scale² × 4.
std::size_t imageCost(const TVXImage& image);

// The URL cache of the default downloader's session: 10 MB in memory, 50 MB on disk in the folder
// `imageDownloaderCachePath` below the caches directory.
inline constexpr std::size_t imageDownloadMemoryCacheCapacity = 10 * 1024 * 1024;
inline constexpr std::size_t imageDownloadDiskCacheCapacity = 50 * 1024 * 1024;

// The largest result image the default downloader accepts (encoded bytes, after content decoding).
inline constexpr std::size_t maximumImageDownloadBytes = 32 * 1024 * 1024;

class TVXDownloadImageService final : public TVXImageDownloading,
                                      public std::enable_shared_from_this<TVXDownloadImageService> {
public:
    static std::shared_ptr<TVXDownloadImageService> shared();
    static std::shared_ptr<TVXDownloadImageService> make(std::shared_ptr<ImageCacheProtocol> cache = nullptr,
                                                         std::shared_ptr<platform::URLSession> session = nullptr);
    // Joins the retry worker: no retry starts after the service is gone.
    ~TVXDownloadImageService() override;

    platform::Publisher<ImageDownloadResult> download(const std::string& url) override;
    void removeCachedImage(const std::string& url) override { imageCache_->removeImage(url); }
    void clearDownloads() override;
    void clearMemoryCache() override { imageCache_->removeAll(); }
    void clearURLCache() override;

    ImageCacheProtocol& imageCache() { return *imageCache_; }
    platform::URLSession& session() { return *session_; }
    std::size_t activeDownloadCount() const;

private:
    struct DownloadTask;
    TVXDownloadImageService(std::shared_ptr<ImageCacheProtocol> cache, std::shared_ptr<platform::URLSession> session);
    void fetch(const std::string& url, const std::shared_ptr<DownloadTask>& task, int attempt);
    void finished(const std::string& url, const std::shared_ptr<DownloadTask>& task);

    std::shared_ptr<ImageCacheProtocol> imageCache_;
    std::shared_ptr<platform::URLSession> session_;
    std::unique_ptr<platform::SerialQueue> retryQueue_;
    mutable std::mutex activeDownloads_;
    std::map<std::string, std::shared_ptr<DownloadTask>> downloads_;
};

// True for https addresses, and for http ones when the configured service address is itself http.
bool isDownloadableAddress(const std::string& url);

// The liveness answer's result images (delivered on the main queue; at once, on the calling
// thread, with none when the address is absent or empty).
void downloadImage1(const TVXLivenessResponse& response, std::function<void(TVXImage)> completion);
void downloadImage2(const TVXLivenessResponse& response, std::function<void(TVXImage)> completion);
void downloadBothImages(const TVXLivenessResponse& response, std::function<void(TVXImage, TVXImage)> completion);

}  // namespace tvx
