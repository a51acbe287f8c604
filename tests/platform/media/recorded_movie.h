#pragma once
// Movies for the media tests, recorded by the capture session's movie output: frames of a few
// plain colours, a fixed interval apart on the virtual clock.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include "platform/camera/capture_session.h"
#include "platform/camera/movie_output.h"
#include "platform/dispatch/clock.h"

namespace tvx::testing {

using Colour = std::array<std::uint8_t, 3>;  // red, green, blue
inline constexpr Colour kRed{220, 30, 30}, kGreen{30, 200, 40}, kBlue{30, 40, 210};

// Frame i shows colours[i / perColour] (the last colour once the list runs out).
struct ColourFrames final : platform::FrameSource {
    ColourFrames(std::vector<Colour> colours, int perColour, int width, int height)
        : colours(std::move(colours)), perColour(perColour), width(width), height(height) {}
    std::optional<platform::PixelBuffer> nextFrame() override {
        const auto index = std::min<std::size_t>(next++ / perColour, colours.size() - 1);
        platform::PixelBuffer frame(width, height);
        frame.fill(colours[index][2], colours[index][1], colours[index][0]);
        return frame;
    }
    std::vector<Colour> colours;
    int perColour, width, height;
    int next = 0;
};

// Hears the end of a recording once.
struct RecordingReport final : platform::AVCaptureFileOutputRecordingDelegate {
    void captureOutputDidFinishRecordingTo(platform::AVCaptureMovieFileOutput&, const std::filesystem::path& url,
                                           ErrorPtr error) override {
        ++calls;
        done.set_value({url, std::move(error)});
    }
    struct Outcome {
        std::filesystem::path url;
        ErrorPtr error;
    };
    // The report, waited for (it comes from a worker thread) for at most ten seconds.
    std::optional<Outcome> wait() {
        if (!outcome) {
            auto future = done.get_future();
            if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
            outcome = future.get();
        }
        return outcome;
    }
    std::atomic<int> calls{0};
    std::promise<Outcome> done;
    std::optional<Outcome> outcome;
};

// A running session fed by `frames`, with a movie output.
struct MovieRig {
    explicit MovieRig(std::shared_ptr<platform::FrameSource> frames) {
        session->addInput(std::make_shared<platform::AVCaptureDeviceInput>(nullptr, std::move(frames)));
        session->addOutput(output);
        session->startRunning();
    }
    // Records `count` frames `interval` apart on `clock` into `url`; the report of its end.
    std::optional<RecordingReport::Outcome> record(platform::VirtualClock& clock, const std::filesystem::path& url,
                                                   int count, platform::Duration interval) {
        auto report = std::make_shared<RecordingReport>();
        output->startRecording(url, report);
        for (int i = 0; i < count; ++i) {
            if (i > 0) clock.advance(interval);
            session->deliverFrame();
        }
        output->stopRecording();
        return report->wait();
    }
    std::shared_ptr<platform::AVCaptureSession> session = std::make_shared<platform::AVCaptureSession>();
    std::shared_ptr<platform::AVCaptureMovieFileOutput> output = platform::AVCaptureMovieFileOutput::make();
};

}  // namespace tvx::testing
