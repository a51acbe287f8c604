// Result images from the service double: one download per address, the memory cache, retries,
// cancellation, unusable addresses, and the liveness answer's and error's image fetches.

#include "service_fixture.h"

#include "hostile_server.h"

#include "network/image_download.h"
#include "network/image_view.h"
#include "network/usecases.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queues.h"
#include "platform/ui/ui_image.h"
#include "testkit/virtual_time.h"

using namespace tvx;
using namespace tvx::testing;
using Case = ImageDownloadResult::Case;
using ErrorKind = ImageDownloadError::Kind;

namespace {

// Records every value a stream publishes.
struct Recorder {
    // Guards values; cv is signalled on every published value.
    std::mutex m;
    std::condition_variable cv;
    std::vector<ImageDownloadResult> values;
    // Keeps the sink subscribed for as long as the Recorder lives.
    platform::AnyCancellable subscription;

    // Values can arrive during the sink call itself. The cached test reads last() straight after
    // construction and relies on this.
    explicit Recorder(const platform::Publisher<ImageDownloadResult>& stream) {
        subscription = stream.sink([this](const ImageDownloadResult& v) {
            std::lock_guard<std::mutex> lock(m);
            values.push_back(v);
            cv.notify_all();
        });
    }
    // Returns true once the newest value is no longer loading, and false when the bound runs out.
    // Because the predicate is checked under the lock, values published before the wait still
    // count.
    bool waitFinal(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, bound, [&] { return !values.empty() && values.back().kind != Case::loading; });
    }
    // Requires at least one recorded value, because back() on an empty vector is not allowed.
    ImageDownloadResult last() {
        std::lock_guard<std::mutex> lock(m);
        return values.back();
    }
    std::size_t size() {
        std::lock_guard<std::mutex> lock(m);
        return values.size();
    }
};

// Counts log entries whose "path" equals the given path exactly. Each match adds one, since the
// bool converts to 1.
std::size_t requestsOf(const Json& log, const std::string& path) {
    std::size_t n = 0;
    for (const auto& e : log) n += e["path"] == path;
    return n;
}

}  // namespace

class ImageDownloads : public ServiceDoubleTest {
protected:
    void SetUp() override {
        ServiceDoubleTest::SetUp();
        // Virtual time is installed before the download service is made, and TearDown undoes this
        // in reverse order: the service is dropped first, then real time is restored.
        clock = testkit::installVirtualTime();
        downloads = TVXDownloadImageService::make();
    }
    void TearDown() override {
        downloads.reset();
        testkit::restoreRealTime();
        ServiceDoubleTest::TearDown();
    }
    // Moves virtual time until the stream ends (the retry waits 0.5 s of it).
    bool finish(Recorder& r) {
        // Runs at most 100 rounds, each waiting 50 ms of real time and then advancing the clock by
        // 0.25 s. That allows about 5 s real and 25 s virtual in total, so the 0.5 s retry wait
        // passes within two rounds.
        for (int i = 0; i < 100; ++i) {
            if (r.waitFinal(std::chrono::milliseconds(50))) return true;
            clock->advance(platform::seconds(0.25));
        }
        return false;
    }

    std::shared_ptr<platform::VirtualClock> clock;
    std::shared_ptr<TVXDownloadImageService> downloads;
};

TEST_F(ImageDownloads, DownloadsOnceAndServesTheCache) {
    const std::string url = double_->url("/images/video_face.jpg");
    Recorder first(downloads->download(url));
    Recorder second(downloads->download(url));  // while the first runs: no second request
    ASSERT_TRUE(finish(first));
    ASSERT_TRUE(finish(second));
    EXPECT_EQ(first.last().kind, Case::success);
    EXPECT_EQ(second.last().kind, Case::success);
    // Both subscribers get the same image object from the single request.
    EXPECT_EQ(first.last().image, second.last().image);
    Recorder cached(downloads->download(url));
    EXPECT_EQ(cached.last().image, first.last().image);
    EXPECT_EQ(requestsOf(log(), "/images/video_face.jpg"), 1u);
    EXPECT_EQ(downloads->activeDownloadCount(), 0u);
    // The cost is four bytes per pixel; for example, a 100 × 100 image costs 40 000.
    EXPECT_EQ(imageCost(first.last().image), static_cast<std::size_t>(first.last().image->size().width *
                                                                        first.last().image->size().height * 4));
}

