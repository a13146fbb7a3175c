/*
 * Fills a cine from a server JSON object and builds its movie, low quality and GIF addresses from
 * the remote path. Each parse gets a context holding the signed-in user; the one-argument entry
 * points take it from the main thread. The same context is passed down into list entries, short
 * cines and the original context. Fields are set in a needed order: rotation before resolution,
 * the path before the addresses, and the cache paths last. dummie builds a fixed placeholder cine
 * through the same steps.
 */
#include "rezuraviziz/model/Rezuraviziz.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/ModelJSON.h"
#include "rezuraviziz/model/ModelLog.h"
#include "rezuraviziz/model/Place.h"

#include "platform/base/Dispatch.h"

#include <QJsonArray>

#include <algorithm>
#include <mutex>

namespace {

// Shown for a cine whose object names no still image: a fixed address on the service the app talks to (never
// another host, which would learn what the user watches). Where the service has no such picture, the player shows
// its own blank one.
QString defaultThumbUrl()
{
    return MivoGetServiceBaseUrl() + QStringLiteral("/images/default_cine_thumb.png");
}

}

void Rezuraviziz::setMovieAddressesFromPath(const QString& path)
{
    // A null path leaves the addresses unchanged; an empty but non-null path still rebuilds them.
    if (path.isNull())
        return;
    const QString baseUrl = MivoGetServiceBaseUrl();
    // For example, "public/uploads/7.mov" gives "<base>/uploads/7.mov", "<base>/uploads/7.mp4" for
    // low quality and "<base>/uploads/7.gif" for the GIF page.
    const QString highQuality = QString(path).replace(QLatin1String("public"), baseUrl);
    const QString lowQuality = QString(highQuality).replace(QLatin1String(".mov"), QLatin1String(".mp4"));
    m_finalMovieURL = QUrl(highQuality);
    m_finalMovieURL3G = QUrl(lowQuality);
    // The download quality is chosen from the network type at the time of parsing.
    m_shouldDownloadHighQuality = MivoIsWIFI();
    m_gifHtmlPath = QString(lowQuality).replace(QLatin1String("public"), baseUrl).replace(QLatin1String(".mp4"), QLatin1String(".gif"));
}

std::shared_ptr<Rezuraviziz> Rezuraviziz::dummieForCineMessage()
{
    auto cine = std::make_shared<Rezuraviziz>();
    cine->dummie();
    return cine;
}

void Rezuraviziz::dummie()
{
    m_movieRotationDegrees = 0;
    setMovieResolution(QSizeF(360, 480));
    setObjectId(QStringLiteral("151408758"));
    m_remotePath = QStringLiteral("public/uploads/151408758.mov");
    setMovieAddressesFromPath(m_remotePath);
    m_thumbUrl = defaultThumbUrl();
    // Runs last because the cache paths depend on the object id and remote path set above.
    setupCachedTempPaths();
}

CineJSONContext CineJSONContext::current()
{
    if (!base::isMainThread()) {
        // The warning is logged at most once per process. The empty context has no user, so
        // entries that name only a user_id get no creator and are skipped by fromJSON.
        static std::once_flag warned;
        std::call_once(warned, [] {
            qCWarning(lcModel) << "A cine was read off the main thread without the signed-in user taken beforehand";
        });
        return {};
    }
    return {MivoGetCurrentUser()};
}

std::shared_ptr<Rezuraviziz> Rezuraviziz::rezuravizizFromJSON(const QJsonValue& json, const QJsonValue& creatorDict)
{
    return rezuravizizFromJSON(CineJSONContext::current(), json, creatorDict);
}

std::shared_ptr<Rezuraviziz> Rezuraviziz::rezuravizizFromJSON(const CineJSONContext& context, const QJsonValue& json,
                                                              const QJsonValue& creatorDict)
{
    if (!json.isObject())
        return nullptr;
    auto cine = std::make_shared<Rezuraviziz>();
    cine->fromJSON(context, json.toObject(), creatorDict);
    // Returns null for a value that is not an object or for a cine that does not report itself
    // valid after parsing.
    return cine->isValid() ? cine : nullptr;
}

std::vector<std::shared_ptr<Rezuraviziz>> Rezuraviziz::cinemagraphsFromJSONList(const QJsonValue& list)
{
    return cinemagraphsFromJSONList(CineJSONContext::current(), list);
}

std::vector<std::shared_ptr<Rezuraviziz>> Rezuraviziz::cinemagraphsFromJSONList(const CineJSONContext& context,
                                                                                const QJsonValue& list)
{
    // The one context is shared by every entry, so all entries see the same user.
    return MivoObjectsFromJSONArray(list, [&context](const QJsonValue& entry) { return rezuravizizFromJSON(context, entry); });
}

void Rezuraviziz::fromJSON(const QJsonObject& json, const QJsonValue& creatorDict)
{
    fromJSON(CineJSONContext::current(), json, creatorDict);
}

