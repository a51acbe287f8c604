// The URL cache and the HTTP caching rules without a network: which answers are stored, when a
// stored one is served, revalidated or left, each part within its capacity (least recently used
// out first, oversized answers kept out), the disk part across cache objects, its private files
// named by hash, and damaged entry files read as misses.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/crypto/digest.h"
#include "platform/http/http_caching.h"
#include "platform/http/url_cache.h"
#include "testkit/files.h"
#include "tests/platform/foundation/temp_folder.h"

using namespace tvx;
using namespace tvx::platform;
namespace fs = std::filesystem;

namespace {

const Date kStart = Date::fromComponents({2026, 12, 15, 12, 0, 0, 0}).value();

// IMF-fixdate, as servers write "Date" and "Expires".
std::string httpDate(Date date) {
    static const char* days[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto c = date.components();
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                  days[(date.unixMicroseconds() / 86400000000LL) % 7], c.day, months[c.month - 1], c.year, c.hour,
                  c.minute, c.second);
    return text;
}

CachedURLResponse answer(const std::string& url, HTTPHeaders headers, std::size_t bodySize = 16, Date at = kStart) {
    CachedURLResponse r;
    r.response = HTTPURLResponse{url, 200, std::move(headers)};
    r.data.assign(bodySize, static_cast<std::uint8_t>(url.size()));
    r.requestTime = at;
    r.responseTime = at;
    return r;
}

URLRequest get(const std::string& url, HTTPHeaders headers = {}) {
    URLRequest request;
    request.url = url;
    request.headers = std::move(headers);
    return request;
}

// A cache over a folder of its own, with a clock the test moves.
struct CacheFixture {
    explicit CacheFixture(std::size_t memory, std::size_t disk) : files(std::make_shared<FileManager>()) {
        files->setCachesDirectory(folder.path);
        cache = make(memory, disk);
    }
    std::unique_ptr<URLCache> make(std::size_t memory, std::size_t disk) {
        return std::make_unique<URLCache>(memory, disk, "Cached", files, [this] { return now; });
    }
    fs::path directory() const { return folder.path / "Cached"; }

    TempFolder folder;
    std::shared_ptr<FileManager> files;
    Date now = kStart;
    std::unique_ptr<URLCache> cache;
};

std::string url(int n) { return "https://images.example/face/" + std::to_string(n) + ".jpg"; }

}  // namespace

