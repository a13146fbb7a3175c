#pragma once

#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QTransform>

#include <optional>

namespace media {

// What a movie file holds, read from its headers: the first video and the first audio track.
struct MovieInfo {
    MediaTime duration = MediaTime::zero();   // the longest track's end
    // The first video track's end as its header states it; invalid when the header does not say.
    MediaTime videoEnd = MediaTime::invalid();

    bool hasVideo = false;
    QSize naturalSize;              // stored size, before the display transform
    QTransform transform;           // the track's display transform, as stored in its header
    double nominalFrameRate = 0;    // samples per second over the track's duration
    std::int64_t videoFrameCount = 0;
    QString videoCodec;             // "h264"
    QString videoProfile;           // "Main", "High"; empty when unknown
    int videoLevel = 0;             // 41 for level 4.1
    std::int64_t videoBitRate = 0;  // bit/s over the track

    bool hasAudio = false;
    QString audioCodec;             // "aac"
    int sampleRate = 0;
    int channels = 0;
    std::int64_t audioBitRate = 0;
};

// A stored picture of a movie as players show it: turned by the linear part of the track's display transform (a
// quarter turn, a half turn or a mirror; the translation only keeps the picture in place). An identity transform,
// or a null picture, gives the picture itself.
QImage pictureAsShown(const QImage& stored, const QTransform& displayTransform);

// The largest picture side any movie is read at: no cine uses more, and a decoder's frame pool at the
// largest sizes a header may claim would take gigabytes. Larger movies are refused.
inline constexpr int kMaxPictureSide = 4096;

struct ReadOptions {
    bool allowGif = false;   // also accept animated GIFs (the movie demuxers are always accepted)
};

// Reads a movie's headers, decoding a few packets to learn codec details. Local files only.
std::optional<MovieInfo> probeMovie(const QString& path, MediaError* error = nullptr, ReadOptions options = {});
// The same from the headers alone, decoding nothing: their pictures' size is what they state, whatever it is.
std::optional<MovieInfo> readMovieHeaders(const QString& path, MediaError* error = nullptr, ReadOptions options = {});

// Whether a movie file is whole: it opens with its tracks' figures, and every packet its index lists is there
// in full (read without decoding, so a few megabytes take milliseconds). A file cut short fails with Corrupt.
MediaError checkMovieIsWhole(const QString& path);

}
