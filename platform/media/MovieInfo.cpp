/*
 * Turns FFmpeg's view of an opened movie into MovieInfo and checks files for truncation. movieInfo
 * takes the duration from the latest stated stream end and fills in the video and audio details
 * from the first stream of each kind. probeMovie and readMovieHeaders differ only in the decoding
 * flag they pass to ff::openInput. checkMovieIsWhole reads every packet without decoding and
 * compares each stream's packet count with the count its header lists.
 */
#include "platform/media/MovieInfo.h"

#include "platform/media/FFmpeg.h"

#include <climits>
#include <vector>

namespace media {

QImage pictureAsShown(const QImage& stored, const QTransform& displayTransform)
{
    // Keeps only the linear part; the translation is zeroed, so only the picture's orientation
    // changes.
    const QTransform turn(displayTransform.m11(), displayTransform.m12(), displayTransform.m21(), displayTransform.m22(),
                          0, 0);
    return turn.isIdentity() || stored.isNull() ? stored : stored.transformed(turn);
}

namespace ff {

// The stream's end on the file's timeline: start plus duration, in the stream's time base, with an
// unknown start taken as zero. Example: at time base 1/1000, a start of 500 and a duration of
// 10000 end at 10.5 s. An unknown or non-positive duration gives an invalid time.
MediaTime streamEnd(const AVStream* stream)
{
    if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
        return MediaTime::invalid();
    const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    return toTime(start + stream->duration, stream->time_base);
}

// The track's samples per second over its duration. FFmpeg's average rate of a QuickTime track spans its decode
// times, which start before zero when the encoder reorders frames: for frames shown at uneven intervals (a photo
// held for a second, then a quick dissolve) that span is longer than the track by up to a held frame's time, and
// the rate comes out too low. The stored sample count over the track's own duration is what the track shows.
static double nominalFrameRate(const AVStream* stream)
{
    AVRational rate{0, 1};
    // Frames per unit of duration, reduced to a fraction. Example: 300 frames over a duration of
    // 10000 at time base 1/1000 gives 300000/10000, reduced to 30/1.
    if (stream->nb_frames > 0 && stream->duration > 0 && stream->duration != AV_NOPTS_VALUE
        && stream->time_base.num > 0 && stream->time_base.den > 0)
        av_reduce(&rate.num, &rate.den, stream->nb_frames * std::int64_t(stream->time_base.den),
                  stream->duration * std::int64_t(stream->time_base.num), INT_MAX);
    // Falls back to FFmpeg's average rate, then its real base rate, and finally to zero when none
    // of them is positive.
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
}

MovieInfo movieInfo(const AVFormatContext* format)
{
    MovieInfo info;
    MediaTime end = MediaTime::zero();
    // The duration is the latest valid end among all streams, not only video and audio.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const MediaTime streamEnd = ff::streamEnd(format->streams[i]);
        if (streamEnd.isValid() && streamEnd > end)
            end = streamEnd;
    }
    // The container's duration is used only when no stream states an end.
    if (end == MediaTime::zero() && format->duration > 0)
        end = MediaTime::make(format->duration, AV_TIME_BASE).multipliedBy(1, 1);
    info.duration = end;

