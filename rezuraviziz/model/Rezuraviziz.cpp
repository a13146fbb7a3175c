/*
 * Builds new own cines from a recorded movie, repairs decoded archives, and guards the fields a
 * background parse may share. Fields under objectMutex() are touched only inside a lock_guard.
 * Every list-changing method builds a new vector and assigns it rather than editing in place. The
 * property table binds keys either to fields or to the stored* getters, so archiving writes raw
 * values rather than derived fallbacks.
 */
#include "rezuraviziz/model/Rezuraviziz.h"

#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/FaceTagInfo.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/SerializableGraphics.h"
#include "rezuraviziz/model/SerializableUrl.h"
#include "rezuraviziz/model/SharingOptions.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdlib>

Rezuraviziz::Rezuraviziz()
    : m_shouldDownloadHighQuality(MivoIsWIFI())
    , m_name(MivoGetDefaultCaption())
    , m_sharingOptions(std::make_shared<SharingOptions>())
{
    setObjectId(MivoCreateUUIDString());
}

std::shared_ptr<Rezuraviziz> Rezuraviziz::rezuravizizWithTmpMovieFilePath(
    const QString& tmpMovieFilePath, std::shared_ptr<AppUser> creator, const SharingOptions* sharingOptions,
    int fileId, int recordingOrientation, int recordingCameraType, const QTransform& recordingTransform)
{
    // make_shared runs the default constructor, so the cine already has a UUID and default sharing
    // options before the fields below are set.
    auto cine = std::make_shared<Rezuraviziz>();
    cine->m_fileId = fileId;
    cine->m_recordingOrientation = recordingOrientation;
    cine->m_recordingCameraType = recordingCameraType;
    cine->m_recordingTransform = recordingTransform;
    cine->m_creator = std::move(creator);
    // Flipped means rotation 0 with a vertical scale (m22) of -1, or rotation 180 with m22 of 1;
    // rotation 180 with m22 of -1 is not flipped.
    cine->m_movieRotationDegrees = MivoRotationDegrees(recordingTransform);
    const int rotation = cine->m_movieRotationDegrees;
    const double d = recordingTransform.m22();
    cine->m_movieFlippedLandscape = (rotation == 0 && d == -1) || (rotation == 180 && d == 1);

    // fileId is set above before the path is asked for; any old file is removed first because
    // QFile::copy does not overwrite an existing file.
    if (!tmpMovieFilePath.isEmpty()) {
        const QString moviePath = cine->movieFilePath();
        QFile::remove(moviePath);
        QFile::copy(tmpMovieFilePath, moviePath);
    }
    // Without options the constructor's defaults stay.
    if (sharingOptions)
        cine->m_sharingOptions = sharingOptions->copy();
    cine->setupCachedTempPaths();
    return cine;
}

std::shared_ptr<Rezuraviziz> Rezuraviziz::copy() const
{
    return copyOf(*this);
}

void Rezuraviziz::initWithCoder(const base::ArchiveDecoder& coder)
{
    // The base decodes the archived fields first, so the checks below see decoded values and the
    // cache paths use the decoded fileId and remotePath.
    SerializableObject::initWithCoder(coder);
    if (m_movieRotationDegrees == -1)
        m_movieRotationDegrees = MivoRotationDegrees(m_recordingTransform);
    if (objectId().isEmpty())
        setObjectId(MivoCreateUUIDString());
    setupCachedTempPaths();
}

QString Rezuraviziz::createdAtString() const
{
    std::lock_guard lock(objectMutex());
    return m_createdAtString;
}

void Rezuraviziz::setCreatedAtString(QString text)
{
    std::lock_guard lock(objectMutex());
    m_createdAtString = std::move(text);
}

QDateTime Rezuraviziz::createdAt() const
{
    std::lock_guard lock(objectMutex());
    // Parses only while no valid date is held and a string exists; a parse that yields an invalid
    // date is tried again on the next call.
    if (!m_createdAt.isValid() && !m_createdAtString.isNull())
        m_createdAt = MivoGetDateFormatter().dateFromString(m_createdAtString);
    return m_createdAt;
}

void Rezuraviziz::setCreatedAt(QDateTime date)
{
    std::lock_guard lock(objectMutex());
    m_createdAt = std::move(date);
}

// The raw field without the lazy parse; the property table uses it so an archive never stores a
// date that was merely derived.
QDateTime Rezuraviziz::storedCreatedAt() const
{
    std::lock_guard lock(objectMutex());
    return m_createdAt;
}

QStringList Rezuraviziz::allTags() const
{
    std::lock_guard lock(objectMutex());
    // Built once under the lock, in comment order with first occurrences kept: comments tagged
    // [a,b] and [b,c] give [a,b,c]. Later comment changes leave the cached list as it is; only
    // setAllTags replaces it.
    if (!m_allTags) {
        QStringList tags;
        QSet<QString> seen;
        for (const auto& comment : m_comments) {
            for (const QString& tag : comment->allTags()) {
                if (!seen.contains(tag)) {
                    seen.insert(tag);
                    tags.append(tag);
                }
            }
        }
        m_allTags = std::move(tags);
    }
    return *m_allTags;
}

