/*
 * Decodes JPEG 2000 from memory by handing OpenJPEG read, skip and seek callbacks over a
 * MemoryStream cursor. The header is read first and the size checked before opj_decode allocates
 * the sample planes. Each component is then rescaled to 8 bits and interleaved. Codec frees
 * whatever was created on every return path.
 */
#include "platform/image/jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>

#include "platform/image/codecs.h"

namespace tvx::platform {

namespace {

// The read, skip and seek callbacks below move offset, and none of them moves it past data.size().
struct MemoryStream {
    ByteView data;
    std::size_t offset = 0;
};

OPJ_SIZE_T readStream(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    const std::size_t left = stream->data.size() - stream->offset;
    // OpenJPEG takes (OPJ_SIZE_T)-1 as end of stream.
    if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(count, left);
    std::memcpy(buffer, stream->data.data() + stream->offset, n);
    stream->offset += n;
    return n;
}

OPJ_OFF_T skipStream(OPJ_OFF_T count, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    if (count < 0) {
        // Backward skips stop at the start and report the distance actually moved: at offset 10
        // with count -25 the cursor moves to 0 and -10 is returned.
        const auto back = std::min<std::size_t>(static_cast<std::size_t>(-count), stream->offset);
        stream->offset -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    // Forward skips likewise stop at the end of the data.
    const auto forward = std::min<std::size_t>(static_cast<std::size_t>(count), stream->data.size() - stream->offset);
    stream->offset += forward;
    return static_cast<OPJ_OFF_T>(forward);
}

OPJ_BOOL seekStream(OPJ_OFF_T position, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    // Seeking to exactly data.size() is allowed and leaves nothing to read.
    if (position < 0 || static_cast<std::size_t>(position) > stream->data.size()) return OPJ_FALSE;
    stream->offset = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}

// Installed as the info, warning and error handlers so that the library prints nothing.
void quiet(const char*, void*) {}

struct Codec {
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    // The image is destroyed first, then the stream, then the codec; members left null are
    // skipped.
    ~Codec() {
        if (image) opj_image_destroy(image);
        if (stream) opj_stream_destroy(stream);
        if (codec) opj_destroy_codec(codec);
    }
};

}  // namespace

std::optional<Jpeg2000Format> detectJpeg2000(ByteView data) {
    static const std::uint8_t codestream[] = {0xFF, 0x4F, 0xFF, 0x51};
    static const std::uint8_t jp2[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    if (data.size() >= sizeof codestream && std::equal(std::begin(codestream), std::end(codestream), data.begin()))
        return Jpeg2000Format::codestream;
    if (data.size() >= sizeof jp2 && std::equal(std::begin(jp2), std::end(jp2), data.begin())) return Jpeg2000Format::jp2;
    return std::nullopt;
}

std::optional<Jpeg2000Image> decodeJpeg2000(ByteView data, std::uint64_t maxPixels) {
    const auto format = detectJpeg2000(data);
    if (!format) return std::nullopt;
    MemoryStream source{data, 0};
    Codec c;
    c.codec = opj_create_decompress(*format == Jpeg2000Format::jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!c.codec) return std::nullopt;
    opj_set_info_handler(c.codec, quiet, nullptr);
    opj_set_warning_handler(c.codec, quiet, nullptr);
    opj_set_error_handler(c.codec, quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(c.codec, &params)) return std::nullopt;

    // A 64 KiB buffer; OPJ_TRUE makes this an input stream.
    c.stream = opj_stream_create(64 * 1024, OPJ_TRUE);
    if (!c.stream) return std::nullopt;
    opj_stream_set_user_data(c.stream, &source, nullptr);
    opj_stream_set_user_data_length(c.stream, data.size());
    opj_stream_set_read_function(c.stream, readStream);
    opj_stream_set_skip_function(c.stream, skipStream);
    opj_stream_set_seek_function(c.stream, seekStream);

    if (!opj_read_header(c.stream, c.codec, &c.image) || !c.image) return std::nullopt;
    // These are the canvas extents from the header, known before any sample is decoded.
    const std::uint64_t width = c.image->x1 - c.image->x0, height = c.image->y1 - c.image->y0;
    // OpenJPEG keeps a plane of 32-bit samples for every component, so the limit counts them all.
    if (!decodedSizeAllowed(width, height, c.image->numcomps) || width * height > maxPixels) return std::nullopt;
    if (!opj_decode(c.codec, c.stream, c.image) || !opj_end_decompress(c.codec, c.stream)) return std::nullopt;

    const opj_image_t& image = *c.image;
    // Four or more components give RGBA with the rest dropped, three give RGB, and one or two give
    // grey from the first component alone.
    const int channels = image.numcomps >= 4 ? 4 : image.numcomps >= 3 ? 3 : 1;
    for (int k = 0; k < channels; ++k) {
        const opj_image_comp_t& comp = image.comps[k];
        if (!comp.data || comp.w != image.comps[0].w || comp.h != image.comps[0].h || comp.prec == 0 || comp.prec > 16)
            return std::nullopt;  // subsampled components are not supported
    }
    Jpeg2000Image out;
    out.width = static_cast<int>(image.comps[0].w);
    out.height = static_cast<int>(image.comps[0].h);
    out.channels = channels;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) *
                      static_cast<std::size_t>(channels));
    const std::size_t count = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    for (int k = 0; k < channels; ++k) {
        const opj_image_comp_t& comp = image.comps[k];
        // Signed samples are lifted by half their range, then the precision is brought to 8 bits:
        // unsigned 12-bit 4095 >> 4 = 255, unsigned 4-bit 15 << 4 = 240, signed 8-bit -128 + 128 =
        // 0. The clamp catches anything still outside 0 to 255.
        const int shift = static_cast<int>(comp.prec) - 8;
        const int offset = comp.sgnd ? 1 << (comp.prec - 1) : 0;
        for (std::size_t i = 0; i < count; ++i) {
            int v = comp.data[i] + offset;
            v = shift > 0 ? v >> shift : v << -shift;
            out.pixels[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(k)] =
                static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
    }
    return out;
}

}  // namespace tvx::platform
