/*
 * Reads decoded video frames and 16-bit mono sound from an asset, whether a single file or a chain
 * of file stretches, as one timeline. open turns the asset into ReadSegments and takes MovieInfo
 * from the first segment's file. Video and audio then each walk the segments with their own
 * TrackCursor and StreamDecoder, so the two tracks advance independently. Each track clips its
 * segment to a Window on the file's timeline and maps what it keeps back onto the asset's
 * timeline. The first failure, cancellation included, is stored under a mutex and ends reading on
 * both tracks.
 */
#include "platform/media/MovieReader.h"

#include "platform/media/Decoding.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace media {
namespace {

// A stretch of one file on the reader's timeline. A file asset is one stretch without an end.
struct ReadSegment {
    QString path;   // where the file is opened
    MediaTime sourceStart;
    // Unset for a file asset; the track's stated end then bounds the read.
    std::optional<MediaTime> sourceEnd;
    MediaTime start;
    std::shared_ptr<const HeldFile> held;   // keeps a held file open while the reader may open it
};

// What of a segment's file is read: [from, to) on the file's own timeline.
struct Window {
    MediaTime from;
    std::optional<MediaTime> to;
};

std::optional<Window> windowOf(const ReadSegment& segment, const std::optional<MediaTimeRange>& range)
{
    // Clips the segment's source range to the read range, turning timeline times into file times
    // by the segment's offset. Example: a segment at timeline 10 s showing file time 4–9 s, read
    // for 12–13 s, gives the window 6–7 s. A range that starts before the segment leaves `from` at
    // the segment's source start.
    Window window{segment.sourceStart, segment.sourceEnd};
    if (range) {
        if (range->start > segment.start)
            window.from = segment.sourceStart + (range->start - segment.start);
        const MediaTime rangeEnd = segment.sourceStart + (range->end() - segment.start);
        if (!window.to || rangeEnd < *window.to)
            window.to = rangeEnd;
    }
    // An empty window gives nothing, and beginSegment then skips the segment.
    if (window.to && *window.to <= window.from)
        return std::nullopt;
    return window;
}

// Where one track stands in the list of segments.
struct TrackCursor {
    std::size_t segment = 0;
    // False between segments; the next read opens or seeks the decoder for the following segment.
    bool segmentStarted = false;
    std::optional<Window> window;
    std::unique_ptr<StreamDecoder> decoder;
    bool finished = false;
};

}

struct MovieReader::Private {
    std::vector<ReadSegment> segments;
    ReaderOptions options;
    ff::Formats formats = ff::Formats::Movies;
    MovieInfo info;

    // Atomic because cancel() may come from another thread, and the decoders receive a pointer to
    // it.
    std::atomic<bool> cancelled = false;
    mutable std::mutex errorMutex;
    MediaError error;

    TrackCursor video;
    FrameConverter converter;
    // The timeline time of the last frame returned; later frames must come strictly after it.
    MediaTime lastFrameTime = MediaTime::invalid();

    TrackCursor audio;
    ff::SwrPtr swr;
    int swrFormat = -1, swrRate = 0;
    AVChannelLayout swrLayout{};
    MediaTime nextSampleTime = MediaTime::invalid();   // file time of the resampler's next output sample

    ~Private() { av_channel_layout_uninit(&swrLayout); }

    bool failed() const
    {
        std::lock_guard lock(errorMutex);
        return error.isError();
    }
    // Only the first failure is kept; later ones are dropped.
    void fail(MediaError failure)
    {
        std::lock_guard lock(errorMutex);
        if (!error)
            error = std::move(failure);
    }