void Rezuraviziz::setAllTags(QStringList tags)
{
    std::lock_guard lock(objectMutex());
    m_allTags = std::move(tags);
}

std::vector<std::shared_ptr<Comment>> Rezuraviziz::comments() const
{
    std::lock_guard lock(objectMutex());
    return m_comments;
}

void Rezuraviziz::setComments(std::vector<std::shared_ptr<Comment>> comments)
{
    std::lock_guard lock(objectMutex());
    m_comments = std::move(comments);
}

int Rezuraviziz::commentsCount() const
{
    std::lock_guard lock(objectMutex());
    // A stored 0 counts as unknown: 0 with 3 loaded comments gives 3, while 12 gives 12 whatever
    // is loaded.
    return m_commentsCount != 0 ? m_commentsCount : int(m_comments.size());
}

void Rezuraviziz::setCommentsCount(int count)
{
    std::lock_guard lock(objectMutex());
    m_commentsCount = count;
}

int Rezuraviziz::storedCommentsCount() const
{
    std::lock_guard lock(objectMutex());
    return m_commentsCount;
}

QSizeF Rezuraviziz::movieResolution() const
{
    std::lock_guard lock(objectMutex());
    return m_movieResolution;
}

void Rezuraviziz::setMovieResolution(QSizeF resolution)
{
    std::lock_guard lock(objectMutex());
    m_movieResolution = resolution;
}

QRectF Rezuraviziz::maskRegion() const
{
    std::lock_guard lock(objectMutex());
    const QRectF& r = m_maskRegion;
    // An all-zero rectangle means no mask and becomes the whole movie, e.g. 0,0,480,360 at the
    // default resolution; a rectangle at the origin with a non-zero size is returned as stored.
    if (r.x() == 0 && r.y() == 0 && r.width() == 0 && r.height() == 0)
        return QRectF(QPointF(0, 0), m_movieResolution);
    return r;
}

void Rezuraviziz::setMaskRegion(const QRectF& region)
{
    std::lock_guard lock(objectMutex());
    m_maskRegion = region;
}

QRectF Rezuraviziz::storedMaskRegion() const
{
    std::lock_guard lock(objectMutex());
    return m_maskRegion;
}

void Rezuraviziz::setSharingOptions(const std::shared_ptr<SharingOptions>& options)
{
    // Null clears the options; otherwise the cine keeps the result of options->copy(), not the
    // passed object.
    m_sharingOptions = options ? options->copy() : nullptr;
}

bool Rezuraviziz::isValid() const
{
    return !createdAtString().isNull() && !objectId().isNull() && m_creator && !m_finalMovieURL.isEmpty();
}

bool Rezuraviziz::isLandscape() const
{
    // In C++ -1 % 180 is -1, so an unknown rotation is not landscape.
    return m_movieRotationDegrees % 180 == 0;
}

QSizeF Rezuraviziz::sizeConstrainedToWidth(double width) const
{
    const QSizeF resolution = movieResolution();
    // abs makes -1 count as turned. At rotation 90 and 480x360, along is 480 and across 360, so
    // width 300 gives trunc(300*480/360) = 400; at rotation 0 it gives 225.
    const bool turned = std::abs(m_movieRotationDegrees) % 180 != 0;
    const double along = turned ? resolution.width() : resolution.height();
    const double across = turned ? resolution.height() : resolution.width();
    // A movie of no size has no height rather than an infinite one.
    const double height = across > 0 ? std::trunc(width * along / across) : 0;
    return QSizeF(width, height);
}

QSizeF Rezuraviziz::actualSizeWithRotation() const
{
    const QSizeF resolution = movieResolution();
    // Only a wide movie whose rotation is not a multiple of 180 (including -1) is transposed, e.g.
    // 480x360 at 90 gives 360x480.
    if (resolution.height() > resolution.width() || m_movieRotationDegrees % 180 == 0)
        return resolution;
    return resolution.transposed();
}

std::shared_ptr<Comment> Rezuraviziz::caption() const
{
    // For a repost the comment is credited to the reposted cine's creator and carries its date,
    // falling back to this cine's date when that string is null; text and markup are always this
    // cine's.
    const Rezuraviziz* original = m_originalRezuravizizContext.get();
    auto comment = Comment::commentWithCommenter(original ? original->m_creator : m_creator);
    comment->setText(m_name);
    comment->setTextXML(m_nameXML);
    comment->setIsTitle(true);
    const QString originalDate = original ? original->createdAtString() : QString();
    comment->setCreatedAtString(!originalDate.isNull() ? originalDate : createdAtString());
    return comment;
}

QString Rezuraviziz::captionText() const
{
    return m_name.isEmpty() ? MivoGetDefaultCaption() : m_name;
}

