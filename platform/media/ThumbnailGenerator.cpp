#include "platform/media/ThumbnailGenerator.h"

#include "platform/media/Decoding.h"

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
    std::optional<MediaTime> lastDecodeStart;   // the key frame the decoder last moved to

    Frame picture(const AVFrame* frame, MediaTime time)
    {
        Frame out = converter.convert(frame, info.naturalSize);
        if (out.isNull())
            error = MediaError::make(MediaError::Unsupported, QStringLiteral("cannot convert the movie's pixels"));
        out.setTime(time);
        return out;
    }

    void remember(const AVFrame* frame, MediaTime start)
    {
        av_frame_unref(last.get());
        av_frame_ref(last.get(), const_cast<AVFrame*>(frame));
        lastTime = start;
        hasLast = true;
    }

    Frame frameAt(MediaTime time, MediaTime before, MediaTime after)
    {
        if (error || !info.hasVideo)
            return {};
        const MediaTime from = time - before;
        const MediaTime to = time + after;

        // Decoding on from where the decoder stands beats seeking when no later key frame precedes the span.
        std::optional<MediaTime> seekPoint = to;
        const std::optional<MediaTime> key = decoder.keyFrameBefore(to);
        bool continueForward = hasLast && lastTime < from && lastDecodeStart && key && *key <= *lastDecodeStart;
        for (;;) {
            if (!continueForward) {
                decoder.seek(*seekPoint);
                lastDecodeStart = decoder.keyFrameBefore(*seekPoint);
                hasLast = false;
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
                const auto timing = frameTiming(frame, decoder.stream());
                if (!timing)
                    continue;
                const MediaTime start = timing->first;
                if (start <= from) {
                    remember(frame, start);
                    continue;
                }
                if (hasLast) {
                    // On screen from before `from` until this frame, which is kept for the next request.
                    Frame shown = picture(last.get(), lastTime);
                    remember(frame, start);
                    return shown;
                }
                remember(frame, start);
                if (start <= to)
                    return picture(frame, start);
                // The key frame moved to shows after the span (frame reordering): start from an earlier one.
                seekPoint = lastDecodeStart ? decoder.keyFrameBefore(*lastDecodeStart - MediaTime::make(1, 1000000))
                                            : std::nullopt;
                if (!seekPoint)
                    return picture(frame, start);   // nothing earlier: the movie's first picture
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

MediaError ThumbnailGenerator::error() const { return d->error; }

}
