/*
 * Decodes the first video track of a movie file into BGRA pixel buffers with the FFmpeg libraries
 * and hands them out by presentation time. `open` builds the format, codec, frame and packet
 * objects kept in `Impl`. `frameAt` walks forward through `decodeNext`, which feeds packets to the
 * decoder and turns each decoded picture into a `Frame` through `convert`. `Impl` keeps two
 * frames: `current`, the one showing, and `pending`, read one frame ahead so the reader knows
 * where `current` ends. Asking for an earlier time, or calling `countFrames`, rewinds to the
 * stream's start and empties both.
 */
#include "platform/media/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <mutex>
#include <stdexcept>

#include "platform/media/av_support.h"

namespace tvx::platform {

struct VideoFileReader::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int stream = -1;
    // Replaced by the stream's own time base in `open`; stamps below are counted in these units.
    AVRational timeBase{1, 1000};
    // Stamp of the stream's start in time-base units; every frame time is measured from it, so the
    // first frame lands at or near zero.
    std::int64_t startStamp = 0;
    Duration duration{};
    bool drained = false;  // the decoder gave its last frame
    std::optional<Frame> current;
    std::optional<Frame> pending;

    ~Impl() {
        if (scaler) sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) avformat_close_input(&format);
    }

    // Rescales a stamp to nanoseconds from the start. Example: time base 1/90000, `startStamp`
    // 3600, stamp 93600 gives 90000 ticks, which is 1 000 000 000 ns, or one second.
    Duration toDuration(std::int64_t stamp) const {
        const std::int64_t ns = av_rescale_q(stamp - startStamp, timeBase, AVRational{1, 1000000000});
        return Duration(ns);
    }

    // The next frame in decoding order, converted; none at the end.
    std::optional<Frame> decodeNext() {
        while (!drained) {
            // Frames the decoder already holds are taken before any more input is read, so one
            // packet that yields several frames loses none of them.
            int code = avcodec_receive_frame(codec, frame);
            if (code == 0) return convert();
            if (code == AVERROR_EOF) {
                drained = true;
                break;
            }
            // Only EAGAIN, meaning "send more input", falls through to reading packets; any other
            // code ends the decode with an exception.
            if (code != AVERROR(EAGAIN)) throw std::runtime_error("Cannot decode the video: " + avText(code));
            // The decoder wants more input.
            for (;;) {
                // Reads until one packet of the chosen stream has been handed over; packets of
                // other streams (audio, subtitles) are dropped unsent.
                code = av_read_frame(format, packet);
                if (code < 0) {
                    // A null packet switches the decoder to draining, so the following receives
                    // return its buffered frames and then AVERROR_EOF, which sets `drained`.
                    avcodec_send_packet(codec, nullptr);  // end of file: flush
                    break;
                }
                const bool ours = packet->stream_index == stream;
                if (ours) code = avcodec_send_packet(codec, packet);
                // Released whether it was sent or not, so `packet` is empty again for the next
                // `av_read_frame`.
                av_packet_unref(packet);
                if (ours) {
                    // EAGAIN here means the decoder is full; leaving the loop goes back to
                    // receiving, which empties it.
                    if (code < 0 && code != AVERROR(EAGAIN)) throw std::runtime_error("Cannot decode the video: " + avText(code));
                    break;
                }
            }
        }
        return std::nullopt;
    }

    Frame convert() {
        const int w = frame->width, h = frame->height;
        // The cached context is reused while size and source format stay the same; only the pixel
        // format changes, the size is kept.
        scaler = sws_getCachedContext(scaler, w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_BGRA,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) throw std::runtime_error("Cannot convert the video frame");
        auto pixels = std::make_shared<PixelBuffer>(w, h, PixelFormat::bgra32);
        std::uint8_t* planes[1] = {pixels->data()};
        // One packed plane; the stride comes from the buffer, so any row padding it has is
        // respected.
        const int strides[1] = {static_cast<int>(pixels->bytesPerRow())};
        sws_scale(scaler, frame->data, frame->linesize, 0, h, planes, strides);
        // The best-effort stamp is preferred over `pts`; a frame with neither is placed at the
        // start, time zero.
        const std::int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        Frame out{toDuration(stamp == AV_NOPTS_VALUE ? startStamp : stamp), std::move(pixels)};
        // Unreferenced so `frame` can take the next picture from `avcodec_receive_frame`.
        av_frame_unref(frame);
        return out;
    }

    // Seeks backward to the stream's start, then flushes the decoder so no picture from before the
    // seek comes out. Clearing both frames makes `frameAt` decode from the first frame again.
    void rewind() {
        av_seek_frame(format, stream, startStamp, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec);
        drained = false;
        current.reset();
        pending.reset();
    }
};

