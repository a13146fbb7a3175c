#pragma once

#include "platform/media/MovieAsset.h"
#include "rezuraviziz/engine/GeneratorCine.h"
#include "rezuraviziz/engine/GifGenerator.h"
#include "rezuraviziz/foundation/SerializableObject.h"

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <limits>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class AppUser;
class Comment;
class FaceTagInfo;
class Place;
class SharingOptions;

// How far an own cine has got with the service. A cine read from the service that is not one of the user's own
// cines is Synced. Whether the service has a cine is decided by this state, never by its id: a new own cine has
// a UUID as its id until the service gives it one.
enum class RezuravizizSyncState : int {
    Local = 0,      // only on this device
    Created = 1,    // created on the service: the movie is still to upload
    Uploaded = 2,   // movie uploaded: the metadata is still to send
    Synced = 3,
};

// The next publishing step of a synced own cine; the share pipeline owns its transitions.
enum class RezuravizizShareState : int {
    NotQueued = 0,
    Tumblr = 1,
    Twitter = 2,
    Facebook = 3,
    Kelmora = 4,     // the comment on the service
    Done = 5,
    SinaWeibo = 6,
};

// One cine: a short looping movie in which one painted region moves, made on this device (an own cine) or read
// from the service. It carries the parameters the engine reads, the service state and the paths of its movies.
//
// The creation date, the mask region with the movie resolution it falls back on, the comments with their count
// and the tags drawn from them are read and written under the cine's own lock: a background parse and the main
// thread may read them at once. Everything else belongs to one thread at a time: cines are made and filled on
// any thread, then handed to the main thread, which owns every later change.
//
// The engine's enumerations are kept as their integers: loop type (0 forwards, 1 forwards then backwards,
// 2 backwards), audio effect (0 own sound, 1 none, 2 chipmunk, 3 mustache, 4 robot), camera type (1 front,
// 2 back) and source type (0 movie, 1 GIF, 2 photo slideshow).
// What reading a cine from JSON needs of the signed-in user. A parse on a background thread takes it on the
// main thread before it starts, as the user is main-thread state.
struct CineJSONContext {
    std::shared_ptr<AppUser> currentUser;

    // Main thread. Called elsewhere it logs once and answers an empty context.
    static CineJSONContext current();
};

class Rezuraviziz final : public SerializableObject, public GeneratorCine {
public:
    QString archiveClassName() const override { return QStringLiteral("Rezuraviziz"); }

    // A cine with the defaults: a UUID as its id, caption "Cine", 480 x 360, speed 1.0, rotation unknown (-1),
    // and a download quality that follows the current Wi-Fi state.
    Rezuraviziz();

    // A new own cine: its source movie is copied from tmpMovieFilePath (when given) to movieFilePath().
    static std::shared_ptr<Rezuraviziz> rezuravizizWithTmpMovieFilePath(
        const QString& tmpMovieFilePath, std::shared_ptr<AppUser> creator, const SharingOptions* sharingOptions,
        int fileId, int recordingOrientation, int recordingCameraType, const QTransform& recordingTransform);

    // Shallow: shares the creator, comments, place and lists; copies the sharing options. What is not
    // archived takes the defaults of a new cine.
    std::shared_ptr<Rezuraviziz> copy() const;

    // Then computes a rotation stored as unknown, gives a cine stored without an id a new UUID and sets up the
    // cache paths.
    void initWithCoder(const base::ArchiveDecoder& coder) override;

    // Cine JSON of the service. The forms without a context read on the main thread with the context of now;
    // a background parse hands in the context it took before it started.
    // A valid cine from a cine object; the creator is read from creatorDict, else from the object's "user".
    static std::shared_ptr<Rezuraviziz> rezuravizizFromJSON(const QJsonValue& json, const QJsonValue& creatorDict = {});
    static std::shared_ptr<Rezuraviziz> rezuravizizFromJSON(const CineJSONContext& context, const QJsonValue& json,
                                                            const QJsonValue& creatorDict = {});
    // The valid cines of the dictionaries of an array, in order; empty for anything else.
    static std::vector<std::shared_ptr<Rezuraviziz>> cinemagraphsFromJSONList(const QJsonValue& list);
    static std::vector<std::shared_ptr<Rezuraviziz>> cinemagraphsFromJSONList(const CineJSONContext& context,
                                                                              const QJsonValue& list);
    // Fills or refreshes this cine. Without a creator or an "id" nothing changes.
    void fromJSON(const QJsonObject& json, const QJsonValue& creatorDict = {});
    void fromJSON(const CineJSONContext& context, const QJsonObject& json, const QJsonValue& creatorDict = {});

