#include "platform/vision/text_line_grid.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numeric>

namespace tvx::platform {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Blob {
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    int area = 0;
    double cx = 0, cy = 0;  // centre of the box
    int width() const { return maxX - minX + 1; }
    int height() const { return maxY - minY + 1; }
};

// The largest (or smallest) value within `half` samples either way, across and down, in time
// independent of the window (van Herk / Gil-Werman, one pass each way; near the picture's edges
// the window may reach a little further).
std::vector<float> slidingExtreme(const std::vector<float>& plane, int width, int height, int half, bool largest) {
    const auto pick = [largest](float a, float b) { return largest ? std::max(a, b) : std::min(a, b); };
    const int span = 2 * half + 1;
    const auto pass = [&](const std::vector<float>& in, int length, int lines, auto index) {
        std::vector<float> out(in.size());
        std::vector<float> forward(static_cast<std::size_t>(length)), backward(static_cast<std::size_t>(length));
        for (int line = 0; line < lines; ++line) {
            for (int k = 0; k < length; ++k) {
                const float v = in[index(line, k)];
                forward[static_cast<std::size_t>(k)] = k % span == 0 ? v : pick(forward[static_cast<std::size_t>(k - 1)], v);
            }
            for (int k = length - 1; k >= 0; --k) {
                const float v = in[index(line, k)];
                backward[static_cast<std::size_t>(k)] = (k == length - 1 || (k + 1) % span == 0) ? v : pick(backward[static_cast<std::size_t>(k + 1)], v);
            }
            for (int k = 0; k < length; ++k) {
                const int from = std::max(0, k - half), to = std::min(length - 1, k + half);
                out[index(line, k)] = pick(backward[static_cast<std::size_t>(from)], forward[static_cast<std::size_t>(to)]);
            }
        }
        return out;
    };
    const auto across = pass(plane, width, height, [width](int line, int k) { return static_cast<std::size_t>(line) * width + k; });
    return pass(across, height, width, [width](int line, int k) { return static_cast<std::size_t>(k) * width + line; });
}

// The blob as seen along the print's direction (x along the line, y across it).
struct Turned {
    double left, right, top, bottom, cx, cy;
    int width, height;
};

std::vector<Blob> blobsOf(const std::vector<bool>& ink, int width, int height) {
    std::vector<int> label(ink.size(), -1);
    std::vector<Blob> blobs;
    std::vector<int> stack;
    for (int start = 0; start < width * height; ++start) {
        if (!ink[static_cast<std::size_t>(start)] || label[static_cast<std::size_t>(start)] >= 0) continue;
        Blob blob{start % width, start / width, start % width, start / width, 0, 0, 0};
        const int id = static_cast<int>(blobs.size());
        stack.push_back(start);
        label[static_cast<std::size_t>(start)] = id;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const int x = at % width, y = at / width;
            ++blob.area;
            blob.minX = std::min(blob.minX, x), blob.maxX = std::max(blob.maxX, x);
            blob.minY = std::min(blob.minY, y), blob.maxY = std::max(blob.maxY, y);
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const auto n = static_cast<std::size_t>(ny * width + nx);
                    if (!ink[n] || label[n] >= 0) continue;
                    label[n] = id;
                    stack.push_back(static_cast<int>(n));
                }
            }
        }
        blob.cx = 0.5 * (blob.minX + blob.maxX);
        blob.cy = 0.5 * (blob.minY + blob.maxY);
        blobs.push_back(blob);
    }
    return blobs;
}