    // Moves the cursor to the next segment that holds something of the read range; false at the end.
    bool beginSegment(TrackCursor& track, AVMediaType type)
    {
        while (track.segment < segments.size()) {
            const ReadSegment& segment = segments[track.segment];
            // Segments are ordered by start, so the first one that starts at or after the range's
            // end ends the track.
            if (options.range && segment.start >= options.range->end())
                break;
            track.window = windowOf(segment, options.range);
            if (!track.window) {
                ++track.segment;
                continue;
            }
            // Consecutive segments of one file share a decoder; because it is already past the
            // earlier stretch, it must be sought.
            const bool reuse = track.decoder && track.decoder->path() == segment.path;
            if (!reuse) {
                track.decoder = std::make_unique<StreamDecoder>();
                MediaError failure;
                // A failed open that reports an error stops the reader. A failed open without an
                // error only skips the segment.
                if (!track.decoder->open(segment.path, type, formats, options.decoderThreads, &cancelled, &failure)) {
                    track.decoder.reset();
                    if (failure) {
                        fail(failure);
                        return false;
                    }
                    ++track.segment;   // a file without this kind of track adds nothing to it
                    continue;
                }
            }
            // A track ends where its header says, even when its last packet decodes to more (codec padding).
            if (const MediaTime end = ff::streamEnd(track.decoder->stream()); end.isValid() && (!track.window->to || end < *track.window->to))
                track.window->to = end;
            // A fresh decoder is not sought when its window begins at zero.
            if (reuse || track.window->from > MediaTime::zero())
                track.decoder->seek(track.window->from);
            track.segmentStarted = true;
            return true;
        }
        track.finished = true;
        return false;
    }

    void endSegment(TrackCursor& track)
    {
        ++track.segment;
        track.segmentStarted = false;
    }

    Frame readFrame()
    {
        while (!video.finished && !failed()) {
            if (cancelled.load()) {
                fail(cancelledError());
                break;
            }
            // A failed beginSegment either reached the last segment or stored a failure; both end
            // the track.
            if (!video.segmentStarted && !beginSegment(video, AVMEDIA_TYPE_VIDEO))
                break;
            const ReadSegment& segment = segments[video.segment];
            MediaError failure;
            const AVFrame* frame = video.decoder->next(&failure);
            if (!frame) {
                if (failure) {
                    fail(failure);
                    break;
                }
                endSegment(video);
                continue;
            }
            const auto timing = frameTiming(frame, video.decoder->stream());
            // Frames whose time cannot be worked out are skipped.
            if (!timing)
                continue;
            const auto [time, duration] = *timing;
            // The first frame at or past the window's end closes the segment; frames the decoder
            // still holds are left unread.
            if (video.window->to && time >= *video.window->to) {
                endSegment(video);
                continue;
            }
            // A frame that ends before the window is skipped. A frame that straddles the window's
            // start is kept, and the next line clamps its time to the segment's start. Example:
            // for a segment at timeline 10 s from file time 4 s, a frame at 3.98 s lasting 0.04 s
            // shows at 10 s.
            if (time + duration <= video.window->from)
                continue;
            const MediaTime timelineTime = segment.start + (std::max(time, segment.sourceStart) - segment.sourceStart);
            // Drops frames that are not strictly later, so times keep rising across segment joins.
            if (lastFrameTime.isValid() && timelineTime <= lastFrameTime)
                continue;
            // Every segment's frames are converted at the first file's natural size.
            Frame out = converter.convert(frame, info.naturalSize);
            if (out.isNull()) {
                fail(MediaError::make(MediaError::Unsupported, QStringLiteral("cannot convert the movie's pixels")));
                break;
            }
            out.setTime(timelineTime);
            lastFrameTime = timelineTime;
            return out;
        }
        // Reached after a failure, a cancellation or the end of the segments. Later calls return
        // an empty frame at once.
        video.finished = true;
        return {};
    }