    // A demonstration cine: the service's cine 151408758, upright, 360 x 480, with its movie and GIF addresses
    // and the default still image. Nothing in the app shows one.
    static std::shared_ptr<Rezuraviziz> dummieForCineMessage();
    // Makes this cine the demonstration cine.
    void dummie();

    // Identity and service state
    int fileId() const { return m_fileId; }
    void setFileId(int fileId) { m_fileId = fileId; }
    RezuravizizSyncState syncState() const { return m_syncState; }
    void setSyncState(RezuravizizSyncState state) { m_syncState = state; }
    RezuravizizShareState shareState() const { return m_shareState; }
    void setShareState(RezuravizizShareState state) { m_shareState = state; }
    // The movie's path on the service (JSON "path").
    const QString& remotePath() const { return m_remotePath; }
    void setRemotePath(QString path) { m_remotePath = std::move(path); }
    const QUrl& finalMovieURL() const { return m_finalMovieURL; }
    void setFinalMovieURL(QUrl url) { m_finalMovieURL = std::move(url); }
    const QUrl& finalMovieURL3G() const { return m_finalMovieURL3G; }
    void setFinalMovieURL3G(QUrl url) { m_finalMovieURL3G = std::move(url); }
    bool shouldDownloadHighQuality() const { return m_shouldDownloadHighQuality; }
    void setShouldDownloadHighQuality(bool high) { m_shouldDownloadHighQuality = high; }
    const QString& thumbUrl() const { return m_thumbUrl; }
    void setThumbUrl(QString url) { m_thumbUrl = std::move(url); }
    const QString& gifHtmlPath() const { return m_gifHtmlPath; }
    void setGifHtmlPath(QString path) { m_gifHtmlPath = std::move(path); }
    const QString& anchorURL() const { return m_anchorURL; }
    void setAnchorURL(QString url) { m_anchorURL = std::move(url); }
    const QImage& anchorURLImage() const { return m_anchorURLImage; }
    void setAnchorURLImage(QImage image) { m_anchorURLImage = std::move(image); }
    // The cine's paging key in the feed it came from.
    const QString& tline() const { return m_tline; }
    void setTline(QString tline) { m_tline = std::move(tline); }
    QString createdAtString() const;
    void setCreatedAtString(QString text);
    // Parsed from createdAtString() on the first read that finds no date, then kept.
    QDateTime createdAt() const;
    void setCreatedAt(QDateTime date);
    bool isPrivateCine() const { return m_isPrivateCine; }
    void setIsPrivateCine(bool isPrivate) { m_isPrivateCine = isPrivate; }
    const QString& thirdPartyAppId() const { return m_thirdPartyAppId; }
    void setThirdPartyAppId(QString appId) { m_thirdPartyAppId = std::move(appId); }
    const QString& thirdPartyAppName() const { return m_thirdPartyAppName; }
    void setThirdPartyAppName(QString name) { m_thirdPartyAppName = std::move(name); }
    const std::shared_ptr<AppUser>& creator() const { return m_creator; }
    void setCreator(std::shared_ptr<AppUser> creator) { m_creator = std::move(creator); }
    // For a repost, the cine that was reposted.
    const std::shared_ptr<Rezuraviziz>& originalRezuravizizContext() const { return m_originalRezuravizizContext; }
    void setOriginalRezuravizizContext(std::shared_ptr<Rezuraviziz> cine) { m_originalRezuravizizContext = std::move(cine); }
    const std::shared_ptr<Place>& place() const { return m_place; }
    void setPlace(std::shared_ptr<Place> place) { m_place = std::move(place); }
    // The recipients of a private send: users, and the contact entries of the picker (JSON objects).
    const std::vector<std::shared_ptr<AppUser>>& selectedUsers() const { return m_selectedUsers; }
    void setSelectedUsers(std::vector<std::shared_ptr<AppUser>> users) { m_selectedUsers = std::move(users); }
    const QJsonArray& selectedContacts() const { return m_selectedContacts; }
    void setSelectedContacts(QJsonArray contacts) { m_selectedContacts = std::move(contacts); }

