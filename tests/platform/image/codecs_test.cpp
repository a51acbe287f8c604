#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>


#include "platform/image/codecs.h"
#include "platform/image/image.h"
#include "testkit/chip/hostile_files.h"
#include "testkit/fixtures/photo_files.h"

using namespace tvx;
using namespace tvx::platform;

namespace {
// A BGRA test picture: smooth gradients, so JPEG keeps it close.
PixelBuffer gradient(int w, int h, std::size_t stride = 0) {
    PixelBuffer p(w, h, PixelFormat::bgra32, stride);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* q = p.pixel(x, y);
            q[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
            q[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
            q[2] = 128;
            q[3] = 255;
        }
    }
    return p;
}

double meanAbsoluteError(const PixelBuffer& a, const PixelBuffer& b) {
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            for (int c = 0; c < 3; ++c) total += std::abs(a.pixel(x, y)[c] - b.pixel(x, y)[c]);
        }
    }
    return total / (a.width() * a.height() * 3.0);
}

// A PNG written by hand with zlib: colour type and bit depth as given, rows already filtered (0).
Bytes handMadePng(int w, int h, int bitDepth, int colourType, const Bytes& rawRows, const Bytes& palette = {}) {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&](const char* type, const Bytes& data) {
        auto put32 = [&](std::uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<std::uint8_t>(v >> s));
        };
        put32(static_cast<std::uint32_t>(data.size()));
        Bytes typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        png.insert(png.end(), typed.begin(), typed.end());
        put32(static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
    };
    Bytes ihdr = {0, 0, 0, static_cast<std::uint8_t>(w), 0, 0, 0, static_cast<std::uint8_t>(h),
                  static_cast<std::uint8_t>(bitDepth), static_cast<std::uint8_t>(colourType), 0, 0, 0};
    chunk("IHDR", ihdr);
    if (!palette.empty()) chunk("PLTE", palette);
    uLongf size = compressBound(static_cast<uLong>(rawRows.size()));
    Bytes z(size);
    compress(z.data(), &size, rawRows.data(), static_cast<uLong>(rawRows.size()));
    z.resize(size);
    chunk("IDAT", z);
    chunk("IEND", {});
    return png;
}
}  // namespace

TEST(JPEG, RoundTripKeepsThePictureAndQualityControlsTheSize) {
    PixelBuffer source = gradient(64, 48, 64 * 4 + 12);  // padded rows
    auto best = encodeJPEG(source, 1.0);
    auto small = encodeJPEG(source, 0.1);
    ASSERT_TRUE(best && small);
    EXPECT_EQ(sniffImageType(*best), ImageFileType::jpeg);
    EXPECT_LT(small->size(), best->size());
    auto decoded = decodeJPEG(*best);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 64);
    EXPECT_EQ(decoded->height(), 48);
    EXPECT_EQ(decoded->format(), PixelFormat::bgra32);
    EXPECT_LT(meanAbsoluteError(source, *decoded), 2.0);
    EXPECT_EQ(decoded->pixel(10, 10)[3], 255);
    // Quality outside 0…1 is clamped.
    EXPECT_EQ(encodeJPEG(source, 7.0), best);
    EXPECT_EQ(encodeJPEG(source, -1.0), encodeJPEG(source, 0.0));
}

TEST(JPEG, TransparentPixelsComeOutBlack) {
    PixelBuffer clear(16, 16);
    clear.fill(255, 255, 255, 0);
    auto decoded = decodeJPEG(*encodeJPEG(clear, 0.9));
    ASSERT_TRUE(decoded);
    EXPECT_LT(decoded->pixel(8, 8)[0], 5);
}

TEST(JPEG, GrayscaleFilesDecodeToOpaqueBgra) {
    // Written straight with libjpeg, not through the code under test.
    const auto flat = [](int, std::uint8_t* rgba) {
        for (int x = 0; x < 9; ++x) rgba[x * 4 + 1] = 200;
    };
    auto decoded = decodeJPEG(testkit::jpegPhoto(9, 7, testkit::JpegInk::grey, flat, 100));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 9);
    const std::uint8_t* p = decoded->pixel(4, 3);
    EXPECT_NEAR(p[0], 200, 1);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_EQ(p[3], 255);
}

TEST(JPEG, MalformedDataIsRefused) {
    Bytes good = *encodeJPEG(gradient(32, 32), 0.8);
    Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    Bytes header(good.begin(), good.begin() + 20);
    EXPECT_FALSE(decodeJPEG(truncated));
    EXPECT_FALSE(decodeJPEG(header));
    EXPECT_FALSE(decodeJPEG(bytesOf("not a jpeg at all")));
    EXPECT_FALSE(decodeJPEG({}));
    EXPECT_FALSE(encodeJPEG(PixelBuffer(), 0.5));
}

