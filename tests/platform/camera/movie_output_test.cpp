// The movie file output records a capture session's frames into an MP4 file that libavformat
// reads back: an "ftyp" box first, every frame, the frame size, the frames' times and colours.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <fstream>

#include "platform/media/video_file.h"
#include "testkit/virtual_time.h"
#include "tests/platform/foundation/temp_folder.h"
#include "tests/platform/media/recorded_movie.h"

namespace tvx {
namespace {

using namespace platform;
using testing::ColourFrames;
using testing::MovieRig;
using testing::RecordingReport;

// What a written movie file holds, as read from disk and by libavformat. Fields stay empty or zero
// when the file cannot be opened.
struct FileFacts {
    std::string firstBox;
    std::string codec;
    int width = 0, height = 0;
    int packets = 0;
    double seconds = 0;
};

// What libavformat finds in the file.
FileFacts readBack(const std::filesystem::path& path) {
    FileFacts facts;
    std::ifstream in(path, std::ios::binary);
    // An MP4 file starts with a box whose 4-byte size is followed by its 4-byte type, so bytes 4
    // to 8 name the first box. The zero fill leaves NULs if the file is shorter.
    char head[8] = {0};
    in.read(head, 8);
    facts.firstBox.assign(head + 4, 4);
    AVFormatContext* format = nullptr;
    // A file that libavformat cannot open returns with only firstBox set.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return facts;
    // Probing the stream fills in the codec parameters and duration read below.
    avformat_find_stream_info(format, nullptr);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream >= 0) {
        auto* parameters = format->streams[stream]->codecpar;
        facts.codec = avcodec_get_name(parameters->codec_id);
        facts.width = parameters->width;
        facts.height = parameters->height;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            // Counts only packets belonging to the video stream.
            facts.packets += packet->stream_index == stream;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        // The duration is in AV_TIME_BASE units, so dividing by it gives seconds.
        facts.seconds = format->duration / double(AV_TIME_BASE);
    }
    avformat_close_input(&format);
    return facts;
}

// The colour at the frame's centre, red, green, blue.
std::array<int, 3> centre(const PixelBuffer& frame) {
    // The centre pixel's bytes are stored blue, green, red, so they are reversed here to red,
    // green, blue.
    const auto* p = frame.pixel(frame.width() / 2, frame.height() / 2);
    return {p[2], p[1], p[0]};
}
void expectNear(std::array<int, 3> seen, testing::Colour wanted) {
    // The tolerance of 12 per channel absorbs lossy encoding.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(seen[i], wanted[i], 12) << i;
}

struct MovieOutput : testkit::VirtualTimeTest {
    TempFolder folder;
};

TEST_F(MovieOutput, RecordsEveryFrameIntoAnMP4) {
    const struct {
        int frames, width, height;
    } cases[] = {{1, 64, 48}, {12, 64, 48}, {45, 320, 240}, {6, 65, 49}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames of " + std::to_string(c.width) + "x" + std::to_string(c.height));
        MovieRig rig(std::make_shared<ColourFrames>(std::vector{testing::kRed, testing::kBlue}, 3, c.width, c.height));
        const auto url = folder.path / ("movie_" + std::to_string(c.frames) + ".mp4");
        // Records the case's frame count with frames 100 ms apart on the virtual clock.
        auto outcome = rig.record(*clock, url, c.frames, std::chrono::milliseconds(100));
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->error) << outcome->error->what();
        EXPECT_EQ(outcome->url, url);
        EXPECT_FALSE(rig.output->isRecording());

        auto facts = readBack(url);
        EXPECT_EQ(facts.firstBox, "ftyp");
        EXPECT_EQ(facts.codec, "mpeg4");
        EXPECT_EQ(facts.packets, c.frames);
        // 4:2:0 video keeps even sizes.
        EXPECT_EQ(facts.width, c.width & ~1);
        // Clearing the low bit rounds odd sizes down, so 65 by 49 is written as 64 by 48.
        EXPECT_EQ(facts.height, c.height & ~1);
        // Each frame lasts its interval, the last one as long as the one before it (a lone frame
        // a thirtieth of a second).
        EXPECT_NEAR(facts.seconds, c.frames == 1 ? 0.033 : c.frames * 0.1, 0.011);
    }
}

