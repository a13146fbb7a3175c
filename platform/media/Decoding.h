#pragma once

// Decoding pieces shared by the reader and the thumbnail generator; internal to platform/media.

#include "platform/media/FFmpeg.h"
#include "platform/media/Frame.h"
#include "platform/media/FramePool.h"

#include <QSize>
#include <QString>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace media {

MediaError cancelledError();

// A decoded frame's presentation time and how long it shows, on its stream's timeline.
std::optional<std::pair<MediaTime, MediaTime>> frameTiming(const AVFrame* frame, const AVStream* stream);

// Demuxes and decodes one stream of one file; the file's other streams are skipped unread.
class StreamDecoder {
public:
    // False without an error when the file has no stream of that type.
    bool open(const QString& path, AVMediaType type, ff::Formats formats, int threads,
              const std::atomic<bool>* cancelled, MediaError* error);

    const QString& path() const { return m_path; }
    const AVStream* stream() const { return m_stream; }

    // Pictures of more pixels than this are refused by the decoder (an error), whatever the headers said.
    void limitPictureArea(std::int64_t pixels);
    // The bytes of the stream handed to the decoder so far.
    std::int64_t bytesRead() const { return m_bytesRead; }
    // How many frames the stream may reorder: a frame shows at most this many frames after it is decoded. Known
    // once a frame has been decoded.
    int reorderedFrames() const { return m_codec ? std::max(0, m_codec->has_b_frames) : 0; }

    // Moves to the key frame at or before `time`.
    void seek(MediaTime time);
    // Where the key frame at or before `time` lies in decoding order, by the file's index; nothing when the
    // index has none.
    std::optional<MediaTime> keyFrameBefore(MediaTime time) const;

    // The next decoded frame (valid until the next call), or null at the end (error untouched) or after a
    // failure (error set). A file that ends before its index says is reported as truncated.
    AVFrame* next(MediaError* error);

private:
    bool wasReadToTheEnd() const;

    QString m_path;
    const std::atomic<bool>* m_cancelled = nullptr;
    ff::FormatPtr m_format;
    AVStream* m_stream = nullptr;
    ff::CodecPtr m_codec;
    ff::PacketPtr m_packet;
    ff::FramePtr m_frame;
    bool m_draining = false;
    std::int64_t m_lastDts = AV_NOPTS_VALUE;
    std::int64_t m_bytesRead = 0;
};

// Turns decoded pictures into pooled BGRA frames of a chosen size, straight into the frames' buffers.
class FrameConverter {
public:
    // An empty size keeps the picture's own size. Null when the pixels cannot be converted.
    Frame convert(const AVFrame* picture, QSize size);

private:
    ff::SwsPtr m_sws;
    AVPixelFormat m_format = AV_PIX_FMT_NONE;
    int m_width = 0, m_height = 0, m_outWidth = 0, m_outHeight = 0, m_colorspace = -1, m_range = -1;
    std::unique_ptr<FramePool> m_pool;
};

}