// Every decoder takes at most what a face photo needs: 4096 x 4096 with up to four components,
// each pixel counted as the four samples of its BGRA copy.
TEST(DecodedSize, IsBoundedByPixelsAndComponents) {
    struct Case {
        std::uint64_t width, height, components;
        bool allowed;
    };
    const Case cases[] = {
        {4096, 4096, 4, true},     {4096, 4096, 1, true},   {8192, 2048, 3, true},
        {4097, 4096, 3, false},    {4096, 4096, 5, false},  {16, 16, 16, false},
        {6320, 6320, 16, false},   {10000, 10000, 1, false}, {0, 16, 3, false},
        {16, 16, 0, false},        {1ull << 32, 1ull << 32, 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodedSizeAllowed(c.width, c.height, c.components), c.allowed)
            << c.width << " x " << c.height << " x " << c.components;
    }
}

// A few hundred bytes of arithmetic-coded JPEG decode as announced up to the limit; beyond it
// nothing is allocated or decoded.
TEST(JPEG, ArithmeticCodedBombIsRefusedFromItsHeader) {
    const Bytes honest = testkit::arithmeticCodedJpeg(16, 16);
    const auto decoded = decodeJPEG(honest);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 16);
    const Bytes bomb = testkit::arithmeticCodedJpeg(10000, 10000);
    EXPECT_LT(bomb.size(), 400u);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(decodeJPEG(bomb));
    EXPECT_FALSE(decodeImageFile(bomb));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 1.0);
}

TEST(PNG, RoundTripIsExactIncludingAlpha) {
    PixelBuffer source = gradient(13, 7, 13 * 4 + 3);
    source.pixel(3, 3)[3] = 0;
    source.pixel(4, 3)[3] = 100;
    auto png = encodePNG(source);
    ASSERT_TRUE(png);
    EXPECT_EQ(sniffImageType(*png), ImageFileType::png);
    auto decoded = decodePNG(*png);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->samePixels(source));
}

TEST(PNG, PaletteAndSixteenBitFilesDecode) {
    // 2 × 1 palette image: entries red and blue.
    Bytes palette = {255, 0, 0, 0, 0, 255};
    auto pal = decodePNG(handMadePng(2, 1, 8, 3, Bytes{0, 0, 1}, palette));
    ASSERT_TRUE(pal);
    EXPECT_EQ(pal->pixel(0, 0)[2], 255);  // red
    EXPECT_EQ(pal->pixel(1, 0)[0], 255);  // blue
    // 1 × 1 RGB with 16-bit samples (0x0A00, 0xC800, 0x1E00).
    auto deep = decodePNG(handMadePng(1, 1, 16, 2, Bytes{0, 0x0A, 0x00, 0xC8, 0x00, 0x1E, 0x00}));
    ASSERT_TRUE(deep);
    EXPECT_NEAR(deep->pixel(0, 0)[2], 10, 1);
    EXPECT_NEAR(deep->pixel(0, 0)[1], 200, 1);
    EXPECT_NEAR(deep->pixel(0, 0)[0], 30, 1);
}

TEST(PNG, MalformedDataIsRefused) {
    Bytes good = *encodePNG(gradient(8, 8));
    Bytes truncated(good.begin(), good.end() - 20);
    EXPECT_FALSE(decodePNG(truncated));
    Bytes corrupt = good;
    corrupt[corrupt.size() / 2] ^= 0xFF;
    EXPECT_FALSE(decodePNG(corrupt));
    EXPECT_FALSE(decodePNG(bytesOf("\x89PNG")));
    EXPECT_FALSE(decodeImageFile(bytesOf("GIF89a")));
}

TEST(Image, SizeInPointsFollowsTheScale) {
    Image image(gradient(300, 150), 3.0);
    EXPECT_TRUE(image.hasBitmap());
    EXPECT_EQ(image.pixelWidth(), 300);
    EXPECT_DOUBLE_EQ(image.width(), 100);
    EXPECT_DOUBLE_EQ(image.height(), 50);
    Image same = image;  // copies share the bitmap
    EXPECT_TRUE(same.samePixels(image));
    EXPECT_DOUBLE_EQ(image.withScale(1).width(), 300);
    EXPECT_EQ(Image(gradient(2, 2), 0).scale(), 1.0);
}

