// One 1280 × 720 camera frame through the liveness face analysis (brightness, scaling to the
// detection size, HOG detection, 68-point landmarks, the guidance rules), beside the bare dlib
// detector and shape predictor run on the same picture already scaled to 640 × 360 in gray.
// The frame is the scikit-image astronaut portrait (fetched at build time) centred on a gray
// 1280 × 720 canvas.

#include <benchmark/benchmark.h>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "liveness/face_detector.h"
#include "platform/image/codecs.h"
#include "platform/vision/dlib_face_landmarks.h"
#include "services/pixel_buffer_helpers.h"
#include "testkit/files.h"

using namespace tvx;
using tvx::platform::PixelBuffer;

namespace {

// Decodes the portrait fixture and stops the whole process if it cannot be read. It then converts
// the portrait to BGRA and paints it, scaled by nearest sample, onto a mid-gray 1280 × 720 canvas.
PixelBuffer cameraFrame() {
    auto bytes = testkit::readFile(std::filesystem::path(TVX_BINARY_DIR) / "fixtures/faces/astronaut.png");
    auto decoded = platform::decodePNG(bytes);
    if (!decoded) {
        std::cerr << "the portrait fixture is missing; build the tvx_face_fixtures target\n";
        std::exit(1);
    }
    PixelBuffer portrait = decoded->converted(platform::PixelFormat::bgra32);
    PixelBuffer frame(1280, 720);
    frame.fill(120, 120, 120);
    // Scaled by 720 / 512 (nearest sample), centred.
    const int side = 720, left = (1280 - side) / 2;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            std::copy_n(portrait.pixel(x * portrait.width() / side, y * portrait.height() / side), 4,
                        frame.pixel(left + x, y));
    return frame;
}

const PixelBuffer& frame() {
    static const PixelBuffer f = cameraFrame();
    return f;
}

// Fixed preview and oval geometry that analyzeFaces applies when it turns detected faces into a
// guidance code.
LivenessFrameSnapshot snapshot() {
    LivenessFrameSnapshot s;
    s.livenessType = LivenessType::staticPhotoCapture;
    s.previewLayerBounds = platform::CGRect(0, 0, 390, 844);
    s.ovalFrame = platform::CGRect(48.75, 138, 292.5, 438.75);
    s.yOffset = 64.6;
    return s;
}

// The dlib backend must be loaded and installed as current before FaceDetector::create. It is
// reset to null at the end so that later benchmarks do not inherit it.
void BM_FaceFrame_ours(benchmark::State& state) {
    auto backend = std::make_shared<platform::DlibFaceLandmarksBackend>();
    backend->load();
    platform::FaceLandmarksBackend::setCurrent(backend);
    auto detector = FaceDetector::create();
    const auto s = snapshot();
    std::size_t faces = 0;
    for (auto _ : state) {
        float brightness = averageBrightness(frame(), 10);
        benchmark::DoNotOptimize(brightness);
        auto found = detector->detectFaces(frame());
        // Only the last iteration's count is reported. A failed detection counts as zero faces,
        // and analyzeFaces is still timed with an empty list.
        faces = found ? found->size() : 0;
        auto code = detector->analyzeFaces(found.value_or(std::vector<platform::VNFaceObservation>{}), s);
        benchmark::DoNotOptimize(code);
    }
    state.counters["faces"] = static_cast<double>(faces);
    platform::FaceLandmarksBackend::setCurrent(nullptr);
}

// The detector, the predictor model and the gray conversion are all prepared outside the loop, so
// only detection plus landmark fitting is timed.
void BM_FaceFrame_dlib(benchmark::State& state) {
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::shape_predictor predictor;
    dlib::deserialize("/usr/share/dlib/shape_predictor_68_face_landmarks.dat") >> predictor;
    auto gray = platform::DlibFaceLandmarksBackend::prepareDetectionImage(frame());
    // array2d takes rows first. The gray pixels are copied row by row from a buffer whose stride
    // equals its width.
    dlib::array2d<unsigned char> image(gray.height, gray.width);
    for (int y = 0; y < gray.height; ++y)
        std::copy_n(gray.pixels.data() + static_cast<std::size_t>(y) * gray.width, gray.width, &image[y][0]);
    std::size_t faces = 0;
    for (auto _ : state) {
        std::vector<dlib::rect_detection> detections;
        // An adjust threshold of 0.0 keeps the detector's default decision boundary.
        detector(image, detections, 0.0);
        for (const auto& d : detections) {
            auto shape = predictor(image, d.rect);
            benchmark::DoNotOptimize(shape);
        }
        faces = detections.size();
    }
    state.counters["faces"] = static_cast<double>(faces);
}

}  // namespace

BENCHMARK(BM_FaceFrame_ours)->Name("BM_FaceFrame/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceFrame_dlib)->Name("BM_FaceFrame/dlib")->Unit(benchmark::kMillisecond);