    // Resamples a decoded frame (or, with null, what the resampler still holds) to 16-bit mono at 44.1 kHz.
    bool resample(const AVFrame* frame, std::vector<std::int16_t>& out)
    {
        // The resampler is rebuilt whenever the input format, rate or channel layout changes. A
        // flush (null frame) never rebuilds it.
        if (frame && (!swr || frame->format != swrFormat || frame->sample_rate != swrRate
                      || av_channel_layout_compare(&frame->ch_layout, &swrLayout) != 0)) {
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            SwrContext* context = nullptr;
            if (swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_S16, SampleBuffer::sampleRate, const_cast<AVChannelLayout*>(&frame->ch_layout),
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0
                || swr_init(context) < 0) {
                swr_free(&context);
                return false;
            }
            swr.reset(context);
            swrFormat = frame->format;
            swrRate = frame->sample_rate;
            av_channel_layout_uninit(&swrLayout);
            av_channel_layout_copy(&swrLayout, &frame->ch_layout);
        }
        // Flushing before any frame has been resampled yields no samples and still succeeds.
        if (!swr)
            return true;
        // The capacity also counts samples the resampler still holds from earlier input.
        const int capacity = swr_get_out_samples(swr.get(), frame ? frame->nb_samples : 0);
        if (capacity <= 0)
            return true;
        out.resize(std::size_t(capacity));
        std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
        const int produced = swr_convert(swr.get(), planes, capacity,
                                         frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                                         frame ? frame->nb_samples : 0);
        if (produced < 0)
            return false;
        out.resize(std::size_t(produced));
        return true;
    }

    std::optional<SampleBuffer> readSamples()
    {
        while (!audio.finished && !failed()) {
            if (cancelled.load()) {
                fail(cancelledError());
                break;
            }
            if (!audio.segmentStarted) {
                if (!beginSegment(audio, AVMEDIA_TYPE_AUDIO))
                    break;
                // The next segment's first frame sets the time of its first chunk.
                swr.reset();   // drops what the last segment left in the resampler
                nextSampleTime = MediaTime::invalid();
            }
            const ReadSegment& segment = segments[audio.segment];
            MediaError failure;
            const AVFrame* frame = audio.decoder->next(&failure);
            if (!frame && failure) {
                fail(failure);
                break;
            }
            // Sound time is anchored once per segment, to its first frame's time, and then
            // advances by the number of samples produced. Example: with a first frame at 1.0 s and
            // 1024 samples out, the next chunk starts at 1.0 s + 1024/44100 s.
            if (frame && !nextSampleTime.isValid()) {
                const auto timing = frameTiming(frame, audio.decoder->stream());
                nextSampleTime = timing ? timing->first : MediaTime::zero();
            }
            std::vector<std::int16_t> samples;
            if (!resample(frame, samples)) {
                fail(MediaError::make(MediaError::Unsupported, QStringLiteral("cannot convert the movie's sound")));
                break;
            }
            // A null frame means the decoder has run dry. That call flushes the resampler, and the
            // segment then ends.
            const bool segmentEnds = !frame;
            const MediaTime chunkStart = nextSampleTime.isValid() ? nextSampleTime : MediaTime::zero();
            nextSampleTime = chunkStart + MediaTime::make(std::int64_t(samples.size()), SampleBuffer::sampleRate);

            // Keep the samples whose file time lies in the window.
            const auto sampleIndex = [&](MediaTime fileTime) {
                // Turns a file time into an offset within this chunk, clamped to the chunk.
                // Example: for a 4410-sample chunk at 5.0 s, a window from 5.05 s to 5.08 s keeps
                // samples 2205 to 3528.
                return std::clamp<std::int64_t>((fileTime - chunkStart).convertScale(SampleBuffer::sampleRate).value, 0,
                                                std::int64_t(samples.size()));
            };
            const std::int64_t first = sampleIndex(audio.window->from);
            const std::int64_t end = audio.window->to ? sampleIndex(*audio.window->to) : std::int64_t(samples.size());
            // The segment ends once a chunk reaches the window's end; the chunk's part beyond the
            // window is cut by `end`.
            const bool pastWindow = audio.window->to && nextSampleTime >= *audio.window->to;
            if (segmentEnds || pastWindow)
                endSegment(audio);
            // A chunk with nothing in the window produces no buffer; the loop goes on, to the next
            // segment if this one has ended.
            if (end <= first)
                continue;

            std::vector<std::int16_t> kept(samples.begin() + first, samples.begin() + end);
            const MediaTime fileTime = chunkStart + MediaTime::make(first, SampleBuffer::sampleRate);
            // The timeline time is expressed on the sample rate's scale, matching the buffer's
            // sample count.
            const MediaTime time = (segment.start + (fileTime - segment.sourceStart)).convertScale(SampleBuffer::sampleRate);
            options.audioMix.apply(time, kept.data(), std::int64_t(kept.size()));
            return SampleBuffer(time, std::move(kept));
        }
        audio.finished = true;
        return std::nullopt;
    }
};