TEST(Image, EncodesDecodesAndConvertsOtherFormats) {
    PixelBuffer rgba(2, 1, PixelFormat::rgba32);
    rgba.fill(10, 20, 30);  // b, g, r
    Image image(rgba);
    EXPECT_EQ(image.pixels().format(), PixelFormat::bgra32);
    EXPECT_EQ(image.pixels().pixel(0, 0)[0], 10);
    EXPECT_EQ(image.pixels().pixel(0, 0)[2], 30);
    auto back = Image::fromData(*image.pngData(), 2.0);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->pixels().samePixels(image.pixels()));
    EXPECT_EQ(back->scale(), 2.0);
    ASSERT_TRUE(Image::fromData(*image.jpegData(0.9)));
    EXPECT_FALSE(Image::fromData(bytesOf("junk")));
}

TEST(Image, WithoutBitmapEncodesToNothing) {
    Image none;
    EXPECT_FALSE(none.hasBitmap());
    EXPECT_EQ(none.width(), 0);
    EXPECT_FALSE(none.jpegData(0.9));
    EXPECT_FALSE(none.pngData());
    EXPECT_FALSE(Image(PixelBuffer(0, 10)).jpegData(0.9));
}

// --- photos from the library -------------------------------------------------------------------

namespace {
// A picture with detail everywhere (no two neighbours alike), alpha included.
void detailedRow(int y, std::uint8_t* rgba, int width) {
    for (int x = 0; x < width; ++x, rgba += 4) {
        rgba[0] = static_cast<std::uint8_t>(x * 7 + y * 3);
        rgba[1] = static_cast<std::uint8_t>(x * x + y * 11);
        rgba[2] = static_cast<std::uint8_t>(x ^ y);
        rgba[3] = static_cast<std::uint8_t>(255 - (x + y) % 97);
    }
}

// Quadrant q's centre in a picture of width × height holds its colour (B, G, R order in `p`).
void expectQuadrants(const PixelBuffer& p, int tolerance, bool grey = false) {
    for (int q = 0; q < 4; ++q) {
        const auto c = testkit::quadrantColour(q);
        const int x = p.width() / 4 + (q % 2) * p.width() / 2, y = p.height() / 4 + (q / 2) * p.height() / 2;
        const std::uint8_t* px = p.pixel(x, y);
        const int r = grey ? c.g : c.r, g = c.g, b = grey ? c.g : c.b;
        EXPECT_NEAR(px[2], r, tolerance) << "quadrant " << q;
        EXPECT_NEAR(px[1], g, tolerance) << "quadrant " << q;
        EXPECT_NEAR(px[0], b, tolerance) << "quadrant " << q;
        EXPECT_EQ(px[3], 255);
    }
}
}  // namespace

