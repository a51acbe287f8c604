#pragma once
// Shared pieces of the liveness tests: faces built to a chosen pose, a session whose answer
// carries model settings, and bounded pumping of the main queue.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tests/network/service_fixture.h"
#include "platform/dispatch/queues.h"
#include "platform/vision/face_landmarks.h"

namespace tvx::testing {

using platform::CGPoint;
using platform::CGRect;
using platform::VNFaceLandmarkRegion2D;
using platform::VNFaceLandmarks2D;
using platform::VNFaceObservation;

inline VNFaceLandmarkRegion2D regionAt(CGPoint p, int count) {
    VNFaceLandmarkRegion2D r;
    r.normalizedPoints.assign(static_cast<std::size_t>(count), p);
    return r;
}

// Landmarks whose pose estimate gives the pitch and roll asked for (degrees) and a nose placed
// `noseShift` (box units) right of the eyes' middle; eyes 0.4 apart.
struct PoseSpec {
    double pitch = -13;
    double roll = 0;
    double noseShift = 0;
    int eyePoints = 6;
    int nosePoints = 9;
};

inline VNFaceLandmarks2D landmarksFor(const PoseSpec& spec) {
    const double k = spec.pitch / 60 + 1.2;  // |(lipsY - N.y) / drop|
    CGPoint L{0.3, 0.6}, R{0.7, 0.6}, N{0.5 + spec.noseShift, 0.4};
    CGPoint lips{0.5, N.y - 0.2 * k};  // drop = N.y - eyes = -0.2
    const double a = spec.roll * M_PI / 180;
    auto turn = [a](CGPoint p) {
        double x = p.x - 0.5, y = p.y - 0.5;
        return CGPoint{0.5 + x * std::cos(a) - y * std::sin(a), 0.5 + x * std::sin(a) + y * std::cos(a)};
    };
    VNFaceLandmarks2D m;
    m.leftEye = regionAt(turn(L), spec.eyePoints);
    m.rightEye = regionAt(turn(R), spec.eyePoints);
    m.nose = regionAt(turn(N), spec.nosePoints);
    m.outerLips = regionAt(turn(lips), 12);
    return m;
}

// The nose shift that gives the landmark yaw asked for (degrees), found by bisection.
inline double noseShiftForYaw(double yaw) {
    auto yawOf = [](double shift) {
        CGPoint L{0.3, 0.6}, R{0.7, 0.6}, N{0.5 + shift, 0.4};
        return (std::hypot(N.x - R.x, N.y - R.y) - std::hypot(N.x - L.x, N.y - L.y)) / 0.4 * 90;
    };
    double lo = -0.3, hi = 0.3;  // yawOf falls as the nose moves right
    for (int i = 0; i < 200; ++i) {
        double mid = (lo + hi) / 2;
        (yawOf(mid) > yaw ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

inline VNFaceObservation face(CGRect box, float confidence = 0.95f, std::optional<VNFaceLandmarks2D> marks = std::nullopt,
                              std::optional<double> yawRadians = std::nullopt) {
    VNFaceObservation f;
    f.boundingBox = box;
    f.confidence = confidence;
    f.landmarks = std::move(marks);
    f.yaw = yawRadians;
    return f;
}

// A session whose network service holds an answer with the given model settings.
inline std::shared_ptr<TestHost> installSession(std::optional<DeviceModelConfig> config) {
    auto host = std::make_shared<TestHost>();
    host->service = TVXNetworkService::make("liveness-key");
    SDKSessionResponse answer;
    answer.deviceModelConfig = config;
    host->service->setSectionResponseUsecase(std::make_shared<TVXSectionResponseUsecase>(answer));
    TVXSession::install(host);
    return host;
}

// Pumps the main queue until `done`, at most 20 s of real time.
inline bool pumpUntil(const std::function<bool()>& done) {
    return platform::MainQueue::shared().runUntil(done, std::chrono::seconds(20));
}

}  // namespace tvx::testing
