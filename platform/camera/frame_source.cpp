/*
 * Provides frame sources. The folder source lists its image files once at construction and then
 * cycles through them, skipping files that fail to decode and converting the rest to BGRA. The
 * synthetic source renders a scene in fixed layers: background, card, marker, text bars, blur,
 * brightness and glare. It caches that render until the scene is replaced.
 */
#include "platform/camera/frame_source.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/image/codecs.h"

namespace tvx::platform {

namespace fs = std::filesystem;

ImageFolderFrameSource::ImageFolderFrameSource(const fs::path& folder) {
    std::error_code ec;
    // A directory error silently ends the scan, and files added later are never seen.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        auto ext = it->path().extension().string();
        // Lower-casing the extension makes ".JPG" and ".Png" count.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".jpg" || ext == ".jpeg" || ext == ".png") files_.push_back(it->path());
    }
    std::sort(files_.begin(), files_.end());
}

std::optional<PixelBuffer> ImageFolderFrameSource::nextFrame() {
    std::lock_guard lock(mutex_);
    // At most one pass per call: each try advances `next_`. With no files the loop never runs, so
    // the modulo below never divides by zero. Example: 3 files, `next_` = 2, file 2 fails, so
    // `next_` becomes 0 and file 0 is tried.
    for (std::size_t tries = 0; tries < files_.size(); ++tries) {
        const auto path = files_[next_];
        next_ = (next_ + 1) % files_.size();
        std::ifstream in(path, std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (auto frame = decodeImageFile(data)) {
            // Converting keeps the FrameSource promise of BGRA frames whatever format the decoder
            // returns.
            if (frame->format() != PixelFormat::bgra32) return frame->converted(PixelFormat::bgra32);
            return frame;
        }
    }
    return std::nullopt;
}

namespace {

void fillRect(PixelBuffer& p, int x0, int y0, int x1, int y1, const std::array<std::uint8_t, 3>& rgb) {
    // Clamping to the frame makes rectangles partly or wholly outside draw partially or not at
    // all. The range is half-open, [x0, x1).
    x0 = std::clamp(x0, 0, p.width());
    x1 = std::clamp(x1, 0, p.width());
    y0 = std::clamp(y0, 0, p.height());
    y1 = std::clamp(y1, 0, p.height());
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            std::uint8_t* px = p.pixel(x, y);
            // RGB is written in BGRA byte order, with blue at byte 0 and alpha forced opaque.
            px[0] = rgb[2];
            px[1] = rgb[1];
            px[2] = rgb[0];
            px[3] = 255;
        }
}

// One horizontal and one vertical box-blur pass of radius r over the colour channels.
void boxBlur(PixelBuffer& p, int r) {
    const int w = p.width(), h = p.height();
    // A row or column is copied into `line` first, so the running sums read original values while
    // pixels are overwritten in place.
    std::vector<int> line(static_cast<std::size_t>(std::max(w, h)) * 3);
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) { return horizontal ? p.pixel(i, o) : p.pixel(o, i); };
            for (int i = 0; i < inner; ++i)
                for (int c = 0; c < 3; ++c) line[static_cast<std::size_t>(i) * 3 + c] = at(i)[c];
            for (int c = 0; c < 3; ++c) {
                // Sliding window over [i−r, i+r], clipped to the line. At the edges `count`
                // shrinks, so the average uses fewer pixels and no padding is added. Example, r =
                // 1: pixel 0 averages pixels 0 and 1.
                int sum = 0, count = 0;
                for (int i = -r; i <= r; ++i)
                    if (i >= 0 && i < inner) {
                        sum += line[static_cast<std::size_t>(i) * 3 + c];
                        ++count;
                    }
                for (int i = 0; i < inner; ++i) {
                    // Adding count/2 rounds half up: sum 5 over count 2 gives 3.
                    at(i)[c] = static_cast<std::uint8_t>((sum + count / 2) / count);
                    const int leave = i - r, enter = i + r + 1;
                    if (leave >= 0) {
                        sum -= line[static_cast<std::size_t>(leave) * 3 + c];
                        --count;
                    }
                    if (enter < inner) {
                        sum += line[static_cast<std::size_t>(enter) * 3 + c];
                        ++count;
                    }
                }
            }
        }
    };
    pass(true);
    pass(false);
}

}  // namespace

