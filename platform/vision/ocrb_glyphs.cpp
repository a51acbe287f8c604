/*
 * Draws the OCR-B templates with FreeType and matches cut-out cells against them by normalised
 * correlation. The constructor renders each character in five weight and blur variants, samples
 * each into a kWidth × kHeight grid laid out as the character cell, blurs it and makes it zero
 * mean and unit norm; shared() builds one instance on first use. sampleCell cuts a rotated,
 * slightly larger cell out of a grey picture with the same layout. classify slides the templates
 * over it within ±kSearch samples, then refines the closest characters with every variant.
 */
#include "platform/vision/ocrb_glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/ui/font.h"

namespace tvx::platform {

namespace {

constexpr const char* kDebianPath = "/usr/share/fonts/opentype/ocr-b/OCRB.otf";
// At 160 pixels per em, a variant's weight of 0.035 em emboldens by 5.6 pixels.
constexpr int kEm = 160;  // pixel size the templates are drawn at

// A picture with float samples and a point sampler (bilinear, outside is `outside`).
struct Plane {
    int width = 0, height = 0;
    std::vector<float> samples;
    // Bilinear blend of the four samples around (x, y); a point whose 2 × 2 neighbourhood would
    // leave the plane gets `outside`.
    float at(double x, double y, float outside) const {
        const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        if (ix < 0 || iy < 0 || ix + 1 >= width || iy + 1 >= height) return outside;
        const float fx = static_cast<float>(x - ix), fy = static_cast<float>(y - iy);
        const float* p = &samples[static_cast<std::size_t>(iy) * width + ix];
        return (p[0] * (1 - fx) + p[1] * fx) * (1 - fy) + (p[width] * (1 - fx) + p[width + 1] * fx) * fy;
    }
};

// Samples of a cell grid: `sample(u, v)` at offsets from the cell centre in cell units (u across
// the widened pitch, v down the widened cap height, each −0.5 … 0.5 over the compared part),
// averaged over `n` × `n` points of each sample's footprint.
template <class Sample>
std::vector<float> gridOf(int columns, int rows, int search, int n, Sample sample) {
    std::vector<float> out(static_cast<std::size_t>(columns) * rows);
    const double du = 1.0 / OCRBGlyphClassifier::kWidth, dv = 1.0 / OCRBGlyphClassifier::kHeight;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            double sum = 0;
            for (int a = 0; a < n; ++a) {
                for (int b = 0; b < n; ++b) {
                    // Sub-point a of sample i lies (i − search + (a + 0.5)/n) samples into the
                    // compared part: with search 0, 20 columns and n 4, i 0 gives u −0.494 and i
                    // 19 gives 0.494; with search 2 the extra columns reach two samples beyond
                    // ±0.5.
                    const double u = (i - search + (a + 0.5) / n) * du - 0.5;
                    const double v = (j - search + (b + 0.5) / n) * dv - 0.5;
                    sum += sample(u, v);
                }
            }
            out[static_cast<std::size_t>(j) * columns + i] = static_cast<float>(sum / (n * n));
        }
    }
    return out;
}

void blurGrid(std::vector<float>& grid, int columns, int rows, double sigma) {
    if (sigma <= 0) return;
    // Gaussian cut at 2.5 sigma and normalised to sum 1: sigma 0.5 gives radius 2 (5 taps), sigma
    // 1.8 radius 5 (11 taps).
    const int radius = static_cast<int>(std::ceil(2.5 * sigma));
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    float total = 0;
    for (int i = -radius; i <= radius; ++i) {
        total += kernel[static_cast<std::size_t>(i + radius)] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
    }
    for (auto& k : kernel) k /= total;
    std::vector<float> tmp(grid.size());
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i) {
                // Indices are clamped, so the border sample repeats instead of zeros being blurred
                // in.
                sum += kernel[static_cast<std::size_t>(i + radius)] * grid[static_cast<std::size_t>(y) * columns + std::clamp(x + i, 0, columns - 1)];
            }
            tmp[static_cast<std::size_t>(y) * columns + x] = sum;
        }
    }
    // Second pass runs down the columns of the horizontally blurred copy and writes back into
    // `grid`.
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i) {
                sum += kernel[static_cast<std::size_t>(i + radius)] * tmp[static_cast<std::size_t>(std::clamp(y + i, 0, rows - 1)) * columns + x];
            }
            grid[static_cast<std::size_t>(y) * columns + x] = sum;
        }
    }
}

