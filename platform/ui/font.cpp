/*
 * Resolves fonts by asking fontconfig for faces, and lets font files add faces at run time. Every
 * fontconfig call here runs under one process-wide mutex, through a configuration set up once on
 * first use. named looks for a face by exact name in registered, then installed, fonts; systemFont
 * matches sans-serif in a weight band; registerFontFile adds a file's faces once per path and
 * tells the text layer its fonts changed. Measurements go through the text layout code, not
 * fontconfig.
 */
#include "platform/ui/font.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/ui/text_layout.h"

namespace tvx::platform {
namespace {

// One lock for all fontconfig use in this file, since every caller shares the same configuration
// object.
std::mutex& fcMutex() {
    static std::mutex m;
    return m;
}

FcConfig* config() {
    // The lambda runs once, on the first call, so initialisation and the exit hook happen a single
    // time.
    static FcConfig* cfg = [] {
        FcInit();
        // The library's configuration lives for the process; hand it back at exit, once the text
        // layouts have let go of their fonts.
        std::atexit([] {
            if (releaseTextFonts()) FcFini();
        });
        return FcConfigGetCurrent();
    }();
    return cfg;
}

std::string stringOf(FcPattern* p, const char* object) {
    FcChar8* s = nullptr;
    // A missing or null value gives an empty string, which callers treat as absent.
    if (FcPatternGetString(p, object, 0, &s) == FcResultMatch && s) return reinterpret_cast<const char*>(s);
    return {};
}

// Paths already passed to registerFontFile, so the same file is never added twice.
std::set<std::string>& registeredFiles() {
    static std::set<std::string> files;
    return files;
}

// Finds a face whose PostScript, full or family name equals `name` exactly.
bool findFace(const std::string& name, std::string& ps, std::string& family, std::string& file, int& weight) {
    if (name.empty()) return false;
    std::lock_guard<std::mutex> lock(fcMutex());
    FcConfig* cfg = config();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME, FC_FILE, FC_WEIGHT, nullptr);
    // An empty pattern matches every face; the object set limits each result to the fields read
    // below.
    FcPattern* pat = FcPatternCreate();
    bool found = false;
    // Registered (application) fonts are searched before installed ones, so a registered face wins
    // over a system face of the same name.
    for (FcSetName which : {FcSetApplication, FcSetSystem}) {
        FcFontSet* set = FcConfigGetFonts(cfg, which);
        if (!set || found) continue;
        FcFontSet* sets[] = {set};
        FcFontSet* list = FcFontSetList(cfg, sets, 1, pat, os);
        for (int i = 0; list && i < list->nfont && !found; ++i) {
            FcPattern* f = list->fonts[i];
            std::string psName = stringOf(f, FC_POSTSCRIPT_NAME);
            bool match = psName == name;
            // Checks each full name the face lists, stopping when fontconfig has none at index k.
            for (int k = 0; !match; ++k) {
                FcChar8* s = nullptr;
                if (FcPatternGetString(f, FC_FULLNAME, k, &s) != FcResultMatch) break;
                match = name == reinterpret_cast<const char*>(s);
            }
            if (match) {
                found = true;
                // A face without a PostScript name keeps the name that was asked for.
                ps = psName.empty() ? name : psName;
                family = stringOf(f, FC_FAMILY);
                file = stringOf(f, FC_FILE);
                // Starts at regular so that a face listing no weight counts as regular.
                int w = FC_WEIGHT_REGULAR;
                FcPatternGetInteger(f, FC_WEIGHT, 0, &w);
                weight = w;
            }
        }
        if (list) FcFontSetDestroy(list);
    }
    FcPatternDestroy(pat);
    FcObjectSetDestroy(os);
    return found;
}

double weightOfFc(int w) {
    // Bands from heaviest down: a fontconfig weight at or above DEMIBOLD but below BOLD gives
    // semibold, and anything under EXTRALIGHT gives ultraLight.
    if (w >= FC_WEIGHT_BLACK) return UIFont::Weight::black;
    if (w >= FC_WEIGHT_EXTRABOLD) return UIFont::Weight::heavy;
    if (w >= FC_WEIGHT_BOLD) return UIFont::Weight::bold;
    if (w >= FC_WEIGHT_DEMIBOLD) return UIFont::Weight::semibold;
    if (w >= FC_WEIGHT_MEDIUM) return UIFont::Weight::medium;
    if (w >= FC_WEIGHT_REGULAR) return UIFont::Weight::regular;
    if (w >= FC_WEIGHT_LIGHT) return UIFont::Weight::light;
    if (w >= FC_WEIGHT_EXTRALIGHT) return UIFont::Weight::thin;
    return UIFont::Weight::ultraLight;
}

}  // namespace