TEST_F(ImageDownloads, OutcomesTable) {
    struct Row {
        const char* name;
        Json script;
        Case final;
        std::optional<ErrorKind> error;
        std::size_t requests;
    };
    // Each script is the double's reply plan for the image path. The "times" field limits how many
    // requests the entry applies to, so a single drop is followed by the real image.
    const Row rows[] = {
        {"network error then image", Json::array({Json{{"drop", true}, {"times", 1}}}), Case::success, {}, 2},
        {"two network errors", Json{{"drop", true}}, Case::failure, ErrorKind::networkError, 2},
        {"empty answer twice", Json{{"empty", true}}, Case::failure, ErrorKind::invalidImageData, 2},
        {"html error page", Json{{"status", 404}, {"preset", "html"}}, Case::failure, ErrorKind::invalidImageData, 1},
    };
    int n = 0;
    for (const auto& row : rows) {
        const std::string path = "/images/public_face.jpg";
        double_->reset();
        double_->setScenario(Json{{path, row.script}});
        downloads->clearMemoryCache();
        // The changing query parameter, together with the cleared cache, gives every row a fresh
        // address. This keeps a cached or in-flight result from an earlier row from answering this
        // one.
        Recorder r(downloads->download(double_->url(path) + "?n=" + std::to_string(n++)));
        ASSERT_TRUE(finish(r)) << row.name;
        EXPECT_EQ(r.values.front().kind, Case::loading) << row.name;
        EXPECT_EQ(r.last().kind, row.final) << row.name;
        if (row.error) {
            EXPECT_EQ(ImageDownloadError::kindOf(r.last().error), row.error) << row.name;
        }
        // A dropped keep-alive connection may be retried once by the transport itself.
        EXPECT_GE(requestsOf(log(), path), row.requests) << row.name;
        EXPECT_LE(requestsOf(log(), path), row.requests + 1) << row.name;
    }
}

