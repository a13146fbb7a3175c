#pragma once

#include "platform/media/MediaTime.h"

#include <QString>

#include <memory>
#include <vector>

namespace media {

// A stretch of a movie file placed on an asset's timeline: the file's `source` range shows from `start` on.
struct MovieSegment {
    QString path;
    MediaTimeRange source;
    MediaTime start;

    MediaTime end() const { return start + source.duration; }
};

// A movie to read or export: one file, or a composition of ranges of files laid out on one timeline (an
// empty composition holds nothing). A value: copies are independent, and the file's duration is looked up
// once and shared by the copies.
class MovieAsset {
public:
    MovieAsset() = default;
    static MovieAsset file(const QString& path);
    // A composition holding `range` of `asset` from time zero: a trim.
    static MovieAsset timeRange(const MovieAsset& asset, MediaTimeRange range);
    // A composition of whole files one after another.
    static MovieAsset sequence(const std::vector<QString>& paths);

    bool isFile() const { return m_file != nullptr; }
    // The file of a file asset, else the first segment's file; empty for an empty composition.
    QString path() const;

    // The segments on the timeline; a file asset is one segment of the whole file (empty when unreadable).
    std::vector<MovieSegment> segments() const;
    // The end of the timeline; zero for an empty composition or an unreadable file.
    MediaTime duration() const;

    // Inserts `range` of `asset` at `at` and moves what lay at or after `at` later by the range's length.
    // False, changing nothing, when the range holds nothing of the asset. Makes a file asset a composition.
    bool insertTimeRange(MediaTimeRange range, const MovieAsset& asset, MediaTime at);
    // Removes `range` from the timeline and moves what followed it earlier.
    void removeTimeRange(MediaTimeRange range);

private:
    struct FileState;
    std::shared_ptr<FileState> m_file;
    std::vector<MovieSegment> m_segments;   // ordered by start, not overlapping
};

}