std::optional<UIFont> UIFont::named(const std::string& name, CGFloat size) {
    std::string ps, family, file;
    int w = 0;
    if (!findFace(name, ps, family, file, w)) return std::nullopt;
    UIFont f;
    f.name_ = ps;
    f.family_ = family;
    f.file_ = file;
    f.size_ = size;
    f.weight_ = weightOfFc(w);
    return f;
}

UIFont UIFont::systemFont(CGFloat size, double weight) {
    UIFont f;
    // Example: weight 0.3 (semibold) is neither bold nor regular, so the name is ".SystemFont"; at
    // 0.4 it is ".SystemFont-Bold".
    f.name_ = weight >= Weight::bold ? ".SystemFont-Bold" : (weight == Weight::regular ? ".SystemFont-Regular" : ".SystemFont");
    f.family_ = ".System";
    f.size_ = size;
    f.weight_ = weight;
    f.system_ = true;
    {
        // The system face is whatever fontconfig picks for sans-serif at that weight.
        std::lock_guard<std::mutex> lock(fcMutex());
        FcConfig* cfg = config();
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        // Only three bands: 0.3 is at least medium (0.23) and asks fontconfig for medium, while
        // light weights ask for regular.
        int fcw = weight >= Weight::bold ? FC_WEIGHT_BOLD : (weight >= Weight::medium ? FC_WEIGHT_MEDIUM : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pat, FC_WEIGHT, fcw);
        // Configuration and default substitution fill in the pattern before matching, as
        // FcFontMatch expects.
        FcConfigSubstitute(cfg, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res;
        FcPattern* match = FcFontMatch(cfg, pat, &res);
        if (match) {
            // When nothing matches, the file stays empty.
            f.file_ = stringOf(match, FC_FILE);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pat);
    }
    return f;
}

CGFloat UIFont::measureWidth(const std::string& text) const {
    TextLayoutSpec spec;
    spec.text = text;
    spec.font = *this;
    return measureText(spec).width;
}

CGFloat UIFont::lineHeight() const {
    TextLayoutSpec spec;
    // "Ag" has a capital and a descender, so the measured height spans a full line.
    spec.text = "Ag";
    spec.font = *this;
    return measureText(spec).height;
}

bool FontManager::registerFontFile(const std::string& path) {
    // Called before taking the lock, since faceNames locks the same non-recursive mutex itself; it
    // also rejects files with no named face.
    if (faceNames(path).empty()) return false;
    std::lock_guard<std::mutex> lock(fcMutex());
    // insert reports false for a path seen before, which returns false without touching
    // fontconfig.
    if (!registeredFiles().insert(path).second) return false;
    bool added = FcConfigAppFontAddFile(config(), reinterpret_cast<const FcChar8*>(path.c_str())) == FcTrue;
    // Only a successful add tells the text layer that its fonts changed.
    if (added) textFontsChanged();
    return added;
}

std::vector<std::string> FontManager::faceNames(const std::string& path) {
    std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(fcMutex());
    // Called for its side effect: fontconfig is initialised before the file is scanned.
    config();
    FcFontSet* set = FcFontSetCreate();
    if (FcFileScan(set, nullptr, nullptr, nullptr, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue)) {
        for (int i = 0; i < set->nfont; ++i) {
            std::string ps = stringOf(set->fonts[i], FC_POSTSCRIPT_NAME);
            // Faces without a PostScript name are left out.
            if (!ps.empty()) names.push_back(ps);
        }
    }
    FcFontSetDestroy(set);
    return names;
}

}  // namespace tvx::platform