double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    const auto at = static_cast<std::size_t>(std::clamp(q, 0.0, 1.0) * double(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

// The tilt (radians) along which the blobs' centres fall into the fewest, fullest rows.
double tiltOf(const std::vector<Blob>& blobs, double rowHeight, double maximumDegrees) {
    double best = 0, bestScore = -1;
    const double bin = std::max(1.0, rowHeight / 5);
    for (double degrees = -maximumDegrees; degrees <= maximumDegrees + 1e-9; degrees += 0.1) {
        const double t = std::tan(degrees * kPi / 180);
        std::vector<std::pair<long, int>> rows;
        std::vector<long> keys;
        keys.reserve(blobs.size());
        for (const auto& b : blobs) keys.push_back(std::lround(std::floor((b.cy - b.cx * t) / bin)));
        std::sort(keys.begin(), keys.end());
        double score = 0;
        // A row's count spread over its bin and the neighbours, so a row on a bin edge still counts.
        for (std::size_t i = 0; i < keys.size();) {
            std::size_t j = i;
            while (j < keys.size() && keys[j] == keys[i]) ++j;
            std::size_t k = j;
            while (k < keys.size() && keys[k] == keys[i] + 1) ++k;
            const double pair = double(k - i);
            score += pair * pair;
            i = j;
        }
        // Prefer the level print among equals.
        score -= std::abs(degrees) * 1e-6;
        if (score > bestScore) bestScore = score, best = degrees;
    }
    return best * kPi / 180;
}

struct LineFit {
    double a = 0, b = 0;  // y = a + b x
    double at(double x) const { return a + b * x; }
};

std::optional<LineFit> fitLine(const std::vector<std::pair<double, double>>& points) {
    if (points.size() < 2) return std::nullopt;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) sx += x, sy += y, sxx += x * x, sxy += x * y;
    const double n = double(points.size());
    const double d = n * sxx - sx * sx;
    if (std::abs(d) < 1e-9) return LineFit{sy / n, 0};
    const double b = (n * sxy - sx * sy) / d;
    return LineFit{(sy - b * sx) / n, b};
}

// A least-squares line through the points, fitted again without those far from the first fit.
std::optional<LineFit> robustLine(std::vector<std::pair<double, double>> points, double tolerance) {
    auto first = fitLine(points);
    if (!first) return std::nullopt;
    std::vector<std::pair<double, double>> near;
    for (const auto& p : points) {
        if (std::abs(p.second - first->at(p.first)) <= tolerance) near.push_back(p);
    }
    if (near.size() < 2) return first;
    return fitLine(near);
}

// The pitch and phase of the centres' regular spacing: the period (within the range) whose phases
// agree best. Half the pitch agrees as well as the pitch itself, so the longest period that agrees
// nearly as well as the best is the pitch.
std::pair<double, double> periodOf(const std::vector<double>& centres, double from, double to) {
    std::vector<std::pair<double, std::complex<double>>> scores;
    double bestScore = 0;
    for (double p = from; p <= to; p *= 1.002) {
        std::complex<double> sum = 0;
        for (double x : centres) sum += std::polar(1.0, 2 * kPi * x / p);
        scores.emplace_back(p, sum);
        bestScore = std::max(bestScore, std::abs(sum));
    }
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (std::abs(scores[i].second) >= 0.85 * bestScore) chosen = i;
    }
    // Up the slope to its peak.
    while (chosen > 0 && std::abs(scores[chosen - 1].second) > std::abs(scores[chosen].second)) --chosen;
    const auto& [pitch, sum] = scores[chosen];
    // Centres at offset + k × pitch have the phase 2π offset / pitch.
    return {pitch, std::arg(sum) / (2 * kPi) * pitch};
}

// Where a line's cells stand along it: x = offset + pitch k + bend k². A document seen at a slant
// has its far end's characters smaller and closer together; the bend follows that, so the cells
// at a line's ends stand on their characters instead of a straight extrapolation past them.
struct Spacing {
    double offset = 0, pitch = 0, bend = 0;
    double at(double k) const { return offset + pitch * k + bend * k * k; }
    double pitchAt(double k) const { return pitch + 2 * bend * k; }
    double indexOf(double x) const {
        double k = (x - offset) / pitch;
        for (int i = 0; i < 4; ++i) k = (x - offset - bend * k * k) / pitch;
        return k;
    }
};

