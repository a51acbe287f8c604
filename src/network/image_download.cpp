/*
 * Downloads images with an in-memory, cost-bounded cache, one shared network download per address
 * and a single retry. download rejects addresses it will not fetch and answers cache hits at once.
 * Otherwise it joins the running download for the same address, or starts fetch with a new
 * DownloadTask whose subject first holds loading and later one final result. The downloads_ map,
 * guarded by activeDownloads_, and each task's storage mutex are the shared state. finished takes
 * a task out of the map and releases its forwarding subscriptions. The liveness helpers fetch an
 * answer's images, hand them over on the main queue and drop them from the cache.
 */
#include "network/image_download.h"

#include <algorithm>
#include <cctype>

#include "core/image_codec.h"
#include "core/session_context.h"
#include "platform/http/url_cache.h"
#include "platform/ui/ui_image.h"

namespace tvx {

using platform::CurrentValueSubject;
using platform::MainQueue;

// ---- errors ------------------------------------------------------------------------------------------

ErrorPtr ImageDownloadError::networkError(ErrorPtr underlying) {
    // With no underlying error the text ends after "Network error: ".
    std::string text = "Network error: " + (underlying ? underlying->description() : std::string());
    return std::make_shared<const ImageDownloadError>(Kind::networkError, std::move(text), std::move(underlying));
}
ErrorPtr ImageDownloadError::invalidURL() {
    return std::make_shared<const ImageDownloadError>(Kind::invalidURL, "Invalid URL provided");
}
ErrorPtr ImageDownloadError::invalidImageData() {
    return std::make_shared<const ImageDownloadError>(Kind::invalidImageData, "Unable to create image from data");
}
ErrorPtr ImageDownloadError::cancelled() {
    return std::make_shared<const ImageDownloadError>(Kind::cancelled, "Download was cancelled");
}
std::optional<ImageDownloadError::Kind> ImageDownloadError::kindOf(const ErrorPtr& error) {
    // Errors of any other type give none, so callers can tell download errors apart from the rest.
    auto e = std::dynamic_pointer_cast<const ImageDownloadError>(error);
    if (!e) return std::nullopt;
    return e->kind();
}

// ---- memory cache -----------------------------------------------------------------------------------------

TVXImage DefaultImageCache::image(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.image;
}

void DefaultImageCache::setImage(TVXImage image, const std::string& key, std::size_t cost) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The replaced entry's cost is taken off first, so the total never counts one key twice.
    if (auto it = entries_.find(key); it != entries_.end()) {
        totalCost_ -= it->second.cost;
        entries_.erase(it);
    }
    // next_ stamps insertion order; a replaced key becomes the newest. image() never updates the
    // stamp, so eviction removes the oldest insertion, not the least used.
    entries_[key] = Entry{std::move(image), cost, next_++};
    totalCost_ += cost;
    evictLocked();
}

void DefaultImageCache::evictLocked() {
    // Each pass scans every entry for the lowest stamp. An image whose own cost is above
    // totalCostLimit_ empties the cache, itself included, because the total stays above the limit
    // until it goes too.
    while (!entries_.empty() && (entries_.size() > countLimit_ || totalCost_ > totalCostLimit_)) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
        totalCost_ -= oldest->second.cost;
        entries_.erase(oldest);
    }
}

void DefaultImageCache::removeImage(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) {
        totalCost_ -= it->second.cost;
        entries_.erase(it);
    }
}

void DefaultImageCache::removeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    totalCost_ = 0;
}

std::size_t imageCost(const TVXImage& image) {
    if (!image) return 0;
    auto size = image->size();
    double scale = image->scale();
    // Four bytes per pixel at the image's scale: 100 by 50 points at scale 2 costs 100*50*2*2*4 =
    // 80000.
    return static_cast<std::size_t>(size.width * size.height * scale * scale * 4);
}

// ---- addresses -------------------------------------------------------------------------------------------

