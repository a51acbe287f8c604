#include "platform/image/codecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace tvx::platform {
namespace {

// --- JPEG ---------------------------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool truncated;
};

void jpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(error->jump, 1);
}
// Warnings are not printed; a file that ends early is remembered so that it can be refused.
void jpegSilence(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(info->err)->truncated = true;
}
void jpegSilenceOutput(j_common_ptr) {}

void installErrors(JpegError& error) {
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
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = static_cast<JDIMENSION>(opaque.width());
    info.image_height = static_cast<JDIMENSION>(opaque.height());
    info.input_components = 4;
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
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    *width = static_cast<int>(info.image_width);
    *height = static_cast<int>(info.image_height);
    *components = info.num_components;
    if (target == nullptr) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    if (static_cast<int>(info.output_width) != target->width() || static_cast<int>(info.output_height) != target->height()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = target->row(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    bool truncated = error.truncated;
    jpeg_destroy_decompress(&info);
    return !truncated;
}

}  // namespace

bool decodedSizeAllowed(std::uint64_t width, std::uint64_t height, std::uint64_t components) {
    if (width == 0 || height == 0 || components == 0 || components > kMaxDecodedComponents) return false;
    const std::uint64_t perPixel = components < 4 ? 4 : components;
    // Both sides are below 2^32, so the product cannot overflow.
    return width <= 0xFFFFFFFFull && height <= 0xFFFFFFFFull && width * height <= kMaxDecodedSamples / perPixel;
}

std::optional<Bytes> encodeJPEG(const PixelBuffer& pixels, double quality) {
    if (pixels.empty()) return std::nullopt;
    PixelBuffer opaque = pixels.converted(PixelFormat::bgra32);
    for (int y = 0; y < opaque.height(); ++y) {
        std::uint8_t* p = opaque.row(y);
        for (int x = 0; x < opaque.width(); ++x, p += 4) {
            if (p[3] != 255) {
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * p[3] + 127) / 255);
                p[3] = 255;
            }
        }
    }
    if (!(quality >= 0)) quality = 0;  // NaN too
    if (quality > 1) quality = 1;
    int q = static_cast<int>(quality * 100 + 0.5);
    if (q < 1) q = 1;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    bool ok = compressRows(opaque, q, &out, &size);
    std::optional<Bytes> result;
    if (ok && out != nullptr && size > 0) result = Bytes(out, out + size);
    std::free(out);
    return result;
}

std::optional<PixelBuffer> decodeJPEG(ByteView data) {
    if (data.size() < 4) return std::nullopt;
    int width = 0, height = 0, components = 0;
    if (!decompress(data, &width, &height, &components, nullptr) ||
        !decodedSizeAllowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                            static_cast<std::uint64_t>(components))) {
        return std::nullopt;
    }
    PixelBuffer pixels(width, height, PixelFormat::bgra32);
    if (!decompress(data, &width, &height, &components, &pixels)) return std::nullopt;
    return pixels;
}

// --- PNG ----------------------------------------------------------------------------------

std::optional<Bytes> encodePNG(const PixelBuffer& pixels) {
    if (pixels.empty()) return std::nullopt;
    PixelBuffer bgra = pixels.converted(PixelFormat::bgra32);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bgra.width());
    image.height = static_cast<png_uint_32>(bgra.height());
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // Row stride in components, which for 8-bit samples is bytes.
    auto stride = static_cast<png_int_32>(bgra.bytesPerRow());
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, bgra.data(), stride, nullptr) || size == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    Bytes out(size);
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
    if (length > source->data.size() - source->pos) png_error(png, "read past the end");
    std::memcpy(out, source->data.data() + source->pos, length);
    source->pos += length;
}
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
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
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
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) return std::nullopt;
    png_uint_32 width = 0, height = 0;
    PngSource header{data, 0};
    if (!readPng(&header, &width, &height, nullptr) || !decodedSizeAllowed(width, height, 4)) return std::nullopt;
    PixelBuffer pixels(static_cast<int>(width), static_cast<int>(height), PixelFormat::bgra32);
    PngSource source{data, 0};
    if (!readPng(&source, &width, &height, &pixels)) return std::nullopt;
    return pixels;
}

ImageFileType sniffImageType(ByteView data) {
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static const std::uint8_t jp2[] = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' '};
    static const std::uint8_t j2k[] = {0xFF, 0x4F, 0xFF, 0x51};
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageFileType::jpeg;
    if (data.size() >= 8 && std::memcmp(data.data(), png, 8) == 0) return ImageFileType::png;
    if (data.size() >= 8 && std::memcmp(data.data(), jp2, 8) == 0) return ImageFileType::jpeg2000;
    if (data.size() >= 4 && std::memcmp(data.data(), j2k, 4) == 0) return ImageFileType::jpeg2000;
    return ImageFileType::unknown;
}

std::optional<PixelBuffer> decodeImageFile(ByteView data) {
    switch (sniffImageType(data)) {
        case ImageFileType::jpeg: return decodeJPEG(data);
        case ImageFileType::png: return decodePNG(data);
        default: return std::nullopt;
    }
}

}  // namespace tvx::platform
