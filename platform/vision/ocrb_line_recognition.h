#pragma once
// A text-recognition backend for machine-readable print in OCR-B (the lines of a passport's or an
// identity card's machine-readable zone): the print's grid is found from the picture
// (findTextGrid), each cell is told among the 37 characters A-Z, 0-9 and "<" against the font
// (OCRBGlyphClassifier), and each line is given as its candidates with confidences.
//
// How sure the reading is travels in the candidates. The first candidate of a line is its best
// reading; every further candidate is that reading with one cell read as a close alternative
// (those whose confidence is at least kAlternativeFloor of the best, and close rivals, below),
// most likely first. A
// candidate's confidence is the product over the cells of the chance of the character read there,
// so a candidate's confidence divided by the first one's is how likely its alternative is next to
// the best reading of its cell. Lines are top to bottom, cells left to right, as many as printed.

#include <memory>
#include <vector>

#include "platform/vision/ocrb_glyphs.h"
#include "platform/vision/text_recognition.h"

namespace tvx::platform {

class OCRBLineRecognitionBackend final : public TextRecognitionBackend {
public:
    // Alternatives less likely than this next to the best reading of their cell are not given.
    static constexpr double kAlternativeFloor = 0.002;
    // The classifier's correlation scores become chances through a softmax whose temperature is
    // the cell's own noise: what the best template leaves unexplained (one less its correlation),
    // times kTemperaturePerResidual, and never below kLeastTemperature. A cell the font fits
    // closely tells its characters apart by a smaller margin than one it fits loosely; a poorly
    // fitting cell (blur, noise, a glyph cut by the grid) stays unsure whatever its margin.
    static constexpr double kTemperaturePerResidual = 0.16;
    static constexpr double kLeastTemperature = 0.004;
    static double temperatureOf(double bestScore);
    // Alternatives given per cell at most (close rivals aside).
    static constexpr std::size_t kAlternativesPerCell = 3;
    // A close rival: a character the zone's check digits cannot tell from the one read best (their
    // values equal modulo 10: digits by value, A = 10 … Z = 35, the filler 0; so G and 6, U and 0,
    // L and 1, letters ten apart as F and P or A, K and U, and the filler and 0, A, K or U), whose
    // residual (one less its score) is at most kCloseRivalResidualRatio times the best's. It is
    // looked for among every character scored, and given whatever the softmax makes of it and
    // however many alternatives are likelier, with at least kCloseRivalChance (above what a reader
    // weighing alternatives from one in two hundred ignores): a misread such a rival hides holds
    // its check digit, and read alike in two frames it would be taken. Where only one kind may
    // stand (the dates, the codes), the kind mends such a rival back into the best; where several
    // may (the numbers, the optional data) it stands for a second zone that holds its check
    // digits. A K for a filler is not lifted in a line of names (one read without digits):
    // fillers are everywhere there, where no check digit is, and a doubt that touches no key would
    // refuse the zone; it is given as likely as it is. (Printed characters read right on clean
    // frames have such rivals fitting at least about 2.1 times as loosely: a wider ratio refuses
    // clean zones.)
    static constexpr double kCloseRivalResidualRatio = 2.0;
    static constexpr double kCloseRivalChance = 0.01;
    // Whether the check digits cannot tell `a` from `b`: two different characters of the zone's
    // alphabet whose values are equal modulo 10.
    static bool checkCannotTell(char a, char b);

    // A line as given from its cells' scores (each best first, as the classifier gives them).
    static VNRecognizedTextObservation lineOf(const std::vector<std::vector<GlyphScore>>& cells);

    Result<std::vector<VNRecognizedTextObservation>> recognize(const PixelBuffer& frame,
                                                               const TextRecognitionOptions& options) override;

    // The lines of a grey picture (bounding boxes in its pixels).
    Result<std::vector<VNRecognizedTextObservation>> recognizeGrey(const PixelBuffer& grey);
};

}  // namespace tvx::platform