namespace {
std::string lowerScheme(const std::string& url) {
    // A scheme is recognized only before "://", so "mailto:x" gives an empty scheme.
    auto colon = url.find("://");
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme;
}

bool hasHost(const std::string& url) {
    auto start = url.find("://");
    if (start == std::string::npos) return false;
    start += 3;
    auto end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    if (authority.empty() || authority[0] == ':') return false;
    // The whole address is checked: any control byte, space or non-ASCII byte refuses it.
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    return true;
}

bool serviceUsesPlainHTTP() {
    auto session = TVXSession::current();
    auto network = session ? session->network() : nullptr;
    if (network) {
        auto c = network->configuration();
        // Plain http is accepted only when one configured service base address, or the standalone
        // liveness base, itself uses http.
        for (const auto* config : {&c.coreConfig, &c.ocrConfig, &c.livenessConfig, &c.nfcConfig, &c.qrCodeConfig}) {
            if (*config && (*config)->baseURL && lowerScheme(*(*config)->baseURL) == "http") return true;
        }
    }
    return lowerScheme(standaloneLivenessBaseURL()) == "http";
}
}  // namespace

bool isDownloadableAddress(const std::string& url) {
    if (url.empty() || !hasHost(url)) return false;
    std::string scheme = lowerScheme(url);
    if (scheme == "https") return true;
    // Any scheme other than https and http, such as file or ftp, is refused.
    return scheme == "http" && serviceUsesPlainHTTP();
}

// ---- downloads -------------------------------------------------------------------------------------------------

struct TVXDownloadImageService::DownloadTask {
    std::shared_ptr<CurrentValueSubject<ImageDownloadResult>> observable =
        std::make_shared<CurrentValueSubject<ImageDownloadResult>>(ImageDownloadResult::loading());
    std::mutex storage;
    std::shared_ptr<platform::URLSessionDataTask> urlSessionTask;
    bool cancelled = false;
    // Forwarding subscriptions of second callers, released when this download finishes.
    std::vector<platform::AnyCancellable> forwards;

    bool isCancelled() {
        std::lock_guard<std::mutex> lock(storage);
        return cancelled;
    }
    void cancel() {
        std::shared_ptr<platform::URLSessionDataTask> running;
        {
            std::lock_guard<std::mutex> lock(storage);
            // A second cancel returns here. The data task is taken out under the lock and
            // cancelled outside it.
            if (cancelled) return;
            cancelled = true;
            running = std::move(urlSessionTask);
        }
        if (running) running->cancel();
        // The cancelled failure is published here, so the data task's completion only calls
        // finished.
        observable->send(ImageDownloadResult::failure(ImageDownloadError::cancelled()));
    }
};

namespace {
platform::Publisher<ImageDownloadResult> streamOf(ImageDownloadResult value) {
    auto subject = std::make_shared<CurrentValueSubject<ImageDownloadResult>>(std::move(value));
    return subject->eraseToAnyPublisher();
}
bool isFinal(const ImageDownloadResult& r) { return r.kind != ImageDownloadResult::Case::loading; }
}  // namespace

std::shared_ptr<TVXDownloadImageService> TVXDownloadImageService::shared() {
    // Created once, on first use, by the function-local static.
    static std::shared_ptr<TVXDownloadImageService> service = make();
    return service;
}

std::shared_ptr<TVXDownloadImageService> TVXDownloadImageService::make(std::shared_ptr<ImageCacheProtocol> cache,
                                                                       std::shared_ptr<platform::URLSession> session) {
    if (!cache) cache = std::make_shared<DefaultImageCache>();
    if (!session) {
        platform::URLSessionConfiguration configuration;
        configuration.httpMaximumConnectionsPerHost = 5;
        configuration.timeoutIntervalForRequest = 30;
        configuration.timeoutIntervalForResource = 60;
        configuration.maximumReplyBytes = maximumImageDownloadBytes;
        configuration.urlCache = std::make_shared<platform::URLCache>(
            imageDownloadMemoryCacheCapacity, imageDownloadDiskCacheCapacity, imageDownloaderCachePath);
        session = platform::URLSession::make(configuration, "com.tvx.imagedownloader");
    }
    // The service is owned by a shared_ptr from the start, which fetch's weak_from_this relies on.
    return std::shared_ptr<TVXDownloadImageService>(new TVXDownloadImageService(std::move(cache), std::move(session)));
}

TVXDownloadImageService::TVXDownloadImageService(std::shared_ptr<ImageCacheProtocol> cache,
                                                 std::shared_ptr<platform::URLSession> session)
    : imageCache_(std::move(cache)),
      session_(std::move(session)),
      retryQueue_(std::make_unique<platform::SerialQueue>("com.tvx.imagedownloader.retry")) {}

