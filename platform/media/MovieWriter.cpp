/*
 * Writes a QuickTime movie with FFmpeg: H.264 video from libx264 and mono sound as AAC, or as
 * 16-bit PCM when lossless. The caller's thread checks each picture or run of sound, gives it a
 * time on the session's timeline and queues it as a Job. Three worker threads then convert
 * pictures to YUV 4:2:0, encode pictures and encode sound, and each encoder muxes its own packets
 * under muxMutex. The sound track is only added when the first sound is encoded, so the header and
 * every packet before it wait until then, or until finish(). finish() drains the queues, joins the
 * threads, flushes both encoders and writes the trailer on the caller's thread.
 */
#include "platform/media/MovieWriter.h"

#include "platform/media/FFmpeg.h"
#include "platform/media/PictureConversion.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace media {
namespace {

// At 25 frames a second a frame lasts 3600 ticks, and at 30000/1001 it lasts 3003.
constexpr AVRational videoTimeBase{1, 90000};   // exact for 24, 25, 30, 60 and their NTSC variants
// One tick per sample, so a sound packet's pts is a sample index.
constexpr AVRational audioTimeBase{1, SampleBuffer::sampleRate};

// Work for the writer's threads, in the order the caller handed it in.
struct Job {
    // Also the index of the thread that takes it: a picture is converted, then encoded.
    enum Kind { Convert, Picture, Sound } kind = Convert;
    // Convert job from appendFrame: the caller's BGRA frame, let go as soon as it is converted.
    Frame frame;
    std::int64_t pts = 0;          // Picture: on the video time base; Sound: the first sample's index
    // Sound job: the run of sound to append.
    SampleBuffer samples;
    ff::FramePtr yuv = {};         // Picture: the converted frame
    WriterPicture picture = {};    // Convert: the frame as the caller converted it, instead of `frame`
};
// One worker per Job::Kind, so Kind values double as indices into jobs, busy and workers.
constexpr int threadCount = 3;

}

// The caller validates and queues; one thread converts the pictures to the encoder's colours, another encodes
// them and a third encodes the sound, each encoder muxing what it encodes, so that conversion and encoding overlap
// with the caller's own work (decoding, rendering) and with each other. The file is completed on the caller's
// thread once all three are idle.
struct MovieWriter::Private {
    QString path;
    // Copied at create() and never changed afterwards.
    WriterSettings settings;

    // Caller's side.
    MediaTime sessionStart = MediaTime::invalid();
    // Pts of the last accepted picture, so that a later one must be strictly greater;
    // AV_NOPTS_VALUE until then.
    std::int64_t lastVideoPts = AV_NOPTS_VALUE;
    // Counts pictures accepted and queued, not encoded; pictures before the session start are not
    // counted.
    int framesWritten = 0;
    bool finished = false;
    bool cancelled = false;

    // Shared with the encoding thread.
    std::mutex mutex;
    // One condition for every wait (workers waiting for jobs, post() waiting for room, drain()
    // waiting for idleness), which is why every change calls notify_all.
    std::condition_variable changed;
    std::deque<Job> jobs[threadCount];   // by Job::Kind
    std::size_t queuedFrames = 0;        // pictures handed in and not yet taken by the encoding thread
    bool busy[threadCount] = {};         // a thread is working on a job it took
    // Set once by stopWorker() and never cleared: workers return, post() stops waiting and drain()
    // gives up.
    bool stopping = false;
    // Only the first failure from any thread is kept, under mutex.
    MediaError error;
    std::thread workers[threadCount];

    // The encoding threads' own; the output is shared under muxMutex.
    std::mutex muxMutex;
    ff::FormatPtr format;   // output context; closed with its AVIO in close()
    // The header can only be written once the set of tracks is known, that is at the first sound
    // or at finish().
    bool headerWritten = false;

    // Opened in create(), so it exists for the writer's whole life; audio stays null until sound
    // arrives.
    ff::CodecPtr video;
    AVStream* videoStream = nullptr;
    BgraToYuv420 converter;   // the converting thread's
    std::vector<ff::FramePtr> spareYuv;   // converted pictures the encoder is done with, for the next ones; under mutex
    // The encoding thread's previous picture, from which the gap to the next one is measured.
    std::int64_t lastEncodedPts = AV_NOPTS_VALUE;
    std::map<std::int64_t, std::int64_t> videoDurations;   // pts -> time until the next frame
    // Starts as one frame at the set rate and then follows the latest gap between pictures; used
    // for a packet whose duration cannot be found.
    std::int64_t lastInterval = 0;

