#include "platform/media/ThumbnailGenerator.h"

#include "platform/media/Decoding.h"

#include <algorithm>
#include <utility>

namespace media {

struct ThumbnailGenerator::Private {
    MovieInfo info;
    StreamDecoder decoder;
    FrameConverter converter;
    std::atomic<bool> cancelled = false;
    MediaError error;

    ff::FramePtr last = ff::makeFrame();   // the last picture decoded, kept for times past the end
    bool hasLast = false;
    MediaTime lastTime = MediaTime::invalid();
    MediaTime lastDuration = MediaTime::zero();
    ff::FramePtr given = ff::makeFrame();   // the picture given last, on screen until `last` shows
    bool hasGiven = false;
    MediaTime givenTime = MediaTime::invalid();
    std::optional<MediaTime> lastDecodeStart;   // the key frame the decoder last moved to
    int framesPerCall = 0;   // 0: as many as the time asked for takes
    std::int64_t bytesPerCall = 0;
    std::int64_t decoded = 0;

    Frame picture(const AVFrame* frame, MediaTime time)
    {
        Frame out = converter.convert(frame, info.naturalSize);
        if (out.isNull())
            error = MediaError::make(MediaError::Unsupported, QStringLiteral("cannot convert the movie's pixels"));
        out.setTime(time);
        return out;
    }

    void remember(const AVFrame* frame, MediaTime start, MediaTime duration)
    {
        av_frame_unref(last.get());
        av_frame_ref(last.get(), const_cast<AVFrame*>(frame));
        lastTime = start;
        lastDuration = duration;
        hasLast = true;
    }

