/*
 * Encodes and decodes JPEG and PNG through libjpeg and libpng, always to or from 8-bit B, G, R, A
 * pixel buffers, and recognises a file's kind by its leading bytes. Each decoder first reads only
 * the header, checks the size against the limits before any pixels are allocated, then decodes in
 * a second pass into a buffer of that size; the second pass refuses output whose size differs from
 * the buffer's. The libraries report errors by longjmp back to a setjmp in small functions that
 * hold only C objects. Photo decoding also shrinks large pictures: JPEG through the decoder's own
 * 1/2, 1/4 and 1/8 scales, PNG by averaging square blocks of source pixels into 32-bit sums.
 */
#include "platform/image/codecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace tvx::platform {
namespace {

// --- JPEG ---------------------------------------------------------------------------------

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to it, and the handlers cast that
    // pointer to the whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool truncated;
};

void jpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    // Replaces libjpeg's default of ending the process: control returns to the setjmp of whichever
    // function is decoding or encoding, which then destroys the codec object and returns false.
    std::longjmp(error->jump, 1);
}
// Warnings are not printed; a file that ends early is remembered so that it can be refused.
void jpegSilence(j_common_ptr info, int level) {
    // libjpeg reports warnings with a negative level; only the premature-end warning is kept, and
    // a decoder that sees the flag returns false although scanlines were produced.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(info->err)->truncated = true;
}
void jpegSilenceOutput(j_common_ptr) {}

void installErrors(JpegError& error) {
    // Fills in the standard handlers first, so that only the three hooks below differ from
    // libjpeg's defaults.
    jpeg_std_error(&error.manager);
    error.truncated = false;
    error.manager.error_exit = jpegErrorExit;
    error.manager.emit_message = jpegSilence;
    error.manager.output_message = jpegSilenceOutput;
}

// Holds no C++ objects with destructors: a longjmp out of libjpeg lands here safely.
bool compressRows(const PixelBuffer& opaque, int quality, unsigned char** out, unsigned long* outSize) {
    jpeg_compress_struct info;
    JpegError error;
    info.err = &error.manager;
    installErrors(error);
    // setjmp returns nonzero when jpegErrorExit jumps back; then the half-built compressor is
    // destroyed and the caller receives false.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // libjpeg allocates the output with malloc and grows it as needed, storing the pointer and
    // length through `out` and `outSize`, which the caller must free.
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = static_cast<JDIMENSION>(opaque.width());
    info.image_height = static_cast<JDIMENSION>(opaque.height());
    info.input_components = 4;
    // The input is given as B, G, R and a fourth byte; with 4 components libjpeg ignores that
    // byte, so the caller must already have made the pixels opaque.
    info.in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(opaque.row(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Reads the header; then, when `target` is given, the pixels into it. `components` receives the
// file's component count.
bool decompress(ByteView data, int* width, int* height, int* components, PixelBuffer* target) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = &error.manager;
    installErrors(error);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    // With TRUE an image with no frame is an error, which jumps to the setjmp; any other outcome
    // than a normal header is refused here.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    *width = static_cast<int>(info.image_width);
    *height = static_cast<int>(info.image_height);
    *components = info.num_components;
    // Header-only call: only the size and component count are wanted, so the decoder is released
    // before any pixel work.
    if (target == nullptr) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    // The target was sized from an earlier header read; a different output size would let rows run
    // past the buffer, so it is refused.
    if (static_cast<int>(info.output_width) != target->width() || static_cast<int>(info.output_height) != target->height()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = target->row(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // Read before destroying the decoder, since a truncated file only raises a warning and still
    // produces every scanline.
    bool truncated = error.truncated;
    jpeg_destroy_decompress(&info);
    return !truncated;
}

}  // namespace

bool decodedSizeAllowed(std::uint64_t width, std::uint64_t height, std::uint64_t components) {
    // Zero sizes and component counts above the limit are refused before the product is formed.
    if (width == 0 || height == 0 || components == 0 || components > kMaxDecodedComponents) return false;
    // Decoded output is always 4 bytes per pixel, so a 1- or 3-component file is counted as 4;
    // more components count as they are.
    const std::uint64_t perPixel = components < 4 ? 4 : components;
    // Both sides are below 2^32, so the product cannot overflow.
    return width <= 0xFFFFFFFFull && height <= 0xFFFFFFFFull && width * height <= kMaxDecodedSamples / perPixel;
}

std::optional<Bytes> encodeJPEG(const PixelBuffer& pixels, double quality) {
    // An empty buffer gives no JPEG at all rather than a zero-size file.
    if (pixels.empty()) return std::nullopt;
    PixelBuffer opaque = pixels.converted(PixelFormat::bgra32);
    for (int y = 0; y < opaque.height(); ++y) {
        std::uint8_t* p = opaque.row(y);
        for (int x = 0; x < opaque.width(); ++x, p += 4) {
            // Translucent pixels are blended onto black before the alpha is dropped, because JPEG
            // has no alpha. Example: a channel of 200 at alpha 128 becomes (200·128 + 127) / 255 =
            // 100.
            if (p[3] != 255) {
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * p[3] + 127) / 255);
                p[3] = 255;
            }
        }
    }
    if (!(quality >= 0)) quality = 0;  // NaN too
    if (quality > 1) quality = 1;
    // Maps 0…1 to libjpeg's 1…100 with rounding: 0.85 gives 85, 0.996 gives 100, and 0 gives 0,
    // raised to the minimum of 1 below.
    int q = static_cast<int>(quality * 100 + 0.5);
    if (q < 1) q = 1;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    bool ok = compressRows(opaque, q, &out, &size);
    std::optional<Bytes> result;
    // A failed or empty compression yields nullopt; otherwise the malloc'd output is copied out,
    // and freed either way.
    if (ok && out != nullptr && size > 0) result = Bytes(out, out + size);
    std::free(out);
    return result;
}

std::optional<PixelBuffer> decodeJPEG(ByteView data) {
    // Fewer than 4 bytes cannot hold a JPEG header, so the libraries are not even started.
    if (data.size() < 4) return std::nullopt;
    int width = 0, height = 0, components = 0;
    if (!decompress(data, &width, &height, &components, nullptr) ||
        !decodedSizeAllowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                            static_cast<std::uint64_t>(components))) {
        return std::nullopt;
    }
    PixelBuffer pixels(width, height, PixelFormat::bgra32);
    // The same bytes are read again from the start, this time decoding pixels into the buffer
    // sized by the first pass.
    if (!decompress(data, &width, &height, &components, &pixels)) return std::nullopt;
    return pixels;
}