VideoFileReader::VideoFileReader() : impl_(std::make_unique<Impl>()) {}
VideoFileReader::~VideoFileReader() = default;

Result<std::unique_ptr<VideoFileReader>> VideoFileReader::open(const std::filesystem::path& path) {
    using R = Result<std::unique_ptr<VideoFileReader>>;
    quietLibraries();
    // The constructor is private, so `make_unique` cannot reach it.
    std::unique_ptr<VideoFileReader> reader(new VideoFileReader());
    Impl& d = *reader->impl_;
    // On each failure below, `reader` is destroyed and `Impl`'s destructor frees whatever had been
    // made up to that point.
    int code = avformat_open_input(&d.format, path.c_str(), nullptr, nullptr);
    if (code < 0) return R::failure(makeError<Error>("Cannot open the movie: " + avText(code)));
    code = avformat_find_stream_info(d.format, nullptr);
    if (code < 0) return R::failure(makeError<Error>("Cannot read the movie: " + avText(code)));
    const AVCodec* decoder = nullptr;
    d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (d.stream < 0 || !decoder) return R::failure(makeError<Error>("The movie has no video"));
    AVStream* stream = d.format->streams[d.stream];
    d.timeBase = stream->time_base;
    // A stream without a start time counts from stamp zero.
    d.startStamp = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    d.codec = avcodec_alloc_context3(decoder);
    d.frame = av_frame_alloc();
    d.packet = av_packet_alloc();
    if (!d.codec || !d.frame || !d.packet) return R::failure(makeError<Error>("Out of memory"));
    avcodec_parameters_to_context(d.codec, stream->codecpar);
    code = avcodec_open2(d.codec, decoder, nullptr);
    if (code < 0) return R::failure(makeError<Error>("Cannot decode the movie: " + avText(code)));
    // The stream's own length is preferred; otherwise the container's, which is in AV_TIME_BASE
    // units. With neither, the duration stays zero.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        d.duration = Duration(av_rescale_q(stream->duration, d.timeBase, AVRational{1, 1000000000}));
    } else if (d.format->duration != AV_NOPTS_VALUE) {
        d.duration = Duration(av_rescale_q(d.format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, 1000000000}));
    }
    return R::success(std::move(reader));
}

int VideoFileReader::width() const { return impl_->codec->width; }
int VideoFileReader::height() const { return impl_->codec->height; }
Duration VideoFileReader::duration() const { return impl_->duration; }

// Moves forward only: a time earlier than the current frame's rewinds first. Example with frames
// at 0, 40 and 80 ms: `frameAt(50 ms)` makes 40 ms current and keeps 80 ms pending, so `frameAt(90
// ms)` goes on from there, while `frameAt(10 ms)` rewinds and decodes from 0 again.
std::optional<VideoFileReader::Frame> VideoFileReader::frameAt(Duration time) {
    Impl& d = *impl_;
    try {
        if (d.current && time < d.current->time) d.rewind();
        for (;;) {
            if (!d.pending) d.pending = d.decodeNext();
            // End of the stream: the last frame decoded stays the answer for every later time.
            if (!d.pending) break;
            // The first frame shows for earlier times too.
            if (d.current && d.pending->time > time) break;
            // A frame starting exactly at `time` is taken; a later one stays pending for the next
            // call.
            d.current = std::move(d.pending);
            d.pending.reset();
        }
    } catch (const std::exception&) {
        // A damaged stretch: keep showing what was decoded last.
    }
    return d.current;
}

// Decodes the whole file, so it also moves the `frameAt` position back to the start. A decode
// error stops the count at the frames decoded before it.
std::size_t VideoFileReader::countFrames() {
    Impl& d = *impl_;
    d.rewind();
    std::size_t count = 0;
    try {
        while (d.decodeNext()) ++count;
    } catch (const std::exception&) {
    }
    d.rewind();
    return count;
}

}  // namespace tvx::platform