PixelBuffer renderSyntheticDocument(const SyntheticDocumentScene& s) {
    // Sizes below 1 become 1, so any scene renders at least a 1×1 frame.
    PixelBuffer p(std::max(s.width, 1), std::max(s.height, 1), PixelFormat::bgra32);
    fillRect(p, 0, 0, p.width(), p.height(), s.backgroundColour);
    const double W = p.width(), H = p.height();
    // Normalised to pixels by rounding. The default card (0.3, 0.2, 0.4, 0.6) at 1280×720 spans x
    // 384–896 and y 144–576.
    const int x0 = static_cast<int>(std::lround(s.document.minX() * W));
    const int y0 = static_cast<int>(std::lround(s.document.minY() * H));
    const int x1 = static_cast<int>(std::lround(s.document.maxX() * W));
    const int y1 = static_cast<int>(std::lround(s.document.maxY() * H));
    const int dw = x1 - x0, dh = y1 - y0;
    fillRect(p, x0, y0, x1, y1, s.documentColour);
    if (s.markerColour)
        fillRect(p, x0 + dw * 5 / 100, y0 + dh * 8 / 100, x0 + dw * 20 / 100, y0 + dh * 28 / 100, *s.markerColour);
    const std::array<std::uint8_t, 3> ink{40, 42, 48};
    for (int i = 0; i < s.textLines; ++i) {
        // Line i starts (34 + 9i) % down the card and is 3 % tall (at least 1 px). Left edges
        // alternate 26 % and 8 %. Right edges are 90 − (7i mod 25) %: 90, 83, 76, 69, then 87 for
        // i = 4. A line whose bottom would reach the card's lower edge is skipped.
        const int ly = y0 + dh * (34 + i * 9) / 100;
        const int lh = std::max(1, dh * 3 / 100);
        const int lx0 = x0 + dw * (i % 2 ? 8 : 26) / 100;
        const int lx1 = x0 + dw * (90 - (i * 7) % 25) / 100;
        if (ly + lh < y1) fillRect(p, lx0, ly, lx1, ly + lh, ink);
    }
    if (s.blurRadius > 0)
        for (int k = 0; k < 3; ++k) boxBlur(p, s.blurRadius);
    if (s.brightness != 1.0)
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                std::uint8_t* px = p.pixel(x, y);
                for (int c = 0; c < 3; ++c)
                    px[c] = static_cast<std::uint8_t>(std::clamp(std::lround(px[c] * s.brightness), 0L, 255L));
            }
    if (s.glareSpot) {
        const double cx = s.glareSpot->midX() * W, cy = s.glareSpot->midY() * H;
        const double rx = s.glareSpot->width() * W / 2, ry = s.glareSpot->height() * H / 2;
        // Scans the ellipse's bounding box clipped to the frame. Pixels within normalised distance
        // 1 of the centre turn white. With a zero radius the `rx > 0 && ry > 0` test excludes
        // every pixel.
        for (int y = std::max(0, static_cast<int>(cy - ry)); y < std::min(p.height(), static_cast<int>(cy + ry) + 1); ++y)
            for (int x = std::max(0, static_cast<int>(cx - rx)); x < std::min(p.width(), static_cast<int>(cx + rx) + 1);
                 ++x) {
                const double dx = (x - cx) / rx, dy = (y - cy) / ry;
                if (rx > 0 && ry > 0 && dx * dx + dy * dy <= 1) {
                    std::uint8_t* px = p.pixel(x, y);
                    px[0] = px[1] = px[2] = 255;
                }
            }
    }
    return p;
}

SyntheticDocumentFrameSource::SyntheticDocumentFrameSource(SyntheticDocumentScene scene) : scene_(std::move(scene)) {}

std::optional<PixelBuffer> SyntheticDocumentFrameSource::nextFrame() {
    std::lock_guard lock(mutex_);
    // Renders once per scene. Every call returns a copy of that cached frame, so frames are
    // identical until `setScene`.
    if (!cached_) cached_ = renderSyntheticDocument(scene_);
    return cached_;
}

SyntheticDocumentScene SyntheticDocumentFrameSource::scene() const {
    std::lock_guard lock(mutex_);
    return scene_;
}

void SyntheticDocumentFrameSource::setScene(SyntheticDocumentScene scene) {
    std::lock_guard lock(mutex_);
    scene_ = std::move(scene);
    // Dropping the cache makes the next `nextFrame` render the new scene.
    cached_.reset();
}

}  // namespace tvx::platform