struct FontFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    explicit FontFace(const std::string& path) {
        if (FT_Init_FreeType(&library) != 0) throw Error("FreeType could not be started");
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
            // A throwing constructor runs no destructor, so the library is released here.
            FT_Done_FreeType(library);
            throw Error("The OCR-B font could not be read: " + path);
        }
        FT_Set_Pixel_Sizes(face, 0, kEm);
    }
    ~FontFace() {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
};

// The glyph of `c`, its outline widened by `strength` (pixels, negative thins it), drawn into a
// plane whose origin is the pen position on the baseline; `left`/`top` place the plane.
struct DrawnGlyph {
    Plane plane;
    double left = 0, top = 0;  // plane pixel (0, 0) in pen coordinates (x right, y up)
    double advance = 0;
};

DrawnGlyph drawGlyph(FT_Face face, char c, double strength) {
    // The char goes through unsigned char so codes above 127 are not sign-extended; loading
    // unhinted and without embedded bitmaps makes emboldening act on the plain outline.
    if (FT_Load_Char(face, static_cast<FT_ULong>(static_cast<unsigned char>(c)), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) {
        throw Error(std::string("The OCR-B font has no glyph for ") + c);
    }
    FT_GlyphSlot slot = face->glyph;
    if (strength != 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // FreeType positions are 26.6 fixed point, hence the factor 64: 5.6 pixels becomes 358.
        FT_Outline_Embolden(&slot->outline, static_cast<FT_Pos>(std::lround(strength * 64)));
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) throw Error(std::string("The OCR-B glyph could not be drawn: ") + c);
    DrawnGlyph glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // The bitmap is copied inside a one-sample border of zeros, so Plane::at can interpolate up to
    // the ink's edge; left and top move out by one to keep pen coordinates.
    glyph.plane.width = static_cast<int>(bitmap.width) + 2;
    glyph.plane.height = static_cast<int>(bitmap.rows) + 2;
    glyph.plane.samples.assign(static_cast<std::size_t>(glyph.plane.width) * glyph.plane.height, 0.0f);
    for (unsigned y = 0; y < bitmap.rows; ++y) {
        for (unsigned x = 0; x < bitmap.width; ++x) {
            glyph.plane.samples[(y + 1) * static_cast<unsigned>(glyph.plane.width) + x + 1] =
                bitmap.buffer[y * static_cast<unsigned>(bitmap.pitch) + x];
        }
    }
    glyph.left = slot->bitmap_left - 1;
    glyph.top = slot->bitmap_top + 1;
    glyph.advance = slot->advance.x / 64.0;
    return glyph;
}

}  // namespace

std::optional<std::string> locateOCRBFont() {
    // Through the platform's font lookup (fontconfig), then at the Debian package's path.
    if (auto font = UIFont::named("OCRB-Regular", 12); font && !font->file().empty()) return font->file();
    // The error_code overload keeps exists from throwing when the path cannot be examined.
    std::error_code error;
    if (std::filesystem::exists(kDebianPath, error)) return std::string(kDebianPath);
    return std::nullopt;
}

OCRBGlyphClassifier::OCRBGlyphClassifier(const std::string& fontPath) {
    FontFace font(fontPath);
    FT_Face face = font.face;
    // The cap height is the top of H above the baseline; every character's cell is the advance.
    const double capHeight = drawGlyph(face, 'H', 0).top - 1;
    // Stroke weights (fraction of the em) and blurs (samples) of the variants; the first is plain.
    struct Variant {
        double weight, blur;
    };
    // Each entry is {stroke weight in em, blur sigma in template samples}; the first is the plain
    // form that classify tries at every shift.
    static const Variant variants[] = {{0, 0.5}, {0, 1.2}, {0.035, 0.9}, {-0.03, 0.6}, {0.02, 1.8}};
    for (int k = 0; k < kClasses; ++k) {
        const char c = kAlphabet[k];
        std::vector<Template> forms;
        for (const auto& variant : variants) {
            const DrawnGlyph glyph = drawGlyph(face, c, variant.weight * kEm);
            // sampleCell derives the cell height from a pitch with this ratio; each drawn glyph
            // sets it again, so the last one drawn stays.
            capToAdvance_ = capHeight / glyph.advance;
            // With margins 0.1 and 0.15 the cell is 1.2 advances wide and 1.3 cap heights tall,
            // centred on half the advance and half the cap height.
            const double cellWidth = glyph.advance * (1 + 2 * kMarginAcross), cellHeight = capHeight * (1 + 2 * kMarginUp);
            const double centreX = glyph.advance / 2, centreY = capHeight / 2;
            auto grid = gridOf(kWidth, kHeight, 0, 4, [&](double u, double v) {
                // v runs down while pen y runs up, hence the subtraction; each template sample
                // averages 4 × 4 points, and points off the plane count as no ink.
                const double x = centreX + u * cellWidth, y = centreY - v * cellHeight;
                return glyph.plane.at(x - glyph.left, glyph.top - y, 0.0f);
            });
            blurGrid(grid, kWidth, kHeight, variant.blur);
            Template t{};
            std::copy(grid.begin(), grid.end(), t.begin());
            // Keeps the plain variant's darkness after blurring but before normalising, for
            // drawnCell.
            if (forms.empty()) plainDrawn_.push_back(t);
            double mean = 0;
            for (float v : t) mean += v;
            mean /= kSize;
            double norm = 0;
            for (float& v : t) v = static_cast<float>(v - mean), norm += double(v) * v;
            // A blank grid has zero norm once its mean is removed; the floor keeps the division
            // finite.
            norm = std::sqrt(std::max(norm, 1e-9));
            for (float& v : t) v = static_cast<float>(v / norm);
            forms.push_back(t);
        }
        templates_.push_back(std::move(forms));
    }
}

