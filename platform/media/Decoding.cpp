/*
 * Reads one stream of a media file through FFmpeg and turns its pictures into BGRA frames.
 * StreamDecoder opens the file, discards the other streams and decodes packets into frames,
 * checking for cancellation and spotting files cut short against the stream's index. frameTiming
 * gives each decoded frame a start and a duration. FrameConverter scales pictures into pooled
 * frames and rebuilds its scaler only when the input or output changes. Calls go open, then an
 * optional limitPictureArea, then next repeatedly, with seek resetting the decoding state between
 * runs.
 */
#include "platform/media/Decoding.h"

#include <algorithm>

namespace media {

MediaError cancelledError()
{
    return MediaError::make(MediaError::Cancelled, QStringLiteral("reading was cancelled"));
}

std::optional<std::pair<MediaTime, MediaTime>> frameTiming(const AVFrame* frame, const AVStream* stream)
{
    // Prefers FFmpeg's best-effort timestamp and falls back to pts; a frame with neither has no
    // timing.
    const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (pts == AV_NOPTS_VALUE)
        return std::nullopt;
    MediaTime duration = ff::toTime(frame->pkt_duration, stream->time_base);
    // Without a packet duration, audio lasts samples over rate, for example 1024/44,100 s ≈ 23 ms.
    // Video lasts one frame at the average rate, or at 30 fps when that rate is unknown.
    if (frame->pkt_duration <= 0) {
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && frame->sample_rate > 0) {
            duration = MediaTime::make(frame->nb_samples, frame->sample_rate);
        } else {
            const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : AVRational{30, 1};
            duration = MediaTime::make(rate.den, rate.num);
        }
    }
    return std::pair{ff::toTime(pts, stream->time_base), duration};
}

bool StreamDecoder::open(const QString& path, AVMediaType type, ff::Formats formats, int threads,
                         const std::atomic<bool>* cancelled, MediaError* error)
{
    m_path = path;
    m_cancelled = cancelled;
    m_format = ff::openInput(path, formats, false, error);
    if (!m_format)
        return false;
    const int index = ff::firstStream(m_format.get(), type);
    if (index < 0)
        return false;
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        m_format->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    m_stream = m_format->streams[index];
    m_codec = ff::openDecoder(m_stream, threads, error);
    m_packet = ff::makePacket();
    m_frame = ff::makeFrame();
    return m_codec != nullptr;
}

void StreamDecoder::limitPictureArea(std::int64_t pixels)
{
    // Read when the decoder meets a picture's size, so it holds for every picture after this call.
    if (m_codec && pixels > 0)
        m_codec->max_pixels = std::min(m_codec->max_pixels, pixels);
}

