#include "platform/vision/dlib_face_landmarks.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tvx::platform {

namespace {

constexpr const char* kDefaultModel = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

std::filesystem::path chooseModelPath(std::optional<std::filesystem::path> given) {
    if (given) return *given;
    if (const char* env = std::getenv("TVX_DLIB_SHAPE_PREDICTOR"); env && *env) return env;
    return kDefaultModel;
}

// Source ranges [begin, end) of each destination cell along one axis.
std::vector<std::pair<int, int>> cellRanges(int source, int destination) {
    std::vector<std::pair<int, int>> ranges(static_cast<std::size_t>(destination));
    for (int i = 0; i < destination; ++i) {
        int b = static_cast<int>(static_cast<long long>(i) * source / destination);
        int e = static_cast<int>(static_cast<long long>(i + 1) * source / destination);
        ranges[static_cast<std::size_t>(i)] = {b, std::max(e, b + 1)};
    }
    return ranges;
}

inline std::uint32_t luma(const std::uint8_t* p) {
    // B, G, R weights of Rec. 601 in 8-bit fixed point.
    return (29u * p[0] + 150u * p[1] + 77u * p[2]) >> 8;
}

// Adds the luma of `width` BGRA pixels to `sums`. The pixels go in blocks of a fixed count read
// as whole words, a form the compiler turns into vector code; the luma is the same as luma().
void addLumaRow(const std::uint8_t* src, int width, std::uint32_t* sums) {
    constexpr int kBlock = 16;
    int x = 0;
    for (; x + kBlock <= width; x += kBlock) {
        std::uint32_t words[kBlock];
        std::memcpy(words, src + 4 * static_cast<std::size_t>(x), sizeof words);
        std::uint32_t* s = sums + x;
        for (int k = 0; k < kBlock; ++k) {
            const std::uint32_t w = words[k];
            s[k] += (29u * (w & 255u) + 150u * ((w >> 8) & 255u) + 77u * ((w >> 16) & 255u)) >> 8;
        }
    }
    for (; x < width; ++x) sums[x] += luma(src + 4 * static_cast<std::size_t>(x));
}

// The size of the gray copy the detector sees: the longer side at most kDetectionSide.
GrayFrame detectionSize(const PixelBuffer& frame, int detectionSide) {
    GrayFrame out;
    int longer = std::max(frame.width(), frame.height());
    if (longer <= 0) return out;
    out.scale = longer > detectionSide ? static_cast<double>(detectionSide) / longer : 1.0;
    out.width = std::max(1, static_cast<int>(std::lround(frame.width() * out.scale)));
    out.height = std::max(1, static_cast<int>(std::lround(frame.height() * out.scale)));
    return out;
}

// Writes the gray copy of `frame` at width × height into rows `stride` bytes apart: each pixel
// is the rounded mean luma of the frame's pixels in its cell. `sums` is scratch space.
void writeGray(const PixelBuffer& frame, int width, int height, std::uint8_t* out, std::size_t stride,
               std::vector<std::uint32_t>& sums) {
    if (width == frame.width() && height == frame.height()) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src = frame.row(y);
            std::uint8_t* dst = out + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < width; ++x) dst[x] = static_cast<std::uint8_t>(luma(src + 4 * x));
        }
        return;
    }
    auto columns = cellRanges(frame.width(), width);
    auto rows = cellRanges(frame.height(), height);
    // Halving in both directions, as a 1280 × 720 frame is: every cell is two by two.
    const bool halves = frame.width() == 2 * width;
    // The luma of the cell's rows, summed per column of the frame.
    sums.resize(static_cast<std::size_t>(frame.width()));
    for (int y = 0; y < height; ++y) {
        auto [r0, r1] = rows[static_cast<std::size_t>(y)];
        std::fill(sums.begin(), sums.end(), 0u);
        for (int sy = r0; sy < r1; ++sy) addLumaRow(frame.row(sy), frame.width(), sums.data());
        const std::uint32_t* s = sums.data();
        std::uint8_t* dst = out + static_cast<std::size_t>(y) * stride;
        if (halves && r1 - r0 == 2) {
            for (int x = 0; x < width; ++x) dst[x] = static_cast<std::uint8_t>((s[2 * x] + s[2 * x + 1] + 2) >> 2);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            auto [c0, c1] = columns[static_cast<std::size_t>(x)];
            std::uint32_t total = 0;
            for (int sx = c0; sx < c1; ++sx) total += s[sx];
            std::uint32_t n = static_cast<std::uint32_t>((c1 - c0) * (r1 - r0));
            dst[x] = static_cast<std::uint8_t>((total + n / 2) / n);
        }
    }
}