std::shared_ptr<const OCRBGlyphClassifier> OCRBGlyphClassifier::shared() {
    // Made once; immutable afterwards, so every thread may share it.
    static std::once_flag once;
    static std::shared_ptr<const OCRBGlyphClassifier> classifier;
    static std::string failure;
    // A failure is stored and the once-flag stays spent, so later calls throw the same message
    // without looking for the font again; only Error is caught here.
    std::call_once(once, [] {
        auto path = locateOCRBFont();
        if (!path) {
            failure = "The OCR-B font is not installed (Debian package fonts-ocr-b)";
            return;
        }
        try {
            classifier = std::make_shared<const OCRBGlyphClassifier>(*path);
        } catch (const Error& error) {
            failure = error.description();
        }
    });
    if (!classifier) throw Error(failure);
    return classifier;
}

std::vector<float> OCRBGlyphClassifier::sampleCell(const PixelBuffer& grey, GridPoint base, double pitch,
                                                   double angle) const {
    const double capHeight = pitch * capToAdvance_;
    // The centre is half a cap height from the baseline point, perpendicular to the line: at angle
    // 0 it lies straight above base, as image y grows downward.
    const GridPoint centre{base.x + 0.5 * capHeight * std::sin(angle), base.y - 0.5 * capHeight * std::cos(angle)};
    const double cellWidth = pitch * (1 + 2 * kMarginAcross), cellHeight = capHeight * (1 + 2 * kMarginUp);
    const double c = std::cos(angle), s = std::sin(angle);
    // Points per sample side follow the footprint in pixels, limited to 1…4: a cell 36 pixels wide
    // over 20 samples is 1.8 pixels per sample, so n is at least 2.
    const int n = std::clamp(static_cast<int>(std::ceil(std::max(cellWidth / kWidth, cellHeight / kHeight))), 1, 4);
    const int w = grey.width(), h = grey.height();
    return gridOf(kSampledWidth, kSampledHeight, kSearch, n, [&](double u, double v) {
        // u steps along (cos, sin) of the line and v along (−sin, cos), which points down the
        // image at angle 0.
        const double x = centre.x + u * cellWidth * c - v * cellHeight * s;
        const double y = centre.y + u * cellWidth * s + v * cellHeight * c;
        const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        if (ix < 0 || iy < 0 || ix + 1 >= w || iy + 1 >= h) return 0.0;
        const double fx = x - ix, fy = y - iy;
        const std::uint8_t* r0 = grey.row(iy) + ix;
        const std::uint8_t* r1 = grey.row(iy + 1) + ix;
        const double v0 = r0[0] * (1 - fx) + r0[1] * fx, v1 = r1[0] * (1 - fx) + r1[1] * fx;
        // Inverted so ink is high, as coverage is in the templates; off-picture points give 0.
        return 255.0 - (v0 * (1 - fy) + v1 * fy);
    });
}