TEST_F(MovieOutput, FramesKeepTheirTimesAndColours) {
    // Twelve frames 250 ms apart last 3 s. The cases below show each colour holding for one
    // second, four frames.
    MovieRig rig(std::make_shared<ColourFrames>(std::vector{testing::kRed, testing::kGreen, testing::kBlue}, 4, 96, 64));
    const auto url = folder.path / "colours.mp4";
    ASSERT_TRUE(rig.record(*clock, url, 12, std::chrono::milliseconds(250)));
    auto reader = VideoFileReader::open(url);
    ASSERT_TRUE(reader.ok());
    auto& movie = *reader.value();
    EXPECT_EQ(movie.countFrames(), 12u);
    EXPECT_NEAR(toSeconds(movie.duration()), 3.0, 0.01);
    const struct {
        double at;
        testing::Colour colour;
        double frameStart;
    } cases[] = {{0.0, testing::kRed, 0.0},   {0.9, testing::kRed, 0.75},   {1.0, testing::kGreen, 1.0},
                 {1.9, testing::kGreen, 1.75}, {2.2, testing::kBlue, 2.0}, {0.1, testing::kRed, 0.0}};
    // frameAt returns the frame showing at a time: 0.9 s falls in the frame that starts at 0.75,
    // and 1.0 starts the green frame exactly. The last case goes back to an earlier time after
    // later ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        auto frame = movie.frameAt(seconds(c.at));
        ASSERT_TRUE(frame);
        EXPECT_NEAR(toSeconds(frame->time), c.frameStart, 0.002);
        expectNear(centre(*frame->pixels), c.colour);
    }
}

TEST_F(MovieOutput, SessionTakesOneMovieOutputAndFeedsItOnlyWhileRecording) {
    MovieRig rig(std::make_shared<ColourFrames>(std::vector{testing::kRed}, 1, 32, 32));
    // The session already holds this output and takes only one movie output, so neither this
    // output nor a new one can be added.
    EXPECT_FALSE(rig.session->canAddOutput(rig.output));
    EXPECT_FALSE(rig.session->canAddOutput(AVCaptureMovieFileOutput::make()));
    rig.session->deliverFrame();  // not recording: nothing written
    EXPECT_EQ(rig.output->recordedFrameCount(), 0u);

    auto report = std::make_shared<RecordingReport>();
    rig.output->startRecording(folder.path / "a.mp4", report);
    EXPECT_TRUE(rig.output->isRecording());
    EXPECT_EQ(rig.output->outputFileURL(), folder.path / "a.mp4");
    for (int i = 0; i < 3; ++i) {
        rig.session->deliverFrame();
        clock->advance(std::chrono::milliseconds(40));
    }
    EXPECT_EQ(rig.output->recordedFrameCount(), 3u);
    // The three frames land at 0, 40 and 80 ms. The duration runs from the first frame to the
    // last, so it is 80 ms.
    EXPECT_EQ(rig.output->recordedDuration(), std::chrono::milliseconds(80));

    // Removed from the session, the output hears no more frames.
    rig.session->removeOutput(rig.output);
    // Once removed, the output can be added again.
    EXPECT_TRUE(rig.session->canAddOutput(rig.output));
    rig.session->deliverFrame();
    EXPECT_EQ(rig.output->recordedFrameCount(), 3u);
    rig.output->stopRecording();
    // The outcome comes from the report after stopRecording finishes the file.
    auto outcome = report->wait();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(readBack(folder.path / "a.mp4").packets, 3);
}

TEST_F(MovieOutput, FailedRecordingsReportTheirErrorAndLeaveNoFile) {
    MovieRig rig(std::make_shared<ColourFrames>(std::vector{testing::kGreen}, 1, 32, 32));
    struct Case {
        const char* name;
        std::filesystem::path url;
        int frames;
    };
    // Recording no frames and writing into a folder that does not exist must both fail.
    const Case cases[] = {
        {"no frame arrived", folder.path / "empty.mp4", 0},
        {"folder missing", folder.path / "missing" / "movie.mp4", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = rig.record(*clock, c.url, c.frames, std::chrono::milliseconds(30));
        ASSERT_TRUE(outcome);
        ASSERT_TRUE(outcome->error);
        EXPECT_FALSE(std::string(outcome->error->what()).empty());
        // A failed recording leaves no partial file behind.
        EXPECT_FALSE(std::filesystem::exists(c.url));
        EXPECT_FALSE(rig.output->isRecording());
    }

    // A second start while recording is refused; the running recording goes on.
    auto first = std::make_shared<RecordingReport>();
    auto second = std::make_shared<RecordingReport>();
    rig.output->startRecording(folder.path / "first.mp4", first);
    rig.output->startRecording(folder.path / "second.mp4", second);
    // The refused start answers its own report with an error, while the first recording keeps
    // running.
    auto refused = second->wait();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->error);
    EXPECT_TRUE(rig.output->isRecording());
    rig.session->deliverFrame();
    rig.output->stopRecording();
    rig.output->stopRecording();  // nothing runs: nothing happens
    auto finished = first->wait();
    ASSERT_TRUE(finished);
    EXPECT_FALSE(finished->error);
    EXPECT_EQ(finished->url, folder.path / "first.mp4");
    // Exactly one frame was delivered between start and stop.
    EXPECT_EQ(readBack(finished->url).packets, 1);
    EXPECT_FALSE(std::filesystem::exists(folder.path / "second.mp4"));
    // The first report is called only once, even though stop was called twice.
    EXPECT_EQ(first->calls, 1);
}

}  // namespace
}  // namespace tvx
