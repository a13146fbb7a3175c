#pragma once

#include "platform/media/AudioMix.h"
#include "platform/media/Frame.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieAsset.h"
#include "platform/media/MovieInfo.h"
#include "platform/media/SampleBuffer.h"

#include <memory>
#include <optional>

namespace media {

struct ReaderOptions : ReadOptions {
    // Only what lies in this span of the asset's timeline is read; frames keep their timeline times.
    std::optional<MediaTimeRange> range;
    // Volume ramps applied to the sound on the asset's timeline.
    AudioMix audioMix;
    int decoderThreads = 0;   // 0: as many as libavcodec thinks useful
};

// Reads a movie asset once, front to back: the first video track as BGRA frames and the first audio track
// as 16-bit mono sound at 44,100 Hz. Video and sound are read independently (each has its own demuxer), so
// a caller may read all frames first and the sound afterwards. Frames come from a pool; drop them promptly.
// Movies are untrusted: only local files, read by the QuickTime/MPEG-4 demuxer (and the GIF one when
// allowed), so a playlist or a reference cannot reach other files or the network. One thread reads;
// cancel() may be called from any thread.
class MovieReader {
public:
    // Reads the first file's headers so that info() is ready; decodes nothing. Null with `error` set when
    // the file cannot be opened, is not a movie this reader accepts or holds neither video nor sound.
    static std::unique_ptr<MovieReader> open(const MovieAsset& asset, ReaderOptions options, MediaError* error);
    ~MovieReader();

    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    // The first file's tracks; the duration is the asset's.
    const MovieInfo& info() const;

    // The next frame, timed on the asset's timeline in increasing order; a null frame once the video has
    // ended, failed or been cancelled (see videoFinished() and error()).
    Frame readFrame();
    // The next run of sound, timed on the asset's timeline; nothing once the sound has ended, failed or been
    // cancelled, or when there is no sound.
    std::optional<SampleBuffer> readSamples();

    bool videoFinished() const;
    bool audioFinished() const;
    // The first failure; reads give nothing afterwards. Cancelling is an error of code Cancelled.
    MediaError error() const;

    // Stops both tracks for good; a read in progress on another thread returns promptly.
    void cancel();

private:
    struct Private;
    explicit MovieReader(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

}
