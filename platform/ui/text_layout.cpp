/*
 * Turns a TextLayoutSpec into Pango font descriptions, contexts and layouts, and measures text
 * with them, caching the sizes per thread. A global generation counter, bumped by
 * textFontsChanged, tells each thread's font map to reload its fontconfig set, and marks the
 * thread's size cache and measuring context as stale the next time they are used. releaseTextFonts
 * frees the default font map and cairo's static data at exit. It refuses if any thread other than
 * the one that initialised this file has fetched a font map.
 */
#include "platform/ui/text_layout.h"

#include <atomic>
#include <cmath>
#include <map>
#include <thread>
#include <tuple>

#include <pango/pangofc-fontmap.h>

#include "platform/ui/text_layout_pango.h"

namespace tvx::platform {
namespace {

// Bumped on each font registration; every per-thread copy compares against it to detect that it is
// stale.
std::atomic<unsigned> fontGeneration{0};
// Set once any thread besides firstThread asks for a font map, after which releaseTextFonts
// declines.
std::atomic<bool> otherThreadsLaidOut{false};
const std::thread::id firstThread = std::this_thread::get_id();

// Picks the heaviest Pango weight whose threshold the value reaches, so values between named
// weights round down: one between semibold and bold gives SEMIBOLD, and one below thin gives THIN.
int pangoWeight(double w) {
    if (w >= UIFont::Weight::black) return PANGO_WEIGHT_HEAVY;
    if (w >= UIFont::Weight::heavy) return PANGO_WEIGHT_ULTRABOLD;
    if (w >= UIFont::Weight::bold) return PANGO_WEIGHT_BOLD;
    if (w >= UIFont::Weight::semibold) return PANGO_WEIGHT_SEMIBOLD;
    if (w >= UIFont::Weight::medium) return PANGO_WEIGHT_MEDIUM;
    if (w >= UIFont::Weight::regular) return PANGO_WEIGHT_NORMAL;
    if (w >= UIFont::Weight::light) return PANGO_WEIGHT_LIGHT;
    if (w >= UIFont::Weight::thin) return PANGO_WEIGHT_ULTRALIGHT;
    return PANGO_WEIGHT_THIN;
}

// The thread's font map, told of fonts registered since it last looked.
PangoFontMap* fontMap() {
    if (std::this_thread::get_id() != firstThread) otherThreadsLaidOut = true;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    // Starts at 0, the counter's initial value, so a thread's map reloads only after a
    // registration, and then once per generation.
    thread_local unsigned seen = 0;
    unsigned now = fontGeneration.load();
    if (now != seen) {
        seen = now;
        if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
    }
    return map;
}

using CacheKey = std::tuple<std::string, std::string, std::string, CGFloat, double, CGFloat, int, int, int>;

}  // namespace

void textFontsChanged() { ++fontGeneration; }

bool releaseTextFonts() {
    // Another thread's fonts cannot be dropped from here, so nothing is released.
    if (otherThreadsLaidOut) return false;
    pango_cairo_font_map_set_default(nullptr);
    cairo_debug_reset_static_data();
    return true;
}

PangoFontDescription* createFontDescription(const UIFont& font) {
    PangoFontDescription* d = pango_font_description_new();
    // System fonts and fonts without a family name fall back to the generic sans-serif family.
    std::string family = font.isSystemFont() || font.familyName().empty() ? std::string("sans-serif") : font.familyName();
    pango_font_description_set_family(d, family.c_str());
    pango_font_description_set_weight(d, static_cast<PangoWeight>(pangoWeight(font.weight())));
    std::string name = font.fontName();
    // Italic is inferred from the name only for non-system fonts.
    if (!font.isSystemFont() && (name.find("Italic") != std::string::npos || name.find("Oblique") != std::string::npos))
        pango_font_description_set_style(d, PANGO_STYLE_ITALIC);
    // The size is given in Pango units, and a zero or negative size is raised to 0.1 point.
    pango_font_description_set_absolute_size(d, std::max<CGFloat>(font.pointSize(), 0.1) * PANGO_SCALE);
    return d;
}

PangoContext* createTextContext(cairo_t* cr) {
    PangoContext* ctx = pango_font_map_create_context(fontMap());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(ctx, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(ctx, FALSE);
    if (cr) pango_cairo_update_context(cr, ctx);
    return ctx;
}

PangoLayout* createTextLayout(PangoContext* context, const TextLayoutSpec& spec, CGFloat maxHeight) {
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* d = createFontDescription(spec.font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, spec.text.c_str(), static_cast<int>(spec.text.size()));
    // A word broken across lines gets no hyphen, as on the phone.
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);

    // Justified text keeps Pango's default alignment; natural, left and any other case map to
    // left.
    switch (spec.alignment) {
        case NSTextAlignment::center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
        case NSTextAlignment::right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
        case NSTextAlignment::justified: pango_layout_set_justify(layout, TRUE); break;
        default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }
    // Without a positive width the layout is unbounded, and the ellipsis settings below are
    // skipped too.
    if (spec.width > 0) pango_layout_set_width(layout, static_cast<int>(std::lround(spec.width * PANGO_SCALE)));
    // Every mode but byCharWrapping breaks between words, falling back to characters when a word
    // is wider than the line.
    pango_layout_set_wrap(layout, spec.lineBreakMode == NSLineBreakMode::byCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);

    PangoEllipsizeMode ellipsis = PANGO_ELLIPSIZE_END;
    switch (spec.lineBreakMode) {
        case NSLineBreakMode::byTruncatingHead: ellipsis = PANGO_ELLIPSIZE_START; break;
        case NSLineBreakMode::byTruncatingMiddle: ellipsis = PANGO_ELLIPSIZE_MIDDLE; break;
        case NSLineBreakMode::byClipping: ellipsis = PANGO_ELLIPSIZE_NONE; break;
        default: break;
    }
    if (spec.width > 0) {
        if (spec.numberOfLines > 0) {
            // Clipping keeps whole lines only; the other modes mark the cut with an ellipsis.
            pango_layout_set_ellipsize(layout, ellipsis == PANGO_ELLIPSIZE_NONE ? PANGO_ELLIPSIZE_END : ellipsis);
            // A negative height in Pango limits the number of lines: −3 allows at most three.
            pango_layout_set_height(layout, -spec.numberOfLines);
            // A single clipped line gets no width at all, so it is neither wrapped nor ellipsized.
            if (spec.numberOfLines == 1 && ellipsis == PANGO_ELLIPSIZE_NONE) {
                pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
                pango_layout_set_width(layout, -1);
            }
        } else if (maxHeight > 0) {
            pango_layout_set_ellipsize(layout, ellipsis == PANGO_ELLIPSIZE_NONE ? PANGO_ELLIPSIZE_END : ellipsis);
            // With unlimited lines, text is cut at the line that would overflow maxHeight.
            pango_layout_set_height(layout, static_cast<int>(std::lround(maxHeight * PANGO_SCALE)));
        }
    }
    return layout;
}

CGSize measureText(const TextLayoutSpec& spec) {
    // Empty text measures zero without touching Pango or the cache.
    if (spec.text.empty()) return {0, 0};
    thread_local std::map<CacheKey, CGSize> cache;
    thread_local unsigned cacheGeneration = 0;
    // After a font change every cached size on this thread is dropped.
    if (cacheGeneration != fontGeneration.load()) {
        cache.clear();
        cacheGeneration = fontGeneration.load();
    }
    // The key holds every spec field that shapes the layout; maxHeight is not in it because
    // measuring always passes 0.
    CacheKey key{spec.text,
                 spec.font.fontName(),
                 spec.font.familyName(),
                 spec.font.pointSize(),
                 spec.font.weight(),
                 spec.width,
                 spec.numberOfLines,
                 static_cast<int>(spec.lineBreakMode),
                 static_cast<int>(spec.alignment)};
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    // The thread's measuring context, remade when the fonts change.
    struct Measurer {
        PangoContext* context = nullptr;
        unsigned generation = 0;
        // Releases the context when the thread ends.
        ~Measurer() {
            if (context) g_object_unref(context);
        }
    };
    thread_local Measurer measurer;
    // Created lazily, and remade whenever the generation moves on.
    if (!measurer.context || measurer.generation != fontGeneration.load()) {
        if (measurer.context) g_object_unref(measurer.context);
        measurer.context = createTextContext();
        measurer.generation = fontGeneration.load();
    }
    PangoLayout* layout = createTextLayout(measurer.context, spec);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    // Converts Pango units to points and rounds up; the 1e-6 keeps a size that is whole up to
    // float error from gaining a point (20.0000001 stays 20).
    CGSize size{std::ceil(logical.width / static_cast<CGFloat>(PANGO_SCALE) - 1e-6),
                std::ceil(logical.height / static_cast<CGFloat>(PANGO_SCALE) - 1e-6)};
    // Past 4096 entries the whole cache is cleared, not trimmed.
    if (cache.size() > 4096) cache.clear();
    cache.emplace(std::move(key), size);
    return size;
}

}  // namespace tvx::platform
