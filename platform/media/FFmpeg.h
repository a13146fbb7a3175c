#pragma once

// FFmpeg glue shared by the media adapters; nothing outside platform/media includes this header.

#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/MovieInfo.h"

#include <QString>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace media::ff {

struct FormatCloser { void operator()(AVFormatContext* c) const { avformat_close_input(&c); } };
struct CodecCloser { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct FrameFree { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct PacketFree { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct SwsFree { void operator()(SwsContext* c) const { sws_freeContext(c); } };
struct SwrFree { void operator()(SwrContext* c) const { swr_free(&c); } };

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;

inline FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }
inline PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }

// The largest single block FFmpeg may allocate, and the most samples a track may claim.
inline constexpr std::size_t kMaxFFmpegAllocation = std::size_t(128) << 20;
inline constexpr std::int64_t kMaxTrackSamples = 4'000'000;

// Sends FFmpeg's messages to the "kelmora.media" logging category and caps FFmpeg's allocations; called
// before FFmpeg is used.
void setUpLogging();

QString errorText(int averror);
MediaError error(MediaError::Code code, const QString& what, int averror = 0);

// Demuxers a movie may be read with. Outside files are untrusted: only these demuxers and only local files.
enum class Formats { Movies, MoviesAndGif };

// Opens a local file with the file protocol only, the given demuxers only and QuickTime references off.
// Stream parameters are complete when withStreamInfo is set (decodes a few packets); otherwise only the
// container's headers are read.
FormatPtr openInput(const QString& path, Formats formats, bool withStreamInfo, MediaError* error);

// The first stream of a type that is not an attached picture, or -1.
int firstStream(const AVFormatContext* format, AVMediaType type);

// Opens a decoder for a stream; threads > 1 uses that many frame threads, 0 lets libavcodec choose.
CodecPtr openDecoder(const AVStream* stream, int threads, MediaError* error);

// The figures of an opened movie's first video and audio tracks.
MovieInfo movieInfo(const AVFormatContext* format);
// A stream's end on its own timeline (start plus duration), or invalid when unknown.
MediaTime streamEnd(const AVStream* stream);

inline MediaTime toTime(std::int64_t pts, AVRational base)
{
    return MediaTime::make(pts * base.num, base.den).multipliedBy(1, 1);
}
std::int64_t toPts(MediaTime time, AVRational base);

// The track transform of a QuickTime display matrix (a b u / c d v / tx ty w; 16.16 and 2.30 fixed point).
QTransform transformFromDisplayMatrix(const std::int32_t* matrix);
void displayMatrixFromTransform(const QTransform& transform, std::int32_t* matrix);

}