    // Texts
    // The caption.
    const QString& name() const { return m_name; }
    void setName(QString name) { m_name = std::move(name); }
    // The caption as comment markup.
    const QString& nameXML() const { return m_nameXML; }
    void setNameXML(QString xml) { m_nameXML = std::move(xml); }
    const QString& description() const { return m_description; }
    void setDescription(QString description) { m_description = std::move(description); }
    const QString& nameWithoutTags() const { return m_nameWithoutTags; }
    void setNameWithoutTags(QString name) { m_nameWithoutTags = std::move(name); }
    // A link carried with the caption; not archived, and nothing reads it.
    const QString& captionLink() const { return m_captionLink; }
    void setCaptionLink(QString link) { m_captionLink = std::move(link); }
    // Tags the effects editor attaches ("fast", "slo-mo", "loop", ...).
    const QStringList& creatorTags() const { return m_creatorTags; }
    void setCreatorTags(QStringList tags) { m_creatorTags = std::move(tags); }
    // The hashtags of the comments in order, each once; gathered on the first request and kept.
    QStringList allTags() const;
    void setAllTags(QStringList tags);

    // Counts and people
    int likes() const { return m_likes; }
    void setLikes(int likes) { m_likes = likes; }
    int reposts() const { return m_reposts; }
    void setReposts(int reposts) { m_reposts = reposts; }
    bool isLiked() const { return m_isLiked; }
    void setIsLiked(bool liked) { m_isLiked = liked; }
    bool isReposted() const { return m_isReposted; }
    void setIsReposted(bool reposted) { m_isReposted = reposted; }
    std::vector<std::shared_ptr<Comment>> comments() const;
    void setComments(std::vector<std::shared_ptr<Comment>> comments);
    // The service's count, or the number of comments() while it is 0.
    int commentsCount() const;
    void setCommentsCount(int count);
    const std::vector<std::shared_ptr<AppUser>>& likersUserObjects() const { return m_likersUserObjects; }
    void setLikersUserObjects(std::vector<std::shared_ptr<AppUser>> likers) { m_likersUserObjects = std::move(likers); }

    // Engine parameters
    int recordingCameraType() const override { return m_recordingCameraType; }
    void setRecordingCameraType(int type) { m_recordingCameraType = type; }
    int recordingOrientation() const override { return m_recordingOrientation; }
    void setRecordingOrientation(int orientation) { m_recordingOrientation = orientation; }
    QTransform recordingTransform() const override { return m_recordingTransform; }
    void setRecordingTransform(QTransform transform) { m_recordingTransform = std::move(transform); }
    // A multiple of 90, or -1 while not known.
    int movieRotationDegrees() const { return m_movieRotationDegrees; }
    void setMovieRotationDegrees(int degrees) { m_movieRotationDegrees = degrees; }
    bool movieFlippedLandscape() const { return m_movieFlippedLandscape; }
    void setMovieFlippedLandscape(bool flipped) { m_movieFlippedLandscape = flipped; }
    // The movie's pixel size, width first.
    QSizeF movieResolution() const override;
    void setMovieResolution(QSizeF resolution);
    int loopType() const override { return m_loopType; }
    void setLoopType(int loopType) { m_loopType = loopType; }
    int audioEffect() const override { return m_audioEffect; }
    void setAudioEffect(int effect) { m_audioEffect = effect; }
    // The factor the final render applies to the movie's duration.
    float finalMovieSpeedFactor() const override { return m_finalMovieSpeedFactor; }
    void setFinalMovieSpeedFactor(float factor) { m_finalMovieSpeedFactor = factor; }
    // The bounds of the painted mask in movie pixels; the whole movie while none is set.
    QRectF maskRegion() const;
    void setMaskRegion(const QRectF& region) override;
    int sourceType() const { return m_sourceType; }
    void setSourceType(int type) { m_sourceType = type; }
    bool hasAudio() const { return m_hasAudio; }
    void setHasAudio(bool hasAudio) { m_hasAudio = hasAudio; }
    bool manuallyMuted() const { return m_manuallyMuted; }
    void setManuallyMuted(bool muted) { m_manuallyMuted = muted; }
    const std::shared_ptr<SharingOptions>& sharingOptions() const { return m_sharingOptions; }
    // Keeps a copy.
    void setSharingOptions(const std::shared_ptr<SharingOptions>& options);
    const std::vector<std::shared_ptr<FaceTagInfo>>& facesArray() const { return m_facesArray; }
    void setFacesArray(std::vector<std::shared_ptr<FaceTagInfo>> faces) { m_facesArray = std::move(faces); }
    // Still frames of the source and of the final movie, set by the creation workflow and the engine.
    const QImage& movieAnchorFrame() const { return m_movieAnchorFrame; }
    void setMovieAnchorFrame(const QImage& frame) override { m_movieAnchorFrame = frame; }
    const QImage& finalMovieAnchorFrame() const { return m_finalMovieAnchorFrame; }
    void setFinalMovieAnchorFrame(const QImage& frame) override { m_finalMovieAnchorFrame = frame; }