TEST(HTTPCaching, WhichAnswersAreStored) {
    struct Row {
        const char* name;
        int status;
        HTTPHeaders headers;
        bool stored;
    };
    const Row rows[] = {
        {"max-age", 200, {{"Cache-Control", "max-age=60"}}, true},
        {"private max-age", 200, {{"Cache-Control", "private, max-age=60"}}, true},
        {"Expires only", 200, {{"Expires", httpDate(kStart.addingSeconds(60))}}, true},
        {"ETag only", 200, {{"ETag", "\"v1\""}}, true},
        {"Last-Modified only", 200, {{"Last-Modified", httpDate(kStart)}}, true},
        {"nothing to go by", 200, {{"Content-Type", "image/jpeg"}}, false},
        {"no-store", 200, {{"Cache-Control", "max-age=60, no-store"}, {"ETag", "\"v1\""}}, false},
        {"NO-STORE in capitals", 200, {{"Cache-Control", "NO-STORE"}}, false},
        {"no-cache with a validator", 200, {{"Cache-Control", "no-cache"}, {"ETag", "\"v1\""}}, true},
        {"no-cache without one", 200, {{"Cache-Control", "no-cache, max-age=60"}}, false},
        {"Vary: *", 200, {{"Cache-Control", "max-age=60"}, {"Vary", "Accept, *"}}, false},
        {"not found", 404, {{"Cache-Control", "max-age=60"}}, false},
        {"partial content", 206, {{"Cache-Control", "max-age=60"}}, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(isStorableResponse(HTTPURLResponse{url(0), row.status, row.headers}), row.stored) << row.name;
    }
    EXPECT_FALSE(requestUsesCache(get(url(0), {{"If-None-Match", "\"mine\""}})));
    EXPECT_FALSE(requestUsesCache(get(url(0), {{"Range", "bytes=0-9"}})));
    EXPECT_FALSE(requestUsesCache(get(url(0), {{"Cache-Control", "no-cache"}})));
    URLRequest post = get(url(0));
    post.httpMethod = "POST";
    EXPECT_FALSE(requestUsesCache(post));
    EXPECT_TRUE(requestUsesCache(get(url(0), {{"Accept", "image/*"}})));
}

TEST(HTTPCaching, CacheControlDirectives) {
    auto d = parseCacheControl(R"(Max-Age=60, no-cache="Set-Cookie, X-A" , private,max-age=5, ext="a\"b")");
    EXPECT_EQ(d.at("max-age"), "60");  // the first occurrence counts
    EXPECT_EQ(d.at("no-cache"), "Set-Cookie, X-A");
    EXPECT_EQ(d.at("private"), std::nullopt);
    EXPECT_EQ(d.at("ext"), "a\"b");
    EXPECT_EQ(d.size(), 4u);
    EXPECT_EQ(parseHTTPDate(httpDate(kStart), kStart), kStart);
    EXPECT_EQ(parseHTTPDate("Tuesday, 15-Dec-26 12:00:00 GMT", kStart), kStart);  // the obsolete forms too
    EXPECT_EQ(parseHTTPDate("Tue Dec 15 12:00:00 2026", kStart), kStart);
    EXPECT_EQ(parseHTTPDate("0", kStart), std::nullopt);
}

TEST(HTTPCaching, DatesAreReadInHTTPsThreeFormsOnly) {
    const Date leapSecond = Date::fromComponents({2016, 12, 31, 23, 59, 59, 0}).value().addingSeconds(1);
    const Date nineteenNinetyFour = Date::fromComponents({1994, 11, 6, 8, 49, 37, 0}).value();
    struct Row {
        const char* text;
        std::optional<Date> date;
    };
    const Row rows[] = {
        {"Tue, 15 Dec 2026 12:00:00 GMT", kStart},
        {"  Tue, 15 Dec 2026 12:00:00 GMT\t", kStart},
        {"Sat, 31 Dec 2016 23:59:60 GMT", leapSecond},
        {"Tuesday, 15-Dec-26 12:00:00 GMT", kStart},
        {"Sunday, 06-Nov-94 08:49:37 GMT", nineteenNinetyFour},
        {"Tue Dec 15 12:00:00 2026", kStart},
        {"Sun Nov  6 08:49:37 1994", nineteenNinetyFour},
        // Not one of them.
        {"20301231", std::nullopt},
        {"0", std::nullopt},
        {"", std::nullopt},
        {"2030-12-31T00:00:00Z", std::nullopt},
        {"15 Dec 2026 12:00:00 GMT", std::nullopt},
        {"Tue, 15 Dec 2026 12:00:00 +0000", std::nullopt},
        {"Tue, 15 Dec 2026 12:00:00 UTC", std::nullopt},
        {"Tue, 15 Dec 2026 12:00 GMT", std::nullopt},
        {"Tue, 15 Dec 26 12:00:00 GMT", std::nullopt},
        {"Tue, 5 Dec 2026 12:00:00 GMT", std::nullopt},
        {"tue, 15 dec 2026 12:00:00 gmt", std::nullopt},
        {"Tue, 15 Dec 2026 12:00:00 GMT x", std::nullopt},
        {"Tue, 30 Feb 2026 12:00:00 GMT", std::nullopt},
        {"Tue, 15 Dec 2026 24:00:00 GMT", std::nullopt},
        {"Tue, 15 Dec 2026 12:60:00 GMT", std::nullopt},
        {"Tues, 15 Dec 2026 12:00:00 GMT", std::nullopt},
        {"Tue, 15-Dec-26 12:00:00 GMT", std::nullopt},
        {"Tuesday, 15-Dec-2026 12:00:00 GMT", std::nullopt},
        {"Tue Dec 15 12:00:00 26", std::nullopt},
        {"Tue Dec 6 12:00:00 2026", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parseHTTPDate(row.text, kStart), row.date) << "\"" << row.text << "\"";
    }
}

// The obsolete form's two-digit year is the latest with those digits that is not more than 50
// years after now; a later one is the most recent past year with them.
TEST(HTTPCaching, ATwoDigitYearIsReadAsAtMostFiftyYearsAhead) {
    const Date in2050 = Date::fromComponents({2050, 6, 1, 0, 0, 0, 0}).value();
    const Date in2090 = Date::fromComponents({2090, 6, 1, 0, 0, 0, 0}).value();
    struct Row {
        Date now;
        const char* text;
        DateComponents date;
    };
    const Row rows[] = {
        {kStart, "Thursday, 01-Jan-71 00:00:00 GMT", {2071, 1, 1, 0, 0, 0, 0}},
        {kStart, "Sunday, 06-Nov-94 08:49:37 GMT", {1994, 11, 6, 8, 49, 37, 0}},
        {kStart, "Saturday, 01-Jan-00 00:00:00 GMT", {2000, 1, 1, 0, 0, 0, 0}},
        {kStart, "Tuesday, 15-Dec-76 12:00:00 GMT", {2076, 12, 15, 12, 0, 0, 0}},     // exactly 50 years ahead
        {kStart, "Wednesday, 15-Dec-76 12:00:01 GMT", {1976, 12, 15, 12, 0, 1, 0}},  // a second more
        {in2050, "Thursday, 31-Dec-99 23:59:59 GMT", {2099, 12, 31, 23, 59, 59, 0}},
        {in2090, "Saturday, 01-Mar-10 00:00:00 GMT", {2110, 3, 1, 0, 0, 0, 0}},
        {in2090, "Friday, 01-Mar-41 00:00:00 GMT", {2041, 3, 1, 0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        auto date = parseHTTPDate(row.text, row.now);
        ASSERT_TRUE(date) << row.text;
        EXPECT_EQ(date->components(), row.date)
            << row.text << " read as " << date->components().year << " in " << row.now.components().year;
    }
}

// An "Expires" in the obsolete form is read as on the answer's receipt, by the cache's clock then:
// its freshness is the same at every later lookup, from memory and from a later cache's disk.
TEST(HTTPCaching, AnObsoleteExpiresIsReadAsOnReceipt) {
    using Use = CacheLookup::Use;
    const Date in2050 = Date::fromComponents({2050, 6, 1, 0, 0, 0, 0}).value();
    struct Row {
        Date received;
        const char* expires;
        Use use;  // at each lookup
    };
    const Row rows[] = {
        {kStart, "Thursday, 01-Jan-71 00:00:00 GMT", Use::stored},
        {kStart, "Sunday, 06-Nov-94 08:49:37 GMT", Use::network},
        {in2050, "Thursday, 31-Dec-99 23:59:59 GMT", Use::stored},
        // Ten seconds past the 50 years on receipt: 1976, also once the cut-off has passed it.
        {kStart, "Tuesday, 15-Dec-76 12:00:10 GMT", Use::network},
        // Ten seconds short of them: 2076, at every lookup.
        {kStart, "Tuesday, 15-Dec-76 11:59:50 GMT", Use::stored},
    };
    for (const auto& row : rows) {
        CacheFixture f(1 << 20, 1 << 20);
        f.now = row.received;
        const std::string address = url(1);
        URLTaskResult result{Bytes(16, 1), HTTPURLResponse{address, 200, {{"Expires", row.expires}}}, nullptr};
        ASSERT_EQ(applyNetworkAnswer(*f.cache, get(address), CacheLookup{}, result, row.received), NetworkAnswerUse::deliver);
        for (double later : {15.0, 60.0, 3600.0}) {
            f.now = row.received.addingSeconds(later);
            EXPECT_EQ(lookUpCachedResponse(*f.cache, get(address)).use, row.use) << row.expires << " at +" << later << " s";
            auto reloaded = f.make(0, 1 << 20);
            EXPECT_EQ(lookUpCachedResponse(*reloaded, get(address)).use, row.use)
                << row.expires << " from the disk at +" << later << " s";
        }
    }
}

// A stored answer delivered without the network says its current age, not the one it came with;
// neither a revalidated one nor the stored entry is given one.
TEST(HTTPCaching, AnAnswerServedWithoutTheNetworkCarriesItsCurrentAge) {
    struct Row {
        const char* name;
        HTTPHeaders headers;
        double elapsed;
        std::optional<std::string> age;
    };
    const Row rows[] = {
        {"resident only", {{"Cache-Control", "max-age=600"}}, 30, "30"},
        {"resident part of a second", {{"Cache-Control", "max-age=600"}}, 30.9, "30"},
        {"with the Age it came with", {{"Cache-Control", "max-age=600"}, {"age", "50"}}, 30, "80"},
        {"an older Date", {{"Cache-Control", "max-age=600"}, {"Date", httpDate(kStart.addingSeconds(-100))}}, 30, "130"},
        {"within Expires", {{"Date", httpDate(kStart)}, {"Expires", httpDate(kStart.addingSeconds(60))}}, 0, "0"},
        {"revalidated", {{"Cache-Control", "max-age=60"}, {"Age", "50"}, {"ETag", "\"v1\""}}, 30, "50"},
        // One value; of a list (as repeated lines also arrive) the first counts, when it is one.
        {"a list of ages", {{"Cache-Control", "max-age=600"}, {"Age", "50, 10"}}, 30, "80"},
        {"a list of ages, the first no number", {{"Cache-Control", "max-age=600"}, {"Age", "soon, 50"}}, 30, "30"},
    };
    int n = 0;
    for (const auto& row : rows) {
        CacheFixture f(1 << 20, 0);
        const std::string address = url(n++);
        URLTaskResult result{Bytes(16, 1), HTTPURLResponse{address, 200, row.headers}, nullptr};
        ASSERT_EQ(applyNetworkAnswer(*f.cache, get(address), CacheLookup{}, result, kStart), NetworkAnswerUse::deliver);
        f.now = kStart.addingSeconds(row.elapsed);
        CacheLookup lookup = lookUpCachedResponse(*f.cache, get(address));
        ASSERT_TRUE(lookup.stored) << row.name;
        EXPECT_EQ(lookup.stored->response.value("Age"), row.age) << row.name;
        const HTTPURLResponse cameWith{address, 200, row.headers};
        EXPECT_EQ(f.cache->cachedResponse(address)->response.value("Age"), cameWith.value("Age")) << row.name;
    }
}

// A stored answer asked for after `elapsed` seconds: served, revalidated, or left to the network.
TEST(HTTPCaching, FreshnessAndRevalidationTable) {
    using Use = CacheLookup::Use;
    const std::string tag = "\"v1\"";
    struct Row {
        const char* name;
        HTTPHeaders headers;
        double elapsed;
        Use use;
        HTTPHeaders request = {};
    };
    const Row rows[] = {
        {"within max-age", {{"Cache-Control", "max-age=60"}}, 59, Use::stored},
        {"past max-age, no validator", {{"Cache-Control", "max-age=60"}}, 61, Use::network},
        {"past max-age, ETag", {{"Cache-Control", "max-age=60"}, {"ETag", tag}}, 61, Use::revalidate},
        {"max-age over Expires", {{"Cache-Control", "max-age=60"}, {"Expires", httpDate(kStart.addingSeconds(600))}}, 90, Use::network},
        {"within Expires", {{"Date", httpDate(kStart)}, {"Expires", httpDate(kStart.addingSeconds(60))}}, 30, Use::stored},
        {"past Expires", {{"Date", httpDate(kStart)}, {"Expires", httpDate(kStart.addingSeconds(60))}, {"ETag", tag}}, 61, Use::revalidate},
        {"Expires before Date", {{"Date", httpDate(kStart)}, {"Expires", httpDate(kStart.addingSeconds(-5))}}, 0, Use::network},
        {"invalid Expires is past", {{"Expires", "0"}, {"ETag", tag}}, 0, Use::revalidate},
        {"Expires not an HTTP date", {{"Expires", "20301231"}}, 0, Use::network},
        {"Expires without its day name", {{"Expires", "15 Dec 2030 12:00:00 GMT"}}, 0, Use::network},
        {"invalid max-age is stale", {{"Cache-Control", "max-age=soon"}, {"ETag", tag}}, 0, Use::revalidate},
        {"Age counts", {{"Cache-Control", "max-age=60"}, {"Age", "50"}, {"ETag", tag}}, 11, Use::revalidate},
        {"Age within", {{"Cache-Control", "max-age=60"}, {"Age", "50"}}, 9, Use::stored},
        {"an old Date counts", {{"Cache-Control", "max-age=60"}, {"Date", httpDate(kStart.addingSeconds(-50))}, {"Last-Modified", httpDate(kStart)}}, 11, Use::revalidate},
        {"no-cache always revalidates", {{"Cache-Control", "no-cache, max-age=600"}, {"ETag", tag}}, 0, Use::revalidate},
        {"ETag only", {{"ETag", tag}}, 0, Use::revalidate},
        {"Vary matches", {{"Cache-Control", "max-age=60"}, {"Vary", "Accept-Language"}}, 1, Use::stored, {{"Accept-Language", "en"}}},
        {"Vary differs", {{"Cache-Control", "max-age=60"}, {"Vary", "Accept-Language"}}, 1, Use::network, {{"Accept-Language", "vi"}}},
        {"Vary, header gone", {{"Cache-Control", "max-age=60"}, {"Vary", "accept-language"}}, 1, Use::network},
        {"caller's own condition", {{"Cache-Control", "max-age=60"}}, 1, Use::network, {{"If-Modified-Since", httpDate(kStart)}}},
    };
    int n = 0;
    for (const auto& row : rows) {
        CacheFixture f(1 << 20, 0);
        const std::string address = url(n++);
        // Stored through the rules, as a session stores an answer to a request in English.
        URLTaskResult result{Bytes(16, 1), HTTPURLResponse{address, 200, row.headers}, nullptr};
        ASSERT_EQ(applyNetworkAnswer(*f.cache, get(address, {{"Accept-Language", "en"}}), CacheLookup{}, result, kStart),
                  NetworkAnswerUse::deliver);
        f.now = kStart.addingSeconds(row.elapsed);
        CacheLookup lookup = lookUpCachedResponse(*f.cache, get(address, row.request));
        EXPECT_EQ(lookup.use, row.use) << row.name;
        EXPECT_EQ(lookup.stored.has_value(), row.use != Use::network) << row.name;
    }
}

TEST(HTTPCaching, A304RefreshesTheStoredAnswerAndAnotherAnswerReplacesIt) {
    CacheFixture f(1 << 20, 0);
    const std::string address = url(1);
    URLTaskResult first{Bytes{1, 2, 3}, HTTPURLResponse{address, 200, {{"Cache-Control", "max-age=60"}, {"ETag", "\"v1\""},
                                                                     {"Content-Length", "3"}, {"X-Old", "a"}}}, nullptr};
    ASSERT_EQ(applyNetworkAnswer(*f.cache, get(address), CacheLookup{}, first, kStart), NetworkAnswerUse::deliver);
    f.now = kStart.addingSeconds(100);
    CacheLookup lookup = lookUpCachedResponse(*f.cache, get(address));
    ASSERT_EQ(lookup.use, CacheLookup::Use::revalidate);
    URLRequest conditional = get(address);
    addValidators(conditional, *lookup.stored);
    EXPECT_EQ(conditional.value("If-None-Match"), "\"v1\"");

    URLTaskResult notModified{Bytes{}, HTTPURLResponse{address, 304, {{"Cache-Control", "max-age=30"}, {"ETag", "\"v1\""},
                                                                     {"Content-Length", "0"}, {"X-Old", "b"}}}, nullptr};
    EXPECT_EQ(applyNetworkAnswer(*f.cache, get(address), lookup, notModified, kStart.addingSeconds(100)),
              NetworkAnswerUse::deliver);
    // The stored body with the refreshed headers (not the 304's length), fresh again for 30 s.
    EXPECT_EQ(notModified.response->statusCode, 200);
    EXPECT_EQ(notModified.data, (Bytes{1, 2, 3}));
    EXPECT_EQ(notModified.response->value("X-Old"), "b");
    EXPECT_EQ(notModified.response->value("Content-Length"), "3");
    f.now = kStart.addingSeconds(125);
    EXPECT_EQ(lookUpCachedResponse(*f.cache, get(address)).use, CacheLookup::Use::stored);

    // A 304 for another version is not taken for the stored one, which goes; the caller, who
    // did not ask for a 304, is not given it: the request goes again without validators.
    f.now = kStart.addingSeconds(200);
    lookup = lookUpCachedResponse(*f.cache, get(address));
    URLTaskResult otherVersion{Bytes{}, HTTPURLResponse{address, 304, {{"ETag", "\"v2\""}}}, nullptr};
    EXPECT_EQ(applyNetworkAnswer(*f.cache, get(address), lookup, otherVersion, f.now),
              NetworkAnswerUse::repeatWithoutValidators);
    EXPECT_FALSE(f.cache->cachedResponse(address));

    // A newer answer that may not be stored removes the older one.
    URLTaskResult stored{Bytes{1}, HTTPURLResponse{address, 200, {{"Cache-Control", "max-age=60"}}}, nullptr};
    ASSERT_EQ(applyNetworkAnswer(*f.cache, get(address), CacheLookup{}, stored, f.now), NetworkAnswerUse::deliver);
    ASSERT_TRUE(f.cache->cachedResponse(address));
    URLTaskResult noStore{Bytes{2}, HTTPURLResponse{address, 200, {{"Cache-Control", "no-store"}}}, nullptr};
    EXPECT_EQ(applyNetworkAnswer(*f.cache, get(address), CacheLookup{}, noStore, f.now), NetworkAnswerUse::deliver);
    EXPECT_FALSE(f.cache->cachedResponse(address));
}

TEST(HTTPCaching, A304SelectsTheStoredAnswerByItsEntityTag) {
    // A strong tag on the 304 selects only a stored answer with the same strong tag; a weak one
    // selects by the tags' opaque values, whether the stored tag is weak or strong.
    const struct Row {
        const char* stored;
        const char* answered;
        bool selected;
    } rows[] = {
        {"\"v1\"", "\"v1\"", true},       {"W/\"v1\"", "W/\"v1\"", true}, {"\"v1\"", "W/\"v1\"", true},
        {"W/\"v1\"", "\"v1\"", false},    {"\"v1\"", "\"v2\"", false},    {"W/\"v1\"", "W/\"v2\"", false},
        {"\"v1\"", "W/\"v2\"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.stored) + " answered " + row.answered);
        CacheFixture f(1 << 20, 0);
        const std::string address = url(1);
        URLTaskResult first{Bytes{1, 2, 3}, HTTPURLResponse{address, 200, {{"Cache-Control", "no-cache"}, {"ETag", row.stored}}},
                            nullptr};
        ASSERT_EQ(applyNetworkAnswer(*f.cache, get(address), CacheLookup{}, first, kStart), NetworkAnswerUse::deliver);
        CacheLookup lookup = lookUpCachedResponse(*f.cache, get(address));
        ASSERT_EQ(lookup.use, CacheLookup::Use::revalidate);
        URLTaskResult notModified{Bytes{}, HTTPURLResponse{address, 304, {{"ETag", row.answered}}}, nullptr};
        const auto use = applyNetworkAnswer(*f.cache, get(address), lookup, notModified, kStart);
        EXPECT_EQ(use, row.selected ? NetworkAnswerUse::deliver : NetworkAnswerUse::repeatWithoutValidators);
        EXPECT_EQ(f.cache->cachedResponse(address).has_value(), row.selected);
        if (row.selected) {
            EXPECT_EQ(notModified.data, (Bytes{1, 2, 3}));
        }
    }
}

// After a 304 the stored answer is matched by the "Vary" it then carries, with the values of the
// request that revalidated it; after "Vary: *" by no request.
TEST(HTTPCaching, A304ThatChangesVaryChangesWhichRequestsMatch) {
    using Use = CacheLookup::Use;
    const HTTPHeaders revalidating = {{"Accept-Language", "en"}, {"Accept", "image/*"}};
    struct Row {
        const char* name;
        const char* storedVary;  // none: the stored answer varies by nothing
        const char* newVary;
        HTTPHeaders later;
        Use use;
    };
    const Row rows[] = {
        {"Vary added, same language", nullptr, "Accept-Language", revalidating, Use::stored},
        {"Vary added, another language", nullptr, "Accept-Language", {{"Accept-Language", "vi"}, {"Accept", "image/*"}}, Use::network},
        {"Vary: * added", nullptr, "*", revalidating, Use::network},
        {"Vary: * in place of another", "Accept-Language", "*", revalidating, Use::network},
        {"Vary moved on, another language", "Accept-Language", "Accept", {{"Accept-Language", "vi"}, {"Accept", "image/*"}}, Use::stored},
        {"Vary moved on, another type", "Accept-Language", "Accept", {{"Accept-Language", "en"}, {"Accept", "image/png"}}, Use::network},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CacheFixture f(1 << 20, 0);
        const std::string address = url(1);
        HTTPHeaders stored = {{"Cache-Control", "max-age=0"}, {"ETag", "\"v1\""}};
        if (row.storedVary) stored["Vary"] = row.storedVary;
        URLTaskResult first{Bytes{1, 2, 3}, HTTPURLResponse{address, 200, stored}, nullptr};
        ASSERT_EQ(applyNetworkAnswer(*f.cache, get(address, revalidating), CacheLookup{}, first, kStart), NetworkAnswerUse::deliver);
        CacheLookup lookup = lookUpCachedResponse(*f.cache, get(address, revalidating));
        ASSERT_EQ(lookup.use, Use::revalidate);
        URLTaskResult notModified{
            Bytes{}, HTTPURLResponse{address, 304, {{"Cache-Control", "max-age=60"}, {"ETag", "\"v1\""}, {"Vary", row.newVary}}},
            nullptr};
        ASSERT_EQ(applyNetworkAnswer(*f.cache, get(address, revalidating), lookup, notModified, kStart), NetworkAnswerUse::deliver);
        EXPECT_EQ(notModified.data, (Bytes{1, 2, 3}));  // the request that revalidated gets the stored body
        f.now = kStart.addingSeconds(1);
        EXPECT_EQ(lookUpCachedResponse(*f.cache, get(address, row.later)).use, row.use);
    }
}

TEST(URLCacheParts, EachPartDropsItsLeastRecentlyUsedAnswerFirst) {
    // 20 shares of 10 000 bytes; answers of 9 000 bytes: 21 fit in each part.
    for (bool disk : {false, true}) {
        SCOPED_TRACE(disk ? "disk" : "memory");
        const std::size_t capacity = 20 * 10000;
        CacheFixture f(disk ? 0 : capacity, disk ? capacity : 0);
        for (int i = 0; i <= 20; ++i) f.cache->storeCachedResponse(answer(url(i), {}, 9000), url(i));
        ASSERT_TRUE(f.cache->cachedResponse(url(0)));  // used: now the most recent
        f.cache->storeCachedResponse(answer(url(21), {}, 9000), url(21));
        auto usage = disk ? f.cache->currentDiskUsage() : f.cache->currentMemoryUsage();
        EXPECT_LE(usage, capacity);
        EXPECT_GT(usage, capacity - 10000);
        EXPECT_TRUE(f.cache->cachedResponse(url(0)));
        EXPECT_FALSE(f.cache->cachedResponse(url(1)));
        EXPECT_TRUE(f.cache->cachedResponse(url(2)));
        EXPECT_TRUE(f.cache->cachedResponse(url(21)));
        if (!disk) continue;
        // A cache made later over the folder finds them, in the order of their use.
        f.cache.reset();
        auto later = f.make(0, capacity);
        EXPECT_EQ(later->currentDiskUsage(), usage);
        ASSERT_TRUE(later->cachedResponse(url(2)));
        later->storeCachedResponse(answer(url(22), {}, 9000), url(22));
        EXPECT_FALSE(later->cachedResponse(url(3)));  // the least recently used of them
        EXPECT_TRUE(later->cachedResponse(url(2)));
        EXPECT_TRUE(later->cachedResponse(url(0)));
    }
}

TEST(URLCacheParts, AnAnswerLargerThanAPartsShareIsNotStoredThere) {
    // Memory 200 000 (share 10 000), disk 2 000 000 (share 100 000).
    struct Row {
        std::size_t bytes;
        bool inMemory;
        bool onDisk;
    };
    const Row rows[] = {{5000, true, true}, {50000, false, true}, {200000, false, false}};
    for (const auto& row : rows) {
        CacheFixture f(200000, 2000000);
        f.cache->storeCachedResponse(answer(url(1), {}, 100), url(1));
        // The newer answer replaces the older one wherever it is stored, and removes it elsewhere.
        f.cache->storeCachedResponse(answer(url(1), {}, row.bytes), url(1));
        EXPECT_EQ(f.cache->currentMemoryUsage() > 0, row.inMemory) << row.bytes;
        EXPECT_EQ(fs::exists(*f.cache->diskEntryPath(url(1))), row.onDisk) << row.bytes;
        auto found = f.cache->cachedResponse(url(1));
        ASSERT_EQ(found.has_value(), row.onDisk) << row.bytes;
        if (found) {
            EXPECT_EQ(found->data.size(), row.bytes);
        }
    }
}

TEST(URLCacheParts, AnEntryFileOfExactlyTheDisksShareIsStored) {
    const auto entry = answer(url(1), {{"ETag", "\"v1\""}, {"Content-Type", "image/jpeg"}}, 3000);
    const std::size_t length = URLCache::encodeEntry(entry, url(1)).size();
    for (std::size_t capacity : {20 * length, 20 * length - 1}) {
        CacheFixture f(0, capacity);
        f.cache->storeCachedResponse(entry, url(1));
        EXPECT_EQ(fs::exists(*f.cache->diskEntryPath(url(1))), capacity == 20 * length) << capacity;
    }
}

namespace {

// The process's resident memory now and at its peak since resetPeakResidentMemory, in bytes.
std::size_t residentMemory(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
    }
    return 0;
}
bool resetPeakResidentMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

}  // namespace

// The largest image the downloader accepts, stored through the rules in the downloader's cache
// (shares of 512 KiB in memory and 2.5 MiB on disk): refused by both parts without a copy of its
// body being made (each copy would show as 32 MiB more of peak resident memory), and the caller
// still holds it.
TEST(URLCacheParts, AnAnswerTooLargeForEveryPartIsRefusedBeforeItsBodyIsCopied) {
    CacheFixture f(10 * 1024 * 1024, 50 * 1024 * 1024);
    const std::string address = url(1);
    f.cache->storeCachedResponse(answer(address, {{"Cache-Control", "max-age=60"}}, 100), address);
    const std::size_t size = 32 * 1024 * 1024;
    URLTaskResult result{Bytes(size, 0x5A), HTTPURLResponse{address, 200, {{"Cache-Control", "max-age=60"}}}, nullptr};
    const std::uint8_t* body = result.data->data();

    ASSERT_TRUE(resetPeakResidentMemory());
    const std::size_t before = residentMemory("VmRSS:");
    ASSERT_GT(before, 0u);
    EXPECT_EQ(applyNetworkAnswer(*f.cache, get(address), CacheLookup{}, result, kStart), NetworkAnswerUse::deliver);
    const std::size_t peak = residentMemory("VmHWM:");
    EXPECT_LT(peak - std::min(peak, before), size / 4);

    ASSERT_TRUE(result.data);
    EXPECT_EQ(result.data->size(), size);
    EXPECT_EQ(result.data->data(), body);
    EXPECT_EQ((*result.data)[size - 1], 0x5A);
    // The earlier answer does not stand in for it.
    EXPECT_FALSE(f.cache->cachedResponse(address));
    EXPECT_FALSE(fs::exists(*f.cache->diskEntryPath(address)));
}

TEST(URLCacheDisk, EntryFilesArePrivateAndNamedByTheHashOfTheAddress) {
    CacheFixture f(0, 1 << 20);
    const std::string hostile = "https://images.example/../../../etc/passwd?x=/..%2F#frag";
    const mode_t previous = ::umask(0);  // whatever the process's mask
    f.cache->storeCachedResponse(answer(hostile, {{"ETag", "\"v1\""}}), hostile);
    f.cache->storeCachedResponse(answer(url(1), {{"ETag", "\"v1\""}}), url(1));
    ::umask(previous);
    EXPECT_EQ(fs::status(f.directory()).permissions(), fs::perms::owner_all);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(f.directory())) {
        names.push_back(entry.path().filename().string());
        EXPECT_EQ(entry.status().permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    const std::string hashed = toHex(sha256(bytesOf("https://images.example/../../../etc/passwd?x=/..%2F")));
    EXPECT_EQ(names.size(), 2u);
    EXPECT_NE(std::find(names.begin(), names.end(), hashed), names.end());
    EXPECT_EQ(f.cache->diskEntryPath(hostile), f.directory() / hashed);
    // The fragment never reaches a server: the same entry.
    EXPECT_TRUE(f.make(0, 1 << 20)->cachedResponse("https://images.example/../../../etc/passwd?x=/..%2F"));

    // What an interrupted write left behind goes when a later cache reads the folder.
    testkit::writeFile(f.directory() / ("." + hashed + ".Ab12Cd"), bytesOf("half"));
    EXPECT_EQ(f.make(0, 1 << 20)->currentDiskUsage(), fs::file_size(f.directory() / hashed) +
                                                          fs::file_size(*f.cache->diskEntryPath(url(1))));
    EXPECT_FALSE(fs::exists(f.directory() / ("." + hashed + ".Ab12Cd")));

    f.cache->removeAllCachedResponses();
    EXPECT_FALSE(fs::exists(f.directory()));
    EXPECT_FALSE(f.cache->cachedResponse(url(1)));
    EXPECT_EQ(f.cache->currentDiskUsage(), 0u);
}

// A later process orders the folder by the files' modification dates: an answer used from the
// memory part is as recently used there as one read from the disk.
TEST(URLCacheDisk, AMemoryHitBringsTheEntryFileForwardForALaterCache) {
    CacheFixture f(1 << 20, 1 << 20);
    f.cache->storeCachedResponse(answer(url(1), {{"ETag", "\"v1\""}}, 4000), url(1));
    f.cache->storeCachedResponse(answer(url(2), {{"ETag", "\"v2\""}}, 4000), url(2));
    const fs::path first = *f.cache->diskEntryPath(url(1));
    const fs::path second = *f.cache->diskEntryPath(url(2));
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(first, now - std::chrono::hours(2));
    fs::last_write_time(second, now - std::chrono::hours(1));

    ASSERT_TRUE(f.cache->cachedResponse(url(1)));  // from memory
    EXPECT_GT(fs::last_write_time(first), fs::last_write_time(second));

    // Room for one of them: the least recently used goes.
    auto later = f.make(0, fs::file_size(first) + fs::file_size(second) - 1);
    EXPECT_EQ(later->currentDiskUsage(), fs::file_size(first));
    EXPECT_TRUE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
}

TEST(URLCacheDisk, ADamagedEntryIsAMissAndGoes) {
    struct Row {
        const char* name;
        std::function<Bytes(Bytes entry, const Bytes& other)> damage;
    };
    const Row rows[] = {
        {"cut by one byte", [](Bytes e, const Bytes&) { e.pop_back(); return e; }},
        {"cut to its header", [](Bytes e, const Bytes&) { e.resize(48); return e; }},
        {"cut inside its header", [](Bytes e, const Bytes&) { e.resize(20); return e; }},
        {"empty", [](Bytes, const Bytes&) { return Bytes{}; }},
        {"one body byte changed", [](Bytes e, const Bytes&) { e[e.size() - 3] ^= 0x40; return e; }},
        {"length changed", [](Bytes e, const Bytes&) { e[8] ^= 1; return e; }},
        {"a byte added", [](Bytes e, const Bytes&) { e.push_back(0); return e; }},
        {"another address's entry", [](Bytes, const Bytes& other) { return other; }},
        {"not an entry at all", [](Bytes, const Bytes&) { return bytesOf("<html>not found</html>"); }},
    };
    for (const auto& row : rows) {
        CacheFixture f(1 << 20, 1 << 20);
        f.cache->storeCachedResponse(answer(url(1), {{"ETag", "\"v1\""}}, 4000), url(1));
        f.cache->storeCachedResponse(answer(url(2), {{"ETag", "\"v2\""}}, 4000), url(2));
        const fs::path path = *f.cache->diskEntryPath(url(1));
        testkit::writeFile(path, row.damage(testkit::readFile(path), testkit::readFile(*f.cache->diskEntryPath(url(2)))));
        auto later = f.make(1 << 20, 1 << 20);  // nothing of it in memory
        EXPECT_FALSE(later->cachedResponse(url(1))) << row.name;
        EXPECT_FALSE(fs::exists(path)) << row.name;
        EXPECT_TRUE(later->cachedResponse(url(2))) << row.name;
        later->storeCachedResponse(answer(url(1), {{"ETag", "\"v1\""}}, 4000), url(1));
        EXPECT_TRUE(f.make(0, 1 << 20)->cachedResponse(url(1))) << row.name;
    }
    // The form itself reads back whole.
    auto original = answer(url(3), {{"ETag", "\"v3\""}, {"Content-Type", "image/jpeg"}}, 100);
    original.varyingHeaders = {{"accept-language", "en"}, {"accept", std::nullopt}};
    auto back = URLCache::decodeEntry(URLCache::encodeEntry(original, url(3)), url(3));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->response.headers, original.response.headers);
    EXPECT_EQ(back->varyingHeaders, original.varyingHeaders);
    EXPECT_EQ(back->data, original.data);
    EXPECT_EQ(back->responseTime, original.responseTime);
}