// --- PNG ----------------------------------------------------------------------------------

std::optional<Bytes> encodePNG(const PixelBuffer& pixels) {
    if (pixels.empty()) return std::nullopt;
    PixelBuffer bgra = pixels.converted(PixelFormat::bgra32);
    png_image image;
    // The simplified libpng API requires a zeroed structure with only the version and the fields
    // below set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bgra.width());
    image.height = static_cast<png_uint_32>(bgra.height());
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // Row stride in components, which for 8-bit samples is bytes.
    auto stride = static_cast<png_int_32>(bgra.bytesPerRow());
    // First call with no buffer only measures the encoded size; a zero size is treated as failure.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, bgra.data(), stride, nullptr) || size == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    Bytes out(size);
    // Second call writes into a buffer of the measured size; `size` is updated to the bytes
    // actually written, so the result is trimmed to it afterwards.
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, bgra.data(), stride, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    out.resize(size);
    png_image_free(&image);
    return out;
}

namespace {
struct PngSource {
    ByteView data;
    std::size_t pos;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // pos never passes the end, so the subtraction cannot wrap; a request beyond the remaining
    // bytes raises a libpng error, which jumps back to the reader's setjmp.
    if (length > source->data.size() - source->pos) png_error(png, "read past the end");
    std::memcpy(out, source->data.data() + source->pos, length);
    source->pos += length;
}
// Warnings are dropped; errors still longjmp through libpng's own jump buffer.
void pngSilence(png_structp, png_const_charp) {}

// Holds no C++ objects with destructors across the setjmp: libpng's errors jump back here.
// With `target` null, only reads the size.
bool readPng(PngSource* source, png_uint_32* width, png_uint_32* height, PixelBuffer* target) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, pngSilence);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, source, pngRead);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    // Header-only use: the source position has advanced, so the caller must read the pixels
    // through a fresh PngSource.
    if (target == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    // Everything to 8-bit B, G, R, A; samples are taken as they are stored (no gamma change).
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // An interlaced file is delivered by libpng as several passes over the same rows; each pass
    // fills in its own pixels in the target rows, leaving those earlier passes placed.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The transforms must have produced exactly 4 bytes per pixel and the header's size must match
    // the target; otherwise rows would not fit the buffer.
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(target->width()) * 4 ||
        png_get_image_width(png, info) != static_cast<png_uint_32>(target->width()) ||
        png_get_image_height(png, info) != static_cast<png_uint_32>(target->height())) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < target->height(); ++y) png_read_row(png, target->row(y), nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
}  // namespace

