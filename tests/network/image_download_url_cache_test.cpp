// The image downloader's URL cache against the service double serving images with cache headers:
// what a later fetch of an address (after its decoded image left the memory image cache) asks
// the server, stale answers revalidated with 304s, the disk part found by a downloader in a new
// process, damaged entries read as misses, private files, and clearAllData emptying it.

#include "service_fixture.h"

#include "hostile_server.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <future>

#include "core/environment.h"
#include "core/session_services.h"
#include "network/image_download.h"
#include "platform/crypto/digest.h"
#include "platform/foundation/files.h"
#include "platform/http/url_cache.h"
#include "platform/ui/ui_image.h"
#include "services/save_file_service.h"
#include "tests/platform/foundation/temp_folder.h"

extern char** environ;

using namespace tvx;
using namespace tvx::testing;
using Case = ImageDownloadResult::Case;
namespace fs = std::filesystem;

namespace {

constexpr const char* kImagePath = "/images/video_face.jpg";
// Set for the child process of ANewDownloaderInANewProcessFindsTheDiskEntry.
constexpr const char* kChildCaches = "TVX_URL_CACHE_CHILD_CACHES";
constexpr const char* kChildAddress = "TVX_URL_CACHE_CHILD_ADDRESS";
constexpr const char* kChildService = "TVX_URL_CACHE_CHILD_SERVICE";

// The final value of one download.
ImageDownloadResult fetch(TVXDownloadImageService& downloads, const std::string& url) {
    std::promise<ImageDownloadResult> done;
    auto outcome = done.get_future();
    std::atomic<bool> set{false};
    auto subscription = downloads.download(url).sink([&](const ImageDownloadResult& value) {
        if (value.kind != Case::loading && !set.exchange(true)) done.set_value(value);
    });
    if (outcome.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        return ImageDownloadResult::failure(std::make_shared<const Error>("no outcome"));
    }
    // The completion that published the outcome has also left the active downloads, so the next
    // call starts a download of its own.
    downloads.session().delegateQueue().sync([] {});
    return outcome.get();
}

// The requests the double received for the image, in order.
std::vector<Json> imageRequests(const Json& log) {
    std::vector<Json> out;
    for (const auto& e : log) {
        if (e["path"] == kImagePath) out.push_back(e);
    }
    return out;
}

std::string validatorsOf(const Json& request) {
    std::string out;
    for (const char* name : {"if-none-match", "if-modified-since"}) {
        if (request["headers"].contains(name)) out += std::string(out.empty() ? "" : " ") + name;
    }
    return out;
}

}  // namespace

class ImageDownloadURLCache : public ServiceDoubleTest {
protected:
    void SetUp() override {
        ServiceDoubleTest::SetUp();
        fs::create_directories(folder.path / "tmp");
        files->setCachesDirectory(folder.path / "caches");
        files->setTemporaryDirectory(folder.path / "tmp");
        downloads = TVXDownloadImageService::make();
    }
    void TearDown() override {
        downloads.reset();
        files->setCachesDirectory(std::nullopt);
        files->setTemporaryDirectory(std::nullopt);
        ServiceDoubleTest::TearDown();
    }
    fs::path cacheFolder() const { return folder.path / "caches" / imageDownloaderCachePath; }
    fs::path entryOf(const std::string& url) const { return cacheFolder() / platform::toHex(platform::sha256(platform::bytesOf(url))); }
    // An image the double serves with these answer headers (304 to matching validators).
    std::string serve(Json headers, const std::string& query = "") {
        double_->setScenario(Json{{kImagePath, Json{{"headers", std::move(headers)}, {"conditional", true}}}});
        return double_->url(kImagePath) + query;
    }
    // A later fetch of the address, as after the liveness answer's download dropped its image.
    ImageDownloadResult refetch(const std::string& url) {
        downloads->removeCachedImage(url);
        return fetch(*downloads, url);
    }

    TempFolder folder;
    std::shared_ptr<platform::FileManager> files = platform::FileManager::shared();
    std::shared_ptr<TVXDownloadImageService> downloads;
};

