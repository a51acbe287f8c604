/*
 * Draws synthetic camera frames and reads back the block stamp they carry. makeFaceFrame paints
 * the background and an oval, then writes two rows of blocks, each a four-block sync pattern
 * followed by 32 value bits. readFaceFrameStamp converts to BGRA, checks the size, decodes both
 * rows by block luma and samples the background for the tint. FaceFrameSource numbers frames under
 * its mutex and asks the tint callback once per frame after releasing it.
 */
#include "testkit/camera/face_frame_source.h"

#include "platform/image/codecs.h"
#include "testkit/vision/scripted_faces.h"

namespace tvx::testkit {

namespace {

// Two rows of 8-pixel blocks: a sync pattern, then 32 bits (least significant first).
constexpr int kBlock = 8;
constexpr int kLeft = 16;
constexpr int kSceneRow = 16;
constexpr int kFrameRow = 32;
constexpr bool kSync[4] = {true, false, true, true};
// 36 blocks of 8 pixels from x = 16, so a stamp row spans x 16 to 303 and a readable frame must be
// at least 304 pixels wide.
constexpr int kBits = 4 + 32;

void fillBlock(platform::PixelBuffer& f, int x0, int y0, std::uint8_t v) {
    for (int y = y0; y < y0 + kBlock; ++y)
        for (int x = x0; x < x0 + kBlock; ++x) {
            std::uint8_t* p = f.pixel(x, y);
            // Bytes 0 to 2 are blue, green and red, as blockLuma weighs them; byte 3 is alpha.
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
}

void writeRow(platform::PixelBuffer& f, int row, std::uint32_t value) {
    for (int i = 0; i < kBits; ++i) {
        // Blocks 0 to 3 carry the sync pattern and block i ≥ 4 carries bit i − 4; a value of 5
        // whitens blocks 4 and 6.
        bool bit = i < 4 ? kSync[i] : ((value >> (i - 4)) & 1u) != 0;
        fillBlock(f, kLeft + i * kBlock, row, bit ? 255 : 0);
    }
}

// Luma of the block's middle 4 × 4 pixels.
double blockLuma(const platform::PixelBuffer& f, int x0, int y0) {
    double sum = 0;
    // Sampling only the inner pixels keeps the block edges, where lossy encoding blurs into
    // neighbouring blocks, out of the average.
    for (int y = y0 + 2; y < y0 + 6; ++y)
        for (int x = x0 + 2; x < x0 + 6; ++x) {
            const std::uint8_t* p = f.pixel(x, y);
            sum += 0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2];
        }
    return sum / 16;
}

std::optional<std::uint32_t> readRow(const platform::PixelBuffer& f, int row) {
    std::uint32_t value = 0;
    for (int i = 0; i < kBits; ++i) {
        // 128 splits black (0) from white (255), leaving margin for encoding noise either way.
        bool bit = blockLuma(f, kLeft + i * kBlock, row) > 128;
        if (i < 4) {
            // A single sync mismatch means the picture carries no stamp.
            if (bit != kSync[i]) return std::nullopt;
        } else if (bit) {
            value |= 1u << (i - 4);
        }
    }
    return value;
}

}  // namespace

platform::PixelBuffer makeFaceFrame(const FaceFrameStamp& stamp, int width, int height) {
    platform::PixelBuffer frame(width, height);
    if (stamp.redTint)
        frame.fill(60, 60, 200);
    else
        frame.fill(128, 128, 128);
    // A pale face oval in the middle third.
    const double cx = width / 2.0, cy = height * 0.45, rx = width * 0.22, ry = height * 0.2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double dx = (x - cx) / rx, dy = (y - cy) / ry;
            // Points outside the ellipse keep the background; at 480 × 640 the oval is centred at
            // (240, 288) with radii 105.6 and 128.
            if (dx * dx + dy * dy > 1) continue;
            std::uint8_t* p = frame.pixel(x, y);
            if (stamp.redTint) {
                p[0] = 90, p[1] = 100, p[2] = 230;
            } else {
                p[0] = 150, p[1] = 170, p[2] = 200;
            }
        }
    // Rows cover y 16–23 and 32–39, above the oval's top edge at y 160 for the default size.
    writeRow(frame, kSceneRow, stamp.sceneId);
    writeRow(frame, kFrameRow, stamp.frameNumber);
    stampSceneId(frame, stamp.sceneId);
    return frame;
}

std::optional<FaceFrameStamp> readFaceFrameStamp(const platform::PixelBuffer& in) {
    const platform::PixelBuffer* f = &in;
    platform::PixelBuffer converted;
    // The readers index pixels as BGRA bytes, so another format is converted first and read
    // through the copy.
    if (in.format() != platform::PixelFormat::bgra32) {
        converted = in.converted(platform::PixelFormat::bgra32);
        f = &converted;
    }
    // Needs 304 pixels of width for a stamp row and enough height for the tint sample at y 56.
    if (f->width() < kLeft + kBits * kBlock || f->height() < 64) return std::nullopt;
    auto scene = readRow(*f, kSceneRow);
    auto number = readRow(*f, kFrameRow);
    if (!scene || !number) return std::nullopt;
    // The tint: the background's red well above its green, sampled below the stamp.
    double r = 0, g = 0;
    // Eight pixels at x 4–11 on y 56 lie left of the stamp and below both rows, outside the oval
    // at the default size.
    for (int x = 4; x < 12; ++x) {
        const std::uint8_t* p = f->pixel(x, 56);
        r += p[2];
        g += p[1];
    }
    // Summed over eight pixels, red must exceed green by 60 on average; the grey 128 background
    // gives equal sums and reads as untinted.
    return FaceFrameStamp{*scene, *number, r > g + 8 * 60};
}

std::optional<FaceFrameStamp> readFaceFrameStamp(ByteView picture) {
    auto decoded = platform::decodeImageFile(picture);
    if (!decoded) return std::nullopt;
    return readFaceFrameStamp(*decoded);
}

FaceFrameSource::FaceFrameSource(std::uint32_t sceneId, int width, int height)
    : scene_(sceneId), width_(width), height_(height) {}

// The tint callback is copied under the lock and called after it is released, so a callback that
// calls back into this source cannot deadlock on the non-recursive mutex.
std::optional<platform::PixelBuffer> FaceFrameSource::nextFrame() {
    FaceFrameStamp stamp;
    std::function<bool()> tint;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stamp.sceneId = scene_;
        // Pre-increment, so the first frame is number 1 and frameCount equals the latest frame's
        // number.
        stamp.frameNumber = ++count_;
        tint = tint_;
    }
    // An unset callback means untinted.
    stamp.redTint = tint && tint();
    return makeFaceFrame(stamp, width_, height_);
}

void FaceFrameSource::setScene(std::uint32_t sceneId) {
    std::lock_guard<std::mutex> lock(mutex_);
    scene_ = sceneId;
}

std::uint32_t FaceFrameSource::scene() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return scene_;
}

void FaceFrameSource::setTint(std::function<bool()> tint) {
    std::lock_guard<std::mutex> lock(mutex_);
    tint_ = std::move(tint);
}

std::uint32_t FaceFrameSource::frameCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

}  // namespace tvx::testkit
