#pragma once

#include "platform/media/Frame.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieInfo.h"

#include <cstdint>
#include <memory>

namespace media {

// Single frames of a movie by time, for thumbnails and anchor frames. Frames come as stored (the display
// transform is not applied), at the movie's natural size. Asking for times in increasing order decodes the
// least. One thread at a time.
class ThumbnailGenerator {
public:
    static std::unique_ptr<ThumbnailGenerator> open(const QString& path, MediaError* error, ReadOptions options = {});
    ~ThumbnailGenerator();

    ThumbnailGenerator(const ThumbnailGenerator&) = delete;
    ThumbnailGenerator& operator=(const ThumbnailGenerator&) = delete;

    const MovieInfo& info() const;

    // A frame on screen at some moment of [time - before, time + after], timed at its presentation time:
    // a key frame in that span when there is one (the cheapest to decode), else the frame on screen at
    // time - before. With no tolerance, the frame on screen at `time`; past the end, the last frame.
    // Null when the movie has no frame or cannot be decoded (see error()).
    Frame frameAt(MediaTime time, MediaTime before = MediaTime::zero(), MediaTime after = MediaTime::zero());

    // Bounds what later calls decode, for movies whose cost must be known before they are read: a call of frameAt
    // decodes at most `framesPerCall` frames and about `bytesPerCall` bytes of them (0: no bound; it stops after the
    // frame that reaches it) and then gives the last one decoded, which shows before the time asked for; and the
    // decoder refuses pictures of more than `pixels` pixels (an error).
    void limitDecoding(int framesPerCall, std::int64_t bytesPerCall, std::int64_t pixels);
    // The frames decoded since the generator was opened, and the bytes of the movie's video handed to the decoder.
    std::int64_t framesDecoded() const;
    std::int64_t bytesDecoded() const;

    MediaError error() const;

private:
    struct Private;
    explicit ThumbnailGenerator(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

}