// The least-squares x = a + b k + c k² through (k, x), none when the cells do not span enough.
std::optional<Spacing> fitSpacing(const std::vector<std::pair<double, double>>& points) {
    if (points.size() < 3) return std::nullopt;
    // About the cells' middle, for a well-conditioned system.
    double mid = 0;
    for (const auto& p : points) mid += p.first;
    mid /= double(points.size());
    double s[5] = {}, t[3] = {};
    for (const auto& [k0, x] : points) {
        const double k = k0 - mid;
        double power = 1;
        for (int i = 0; i < 5; ++i) {
            s[i] += power;
            if (i < 3) t[i] += power * x;
            power *= k;
        }
    }
    const auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    const double d = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
    if (std::abs(d) < 1e-9 * std::max(1.0, s[4] * s[2] * s[0])) return std::nullopt;
    const double a = det3(t[0], s[1], s[2], t[1], s[2], s[3], t[2], s[3], s[4]) / d;
    const double b = det3(s[0], t[0], s[2], s[1], t[1], s[3], s[2], t[2], s[4]) / d;
    const double c = det3(s[0], s[1], t[0], s[1], s[2], t[1], s[2], s[3], t[2]) / d;
    // Back from the middle to k = 0.
    return Spacing{a - b * mid + c * mid * mid, b - 2 * c * mid, c};
}

struct Cells {
    Spacing spacing;
    int first = 0, last = -1;
    double filled = 0;   // share of the run's cells with ink of their own
    double aligned = 0;  // share of the single characters centred on their cell
};

// Cell indices of the line's blobs, the spacing refined over them, and the longest run of cells
// with ink (a missing blob between two is allowed).
std::optional<Cells> cellsOf(const std::vector<Turned>& members, double capHeight) {
    std::vector<double> centres;
    for (const auto& m : members) {
        if (m.width <= 1.3 * capHeight) centres.push_back(m.cx);
    }
    if (centres.size() < 8) return std::nullopt;
    const auto [pitch0, offset0] = periodOf(centres, 0.6 * capHeight, 1.6 * capHeight);
    Spacing spacing{offset0, pitch0, 0};
    for (int round = 0; round < 2; ++round) {
        std::vector<std::pair<double, double>> indexed;
        for (double x : centres) indexed.emplace_back(std::round((x - spacing.offset) / spacing.pitch), x);
        auto fit = robustLine(indexed, 0.25 * spacing.pitch);
        if (!fit || fit->b <= 0) break;
        spacing = Spacing{fit->a, fit->b, 0};
    }
    // The bend, fitted over the cells the straight spacing placed (again without those far off),
    // kept when it is a slant's: the pitch changing by a few hundredths across the line.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::pair<double, double>> indexed;
        double low = 1e9, high = -1e9;
        for (double x : centres) {
            const double k = std::round(spacing.indexOf(x));
            if (std::abs(x - spacing.at(k)) > 0.25 * spacing.pitch) continue;
            indexed.emplace_back(k, x);
            low = std::min(low, k), high = std::max(high, k);
        }
        if (indexed.size() < 12 || high - low < 16) break;
        const auto fit = fitSpacing(indexed);
        if (!fit || fit->pitch <= 0) break;
        const double middle = 0.5 * (low + high);
        const double change = std::abs(2 * fit->bend * (high - low)) / fit->pitchAt(middle);
        if (change > 0.08) break;
        spacing = *fit;
    }
    std::vector<int> occupied;
    for (const auto& m : members) {
        const double k = spacing.indexOf(m.cx);
        const double pitch = spacing.pitchAt(k);
        if (m.width <= 1.3 * pitch) {
            occupied.push_back(static_cast<int>(std::lround(k)));
            continue;
        }
        // A blob of several characters run together covers every cell it mostly fills.
        const int from = static_cast<int>(std::floor(spacing.indexOf(m.left) + 0.5));
        const int to = static_cast<int>(std::floor(spacing.indexOf(m.right) + 0.5));
        for (int j = from; j <= to; ++j) {
            const double overlap = std::min(m.right, spacing.at(j + 0.5)) - std::max(m.left, spacing.at(j - 0.5));
            if (overlap >= 0.3 * pitch) occupied.push_back(j);
        }
    }
    std::size_t centred = 0, single = 0;
    for (const auto& m : members) {
        const double k = std::round(spacing.indexOf(m.cx));
        if (m.width > 1.3 * spacing.pitchAt(k)) continue;
        ++single;
        if (std::abs(m.cx - spacing.at(k)) <= 0.2 * spacing.pitchAt(k)) ++centred;
    }
    std::sort(occupied.begin(), occupied.end());
    occupied.erase(std::unique(occupied.begin(), occupied.end()), occupied.end());
    Cells best{spacing, 0, -1, 0, single ? double(centred) / double(single) : 0};
    // Runs of cells with ink (one missing blob within a run is allowed).
    struct Run {
        int first, last;
        std::size_t count;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < occupied.size(); ++i) {
        if (i == 0 || occupied[i] - occupied[i - 1] > 2) runs.push_back(Run{occupied[i], occupied[i], 0});
        runs.back().last = occupied[i];
        ++runs.back().count;
    }
    // A glare or a stain takes a few characters out of a line, or leaves only specks of them:
    // runs of at least kLeastRun cells a few cells apart (with any specks between them) are one
    // line (the gaps still hold characters, on the same spacing), as long as the gaps are a small
    // share of the whole.
    constexpr int kLeastRun = 4, kWidestGap = 8;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run joined = runs[i];
        int gaps = 0;
        if (joined.last - joined.first + 1 >= kLeastRun) {
            Run reach = joined;
            int reachGaps = 0;
            for (std::size_t j = i + 1; j < runs.size(); ++j) {
                const int gap = runs[j].first - reach.last - 1;
                if (gap > kWidestGap) break;
                reachGaps += gap, reach.last = runs[j].last, reach.count += runs[j].count;
                if (4 * reachGaps > reach.last - reach.first + 1) break;
                if (runs[j].last - runs[j].first + 1 >= kLeastRun) joined = reach, gaps = reachGaps;
            }
        }
        const auto consider = [&](const Run& run, int gapCells) {
            if (run.last - run.first <= best.last - best.first) return;
            best.first = run.first, best.last = run.last;
            best.filled = double(run.count) / double(run.last - run.first + 1 - gapCells);
        };
        consider(runs[i], 0);
        consider(joined, gaps);
    }
    return best;
}