    Frame frameAt(MediaTime time, MediaTime before, MediaTime after)
    {
        if (error || !info.hasVideo)
            return {};
        const MediaTime from = time - before;
        const MediaTime to = time + after;

        // Decoding on from where the decoder stands beats seeking when no later key frame precedes the span (the
        // frame kept from the last call may be the one on screen at `from`), or when the decoder has already passed
        // the latest one. The index places key frames by their decoding times, which come before they show by the
        // frames reordered ahead of them: one that shows after the span is no help (a seek lands on the one before).
        std::optional<MediaTime> seekPoint = to;
        const MediaTime reordered =
            hasLast ? lastDuration.multipliedBy(decoder.reorderedFrames(), 1) : MediaTime::zero();
        const std::optional<MediaTime> key = decoder.keyFrameBefore(to - reordered);
        const bool noKeySince = lastDecodeStart && key && *key <= *lastDecodeStart;
        // The picture given last is still on screen at `from`, and no key frame lies in the span: nothing to decode.
        if (hasGiven && hasLast && noKeySince && givenTime <= from && from < lastTime)
            return picture(given.get(), givenTime);
        const bool keyDecoded = hasLast && key && *key + reordered <= lastTime;
        bool continueForward = hasLast && lastTime <= from && (noKeySince || keyDecoded);
        int decodedNow = 0;
        const std::int64_t bytesBefore = decoder.bytesRead();
        const auto spent = [&] {
            return (framesPerCall > 0 && decodedNow >= framesPerCall)
                || (bytesPerCall > 0 && decoder.bytesRead() - bytesBefore >= bytesPerCall);
        };
        for (;;) {
            bool landing = false;
            if (!continueForward) {
                decoder.seek(*seekPoint);
                lastDecodeStart = decoder.keyFrameBefore(*seekPoint);
                hasLast = false;
                hasGiven = false;
                landing = true;
            }
            continueForward = false;
            for (;;) {
                MediaError failure;
                const AVFrame* frame = decoder.next(&failure);
                if (!frame) {
                    if (failure) {
                        error = failure;
                        return {};
                    }
                    // Past the end the last picture stays on screen; a later call must seek again.
                    lastDecodeStart.reset();
                    return hasLast ? picture(last.get(), lastTime) : Frame();
                }
                ++decoded;
                ++decodedNow;
                // The key frame a seek lands on is the one shown at or before the point, which the index's decoding
                // times may place at the next: where decoding starts is the first frame's.
                if (std::exchange(landing, false) && frame->pkt_dts != AV_NOPTS_VALUE)
                    lastDecodeStart = ff::toTime(frame->pkt_dts, decoder.stream()->time_base);
                const auto timing = frameTiming(frame, decoder.stream());
                if (!timing) {
                    if (spent())
                        return hasLast ? picture(last.get(), lastTime) : Frame();
                    continue;
                }
                const MediaTime start = timing->first;
                if (start <= from) {
                    remember(frame, start, timing->second);
                    if (spent())
                        return picture(last.get(), lastTime);
                    continue;
                }
                if (hasLast) {
                    // On screen from before `from` until this frame, which is kept for the next request.
                    Frame shown = picture(last.get(), lastTime);
                    av_frame_unref(given.get());
                    av_frame_ref(given.get(), last.get());
                    givenTime = lastTime;
                    hasGiven = true;
                    remember(frame, start, timing->second);
                    return shown;
                }
                remember(frame, start, timing->second);
                if (start <= to)
                    return picture(frame, start);
                // The key frame moved to shows after the span (frame reordering): start from an earlier one, unless
                // there is none (the movie's first picture) or the frames left to decode would not reach the span
                // from it (judged by this frame's length).
                seekPoint = lastDecodeStart ? decoder.keyFrameBefore(*lastDecodeStart - MediaTime::make(1, 1000000))
                                            : std::nullopt;
                const double frameSeconds = timing->second.seconds();
                const bool outOfReach = framesPerCall > 0 && seekPoint && frameSeconds > 0
                    && (from - *seekPoint).seconds() / frameSeconds > double(framesPerCall - decodedNow);
                if (!seekPoint || spent() || outOfReach)
                    return picture(frame, start);
                break;
            }
        }
    }
};

ThumbnailGenerator::ThumbnailGenerator(std::unique_ptr<Private> d) : d(std::move(d)) {}
ThumbnailGenerator::~ThumbnailGenerator() = default;

std::unique_ptr<ThumbnailGenerator> ThumbnailGenerator::open(const QString& path, MediaError* error, ReadOptions options)
{
    auto d = std::make_unique<Private>();
    const ff::Formats formats = options.allowGif ? ff::Formats::MoviesAndGif : ff::Formats::Movies;
    MediaError failure;
    {
        const ff::FormatPtr format = ff::openInput(path, formats, false, &failure);
        if (format)
            d->info = ff::movieInfo(format.get());
    }
    if (!failure && d->info.hasVideo)
        d->decoder.open(path, AVMEDIA_TYPE_VIDEO, formats, 1, &d->cancelled, &failure);   // one picture at a time: frame threads would decode ahead for nothing
    if (error)
        *error = failure;
    if (failure)
        return {};
    return std::unique_ptr<ThumbnailGenerator>(new ThumbnailGenerator(std::move(d)));
}

const MovieInfo& ThumbnailGenerator::info() const { return d->info; }

Frame ThumbnailGenerator::frameAt(MediaTime time, MediaTime before, MediaTime after)
{
    return d->frameAt(time, before, after);
}

void ThumbnailGenerator::limitDecoding(int framesPerCall, std::int64_t bytesPerCall, std::int64_t pixels)
{
    d->framesPerCall = std::max(0, framesPerCall);
    d->bytesPerCall = std::max<std::int64_t>(0, bytesPerCall);
    d->decoder.limitPictureArea(pixels);
}

std::int64_t ThumbnailGenerator::framesDecoded() const { return d->decoded; }

std::int64_t ThumbnailGenerator::bytesDecoded() const { return d->decoder.bytesRead(); }

MediaError ThumbnailGenerator::error() const { return d->error; }

}