    ff::CodecPtr audio;
    AVStream* audioStream = nullptr;
    // Reused for every chunk of sound; its buffer is taken and released per chunk.
    ff::FramePtr audioFrame;
    // Samples, with zeros filling gaps, waiting for a full encoder frame.
    std::vector<std::int16_t> pendingSamples;
    std::int64_t audioNext = 0;         // sample index (from the session start) of the next sample to encode
    std::int64_t audioEncoded = 0;      // samples handed to the encoder

    // Encoded packets held back until the header is written (it must know whether there is sound).
    std::vector<ff::PacketPtr> heldPackets;

    // The workers stop before the file is closed so that none touches the output afterwards;
    // closing writes no trailer, so a movie that was not finished stays incomplete.
    ~Private()
    {
        stopWorker();
        close();
    }

    // At least one, so that post()'s wait for room can end even when the setting is zero or
    // negative.
    std::size_t queuedFramesLimit() const { return std::size_t(std::max(1, settings.queuedFrames)); }

    // Keeps the earliest failure and returns false so that callers can write `return fail(...)`.
    bool fail(MediaError failure)
    {
        std::lock_guard lock(mutex);
        if (!error)
            error = std::move(failure);
        return false;
    }

    MediaError currentError()
    {
        std::lock_guard lock(mutex);
        return error;
    }

    // Each thread serves only jobs[kind]; the kind is captured by value for its loop.
    void startWorker()
    {
        for (int kind : {Job::Convert, Job::Picture, Job::Sound})
            workers[kind] = std::thread([this, kind] { work(kind); });
    }