TEST_F(ImageDownloadURLCache, TheDefaultSessionCarriesTheCacheOfItsPart) {
    const auto& cache = downloads->session().configuration().urlCache;
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->memoryCapacity(), 10485760u);
    EXPECT_EQ(cache->diskCapacity(), 52428800u);
    EXPECT_EQ(cache->diskDirectory(), folder.path / "caches" / "TVXImageDownloader");
    // Nothing on disk before something is stored.
    EXPECT_FALSE(fs::exists(cacheFolder()));
}

// Three fetches of one address: what reaches the server by the answer's cache headers.
TEST_F(ImageDownloadURLCache, CacheHeadersDecideWhatLaterFetchesAsk) {
    // An IMF-fixdate an hour ahead (1 January 1970 was a Thursday).
    const platform::Date inAnHour = platform::Date::now().addingSeconds(3600);
    const char* days[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    const std::string expires = std::string(days[(inAnHour.unixMicroseconds() / 86400000000LL) % 7]) + ", " +
                                platform::DateFormat("dd MMM yyyy HH:mm:ss 'GMT'").format(inAnHour);
    struct Row {
        const char* name;
        Json headers;
        std::size_t requests;
        const char* validators;  // on the later requests
        int laterStatus;
    };
    const Row rows[] = {
        {"max-age", Json{{"Cache-Control", "max-age=3600"}}, 1, "", 0},
        {"Expires ahead", Json{{"Expires", expires}}, 1, "", 0},
        {"no-store", Json{{"Cache-Control", "no-store, max-age=3600"}, {"ETag", "\"v1\""}}, 3, "", 200},
        {"no cache headers", Json::object(), 3, "", 200},
        {"Vary: *", Json{{"Cache-Control", "max-age=3600"}, {"Vary", "*"}}, 3, "", 200},
        {"stale with ETag", Json{{"Cache-Control", "max-age=0"}, {"ETag", "\"v1\""}}, 3, "if-none-match", 304},
        {"no-cache with Last-Modified", Json{{"Cache-Control", "no-cache"}, {"Last-Modified", "Mon, 07 Dec 2026 10:00:00 GMT"}},
         3, "if-modified-since", 304},
    };
    int n = 0;
    for (const auto& row : rows) {
        double_->reset();
        const std::string url = serve(row.headers, "?row=" + std::to_string(n++));
        auto first = fetch(*downloads, url);
        ASSERT_EQ(first.kind, Case::success) << row.name;
        for (int i = 0; i < 2; ++i) {
            auto later = refetch(url);
            ASSERT_EQ(later.kind, Case::success) << row.name;
            EXPECT_EQ(later.image->size().width, first.image->size().width) << row.name;
            EXPECT_EQ(later.image->size().height, first.image->size().height) << row.name;
        }
        auto requests = imageRequests(log());
        ASSERT_EQ(requests.size(), row.requests) << row.name;
        EXPECT_EQ(validatorsOf(requests[0]), "") << row.name;
        for (std::size_t i = 1; i < requests.size(); ++i) {
            EXPECT_EQ(validatorsOf(requests[i]), row.validators) << row.name;
            EXPECT_EQ(requests[i]["reply"]["status"], row.laterStatus) << row.name;
        }
    }
}

TEST_F(ImageDownloadURLCache, AnAnswerStaysFreshForItsMaxAgeThenIsRevalidated) {
    std::atomic<std::int64_t> now{platform::Date::now().unixMicroseconds()};
    platform::URLSessionConfiguration configuration = downloads->session().configuration();
    configuration.urlCache = std::make_shared<platform::URLCache>(
        imageDownloadMemoryCacheCapacity, imageDownloadDiskCacheCapacity, imageDownloaderCachePath, files,
        [&now] { return platform::Date::fromUnixMicroseconds(now.load()); });
    auto timed = TVXDownloadImageService::make(nullptr, platform::URLSession::make(configuration));
    const std::string url = serve(Json{{"Cache-Control", "max-age=60"}, {"ETag", "\"v1\""}});
    auto later = [&](double seconds) {
        now += static_cast<std::int64_t>(seconds * 1e6);
        timed->removeCachedImage(url);
        return fetch(*timed, url).kind;
    };
    ASSERT_EQ(later(0), Case::success);
    EXPECT_EQ(later(30), Case::success);
    EXPECT_EQ(imageRequests(log()).size(), 1u);
    EXPECT_EQ(later(32), Case::success);  // 62 s: stale, revalidated, the 304 served from the cache
    auto requests = imageRequests(log());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["headers"]["if-none-match"], "\"v1\"");
    EXPECT_EQ(requests[1]["reply"]["status"], 304);
}