std::optional<PixelBuffer> decodePNG(ByteView data) {
    // The signature is checked before libpng is started, so non-PNG data never reaches the reader.
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) return std::nullopt;
    png_uint_32 width = 0, height = 0;
    PngSource header{data, 0};
    // Limits are checked with 4 components because every PNG is expanded to B, G, R, A.
    if (!readPng(&header, &width, &height, nullptr) || !decodedSizeAllowed(width, height, 4)) return std::nullopt;
    PixelBuffer pixels(static_cast<int>(width), static_cast<int>(height), PixelFormat::bgra32);
    // A new source starting at offset 0, since the header read consumed part of the data.
    PngSource source{data, 0};
    if (!readPng(&source, &width, &height, &pixels)) return std::nullopt;
    return pixels;
}

ImageFileType sniffImageType(ByteView data) {
    // Fixed leading-byte patterns compared against the start of the data; a match requires the
    // data to be at least as long as the pattern.
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static const std::uint8_t jp2[] = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' '};
    static const std::uint8_t j2k[] = {0xFF, 0x4F, 0xFF, 0x51};
    // JPEG is tested first and needs only three bytes; JPEG 2000 is recognised but has no decoder
    // here.
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageFileType::jpeg;
    if (data.size() >= 8 && std::memcmp(data.data(), png, 8) == 0) return ImageFileType::png;
    if (data.size() >= 8 && std::memcmp(data.data(), jp2, 8) == 0) return ImageFileType::jpeg2000;
    if (data.size() >= 4 && std::memcmp(data.data(), j2k, 4) == 0) return ImageFileType::jpeg2000;
    return ImageFileType::unknown;
}

// --- photos from the library ----------------------------------------------------------------

namespace {

// The largest reduction that still leaves `longer` above `side`: 1/8, 1/4 or 1/2 for a JPEG (the
// scales its decoder has), any whole factor for a PNG.
int jpegReduction(std::uint64_t longer, std::uint64_t side) {
    // Tried from the largest factor down, so the first that still leaves the side above `side`
    // wins. Example: a longer side of 1000 and side 300: 1/8 gives 125 and 1/4 gives 250, both too
    // small, so 2 (500) is used.
    for (int factor : {8, 4, 2}) {
        if ((longer + static_cast<std::uint64_t>(factor) - 1) / static_cast<std::uint64_t>(factor) > side) return factor;
    }
    return 1;
}
int wholeReduction(std::uint64_t longer, std::uint64_t side) {
    if (longer <= side) return 1;
    // The largest k with longer / k > side, i.e. k < longer / side.
    return static_cast<int>((longer + side - 1) / side - 1);
}
std::uint64_t reduced(std::uint64_t length, int factor) {
    // Rounds up so a partial block at the right or bottom edge still gets a target pixel: 1001 at
    // factor 2 gives 501.
    return (length + static_cast<std::uint64_t>(factor) - 1) / static_cast<std::uint64_t>(factor);
}

// CMYK to B, G, R, A. Adobe applications store the inks inverted (0 full ink).
void cmykToBgra(const std::uint8_t* cmyk, std::uint8_t* bgra, int width, bool inverted) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgra += 4) {
        // Without the Adobe inversion the stored value is ink, so 255 minus it is the light left;
        // inverted files already store the light.
        const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
            // Cyan, magenta, yellow (c = 0, 1, 2) give red, green, blue, written at offsets 2, 1,
            // 0. Each is the light left by its ink scaled by the light left by black, rounded.
            bgra[2 - c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
        }
        bgra[3] = 255;
    }
}

// Reads the header only.
bool readJpegHeader(ByteView data, int* width, int* height, int* components) {
    return decompress(data, width, height, components, nullptr);
}

// Decodes at 1/`factor` into `target`, whose size must be the scaled size; `scratch` holds one
// CMYK row of the target's width. Holds no C++ objects with destructors across the setjmp.
bool decompressReduced(ByteView data, int factor, PixelBuffer* target, std::uint8_t* scratch) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = &error.manager;
    installErrors(error);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // YCCK files are converted to CMYK by libjpeg; both are then turned to B, G, R, A by hand,
    // since libjpeg does not convert CMYK to the extended RGB spaces.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool inverted = cmyk && info.saw_Adobe_marker;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    info.scale_num = 1;
    // libjpeg scales by scale_num / scale_denom during decoding, so the reduction costs no extra
    // pass over full-size pixels.
    info.scale_denom = static_cast<unsigned int>(factor);
    jpeg_start_decompress(&info);
    if (static_cast<int>(info.output_width) != target->width() || static_cast<int>(info.output_height) != target->height()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        // CMYK rows go through the scratch row and are converted into the target; other rows are
        // decoded straight into it.
        JSAMPROW row = cmyk ? scratch : target->row(y);
        jpeg_read_scanlines(&info, &row, 1);
        if (cmyk) cmykToBgra(scratch, target->row(y), target->width(), inverted);
    }
    jpeg_finish_decompress(&info);
    const bool truncated = error.truncated;
    jpeg_destroy_decompress(&info);
    return !truncated;
}