TVXDownloadImageService::~TVXDownloadImageService() {
    // Stops and joins the retry worker first, while what a waiting retry would use is still there.
    retryQueue_.reset();
}

std::size_t TVXDownloadImageService::activeDownloadCount() const {
    std::lock_guard<std::mutex> lock(activeDownloads_);
    return downloads_.size();
}

platform::Publisher<ImageDownloadResult> TVXDownloadImageService::download(const std::string& url) {
    if (!isDownloadableAddress(url)) return streamOf(ImageDownloadResult::failure(ImageDownloadError::invalidURL()));
    // A cache hit is a stream holding only its success value, with no loading state before it.
    if (auto image = imageCache_->image(url)) return streamOf(ImageDownloadResult::success(image));

    auto task = std::make_shared<DownloadTask>();
    std::shared_ptr<DownloadTask> active;
    {
        std::lock_guard<std::mutex> lock(activeDownloads_);
        auto it = downloads_.find(url);
        if (it != downloads_.end()) {
            active = it->second;
        } else {
            downloads_.emplace(url, task);
        }
    }
    if (active) {
        // A second window on the running download: its values, until it finishes.
        task->observable->send(active->observable->value());
        // Holds the second stream until the source finishes (the subscription is released then).
        auto target = task->observable;
        auto subscription = active->observable->sink([target](const ImageDownloadResult& value) { target->send(value); });
        std::lock_guard<std::mutex> lock(active->storage);
        // This check uses the storage lock that finished takes to swap out forwards. A
        // subscription is therefore either released by finished or, when the source has already
        // ended, dropped at the end of this scope.
        if (!isFinal(active->observable->value())) active->forwards.push_back(std::move(subscription));
        return task->observable->eraseToAnyPublisher();
    }
    fetch(url, task, 0);
    return task->observable->eraseToAnyPublisher();
}

void TVXDownloadImageService::finished(const std::string& url, const std::shared_ptr<DownloadTask>& task) {
    {
        std::lock_guard<std::mutex> lock(activeDownloads_);
        auto it = downloads_.find(url);
        // Only this task's own entry is erased; after clearDownloads a newer download for the same
        // address may occupy the key.
        if (it != downloads_.end() && it->second == task) downloads_.erase(it);
    }
    // The swapped-out subscriptions are destroyed after the lock is released.
    std::vector<platform::AnyCancellable> released;
    {
        std::lock_guard<std::mutex> lock(task->storage);
        released.swap(task->forwards);
        task->urlSessionTask.reset();
    }
}

void TVXDownloadImageService::fetch(const std::string& url, const std::shared_ptr<DownloadTask>& task, int attempt) {
    std::weak_ptr<TVXDownloadImageService> weak = weak_from_this();
    // Attempt 0 schedules one retry 0.5 s later and attempt 1 publishes the failure, so an address
    // gets at most two requests.
    auto retryOrFail = [weak, url, task, attempt](ErrorPtr finalError) {
        auto self = weak.lock();
        if (!self) return;
        if (attempt == 0) {
            // The retry never holds the service: were it the last owner, the service would go on
            // its own retry worker, which then could not be joined. The destructor joins that
            // worker, so the service outlives the retry.
            auto* service = self.get();
            self->retryQueue_->asyncAfter(platform::seconds(0.5), [service, weak, url, task] {
                if (weak.expired() || task->isCancelled()) return;
                service->fetch(url, task, 1);
            });
            return;
        }
        task->observable->send(ImageDownloadResult::failure(std::move(finalError)));
        self->finished(url, task);
    };
    auto dataTask = session_->dataTask(url, [weak, url, task, retryOrFail](platform::URLTaskResult r) {
        auto self = weak.lock();
        if (!self) return;
        if (task->isCancelled()) {
            // The cancellation has published its failure; nothing more, and no retry.
            self->finished(url, task);
            return;
        }
        if (r.error) {
            auto code = std::dynamic_pointer_cast<const platform::URLError>(r.error);
            // A cancelled request (from cancel) ends without publishing; its failure is already
            // out.
            if (code && code->code() == platform::URLError::cancelled) {
                self->finished(url, task);
                return;
            }
            retryOrFail(ImageDownloadError::networkError(r.error));
            return;
        }
        // An empty body is retried like a network error.
        if (!r.data || r.data->empty()) {
            retryOrFail(ImageDownloadError::invalidImageData());
            return;
        }
        // Data that does not decode fails at once without a retry; a decoded image is cached with
        // its pixel cost before being published.
        if (auto image = imageFromData(*r.data)) {
            self->imageCache_->setImage(image, url, imageCost(image));
            task->observable->send(ImageDownloadResult::success(image));
        } else {
            task->observable->send(ImageDownloadResult::failure(ImageDownloadError::invalidImageData()));
        }
        self->finished(url, task);
    });
    {
        std::lock_guard<std::mutex> lock(task->storage);
        // When a cancel won the race, this data task is never stored or resumed.
        if (task->cancelled) return;
        task->urlSessionTask = dataTask;
    }
    dataTask->resume();
}