MovieReader::MovieReader(std::unique_ptr<Private> d) : d(std::move(d)) {}
MovieReader::~MovieReader() = default;

std::unique_ptr<MovieReader> MovieReader::open(const MovieAsset& asset, ReaderOptions options, MediaError* error)
{
    auto d = std::make_unique<Private>();
    d->formats = options.allowGif ? ff::Formats::MoviesAndGif : ff::Formats::Movies;
    if (asset.isFile()) {
        // A file asset is a single segment from zero with no end, so its track's stated end bounds
        // it.
        d->segments.push_back({asset.readPath(), MediaTime::zero(), std::nullopt, MediaTime::zero(), asset.held()});
    } else {
        for (const MovieSegment& segment : asset.segments())
            d->segments.push_back({segment.readPath(), segment.source.start, segment.source.end(), segment.start, segment.held});
    }
    d->options = std::move(options);

    if (!d->segments.empty()) {
        MediaError failure;
        // MovieInfo comes from the first segment's headers alone, decoded without any packets.
        // Later files are not checked here.
        const ff::FormatPtr format = ff::openInput(d->segments.front().path, d->formats, false, &failure);
        if (!format) {
            if (error)
                *error = failure;
            return {};
        }
        d->info = ff::movieInfo(format.get());
        if (!d->info.hasVideo && !d->info.hasAudio) {
            if (error)
                *error = MediaError::make(MediaError::Corrupt, QStringLiteral("the movie holds no video or sound"));
            return {};
        }
        // Refused before any decoder is built for a picture larger than the limit.
        if (const QSize size = d->info.naturalSize;
            d->info.hasVideo && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)) {
            if (error)
                *error = MediaError::make(MediaError::NotAllowed, QStringLiteral("the picture of %1 x %2 is larger than %3 x %3")
                                                                      .arg(size.width())
                                                                      .arg(size.height())
                                                                      .arg(kMaxPictureSide));
            return {};
        }
        // A composition's duration is its timeline's end. Its video end is left unknown, so export
        // falls back to that duration.
        if (!asset.isFile()) {
            // A composition's tracks end where it does.
            d->info.duration = asset.duration();
            d->info.videoEnd = MediaTime::invalid();
        }
    }
    // With no segments, both tracks start finished and the reader returns nothing.
    if (!d->info.hasVideo)
        d->video.finished = true;
    if (!d->info.hasAudio)
        d->audio.finished = true;
    // On success the error is cleared, so a caller's earlier error does not remain.
    if (error)
        *error = {};
    return std::unique_ptr<MovieReader>(new MovieReader(std::move(d)));
}

const MovieInfo& MovieReader::info() const { return d->info; }
Frame MovieReader::readFrame() { return d->readFrame(); }
std::optional<SampleBuffer> MovieReader::readSamples() { return d->readSamples(); }
bool MovieReader::videoFinished() const { return d->video.finished; }
bool MovieReader::audioFinished() const { return d->audio.finished; }

MediaError MovieReader::error() const
{
    std::lock_guard lock(d->errorMutex);
    return d->error;
}

// The next read on either track stores the cancelled error; decoders watching the flag can also
// stop early.
void MovieReader::cancel() { d->cancelled = true; }

}