TEST_F(ImageDownloadURLCache, TheDiskPartStaysWithinItsCapacity) {
    // Disk only, 30 000 bytes in shares of 1 500: some 28 entries of the double's image (about
    // 1 050 bytes each, with its headers).
    auto downloaderWith = [&](std::size_t diskCapacity) {
        platform::URLSessionConfiguration configuration = downloads->session().configuration();
        configuration.urlCache = std::make_shared<platform::URLCache>(0, diskCapacity, imageDownloaderCachePath, files);
        return TVXDownloadImageService::make(nullptr, platform::URLSession::make(configuration));
    };
    auto small = downloaderWith(20 * 1500);
    const std::string base = serve(Json{{"Cache-Control", "max-age=3600"}});
    auto address = [&](int i) { return base + "?n=" + std::to_string(i); };
    ASSERT_EQ(fetch(*small, address(0)).kind, Case::success);
    ASSERT_EQ(fetch(*small, address(1)).kind, Case::success);
    // New addresses until the part is full and one answer has to go; the first address, used
    // before each of them, is never the least recently used.
    int i = 2;
    for (; i < 60 && fs::exists(entryOf(address(1))); ++i) {
        small->removeCachedImage(address(0));
        ASSERT_EQ(fetch(*small, address(0)).kind, Case::success);
        ASSERT_EQ(fetch(*small, address(i)).kind, Case::success);
    }
    EXPECT_GT(i, 20);  // at least 20 answers fitted
    EXPECT_FALSE(fs::exists(entryOf(address(1))));
    EXPECT_TRUE(fs::exists(entryOf(address(0))));
    EXPECT_TRUE(fs::exists(entryOf(address(2))));
    EXPECT_TRUE(fs::exists(entryOf(address(i - 1))));
    EXPECT_EQ(imageRequests(log()).size(), static_cast<std::size_t>(i));  // the first one came from the disk
    std::uintmax_t used = 0;
    for (const auto& entry : fs::directory_iterator(cacheFolder())) used += entry.file_size();
    EXPECT_LE(used, 20u * 1500);

    // An answer over a part's share is not stored there.
    auto tiny = downloaderWith(20 * 400);
    const std::string large = base + "?large";
    ASSERT_EQ(fetch(*tiny, large).kind, Case::success);
    EXPECT_FALSE(fs::exists(entryOf(large)));
    tiny->removeCachedImage(large);
    ASSERT_EQ(fetch(*tiny, large).kind, Case::success);
    EXPECT_EQ(imageRequests(log()).size(), static_cast<std::size_t>(i) + 2);
}

TEST_F(ImageDownloadURLCache, TheDiskEntryIsPrivateAndNamedByHash) {
    const std::string url = serve(Json{{"Cache-Control", "max-age=3600"}});
    ASSERT_EQ(fetch(*downloads, url).kind, Case::success);
    ASSERT_TRUE(fs::exists(entryOf(url)));
    EXPECT_EQ(fs::status(cacheFolder()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(entryOf(url)).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(cacheFolder()), fs::directory_iterator()), 1);
}

