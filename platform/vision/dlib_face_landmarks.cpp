#include "platform/vision/dlib_face_landmarks.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
    GrayFrame out;
    int longer = std::max(frame.width(), frame.height());
    if (longer <= 0) return out;
    out.scale = longer > kDetectionSide ? static_cast<double>(kDetectionSide) / longer : 1.0;
    out.width = std::max(1, static_cast<int>(std::lround(frame.width() * out.scale)));
    out.height = std::max(1, static_cast<int>(std::lround(frame.height() * out.scale)));
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    if (out.width == frame.width() && out.height == frame.height()) {
        for (int y = 0; y < out.height; ++y) {
            const std::uint8_t* src = frame.row(y);
            std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width);
            for (int x = 0; x < out.width; ++x) dst[x] = static_cast<std::uint8_t>(luma(src + 4 * x));
        }
        return out;
    }
    auto columns = cellRanges(frame.width(), out.width);
    auto rows = cellRanges(frame.height(), out.height);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(out.width));
    for (int y = 0; y < out.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        auto [r0, r1] = rows[static_cast<std::size_t>(y)];
        for (int sy = r0; sy < r1; ++sy) {
            const std::uint8_t* src = frame.row(sy);
            for (int x = 0; x < out.width; ++x) {
                auto [c0, c1] = columns[static_cast<std::size_t>(x)];
                std::uint32_t s = 0;
                for (int sx = c0; sx < c1; ++sx) s += luma(src + 4 * sx);
                sums[static_cast<std::size_t>(x)] += s;
            }
        }
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width);
        for (int x = 0; x < out.width; ++x) {
            auto [c0, c1] = columns[static_cast<std::size_t>(x)];
            std::uint32_t n = static_cast<std::uint32_t>((c1 - c0) * (r1 - r0));
            dst[x] = static_cast<std::uint8_t>((sums[static_cast<std::size_t>(x)] + n / 2) / n);
        }
    }
    return out;
}

std::vector<VNFaceObservation> DlibFaceLandmarksBackend::detectFaceLandmarks(const PixelBuffer& frame) {
    if (frame.empty() || frame.format() != PixelFormat::bgra32) throw VisionError("The frame is not 32-bit BGRA.");
    load();
    GrayFrame gray = prepareDetectionImage(frame);
    dlib::array2d<unsigned char> image(gray.height, gray.width);
    for (int y = 0; y < gray.height; ++y) {
        std::copy_n(gray.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(gray.width),
                    gray.width, &image[y][0]);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<dlib::rect_detection> detections;
    models_->detector(image, detections, 0.0);
    std::vector<VNFaceObservation> faces;
    const double W = gray.width;
    const double H = gray.height;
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