VNFaceLandmarkRegion2D region(const dlib::full_object_detection& shape, int first, int last, double left,
                              double bottom, double width, double height) {
    VNFaceLandmarkRegion2D r;
    for (int i = first; i <= last; ++i) {
        const auto& p = shape.part(static_cast<unsigned long>(i));
        r.normalizedPoints.push_back(CGPoint{(static_cast<double>(p.x()) - left) / width,
                                             (bottom - static_cast<double>(p.y())) / height});
    }
    return r;
}

}  // namespace

struct DlibFaceLandmarksBackend::Models {
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::shape_predictor predictor;
    // The last frame's gray copy and the column sums that make it, reused by the next frame.
    dlib::array2d<unsigned char> image;
    std::vector<std::uint32_t> sums;
};

DlibFaceLandmarksBackend::DlibFaceLandmarksBackend(std::optional<std::filesystem::path> modelPath)
    : modelPath_(chooseModelPath(std::move(modelPath))) {}

DlibFaceLandmarksBackend::~DlibFaceLandmarksBackend() = default;

void DlibFaceLandmarksBackend::load() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (models_) return;
    auto models = std::make_unique<Models>();
    try {
        dlib::deserialize(modelPath_.string()) >> models->predictor;
    } catch (const std::exception& e) {
        throw VisionError("The face landmark model could not be read: " + modelPath_.string() + ": " + e.what());
    }
    if (models->predictor.num_parts() != 68) throw VisionError("The face landmark model has no 68 points.");
    models_ = std::move(models);
}

float DlibFaceLandmarksBackend::confidenceForScore(double score) {
    return static_cast<float>(1.0 / (1.0 + std::exp(-(score + std::log(4.0)))));
}

GrayFrame DlibFaceLandmarksBackend::prepareDetectionImage(const PixelBuffer& frame) {
    GrayFrame out = detectionSize(frame, kDetectionSide);
    if (out.width == 0) return out;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    std::vector<std::uint32_t> sums;
    writeGray(frame, out.width, out.height, out.pixels.data(), static_cast<std::size_t>(out.width), sums);
    return out;
}

std::vector<VNFaceObservation> DlibFaceLandmarksBackend::detectFaceLandmarks(const PixelBuffer& frame) {
    if (frame.empty() || frame.format() != PixelFormat::bgra32) throw VisionError("The frame is not 32-bit BGRA.");
    load();
    std::lock_guard<std::mutex> lock(mutex_);
    // The gray copy is written straight into the detector's image, kept from frame to frame.
    const GrayFrame size = detectionSize(frame, kDetectionSide);
    dlib::array2d<unsigned char>& image = models_->image;
    image.set_size(size.height, size.width);
    writeGray(frame, size.width, size.height, static_cast<std::uint8_t*>(dlib::image_data(image)),
              static_cast<std::size_t>(dlib::width_step(image)), models_->sums);
    std::vector<dlib::rect_detection> detections;
    models_->detector(image, detections, 0.0);
    std::vector<VNFaceObservation> faces;
    const double W = size.width;
    const double H = size.height;
    for (const auto& d : detections) {
        const double left = static_cast<double>(d.rect.left());
        const double top = static_cast<double>(d.rect.top());
        const double width = static_cast<double>(d.rect.width());
        const double height = static_cast<double>(d.rect.height());
        const double bottom = top + height;
        dlib::full_object_detection shape = models_->predictor(image, d.rect);
        VNFaceObservation face;
        face.boundingBox = CGRect(left / W, (H - bottom) / H, width / W, height / H);
        face.confidence = confidenceForScore(d.detection_confidence);
        VNFaceLandmarks2D marks;
        marks.leftEye = region(shape, 36, 41, left, bottom, width, height);
        marks.rightEye = region(shape, 42, 47, left, bottom, width, height);
        marks.nose = region(shape, 27, 35, left, bottom, width, height);
        marks.outerLips = region(shape, 48, 59, left, bottom, width, height);
        face.landmarks = std::move(marks);
        faces.push_back(std::move(face));
    }
    return faces;
}

}  // namespace tvx::platform
