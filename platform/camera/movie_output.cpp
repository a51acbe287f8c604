/*
 * Records a capture session's frames into an MP4 file through the FFmpeg libraries. startRecording
 * creates a Recording that holds only the path and the delegate. The first appendFrame opens its
 * Writer (encoder, muxer and BGRA-to-YUV scaler) at that frame's size, and each later frame is
 * stamped in milliseconds since the first and encoded at once. Every end, whether success, failure
 * or a stop with no frames, goes through finish: it takes the recording out under the mutex,
 * deletes the file on error, then unlocks and reports to the delegate on the global concurrent
 * queue. On the session's side, each session has one movie output, which it feeds as a weakly held
 * frame observer.
 */
#include "platform/camera/movie_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/dispatch/queues.h"
#include "platform/foundation/files.h"
#include "platform/media/av_support.h"

namespace tvx::platform {

namespace {

// Zero and positive FFmpeg codes pass. A negative code becomes a runtime_error that names the step
// and carries avText's text for the code.
void check(int code, const char* what) {
    if (code < 0) throw std::runtime_error(std::string(what) + ": " + avText(code));
}

// Milliseconds are the stamps of the file: the clock's time since the first frame.
constexpr AVRational kTimeBase{1, 1000};

}  // namespace

// The encoder and muxer of one file, opened with the size of the first frame.
struct AVCaptureMovieFileOutput::Writer {
    // These are owned raw FFmpeg handles. release frees whichever of them were allocated, so it
    // works after a constructor that failed partway.
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;
    int width = 0, height = 0;
    // A lastStamp of -1 means no frame has been written yet. The 33 ms interval is the duration
    // given to packets until a second frame gives a measured one.
    std::int64_t lastStamp = -1;
    std::int64_t lastInterval = 33;

    // Example: a 641x481 first frame opens a 640x480 encoder, and a 1x480 frame trims to width 0
    // and throws.
    Writer(const std::filesystem::path& path, int frameWidth, int frameHeight) {
        // 4:2:0 video wants even sizes: an odd last row or column is left out.
        width = frameWidth & ~1;
        height = frameHeight & ~1;
        if (width < 2 || height < 2) throw std::runtime_error("Frame too small to record");
        quietLibraries();
        // A throwing constructor never runs the destructor, so the catch below must free the
        // partial allocations itself before rethrowing.
        try {
            check(avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()), "Cannot make the movie file");
            const AVCodec* encoder = avcodec_find_encoder_by_name("mpeg4");
            if (!encoder) throw std::runtime_error("No MPEG-4 video encoder");
            stream = avformat_new_stream(format, nullptr);
            codec = avcodec_alloc_context3(encoder);
            if (!stream || !codec) throw std::runtime_error("Out of memory");
            codec->width = width;
            codec->height = height;
            codec->pix_fmt = AV_PIX_FMT_YUV420P;
            codec->time_base = kTimeBase;
            codec->framerate = AVRational{30, 1};
            // A key frame comes at least every 12 frames. With no B-frames, packets leave the
            // encoder in display order, which drain relies on when it gives each packet the last
            // interval.
            codec->gop_size = 12;
            codec->max_b_frames = 0;
            // Constant quality: small files that look like their frames.
            codec->flags |= AV_CODEC_FLAG_QSCALE;
            // Together with AV_CODEC_FLAG_QSCALE, this fixes the quantiser at 3 (given in lambda
            // units) for every frame.
            codec->global_quality = FF_QP2LAMBDA * 3;
            // When the container asks for global headers, the encoder must put its headers in
            // extradata rather than in the stream.
            if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            check(avcodec_open2(codec, encoder, nullptr), "Cannot open the video encoder");
            // The parameters are copied after avcodec_open2, so the extradata the encoder produced
            // goes into the stream description.
            check(avcodec_parameters_from_context(stream->codecpar, codec), "Cannot describe the video");
            stream->time_base = kTimeBase;
            // The file is made private to the user first; the muxer then writes into it.
            FileManager::shared()->writeFile(path, {});
            check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), "Cannot write the movie file");
            // Writing the header may replace stream->time_base with the muxer's own. For this
            // reason drain rescales each packet instead of assuming milliseconds.
            check(avformat_write_header(format, nullptr), "Cannot write the movie header");
            headerWritten = true;
            frame = av_frame_alloc();
            packet = av_packet_alloc();
            if (!frame || !packet) throw std::runtime_error("Out of memory");
            frame->format = codec->pix_fmt;
            frame->width = width;
            frame->height = height;
            // One frame buffer is allocated for the fixed size and reused by every write.
            check(av_frame_get_buffer(frame, 0), "Out of memory");
        } catch (...) {
            release();
            throw;
        }
    }
    ~Writer() { release(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // release can run more than once, because each handle is nulled after it is freed. It writes
    // no trailer, so a file it closes mid-recording is incomplete.
    void release() {
        if (scaler) sws_freeContext(scaler);
        scaler = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            // avformat_free_context does not close an opened AVIO context, so pb is closed first.
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
            format = nullptr;
        }
    }

    void write(const PixelBuffer& source, std::int64_t stamp) {
        // bgra stays empty unless a conversion is needed, and pixels refers to whichever buffer
        // holds BGRA.
        PixelBuffer bgra = source.format() == PixelFormat::bgra32 ? PixelBuffer() : source.converted(PixelFormat::bgra32);
        const PixelBuffer& pixels = source.format() == PixelFormat::bgra32 ? source : bgra;
        // A larger frame is accepted and only its top-left width x height is encoded. A smaller
        // one throws, and appendFrame's catch ends the recording.
        if (pixels.width() < width || pixels.height() < height) throw std::runtime_error("Frame size changed while recording");
        // The cached context is reused while the sizes and formats stay the same. Only the pixel
        // format changes here, not the size.
        scaler = sws_getCachedContext(scaler, width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) throw std::runtime_error("Cannot convert the frame");
        check(av_frame_make_writable(frame), "Out of memory");
        // BGRA is one packed plane. Its stride is bytesPerRow, which may exceed width * 4.
        const std::uint8_t* planes[1] = {pixels.data()};
        const int strides[1] = {static_cast<int>(pixels.bytesPerRow())};
        sws_scale(scaler, planes, strides, 0, height, frame->data, frame->linesize);
        // Stamps only grow; frames delivered within one millisecond are a millisecond apart.
        if (lastStamp >= 0) {
            // Example: last stamp 100 and new stamp 100 give 101 with an interval of 1. A new
            // stamp of 140 gives an interval of 40.
            stamp = std::max(stamp, lastStamp + 1);
            lastInterval = stamp - lastStamp;
        }
        lastStamp = stamp;
        frame->pts = stamp;
        // The encoder may keep the frame for now. drain writes only the packets that are already
        // ready.
        check(avcodec_send_frame(codec, frame), "Cannot encode the frame");
        drain();
    }

    void drain() {
        for (;;) {
            int code = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more input. EOF comes only after finish has flushed
            // it with a null frame.
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
            check(code, "Cannot encode the frame");
            // Without reordering each packet is one frame; it lasts as long as the last interval.
            packet->duration = lastInterval;
            // Converts pts, dts and duration from milliseconds into whatever time base the muxer
            // chose.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            code = av_interleaved_write_frame(format, packet);
            // The packet is unreferenced before the write result is checked, so it is left empty
            // for the next call even on failure.
            av_packet_unref(packet);
            check(code, "Cannot write the movie file");
        }
    }

    // A null frame drains the encoder to EOF. The trailer then writes the MP4 index, and closing
    // pb here lets a failed flush be reported before release runs.
    void finish() {
        check(avcodec_send_frame(codec, nullptr), "Cannot finish the video");
        drain();
        check(av_write_trailer(format), "Cannot finish the movie file");
        check(avio_closep(&format->pb), "Cannot close the movie file");
    }
};