    // What a GIF build reads of the cine.
    GifGenerator::Cine gifGeneratorCine() const;

    // Derived answers
    // Has a creation date text, an id, a creator and a movie address.
    bool isValid() const;
    // The rotation is known and a multiple of 180.
    bool isLandscape() const;
    // The display size at that width; the height truncated to a whole number.
    QSizeF sizeConstrainedToWidth(double width) const;
    QSizeF actualSizeWithRotation() const;
    bool hasLikes() const { return m_likes > 0; }
    bool hasReposts() const { return m_reposts > 0; }
    bool hasLikesOrReposts() const { return hasLikes() || hasReposts(); }
    bool hasCaption() const { return !m_name.isEmpty(); }
    // The most the service keeps, in UTF-16 units, of a caption and of the id and name of the app a cine came from.
    static constexpr int maxNameLength = 2000;
    static constexpr int maxThirdPartyAppLength = 300;
    bool hasLocation() const { return m_place != nullptr; }
    bool hasComments() const { return !comments().empty(); }
    static constexpr int excessiveCommentsLimit = 2;
    bool hasExcessiveComments() const { return commentsCount() > excessiveCommentsLimit; }
    // The caption as a title comment by the creator (the reposted cine's for a repost).
    std::shared_ptr<Comment> caption() const;
    QString captionText() const;

    // Changes: each makes a new list, so a reader holding the old one is not disturbed.
    void addLiker(const std::shared_ptr<AppUser>& user);
    // Removes every entry that is that very object.
    void removeLiker(const AppUser* user);
    void addComment(const std::shared_ptr<Comment>& comment);
    void removeComment(const Comment* comment);
    // Orders by creation date, ascending: -1, 0 or 1.
    int sortByCreationDate(const Rezuraviziz& other) const;

    // Files
    // Documents/movieFile<fileId>.mov: the source movie of an own cine.
    QString movieFilePath() const override;
    // Documents/finalMovie<fileId>.mov: the final movie rendered on this device.
    QString finalMovieFilePath() const { return m_finalMovieCached; }
    QString stabilizedMovieFilePath() const;
    // Whether a name in Documents is one of the files cines keep there: source, stabilised and final movies
    // and rendered GIFs (with their unfinished writes).
    static bool isCineDocumentFileName(const QString& fileName);
    // Documents/generatedFinalGif<id>.gif, with an id of other characters than [A-Za-z0-9_-] hashed.
    QString finalGifCachePath() const;
    // The temporary folder's "<digits of the id>anchor.jpg".
    QString movieAnchorFramePath() const;
    // The downloaded movie in both qualities, and the rendered final movie, as set up last.
    const QString& finalMovieCachedHQ() const { return m_finalMovieCachedHQ; }
    const QString& finalMovieCachedLQ() const { return m_finalMovieCachedLQ; }
    const QString& finalMovieCached() const { return m_finalMovieCached; }
    // Computes the three stored paths from remotePath() and fileId().
    void setupCachedTempPaths();
    // Where the final movie is looked for and where a download is stored.
    QString finalMovieCachePath() const;
    // Where a download is written before it is moved to finalMovieCachePath().
    QString finalMovieTmpDownloadPath() const;

    // Download quality and presence
    QUrl finalMovieURLAutoQuality() const;
    // A change forgets the remembered on-disk answer.
    void setHighDownloadQuality(bool high);
    // A yes is remembered for the current foreground period; a no looks at the disk every time.
    bool isFinalMovieCachedLocally();
    // A non-empty file is at finalGifCachePath().
    bool isFinalGifCachedLocally() const;

    // The movie at finalMovieCachePath(), opened on first request and held.
    std::optional<media::MovieAsset> finalMovieAsset();
    // Only when the movie is on disk: deletes it, drops the held asset and forgets the on-disk answer.
    void removeFinalMovieCachedAsset();
    // Deletes the rendered final movie and, when a path is given, copies that movie in its place; false when
    // the copy could not be written (a full disk), leaving no part of it behind.
    bool updateFinalMovieWithTmpMoviePath(const QString& tmpMoviePath);
    // Deletes the source movie and the rendered final movie; nothing for a cine of noFileId.
    void deleteFiles();
    // The file number of a copy that keeps no files on this device (a feed's copy queued for deletion).
    static constexpr int noFileId = std::numeric_limits<int>::min();

    // The image as JPEG at the path unless a file is there already; the image of a file.
    static void saveImageIfNecessary(const QImage& image, const QString& savePath);
    static QImage loadImageIfNecessary(const QString& path);

