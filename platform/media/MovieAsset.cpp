/*
 * Models a movie either as one whole file or as a timeline of segments, each mapping a span of a
 * file's own timeline to a start on the asset's timeline. A whole-file asset reads its duration
 * once, from the container headers, when first asked. An edit first turns it into its single
 * segment and then keeps an explicit list. insertTimeRange and removeTimeRange cut segments at the
 * edit point with clipped, shift the later pieces and keep the list ordered by start. A held file
 * keeps a descriptor open, so readers reopen the same file through /proc even if its name changes.
 */
#include "platform/media/MovieAsset.h"

#include "platform/media/FFmpeg.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace media {

// The process's own descriptor of an open file. Opening its /proc name opens that file again, with a read position
// of its own, whatever has become of the file's name since.
class HeldFile {
public:
    // Takes ownership of the descriptor; the destructor closes it.
    explicit HeldFile(int descriptor) : m_descriptor(descriptor) {}
    ~HeldFile() { ::close(m_descriptor); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Usable only while this object lives, since its destructor closes the descriptor.
    QString readPath() const { return QStringLiteral("/proc/self/fd/%1").arg(m_descriptor); }

private:
    int m_descriptor;
};

// Shared by copies of a whole-file asset, so the one-time probe and its duration are shared as
// well.
struct MovieAsset::FileState {
    QString path;
    std::shared_ptr<const HeldFile> held;
    std::once_flag probed;
    // Stays zero when the probe fails, and segments() then returns nothing.
    MediaTime duration = MediaTime::zero();
};

QString MovieSegment::readPath() const { return held ? held->readPath() : path; }

namespace {

// The part of `segment` that lies within [from, to) of the timeline, or nothing.
std::optional<MovieSegment> clipped(const MovieSegment& segment, MediaTime from, MediaTime to)
{
    // A segment at 2 s lasting 5 s, drawn from source time 10 s and clipped to [4, 6), starts at
    // 4, lasts 2 and reads from source time 12.
    const MediaTime start = std::max(segment.start, from);
    const MediaTime end = std::min(segment.end(), to);
    if (end <= start)
        return std::nullopt;
    return MovieSegment{segment.path, {segment.source.start + (start - segment.start), end - start}, start, segment.held};
}

}

MovieAsset MovieAsset::file(const QString& path)
{
    MovieAsset asset;
    asset.m_file = std::make_shared<FileState>();
    asset.m_file->path = path;
    return asset;
}

MovieAsset MovieAsset::heldFile(const QString& path)
{
    MovieAsset asset = file(path);
    // If the open fails, the asset still works by path, without a held descriptor; O_CLOEXEC keeps
    // the descriptor out of child processes.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0)
        asset.m_file->held = std::make_shared<const HeldFile>(descriptor);
    return asset;
}

MovieAsset MovieAsset::timeRange(const MovieAsset& asset, MediaTimeRange range)
{
    MovieAsset composition;
    composition.insertTimeRange(range, asset, MediaTime::zero());
    return composition;
}

MovieAsset MovieAsset::sequence(const std::vector<QString>& paths)
{
    MovieAsset composition;
    for (const QString& path : paths) {
        const MovieAsset part = file(path);
        // Each file is appended at the current end; a file whose duration cannot be read has zero
        // length and adds nothing, since insertTimeRange refuses empty ranges.
        composition.insertTimeRange({MediaTime::zero(), part.duration()}, part, composition.duration());
    }
    return composition;
}

QString MovieAsset::path() const
{
    if (m_file)
        return m_file->path;
    return m_segments.empty() ? QString() : m_segments.front().path;
}

QString MovieAsset::readPath() const
{
    if (m_file)
        return m_file->held ? m_file->held->readPath() : m_file->path;
    return m_segments.empty() ? QString() : m_segments.front().readPath();
}

std::shared_ptr<const HeldFile> MovieAsset::held() const { return m_file ? m_file->held : nullptr; }

MediaTime MovieAsset::duration() const
{
    if (m_file) {
        // Probes once even with concurrent callers on copies of the asset, reading only the
        // headers and only with the movie demuxers, not GIF.
        std::call_once(m_file->probed, [this] {
            MediaError error;
            if (const ff::FormatPtr format = ff::openInput(readPath(), ff::Formats::Movies, false, &error))
                m_file->duration = ff::movieInfo(format.get()).duration;
        });
        return m_file->duration;
    }
    // The composition's length is the end of its last segment, since the list is kept ordered by
    // start.
    return m_segments.empty() ? MediaTime::zero() : m_segments.back().end();
}

std::vector<MovieSegment> MovieAsset::segments() const
{
    if (!m_file)
        return m_segments;
    const MediaTime length = duration();
    if (length <= MediaTime::zero())
        return {};
    return {MovieSegment{m_file->path, {MediaTime::zero(), length}, MediaTime::zero(), m_file->held}};
}

bool MovieAsset::insertTimeRange(MediaTimeRange range, const MovieAsset& asset, MediaTime at)
{
    // An invalid or empty range, or an invalid insertion point, returns false and leaves the asset
    // unchanged.
    if (!range.isValid() || !at.isValid() || range.duration <= MediaTime::zero())
        return false;
    std::vector<MovieSegment> inserted;
    // Tracks how far the asset's material actually reaches, so later segments shift only by what
    // was inserted: inserting [0, 10 s) of a 4 s file shifts them by 4 s.
    MediaTime insertedEnd = range.start;
    for (const MovieSegment& segment : asset.segments()) {
        if (auto piece = clipped(segment, range.start, range.end())) {
            insertedEnd = std::max(insertedEnd, piece->end());
            piece->start = at + (piece->start - range.start);
            inserted.push_back(*piece);
        }
    }
    if (inserted.empty())
        return false;

    // Read before m_file is reset, because segments() of a whole-file asset depends on it.
    std::vector<MovieSegment> timeline = segments();
    m_file.reset();
    const MediaTime shift = insertedEnd - range.start;
    std::vector<MovieSegment> result;
    for (const MovieSegment& segment : timeline) {
        // Each existing segment is split at `at`: the part before stays, and the part after moves
        // later by shift, leaving room for the inserted pieces.
        if (auto before = clipped(segment, segment.start, at))
            result.push_back(*before);
        if (auto after = clipped(segment, at, segment.end())) {
            after->start = after->start + shift;
            result.push_back(*after);
        }
    }
    result.insert(result.end(), inserted.begin(), inserted.end());
    // Sorting restores timeline order after the inserted pieces were appended at the end.
    std::sort(result.begin(), result.end(), [](const MovieSegment& a, const MovieSegment& b) { return a.start < b.start; });
    m_segments = std::move(result);
    return true;
}

void MovieAsset::removeTimeRange(MediaTimeRange range)
{
    if (!range.isValid() || range.duration <= MediaTime::zero())
        return;
    std::vector<MovieSegment> timeline = segments();
    m_file.reset();
    std::vector<MovieSegment> result;
    for (const MovieSegment& segment : timeline) {
        if (auto before = clipped(segment, segment.start, range.start))
            result.push_back(*before);
        if (auto after = clipped(segment, range.end(), segment.end())) {
            // Removing [2, 5) from a segment over [0, 10) keeps [0, 2) and moves the piece that
            // started at 5 back to 2.
            after->start = after->start - range.duration;
            result.push_back(*after);
        }
    }
    m_segments = std::move(result);
}

}
