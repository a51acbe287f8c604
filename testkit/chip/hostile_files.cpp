#include "testkit/chip/hostile_files.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "testkit/chip/chip_documents.h"

namespace tvx::testkit {

namespace {

void append(Bytes& out, ByteView part) { out.insert(out.end(), part.begin(), part.end()); }

// Tag (one or two bytes, as written), length, value.
Bytes tlv(std::uint32_t tag, ByteView value) {
    Bytes out;
    if (tag > 0xFF) out.push_back(static_cast<std::uint8_t>(tag >> 8));
    out.push_back(static_cast<std::uint8_t>(tag & 0xFF));
    append(out, derLength(value.size()));
    append(out, value);
    return out;
}

void put16(Bytes& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& out, std::uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

// ISO/IEC 19794-5 facial record: header, one facial information block, image information, image.
Bytes facialRecord(ByteView image, bool jpeg2000) {
    Bytes facial;
    put32(facial, static_cast<std::uint32_t>(4 + 2 + 14 + 12 + image.size()));  // facial record data length
    put16(facial, 0);                                                            // feature points
    append(facial, Bytes{2, 3, 4, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});             // gender … pose uncertainty
    Bytes imageInfo{1, static_cast<std::uint8_t>(jpeg2000 ? 1 : 0)};
    put16(imageInfo, 240);
    put16(imageInfo, 300);
    append(imageInfo, Bytes{1, 2, 0, 0, 0, 0});
    Bytes record{'F', 'A', 'C', 0, '0', '1', '0', 0};
    put32(record, static_cast<std::uint32_t>(14 + facial.size() + imageInfo.size() + image.size()));
    put16(record, 1);
    append(record, facial);
    append(record, imageInfo);
    append(record, image);
    return record;
}

Bytes biometricHeader() {
    Bytes fields = tlv(0x80, Bytes{0x01, 0x01});
    append(fields, tlv(0x81, Bytes{0x02}));
    append(fields, tlv(0x87, Bytes{0x01, 0x01}));
    append(fields, tlv(0x88, Bytes{0x00, 0x08}));
    return tlv(0xA1, fields);
}

// 75 { 7F61 { 02 01 01, 7F60 { header, block } } } around the given biometric data block.
Bytes dg2AroundBlock(ByteView block) {
    Bytes template7F60 = biometricHeader();
    append(template7F60, block);
    Bytes group = tlv(0x02, Bytes{0x01});
    append(group, tlv(0x7F60, template7F60));
    return tlv(0x75, tlv(0x7F61, group));
}

}  // namespace

Bytes arithmeticCodedJpeg(int width, int height) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    info.arith_code = TRUE;
    info.write_JFIF_header = FALSE;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(16, 128);
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    Bytes bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&info);
    // The frame header (SOF9): FF C9, length, precision, height, width.
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF || bytes[i + 1] != 0xC9) continue;
        bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
        bytes[i + 6] = static_cast<std::uint8_t>(height);
        bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
        bytes[i + 8] = static_cast<std::uint8_t>(width);
        break;
    }
    return bytes;
}

Bytes blankJpeg2000(int width, int height, int components) {
    constexpr int levels = 5;
    Bytes out{0xFF, 0x4F};  // SOC
    // SIZ: one tile covering the picture, 8-bit unsigned components without subsampling.
    out.insert(out.end(), {0xFF, 0x51});
    put16(out, static_cast<unsigned>(38 + 3 * components));
    put16(out, 0);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    put32(out, 0);
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    put32(out, 0);
    put32(out, 0);
    put16(out, static_cast<unsigned>(components));
    for (int c = 0; c < components; ++c) out.insert(out.end(), {0x07, 0x01, 0x01});
    // COD: LRCP, one layer, no component transform; five levels, 64 x 64 code-blocks, 5-3 wavelet.
    out.insert(out.end(), {0xFF, 0x52, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, levels, 0x04, 0x04, 0x00, 0x01});
    // QCD: no quantisation, two guard bits, one exponent per sub-band.
    out.insert(out.end(), {0xFF, 0x5C});
    put16(out, 3 + 3 * levels + 1);
    out.push_back(0x40);
    for (int band = 0; band < 3 * levels + 1; ++band) out.push_back(0x50);
    // One tile-part: SOT, SOD, then an empty packet (a single zero byte) for every resolution of
    // every component.
    const std::size_t packets = static_cast<std::size_t>((levels + 1) * components);
    out.insert(out.end(), {0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00});
    put32(out, static_cast<std::uint32_t>(12 + 2 + packets));
    out.insert(out.end(), {0x00, 0x01, 0xFF, 0x93});
    out.insert(out.end(), packets, 0x00);
    out.insert(out.end(), {0xFF, 0xD9});  // EOC
    return out;
}

Bytes dg2WithImage(ByteView image, bool jpeg2000) { return dg2AroundBlock(tlv(0x5F2E, facialRecord(image, jpeg2000))); }

Bytes dg2WithOversizedBlock(ByteView image) {
    Bytes block{0x5F, 0x2E, 0x84, 0x7F, 0xFF, 0xFF, 0xFF};
    append(block, facialRecord(image, false));
    return dg2AroundBlock(block);
}

Bytes dg2Nested(int depth) {
    // Sizes from the innermost element (02 01 01) outwards, then the headers outermost first.
    std::vector<std::size_t> sizes{3};
    for (int level = 0; level < depth; ++level) sizes.push_back(2 + derLength(sizes.back()).size() + sizes.back());
    Bytes content;
    content.reserve(sizes.back());
    for (int level = depth; level >= 1; --level) {
        content.insert(content.end(), {0x7F, 0x61});
        append(content, derLength(sizes[static_cast<std::size_t>(level) - 1]));
    }
    content.insert(content.end(), {0x02, 0x01, 0x01});
    return tlv(0x75, content);
}

}  // namespace tvx::testkit