    // Drops whatever is still queued, wakes every waiter and joins; the joinable() check lets
    // cancel(), finish() and the destructor all call it.
    void stopWorker()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            for (std::deque<Job>& queue : jobs)
                queue.clear();
            queuedFrames = 0;
        }
        changed.notify_all();
        for (std::thread& worker : workers) {
            if (worker.joinable())
                worker.join();
        }
    }

    // Queues a job; a picture waits while the encoder already has enough in hand.
    void post(Job job)
    {
        // Only pictures count against the limit; sound never waits. With a limit of 3 and three
        // pictures in hand, a fourth call blocks until the encoding thread takes one.
        std::unique_lock lock(mutex);
        if (job.kind == Job::Convert) {
            changed.wait(lock, [&] { return queuedFrames < queuedFramesLimit() || stopping; });
            // Released when the encoding thread takes the Picture job, or when conversion yields
            // nothing.
            ++queuedFrames;
        }
        jobs[job.kind].push_back(std::move(job));
        lock.unlock();
        changed.notify_all();
    }

    // Waits until every queued job is done.
    void drain()
    {
        // Idle means every queue empty and no thread busy. A picture moves from the Convert queue
        // to the Picture queue under the lock while busy[Convert] is still true, so the hand-off
        // never looks idle.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
            for (int kind = 0; kind < threadCount; ++kind) {
                if (!jobs[kind].empty() || busy[kind])
                    return stopping;
            }
            return true;
        });
    }

    void work(int kind)
    {
        for (;;) {
            Job job;
            bool usable = false;
            {
                std::unique_lock lock(mutex);
                // Stopping wins over queued jobs: they are left unprocessed.
                changed.wait(lock, [&] { return !jobs[kind].empty() || stopping; });
                if (stopping)
                    return;
                job = std::move(jobs[kind].front());
                jobs[kind].pop_front();
                // Taking a picture for encoding frees a slot for post(); the guard keeps the count
                // from going below zero.
                if (job.kind == Job::Picture && queuedFrames > 0)
                    --queuedFrames;
                busy[kind] = true;
                // After any failure jobs are still taken, and their buffers released, but not
                // processed, so drain() can end.
                usable = !error;
            }
            // Wakes post() waiting for room and drain() waiting for idleness.
            changed.notify_all();
            if (usable) {
                if (job.kind == Job::Convert) {
                    // A picture the caller converted is wrapped without copying; a BGRA frame is
                    // converted into a spare or a fresh frame.
                    job.yuv = job.picture ? wrapPicture(job.picture) : convertPicture(job.frame);
                    job.frame = {};   // returns the frame's buffer to its pool now
                    // Conversion runs without the lock; only the hand-off to the encoding queue
                    // takes it.
                    std::lock_guard lock(mutex);
                    if (job.yuv) {
                        job.kind = Job::Picture;
                        jobs[Job::Picture].push_back(std::move(job));
                    } else if (queuedFrames > 0) {
                        --queuedFrames;   // never reaches the encoder
                    }
                } else if (job.kind == Job::Picture) {
                    encodePicture(job.yuv.get(), job.pts);
                    std::lock_guard lock(mutex);
                    // Only frames this writer allocated go back to the pool, at most
                    // queuedFramesLimit() of them; a wrapped caller picture is dropped, releasing
                    // its planes once the encoder lets go.
                    if (!job.picture && spareYuv.size() < queuedFramesLimit())
                        spareYuv.push_back(std::move(job.yuv));
                } else {
                    encodeSound(job.samples, job.pts);
                }
            }
            // The job's frame, samples and picture are released before the thread is marked idle,
            // so drain() returns only once the caller's buffers are free.
            job = {};
            {
                std::lock_guard lock(mutex);
                busy[kind] = false;
                if (!usable && kind == Job::Convert && queuedFrames > 0)
                    --queuedFrames;   // never reaches the encoder
            }
            changed.notify_all();
        }
    }

    // Closes the file, then drops the context; a second call finds format null and does nothing.
    void close()
    {
        if (format && format->pb)
            avio_closep(&format->pb);
        format.reset();
    }

    bool usable() { return !finished && !cancelled && !currentError(); }

    // Opens an encoder and adds its track to the movie; null, with the error set, on failure.
    AVStream* openTrack(AVCodecContext* context, const AVCodec* codec, AVRational timeBase, const QString& kind)
    {
        // No options are passed, so the encoder takes everything from the context.
        if (const int opened = avcodec_open2(context, codec, nullptr); opened < 0) {
            fail(ff::error(MediaError::EncodeFailed, QStringLiteral("cannot open the %1 encoder").arg(kind), opened));
            return nullptr;
        }
        AVStream* stream = avformat_new_stream(format.get(), nullptr);
        // The parameters are copied after opening so that they carry what the encoder produced for
        // the global header.
        if (!stream || avcodec_parameters_from_context(stream->codecpar, context) < 0) {
            fail(MediaError::make(MediaError::EncodeFailed, QStringLiteral("cannot add the %1 track").arg(kind)));
            return nullptr;
        }
        // The muxer may choose another time base when writing the header, which is why write()
        // rescales to the stream's own time base.
        stream->time_base = timeBase;
        return stream;
    }

    bool openVideo()
    {
        // Looked up by name; without libx264 the writer fails as Unsupported.
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec)
            return fail(MediaError::make(MediaError::Unsupported, QStringLiteral("no H.264 encoder")));
        video.reset(avcodec_alloc_context3(codec));
        video->width = settings.size.width();
        video->height = settings.size.height();
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->time_base = videoTimeBase;
        video->framerate = av_d2q(settings.frameRate > 0 ? settings.frameRate : 30.0, 100000);
        // Passed on unchanged.
        video->thread_count = settings.threads;
        // Otherwise the encoder's own key frame interval applies.
        if (settings.keyFrameInterval > 0)
            video->gop_size = settings.keyFrameInterval;
        video->colorspace = AVCOL_SPC_SMPTE170M;   // what the conversion produces (BT.601, limited range)
        video->color_range = AVCOL_RANGE_MPEG;
        // The QuickTime muxer keeps the codec's headers in the track description rather than in
        // the stream.
        video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(video->priv_data, "preset", settings.preset.toUtf8().constData(), 0);
        // One frame's length in ticks: at 30 fps 90000 / 30 = 3000, at 29.97 fps llround(3003.003)
        // = 3003; never below 1.
        lastInterval = std::max<std::int64_t>(1, std::llround(videoTimeBase.den / av_q2d(video->framerate)));
        // A quantiser of 0 makes libx264 lossless; otherwise level 4.1 and the main profile are
        // set only together with a bit rate, and with neither the encoder's defaults stand.
        if (settings.lossless) {
            av_opt_set(video->priv_data, "qp", "0", 0);
        } else if (settings.videoBitRate > 0) {
            video->bit_rate = settings.videoBitRate;
            video->level = 41;
            av_opt_set(video->priv_data, "profile", "main", 0);
        }
        videoStream = openTrack(video.get(), codec, videoTimeBase, QStringLiteral("video"));
        if (!videoStream)
            return false;
        // Stored as a 3 x 3 display matrix of 32-bit values in the track, before the header is
        // written.
        if (!settings.transform.isIdentity()) {
            auto* matrix = reinterpret_cast<std::int32_t*>(
                av_stream_new_side_data(videoStream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
            if (!matrix)
                return fail(MediaError::make(MediaError::EncodeFailed, QStringLiteral("cannot store the transform")));
            ff::displayMatrixFromTransform(settings.transform, matrix);
        }

        return true;
    }

    // A lossless movie keeps its sound as it came (16-bit PCM), which costs no encoding.
    AVSampleFormat soundFormat() const { return settings.lossless ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP; }

    bool openAudio()
    {
        // PCM for a lossless movie, AAC otherwise.
        const AVCodec* codec = avcodec_find_encoder(settings.lossless ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_AAC);
        if (!codec)
            return fail(MediaError::make(MediaError::Unsupported, QStringLiteral("no sound encoder")));
        audio.reset(avcodec_alloc_context3(codec));
        audio->sample_fmt = soundFormat();
        audio->sample_rate = SampleBuffer::sampleRate;
        audio->ch_layout = AV_CHANNEL_LAYOUT_MONO;
        if (!settings.lossless)
            audio->bit_rate = settings.audioBitRate;
        audio->time_base = audioTimeBase;
        audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        audioStream = openTrack(audio.get(), codec, audioTimeBase, QStringLiteral("sound"));
        if (!audioStream)
            return false;
        // Allocated once; each chunk gets its own buffer in encodePendingAudio().
        audioFrame = ff::makeFrame();
        return true;
    }

    // With muxMutex held.
    bool writeHeader()
    {
        AVDictionary* options = nullptr;
        // The muxer moves the index to the front of the file when the trailer is written.
        if (settings.indexAtFront)
            av_dict_set(&options, "movflags", "+faststart", 0);
        // Track lengths in the header are counted in this: exact for every sound sample and video tick.
        av_dict_set_int(&options, "movie_timescale", 4410000, 0);
        // 4410000 is 49 x 90000 and 100 x 44100, so both a video tick and a sample at the reader's
        // 44,100 Hz are whole units of it.
        const int written = avformat_write_header(format.get(), &options);
        av_dict_free(&options);
        if (written < 0)
            return fail(ff::error(MediaError::WriteFailed, QStringLiteral("cannot write the movie"), written));
        headerWritten = true;
        // Packets held so far are written in the order they were held.
        for (ff::PacketPtr& packet : heldPackets) {
            if (!write(packet.get()))
                return false;
        }
        heldPackets.clear();
        return true;
    }

    // Hands a packet in its encoder's time base to the muxer, or holds it until the header is written.
    bool mux(AVPacket* packet)
    {
        // Both encoding threads call this, so muxMutex serialises the header check and the writes.
        // A held packet's data is moved out, leaving the caller's packet empty.
        std::lock_guard lock(muxMutex);
        if (!headerWritten) {
            ff::PacketPtr held = ff::makePacket();
            av_packet_move_ref(held.get(), packet);
            heldPackets.push_back(std::move(held));
            return true;
        }
        return write(packet);
    }

    // With muxMutex held and the header written.
    bool write(AVPacket* packet)
    {
        const bool isVideo = packet->stream_index == videoStream->index;
        // Packets come in their encoder's time base and are rescaled to what the muxer chose for
        // the stream; the muxer then interleaves video and sound by time.
        av_packet_rescale_ts(packet, isVideo ? videoTimeBase : audioTimeBase,
                             format->streams[packet->stream_index]->time_base);
        const int written = av_interleaved_write_frame(format.get(), packet);
        if (written < 0)
            return fail(ff::error(MediaError::WriteFailed, QStringLiteral("cannot write the movie"), written));
        return true;
    }

    // Sends a frame (or, with null, the end) to an encoder and muxes every packet it gives back.
    bool encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame)
    {
        // A null frame asks the encoder to flush; EAGAIN means it needs more input, EOF that the
        // flush is done.
        int result = avcodec_send_frame(codec, frame);
        if (result < 0)
            return fail(ff::error(MediaError::EncodeFailed, QStringLiteral("cannot encode the movie"), result));
        ff::PacketPtr packet = ff::makePacket();
        for (;;) {
            result = avcodec_receive_packet(codec, packet.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return true;
            if (result < 0)
                return fail(ff::error(MediaError::EncodeFailed, QStringLiteral("cannot encode the movie"), result));
            packet->stream_index = stream->index;
            // Fills a missing duration from videoDurations by pts, which still works when the
            // encoder reorders frames. Pictures at 0, 3000 and 6006 leave 0→3000, 3000→3006 and
            // 6006→0; a packet at 6006 then gets lastInterval, 3006. Found entries are erased so
            // the map stays small.
            if (codec == video.get() && packet->duration <= 0) {
                const auto known = videoDurations.find(packet->pts);
                packet->duration = known != videoDurations.end() && known->second > 0 ? known->second : lastInterval;
                if (known != videoDurations.end())
                    videoDurations.erase(known);
            }
            if (!mux(packet.get()))
                return false;
            // Empties the packet for the next one.
            av_packet_unref(packet.get());
        }
    }

    // Checks a picture of the size given, shown from `time`, and queues the job for it (when within the movie's
    // timeline).
    bool appendPicture(Job job, bool isNull, int width, int height, MediaTime time)
    {
        // All checks run on the caller's thread, so a bad picture fails the call that handed it
        // in.
        if (!usable())
            return false;
        if (isNull || width != settings.size.width() || height != settings.size.height())
            return fail(MediaError::make(MediaError::InvalidArgument,
                                         QStringLiteral("a frame of %1 x %2 does not fit a movie of %3 x %4")
                                             .arg(width).arg(height)
                                             .arg(settings.size.width()).arg(settings.size.height())));
        if (!time.isValid())
            return fail(MediaError::make(MediaError::InvalidArgument, QStringLiteral("a frame without a time")));
        // The first picture starts the session when startSession() was not called.
        if (!sessionStart.isValid())
            sessionStart = time;
        // Dropped without error and not counted.
        if (time < sessionStart)
            return true;   // before the movie's timeline
        // A picture 1.5 s after the session start gets pts 135000.
        const std::int64_t pts = ff::toPts(time - sessionStart, videoTimeBase);
        // Equal times are refused too, including two times less than one tick (1/90000 s) apart
        // that round to the same pts.
        if (lastVideoPts != AV_NOPTS_VALUE && pts <= lastVideoPts)
            return fail(MediaError::make(MediaError::InvalidArgument,
                                         QStringLiteral("frames must come in increasing time order")));
        lastVideoPts = pts;
        ++framesWritten;
        job.kind = Job::Convert;
        job.pts = pts;
        post(std::move(job));
        // May report a failure a worker recorded for an earlier job.
        return !currentError();
    }

    // The caller's picture as the encoder takes it, sharing its planes (which the encoder only reads).
    ff::FramePtr wrapPicture(const WriterPicture& picture)
    {
        ff::FramePtr yuv = ff::makeFrame();
        // A heap copy of the shared pointer keeps the caller's planes alive until FFmpeg frees the
        // buffer; the callback deletes that copy.
        auto* owner = new std::shared_ptr<std::uint8_t[]>(MovieWriter::planesOf(picture));
        yuv->buf[0] = av_buffer_create(
            owner->get(), picture.m_bytes,
            [](void* opaque, std::uint8_t*) { delete static_cast<std::shared_ptr<std::uint8_t[]>*>(opaque); }, owner,
            AV_BUFFER_FLAG_READONLY);
        // The callback was never installed, so the copy is deleted here.
        if (!yuv->buf[0]) {
            delete owner;
            fail(MediaError::make(MediaError::EncodeFailed, QStringLiteral("out of memory")));
            return {};
        }
        yuv->format = AV_PIX_FMT_YUV420P;
        yuv->width = picture.width();
        yuv->height = picture.height();
        for (int i = 0; i < 3; ++i) {
            // The buffer is flagged read-only, which is why the const planes may be handed over.
            yuv->data[i] = const_cast<std::uint8_t*>(picture.plane(i));
            yuv->linesize[i] = picture.stride(i);
        }
        return yuv;
    }

    // The frame in the encoder's colours, in a frame of its own; null, with the error set, on failure.
    // A picture the encoder has let go of is reused (the encoder copies what it is sent), so that no picture's
    // memory is fresh.
    ff::FramePtr convertPicture(const Frame& frame)
    {
        ff::FramePtr yuv;
        {
            std::lock_guard lock(mutex);
            if (!spareYuv.empty()) {
                yuv = std::move(spareYuv.back());
                spareYuv.pop_back();
            }
        }
        // When a spare cannot be made writable, or none is left, a fresh frame of the encoder's
        // size is allocated.
        if (!yuv || av_frame_make_writable(yuv.get()) < 0) {
            yuv = ff::makeFrame();
            yuv->format = AV_PIX_FMT_YUV420P;
            yuv->width = video->width;
            yuv->height = video->height;
            if (av_frame_get_buffer(yuv.get(), 0) < 0) {
                fail(MediaError::make(MediaError::EncodeFailed, QStringLiteral("out of memory")));
                return {};
            }
        }
        // The converter belongs to the converting thread, so no lock is needed.
        converter.convert(frame.bits(), frame.stride(), frame.width(), frame.height(), yuv->data, yuv->linesize);
        return yuv;
    }

    void encodePicture(AVFrame* yuv, std::int64_t pts)
    {
        yuv->pts = pts;
        // The gap to the previous picture becomes that picture's duration; this picture's stays 0
        // until the next arrives. The first keeps the frame-rate interval from openVideo().
        if (lastEncodedPts != AV_NOPTS_VALUE) {
            lastInterval = pts - lastEncodedPts;
            videoDurations[lastEncodedPts] = lastInterval;
        }
        videoDurations[pts] = 0;
        lastEncodedPts = pts;
        // The result is not checked here: encode() records any failure, which later appends
        // report.
        encode(video.get(), videoStream, yuv);
    }

    bool encodePendingAudio(bool all)
    {
        // PCM reports no frame size, so sound goes in chunks of 1024; AAC uses its fixed size.
        const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
        std::size_t used = 0;
        // Without `all` only whole frames are sent; `all` also sends the tail. With 2500 samples
        // pending and frames of 1024, two frames go out and 452 remain, sent as a third, short
        // frame by finish().
        while (pendingSamples.size() - used >= std::size_t(frameSize) || (all && used < pendingSamples.size())) {
            const int count = int(std::min<std::size_t>(frameSize, pendingSamples.size() - used));
            audioFrame->nb_samples = count;
            audioFrame->format = soundFormat();
            audioFrame->sample_rate = SampleBuffer::sampleRate;
            // The layout is reset before it is assigned, since the frame is reused for every
            // chunk.
            av_channel_layout_uninit(&audioFrame->ch_layout);
            audioFrame->ch_layout = AV_CHANNEL_LAYOUT_MONO;
            // Each chunk gets a new buffer, released by av_frame_unref once it is encoded.
            if (av_frame_get_buffer(audioFrame.get(), 0) < 0)
                return fail(MediaError::make(MediaError::EncodeFailed, QStringLiteral("out of memory")));
            if (audioFrame->format == AV_SAMPLE_FMT_S16) {
                std::copy_n(pendingSamples.begin() + std::ptrdiff_t(used), count,
                            reinterpret_cast<std::int16_t*>(audioFrame->data[0]));
            } else {
                auto* out = reinterpret_cast<float*>(audioFrame->data[0]);
                for (int i = 0; i < count; ++i)
                    out[i] = float(pendingSamples[used + i]) / 32768.0f;
            }
            // The pts is the count of samples sent before, in the sound's time base.
            audioFrame->pts = audioEncoded;
            audioEncoded += count;
            used += std::size_t(count);
            const bool encoded = encode(audio.get(), audioStream, audioFrame.get());
            av_frame_unref(audioFrame.get());
            if (!encoded)
                return false;
        }
        // Consumed samples are erased once, after all chunks, not per chunk.
        pendingSamples.erase(pendingSamples.begin(), pendingSamples.begin() + std::ptrdiff_t(used));
        return true;
    }

    bool appendSamples(const SampleBuffer& samples)
    {
        if (!usable())
            return false;
        // Sound may also start the session when it comes before any picture.
        if (!samples.time().isValid())
            return fail(MediaError::make(MediaError::InvalidArgument, QStringLiteral("sound without a time")));
        if (!sessionStart.isValid())
            sessionStart = samples.time();
        // The first sample's index from the session start; negative for sound that starts earlier,
        // which encodeSound() trims.
        const std::int64_t index = (samples.time() - sessionStart).convertScale(SampleBuffer::sampleRate).value;
        // Sound jobs never wait for room, since the limit counts only pictures.
        post({Job::Sound, {}, index, samples, {}});
        return !currentError();
    }

    void encodeSound(const SampleBuffer& samples, std::int64_t index)
    {
        // The first sound adds the sound track and writes the header under muxMutex, since the
        // video thread may be muxing at the same moment; failures are recorded and this sound is
        // dropped.
        if (!audio) {
            std::lock_guard lock(muxMutex);
            if (!openAudio() || !writeHeader())
                return;
        }
        std::int64_t skip = 0;
        // Overlap with sound already queued is skipped: with audioNext 44100, a run of 512
        // starting at 44000 loses 100 samples. A run at 45000 is preceded by 900 zero samples of
        // silence.
        if (index < audioNext)
            skip = std::min(audioNext - index, samples.sampleCount());
        else if (index > audioNext)
            pendingSamples.insert(pendingSamples.end(), std::size_t(index - audioNext), 0);
        const auto& data = samples.samples();
        pendingSamples.insert(pendingSamples.end(), data.begin() + skip, data.end());
        // The maximum keeps a run lying wholly within what was already queued from moving the end
        // back.
        audioNext = std::max(audioNext, index + samples.sampleCount());
        encodePendingAudio(false);
    }

    bool finish()
    {
        if (!usable())
            return false;
        // Every queued job is done before the threads are joined, so complete() uses the encoders
        // and muxer with no other thread running.
        drain();
        stopWorker();
        if (!currentError())
            complete();   // both encoding threads have stopped
        // complete() may have failed in turn.
        if (currentError())
            return false;
        finished = true;
        return true;
    }

    void complete()
    {
        // Flushes the video encoder with a null frame; its last packets are muxed or held.
        if (!encode(video.get(), videoStream, nullptr))
            return;
        // The remaining sound goes out as a short frame before the sound encoder is flushed.
        if (audio && (!encodePendingAudio(true) || !encode(audio.get(), audioStream, nullptr)))
            return;
        // Without any sound the header is written now, with the video track alone, and the held
        // packets follow it.
        if (!headerWritten && !writeHeader())
            return;
        if (const int written = av_write_trailer(format.get()); written < 0) {
            fail(ff::error(MediaError::WriteFailed, QStringLiteral("cannot complete the movie"), written));
            return;
        }
        // On failure the file stays open until the destructor closes it.
        close();
    }
};
MovieWriter::MovieWriter(std::unique_ptr<Private> d) : d(std::move(d)) {}
MovieWriter::~MovieWriter() = default;