    if (const int index = firstStream(format, AVMEDIA_TYPE_VIDEO); index >= 0) {
        const AVStream* stream = format->streams[index];
        const AVCodecParameters* par = stream->codecpar;
        info.hasVideo = true;
        info.videoEnd = streamEnd(stream);
        info.naturalSize = QSize(par->width, par->height);
        size_t size = 0;
        // The display matrix needs nine 32-bit entries; side data that is missing or shorter
        // leaves the transform as the identity.
        if (const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
            matrix && size >= 9 * sizeof(std::int32_t))
            info.transform = transformFromDisplayMatrix(reinterpret_cast<const std::int32_t*>(matrix));
        info.nominalFrameRate = nominalFrameRate(stream);
        info.videoFrameCount = stream->nb_frames;
        // With no stored count, the count is estimated from the track's end and the rate, rounded
        // to the nearest frame. Example: 10 s at 29.97 fps gives 299.7, rounded to 300.
        if (info.videoFrameCount <= 0) {
            const MediaTime trackEnd = streamEnd(stream);
            info.videoFrameCount = std::int64_t(trackEnd.seconds() * info.nominalFrameRate + 0.5);
        }
        info.videoCodec = QLatin1String(avcodec_get_name(par->codec_id));
        if (const char* profile = avcodec_profile_name(par->codec_id, par->profile))
            info.videoProfile = QLatin1String(profile);
        // Non-positive levels are stored as 0, meaning unknown.
        info.videoLevel = par->level > 0 ? par->level : 0;
        info.videoBitRate = par->bit_rate;
    }
    if (const int index = firstStream(format, AVMEDIA_TYPE_AUDIO); index >= 0) {
        const AVCodecParameters* par = format->streams[index]->codecpar;
        info.hasAudio = true;
        info.audioCodec = QLatin1String(avcodec_get_name(par->codec_id));
        info.sampleRate = par->sample_rate;
        info.channels = par->ch_layout.nb_channels;
        info.audioBitRate = par->bit_rate;
    }
    return info;
}

}

namespace {

std::optional<MovieInfo> readInfo(const QString& path, MediaError* error, ReadOptions options, bool decoding)
{
    MediaError failure;
    const ff::FormatPtr format = ff::openInput(
        path, options.allowGif ? ff::Formats::MoviesAndGif : ff::Formats::Movies, decoding, &failure);
    // The error is written on success as well, so a caller's earlier error is overwritten.
    if (error)
        *error = failure;
    if (!format)
        return std::nullopt;
    return ff::movieInfo(format.get());
}

}

std::optional<MovieInfo> probeMovie(const QString& path, MediaError* error, ReadOptions options)
{
    return readInfo(path, error, options, true);
}

std::optional<MovieInfo> readMovieHeaders(const QString& path, MediaError* error, ReadOptions options)
{
    return readInfo(path, error, options, false);
}

MediaError checkMovieIsWhole(const QString& path)
{
    MediaError failure;
    const ff::FormatPtr format = ff::openInput(path, ff::Formats::Movies, true, &failure);
    if (!format)
        return failure;
    // One packet counter per stream, indexed by stream_index. The bounds check below skips packets
    // whose index has no stream.
    std::vector<std::int64_t> packets(format->nb_streams, 0);
    const ff::PacketPtr packet = ff::makePacket();
    int read = 0;
    while ((read = av_read_frame(format.get(), packet.get())) >= 0) {
        // The corrupt flag is read before the packet is unreferenced. Reading stops at the first
        // flagged packet, after it has been counted.
        const bool cut = packet->flags & AV_PKT_FLAG_CORRUPT;
        if (packet->stream_index >= 0 && std::size_t(packet->stream_index) < packets.size())
            ++packets[std::size_t(packet->stream_index)];
        av_packet_unref(packet.get());
        if (cut)
            return ff::error(MediaError::Corrupt, QStringLiteral("the movie's data is cut short"));
    }
    // The loop ends on any negative result; only end-of-file means the file was read to its end.
    if (read != AVERROR_EOF)
        return ff::error(MediaError::Corrupt, QStringLiteral("the movie cannot be read to its end"), read);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const std::int64_t listed = format->streams[i]->nb_frames;
        // Streams that list no count are not checked. Example: a track that lists 300 samples but
        // yields 250 packets fails with "ends after 250 of the 300".
        if (listed > 0 && packets[i] < listed)
            return ff::error(MediaError::Corrupt, QStringLiteral("the movie ends after %1 of the %2 samples of a track")
                                                      .arg(packets[i])
                                                      .arg(listed));
    }
    return {};
}

}