    // Movie-info caches: the first frame and display transform of up to 70 cached movies, kept by cache path
    // on the main thread and read from the movie in the background. The stills together hold at most
    // maxCachedStillBytes, oldest out first, each made no larger than a feed card shows it: its shorter side at
    // most maxCachedStillSide pixels (a card's 300 points at scale 2).
    static constexpr int maxCachedMovieInfos = 70;
    static constexpr qsizetype maxCachedStillBytes = 40 * 1024 * 1024;
    static constexpr int maxCachedStillSide = 600;
    static void initThumbnailCaches();
    static void clearCaches();
    // Reads the cine's cached movie in the background, unless the device is slow, the movie is not on disk or
    // its path is cached already.
    static void recacheFinalMovieInfoAsync(const std::shared_ptr<Rezuraviziz>& cine);
    static void recacheFinalMovieInfoAsync(const Rezuraviziz& cine, const QImage& anchor, const QTransform& transform);
    // The cached paths, oldest first.
    static std::vector<QString> cachedMovieInfoPaths();
    // The engine's final frame when there is one, else the cached first frame of the movie.
    QImage finalMovieCachedAnchorFrame() const;
    // The cached transform of the movie, else recordingTransform().
    QTransform finalMovieCachedTransform() const;

protected:
    const PropertyTable& objectPropertiesToSerialize() const override;

private:
    // The cached movies' base name: remotePath() with each run of "." and "/" made one "_".
    QString cacheBaseName() const;
    // The service's addresses of the movie at path (its two qualities and its GIF) and the download quality
    // of now; nothing for a null path.
    void setMovieAddressesFromPath(const QString& path);
    QDateTime storedCreatedAt() const;
    QRectF storedMaskRegion() const;
    int storedCommentsCount() const;

    int m_fileId = 0;
    RezuravizizSyncState m_syncState = RezuravizizSyncState::Local;
    RezuravizizShareState m_shareState = RezuravizizShareState::NotQueued;
    QString m_remotePath;
    QUrl m_finalMovieURL;
    QUrl m_finalMovieURL3G;
    bool m_shouldDownloadHighQuality = false;
    QString m_thumbUrl;
    QString m_gifHtmlPath;
    QString m_anchorURL;
    QImage m_anchorURLImage;
    QString m_tline;
    QString m_createdAtString;                        // under the lock
    mutable QDateTime m_createdAt;                    // under the lock
    bool m_isPrivateCine = false;
    QString m_thirdPartyAppId;
    QString m_thirdPartyAppName;
    std::shared_ptr<AppUser> m_creator;
    std::shared_ptr<Rezuraviziz> m_originalRezuravizizContext;
    std::shared_ptr<Place> m_place;
    std::vector<std::shared_ptr<AppUser>> m_selectedUsers;
    QJsonArray m_selectedContacts;

    QString m_name;
    QString m_nameXML = QStringLiteral("");
    QString m_description = QStringLiteral("");
    QString m_nameWithoutTags;
    QString m_captionLink;
    QStringList m_creatorTags;
    mutable std::optional<QStringList> m_allTags;     // under the lock

    int m_likes = 0;
    int m_reposts = 0;
    bool m_isLiked = false;
    bool m_isReposted = false;
    std::vector<std::shared_ptr<Comment>> m_comments; // under the lock
    int m_commentsCount = 0;                          // under the lock
    std::vector<std::shared_ptr<AppUser>> m_likersUserObjects;

    int m_recordingCameraType = 0;
    int m_recordingOrientation = 0;
    QTransform m_recordingTransform = QTransform(0, 0, 0, 0, 0, 0);
    int m_movieRotationDegrees = -1;
    bool m_movieFlippedLandscape = false;
    QSizeF m_movieResolution = QSizeF(480, 360);      // under the lock
    int m_loopType = 0;
    int m_audioEffect = 0;
    float m_finalMovieSpeedFactor = 1.0f;
    QRectF m_maskRegion;                              // under the lock; all zero: the whole movie
    int m_sourceType = 0;
    bool m_hasAudio = false;
    bool m_manuallyMuted = false;
    std::shared_ptr<SharingOptions> m_sharingOptions;
    std::vector<std::shared_ptr<FaceTagInfo>> m_facesArray;

    QString m_finalMovieCachedHQ;
    QString m_finalMovieCachedLQ;
    QString m_finalMovieCached;
    std::optional<media::MovieAsset> m_finalMovieCachedAsset;
    bool m_finalMovieCachedOnDisk = false;
    int m_finalMovieCacheAppStartedId = 0;
    QImage m_movieAnchorFrame;
    QImage m_finalMovieAnchorFrame;
};