// The blobs with neighbours of about their height beside them on either side, as characters of a
// line have (a pattern's or a picture's blobs mostly do not).
std::vector<Blob> inRows(const std::vector<Blob>& blobs) {
    std::vector<std::size_t> order(blobs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return blobs[a].cx < blobs[b].cx; });
    std::vector<Blob> kept;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Blob& b = blobs[order[i]];
        const double h = b.height(), reach = 2.5 * h;
        int left = 0, right = 0;
        for (std::size_t j = i; j-- > 0 && b.cx - blobs[order[j]].cx <= reach;) {
            const Blob& n = blobs[order[j]];
            if (std::abs(n.cy - b.cy) < 0.3 * h && n.height() > 0.45 * h && n.height() < 2.2 * h) ++left;
        }
        for (std::size_t j = i + 1; j < order.size() && blobs[order[j]].cx - b.cx <= reach; ++j) {
            const Blob& n = blobs[order[j]];
            if (std::abs(n.cy - b.cy) < 0.3 * h && n.height() > 0.45 * h && n.height() < 2.2 * h) ++right;
        }
        // A line's first and last characters have neighbours on one side only.
        if (left + right >= 2) kept.push_back(b);
    }
    return kept;
}

std::optional<TextGridLine> lineOf(const std::vector<Turned>& all, const std::vector<Turned>& row, double angle,
                                   int minimumCells) {
    std::vector<double> heights;
    for (const auto& t : row) heights.push_back(t.height);
    const double capHeight = percentile(heights, 0.8);
    if (capHeight < 5) return std::nullopt;
    std::vector<std::pair<double, double>> tops, bottoms;
    for (const auto& t : row) {
        if (t.height < 0.8 * capHeight || t.height > 1.3 * capHeight || t.width > 1.3 * capHeight) continue;
        tops.emplace_back(t.cx, t.top);
        bottoms.emplace_back(t.cx, t.bottom);
    }
    if (tops.size() < 3) return std::nullopt;
    const auto top = robustLine(tops, 0.12 * capHeight), bottom = robustLine(bottoms, 0.12 * capHeight);
    if (!top || !bottom) return std::nullopt;
    std::vector<Turned> members;
    for (const auto& t : all) {
        const double upper = top->at(t.cx), lower = bottom->at(t.cx), height = lower - upper;
        if (t.cy < upper - 0.1 * height || t.cy > lower + 0.1 * height) continue;
        if (t.height < 0.3 * height || t.height > 1.6 * height) continue;
        members.push_back(t);
    }
    auto cells = cellsOf(members, capHeight);
    // Print fills every cell, each character on its place; a pattern's blobs do not.
    if (!cells || cells->last - cells->first + 1 < minimumCells || cells->filled < 0.85 || cells->aligned < 0.75) {
        return std::nullopt;
    }
    TextGridLine line;
    const Spacing& spacing = cells->spacing;
    const double c = std::cos(angle), s = std::sin(angle);
    for (int k = cells->first; k <= cells->last; ++k) {
        const double x = spacing.at(k);
        const double y = bottom->at(x);
        line.cells.push_back(GridPoint{x * c - y * s, x * s + y * c});
        line.pitches.push_back(spacing.pitchAt(k));
    }
    const double middleCell = 0.5 * (cells->first + cells->last);
    line.pitch = spacing.pitchAt(middleCell);
    const double middle = spacing.at(middleCell);
    line.capHeight = bottom->at(middle) - top->at(middle);
    line.angle = angle + std::atan(0.5 * (top->b + bottom->b));
    return line;
}

