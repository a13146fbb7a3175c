/*
 * Wraps FFmpeg's setup, opening and decoding calls so the media adapters get a demuxer or decoder
 * that has already passed the size and format limits, or a MediaError saying why not. openInput
 * calls setUpLogging first, so the log callback and allocation cap are in place before any demuxer
 * runs. It then limits protocols and demuxers, refuses tracks that claim too many samples and,
 * when asked, checks that the video decodes. openDecoder applies the picture-size limits to a
 * stream picked with firstStream. The rest converts between MediaTime and stream ticks, and
 * between QuickTime display matrices and QTransform.
 */
#include "platform/media/FFmpeg.h"

#include <QFile>
#include <QFileInfo>

#include <QLoggingCategory>

#include <cmath>
#include <cstdarg>
#include <mutex>

// Only warnings and above are enabled by default, so logMessage returns early unless debug output
// for this category is switched on.
Q_LOGGING_CATEGORY(lcMedia, "kelmora.media", QtWarningMsg)

namespace media::ff {

namespace {

// FFmpeg's own messages go to the media logging category (debug level): every failure they describe
// also reaches the caller as a MediaError.
void logMessage(void* context, int level, const char* format, va_list arguments)
{
    // FFmpeg levels grow less severe as the number rises, so anything chattier than a warning is
    // dropped; the category check also saves the formatting work when nobody is listening.
    if (level > AV_LOG_WARNING || !lcMedia().isDebugEnabled())
        return;
    char line[1024];
    // A prefix of 1 asks for the context's name in front of the message; it starts at 1 on each
    // call because no line state is kept between messages.
    int prefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
    // trimmed drops the newline FFmpeg ends its lines with; a message longer than the buffer
    // arrives cut short.
    qCDebug(lcMedia).noquote() << QString::fromUtf8(line).trimmed();
}

}

void setUpLogging()
{
    // call_once lets every entry point, on any thread, call this freely; only the first call
    // installs the callback and the cap.
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_callback(logMessage);
        // No single block FFmpeg allocates for us needs more (the largest picture is 64 MB): a tiny file whose
        // headers claim millions of samples would otherwise make the demuxer build an index of gigabytes.
        av_max_alloc(kMaxFFmpegAllocation);
    });
}

QString errorText(int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return QString::fromUtf8(text);
}

MediaError error(MediaError::Code code, const QString& what, int averror)
{
    // Without an FFmpeg code the text stands alone; with one, FFmpeg's own description follows
    // after a colon.
    return MediaError::make(code, averror ? QStringLiteral("%1: %2").arg(what, errorText(averror)) : what);
}

FormatPtr openInput(const QString& path, Formats formats, bool withStreamInfo, MediaError* error)
{
    setUpLogging();
    const QFileInfo info(path);
    // Checked before FFmpeg sees the path, so a missing or unreadable file reports OpenFailed
    // rather than a demuxer error.
    if (!info.isFile() || !info.isReadable()) {
        *error = ff::error(MediaError::OpenFailed, QStringLiteral("cannot read the movie file"));
        return {};
    }

    AVDictionary* options = nullptr;
    // With only the file protocol allowed, nothing in a movie can make FFmpeg open a network or
    // other URL.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist",
                formats == Formats::MoviesAndGif ? "mov,mp4,m4a,3gp,3g2,mj2,gif" : "mov,mp4,m4a,3gp,3g2,mj2", 0);
    av_dict_set(&options, "enable_drefs", "0", 0);       // never follow a reference to another file
    // Keeps the QuickTime demuxer from opening references by absolute path as well.
    av_dict_set(&options, "use_absolute_path", "0", 0);
    // What probing may read and work out, whatever the file's headers say.
    av_dict_set(&options, "probesize", "5000000", 0);
    av_dict_set(&options, "analyzeduration", "5000000", 0);
    // Skips estimating durations from packet timestamps, which would read further into the file.
    av_dict_set(&options, "skip_estimate_duration_from_pts", "1", 0);

    AVFormatContext* raw = nullptr;
    // "file:" keeps a path that contains a colon from naming another protocol.
    const QByteArray url = "file:" + QFile::encodeName(info.absoluteFilePath());
    const int opened = avformat_open_input(&raw, url.constData(), nullptr, &options);
    // Freed before the result is checked, since avformat_open_input leaves unused options in the
    // dictionary either way.
    av_dict_free(&options);
    if (opened < 0) {
        *error = opened == AVERROR(EINVAL) || opened == AVERROR_INVALIDDATA || opened == AVERROR_DEMUXER_NOT_FOUND
            ? ff::error(MediaError::NotAllowed, QStringLiteral("not a QuickTime or MPEG-4 movie"), opened)
            : ff::error(MediaError::OpenFailed, QStringLiteral("cannot open the movie"), opened);
        return {};
    }
    // From here on FormatPtr owns the context, so every early return closes it.
    FormatPtr format(raw);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        // nb_frames comes from the container's headers, so a track claiming too many samples is
        // refused before any decoding starts.
        if (format->streams[i]->nb_frames > kMaxTrackSamples) {
            *error = ff::error(MediaError::NotAllowed, QStringLiteral("a track claims %1 samples, more than %2")
                                                           .arg(format->streams[i]->nb_frames)
                                                           .arg(kMaxTrackSamples));
            return {};
        }
    }
    // Without stream info only the headers are read, which is how MovieAsset::duration probes a
    // file.
    if (withStreamInfo) {
        if (const int found = avformat_find_stream_info(format.get(), nullptr); found < 0) {
            *error = ff::error(MediaError::Corrupt, QStringLiteral("cannot read the movie's tracks"), found);
            return {};
        }
        // Finding the stream figures decodes the first pictures: a video track none of which decode is refused.
        if (const int video = firstStream(format.get(), AVMEDIA_TYPE_VIDEO);
            video >= 0 && format->streams[video]->codecpar->format < 0) {
            *error = ff::error(MediaError::Corrupt, QStringLiteral("the movie's video decodes no picture"));
            return {};
        }
    }
    return format;
}