std::vector<GlyphScore> OCRBGlyphClassifier::classify(const std::vector<float>& sampled) const {
    std::vector<GlyphScore> scores;
    // A vector of the wrong size yields no scores at all.
    if (sampled.size() != static_cast<std::size_t>(kSampledWidth) * kSampledHeight) return scores;
    // Each shifted window made zero mean and unit norm once; a template's correlation is then its
    // dot product with the window.
    constexpr int kShifts = (2 * kSearch + 1) * (2 * kSearch + 1);
    // With kSearch 2 there are 25 windows; window dy·5 + dx is the kWidth × kHeight part starting
    // dx columns and dy rows into the sampled cell.
    std::vector<Template> windows(kShifts);
    for (int dy = 0; dy <= 2 * kSearch; ++dy) {
        for (int dx = 0; dx <= 2 * kSearch; ++dx) {
            Template& win = windows[static_cast<std::size_t>(dy * (2 * kSearch + 1) + dx)];
            double mean = 0;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) mean += win[static_cast<std::size_t>(y * kWidth + x)] = sampled[static_cast<std::size_t>((y + dy) * kSampledWidth + x + dx)];
            }
            mean /= kSize;
            double norm = 0;
            for (float& v : win) v = static_cast<float>(v - mean), norm += double(v) * v;
            // A uniform window has no variance; the floor leaves it all zeros, so every template
            // scores 0 against it.
            const float scale = static_cast<float>(1 / std::sqrt(std::max(norm, 1e-6)));
            for (float& v : win) v *= scale;
        }
    }
    const auto dot = [](const Template& a, const Template& b) {
        // Eight running sums, so the compiler may keep them in one vector register.
        float sums[8] = {};
        // kSize is 520, a multiple of 8, so the blocks of eight cover every sample.
        for (int i = 0; i < kSize; i += 8) {
            for (int k = 0; k < 8; ++k) sums[k] += a[static_cast<std::size_t>(i + k)] * b[static_cast<std::size_t>(i + k)];
        }
        return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    };
    // The plain form of every character finds its shift; the other forms are tried, at that shift
    // and its neighbours, for the few characters that come closest.
    std::vector<int> shiftOf(kClasses, 0);
    for (int k = 0; k < kClasses; ++k) {
        const auto& plain = templates_[static_cast<std::size_t>(k)].front();
        // −2 is below any correlation, so the first shift is always taken.
        float best = -2;
        for (int shift = 0; shift < kShifts; ++shift) {
            const float score = dot(plain, windows[static_cast<std::size_t>(shift)]);
            if (score > best) best = score, shiftOf[static_cast<std::size_t>(k)] = shift;
        }
        // Scores are still in alphabet order here, so index k below names character k.
        scores.push_back(GlyphScore{kAlphabet[k], best});
    }
    std::vector<GlyphScore> order = scores;
    // Only a copy is ordered, to pick the eight best plain scores.
    std::partial_sort(order.begin(), order.begin() + kRefined, order.end(),
                      [](const GlyphScore& a, const GlyphScore& b) { return a.score > b.score; });
    for (int r = 0; r < kRefined; ++r) {
        const auto k = static_cast<std::size_t>(std::strchr(kAlphabet, order[static_cast<std::size_t>(r)].character) - kAlphabet);
        const auto& forms = templates_[k];
        // The shift index splits back into column and row: 13 gives sx 3, sy 2, one right of the
        // centre 12.
        const int sx = shiftOf[k] % (2 * kSearch + 1), sy = shiftOf[k] / (2 * kSearch + 1);
        float best = scores[k].score;
        // The plain form already has its best over all shifts; the others are tried at that shift
        // and its neighbours clamped to 0…2·kSearch, and can only raise the score.
        for (std::size_t f = 1; f < forms.size(); ++f) {
            for (int dy = std::max(0, sy - 1); dy <= std::min(2 * kSearch, sy + 1); ++dy) {
                for (int dx = std::max(0, sx - 1); dx <= std::min(2 * kSearch, sx + 1); ++dx) {
                    best = std::max(best, dot(forms[f], windows[static_cast<std::size_t>(dy * (2 * kSearch + 1) + dx)]));
                }
            }
        }
        scores[k].score = best;
    }
    std::sort(scores.begin(), scores.end(), [](const GlyphScore& a, const GlyphScore& b) { return a.score > b.score; });
    return scores;
}

std::vector<float> OCRBGlyphClassifier::drawnCell(char character) const {
    const char* at = std::strchr(kAlphabet, character);
    std::vector<float> out(static_cast<std::size_t>(kSampledWidth) * kSampledHeight, 0.0f);
    // A character outside the alphabet, or '\0', which strchr finds at the terminator, gives an
    // all-zero cell.
    if (!at || !*at) return out;
    const Template& t = plainDrawn_[static_cast<std::size_t>(at - kAlphabet)];
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The drawing sits in the middle inside a kSearch-sample border of zeros, matching
            // sampleCell's layout.
            out[static_cast<std::size_t>((y + kSearch) * kSampledWidth + x + kSearch)] = t[static_cast<std::size_t>(y * kWidth + x)];
        }
    }
    return out;
}

}  // namespace tvx::platform