// Holds one recording from startRecording until finish. writer stays null until the first frame.
// first and latest are clock times of written frames, and frames counts them.
struct AVCaptureMovieFileOutput::Recording {
    std::filesystem::path url;
    std::shared_ptr<AVCaptureFileOutputRecordingDelegate> delegate;
    std::unique_ptr<Writer> writer;
    std::size_t frames = 0;
    Duration first{};
    Duration latest{};
};

namespace {

// Errors are ignored, including a file that does not exist.
void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

AVCaptureMovieFileOutput::AVCaptureMovieFileOutput() = default;

// The writer is closed without a trailer and its file deleted. The delegate is not told.
AVCaptureMovieFileOutput::~AVCaptureMovieFileOutput() {
    // A recording still running when the output goes is abandoned with its file.
    if (recording_) {
        recording_->writer.reset();
        removeQuietly(recording_->url);
    }
}

// The constructor is private, so every output is owned by a shared_ptr, which shared_from_this in
// startRecording and finish requires. make_shared could not reach that constructor.
std::shared_ptr<AVCaptureMovieFileOutput> AVCaptureMovieFileOutput::make() {
    return std::shared_ptr<AVCaptureMovieFileOutput>(new AVCaptureMovieFileOutput());
}

void AVCaptureMovieFileOutput::startRecording(const std::filesystem::path& url,
                                              std::shared_ptr<AVCaptureFileOutputRecordingDelegate> delegate) {
    std::unique_lock lock(mutex_);
    if (recording_) {
        // The refusal is reported after unlocking, as finish does, and the running recording is
        // left as it was.
        lock.unlock();
        report(shared_from_this(), url, std::move(delegate),
               makeError<AVFoundationError>("Cannot record: a recording is already running"));
        return;
    }
    // An existing file at url goes at once, so "replaced" holds even before the first frame opens
    // the writer.
    removeQuietly(url);
    recording_ = std::make_unique<Recording>();
    recording_->url = url;
    recording_->delegate = std::move(delegate);
}

void AVCaptureMovieFileOutput::appendFrame(const PixelBuffer& frame) {
    std::unique_lock lock(mutex_);
    if (!recording_ || frame.empty()) return;
    const Duration now = Clock::current()->now();
    try {
        // The first frame opens the writer at its own size and sets the time origin. Example:
        // first frame at 5.000 s gives stamp 0, and the next at 5.040 s gives 40.
        if (!recording_->writer) {
            recording_->writer = std::make_unique<Writer>(recording_->url, frame.width(), frame.height());
            recording_->first = now;
        }
        // The movie starts with its first frame.
        const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(now - recording_->first).count();
        recording_->writer->write(frame, stamp);
        // The count and latest time change only after a successful write, so recordedDuration
        // covers written frames only.
        ++recording_->frames;
        recording_->latest = now;
    } catch (const std::exception& e) {
        // Any failure, including opening the writer, ends the recording: the file is deleted, the
        // delegate hears the error, and later frames are ignored.
        finish(lock, makeError<AVFoundationError>(e.what()));
    }
}

void AVCaptureMovieFileOutput::stopRecording() {
    std::unique_lock lock(mutex_);
    if (!recording_) return;
    // With no writer there is no file, so the recording ends with an error instead.
    if (!recording_->writer) {
        finish(lock, makeError<AVFoundationError>("Cannot record: no frame arrived"));
        return;
    }
    try {
        // The trailer is written first. finish then drops the writer, and with no error it keeps
        // the file.
        recording_->writer->finish();
        finish(lock, nullptr);
    } catch (const std::exception& e) {
        finish(lock, makeError<AVFoundationError>(e.what()));
    }
}

// Requires that lock holds mutex_ and that recording_ is set. Moving the recording out makes
// isRecording false before the delegate can hear, and the lock is released on return.
void AVCaptureMovieFileOutput::finish(std::unique_lock<std::mutex>& lock, ErrorPtr error) {
    auto recording = std::move(recording_);
    recording->writer.reset();
    if (error) removeQuietly(recording->url);
    lock.unlock();
    // The local recording keeps the url and delegate alive past the unlock.
    report(shared_from_this(), recording->url, std::move(recording->delegate), std::move(error));
}

// Does nothing when there is no delegate. Otherwise the call is queued, never made inline, and
// self is captured, so the output outlives the callback.
void AVCaptureMovieFileOutput::report(std::shared_ptr<AVCaptureMovieFileOutput> self, std::filesystem::path url,
                                      std::shared_ptr<AVCaptureFileOutputRecordingDelegate> delegate, ErrorPtr error) {
    if (!delegate) return;
    ConcurrentQueue::global().async([self, url, delegate, error] {
        delegate->captureOutputDidFinishRecordingTo(*self, url, error);
    });
}

bool AVCaptureMovieFileOutput::isRecording() const {
    std::lock_guard lock(mutex_);
    return recording_ != nullptr;
}

std::optional<std::filesystem::path> AVCaptureMovieFileOutput::outputFileURL() const {
    std::lock_guard lock(mutex_);
    if (!recording_) return std::nullopt;
    return recording_->url;
}

std::size_t AVCaptureMovieFileOutput::recordedFrameCount() const {
    std::lock_guard lock(mutex_);
    return recording_ ? recording_->frames : 0;
}

// Zero until a frame is written. Example: first at 5.0 s and latest at 7.5 s gives 2.5 s.
Duration AVCaptureMovieFileOutput::recordedDuration() const {
    std::lock_guard lock(mutex_);
    if (!recording_ || recording_->frames == 0) return Duration{};
    return recording_->latest - recording_->first;
}

// ---- the session's side ----------------------------------------------------------------------

bool AVCaptureSession::canAddOutput(const std::shared_ptr<AVCaptureMovieFileOutput>& output) const {
    // Refuses a null output, or any output while CaptureDeviceRegistry's refusesOutputs is true.
    if (!output || CaptureDeviceRegistry::shared().refusesOutputs()) return false;
    std::lock_guard lock(mutex_);
    // One movie output per session.
    return movieOutputs_.empty();
}

void AVCaptureSession::addOutput(std::shared_ptr<AVCaptureMovieFileOutput> output) {
    {
        std::lock_guard lock(mutex_);
        if (!output || !movieOutputs_.empty()) return;
    }
    std::weak_ptr<AVCaptureMovieFileOutput> weak = output;
    // The observer holds the output weakly, so the session never keeps it alive. Frames for an
    // output that is gone, and null frames, are skipped.
    const auto token = addFrameObserver([weak](const std::shared_ptr<const PixelBuffer>& frame) {
        if (auto o = weak.lock(); o && frame) o->appendFrame(*frame);
    });
    std::lock_guard lock(mutex_);
    movieOutputs_.emplace_back(std::move(output), token);
}

// Matches by pointer identity. A recording in progress is not stopped; it just stops receiving
// frames.
void AVCaptureSession::removeOutput(const std::shared_ptr<AVCaptureMovieFileOutput>& output) {
    std::size_t token = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(movieOutputs_.begin(), movieOutputs_.end(),
                               [&](const auto& entry) { return entry.first == output; });
        if (it == movieOutputs_.end()) return;
        token = it->second;
        movieOutputs_.erase(it);
    }
    // The observer is removed after the mutex is released, using the token saved when it was
    // added.
    removeFrameObserver(token);
}

}  // namespace tvx::platform