std::unique_ptr<MovieWriter> MovieWriter::create(const QString& path, const WriterSettings& settings, MediaError* error)
{
    // Leaves `error` alone when it is null.
    const auto failWith = [error](MediaError failure) {
        if (error)
            *error = std::move(failure);
        return std::unique_ptr<MovieWriter>();
    };
    // 4:2:0 colour halves both dimensions, so each must be even.
    if (settings.size.width() < 2 || settings.size.height() < 2 || settings.size.width() % 2 || settings.size.height() % 2)
        return failWith(MediaError::make(MediaError::InvalidArgument,
                                         QStringLiteral("a movie's width and height must be even and at least 2")));

    ff::setUpLogging();
    auto d = std::make_unique<Private>();
    d->path = path;
    d->settings = settings;
    // The "file:" prefix and the whitelist below keep the path from being opened through any other
    // protocol.
    const QByteArray url = "file:" + QFile::encodeName(path);
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "mov", url.constData()) < 0 || !raw)
        return failWith(MediaError::make(MediaError::WriteFailed, QStringLiteral("cannot make a QuickTime movie")));
    d->format.reset(raw);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The file is created here, before any encoder is opened.
    const int opened = avio_open2(&d->format->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return failWith(ff::error(MediaError::WriteFailed, QStringLiteral("cannot create the movie file"), opened));
    // Only video is opened now; sound is added by the first sound job.
    if (!d->openVideo())
        return failWith(d->currentError());
    d->startWorker();
    // A successful create clears what the caller passed in.
    if (error)
        *error = {};
    return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(d)));
}