TEST_F(ImageDownloads, ARedirectIsFollowedOnlyWithinTheImagesOrigin) {
    const Bytes picture = readFile(doubleImage("video_face.jpg"));
    const std::string jpeg(picture.begin(), picture.end());
    auto serve = [jpeg](int fd) {
        HostileServer::sendAll(fd, HostileServer::reply(200, jpeg, "Content-Type: image/jpeg\r\n"));
    };
    HostileServer elsewhere([serve](HostileServer&, int fd, const std::string&) { serve(fd); });
    HostileServer origin([&](HostileServer&, int fd, const std::string& request) {
        // rfind at position 0 tests whether the request line starts with that method and path.
        if (request.rfind("GET /away ", 0) == 0) {
            HostileServer::sendAll(fd, HostileServer::reply(302, "moved", "Location: " + elsewhere.url("/face.jpg") + "\r\n"));
        } else if (request.rfind("GET /near ", 0) == 0) {
            HostileServer::sendAll(fd, HostileServer::reply(302, "moved", "Location: /face.jpg\r\n"));
        } else {
            serve(fd);
        }
    });
    // The redirect points to another port, so the download fails and the other server is never
    // contacted.
    Recorder away(downloads->download(origin.url("/away")));
    ASSERT_TRUE(finish(away));
    EXPECT_EQ(away.last().kind, Case::failure);
    EXPECT_TRUE(elsewhere.requests().empty());

    // A relative Location resolves against the same origin, so it is followed.
    Recorder near(downloads->download(origin.url("/near")));
    ASSERT_TRUE(finish(near));
    EXPECT_EQ(near.last().kind, Case::success);
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(ImageDownloads, UnusableAddressesAndCancellation) {
    // Every unusable address publishes exactly one value, invalidURL, with no loading value before
    // it.
    for (const char* bad : {"", "not a url", "file:///etc/passwd", "ftp://127.0.0.1/x.jpg", "https://"}) {
        Recorder r(downloads->download(bad));
        ASSERT_EQ(r.size(), 1u) << bad;
        EXPECT_EQ(ImageDownloadError::kindOf(r.last().error), ErrorKind::invalidURL) << bad;
    }
    // http is accepted only because the configured service address is http.
    service().setConfiguration(service().applyBaseURL(std::string("https://127.0.0.1:1")));
    Recorder plain(downloads->download(double_->url("/images/video_face.jpg")));
    EXPECT_EQ(ImageDownloadError::kindOf(plain.last().error), ErrorKind::invalidURL);
    service().setConfiguration(service().applyBaseURL(double_->baseURL()));

    // The images are held: both downloads are still in flight when they are cleared.
    double_->setScenario(Json{{"/images", Json{{"hold", "images"}}}});
    Recorder a(downloads->download(double_->url("/images/video_face.jpg")));
    Recorder b(downloads->download(double_->url("/images/compared_face.jpg")));
    downloads->clearDownloads();
    ASSERT_TRUE(a.waitFinal());
    ASSERT_TRUE(b.waitFinal());
    EXPECT_EQ(ImageDownloadError::kindOf(a.last().error), ErrorKind::cancelled);
    EXPECT_EQ(ImageDownloadError::kindOf(b.last().error), ErrorKind::cancelled);
    double_->release("images");
    EXPECT_EQ(downloads->activeDownloadCount(), 0u);
    // Nothing is published after the cancellation, and nothing is retried.
    clock->advance(platform::seconds(5));
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(b.size(), 2u);
}

TEST_F(ImageDownloads, LivenessErrorImagesRetryAMissingImage) {
    // The first three requests get an empty 404 and the fourth is served, so one download with
    // three retries brings the image.
    double_->setScenario(Json{{"/images/video_face.jpg", Json::array({Json{{"status", 404}, {"empty", true}, {"times", 3}}})}});
    TVXLivenessError error(std::string("401"), std::string("not live"), std::nullopt,
                           double_->url("/images/video_face.jpg"), std::string(""), false, std::nullopt, std::nullopt);
    bool done = false;
    TVXImage video, compared;
    error.downloadImages([&](TVXImage v, TVXImage c) {
        done = true;
        video = v;
        compared = c;
    });
    // Pumps the main queue and advances its time, for at most 200 rounds, until the callback runs.
    for (int i = 0; i < 200 && !done; ++i) {
        platform::MainQueue::shared().runUntil([&] { return done; }, std::chrono::milliseconds(20));
        platform::MainQueue::shared().advance(platform::seconds(0.25));
    }
    ASSERT_TRUE(done);
    EXPECT_TRUE(video);
    // The compared address is an empty string, so no compared image comes back.
    EXPECT_FALSE(compared);
    EXPECT_EQ(requestsOf(log(), "/images/video_face.jpg"), 4u);

    bool empty = false;
    // With no addresses at all, the callback still goes through the main queue; it is delivered
    // only when the queue is drained.
    TVXLivenessError(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt)
        .downloadImages([&](TVXImage v, TVXImage c) { empty = !v && !c; });
    EXPECT_FALSE(empty);  // on the main queue, not at once
    platform::MainQueue::shared().drain();
    EXPECT_TRUE(empty);
}

TEST_F(ImageDownloads, ImageViewShowsThePlaceholderThenTheImageOfItsCurrentAddress) {
    auto view = std::make_shared<platform::UIImageView>();
    auto placeholder = TVXImage(platform::UIImage::filled(2, 2, platform::UIColor(0, 0, 0, 1)));
    std::vector<bool> outcomes;
    // The first image is held until the second has been shown.
    double_->setScenario(Json{{"/images/video_face.jpg", Json{{"hold", "first"}}}});
    setImage(view, double_->url("/images/video_face.jpg"), placeholder, 0.3, [&](Result<TVXImage> r) { outcomes.push_back(r.ok()); });
    EXPECT_EQ(view->image, placeholder);
    // A newer address replaces the first: the first one's values are ignored.
    setImage(view, double_->url("/images/compared_face.jpg"), placeholder, 0, [&](Result<TVXImage> r) { outcomes.push_back(r.ok()); });
    EXPECT_EQ(attachedImageAddress(*view), double_->url("/images/compared_face.jpg"));
    // Waits for the outcome of the second address while the first image is still held.
    ASSERT_TRUE(platform::MainQueue::shared().runUntil([&] { return !outcomes.empty(); }, std::chrono::seconds(20)));
    double_->release("first");
    // Gives the released first download 600 ms to finish. Its late result must neither add an
    // outcome nor replace the image on the view.
    platform::MainQueue::shared().runUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(outcomes, std::vector<bool>{true});
    EXPECT_NE(view->image, placeholder);
    // The view shows the very image the shared cache holds for the second address.
    EXPECT_EQ(view->image, TVXDownloadImageService::shared()->imageCache().image(double_->url("/images/compared_face.jpg")));
}
