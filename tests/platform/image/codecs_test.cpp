#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "platform/image/codecs.h"
#include "platform/image/image.h"
#include "testkit/chip/hostile_files.h"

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

// A grayscale JPEG written straight with libjpeg (not through the code under test).
Bytes grayscaleJpeg(int w, int h) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w), 200);
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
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
    auto decoded = decodeJPEG(grayscaleJpeg(9, 7));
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