void Rezuraviziz::fromJSON(const CineJSONContext& context, const QJsonObject& json, const QJsonValue& creatorDict)
{
    const auto value = [&json](const char* key) { return MivoGetJSONValue(json, QString::fromLatin1(key)); };
    const auto text = [&value](const char* key) { return MivoGetStringValue(value(key)); };
    const auto number = [&value](const char* key) -> std::optional<int> {
        const QJsonValue v = value(key);
        // Only JSON numbers are read; a number sent as a string counts as missing.
        return v.isDouble() ? MivoGetIntValue(v) : std::nullopt;
    };

    // An explicit creator dictionary overrides the object's own "user" field.
    const QJsonValue userDict = creatorDict.isObject() ? creatorDict : value("user");
    std::shared_ptr<AppUser> creator = AppUser::userFromJSON(userDict);
    // Only a user_id, with no user object, means the signed-in user from the context created the
    // cine.
    if (userDict.isUndefined() && !value("user_id").isUndefined())
        creator = context.currentUser;
    const QString id = text("id");
    // Without a creator or an id, the object is left as it was.
    if (!creator || id.isNull())
        return;

    m_creator = std::move(creator);
    if (!MivoIsOwnCine(*this))
        m_syncState = RezuravizizSyncState::Synced;

    m_likes = number("like_count").value_or(0);
    m_reposts = number("repost_count").value_or(0);
    if (const auto liked = MivoGetBoolValue(value("is_liked")))
        m_isLiked = *liked;
    if (const auto reposted = MivoGetBoolValue(value("is_reposted")))
        m_isReposted = *reposted;
    if (const QString createdAt = text("created_at"); !createdAt.isNull())
        setCreatedAtString(createdAt);
    if (const auto rotation = number("displayRotation"))
        m_movieRotationDegrees = *rotation;

    m_name = text("name");
    m_nameXML = text("name_xml");
    static const QLatin1String firstCineOutside("</comment> #firstcine");
    // Moves the tag inside the closing element: "…</comment> #firstcine" becomes "…
    // #firstcine</comment>".
    if (m_nameXML.endsWith(firstCineOutside)) {
        m_nameXML.chop(firstCineOutside.size());
        m_nameXML += QLatin1String(" #firstcine</comment>");
    }
    m_description = text("desc");
    setObjectId(id);

    QString path = text("path");
    const QJsonValue width = value("width");
    const QJsonValue height = value("height");
    if (width.isDouble() && height.isDouble()) {
        QSizeF resolution(width.toDouble(), height.toDouble());
        // A turned movie keeps its larger side as the width.
        if (resolution.height() > resolution.width() && m_movieRotationDegrees % 180 != 0)
            resolution.transpose();
        setMovieResolution(resolution);
    }
    m_thumbUrl = text("thumb_url");
    if (path.isNull())
        path = text("url");

    if (text("cine_type") == QLatin1String("short")) {
        // A short cine takes its rotation, thumbnail and movie path from its first part. Its own
        // resolution and mask are kept.
        const auto shortCines = cinemagraphsFromJSONList(context, value("short_cines"));
        if (!shortCines.empty()) {
            const Rezuraviziz& first = *shortCines.front();
            m_movieRotationDegrees = first.m_movieRotationDegrees;
            m_thumbUrl = first.m_thumbUrl;
            path = first.m_remotePath;
        }
    }
    m_remotePath = path;

    setMovieAddressesFromPath(path);

    if (const auto isPrivate = MivoGetBoolValue(value("private_cine")))
        m_isPrivateCine = *isPrivate;
    if (const QJsonValue original = value("original_context"); original.isObject())
        m_originalRezuravizizContext = rezuravizizFromJSON(context, original);

    setComments(Comment::commentsFromJSONArray(value("comments")));
    if (const auto count = number("comment_count"))
        setCommentsCount(*count);

    if (const QJsonValue location = value("location"); !location.isUndefined()) {
        if (auto place = Place::placeFromJSON(location))
            m_place = std::move(place);
    }

    const QJsonValue rect[] = {value("rect_x"), value("rect_y"), value("rect_width"), value("rect_height")};
    // A mask is set only when all four keys are present. Values may be strings ("12.5") or
    // numbers; a string that does not parse becomes 0.
    if (std::none_of(std::begin(rect), std::end(rect), [](const QJsonValue& v) { return v.isUndefined(); })) {
        const auto f = [](const QJsonValue& v) { return v.isString() ? v.toString().toFloat() : float(v.toDouble()); };
        setMaskRegion(QRectF(f(rect[0]), f(rect[1]), f(rect[2]), f(rect[3])));
    }

    m_thirdPartyAppId = text("third_party_app_id");
    m_thirdPartyAppName = text("third_party_app_name");
    m_tline = text("tline");
    // Done after the short-cine step, so a thumbnail taken from a part is kept.
    if (m_thumbUrl.isNull())
        m_thumbUrl = defaultThumbUrl();
    // Recent likers are read only for cines with at most 10 likes.
    if (m_likes <= 10)
        m_likersUserObjects = AppUser::usersFromJSON(value("recent_likers").toArray());

    // Last, because the cache paths need the final object id and remote path.
    setupCachedTempPaths();
}