void StreamDecoder::seek(MediaTime time)
{
    const std::int64_t target = ff::toPts(time, m_stream->time_base);
    // Seeks to the key frame at or before the target, and falls back to the start of the stream
    // when that fails. The flush drops frames from before the seek, and the truncation check
    // starts over.
    if (av_seek_frame(m_format.get(), m_stream->index, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(m_format.get(), m_stream->index, INT64_MIN, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(m_codec.get());
    m_draining = false;
    m_lastDts = AV_NOPTS_VALUE;
}

std::optional<MediaTime> StreamDecoder::keyFrameBefore(MediaTime time) const
{
    // The library call takes a non-const stream; it only searches the index.
    auto* stream = const_cast<AVStream*>(m_stream);
    const int index = av_index_search_timestamp(stream, ff::toPts(time, m_stream->time_base), AVSEEK_FLAG_BACKWARD);
    if (index < 0)
        return std::nullopt;
    return ff::toTime(avformat_index_get_entry(stream, index)->timestamp, m_stream->time_base);
}

// error and m_cancelled must both be valid, since failures dereference them. The end of the stream
// returns null with error untouched.
AVFrame* StreamDecoder::next(MediaError* error)
{
    for (;;) {
        int result = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (result >= 0)
            return m_frame.get();
        if (result == AVERROR_EOF)
            return nullptr;
        if (result != AVERROR(EAGAIN)) {
            *error = ff::error(MediaError::Corrupt, QStringLiteral("cannot decode the movie"), result);
            return nullptr;
        }
        // Cancellation is checked only when the decoder needs more input, so frames it has already
        // decoded still come out.
        if (m_cancelled->load()) {
            *error = cancelledError();
            return nullptr;
        }
        // After the flush packet, EAGAIN means nothing is left.
        if (m_draining)
            return nullptr;
        result = av_read_frame(m_format.get(), m_packet.get());
        if (result == AVERROR_EOF) {
            // A file is reported truncated unless reading reached the index's last entry.
            // Otherwise a null packet starts draining, so the frames still buffered in the decoder
            // come out.
            if (!wasReadToTheEnd()) {
                *error = MediaError::make(MediaError::Corrupt, QStringLiteral("the movie is truncated"));
                return nullptr;
            }
            m_draining = true;
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (result < 0) {
            *error = ff::error(MediaError::Corrupt, QStringLiteral("cannot read the movie"), result);
            return nullptr;
        }
        if (m_packet->stream_index != m_stream->index) {
            av_packet_unref(m_packet.get());
            continue;
        }
        if (m_packet->flags & AV_PKT_FLAG_CORRUPT) {
            av_packet_unref(m_packet.get());
            *error = MediaError::make(MediaError::Corrupt, QStringLiteral("the movie is damaged or truncated"));
            return nullptr;
        }
        if (m_packet->dts != AV_NOPTS_VALUE)
            m_lastDts = m_lastDts == AV_NOPTS_VALUE ? m_packet->dts : std::max(m_lastDts, m_packet->dts);
        // Counts only this stream's packets.
        m_bytesRead += m_packet->size;
        result = avcodec_send_packet(m_codec.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        if (result < 0 && result != AVERROR(EAGAIN)) {
            *error = ff::error(MediaError::Corrupt, QStringLiteral("cannot decode the movie"), result);
            return nullptr;
        }
    }
}

// A file cut short ends before the last sample its index promises.
bool StreamDecoder::wasReadToTheEnd() const
{
    const int entries = avformat_index_get_entries_count(m_stream);
    // A stream without an index counts as complete.
    if (entries <= 0)
        return true;
    const AVIndexEntry* last = avformat_index_get_entry(const_cast<AVStream*>(m_stream), entries - 1);
    // For example, with a last index entry at 90,000 and a highest dts read of 87,000, the file
    // counts as truncated.
    return m_lastDts != AV_NOPTS_VALUE && m_lastDts >= last->timestamp;
}

Frame FrameConverter::convert(const AVFrame* picture, QSize size)
{
    if (picture->width > kMaxPictureSide || picture->height > kMaxPictureSide || size.width() > kMaxPictureSide
        || size.height() > kMaxPictureSide)
        return {};
    // Each axis falls back to the source size when the requested size on that axis is zero or
    // negative.
    const int width = size.width() > 0 ? size.width() : picture->width;
    const int height = size.height() > 0 ? size.height() : picture->height;
    if (!m_pool || m_pool->width() != width || m_pool->height() != height)
        m_pool = std::make_unique<FramePool>(width, height);
    const auto format = AVPixelFormat(picture->format);
    // The members below record what the scaler was built for; any difference rebuilds it.
    if (!m_sws || format != m_format || picture->width != m_width || picture->height != m_height || width != m_outWidth
        || height != m_outHeight || picture->colorspace != m_colorspace || picture->color_range != m_range) {
        // Same-size conversions take swscale's unscaled paths; the filter only matters when sizes differ.
        m_sws.reset(sws_getContext(picture->width, picture->height, format, width, height, AV_PIX_FMT_BGRA,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!m_sws)
            return {};
        // An unspecified colorspace uses swscale's default, and the source counts as full range
        // only when it is JPEG range. Output is full range with default coefficients. Brightness
        // is 0, and contrast and saturation are 1.0 in 16.16 fixed point.
        const int colorspace = picture->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : picture->colorspace;
        sws_setColorspaceDetails(m_sws.get(), sws_getCoefficients(colorspace), picture->color_range == AVCOL_RANGE_JPEG,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        m_format = format;
        m_width = picture->width;
        m_height = picture->height;
        m_outWidth = width;
        m_outHeight = height;
        m_colorspace = picture->colorspace;
        m_range = picture->color_range;
    }
    Frame out = m_pool->acquire();
    // An empty pool frame gives a null result.
    if (out.isNull())
        return {};
    std::uint8_t* planes[4] = {out.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {out.stride(), 0, 0, 0};
    sws_scale(m_sws.get(), picture->data, picture->linesize, 0, picture->height, planes, strides);
    return out;
}

}