// One more cell at the line's start (or end), a step on from the cell before it, the step and
// the pitch changing as they change between the last two.
void extendLine(TextGridLine& line, bool atStart) {
    if (line.cells.size() < 2) return;
    const std::size_t n = line.cells.size();
    const GridPoint end = atStart ? line.cells[0] : line.cells[n - 1];
    const GridPoint next = atStart ? line.cells[1] : line.cells[n - 2];
    const double endPitch = atStart ? line.pitches[0] : line.pitches[n - 1];
    const double nextPitch = atStart ? line.pitches[1] : line.pitches[n - 2];
    const double ratio = nextPitch > 0 ? endPitch / nextPitch : 1;
    const GridPoint added{end.x + (end.x - next.x) * ratio, end.y + (end.y - next.y) * ratio};
    if (atStart) {
        line.cells.insert(line.cells.begin(), added);
        line.pitches.insert(line.pitches.begin(), endPitch * ratio);
    } else {
        line.cells.push_back(added);
        line.pitches.push_back(endPitch * ratio);
    }
}

}  // namespace

std::vector<bool> binarizeLocally(const PixelBuffer& grey, int window) {
    const int w = grey.width(), h = grey.height();
    // 64-bit sums: past 2^32 / 255 pixels (about 16.8 million; a 6000 × 4000 photo has 24) the
    // sums toward a bright picture's bottom right would wrap 32 bits.
    std::vector<std::uint64_t> integral(static_cast<std::size_t>(w + 1) * (h + 1), 0);
    for (int y = 0; y < h; ++y) {
        std::uint64_t rowSum = 0;
        const std::uint8_t* row = grey.row(y);
        for (int x = 0; x < w; ++x) {
            rowSum += row[x];
            integral[static_cast<std::size_t>(y + 1) * (w + 1) + x + 1] = integral[static_cast<std::size_t>(y) * (w + 1) + x + 1] + rowSum;
        }
    }
    const auto boxSum = [&](int x0, int y0, int x1, int y1) {
        const auto at = [&](int xx, int yy) { return integral[static_cast<std::size_t>(yy) * (w + 1) + xx]; };
        return double(at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0));
    };
    // The paper's and the ink's level around each pixel: the brightest and darkest of the lightly
    // smoothed picture (so one noisy pixel is neither) within the window.
    std::vector<float> smooth(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - 1), y1 = std::min(h, y + 2);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - 1), x1 = std::min(w, x + 2);
            smooth[static_cast<std::size_t>(y) * w + x] = static_cast<float>(boxSum(x0, y0, x1, y1) / double((x1 - x0) * (y1 - y0)));
        }
    }
    const int half = std::max(1, window / 2);
    const auto paper = slidingExtreme(smooth, w, h, half, true);
    const auto darkest = slidingExtreme(smooth, w, h, half, false);
    std::vector<bool> ink(static_cast<std::size_t>(w) * h, false);
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - half), y1 = std::min(h, y + half + 1);
        const std::uint8_t* row = grey.row(y);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - half), x1 = std::min(w, x + half + 1);
            const double mean = boxSum(x0, y0, x1, y1) / double((x1 - x0) * (y1 - y0));
            const double v = row[x];
            const auto i = static_cast<std::size_t>(y) * w + x;
            // Darker than the surroundings' mean by a share and a least amount; or, where print
            // stands out from its paper clearly (a share of the paper's light, as under a glare
            // that lifts the ink towards the paper), darker than halfway from paper to ink.
            const double contrast = paper[i] - darkest[i];
            ink[i] = (v < mean * 0.78 && v < mean - 24) ||
                     (contrast >= std::max(60.0, 0.3 * paper[i]) && v < 0.5 * (paper[i] + darkest[i]) && v < paper[i] - 24);
        }
    }
    return ink;
}