// Photos are bounded by what cameras make (200 megapixels in any shape), not by the chip's limit.
TEST(PhotoSize, IsBoundedByTwoHundredMegapixels) {
    struct Case {
        std::uint64_t width, height;
        bool allowed;
    };
    const Case cases[] = {
        {8000, 6000, true},   {12000, 9000, true},  {16384, 12288, true}, {12288, 16384, true},
        {65535, 3000, true},  {16385, 12288, false}, {60000, 60000, false}, {65536, 16, false},
        {0, 100, false},      {100, 0, false},       {1ull << 32, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(photoSizeAllowed(c.width, c.height), c.allowed) << c.width << " x " << c.height;
}

// A JPEG is reduced by the decoder's own largest scale (1/8, 1/4, 1/2) that keeps the longer
// side above the target; a photo that fits comes out as it is. Every kind of JPEG keeps its colours.
TEST(ReducedPhoto, JpegIsScaledWhileDecodedAndKeepsItsColours) {
    struct Case {
        int width, height;
        testkit::JpegInk ink;
        int wantWidth, wantHeight;
        bool progressive;
    };
    using testkit::JpegInk;
    const Case cases[] = {
        {801, 600, JpegInk::rgb, 101, 75, false},        // 1/8
        {800, 600, JpegInk::rgb, 200, 150, false},       // 1/8 would leave exactly 100: 1/4
        {300, 200, JpegInk::rgb, 150, 100, false},       // 1/2
        {120, 300, JpegInk::rgb, 60, 150, false},        // portrait
        {200, 150, JpegInk::rgb, 200, 150, false},       // 1/2 would leave exactly 100: as it is
        {96, 64, JpegInk::rgb, 96, 64, false},           // fits
        {800, 600, JpegInk::grey, 200, 150, false},      // grey
        {800, 600, JpegInk::cmyk, 200, 150, false},      // plain inks
        {800, 600, JpegInk::adobeCmyk, 200, 150, false},  // inverted inks
        {800, 600, JpegInk::adobeYcck, 200, 150, false},  // inverted YCCK
        {801, 600, JpegInk::rgb, 101, 75, true},          // progressive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " ink " << static_cast<int>(c.ink));
        const Bytes file =
            testkit::jpegPhoto(c.width, c.height, c.ink, testkit::quadrantRows(c.width, c.height), 90, c.progressive);
        const auto decoded = decodeReducedPhoto(file, 100);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width(), c.wantWidth);
        EXPECT_EQ(decoded->height(), c.wantHeight);
        expectQuadrants(*decoded, 6, c.ink == JpegInk::grey);
    }
}

// A PNG is reduced row by row to the average of each whole-factor block (edge blocks average what
// they have), whether stored row after row or interlaced.
TEST(ReducedPhoto, PngIsTheAverageOfEachBlock) {
    const int width = 301, height = 203, side = 100;
    const int factor = 3;  // 301 / 3 leaves 101 > 100; 301 / 4 would leave 76
    const auto rows = [](int y, std::uint8_t* rgba) { detailedRow(y, rgba, width); };
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "row after row");
        const auto decoded = decodeReducedPhoto(testkit::pngPhoto(width, height, rows, interlaced), side);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->width(), 101);
        ASSERT_EQ(decoded->height(), 68);
        std::vector<std::uint8_t> row(width * 4);
        int mismatches = 0;
        for (int ty = 0; ty < decoded->height(); ++ty) {
            std::vector<unsigned> sums(static_cast<std::size_t>(decoded->width()) * 4, 0), counts(decoded->width(), 0);
            for (int y = ty * factor; y < std::min(height, ty * factor + factor); ++y) {
                detailedRow(y, row.data(), width);
                for (int x = 0; x < width; ++x) {
                    for (int c = 0; c < 4; ++c) sums[(x / factor) * 4 + c] += row[x * 4 + c];
                    ++counts[x / factor];
                }
            }
            for (int tx = 0; tx < decoded->width(); ++tx) {
                const std::uint8_t* p = decoded->pixel(tx, ty);
                const unsigned n = counts[tx];
                const unsigned r = (sums[tx * 4] + n / 2) / n, g = (sums[tx * 4 + 1] + n / 2) / n,
                               b = (sums[tx * 4 + 2] + n / 2) / n, a = (sums[tx * 4 + 3] + n / 2) / n;
                if (p[2] != r || p[1] != g || p[0] != b || p[3] != a) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    // One that fits comes out exactly as stored.
    const auto small = decodeReducedPhoto(testkit::pngPhoto(90, 40, [](int y, std::uint8_t* p) { detailedRow(y, p, 90); }), 100);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 90);
    std::vector<std::uint8_t> row(90 * 4);
    detailedRow(7, row.data(), 90);
    EXPECT_EQ(small->pixel(5, 7)[2], row[5 * 4]);
    EXPECT_EQ(small->pixel(5, 7)[3], row[5 * 4 + 3]);
}

// A photo the chip's limit refuses is read by the photo path; what announces more than a camera
// makes, or is damaged, is refused by both, the absurd ones from their header at once.
TEST(ReducedPhoto, RefusesWhatNoCameraMakes) {
    const Bytes large = testkit::jpegPhoto(4800, 3600, testkit::JpegInk::rgb, testkit::quadrantRows(4800, 3600));
    EXPECT_FALSE(decodeImageFile(large));  // the chip's limit stays
    const auto photo = decodeReducedPhoto(large, 1536);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->width(), 2400);

    const Bytes good = testkit::jpegPhoto(64, 48, testkit::JpegInk::rgb, testkit::quadrantRows(64, 48));
    const Bytes goodPng = testkit::pngPhoto(64, 48, testkit::quadrantRows(64, 48));
    const Bytes refused[] = {
        testkit::arithmeticCodedJpeg(60000, 60000),
        testkit::arithmeticCodedJpeg(16385, 12288),
        testkit::pngWithClaimedSize(60000, 60000),
        testkit::pngWithClaimedSize(16385, 12288),
        testkit::pngWithClaimedSize(1u << 31, 1),
        Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)),
        Bytes(goodPng.begin(), goodPng.end() - 20),
        bytesOf("GIF89a"),
        {},
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) EXPECT_FALSE(decodeReducedPhoto(refused[i], 1536)) << i;
}
