#include "platform/http/http_caching.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>

namespace tvx::platform {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Names a list field holds ("Vary"), in lower case.
std::vector<std::string> listItems(std::string_view field) {
    std::vector<std::string> items;
    while (!field.empty()) {
        auto comma = field.find(',');
        std::string_view item = trimmed(field.substr(0, comma));
        if (!item.empty()) items.push_back(lower(item));
        if (comma == std::string_view::npos) break;
        field.remove_prefix(comma + 1);
    }
    return items;
}

// A delta-seconds value; none unless it is digits only. Large values stand for 2^31 seconds.
std::optional<double> deltaSeconds(const std::optional<std::string>& text) {
    if (!text || text->empty() || !std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    if (text->size() > 10) return 2147483648.0;
    return std::min(std::stod(*text), 2147483648.0);
}

CacheDirectives directivesOf(const HTTPURLResponse& response) {
    return parseCacheControl(response.value("Cache-Control").value_or(""));
}

bool hasValidator(const HTTPURLResponse& response) {
    return response.value("ETag").has_value() || response.value("Last-Modified").has_value();
}

// Fields that describe one connection, never stored; and, beside them, those a 304 does not
// change in a stored answer (its body is the stored one, as the transport decoded it).
const std::set<std::string>& connectionFields() {
    static const std::set<std::string> names = {"connection", "keep-alive", "proxy-connection", "te",
                                                "trailer",    "transfer-encoding", "upgrade"};
    return names;
}
const std::set<std::string>& bodyFields() {
    static const std::set<std::string> names = {"content-length", "content-encoding", "content-range"};
    return names;
}

HTTPHeaders storableHeaders(const HTTPHeaders& headers) {
    HTTPHeaders out;
    for (const auto& [name, value] : headers) {
        if (!connectionFields().count(lower(name))) out[name] = value;
    }
    return out;
}

// The request's values of the headers the answer varies by; none for "Vary: *".
std::optional<VaryingHeaders> varyingHeadersOf(const HTTPURLResponse& response, const URLRequest& request) {
    VaryingHeaders out;
    for (const auto& name : listItems(response.value("Vary").value_or(""))) {
        if (name == "*") return std::nullopt;
        out.emplace_back(name, request.value(name));
    }
    return out;
}

bool varyMatches(const CachedURLResponse& stored, const URLRequest& request) {
    return std::all_of(stored.varyingHeaders.begin(), stored.varyingHeaders.end(),
                       [&](const auto& entry) { return request.value(entry.first) == entry.second; });
}

// The stored answer brought up to date by a 304; none when the 304 names another version.
std::optional<CachedURLResponse> refreshed(CachedURLResponse stored, const HTTPURLResponse& notModified,
                                           Date requestTime, Date responseTime) {
    auto storedTag = stored.response.value("ETag");
    auto newTag = notModified.value("ETag");
    const auto weak = [](std::string_view tag) { return tag.substr(0, 2) == "W/"; };
    if (storedTag && newTag) {
        // A strong tag selects only the same strong tag; a weak one compares the opaque values.
        const auto opaque = [&](std::string_view tag) { return weak(tag) ? tag.substr(2) : tag; };
        const std::string_view held = trimmed(*storedTag), answered = trimmed(*newTag);
        const bool selected = weak(answered) ? opaque(held) == opaque(answered) : !weak(held) && held == answered;
        if (!selected) return std::nullopt;
    } else if (newTag && !weak(trimmed(*newTag))) {
        // A strong tag names one version, and an answer stored without a tag is not known to be it.
        return std::nullopt;
    }
    for (const auto& [name, value] : notModified.headers) {
        const std::string key = lower(name);
        if (connectionFields().count(key) || bodyFields().count(key)) continue;
        stored.response.headers[name] = value;
    }
    stored.requestTime = requestTime;
    stored.responseTime = responseTime;
    return stored;
}

}  // namespace

CacheDirectives parseCacheControl(std::string_view field) {
    CacheDirectives out;
    std::size_t i = 0;
    while (i < field.size()) {
        while (i < field.size() && (field[i] == ',' || field[i] == ' ' || field[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < field.size() && field[i] != '=' && field[i] != ',') ++i;
        std::string name = lower(trimmed(field.substr(start, i - start)));
        std::optional<std::string> value;
        if (i < field.size() && field[i] == '=') {
            ++i;
            while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
            std::string text;
            if (i < field.size() && field[i] == '"') {
                // A quoted string (a comma inside belongs to it); backslash quotes the next character.
                for (++i; i < field.size() && field[i] != '"'; ++i) {
                    if (field[i] == '\\' && i + 1 < field.size()) ++i;
                    text += field[i];
                }
                if (i < field.size()) ++i;
                while (i < field.size() && field[i] != ',') ++i;
            } else {
                std::size_t valueStart = i;
                while (i < field.size() && field[i] != ',') ++i;
                text = std::string(trimmed(field.substr(valueStart, i - valueStart)));
            }
            value = std::move(text);
        }
        // The first occurrence of a directive counts.
        if (!name.empty()) out.emplace(std::move(name), std::move(value));
    }
    return out;
}

std::optional<Date> parseHTTPDate(std::string_view text, Date now) {
    text = trimmed(text);
    static constexpr std::string_view days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::string_view longDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                                    "Friday", "Saturday", "Sunday"};
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The grammar is exact and its names case-sensitive; every read moves past what it read.
    auto literal = [&](std::string_view expected) {
        if (text.substr(0, expected.size()) != expected) return false;
        text.remove_prefix(expected.size());
        return true;
    };
    auto digits = [&](std::size_t count, int& value) {
        if (text.size() < count) return false;
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        text.remove_prefix(count);
        return true;
    };
    auto oneOf = [&](const auto& names) {
        for (std::string_view name : names) {
            if (literal(name)) return true;
        }
        return false;
    };
    auto month = [&](int& value) {
        for (int i = 0; i < 12; ++i) {
            if (literal(months[i])) {
                value = i + 1;
                return true;
            }
        }
        return false;
    };
    DateComponents c;
    auto timeOfDay = [&] {
        return digits(2, c.hour) && literal(":") && digits(2, c.minute) && literal(":") && digits(2, c.second);
    };
    bool matched = false;
    if (text.size() > 3 && text[3] == ',') {
        // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
        matched = oneOf(days) && literal(", ") && digits(2, c.day) && literal(" ") && month(c.month) && literal(" ") &&
                  digits(4, c.year) && literal(" ") && timeOfDay() && literal(" GMT");
    } else if (text.size() > 3 && text[3] == ' ') {
        // asctime: "Sun Nov  6 08:49:37 1994"
        matched = oneOf(days) && literal(" ") && month(c.month) && literal(" ") &&
                  (literal(" ") ? digits(1, c.day) : digits(2, c.day)) && literal(" ") && timeOfDay() && literal(" ") &&
                  digits(4, c.year);
    } else {
        // The obsolete RFC 850 form: "Sunday, 06-Nov-94 08:49:37 GMT". Its two-digit year is
        // the latest with those digits that is not more than 50 years ahead of now: tried from
        // the next century back, as long as the date is later than now's moment 50 years on.
        matched = oneOf(longDays) && literal(", ") && digits(2, c.day) && literal("-") && month(c.month) && literal("-") &&
                  digits(2, c.year) && literal(" ") && timeOfDay() && literal(" GMT");
        const DateComponents today = now.components();
        const auto moment = [](const DateComponents& d, int year) {
            return std::make_tuple(year, d.month, d.day, d.hour, d.minute, d.second);
        };
        c.year += today.year - today.year % 100 + 100;
        while (moment(c, c.year) > moment(today, today.year + 50)) c.year -= 100;
    }
    if (!matched || !text.empty()) return std::nullopt;
    // A leap second (60) is the first second of the next minute.
    const bool leapSecond = c.second == 60;
    if (leapSecond) c.second = 59;
    auto date = Date::fromComponents(c);
    if (date && leapSecond) date = date->addingSeconds(1);
    return date;
}

bool requestUsesCache(const URLRequest& request) {
    if (request.httpMethod != "GET" || request.httpBody) return false;
    for (const char* name : {"If-None-Match", "If-Modified-Since", "If-Match", "If-Unmodified-Since", "If-Range", "Range",
                             "Cache-Control", "Pragma"}) {
        if (request.value(name)) return false;
    }
    return true;
}

bool isStorableResponse(const HTTPURLResponse& response) {
    if (response.statusCode != 200) return false;
    auto directives = directivesOf(response);
    if (directives.count("no-store")) return false;
    auto vary = listItems(response.value("Vary").value_or(""));
    if (std::find(vary.begin(), vary.end(), "*") != vary.end()) return false;
    const bool explicitLifetime = directives.count("max-age") || response.value("Expires").has_value();
    // An answer that must be revalidated every time is of use only with something to revalidate.
    if (directives.count("no-cache")) return hasValidator(response);
    return explicitLifetime || hasValidator(response);
}

namespace {

// A stored answer's dates as read on its receipt: a two-digit year is placed against the moment the
// answer came, so its freshness is the same at every lookup.
std::optional<Date> storedDate(const CachedURLResponse& stored, const char* field) {
    return parseHTTPDate(stored.response.value(field).value_or(""), stored.responseTime);
}

}  // namespace

double freshnessLifetime(const CachedURLResponse& stored) {
    auto directives = directivesOf(stored.response);
    if (auto maxAge = directives.find("max-age"); maxAge != directives.end()) {
        return deltaSeconds(maxAge->second).value_or(0);  // an invalid max-age is stale
    }
    if (stored.response.value("Expires")) {
        auto expires = storedDate(stored, "Expires");
        if (!expires) return 0;  // an invalid date is in the past
        Date date = storedDate(stored, "Date").value_or(stored.responseTime);
        return std::max(0.0, (expires->unixMicroseconds() - date.unixMicroseconds()) / 1e6);
    }
    return 0;
}

double currentAge(const CachedURLResponse& stored, Date now) {
    auto seconds = [](Date a, Date b) { return (a.unixMicroseconds() - b.unixMicroseconds()) / 1e6; };
    Date date = storedDate(stored, "Date").value_or(stored.responseTime);
    double apparentAge = std::max(0.0, seconds(stored.responseTime, date));
    double responseDelay = std::max(0.0, seconds(stored.responseTime, stored.requestTime));
    // "Age" is one value; of a list (or of repeated lines, joined) the first counts.
    const auto ages = listItems(stored.response.value("Age").value_or(""));
    const auto ageValue = ages.empty() ? std::nullopt : deltaSeconds(ages.front());
    double correctedAgeValue = ageValue.value_or(0) + responseDelay;
    double correctedInitialAge = std::max(apparentAge, correctedAgeValue);
    double residentTime = std::max(0.0, seconds(now, stored.responseTime));
    return correctedInitialAge + residentTime;
}

CacheLookup lookUpCachedResponse(URLCache& cache, const URLRequest& request) {
    CacheLookup lookup;
    if (!requestUsesCache(request)) return lookup;
    auto stored = cache.cachedResponse(request.url);
    if (!stored || !varyMatches(*stored, request)) return lookup;
    const Date now = cache.now();
    const double age = currentAge(*stored, now);
    if (!directivesOf(stored->response).count("no-cache") && freshnessLifetime(*stored) > age) {
        lookup.use = CacheLookup::Use::stored;
        // Delivered without the network: it says how old it is, in place of the age it came with.
        stored->response.headers["Age"] = std::to_string(static_cast<std::int64_t>(age));
    } else if (hasValidator(stored->response)) {
        lookup.use = CacheLookup::Use::revalidate;
    } else {
        return lookup;
    }
    lookup.stored = std::move(stored);
    return lookup;
}

void addValidators(URLRequest& request, const CachedURLResponse& stored) {
    if (auto tag = stored.response.value("ETag")) request.setValue(*tag, "If-None-Match");
    if (auto modified = stored.response.value("Last-Modified")) request.setValue(*modified, "If-Modified-Since");
}

NetworkAnswerUse applyNetworkAnswer(URLCache& cache, const URLRequest& request, const CacheLookup& lookup,
                                    URLTaskResult& result, Date requestTime) {
    const HTTPURLResponse& response = *result.response;
    const Date responseTime = cache.now();
    if (response.statusCode == 304 && lookup.use == CacheLookup::Use::revalidate && lookup.stored) {
        auto updated = refreshed(*lookup.stored, response, requestTime, responseTime);
        if (!updated) {
            cache.removeCachedResponse(request.url);
            return NetworkAnswerUse::repeatWithoutValidators;
        }
        // From now on it is matched by the "Vary" it carries after the 304, with this request's
        // values; after "Vary: *" it matches no request and is not kept.
        auto varying = varyingHeadersOf(updated->response, request);
        if (!varying || directivesOf(updated->response).count("no-store")) {
            cache.removeCachedResponse(request.url);
        } else {
            updated->varyingHeaders = std::move(*varying);
            cache.storeCachedResponse(*updated, request.url);
        }
        result = URLTaskResult{std::move(updated->data), std::move(updated->response), nullptr};
        return NetworkAnswerUse::deliver;
    }
    std::optional<VaryingHeaders> varying;
    if (isStorableResponse(response)) varying = varyingHeadersOf(response, request);
    if (varying) {
        // The body is lent to the entry, not copied: an answer too large for the cache is
        // refused there before anything of it is copied, and the caller gets it back either way.
        CachedURLResponse entry{HTTPURLResponse{response.url, response.statusCode, storableHeaders(response.headers)},
                                result.data ? std::move(*result.data) : Bytes{}, requestTime, responseTime,
                                std::move(*varying)};
        struct GiveBack {
            URLTaskResult& result;
            Bytes& body;
            ~GiveBack() {
                if (result.data) *result.data = std::move(body);
            }
        } giveBack{result, entry.data};
        cache.storeCachedResponse(entry, request.url);
    } else if (response.statusCode != 304) {
        // A newer answer that may not be stored: the older one is not served in its place.
        cache.removeCachedResponse(request.url);
    }
    return NetworkAnswerUse::deliver;
}

void applyAnswerOutsideCache(URLCache& cache, const URLRequest& request, int statusCode) {
    if (request.httpMethod == "GET" || request.httpMethod == "HEAD") return;
    if (statusCode >= 200 && statusCode < 400) cache.removeCachedResponse(request.url);
}

}  // namespace tvx::platform
