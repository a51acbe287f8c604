#pragma once
// The HTTP caching rules a private client cache follows (RFC 9111), applied by a URL session
// that has a URL cache:
// - only a GET that carries none of the caller's own conditions, ranges or cache directives
//   uses the cache; anything else goes to the network and is never stored;
// - an answer is stored when it is a 200 without "no-store", its "Vary" is not "*", and it has
//   an explicit lifetime ("max-age", or "Expires") or a validator ("ETag", "Last-Modified");
//   no lifetime is guessed, so an answer with neither is never stored;
// - a stored answer is served without the network while its age (from "Date", "Age" and the
//   times of its request and answer) is below its lifetime, unless it says "no-cache";
// - a stale or "no-cache" answer is revalidated with "If-None-Match" / "If-Modified-Since": a
//   304 refreshes its stored headers and times and the stored body is delivered; a 304 that
//   names another version drops it and the request goes again without validators; any other
//   answer replaces it, or removes it when that answer may not be stored;
// - a stored answer is used only for a request whose headers named in its "Vary" are the same
//   (after a 304, the "Vary" it then carries, with the values of the request that revalidated it);
// - a non-error answer to a request that changes things (not GET or HEAD) drops the stored
//   answer of its address.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/date.h"
#include "platform/http/url_cache.h"
#include "platform/http/url_session.h"

namespace tvx::platform {

// Directives of a Cache-Control field: names in lower case, values unquoted; none for a
// directive without "=".
using CacheDirectives = std::map<std::string, std::optional<std::string>>;
CacheDirectives parseCacheControl(std::string_view field);

// An HTTP date in any of its three forms; none when the text is not one. The two-digit year of
// the obsolete RFC 850 form is the latest year with those digits that puts the date no more than
// 50 years after `now`.
std::optional<Date> parseHTTPDate(std::string_view text, Date now);

// True when the request may be answered from the cache and its answer stored there.
bool requestUsesCache(const URLRequest& request);
// True when the rules above let the answer to a GET be stored.
bool isStorableResponse(const HTTPURLResponse& response);
// Seconds the stored answer stays fresh, and its age now. Its dates are read as on its receipt
// (`responseTime`), so the lifetime does not change from one lookup to the next.
double freshnessLifetime(const CachedURLResponse& stored);
double currentAge(const CachedURLResponse& stored, Date now);

// What the cache offers a request.
struct CacheLookup {
    enum class Use {
        network,     // ask the network, as without a cache
        stored,      // deliver the stored answer, its "Age" its current age; no network
        revalidate,  // ask the network with the stored answer's validators
    };
    Use use = Use::network;
    std::optional<CachedURLResponse> stored;
};
CacheLookup lookUpCachedResponse(URLCache& cache, const URLRequest& request);

// The validators of a stored answer, added to the request that revalidates it.
void addValidators(URLRequest& request, const CachedURLResponse& stored);

// What becomes of the network's answer to a request that uses the cache.
enum class NetworkAnswerUse {
    deliver,  // the caller gets `result`
    // A 304 to a revalidation that names no stored answer (another entity tag, or a strong one
    // against a stored weak one or a stored answer without a tag): the caller did not ask for a
    // 304, so the request is made again without validators, once.
    repeatWithoutValidators,
};

// After the network answered a request that uses the cache (`request` as the caller made it,
// without the validators; `result` with its response and data): stores, refreshes or drops the
// stored answer by the rules. After a matching 304, `result` becomes the stored answer with its
// refreshed headers; otherwise it stays as it came.
[[nodiscard]] NetworkAnswerUse applyNetworkAnswer(URLCache& cache, const URLRequest& request, const CacheLookup& lookup,
                                                  URLTaskResult& result, Date requestTime);

// After the answer to a request that does not use the cache.
void applyAnswerOutsideCache(URLCache& cache, const URLRequest& request, int statusCode);

}  // namespace tvx::platform