TEST_F(ImageDownloadURLCache, ADamagedEntryIsAMissForANewDownloader) {
    struct Row {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const Row rows[] = {
        {"cut short", [](Bytes& b) { b.resize(b.size() / 2); }},
        {"a pixel byte changed", [](Bytes& b) { b[b.size() - 100] ^= 0x10; }},
    };
    int n = 0;
    for (const auto& row : rows) {
        double_->reset();
        const std::string url = serve(Json{{"Cache-Control", "max-age=3600"}}, "?damaged=" + std::to_string(n++));
        auto first = fetch(*downloads, url);
        ASSERT_EQ(first.kind, Case::success) << row.name;
        Bytes entry = testkit::readFile(entryOf(url));
        row.damage(entry);
        testkit::writeFile(entryOf(url), entry);
        downloads = TVXDownloadImageService::make();
        auto again = fetch(*downloads, url);
        ASSERT_EQ(again.kind, Case::success) << row.name;
        EXPECT_EQ(imageCost(again.image), imageCost(first.image)) << row.name;
        EXPECT_EQ(imageRequests(log()).size(), 2u) << row.name;  // the damaged entry was not used
        // The answer that replaced it is whole again.
        downloads = TVXDownloadImageService::make();
        EXPECT_EQ(fetch(*downloads, url).kind, Case::success) << row.name;
        EXPECT_EQ(imageRequests(log()).size(), 2u) << row.name;
    }
}

TEST_F(ImageDownloadURLCache, ANewDownloaderInANewProcessFindsTheDiskEntry) {
    const std::string url = serve(Json{{"Cache-Control", "max-age=3600"}});
    ASSERT_EQ(fetch(*downloads, url).kind, Case::success);
    downloads.reset();

    // This test program again, running only the child's case below.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.push_back(std::string(kChildCaches) + "=" + (folder.path / "caches").string());
    environment.push_back(std::string(kChildAddress) + "=" + url);
    environment.push_back(std::string(kChildService) + "=" + double_->baseURL());
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=ImageDownloadURLCacheChild.*";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(imageRequests(log()).size(), 1u);  // the child's image came from the disk entry
}

// Runs only in the child process of the case above.
TEST(ImageDownloadURLCacheChild, FetchesTheImageOfTheDiskEntry) {
    const char* caches = std::getenv(kChildCaches);
    if (!caches) GTEST_SKIP() << "the child process of ANewDownloaderInANewProcessFindsTheDiskEntry";
    platform::FileManager::shared()->setCachesDirectory(fs::path(caches));
    setStandaloneLivenessBaseURL(std::string(std::getenv(kChildService)));  // lets the double's http address in
    auto downloads = TVXDownloadImageService::make();
    auto result = fetch(*downloads, std::getenv(kChildAddress));
    ASSERT_EQ(result.kind, Case::success);
    EXPECT_TRUE(result.image);
}

TEST_F(ImageDownloadURLCache, ClearAllDataEmptiesIt) {
    auto installed = TVXSessionServices::imageDownloads();
    TVXSessionServices::setImageDownloads(downloads);
    const std::string url = serve(Json{{"Cache-Control", "max-age=3600"}});
    ASSERT_EQ(fetch(*downloads, url).kind, Case::success);
    ASSERT_TRUE(fs::exists(entryOf(url)));
    TVXSaveFileService::shared().clearAllData();
    EXPECT_FALSE(fs::exists(cacheFolder()));
    EXPECT_EQ(downloads->session().configuration().urlCache->currentMemoryUsage(), 0u);
    ASSERT_EQ(refetch(url).kind, Case::success);
    EXPECT_EQ(imageRequests(log()).size(), 2u);

    // A folder left by another process goes too, with no downloader made in this one.
    TVXSessionServices::setImageDownloads(nullptr);
    ASSERT_TRUE(fs::exists(entryOf(url)));
    TVXSaveFileService::shared().clearAllData();
    EXPECT_FALSE(fs::exists(cacheFolder()));
    TVXSessionServices::setImageDownloads(installed);
}

TEST_F(ImageDownloadURLCache, EveryCacheControlLineCounts) {
    const Bytes picture = readFile(doubleImage("video_face.jpg"));
    HostileServer server([&](HostileServer&, int fd, const std::string&) {
        HostileServer::sendAll(fd, HostileServer::reply(200, std::string(picture.begin(), picture.end()),
                                                        "Content-Type: image/jpeg\r\nCache-Control: max-age=3600\r\n"
                                                        "Cache-Control: no-store\r\n"));
    });
    const std::string url = server.url("/face.jpg");
    ASSERT_EQ(fetch(*downloads, url).kind, Case::success);
    ASSERT_EQ(refetch(url).kind, Case::success);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(fs::exists(entryOf(url)));
}