int firstStream(const AVFormatContext* format, AVMediaType type)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        // Attached pictures, such as cover art stored as a video stream, are skipped so a cover
        // never stands in for the movie's video.
        if (stream->codecpar->codec_type == type && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

CodecPtr openDecoder(const AVStream* stream, int threads, MediaError* error)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        *error = ff::error(MediaError::Unsupported, QStringLiteral("no decoder for %1")
                                                        .arg(QLatin1String(avcodec_get_name(stream->codecpar->codec_id))));
        return {};
    }
    const AVCodecParameters* parameters = stream->codecpar;
    // Checked against the headers' size before anything is allocated; max_pixels below catches
    // pictures that grow later.
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO
        && (parameters->width > kMaxPictureSide || parameters->height > kMaxPictureSide)) {
        *error = ff::error(MediaError::NotAllowed, QStringLiteral("the picture of %1 x %2 is larger than %3 x %3")
                                                       .arg(parameters->width)
                                                       .arg(parameters->height)
                                                       .arg(kMaxPictureSide));
        return {};
    }
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) {
        *error = ff::error(MediaError::Unsupported, QStringLiteral("cannot set up the decoder"));
        return {};
    }
    // The decoder then reports timestamps in the stream's own ticks.
    context->pkt_timebase = stream->time_base;
    // A stream whose pictures grow past the headers' size mid-way is refused by the decoder itself.
    context->max_pixels = std::int64_t(kMaxPictureSide) * kMaxPictureSide;
    context->thread_count = threads;
    // Both frame and slice threading are allowed; libavcodec uses whichever the codec supports.
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (const int opened = avcodec_open2(context.get(), codec, nullptr); opened < 0) {
        *error = ff::error(MediaError::Unsupported, QStringLiteral("cannot open the decoder"), opened);
        return {};
    }
    return context;
}

std::int64_t toPts(MediaTime time, AVRational base)
{
    if (!time.isValid())
        return AV_NOPTS_VALUE;
    // Rounds to the nearest tick, halves away from zero; PASS_MINMAX lets INT64_MIN and INT64_MAX
    // through unchanged. For example, 1/3 s on a base of 1/90000 is 30000 ticks, and 1/7 s gives
    // 12857.14, rounded to 12857.
    return av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, base,
                            AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

QTransform transformFromDisplayMatrix(const std::int32_t* matrix)
{
    // Entries are 16.16 fixed point, with 65536 standing for 1.0; u, v and w (entries 2, 5 and 8)
    // are not read, so the result is affine.
    const auto fixed16 = [](std::int32_t v) { return double(v) / 65536.0; };
    return QTransform(fixed16(matrix[0]), fixed16(matrix[1]), fixed16(matrix[3]), fixed16(matrix[4]),
                      fixed16(matrix[6]), fixed16(matrix[7]));
}

void displayMatrixFromTransform(const QTransform& transform, std::int32_t* matrix)
{
    // Rounds to the nearest 1/65536; for example, 0.5 becomes 32768.
    const auto fixed16 = [](double v) { return std::int32_t(std::lround(v * 65536.0)); };
    matrix[0] = fixed16(transform.m11());
    matrix[1] = fixed16(transform.m12());
    matrix[2] = 0;
    matrix[3] = fixed16(transform.m21());
    matrix[4] = fixed16(transform.m22());
    matrix[5] = 0;
    matrix[6] = fixed16(transform.dx());
    matrix[7] = fixed16(transform.dy());
    // w is 2.30 fixed point, so 1 << 30 is 1.0; u and v are zero because a QTransform built here
    // is affine.
    matrix[8] = 1 << 30;
}

}
