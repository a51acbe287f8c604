/*
 * Decodes chip face images into ChipImage pixels, using libjpeg for JPEG and the platform decoder
 * for JPEG 2000, and re-encodes a ChipImage as JPEG. Both libjpeg paths install an error manager
 * whose exit handler longjmps back into the calling function. That function then destroys the
 * libjpeg object and reports failure, instead of letting the library end the process. Both
 * decoding paths cap the image size at kMaxPixels.
 */
#include "nfc/lds/face_image.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "platform/image/jpeg2000.h"

namespace tvx {

namespace {

// Upper bound on width times height, e.g. 8000 by 5000 is exactly 40,000,000 and is accepted,
// while one pixel more is rejected.
constexpr std::uint64_t kMaxPixels = 40'000'000;

// base must stay the first member, because onError casts the jpeg_error_mgr pointer that libjpeg
// hands back to ErrorManager in order to reach jump.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void onError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
// Discards libjpeg's warning and trace output.
void onMessage(j_common_ptr) {}

// Kept out of the functions that call setjmp so that no object with a destructor lives in
// their frames.
bool decodeJpegInto(ByteView encoded, ChipImage& image) {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.output_message = onMessage;
    // setjmp returns non-zero when onError jumps back after a libjpeg error at any later step.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, encoded.data(), static_cast<unsigned long>(encoded.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    // Checked after jpeg_start_decompress, when the output dimensions are known and before any
    // buffer is sized from them; the 64-bit product of two 32-bit dimensions cannot overflow.
    const std::uint64_t pixels = static_cast<std::uint64_t>(info.output_width) * info.output_height;
    if (pixels == 0 || pixels > kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.channels = info.output_components;
    const std::size_t stride = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
    image.pixels.resize(stride * static_cast<std::size_t>(image.height));
    while (info.output_scanline < info.output_height) {
        // Each scanline is written straight into its own row of the result, stride bytes per row.
        JSAMPROW row = image.pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool encodeJpegInto(const ChipImage& image, int quality, unsigned char** buffer, unsigned long* size) {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.output_message = onMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // libjpeg allocates the output buffer; encodeChipImageJPEG frees it whether or not encoding
    // succeeded.
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = image.channels;
    info.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + stride * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

std::optional<ChipImage> decodeChipImage(ByteView encoded) {
    // Only the FF D8 FF start marks JPEG; every other input goes to the JPEG 2000 decoder with the
    // same pixel cap.
    if (encoded.size() >= 3 && encoded[0] == 0xFF && encoded[1] == 0xD8 && encoded[2] == 0xFF) {
        ChipImage image;
        if (!decodeJpegInto(encoded, image)) return std::nullopt;
        return image;
    }
    auto decoded = platform::decodeJpeg2000(encoded, kMaxPixels);
    if (!decoded) return std::nullopt;
    ChipImage image{decoded->width, decoded->height, decoded->channels, std::move(decoded->pixels)};
    // Keeps the first three of every four bytes, e.g. 100 RGBA pixels of 400 bytes become 300 RGB
    // bytes.
    if (image.channels == 4) {  // drop alpha
        Bytes rgb;
        rgb.reserve(image.pixels.size() / 4 * 3);
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) rgb.insert(rgb.end(), &image.pixels[i], &image.pixels[i] + 3);
        image.pixels = std::move(rgb);
        image.channels = 3;
    }
    return image;
}

std::optional<Bytes> encodeChipImageJPEG(const ChipImage& image, int quality) {
    // Rejects shapes the encoder loop would misread: channels must be 1 or 3, and pixels must hold
    // exactly width × height × channels bytes, e.g. 640 × 480 × 3 = 921,600.
    if (image.width <= 0 || image.height <= 0 || (image.channels != 1 && image.channels != 3) ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                                   static_cast<std::size_t>(image.channels)) {
        return std::nullopt;
    }
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = encodeJpegInto(image, quality, &buffer, &size);
    std::optional<Bytes> out;
    if (ok && buffer && size > 0) out = Bytes(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace tvx