std::optional<PixelBuffer> decodeReducedJpeg(ByteView data, std::uint64_t side) {
    int width = 0, height = 0, components = 0;
    // The photo limits replace the general decoded-size check here, and the component count is
    // bounded separately.
    if (!readJpegHeader(data, &width, &height, &components) || components < 1 ||
        static_cast<std::uint64_t>(components) > kMaxDecodedComponents ||
        !photoSizeAllowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
        return std::nullopt;
    }
    const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    const int factor = jpegReduction(std::max(w, h), side);
    PixelBuffer pixels(static_cast<int>(reduced(w, factor)), static_cast<int>(reduced(h, factor)), PixelFormat::bgra32);
    // One CMYK row at the reduced width, 4 bytes per pixel, used only when the file is CMYK or
    // YCCK.
    Bytes scratch(static_cast<std::size_t>(pixels.width()) * 4);
    if (!decompressReduced(data, factor, &pixels, scratch.data())) return std::nullopt;
    return pixels;
}

// Sums of the source pixels falling in each target pixel, per channel.
struct AreaSums {
    std::uint32_t* sums;  // B, G, R, A of each target pixel, row after row
    int factor;
    int sourceWidth, sourceHeight;
};

// Adds `count` source pixels (BGRA), the i-th of source column x0 + i · step, to `sums`: the
// target row the source row falls in.
void accumulate(const std::uint8_t* source, int count, int x0, int step, int factor, std::uint32_t* sums) {
    for (int i = 0; i < count; ++i, source += 4) {
        // The source column divided by the factor gives the target column whose block this pixel
        // falls in.
        std::uint32_t* s = sums + static_cast<std::size_t>((x0 + i * step) / factor) * 4;
        s[0] += source[0];
        s[1] += source[1];
        s[2] += source[2];
        s[3] += source[3];
    }
}

// Writes the averages of target row `ty` from its sums and clears them.
void settleRow(std::uint32_t* sums, const AreaSums& area, int ty, std::uint8_t* out, int targetWidth) {
    // The last block row can be short. Example: source height 10, factor 4, target row 2: min(4,
    // 10 − 8) = 2 rows.
    const int rows = std::min(area.factor, area.sourceHeight - ty * area.factor);
    for (int tx = 0; tx < targetWidth; ++tx, sums += 4, out += 4) {
        // The pixel count of this block, narrower at the right edge in the same way; the sum is
        // divided by it with rounding.
        const auto n = static_cast<std::uint32_t>(std::min(area.factor, area.sourceWidth - tx * area.factor) * rows);
        for (int c = 0; c < 4; ++c) {
            out[c] = static_cast<std::uint8_t>((sums[c] + n / 2) / n);
            // Cleared so a single row of sums can be reused for the next target row.
            sums[c] = 0;
        }
    }
}