void TVXDownloadImageService::clearURLCache() {
    // Clears only the HTTP response cache, not the memory image cache.
    if (const auto& cache = session_->configuration().urlCache) cache->removeAllCachedResponses();
}

void TVXDownloadImageService::clearDownloads() {
    std::map<std::string, std::shared_ptr<DownloadTask>> snapshot;
    {
        std::lock_guard<std::mutex> lock(activeDownloads_);
        // The map is swapped out under the lock; each task is then cancelled outside it,
        // publishing its cancelled failure.
        snapshot.swap(downloads_);
    }
    for (auto& [url, task] : snapshot) task->cancel();
}

// ---- the liveness answer's images --------------------------------------------------------------------------------

namespace {
void downloadOne(const std::optional<std::string>& address, std::function<void(TVXImage)> completion) {
    // A missing or empty address completes at once with no image, on the calling thread.
    if (!address || address->empty()) {
        completion(nullptr);
        return;
    }
    auto service = TVXDownloadImageService::shared();
    // The sink captures holder, which keeps its own subscription alive until holder->cancel()
    // below breaks the cycle.
    auto holder = std::make_shared<platform::AnyCancellable>();
    auto done = std::make_shared<bool>(false);
    std::string url = *address;
    *holder = service->download(url).sink([holder, done, url, completion, service](const ImageDownloadResult& value) {
        if (!isFinal(value)) return;
        MainQueue::shared().async([holder, done, url, completion, service, value] {
            // done keeps completion to a single call should more than one final value arrive.
            if (*done) return;
            *done = true;
            if (value.kind == ImageDownloadResult::Case::success) {
                // A delivered liveness image is taken out of the memory cache, so it is not kept
                // there.
                service->removeCachedImage(url);
                completion(value.image);
            } else {
                completion(nullptr);
            }
            holder->cancel();
        });
    });
}
}  // namespace

void downloadImage1(const TVXLivenessResponse& response, std::function<void(TVXImage)> completion) {
    downloadOne(response.videoFaceUrl, std::move(completion));
}

void downloadImage2(const TVXLivenessResponse& response, std::function<void(TVXImage)> completion) {
    downloadOne(response.comparedFaceUrl, std::move(completion));
}

void downloadBothImages(const TVXLivenessResponse& response, std::function<void(TVXImage, TVXImage)> completion) {
    struct Slots {
        std::mutex m;
        TVXImage first, second;
        int pending = 2;
    };
    auto slots = std::make_shared<Slots>();
    // Each download fills its slot; whichever arrives second sees pending reach zero and posts the
    // completion. A missing address completes at once, e.g. taking pending from 2 to 1.
    auto leave = [slots, completion](int which, TVXImage image) {
        bool last;
        {
            std::lock_guard<std::mutex> lock(slots->m);
            (which == 0 ? slots->first : slots->second) = std::move(image);
            last = --slots->pending == 0;
        }
        if (last) MainQueue::shared().async([slots, completion] { completion(slots->first, slots->second); });
    };
    downloadOne(response.videoFaceUrl, [leave](TVXImage image) { leave(0, std::move(image)); });
    downloadOne(response.comparedFaceUrl, [leave](TVXImage image) { leave(1, std::move(image)); });
}

}  // namespace tvx
