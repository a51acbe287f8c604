#pragma once
// A URL cache as the URL loading system keeps one: answers stored by address in two parts, one
// in memory and one on disk, each held within its capacity with the least recently used answer
// leaving first. It only stores and finds; which answers may be stored, and when a stored one
// may be used, is decided by the HTTP caching rules (http_caching.h) that a session applies.
//
// The disk part is a folder of its own below the caches directory. Each answer is one file named
// by the SHA-256 of its address (never by the address itself), private to the user (0600, in a
// 0700 folder), and written whole or not at all. A file holds its length and digest: one that is
// damaged, cut short or names another address is a miss and is removed. The folder survives the
// process: a cache made later over the same folder finds what an earlier one left, the least
// recently used first out by the files' modification dates, which each use brings forward.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/bytes.h"
#include "platform/foundation/date.h"
#include "platform/foundation/files.h"
#include "platform/http/url_session.h"

namespace tvx::platform {

// The request headers an answer varies by, with the values the request that brought it had
// (none: the request did not carry the header).
using VaryingHeaders = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A stored answer.
struct CachedURLResponse {
    HTTPURLResponse response;
    Bytes data;
    // When the request that brought the answer left, and when the answer arrived.
    Date requestTime;
    Date responseTime;
    VaryingHeaders varyingHeaders;
};

class URLCache {
public:
    // A part stores an answer only while it takes at most this fraction of the part's capacity
    // (1/20, 5 %), so that one answer never pushes out most of the others.
    static constexpr std::size_t entryShareDivisor = 20;

    // `diskPath` names the disk part's folder relative to the caches directory of `files` (the
    // shared file manager when none); with an empty path, a zero disk capacity or no caches
    // directory there is no disk part. `clock` tells the time the caching rules use (the wall
    // clock when none). Nothing is created on disk until the first answer is stored.
    URLCache(std::size_t memoryCapacity, std::size_t diskCapacity, const std::string& diskPath = {},
             std::shared_ptr<FileManager> files = nullptr, std::function<Date()> clock = nullptr);
    URLCache(const URLCache&) = delete;
    URLCache& operator=(const URLCache&) = delete;

    // The answer stored for the address (memory first, then disk, which it is then brought into).
    std::optional<CachedURLResponse> cachedResponse(const std::string& url);
    // Stores the answer in each part whose share it fits; a part it does not fit drops the
    // address's earlier answer, so an older answer is never found after a newer one came.
    void storeCachedResponse(const CachedURLResponse& response, const std::string& url);
    void removeCachedResponse(const std::string& url);
    // Empties both parts and removes the disk part's folder.
    void removeAllCachedResponses();

    std::size_t memoryCapacity() const { return memoryCapacity_; }
    std::size_t diskCapacity() const { return diskCapacity_; }
    std::size_t currentMemoryUsage() const;
    // Reads the disk part's folder first when nothing has yet.
    std::size_t currentDiskUsage();
    // The disk part's folder; none when there is no disk part.
    const std::optional<Path>& diskDirectory() const { return directory_; }
    // The file that holds, or would hold, the address's disk entry.
    std::optional<Path> diskEntryPath(const std::string& url) const;
    Date now() const { return clock_(); }

    // The address as a cache key: without its fragment, which never reaches a server.
    static std::string cacheKey(const std::string& url);
    // The entry file's content for an answer stored under a key, and the answer read back from
    // one (none unless the file is whole, its digest holds and it names that key).
    static Bytes encodeEntry(const CachedURLResponse& response, const std::string& key);
    static std::optional<CachedURLResponse> decodeEntry(ByteView file, const std::string& key);

private:
    struct MemoryEntry {
        CachedURLResponse response;
        std::size_t cost;
        std::list<std::string>::iterator use;
    };
    struct DiskEntry {
        std::size_t size;
        std::list<std::string>::iterator use;
    };

    // By value: callers pass the names held by the use lists, which these erase.
    void removeMemoryLocked(std::string key);
    void storeMemoryLocked(const CachedURLResponse& response, const std::string& key);
    void removeDiskLocked(std::string name);
    void storeDiskLocked(const CachedURLResponse& response, const std::string& key);
    std::optional<CachedURLResponse> readDiskLocked(const std::string& key);
    // Brings the entry file's modification date forward: its use, as a later process reads it.
    void touchDiskLocked(const std::string& name);
    // Reads the folder once: its entry files, oldest use first; leftovers of unfinished writes go.
    void indexDiskLocked();

    const std::size_t memoryCapacity_;
    const std::size_t diskCapacity_;
    const std::shared_ptr<FileManager> files_;
    const std::function<Date()> clock_;
    std::optional<Path> directory_;

    mutable std::mutex mutex_;
    // Least recently used at the front.
    std::list<std::string> memoryUse_;
    std::unordered_map<std::string, MemoryEntry> memory_;
    std::size_t memoryUsage_ = 0;
    bool diskIndexed_ = false;
    std::list<std::string> diskUse_;  // file names
    std::unordered_map<std::string, DiskEntry> disk_;
    std::size_t diskUsage_ = 0;
};

}  // namespace tvx::platform
