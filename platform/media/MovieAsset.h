#pragma once

#include "platform/media/MediaTime.h"

#include <QString>

#include <memory>
#include <vector>

namespace media {

// A movie file held open by the process (MovieAsset::heldFile); closed once nothing refers to it.
class HeldFile;

// A stretch of a movie file placed on an asset's timeline: the file's `source` range shows from `start` on.
struct MovieSegment {
    QString path;
    MediaTimeRange source;
    MediaTime start;
    std::shared_ptr<const HeldFile> held;   // the file itself, when the asset holds it open

    MediaTime end() const { return start + source.duration; }
    // Where the file is opened for reading: the held file, else the path.
    QString readPath() const;
};

// A movie to read or export: one file, or a composition of ranges of files laid out on one timeline (an
// empty composition holds nothing). A value: copies are independent, and the file's duration is looked up
// once and shared by the copies.
class MovieAsset {
public:
    MovieAsset() = default;
    static MovieAsset file(const QString& path);
    // A file asset that holds its file open while it, or anything made of it (compositions, readers, player items),
    // lives: it reads the movie it was made of even once the file is deleted or another file takes its name, as a
    // player keeps playing a movie that is replaced under it. A file that cannot be opened gives a plain file asset.
    static MovieAsset heldFile(const QString& path);
    // A composition holding `range` of `asset` from time zero: a trim.
    static MovieAsset timeRange(const MovieAsset& asset, MediaTimeRange range);
    // A composition of whole files one after another.
    static MovieAsset sequence(const std::vector<QString>& paths);

    bool isFile() const { return m_file != nullptr; }
    // The file of a file asset, else the first segment's file; empty for an empty composition.
    QString path() const;
    // Where that file is opened for reading (MovieSegment::readPath), and the held file of a held file asset.
    QString readPath() const;
    std::shared_ptr<const HeldFile> held() const;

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
