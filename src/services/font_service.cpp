/*
 * Resolves fonts by weight from names configured at run time, falling back to Helvetica Neue or
 * system fonts. The configured names and the set of registered font files live in FontStorage and
 * are read and written only inside tasks on its serial queue. Synchronous queries post a task
 * through ask and wait up to storageWaitSeconds, answering a fallback on time-out, while the Async
 * variants call their completions on that queue. TVXFonts maps each text style to a weight and a
 * size scaled by TVXConstants::scaleForFont.
 */
#include "services/font_service.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "core/constants.h"
#include "platform/dispatch/queues.h"
#include "platform/foundation/bundle.h"

namespace tvx {

using namespace platform;

namespace {

// The single owner of the configured names and the registered files: its operations run one at a
// time on its own queue.
class FontStorage {
public:
    // Never destroyed: a worker may still hand it a font while the process exits.
    static FontStorage& shared() {
        // Allocated and never deleted, matching the comment above.
        static FontStorage* storage = new FontStorage;
        return *storage;
    }
    // Tasks run in the order posted, so a query posted after configureFonts sees the names it
    // stored.
    void run(std::function<void()> op) { queue_.async(std::move(op)); }
    std::map<TVXFontWeight, std::string> configuredFontNames;
    std::set<std::string> registeredFonts;

private:
    FontStorage() : queue_("tvx.font-storage", std::make_shared<SystemClock>()) {}
    SerialQueue queue_;
};

// A value the storage writes and a caller waits for, for at most the bound.
template <class T>
struct Box {
    std::mutex mutex;
    std::condition_variable cv;
    bool ready = false;
    T value{};
};

template <class T>
T ask(std::function<T()> question, T fallback) {
    // The box is shared with the task, so a task finishing after the caller gave up still writes
    // to a live box.
    auto box = std::make_shared<Box<T>>();
    box->value = fallback;
    FontStorage::shared().run([box, question] {
        T answer = question();
        std::lock_guard<std::mutex> lock(box->mutex);
        box->value = answer;
        box->ready = true;
        box->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(box->mutex);
    // The predicate covers spurious wake-ups. Called from a task already on the storage queue, the
    // question cannot run until that task ends, so the caller waits the full bound and gets the
    // fallback.
    if (!box->cv.wait_for(lock, std::chrono::duration<double>(TVXFontService::storageWaitSeconds),
                          [&] { return box->ready; }))
        return fallback;
    return box->value;
}

UIFont fallbackFont(TVXFontWeight weight, CGFloat size) {
    switch (weight) {
        case TVXFontWeight::regular:
            if (auto f = UIFont::named("HelveticaNeue", size)) return *f;
            return UIFont::systemFont(size);
        case TVXFontWeight::medium:
            if (auto f = UIFont::named("HelveticaNeue-Medium", size)) return *f;
            return UIFont::systemFont(size, UIFont::Weight::medium);
        case TVXFontWeight::bold:
            if (auto f = UIFont::named("HelveticaNeue-Bold", size)) return *f;
            return UIFont::boldSystemFont(size);
    }
    return UIFont::systemFont(size);
}

UIFont decide(const std::optional<std::string>& name, TVXFontWeight weight, CGFloat size) {
    // An empty name, or a name no font answers to, falls back by weight.
    if (name && !name->empty())
        if (auto f = UIFont::named(*name, size)) return *f;
    return fallbackFont(weight, size);
}

UIFont systemFallback(double weight, CGFloat size) {
    using W = UIFont::Weight;
    // The weight must equal one of the system constants exactly. A value equal to W::semibold
    // gives semibold, while regular, or anything in between, gives the plain system font.
    for (double w : {W::ultraLight, W::thin, W::light, W::medium, W::semibold, W::heavy, W::black})
        if (weight == w) return UIFont::systemFont(size, w);
    if (weight == W::bold) return UIFont::boldSystemFont(size);
    return UIFont::systemFont(size);
}

void store(const TVXFontPath& p) {
    auto& s = FontStorage::shared();
    // All three weights are overwritten, even with empty strings; then areFontsConfigured reports
    // true while decide still falls back.
    s.configuredFontNames[TVXFontWeight::regular] = p.regular;
    s.configuredFontNames[TVXFontWeight::medium] = p.medium;
    s.configuredFontNames[TVXFontWeight::bold] = p.bold;
}

// Gives nullopt before any configuration and after a clear.
std::optional<std::string> nameFor(TVXFontWeight w) {
    auto& names = FontStorage::shared().configuredFontNames;
    auto it = names.find(w);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

}  // namespace

std::optional<TVXFontWeight> fontWeightFromRawValue(const std::string& raw) {
    if (raw == "regular") return TVXFontWeight::regular;
    if (raw == "medium") return TVXFontWeight::medium;
    if (raw == "bold") return TVXFontWeight::bold;
    return std::nullopt;
}

std::string rawValue(TVXFontWeight weight) {
    switch (weight) {
        case TVXFontWeight::regular: return "regular";
        case TVXFontWeight::medium: return "medium";
        case TVXFontWeight::bold: return "bold";
    }
    return "regular";
}

// Returns before the names are stored; a later synchronous font() query queues behind the store.
void TVXFontService::configureFonts(const TVXFontPath& path) {
    FontStorage::shared().run([path] { store(path); });
}

void TVXFontService::configureFontsAsync(const TVXFontPath& path, std::function<void()> completion) {
    FontStorage::shared().run([path, completion] {
        store(path);
        if (completion) completion();
    });
}

UIFont TVXFontService::font(TVXFontWeight weight, CGFloat size) {
    // A query that times out gives nullopt, so the weight's fallback font is used.
    auto name = ask<std::optional<std::string>>([weight] { return nameFor(weight); }, std::nullopt);
    return decide(name, weight, size);
}

void TVXFontService::fontAsync(TVXFontWeight weight, CGFloat size, std::function<void(UIFont)> completion) {
    FontStorage::shared().run([weight, size, completion] {
        auto name = nameFor(weight);
        if (completion) completion(decide(name, weight, size));
    });
}

bool TVXFontService::areFontsConfigured() {
    // "Configured" means all three weights have an entry.
    return ask<bool>([] { return FontStorage::shared().configuredFontNames.size() == 3; }, false);
}

void TVXFontService::areFontsConfiguredAsync(std::function<void(bool)> completion) {
    FontStorage::shared().run([completion] {
        if (completion) completion(FontStorage::shared().configuredFontNames.size() == 3);
    });
}

void TVXFontService::clearFontConfiguration() {
    FontStorage::shared().run([] { FontStorage::shared().configuredFontNames.clear(); });
}

void TVXFontService::clearFontConfigurationAsync(std::function<void()> completion) {
    FontStorage::shared().run([completion] {
        FontStorage::shared().configuredFontNames.clear();
        if (completion) completion();
    });
}

// The size only probes whether a font with this name loads.
bool TVXFontService::isFontAvailable(const std::string& name) { return UIFont::named(name, 12).has_value(); }

UIFont TVXFontService::font(const TVXFontConfiguration& c, CGFloat size, double weight) {
    // The order is: a name that already loads; a file this service registered earlier; otherwise
    // look up the bundle file, check it has faces, register it and retry. The key for "Inter" with
    // "ttf" is "Inter.ttf".
    if (auto f = UIFont::named(c.fontName, size)) return *f;
    std::string key = c.fontName + "." + c.fileExtension;
    bool registered = ask<bool>([key] { return FontStorage::shared().registeredFonts.count(key) > 0; }, false);
    if (registered) {
        if (auto f = UIFont::named(c.fontName, size)) return *f;
        return systemFallback(weight, size);
    }
    if (!c.bundle) return systemFallback(weight, size);
    auto file = c.bundle->pathForResource(c.fontName, c.fileExtension);
    if (!file) return systemFallback(weight, size);
    // A file with no faces is never registered.
    if (FontManager::faceNames(file->string()).empty()) return systemFallback(weight, size);
    if (FontManager::registerFontFile(file->string()))
        FontStorage::shared().run([key] { FontStorage::shared().registeredFonts.insert(key); });
    if (auto f = UIFont::named(c.fontName, size)) return *f;
    return systemFallback(weight, size);
}

// Each style is a weight and a size in points before scaling: headings 28, 24 and 18 bold; body 16
// regular, 18 bold, 16 medium, 14 regular; buttons 16 medium; captions 12 regular.
UIFont TVXFonts::headingLarge() { return TVXFontService::font(TVXFontWeight::bold, TVXConstants::scaleForFont(28)); }
UIFont TVXFonts::headingMedium() { return TVXFontService::font(TVXFontWeight::bold, TVXConstants::scaleForFont(24)); }
UIFont TVXFonts::headingSmall() { return TVXFontService::font(TVXFontWeight::bold, TVXConstants::scaleForFont(18)); }
UIFont TVXFonts::bodyRegular() { return TVXFontService::font(TVXFontWeight::regular, TVXConstants::scaleForFont(16)); }
UIFont TVXFonts::bodyBold() { return TVXFontService::font(TVXFontWeight::bold, TVXConstants::scaleForFont(18)); }
UIFont TVXFonts::bodySemiBold() { return TVXFontService::font(TVXFontWeight::medium, TVXConstants::scaleForFont(16)); }
UIFont TVXFonts::bodySmall() { return TVXFontService::font(TVXFontWeight::regular, TVXConstants::scaleForFont(14)); }
UIFont TVXFonts::buttonText() { return TVXFontService::font(TVXFontWeight::medium, TVXConstants::scaleForFont(16)); }
UIFont TVXFonts::caption() { return TVXFontService::font(TVXFontWeight::regular, TVXConstants::scaleForFont(12)); }

}  // namespace tvx