const WriterSettings& MovieWriter::settings() const { return d->settings; }

void MovieWriter::startSession(MediaTime start)
{
    // Only the first start counts; once a picture or sound has set it, this call does nothing.
    if (!d->sessionStart.isValid())
        d->sessionStart = start;
}

MediaTime MovieWriter::sessionStart() const { return d->sessionStart; }
bool MovieWriter::appendFrame(const Frame& frame, MediaTime time)
{
    Job job;
    job.frame = frame;
    return d->appendPicture(std::move(job), frame.isNull(), frame.width(), frame.height(), time);
}

bool MovieWriter::appendPicture(const WriterPicture& picture, MediaTime time)
{
    Job job;
    job.picture = picture;
    return d->appendPicture(std::move(job), picture.isNull(), picture.width(), picture.height(), time);
}

std::shared_ptr<std::uint8_t[]> MovieWriter::planesOf(const WriterPicture& picture) { return picture.m_planes; }

WriterPicture WriterPicture::allocate(int width, int height)
{
    WriterPicture picture;
    picture.m_width = width;
    picture.m_height = height;
    // Rows are padded to multiples of 64 bytes. For 1000 x 500: luma rows of 1024, chroma rows of
    // 512 (from 500), chroma offsets 512000 and 640000, 768000 bytes in all.
    picture.m_strides[0] = (width + 63) & ~63;
    picture.m_strides[1] = picture.m_strides[2] = (width / 2 + 63) & ~63;
    picture.m_offsets[1] = std::size_t(picture.m_strides[0]) * std::size_t(height);
    picture.m_offsets[2] = picture.m_offsets[1] + std::size_t(picture.m_strides[1]) * std::size_t(height / 2);
    picture.m_bytes = picture.m_offsets[2] + std::size_t(picture.m_strides[2]) * std::size_t(height / 2);
    picture.m_planes = alignedBuffer(picture.m_bytes);
    return picture;
}