bool pngHeader(PngSource* source, png_uint_32* width, png_uint_32* height, int* interlace) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, pngSilence);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, source, pngRead);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    *interlace = png_get_interlace_type(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Reads the rows one at a time into `row` (one source row of BGRA) and sums them into `sums`:
// one target row of sums for a file stored row after row, settled into `target` as each row is
// complete; the whole target's for an interlaced one, whose passes each cover the picture,
// settled at the end.
// Holds no C++ objects with destructors across the setjmp.
bool readPngReduced(PngSource* source, AreaSums area, std::uint8_t* row, PixelBuffer* target) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, pngSilence);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, source, pngRead);
    png_read_info(png, info);
    const auto width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    // The header read here must match the sizes the caller allocated from, and the transforms must
    // give 4 bytes per pixel.
    if (width != static_cast<png_uint_32>(area.sourceWidth) || height != static_cast<png_uint_32>(area.sourceHeight) ||
        png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const int factor = area.factor;
    // Four 32-bit sums for each target pixel, the stride between rows of sums in the interlaced
    // case.
    const std::size_t sumsPerRow = static_cast<std::size_t>(target->width()) * 4;
    if (!interlaced) {
        for (int y = 0; y < area.sourceHeight; ++y) {
            png_read_row(png, row, nullptr);
            accumulate(row, area.sourceWidth, 0, 1, factor, area.sums);
            // A target row is complete after its last source row, or at the final source row when
            // the height is not a multiple of the factor. Example: height 7, factor 3: rows 2, 5
            // and 6 settle target rows 0, 1 and 2.
            if (y % factor == factor - 1 || y == area.sourceHeight - 1)
                settleRow(area.sums, area, y / factor, target->row(y / factor), target->width());
        }
    } else {
        // Each of the seven passes comes as a small picture of its own; its pixels are placed
        // where they belong.
        for (int pass = 0; pass < 7; ++pass) {
            const auto columns = static_cast<int>(PNG_PASS_COLS(width, pass));
            const auto rows = static_cast<int>(PNG_PASS_ROWS(height, pass));
            // A pass with no columns is skipped, so no row is read for it.
            if (columns == 0) continue;
            for (int r = 0; r < rows; ++r) {
                png_read_row(png, row, nullptr);
                // Maps the pass's row index to the image row, which chooses the row of sums.
                const auto y = static_cast<int>(PNG_ROW_FROM_PASS_ROW(r, pass));
                // The pass's first image column and its spacing place each pixel in the correct
                // block.
                accumulate(row, columns, static_cast<int>(PNG_COL_FROM_PASS_COL(0, pass)), 1 << PNG_PASS_COL_SHIFT(pass),
                           factor, area.sums + static_cast<std::size_t>(y / factor) * sumsPerRow);
            }
        }
        // Interlaced sums are only complete once every pass is read, so all target rows are
        // settled together at the end.
        for (int ty = 0; ty < target->height(); ++ty)
            settleRow(area.sums + static_cast<std::size_t>(ty) * sumsPerRow, area, ty, target->row(ty), target->width());
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

std::optional<PixelBuffer> decodeReducedPng(ByteView data, std::uint64_t side) {
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) return std::nullopt;
    png_uint_32 width = 0, height = 0;
    int interlace = 0;
    PngSource header{data, 0};
    if (!pngHeader(&header, &width, &height, &interlace) || !photoSizeAllowed(width, height)) return std::nullopt;
    // Unlike JPEG any whole factor is allowed, since the averaging is done here rather than by the
    // decoder.
    const int factor = wholeReduction(std::max(width, height), side);
    PixelBuffer pixels(static_cast<int>(reduced(width, factor)), static_cast<int>(reduced(height, factor)),
                       PixelFormat::bgra32);
    // A file stored row after row needs one row of sums; an interlaced one keeps sums for every
    // target row.
    const std::size_t sumRows = interlace == PNG_INTERLACE_NONE ? 1 : static_cast<std::size_t>(pixels.height());
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(pixels.width()) * 4 * sumRows, 0);
    // One full-width source row of B, G, R, A, reused for every row read.
    Bytes row(static_cast<std::size_t>(width) * 4);
    PngSource source{data, 0};
    const AreaSums area{sums.data(), factor, static_cast<int>(width), static_cast<int>(height)};
    if (!readPngReduced(&source, area, row.data(), &pixels)) return std::nullopt;
    return pixels;
}

}  // namespace

bool photoSizeAllowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxPhotoSide && height <= kMaxPhotoSide &&
           width * height <= kMaxPhotoPixels;
}

std::optional<PixelBuffer> decodeReducedPhoto(ByteView data, int side) {
    // At 16 or more the sums of one target pixel (factor² · 255, factor ≤ 65535 / 16) fit 32 bits.
    const auto target = static_cast<std::uint64_t>(std::max(side, 16));
    // Only JPEG and PNG are decoded; JPEG 2000 and unknown data give nullopt.
    switch (sniffImageType(data)) {
        case ImageFileType::jpeg: return decodeReducedJpeg(data, target);
        case ImageFileType::png: return decodeReducedPng(data, target);
        default: return std::nullopt;
    }
}

std::optional<PixelBuffer> decodeImageFile(ByteView data) {
    // Full-size decoding through the same sniffing; JPEG 2000 and unrecognised data give nullopt.
    switch (sniffImageType(data)) {
        case ImageFileType::jpeg: return decodeJPEG(data);
        case ImageFileType::png: return decodePNG(data);
        default: return std::nullopt;
    }
}

}  // namespace tvx::platform
