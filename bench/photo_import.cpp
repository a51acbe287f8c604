// Importing a photo from the library, as the picker and the photo library do it (the photo read
// reduced near its stored size, then scaled to fit and re-encoded), and the reduced reading alone,
// beside libjpeg-turbo's own full decode of the same file (libpng's for the PNG): time, and the
// peak of memory each needs.
//
// Peak memory is measured in a child process made for the purpose, once per benchmark, reported
// as `peak_MiB`: the growth of its resident set from just before the work to the high-water mark
// after it (VmRSS, VmHWM). The child first gives back the free memory it inherited (malloc_trim),
// fixes the threshold above which allocations are mapped afresh, and resets its high-water mark,
// so memory freed by earlier runs neither hides nor inflates what the work needs.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "capture/document_step_environment.h"
#include "platform/image/codecs.h"
#include "platform/ui/ui_image.h"
#include "services/image_helpers.h"
#include "testkit/fixtures/photo_files.h"

using namespace tvx;
using namespace tvx::platform;

namespace {

struct Photo {
    const char* name;
    int width, height;
    bool png;
    testkit::JpegInk ink;
    bool progressive;
};
const Photo kPhotos[] = {
    {"jpeg_12MP", 4000, 3000, false, testkit::JpegInk::rgb, false},
    {"jpeg_24MP", 6000, 4000, false, testkit::JpegInk::rgb, false},
    {"jpeg_48MP", 8000, 6000, false, testkit::JpegInk::rgb, false},
    {"jpeg_108MP", 12000, 9000, false, testkit::JpegInk::rgb, false},
    {"jpeg_grey_12MP", 4000, 3000, false, testkit::JpegInk::grey, false},
    {"jpeg_cmyk_12MP", 4000, 3000, false, testkit::JpegInk::adobeCmyk, false},
    {"jpeg_progressive_48MP", 8000, 6000, false, testkit::JpegInk::rgb, true},
    {"png_48MP", 8000, 6000, true, testkit::JpegInk::rgb, false},
};

// A photo with some texture on the quadrants, so that the files are of a realistic kind of size
// for their pixels (a flat picture would make the decoders' work too easy).
const Bytes& fileOf(const Photo& photo) {
    static std::map<std::string, Bytes> files;
    auto found = files.find(photo.name);
    if (found != files.end()) return found->second;
    const auto quadrants = testkit::quadrantRows(photo.width, photo.height);
    const int width = photo.width;
    testkit::PhotoRow rows = [quadrants, width](int y, std::uint8_t* rgba) {
        quadrants(y, rgba);
        for (int x = 0; x < width; ++x) {
            const auto grain = static_cast<std::uint8_t>(((x * 13) ^ (y * 7)) & 15);
            for (int c = 0; c < 3; ++c) rgba[x * 4 + c] = static_cast<std::uint8_t>(rgba[x * 4 + c] < 128 ? rgba[x * 4 + c] + grain : rgba[x * 4 + c] - grain);
        }
    };
    Bytes file = photo.png ? testkit::pngPhoto(photo.width, photo.height, rows)
                           : testkit::jpegPhoto(photo.width, photo.height, photo.ink, rows, 92, photo.progressive);
    return files.emplace(photo.name, std::move(file)).first->second;
}

// What the import does with a picked photo.
TVXImage importPhoto(ByteView file) {
    auto reduced = decodeReducedPhoto(file, static_cast<int>(kResizedToFitMaxDimension));
    if (!reduced) return nullptr;
    Bitmap bitmap;
    bitmap.width = reduced->width();
    bitmap.height = reduced->height();
    bitmap.bgra.assign(reduced->data(), reduced->data() + reduced->dataSize());
    reduced.reset();
    TVXPhotoLibrary library;
    return library.prepareImportedImage(UIImage::fromBitmap(std::move(bitmap)));
}

// libjpeg-turbo's full decode to RGB at the file's size.
std::size_t fullJpegDecode(ByteView file) {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) info.out_color_space = JCS_CMYK;
    else info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * static_cast<std::size_t>(info.output_components);
    std::vector<JSAMPLE> pixels(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels.size();
}

// libpng's full decode to RGBA at the file's size.
std::size_t fullPngDecode(ByteView file) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return 0;
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    png_image_free(&image);
    return pixels.size();
}

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
    return -1;
}

// The peak growth of the resident set while `work` runs once, in MiB, measured in a child.
double peakMiB(const std::function<void()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusKiB("VmRSS:");
        work();
        const long peak = statusKiB("VmHWM:");
        const double mib = static_cast<double>(peak - before) / 1024.0;
        (void)!write(fds[1], &mib, sizeof mib);
        _exit(0);
    }
    close(fds[1]);
    double mib = -1;
    if (child < 0 || read(fds[0], &mib, sizeof mib) != static_cast<ssize_t>(sizeof mib)) mib = -1;
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return mib;
}

double cachedPeak(const std::string& key, const std::function<void()>& work) {
    static std::map<std::string, double> peaks;
    auto found = peaks.find(key);
    if (found == peaks.end()) found = peaks.emplace(key, peakMiB(work)).first;
    return found->second;
}

void BM_ImportPhoto(benchmark::State& state, const Photo& photo) {
    const Bytes& file = fileOf(photo);
    for (auto _ : state) benchmark::DoNotOptimize(importPhoto(file));
    state.counters["peak_MiB"] = cachedPeak(std::string("import ") + photo.name, [&] { importPhoto(file); });
    state.counters["file_MiB"] = static_cast<double>(file.size()) / (1024.0 * 1024.0);
}

// The reading alone: what replaces the full decode.
void BM_ReducedDecode(benchmark::State& state, const Photo& photo) {
    const Bytes& file = fileOf(photo);
    const int side = static_cast<int>(kResizedToFitMaxDimension);
    for (auto _ : state) benchmark::DoNotOptimize(decodeReducedPhoto(file, side));
    state.counters["peak_MiB"] = cachedPeak(std::string("reduced ") + photo.name, [&] { decodeReducedPhoto(file, side); });
}

void BM_FullDecodeReference(benchmark::State& state, const Photo& photo) {
    const Bytes& file = fileOf(photo);
    auto decode = [&] { return photo.png ? fullPngDecode(file) : fullJpegDecode(file); };
    for (auto _ : state) benchmark::DoNotOptimize(decode());
    state.counters["peak_MiB"] = cachedPeak(std::string("full ") + photo.name, [&] { decode(); });
}

const bool registered = [] {
    for (const auto& photo : kPhotos) {
        benchmark::RegisterBenchmark((std::string("BM_ImportPhoto/") + photo.name).c_str(), BM_ImportPhoto, photo)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_ReducedDecode/") + photo.name).c_str(), BM_ReducedDecode, photo)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_FullDecodeReference/") + photo.name).c_str(),
                                     BM_FullDecodeReference, photo)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