std::optional<TextGrid> findTextGrid(const PixelBuffer& grey, const TextGridOptions& options) {
    if (grey.empty() || grey.format() != PixelFormat::gray8) return std::nullopt;
    const int w = grey.width(), h = grey.height();
    const int window = (std::max(15, std::min(w, h) / 3)) | 1;
    auto ink = binarizeLocally(grey, window);
    auto blobs = blobsOf(ink, w, h);
    const auto seedsOf = [&](const std::vector<Blob>& from) {
        std::vector<Blob> seeds;
        for (const auto& b : from) {
            if (b.area < 10 || b.height() < 5 || b.height() > h / 2 || b.width() > 2 * b.height()) continue;
            seeds.push_back(b);
        }
        return inRows(seeds);
    };
    auto seeds = seedsOf(blobs);
    if (seeds.size() < static_cast<std::size_t>(options.minimumCells)) return std::nullopt;
    const auto typicalOf = [](const std::vector<Blob>& of) {
        std::vector<double> heights;
        for (const auto& b : of) heights.push_back(b.height());
        return percentile(heights, 0.5);
    };
    double typical = typicalOf(seeds);
    // An edge (of the card, of a shadow) next to a line merges its characters into one long blob:
    // runs of ink far longer than a character are taken out and the blobs found again.
    if (std::any_of(blobs.begin(), blobs.end(), [&](const Blob& b) { return b.width() > 8 * typical; })) {
        const int longest = static_cast<int>(4 * typical);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w;) {
                if (!ink[static_cast<std::size_t>(y) * w + x]) {
                    ++x;
                    continue;
                }
                int end = x;
                while (end < w && ink[static_cast<std::size_t>(y) * w + end]) ++end;
                if (end - x > longest) {
                    for (int k = x; k < end; ++k) ink[static_cast<std::size_t>(y) * w + k] = false;
                }
                x = end;
            }
        }
        blobs = blobsOf(ink, w, h);
        seeds = seedsOf(blobs);
        if (seeds.size() < static_cast<std::size_t>(options.minimumCells)) return std::nullopt;
        typical = typicalOf(seeds);
    }
    const double angle = tiltOf(seeds, typical, options.maximumTiltDegrees);
    const double c = std::cos(angle), s = std::sin(angle);
    const auto turn = [&](const Blob& b) {
        const double x = b.cx * c + b.cy * s, y = -b.cx * s + b.cy * c;
        return Turned{x - 0.5 * b.width(), x + 0.5 * b.width(), y - 0.5 * b.height(), y + 0.5 * b.height(), x, y,
                      b.width(), b.height()};
    };
    std::vector<Turned> all, rows;
    for (const auto& b : blobs) {
        if (b.area >= 4 && b.height() >= 3 && b.height() <= h / 2) all.push_back(turn(b));
    }
    for (const auto& b : seeds) {
        if (b.height() >= 0.4 * typical) rows.push_back(turn(b));
    }
    std::sort(rows.begin(), rows.end(), [](const Turned& a, const Turned& b) { return a.cy < b.cy; });
    TextGrid grid;
    grid.angle = angle;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= rows.size(); ++i) {
        if (i < rows.size() && rows[i].cy - rows[i - 1].cy <= 0.3 * typical) continue;
        if (i - start >= static_cast<std::size_t>(options.minimumCells) / 2) {
            std::vector<Turned> row(rows.begin() + static_cast<std::ptrdiff_t>(start), rows.begin() + static_cast<std::ptrdiff_t>(i));
            if (auto line = lineOf(all, row, angle, options.minimumCells)) grid.lines.push_back(std::move(*line));
        }
        start = i;
    }
    if (grid.lines.empty()) return std::nullopt;
    // The lines of one print: runs of lines of one pitch at a line's spacing; the run
    // with the most cells (the lowest among equals), at most three lines.
    const auto follows = [&](const TextGridLine& line, const TextGridLine& below) {
        const auto& a = line.cells[line.cells.size() / 2];
        const auto& b = below.cells[below.cells.size() / 2];
        const double spacing = -(b.x - a.x) * s + (b.y - a.y) * c;
        // Measured heights differ with a line's characters (fillers are short): the pitch does not.
        return std::abs(line.pitch / below.pitch - 1) <= 0.08 && spacing <= 3.5 * below.pitch && spacing >= below.pitch;
    };
    std::vector<TextGridLine> kept;
    std::size_t keptCells = 0;
    for (std::size_t end = 0; end < grid.lines.size(); ++end) {
        std::size_t first = end, cells = grid.lines[end].cells.size();
        while (first > 0 && end - first < 2 && follows(grid.lines[first - 1], grid.lines[first])) {
            --first;
            cells += grid.lines[first].cells.size();
        }
        if (cells >= keptCells) {
            keptCells = cells;
            kept.assign(grid.lines.begin() + static_cast<std::ptrdiff_t>(first), grid.lines.begin() + static_cast<std::ptrdiff_t>(end + 1));
        }
    }
    // The lines of such print start in one column and end in one: a line whose first or last
    // characters left no ink of their own (a glare, light fading toward one side) reaches as far
    // as its neighbours, its cells carried on along its own spacing. With three lines or more the
    // most common ends are the print's, and a line running past them (specks of a glare or a
    // stroke beside its end taken for characters) is cut back to them.
    if (kept.size() >= 2) {
        const auto along = [&](const GridPoint& p) { return p.x * c + p.y * s; };
        std::vector<double> lefts, rights;
        for (const auto& line : kept) lefts.push_back(along(line.cells.front())), rights.push_back(along(line.cells.back()));
        const bool byMajority = kept.size() >= 3;
        const double left = byMajority ? percentile(lefts, 0.5) : *std::min_element(lefts.begin(), lefts.end());
        const double right = byMajority ? percentile(rights, 0.5) : *std::max_element(rights.begin(), rights.end());
        for (auto& line : kept) {
            const std::size_t most = line.cells.size() / 3;
            const auto cellsIn = [&](double gap) { return std::clamp(std::lround(gap / line.pitch), -static_cast<long>(most), static_cast<long>(most)); };
            const long before = cellsIn(along(line.cells.front()) - left), after = cellsIn(right - along(line.cells.back()));
            for (long k = 0; k < before; ++k) extendLine(line, true);
            for (long k = 0; k < after; ++k) extendLine(line, false);
            if (before < 0) {
                line.cells.erase(line.cells.begin(), line.cells.begin() - before);
                line.pitches.erase(line.pitches.begin(), line.pitches.begin() - before);
            }
            if (after < 0) {
                line.cells.resize(static_cast<std::size_t>(static_cast<long>(line.cells.size()) + after));
                line.pitches.resize(line.cells.size());
            }
        }
    }
    grid.lines = std::move(kept);
    return grid;
}

}  // namespace tvx::platform