WriterPicture WriterPicture::fromFrame(const Frame& frame)
{
    return fromFrame(frame, QRect(0, 0, frame.width(), frame.height()), {});
}

WriterPicture WriterPicture::fromFrame(const Frame& frame, const QRect& area, const WriterPicture& reference)
{
    // A null frame or one of odd size gives a null picture.
    if (frame.isNull() || frame.width() % 2 || frame.height() % 2)
        return {};
    WriterPicture picture = allocate(frame.width(), frame.height());
    QRect converted(0, 0, frame.width(), frame.height());
    // With a reference of the same size its planes are copied and only `area` is converted again;
    // otherwise the whole frame is.
    if (reference && reference.width() == frame.width() && reference.height() == frame.height()) {
        std::memcpy(picture.m_planes.get(), reference.m_planes.get(), picture.m_bytes);
        converted &= area;
    }
    std::uint8_t* planes[3];
    for (int i = 0; i < 3; ++i)
        planes[i] = picture.m_planes.get() + picture.m_offsets[i];
    // One converter for each calling thread, so pictures can be made on several threads.
    thread_local BgraToYuv420 converter;
    // QRect's right() and bottom() are inclusive, hence + 1: an area at (10, 20) of 100 x 50 ends
    // before column 110 and row 70.
    converter.convertArea(frame.bits(), frame.stride(), frame.width(), frame.height(), planes, picture.m_strides,
                          converted.left(), converted.top(), converted.right() + 1, converted.bottom() + 1);
    return picture;
}
bool MovieWriter::appendSamples(const SampleBuffer& samples) { return d->appendSamples(samples); }
bool MovieWriter::finish() { return d->finish(); }
bool MovieWriter::isFinished() const { return d->finished; }

// Queued jobs are dropped and the file is closed without a trailer.
void MovieWriter::cancel()
{
    d->cancelled = true;
    d->stopWorker();
    d->close();
}

MediaError MovieWriter::error() const { return d->currentError(); }
// Counts pictures accepted, not those already encoded.
int MovieWriter::framesWritten() const { return d->framesWritten; }

}