void Rezuraviziz::addLiker(const std::shared_ptr<AppUser>& user)
{
    // Unlike the comment methods, the liker methods take no lock, so only the thread that owns the
    // cine may call them.
    auto likers = m_likersUserObjects;
    likers.push_back(user);
    m_likersUserObjects = std::move(likers);
}

void Rezuraviziz::removeLiker(const AppUser* user)
{
    auto likers = m_likersUserObjects;
    // Matches by address: an equal but separate AppUser object stays, while every entry at that
    // address goes.
    std::erase_if(likers, [user](const std::shared_ptr<AppUser>& liker) { return liker.get() == user; });
    m_likersUserObjects = std::move(likers);
}

void Rezuraviziz::addComment(const std::shared_ptr<Comment>& comment)
{
    std::lock_guard lock(objectMutex());
    auto comments = m_comments;
    comments.push_back(comment);
    m_comments = std::move(comments);
}

void Rezuraviziz::removeComment(const Comment* comment)
{
    std::lock_guard lock(objectMutex());
    // Only the first entry at that address is erased, from the copy at the same index; no match
    // leaves the list and its identity untouched.
    const auto it = std::find_if(m_comments.begin(), m_comments.end(),
                                 [comment](const std::shared_ptr<Comment>& c) { return c.get() == comment; });
    if (it == m_comments.end())
        return;
    auto comments = m_comments;
    comments.erase(comments.begin() + (it - m_comments.begin()));
    m_comments = std::move(comments);
}

int Rezuraviziz::sortByCreationDate(const Rezuraviziz& other) const
{
    // Each createdAt() releases its lock before the other is taken, so the two cines' mutexes are
    // never held together.
    const QDateTime mine = createdAt();
    const QDateTime theirs = other.createdAt();
    return mine < theirs ? -1 : (theirs < mine ? 1 : 0);
}

const SerializableObject::PropertyTable& Rezuraviziz::objectPropertiesToSerialize() const
{
    using R = Rezuraviziz;
    // Built once for all cines. Members missing here, such as tline, sourceType, hasAudio and the
    // held asset, are not archived and keep the constructor's defaults after decoding.
    static const PropertyTable table = {
        property("fileId", &R::m_fileId),
        property("description", &R::m_description),
        property("name", &R::m_name),
        property("sharingOptions", &R::sharingOptions, &R::setSharingOptions),
        property("syncState", &R::m_syncState),
        property("shareState", &R::m_shareState),
        property("gifHtmlPath", &R::m_gifHtmlPath),
        property("recordingCameraType", &R::m_recordingCameraType),
        property("recordingOrientation", &R::m_recordingOrientation),
        property("loopType", &R::m_loopType),
        property("recordingTransform", &R::m_recordingTransform),
        property("creator", &R::m_creator),
        property("createdAt", &R::storedCreatedAt, &R::setCreatedAt),
        property("likes", &R::m_likes),
        property("maskRegion", &R::storedMaskRegion, &R::setMaskRegion),
        property("movieRotationDegrees", &R::m_movieRotationDegrees),
        property("finalMovieURL", &R::m_finalMovieURL),
        property("isPrivateCine", &R::m_isPrivateCine),
        property("comments", &R::comments, &R::setComments),
        property("finalMovieSpeedFactor", &R::m_finalMovieSpeedFactor),
        property("originalRezuravizizContext", &R::m_originalRezuravizizContext),
        property("place", &R::m_place),
        property("creatorTags", &R::m_creatorTags),
        property("nameWithoutTags", &R::m_nameWithoutTags),
        property("thumbUrl", &R::m_thumbUrl),
        property("reposts", &R::m_reposts),
        property("finalMovieURL3G", &R::m_finalMovieURL3G),
        property("createdAtString", &R::createdAtString, &R::setCreatedAtString),
        property("facesArray", &R::m_facesArray),
        property("movieFlippedLandscape", &R::m_movieFlippedLandscape),
        property("finalMovieCachedHQ", &R::m_finalMovieCachedHQ),
        property("finalMovieCachedLQ", &R::m_finalMovieCachedLQ),
        property("finalMovieCached", &R::m_finalMovieCached),
        property("remotePath", &R::m_remotePath),
        property("commentsCount", &R::storedCommentsCount, &R::setCommentsCount),
        property("isLiked", &R::m_isLiked),
        property("isReposted", &R::m_isReposted),
        property("thirdPartyAppId", &R::m_thirdPartyAppId),
        property("thirdPartyAppName", &R::m_thirdPartyAppName),
        property("nameXML", &R::m_nameXML),
        property("selectedUsers", &R::m_selectedUsers),
        property("selectedContacts", &R::m_selectedContacts),
        property("movieResolution", &R::movieResolution, &R::setMovieResolution),
        property("audioEffect", &R::m_audioEffect),
        property("anchorURL", &R::m_anchorURL),
        property("anchorURLImage", &R::m_anchorURLImage),
    };
    return table;
}
