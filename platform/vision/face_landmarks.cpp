/*
 * Holds the process's one face-landmark backend behind a mutex. It makes the dlib backend on the
 * first request when none is installed, and performs a landmark request by checking the frame and
 * passing it to that backend.
 */
#include "platform/vision/face_landmarks.h"

#include <mutex>

#include "platform/vision/dlib_face_landmarks.h"

namespace tvx::platform {

namespace {
// Function-local statics, so they exist before first use whatever order other statics start in.
std::mutex& backendMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<FaceLandmarksBackend>& installed() {
    static std::shared_ptr<FaceLandmarksBackend> b;
    return b;
}
}  // namespace

std::shared_ptr<FaceLandmarksBackend> FaceLandmarksBackend::current() {
    std::lock_guard<std::mutex> lock(backendMutex());
    auto& b = installed();
    if (!b) b = std::make_shared<DlibFaceLandmarksBackend>();
    return b;
}

void FaceLandmarksBackend::setCurrent(std::shared_ptr<FaceLandmarksBackend> backend) {
    std::lock_guard<std::mutex> lock(backendMutex());
    installed() = std::move(backend);
}

void VNImageRequestHandler::perform(VNDetectFaceLandmarksRequest& request) const {
    (void)orientation_;  // frames arrive upright
    // Cleared first, so a frame that throws leaves no results from an earlier one.
    request.results_.reset();
    if (buffer_.empty()) throw VisionError("The frame is empty.");
    if (buffer_.format() != PixelFormat::bgra32) throw VisionError("The frame is not 32-bit BGRA.");
    request.results_ = FaceLandmarksBackend::current()->detectFaceLandmarks(buffer_);
}

}  // namespace tvx::platform
