#pragma once
// The 37 characters of machine-readable print (A-Z, 0-9 and "<") in the OCR-B font, told apart by
// normalised correlation with templates drawn from the font itself when first needed (no trained
// file): each character in a few stroke weights and blurs, laid in the character cell as the font
// lays it (the advance across, baseline to cap line up), so a cell cut out of a picture by its
// grid compares directly. The search allows the cell a small shift either way.
//
// The font is the Debian package fonts-ocr-b (the face "OCRB-Regular"), found through the platform's
// font lookup (fontconfig) or at its Debian path.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/image/pixel_buffer.h"
#include "platform/vision/text_line_grid.h"

namespace tvx::platform {

// The OCR-B font file, or none when it is not installed.
std::optional<std::string> locateOCRBFont();

struct GlyphScore {
    char character = 0;
    float score = 0;  // normalised correlation, −1 … 1
};

class OCRBGlyphClassifier {
public:
    static constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<";
    static constexpr int kClasses = 37;
    // The compared cell: kWidth × kHeight samples over the pitch and the cap height widened by the
    // margins, sampled kSearch samples wider on every side for the shift search.
    static constexpr int kWidth = 20;
    static constexpr int kHeight = 26;
    static constexpr int kSearch = 2;
    static constexpr int kSampledWidth = kWidth + 2 * kSearch;
    static constexpr int kSampledHeight = kHeight + 2 * kSearch;
    static constexpr double kMarginAcross = 0.1;  // of the pitch, each side
    static constexpr double kMarginUp = 0.15;     // of the cap height, above and below

    // Draws the templates from the font file; throws Error when it cannot be read.
    explicit OCRBGlyphClassifier(const std::string& fontPath);

    // The classifier over the installed font, made on first use; throws Error naming the missing
    // package when the font is not installed.
    static std::shared_ptr<const OCRBGlyphClassifier> shared();

    // Darkness samples (kSampledWidth × kSampledHeight, row by row) of the cell of a grey picture
    // standing on the baseline at `base` (the middle of the cell), `pitch` wide along `angle`; the
    // cell's height follows from the pitch as the font's cap height does from its advance.
    std::vector<float> sampleCell(const PixelBuffer& grey, GridPoint base, double pitch, double angle) const;

    // Every character's score for the sampled cell, best first.
    std::vector<GlyphScore> classify(const std::vector<float>& sampled) const;

    // The character drawn as a cell would be sampled (for tests): darkness, kSampledWidth × kSampledHeight.
    std::vector<float> drawnCell(char character) const;

private:
    static constexpr int kSize = kWidth * kHeight;  // a multiple of 8
    // Characters whose every form is tried (those the plain forms find closest).
    static constexpr int kRefined = 8;
    using Template = std::array<float, kSize>;  // zero mean, unit norm
    // Per character, its variants; the first is the plain one.
    std::vector<std::vector<Template>> templates_;
    std::vector<Template> plainDrawn_;
    double capToAdvance_ = 1;  // the font's cap height over its advance  // the plain variants before normalising (darkness 0 … 255)
};

}  // namespace tvx::platform
