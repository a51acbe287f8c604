#pragma once
// The character grid of lines of monospaced print (a machine-readable zone) found from the picture
// itself: ink separated from paper by a threshold that follows the local light, the ink's blobs
// grouped into lines along the print's tilt, each line's baseline and cap line fitted, and the
// character pitch found from the regular spacing of the blobs (which closes up toward the far end
// of print seen at a slant). Every position of such print holds a character, so the cells run
// from the first blob of a line to its last, across a gap a glare leaves; and the lines of a zone
// start and end in one column, so a line reaches as far as its neighbours (with three lines, the
// ends two of them share).

#include <optional>
#include <vector>

#include "platform/image/pixel_buffer.h"

namespace tvx::platform {

struct GridPoint {
    double x = 0;
    double y = 0;
};

struct TextGridLine {
    // Where each cell's middle meets the baseline, in pixels of the searched picture, left to
    // right, a cell's pitch apart.
    std::vector<GridPoint> cells;
    // Pixels from each cell to the next, along the line: the same everywhere on print seen
    // square-on; on a document seen at a slant the far end's cells are closer together.
    std::vector<double> pitches;
    double pitch = 0;      // the pitch at the line's middle
    double capHeight = 0;  // pixels from baseline to the top of most characters (as measured)
    double angle = 0;      // the line's direction, radians, clockwise from the x axis
};

struct TextGrid {
    std::vector<TextGridLine> lines;  // top to bottom
    double angle = 0;                 // the print's overall tilt, radians
};

struct TextGridOptions {
    // Lines with fewer cells are not kept.
    int minimumCells = 20;
    // Tilts searched, either way, in degrees.
    double maximumTiltDegrees = 6;
};

// Ink (true) where a grey picture is darker than its surroundings: Bradley's local-mean threshold
// over a square window of `window` pixels, with a least contrast so flat paper stays paper.
std::vector<bool> binarizeLocally(const PixelBuffer& grey, int window);

// The grid of the lines of monospaced characters in a grey picture; none when no such line is
// found. Lines of one pitch and height are kept (those of the bottom-most group when several
// groups differ).
std::optional<TextGrid> findTextGrid(const PixelBuffer& grey, const TextGridOptions& options = {});

}  // namespace tvx::platform
