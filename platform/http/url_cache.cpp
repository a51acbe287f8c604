/*
 * Keeps answers in two capacity-bounded parts, an in-memory map and a folder of entry files, and
 * evicts the least recently used answer first in each part. Each public call derives the key by
 * dropping the fragment, takes the one mutex and works through the *Locked helpers. A read tries
 * memory, then disk, and copies a disk hit into memory. Each part pairs an unordered_map with a
 * use list whose front is the oldest; every map entry holds its list iterator, so a use is a
 * constant-time splice to the back. The disk index is built once, lazily, from the folder's files
 * ordered by modification date, and each disk use also brings the file's date forward.
 */
#include "platform/http/url_cache.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "platform/crypto/digest.h"

namespace tvx::platform {

namespace {

// "TVXURLC" and the form's version.
constexpr char kMagic[8] = {'T', 'V', 'X', 'U', 'R', 'L', 'C', '1'};
constexpr std::size_t kDigestLength = 32;  // SHA-256
// 8 + 8 + 32 = 48 bytes come before the payload: magic, payload length and digest.
constexpr std::size_t kHeaderLength = sizeof kMagic + 8 + kDigestLength;
// A 32-byte digest written as two hex characters per byte gives 64.
constexpr std::size_t kNameLength = 64;  // hexadecimal SHA-256

// ---- the entry file's form -----------------------------------------------------------------
// magic(8) ‖ payload length(8) ‖ SHA-256 of the payload(32) ‖ payload, where the payload is
// the key, status, response address, request and response times, headers, varying headers and
// body; numbers little-endian, texts and the body each after their length.

void putU32(Bytes& out, std::uint32_t v) {
    // Lowest byte first, so 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putU64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putText(Bytes& out, const std::string& text) {
    // A 4-byte length comes before the characters, so an empty text is four zero bytes.
    putU32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Reads the payload; every read is checked against what is left, and a failed read sticks.
class Reader {
public:
    explicit Reader(ByteView data) : data_(data) {}
    bool ok() const { return ok_; }
    // This is false after any failed read, so one final check in decodeEntry also catches every
    // earlier failure.
    bool atEnd() const { return ok_ && pos_ == data_.size(); }
    std::size_t left() const { return data_.size() - pos_; }

    std::uint64_t u64() { return number(8); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    ByteView bytes(std::uint64_t n) {
        // n is compared against what is left while still 64-bit, so a huge length read from a file
        // fails instead of wrapping when cast.
        if (!ok_ || n > left()) {
            ok_ = false;
            return {};
        }
        ByteView out = data_.subspan(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return out;
    }
    std::string text() {
        // A failed u32 yields 0, so bytes(0) returns empty and ok_ stays false.
        ByteView b = bytes(u32());
        return std::string(b.begin(), b.end());
    }
    // A count of items each at least `smallest` bytes long; one the rest cannot hold fails.
    std::uint32_t count(std::size_t smallest) {
        std::uint32_t n = u32();
        // The product is taken in 64 bits. For example, with headers of at least 8 bytes each, a
        // count of 1000 with 100 bytes left fails before any loop runs.
        if (ok_ && static_cast<std::uint64_t>(n) * smallest > left()) ok_ = false;
        return ok_ ? n : 0;
    }

private:
    std::uint64_t number(int width) {
        ByteView b = bytes(static_cast<std::uint64_t>(width));
        std::uint64_t v = 0;
        // After a failed read b is empty, so the value is 0.
        for (std::size_t i = 0; i < b.size(); ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
        return v;
    }
    ByteView data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

bool isEntryName(const std::string& name) {
    // Exactly 64 characters, each 0–9 or a–f. Any other file in the folder is not an entry.
    return name.size() == kNameLength &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// What an atomic write leaves behind when the process stops in its middle: "." name "." + 6.
bool isUnfinishedWrite(const std::string& name) {
    // 1 + 64 + 1 + 6 = 72 characters: a dot, an entry name, a dot and six more characters of any
    // kind.
    return name.size() == 1 + kNameLength + 1 + 6 && name[0] == '.' && isEntryName(name.substr(1, kNameLength)) &&
           name[1 + kNameLength] == '.';
}

// The name is the hashed key, so it has a fixed length and does not reveal the address.
std::string fileNameOf(const std::string& key) { return toHex(sha256(bytesOf(key))); }

// The memory an answer takes, roughly: its body, texts and a fixed share for the bookkeeping.
std::size_t memoryCost(const CachedURLResponse& r, const std::string& key) {
    // For example, a 20-byte key, a 1000-byte body and a 30-byte address cost 1178 before any
    // headers are added.
    std::size_t cost = 128 + key.size() + r.data.size() + r.response.url.size();
    for (const auto& [name, value] : r.response.headers) cost += name.size() + value.size() + 32;
    for (const auto& [name, value] : r.varyingHeaders) cost += name.size() + (value ? value->size() : 0) + 32;
    return cost;
}

// The length of the entry file encodeEntry makes, found without making it.
std::size_t entryLength(const CachedURLResponse& r, const std::string& key) {
    // These terms mirror encodeEntry field by field: key text, status, address text, two times and
    // the header count. If the two drift apart, storeDiskLocked judges the wrong length.
    std::size_t payload = 4 + key.size() + 4 + 4 + r.response.url.size() + 8 + 8 + 4;
    for (const auto& [name, value] : r.response.headers) payload += 4 + name.size() + 4 + value.size();
    payload += 4;
    // Each varying header is its name text, a presence byte and its value text, which is empty
    // when the value is absent.
    for (const auto& [name, value] : r.varyingHeaders) payload += 4 + name.size() + 1 + 4 + (value ? value->size() : 0);
    payload += 8 + r.data.size();
    return kHeaderLength + payload;
}

}  // namespace

// ---- keys and entry files ------------------------------------------------------------------------

std::string URLCache::cacheKey(const std::string& url) { return url.substr(0, url.find('#')); }

Bytes URLCache::encodeEntry(const CachedURLResponse& r, const std::string& key) {
    Bytes payload;
    payload.reserve(r.data.size() + 1024);
    putText(payload, key);
    putU32(payload, static_cast<std::uint32_t>(r.response.statusCode));
    putText(payload, r.response.url);
    putU64(payload, static_cast<std::uint64_t>(r.requestTime.unixMicroseconds()));
    putU64(payload, static_cast<std::uint64_t>(r.responseTime.unixMicroseconds()));
    putU32(payload, static_cast<std::uint32_t>(r.response.headers.size()));
    for (const auto& [name, value] : r.response.headers) {
        putText(payload, name);
        putText(payload, value);
    }
    putU32(payload, static_cast<std::uint32_t>(r.varyingHeaders.size()));
    for (const auto& [name, value] : r.varyingHeaders) {
        putText(payload, name);
        // An absent value is written as flag 0 with an empty text, which keeps it distinct from a
        // present empty value.
        payload.push_back(value ? 1 : 0);
        putText(payload, value.value_or(""));
    }
    putU64(payload, r.data.size());
    payload.insert(payload.end(), r.data.begin(), r.data.end());

    // The header is built after the payload because the length and the digest both depend on it.
    Bytes file(kMagic, kMagic + sizeof kMagic);
    putU64(file, payload.size());
    Bytes digest = sha256(payload);
    file.insert(file.end(), digest.begin(), digest.end());
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

std::optional<CachedURLResponse> URLCache::decodeEntry(ByteView file, const std::string& key) {
    // Short files are refused before any subspan, so the header reads never go past the end.
    if (file.size() < kHeaderLength || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
    Reader head(file.subspan(sizeof kMagic, 8));
    // The stored length must equal the exact remainder, so a file with extra or missing bytes
    // fails here.
    if (head.u64() != file.size() - kHeaderLength) return std::nullopt;
    ByteView payload = file.subspan(kHeaderLength);
    if (!constantTimeEquals(sha256(payload), file.subspan(sizeof kMagic + 8, kDigestLength))) return std::nullopt;

    Reader in(payload);
    if (in.text() != key) return std::nullopt;  // another address that hashed alike, or a moved file
    CachedURLResponse r;
    r.response.statusCode = static_cast<int>(in.u32());
    r.response.url = in.text();
    r.requestTime = Date::fromUnixMicroseconds(static_cast<std::int64_t>(in.u64()));
    r.responseTime = Date::fromUnixMicroseconds(static_cast<std::int64_t>(in.u64()));
    // The smallest header is two 4-byte lengths, so 8 bytes. The loop also stops at the first
    // failed read. A repeated name keeps its last value.
    for (std::uint32_t n = in.count(8); n > 0 && in.ok(); --n) {
        std::string name = in.text();
        r.response.headers[name] = in.text();
    }
    // The smallest varying header is 9 bytes: a name length, a flag and a value length.
    for (std::uint32_t n = in.count(9); n > 0 && in.ok(); --n) {
        std::string name = in.text();
        bool present = in.u8() != 0;
        std::string value = in.text();
        r.varyingHeaders.emplace_back(std::move(name), present ? std::optional<std::string>(std::move(value)) : std::nullopt);
    }
    ByteView body = in.bytes(in.u64());
    // This fails on any earlier failed read and on any bytes after the body.
    if (!in.atEnd()) return std::nullopt;
    r.data.assign(body.begin(), body.end());
    return r;
}

// ---- the cache ------------------------------------------------------------------------------------

URLCache::URLCache(std::size_t memoryCapacity, std::size_t diskCapacity, const std::string& diskPath,
                   std::shared_ptr<FileManager> files, std::function<Date()> clock)
    : memoryCapacity_(memoryCapacity),
      diskCapacity_(diskCapacity),
      files_(files ? std::move(files) : FileManager::shared()),
      clock_(clock ? std::move(clock) : std::function<Date()>([] { return Date::now(); })) {
    // Without a directory_, every disk helper returns early, so there is no disk part.
    if (diskCapacity_ > 0 && !diskPath.empty()) {
        if (auto caches = files_->cachesDirectory()) directory_ = *caches / diskPath;
    }
}

std::size_t URLCache::currentMemoryUsage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return memoryUsage_;
}

std::size_t URLCache::currentDiskUsage() {
    std::lock_guard<std::mutex> lock(mutex_);
    // This may read the folder, which is why it is not const.
    indexDiskLocked();
    return diskUsage_;
}

std::optional<Path> URLCache::diskEntryPath(const std::string& url) const {
    if (!directory_) return std::nullopt;
    // The path is derived from the key alone, whether or not the file exists.
    return *directory_ / fileNameOf(cacheKey(url));
}

std::optional<CachedURLResponse> URLCache::cachedResponse(const std::string& url) {
    const std::string key = cacheKey(url);
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = memory_.find(key); it != memory_.end()) {
        // splice moves the node to the back (most recent) without invalidating the iterator held
        // in the map.
        memoryUse_.splice(memoryUse_.end(), memoryUse_, it->second.use);
        const std::string name = fileNameOf(key);
        // A memory hit also refreshes the disk entry when it is indexed, so both parts agree on
        // recency. An unindexed disk_ is empty, and then nothing happens.
        if (auto d = disk_.find(name); d != disk_.end()) {
            diskUse_.splice(diskUse_.end(), diskUse_, d->second.use);
            touchDiskLocked(name);
        }
        return it->second.response;
    }
    auto stored = readDiskLocked(key);
    // Copying the hit into memory may evict other memory entries.
    if (stored) storeMemoryLocked(*stored, key);
    return stored;
}

void URLCache::storeCachedResponse(const CachedURLResponse& response, const std::string& url) {
    const std::string key = cacheKey(url);
    std::lock_guard<std::mutex> lock(mutex_);
    // storeDiskLocked drops the address's earlier disk entry even when the new one does not fit.
    storeMemoryLocked(response, key);
    storeDiskLocked(response, key);
}

void URLCache::removeCachedResponse(const std::string& url) {
    const std::string key = cacheKey(url);
    std::lock_guard<std::mutex> lock(mutex_);
    removeMemoryLocked(key);
    // Indexing first puts the file's size in disk_, so removing it subtracts the right amount.
    indexDiskLocked();
    removeDiskLocked(fileNameOf(key));
}

void URLCache::removeAllCachedResponses() {
    std::lock_guard<std::mutex> lock(mutex_);
    memory_.clear();
    memoryUse_.clear();
    memoryUsage_ = 0;
    disk_.clear();
    diskUse_.clear();
    diskUsage_ = 0;
    diskIndexed_ = false;  // read again at the next use: whatever could not be removed is still counted
    if (!directory_) return;
    try {
        // The whole folder goes. storeDiskLocked creates it again on the next store.
        if (files_->fileExists(*directory_)) files_->removeItem(*directory_);
    } catch (const std::exception&) {
        // What could not be removed stays, and is found by the next index.
    }
}

// ---- memory part ----------------------------------------------------------------------------------

void URLCache::removeMemoryLocked(std::string key) {
    auto it = memory_.find(key);
    if (it == memory_.end()) return;
    // The cost and the list node are removed before the map entry, whose fields they need. The key
    // is taken by value because it may be the list node's string, which erase destroys.
    memoryUsage_ -= it->second.cost;
    memoryUse_.erase(it->second.use);
    memory_.erase(it);
}

void URLCache::storeMemoryLocked(const CachedURLResponse& response, const std::string& key) {
    // Dropping the old entry first keeps its cost from counting twice, and an answer too large to
    // store leaves no stale one behind.
    removeMemoryLocked(key);
    const std::size_t cost = memoryCost(response, key);
    // With a capacity of 1,000,000 the limit is 50,000, so a cost of 50,001 is not stored. A zero
    // capacity disables the memory part.
    if (memoryCapacity_ == 0 || cost > memoryCapacity_ / entryShareDivisor) return;
    auto use = memoryUse_.insert(memoryUse_.end(), key);
    memory_.emplace(key, MemoryEntry{response, cost, use});
    // The new entry sits at the back, and its cost is at most capacity/20, so the loop below
    // evicts older entries before it.
    memoryUsage_ += cost;
    while (memoryUsage_ > memoryCapacity_ && !memoryUse_.empty()) removeMemoryLocked(memoryUse_.front());
}

// ---- disk part ------------------------------------------------------------------------------------

void URLCache::indexDiskLocked() {
    if (diskIndexed_ || !directory_) return;
    // This is set before the folder is read, so a failed read is not retried and the index stays
    // empty.
    diskIndexed_ = true;
    std::vector<Path> entries;
    try {
        if (!files_->isDirectory(*directory_)) return;
        entries = files_->contentsOfDirectory(*directory_);
    } catch (const std::exception&) {
        return;
    }
    std::vector<std::tuple<Date, std::string, std::size_t>> found;
    for (const auto& path : entries) {
        const std::string name = path.filename().string();
        try {
            if (isUnfinishedWrite(name)) {
                // A temporary file left by an interrupted write is deleted rather than indexed.
                files_->removeItem(path);
                continue;
            }
            if (!isEntryName(name)) continue;
            FileAttributes attributes = files_->attributesOfItem(path);
            if (attributes.type != FileAttributes::Type::regular) continue;
            found.emplace_back(attributes.modificationDate, name, static_cast<std::size_t>(attributes.size));
        } catch (const std::exception&) {
            // An entry that cannot be looked at is left out.
        }
    }
    // Tuples sort by date first, then by name, so the oldest modification date ends up at the
    // front of the use list.
    std::sort(found.begin(), found.end());
    for (auto& [date, name, size] : found) {
        auto use = diskUse_.insert(diskUse_.end(), name);
        disk_.emplace(name, DiskEntry{size, use});
        // The loop after this trims the folder to the current capacity, oldest first.
        diskUsage_ += size;
    }
    // A smaller capacity than the one the folder was filled under.
    while (diskUsage_ > diskCapacity_ && !diskUse_.empty()) removeDiskLocked(diskUse_.front());
}

void URLCache::removeDiskLocked(std::string name) {
    auto it = disk_.find(name);
    if (it != disk_.end()) {
        // Only an indexed entry is subtracted. The file itself is removed below in either case.
        diskUsage_ -= it->second.size;
        diskUse_.erase(it->second.use);
        disk_.erase(it);
    }
    if (!directory_) return;
    try {
        if (files_->fileExists(*directory_ / name)) files_->removeItem(*directory_ / name);
    } catch (const std::exception&) {
        // Left on disk; not counted, and a read of it would still have to pass the checks.
    }
}

std::optional<CachedURLResponse> URLCache::readDiskLocked(const std::string& key) {
    if (!directory_) return std::nullopt;
    indexDiskLocked();
    const std::string name = fileNameOf(key);
    auto it = disk_.find(name);
    if (it == disk_.end()) return std::nullopt;
    const Path path = *directory_ / name;
    std::optional<CachedURLResponse> stored;
    try {
        FileAttributes attributes = files_->attributesOfItem(path);
        // The size limit is checked from the attributes before the file is read, so an oversized
        // file is never loaded; it becomes a miss and is removed.
        if (attributes.type == FileAttributes::Type::regular && attributes.size <= diskCapacity_ / entryShareDivisor) {
            stored = decodeEntry(files_->contents(path), key);
        }
    } catch (const std::exception&) {
        stored.reset();
    }
    if (!stored) {
        // Damaged, cut short, gone or not ours: a miss, and the file goes.
        removeDiskLocked(name);
        return std::nullopt;
    }
    // it is still valid here because disk_ was not changed on the success path.
    diskUse_.splice(diskUse_.end(), diskUse_, it->second.use);
    touchDiskLocked(name);
    return stored;
}

void URLCache::touchDiskLocked(const std::string& name) {
    try {
        // This uses the wall clock, not clock_.
        files_->setModificationDate(*directory_ / name, Date::now());
    } catch (const std::exception&) {
        // Only the order a later process finds is less exact.
    }
}

void URLCache::storeDiskLocked(const CachedURLResponse& response, const std::string& key) {
    if (!directory_) return;
    indexDiskLocked();
    const std::string name = fileNameOf(key);
    // The earlier entry is removed before the size check, so an older answer is never left behind
    // when the new one does not fit.
    removeDiskLocked(name);
    // Judged before the body is copied into the entry and hashed.
    if (entryLength(response, key) > diskCapacity_ / entryShareDivisor) return;
    Bytes file = encodeEntry(response, key);
    const Path path = *directory_ / name;
    try {
        // The folder is only ever created here, on a store.
        files_->createDirectory(*directory_, true);
        files_->writeAtomically(path, file);
        // The fresh date puts this entry last in the order a later index builds.
        files_->setModificationDate(path, Date::now());
    } catch (const std::exception&) {
        // On failure nothing is added to the index, and a partial file is removed if one exists.
        if (files_->fileExists(path)) {
            try {
                files_->removeItem(path);
            } catch (const std::exception&) {
            }
        }
        return;
    }
    auto use = diskUse_.insert(diskUse_.end(), name);
    disk_.emplace(name, DiskEntry{file.size(), use});
    // The counted size is the file's actual length. The loop after this evicts from the front
    // until usage fits again.
    diskUsage_ += file.size();
    while (diskUsage_ > diskCapacity_ && !diskUse_.empty()) removeDiskLocked(diskUse_.front());
}

}  // namespace tvx::platform
