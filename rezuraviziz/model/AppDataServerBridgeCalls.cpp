/*
 * Builds the form fields and the userData of each named service call and hands both to
 * performCall, which adds the auth id from the given credentials and starts an asynchronous
 * request. Form entries are collected with CallValues, whose add chain stops at the first missing
 * value, so the leading ids gate everything after them, and texts are passed through orEmpty so
 * that a null string does not cut the rest off. userData, a second map handed along with the
 * request, holds the model objects and paging values the call concerns. Most calls take the
 * signed-in user from MivoGetCurrentUser, and some change the objects passed in before sending,
 * filling null strings, a creator or a comment's local id. A few return nullptr without any
 * request when their input is empty or the user may not make the call.
 */
#include "rezuraviziz/model/AppDataServerBridge.h"

#include "platform/base/Clock.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/PushSettings.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QJsonArray>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

// Debug output of these calls is logged under this category; only socialActivitiesForUser writes
// to it here.
Q_LOGGING_CATEGORY(lcServerCalls, "kelmora.model.calls")

namespace {

// A value counts as missing when it is an invalid QVariant or a null QString; an empty but
// non-null string, 0 and false are present. For example QVariant(QString()) is missing while
// QVariant(QString("")) is not, which is why texts go through orEmpty before add.
bool isMissing(const QVariant& value)
{
    return !value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isNull());
}

// The form fields or the userData of one call. Plain entries end at the first one whose value is missing: it
// and every later plain entry are left out. Conditional entries are added one by one, whatever came before.
class CallValues {
public:
    // Once a missing value is seen m_ended stays true, so present values given later in the chain
    // are dropped as well: with add("id", missing).add("name", "x") the map stays empty.
    CallValues& add(const QString& key, const QVariant& value)
    {
        m_ended = m_ended || isMissing(value);
        if (!m_ended)
            m_values.insert(key, value);
        return *this;
    }
    // Inserts whenever the condition holds, even after the plain chain has ended and without
    // checking the value, so the caller's condition is the only guard. A key given twice keeps the
    // last value, as QVariantMap::insert replaces it.
    CallValues& addIf(bool condition, const QString& key, const QVariant& value)
    {
        if (condition)
            m_values.insert(key, value);
        return *this;
    }

    // The implicit conversion lets a CallValues chain be passed straight where performCall takes a
    // QVariantMap; the map is ordered by key, not by the order of the calls.
    operator QVariantMap() const { return m_values; }

private:
    QVariantMap m_values;
    // Set by add on the first missing value and never cleared; addIf ignores it.
    bool m_ended = false;
};

// An object's server id; missing without the object or its id.
QVariant idOf(const SerializableObject* object)
{
    // Gives an invalid QVariant for nullptr; an object whose id is a null string yields a QVariant
    // that isMissing treats as missing too.
    return object ? QVariant(object->objectId()) : QVariant();
}

// Lets shared_ptr arguments go through the raw-pointer overload; the pointer is only read,
// ownership stays with the caller.
template<class T>
QVariant idOf(const std::shared_ptr<T>& object)
{
    return idOf(object.get());
}

// An object for a userData entry; missing for nullptr.
template<class T>
QVariant objectValue(const std::shared_ptr<T>& object)
{
    // Wraps the shared_ptr itself in the QVariant, so the userData entry shares the very object
    // the caller holds.
    return object ? QVariant::fromValue(object) : QVariant();
}

// Paging values and limits are sent when the caller gives them.
bool isGiven(const QVariant& value)
{
    return !isMissing(value);
}

QString orEmpty(const QString& text)
{
    // Turns a null string into an empty one so that add treats it as present and does not drop the
    // entries after it; a non-null text, empty or not, is returned unchanged.
    return text.isNull() ? QStringLiteral("") : text;
}

// The key a comment or message is sent with, made now when it has none: the comment object keeps it, so that it is
// sent again with the same key and the service answers with the one it stored the first time.
QString localIdOf(Comment& comment)
{
    // isEmpty is checked, so a null and an empty local id both get a fresh UUID.
    if (comment.localId().isEmpty())
        comment.setLocalId(MivoCreateUUIDString());
    return comment.localId();
}

QString jsonText(const QJsonValue& value)
{
    // Form fields that hold lists or contacts are sent as JSON text made by this helper.
    return MivoEncodeJSONString(value);
}

// The ids of the users that have one, in order, as a JSON array.
QJsonArray idsOf(const std::vector<std::shared_ptr<AppUser>>& users)
{
    QJsonArray ids;
    for (const auto& user : users) {
        // Users that are nullptr or whose id is null are skipped, so the array can be shorter than
        // the input; an empty id that is not null is still appended.
        if (user && !user->objectId().isNull())
            ids.append(user->objectId());
    }
    return ids;
}

// A text entry of a social network's profile, with JSON null as missing; a number gives its decimal text.
QString profileText(const QJsonObject& profile, const char* key)
{
    return MivoGetStringValue(MivoGetJSONValue(profile, QString::fromLatin1(key)));
}

QVariant currentUserId()
{
    // Missing when nobody is signed in or the signed-in user has no id yet.
    return idOf(MivoGetCurrentUser());
}

}

AppDataServerBridge::Request AppDataServerBridge::performCall(const QString& callId, QVariantMap fields,
                                                               const AppUserCredentials* auth, const QVariantMap& userData,
                                                               const QMap<QString, QString>& files, int timeoutSeconds,
                                                               bool secure)
{
    // The auth id comes from the credentials given and is added to the form before the request
    // starts; the form is taken by value, so the caller's map is left unchanged.
    insertAuthId(fields, auth);
    // The request is started asynchronously and returned at once; files maps form keys to local
    // paths of files to upload.
    return asyncPerformRequest(callId, fields, files, userData, true, timeoutSeconds, secure);
}

AppDataServerBridge::Request AppDataServerBridge::currentUserCall(const QString& callId, bool withAuth, int timeoutSeconds)
{
    // The same user goes in the form as user_id, in userData as user and, only when withAuth is
    // set, as the credentials; without a signed-in user id the form is empty.
    const auto user = MivoGetCurrentUser();
    return performCall(callId, CallValues().add("user_id", idOf(user)), withAuth ? user.get() : nullptr,
                       CallValues().add("user", objectValue(user)), {}, timeoutSeconds);
}

// Own cines

AppDataServerBridge::Request AppDataServerBridge::newRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine)
{
    // The cine's local id lets the service answer a repeated "new" (after a lost reply) with the same cine.
    CallValues fields;
    // local_id is only sent while the cine is still in the Local sync state and already has a
    // non-empty id; otherwise the form holds nothing but what performCall adds.
    fields.addIf(cine && cine->syncState() == RezuravizizSyncState::Local && !cine->objectId().isEmpty(), "local_id",
                 cine ? cine->objectId() : QString());
    const auto user = MivoGetCurrentUser();
    return performCall("new", fields, user.get(), CallValues().add("rezuraviziz", objectValue(cine)));
}

AppDataServerBridge::Request AppDataServerBridge::updateRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine)
{
    CallValues fields;
    // Null texts on the cine itself are replaced with empty ones first, so the change stays on the
    // object and none of them can end the chain below early.
    if (cine) {
        cine->setName(orEmpty(cine->name()));
        cine->setNameXML(orEmpty(cine->nameXML()));
        cine->setDescription(orEmpty(cine->description()));
        cine->setThirdPartyAppId(orEmpty(cine->thirdPartyAppId()));
        cine->setThirdPartyAppName(orEmpty(cine->thirdPartyAppName()));
        QString creatorId = cine->creator() ? cine->creator()->objectId() : QString();
        // A cine without a creator, or whose creator has no id yet, is given the signed-in user as
        // creator; with no signed-in user id the creator id becomes an empty string and is still
        // sent.
        if (creatorId.isEmpty()) {
            cine->setCreator(MivoGetCurrentUser());
            creatorId = orEmpty(currentUserId().toString());
        }
        // id comes first, so a cine without a server id sends none of these entries. location
        // comes from Place::locationJSONString, and if that gives a null string the two
        // third-party entries after it are left out as well.
        fields.add("id", cine->objectId())
            .add("user_id", creatorId)
            .add("name", cine->name())
            .add("name_xml", cine->nameXML())
            .add("description", cine->description())
            .add("private_cine", cine->isPrivateCine())
            .add("location", Place::locationJSONString(cine->place().get()))
            .add("third_party_app_id", cine->thirdPartyAppId())
            .add("third_party_app_name", cine->thirdPartyAppName());
    }
    // With a null cine the form is empty, but the call is still made with the signed-in user's
    // credentials.
    return performCall("update", fields, MivoGetCurrentUser().get(), CallValues().add("rezuraviziz", objectValue(cine)));
}

AppDataServerBridge::Request AppDataServerBridge::uploadRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine)
{
    CallValues fields;
    QMap<QString, QString> files;
    if (cine) {
        // Frame count and fps are read from the final movie file itself; if no iterator can be
        // made for it, both are sent as 0.
        const QString moviePath = cine->finalMovieFilePath();
        int numFrames = 0;
        float fps = 0;
        if (auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(moviePath))) {
            numFrames = iterator->movieNumFrames();
            fps = float(iterator->movieFPS());
            // The iterator is only used for the movie's metadata, so its reading is cancelled
            // right away.
            iterator->cancelReading();
        }
        const QRectF mask = cine->maskRegion();
        // Mask coordinates are truncated toward zero and sent as whole-number text: 12.9 becomes
        // "12" and -3.7 becomes "-3".
        const auto whole = [](double value) { return QString::number(int(std::trunc(value))); };
        // numFrames, fps and the rect entries are never missing, so all of them are sent once the
        // cine has an id; without an id the form stays empty while the movie file is still
        // attached.
        fields.add("id", cine->objectId())
            .add("numFrames", numFrames)
            .add("fps", fps)
            .add("displayRotation", QString::number(cine->movieRotationDegrees()))
            .add("rect_x", whole(mask.x()))
            .add("rect_y", whole(mask.y()))
            .add("rect_width", whole(mask.width()))
            .add("rect_height", whole(mask.height()));
        // The movie is attached under the form key upload, from its local path.
        files.insert(QStringLiteral("upload"), moviePath);
    }
    // The last creation date is recorded before the request is made, whether or not a cine was
    // given.
    MivoSetLastCreationDate(base::currentDateTime());
    // The upload passes a 40-second timeout, while most other calls here leave the timeout out.
    return performCall("upload", fields, MivoGetCurrentUser().get(), CallValues().add("rezuraviziz", objectValue(cine)),
                       files, 40);
}

AppDataServerBridge::Request AppDataServerBridge::deleteRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine)
{
    const auto user = MivoGetCurrentUser();
    // If the cine has no id, user_id is dropped too, as add ends the chain at kelmora_id.
    return performCall("delete", CallValues().add("kelmora_id", idOf(cine)).add("user_id", idOf(user)), user.get(),
                       CallValues().add("rezuraviziz", objectValue(cine)));
}

AppDataServerBridge::Request AppDataServerBridge::flagRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine)
{
    const auto user = MivoGetCurrentUser();
    return performCall("flag", CallValues().add("kelmora_id", idOf(cine)).add("user_id", idOf(user)), user.get(),
                       CallValues().add("rezuraviziz", objectValue(cine)));
}

// Feeds and cine lookups

AppDataServerBridge::Request AppDataServerBridge::getRezuravizizsForFeedId(
    const QString& feedId, const QVariant& upToId, const QVariant& upToTline, const QVariant& sinceId, int limit,
    const std::shared_ptr<AppUser>& user, const QString& tagName, const std::shared_ptr<Rezuraviziz>& cinemagraph)
{
    const QVariant myUserId = currentUserId();
    // Every # is removed, not only a leading one: "#sun#set" becomes "sunset"; a tag made only of
    // # signs becomes empty and is not sent.
    const QString tag = QString(tagName).remove(QLatin1Char('#'));
    CallValues fields;
    // Only addIf is used, so each paging value is sent on its own and a missing one does not drop
    // the rest; limit is always sent, and kelmora_id whenever a cine object is given.
    fields.addIf(isGiven(upToId), "uptoId", upToId)
        .addIf(isGiven(upToTline), "upto_t", upToTline)
        .addIf(isGiven(sinceId), "sinceId", sinceId)
        .addIf(isGiven(myUserId), "my_user_id", myUserId)
        .addIf(user && isGiven(idOf(user)), "user_id", idOf(user))
        .addIf(!tag.isEmpty(), "tagName", tag)
        .addIf(cinemagraph != nullptr, "kelmora_id", idOf(cinemagraph))
        .addIf(true, "limit", limit);
    // The paging values are echoed into userData, where the first one is keyed upToId rather than
    // the form's uptoId.
    CallValues userData;
    userData.addIf(isGiven(upToId), "upToId", upToId)
        .addIf(isGiven(upToTline), "upto_t", upToTline)
        .addIf(isGiven(sinceId), "sinceId", sinceId);
    // The credentials are the user argument, not the signed-in user, so a feed asked for without a
    // user goes out with nullptr credentials.
    return performCall(feedId, fields, user.get(), userData);
}

// With the signed-in user's token: the service shows a private cine only to its creator and the people it was sent
// to, and a cine not yet published only to its creator, so without it those would be answered as missing.
AppDataServerBridge::Request AppDataServerBridge::showRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine)
{
    return performCall("show", CallValues().add("kelmora_id", idOf(cine)), MivoGetCurrentUser().get(),
                       CallValues().add("rezuraviziz", objectValue(cine)));
}

AppDataServerBridge::Request AppDataServerBridge::likersForRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, int limit)
{
    // Made without credentials; limit goes only into userData, and the form carries just the cine
    // id.
    return performCall("likers", CallValues().add("kelmora_id", idOf(cine)), nullptr,
                       CallValues().add("rezuraviziz", objectValue(cine)).add("limit", limit));
}

AppDataServerBridge::Request AppDataServerBridge::repostersForRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, int limit)
{
    // As with likers: no credentials, and limit only in userData.
    return performCall("reposters", CallValues().add("kelmora_id", idOf(cine)), nullptr,
                       CallValues().add("rezuraviziz", objectValue(cine)).add("limit", limit));
}

AppDataServerBridge::Request AppDataServerBridge::explore()
{
    // Sent with the signed-in user's id but without credentials.
    return currentUserCall("explore", false);
}

AppDataServerBridge::Request AppDataServerBridge::getFeaturedSources()
{
    return currentUserCall("getFeaturedSources", false);
}

AppDataServerBridge::Request AppDataServerBridge::trendingTags()
{
    // Unlike explore, this one goes with the signed-in user's credentials.
    return currentUserCall("trendingTagsMore", true);
}

AppDataServerBridge::Request AppDataServerBridge::updateSeenCines(const QSet<QString>& cineIds)
{
    // An empty set sends nothing and returns nullptr, so callers must allow for a null request.
    if (cineIds.isEmpty())
        return nullptr;
    QStringList ids(cineIds.begin(), cineIds.end());
    // QSet iteration order is not fixed, so the ids are sorted to send the same JSON text for the
    // same set: {"b", "a"} is sent as ["a","b"]. userData keeps the unsorted set.
    ids.sort();
    const auto user = MivoGetCurrentUser();
    return performCall("updateSeenCines",
                       CallValues().add("user_id", idOf(user)).add("seen_cines", jsonText(QJsonArray::fromStringList(ids))),
                       user.get(), CallValues().add("user", objectValue(user)).add("seenCineIds", QVariant::fromValue(cineIds)));
}

// Likes and reposts

AppDataServerBridge::Request AppDataServerBridge::likeCall(const QString& callId, const std::shared_ptr<Rezuraviziz>& cine,
                                                            const std::shared_ptr<AppUser>& user)
{
    // The form names the cine id plainly id, not kelmora_id; the four like and repost calls differ
    // only in the call id. If the cine has no id, user_id is left out too.
    return performCall(callId, CallValues().add("id", idOf(cine)).add("user_id", idOf(user)), user.get(),
                       CallValues().add("rezuraviziz", objectValue(cine)).add("user", objectValue(user)));
}

AppDataServerBridge::Request AppDataServerBridge::likeRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine,
                                                                   const std::shared_ptr<AppUser>& user)
{
    return likeCall("like", cine, user);
}

AppDataServerBridge::Request AppDataServerBridge::unlikeRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine,
                                                                     const std::shared_ptr<AppUser>& user)
{
    return likeCall("unlike", cine, user);
}

AppDataServerBridge::Request AppDataServerBridge::repostRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine,
                                                                     const std::shared_ptr<AppUser>& user)
{
    return likeCall("repost", cine, user);
}

AppDataServerBridge::Request AppDataServerBridge::unrepostRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine,
                                                                       const std::shared_ptr<AppUser>& user)
{
    return likeCall("unrepost", cine, user);
}

// Comments, wall posts and messages

AppDataServerBridge::Request AppDataServerBridge::addCommentForRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine,
                                                                            const std::shared_ptr<Comment>& comment,
                                                                            const std::shared_ptr<AppUser>& user)
{
    // Null texts on the comment are made empty so they are sent, and the comment object keeps
    // them.
    if (comment) {
        comment->setText(orEmpty(comment->text()));
        comment->setTextXML(orEmpty(comment->textXML()));
    }
    // The last comment date is recorded before sending, even when no comment was given.
    MivoSetLastCommentDate(base::currentDateTime());
    const auto attached = comment ? comment->attachedRezuraviziz() : nullptr;
    CallValues fields;
    // Without a comment, comment_string is missing and ends the plain chain, but cine_id and
    // local_id are addIf entries that follow their own conditions; cine_id is only sent when the
    // attached cine has an id.
    fields.add("id", idOf(cine))
        .add("user_id", idOf(user))
        .add("comment_string", comment ? QVariant(comment->text()) : QVariant())
        .add("comment_string_xml", comment ? QVariant(comment->textXML()) : QVariant())
        .addIf(isGiven(idOf(attached)), "cine_id", idOf(attached))
        .addIf(comment != nullptr, "local_id", comment ? localIdOf(*comment) : QString());
    return performCall("addComment", fields, user.get(),
                       CallValues().add("rezuraviziz", objectValue(cine)).add("user", objectValue(user)).add("comment", objectValue(comment)));
}

AppDataServerBridge::Request AppDataServerBridge::deleteCommentForRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine,
                                                                               const std::shared_ptr<Comment>& comment,
                                                                               const std::shared_ptr<AppUser>& user)
{
    // The cine id goes under the key cinnie_id here; if it is missing, user_id and comment_id are
    // left out too.
    return performCall("deleteComment",
                       CallValues().add("cinnie_id", idOf(cine)).add("user_id", idOf(user)).add("comment_id", idOf(comment)),
                       user.get(),
                       CallValues().add("rezuraviziz", objectValue(cine)).add("user", objectValue(user)).add("comment", objectValue(comment)));
}

AppDataServerBridge::Request AppDataServerBridge::likeComment(const std::shared_ptr<Comment>& comment)
{
    // A comment whose id is null cannot be liked: nothing is sent and nullptr is returned.
    if (!comment || comment->objectId().isNull())
        return nullptr;
    const auto user = MivoGetCurrentUser();
    return performCall("likeComment", CallValues().add("user_id", idOf(user)).add("comment_id", idOf(comment)), user.get(),
                       CallValues().add("user", objectValue(user)).add("comment", objectValue(comment)));
}

AppDataServerBridge::Request AppDataServerBridge::addWallPostForOwner(const std::shared_ptr<AppUser>& wallOwner,
                                                                       const std::shared_ptr<Comment>& comment,
                                                                       const std::shared_ptr<AppUser>& user)
{
    // Only the plain text is made non-null here, as wall posts send no XML text.
    if (comment)
        comment->setText(orEmpty(comment->text()));
    const auto attached = comment ? comment->attachedRezuraviziz() : nullptr;
    CallValues fields;
    // wall_id and user_id must both be present for the text to be sent, while cine_id and local_id
    // follow their own conditions, as in addCommentForRezuraviziz.
    fields.add("wall_id", idOf(wallOwner))
        .add("user_id", idOf(user))
        .add("comment_string", comment ? QVariant(comment->text()) : QVariant())
        .addIf(isGiven(idOf(attached)), "cine_id", idOf(attached))
        .addIf(comment != nullptr, "local_id", comment ? localIdOf(*comment) : QString());
    return performCall("addWallpost", fields, user.get(),
                       CallValues().add("wallOwner", objectValue(wallOwner)).add("user", objectValue(user)).add("comment", objectValue(comment)));
}

AppDataServerBridge::Request AppDataServerBridge::deleteWallPostForOwner(const std::shared_ptr<AppUser>& wallOwner,
                                                                          const std::shared_ptr<Comment>& comment,
                                                                          const std::shared_ptr<AppUser>& user)
{
    // wallpost_id is the comment's own server id; a missing wall or user id drops it from the
    // form.
    return performCall("deleteWallpost",
                       CallValues().add("wall_id", idOf(wallOwner)).add("user_id", idOf(user)).add("wallpost_id", idOf(comment)),
                       user.get(),
                       CallValues().add("wallOwner", objectValue(wallOwner)).add("user", objectValue(user)).add("comment", objectValue(comment)));
}

AppDataServerBridge::Request AppDataServerBridge::getDialogForTargetUser(const std::shared_ptr<AppUser>& targetUser,
                                                                          const std::shared_ptr<AppUser>& user)
{
    // to_id carries the other party of the dialog and user_id the asking user, whose credentials
    // go with the call.
    return performCall("getDialog", CallValues().add("to_id", idOf(targetUser)).add("user_id", idOf(user)), user.get(),
                       CallValues().add("targetUser", objectValue(targetUser)).add("user", objectValue(user)));
}

AppDataServerBridge::Request AppDataServerBridge::sendPrivateRezuraviziz(const std::shared_ptr<AppUser>& user,
                                                                          const std::shared_ptr<Rezuraviziz>& cinemagraph)
{
    CallValues fields;
    // Without a cine, cine_id is missing and would end the chain anyway; the block below also
    // keeps selectedUsers and selectedContacts from being read through a null pointer.
    fields.add("cine_id", idOf(cinemagraph));
    if (cinemagraph) {
        // Recipients are sent two ways: app users as a JSON array of their ids, skipping any
        // without one, and contacts as the cine's selectedContacts encoded as JSON text.
        fields.add("wall_ids", jsonText(idsOf(cinemagraph->selectedUsers())))
            .add("wall_contacts", jsonText(cinemagraph->selectedContacts()))
            .add("user_id", idOf(user));
    }
    return performCall("addManyWallposts", fields, user.get(),
                       CallValues().add("user", objectValue(user)).add("rezuraviziz", objectValue(cinemagraph)));
}

// Accounts and profiles

AppDataServerBridge::Request AppDataServerBridge::createAccountForUser(const std::shared_ptr<AppUser>& user)
{
    // No credentials are passed, so the account is asked for with the user's phoneId alone; a null
    // phoneId leaves the form empty.
    return performCall("createAccount", CallValues().add("phoneId", user ? QVariant(user->phoneId()) : QVariant()), nullptr,
                       CallValues().add("user", objectValue(user)));
}

AppDataServerBridge::Request AppDataServerBridge::createAccountFacebookForUser(const std::shared_ptr<AppUser>& user)
{
    CallValues fields;
    if (user) {
        // Every text entry goes through orEmpty, so a profile without id, name or email still
        // sends all of them as empty strings; phoneId is added only when it is not null.
        const QJsonObject& profile = user->facebookUserData();
        // The token's expiration date is sent as text made by the shared date formatter.
        const QDateTime expiration = user->facebookAccessTokenExpirationDate();
        fields.add("fb_id", orEmpty(profileText(profile, "id")))
            .add("fb_access", orEmpty(user->facebookAccessToken()))
            .add("fb_expiration", orEmpty(MivoGetDateFormatter().stringFromDate(expiration)))
            .add("name", orEmpty(profileText(profile, "name")))
            .add("email", orEmpty(profileText(profile, "email")))
            .addIf(!user->phoneId().isNull(), "phoneId", user->phoneId());
    }
    // Made without credentials, like the other account-creation calls here.
    return performCall("createAccountFacebook", fields, nullptr, CallValues().add("user", objectValue(user)));
}

AppDataServerBridge::Request AppDataServerBridge::createAccountTwitterForUser(const std::shared_ptr<AppUser>& user)
{
    CallValues fields;
    if (user) {
        const QJsonObject& profile = user->twitterUserData();
        // tw_id and name are not passed through orEmpty, so a profile without id_str ends the
        // chain and neither name nor description is sent; phoneId is still added when present.
        fields.add("tw_id", profileText(profile, "id_str"))
            .add("name", profileText(profile, "screen_name"))
            .add("description", orEmpty(profileText(profile, "description")))
            .addIf(!user->phoneId().isNull(), "phoneId", user->phoneId());
    }
    return performCall("createAccountTwitter", fields, nullptr, CallValues().add("user", objectValue(user)));
}

AppDataServerBridge::Request AppDataServerBridge::emailAccountCall(const QString& callId, const std::shared_ptr<AppUser>& user)
{
    CallValues fields;
    // email is not made non-null, so a null email leaves name and password out of the form;
    // phoneId is still added when present.
    if (user) {
        // A secure call: the password is only ever in this request's form, never in the clear and never logged.
        fields.add("email", user->email())
            .add("name", orEmpty(user->name()))
            .add("password", orEmpty(user->password()))
            .addIf(!user->phoneId().isNull(), "phoneId", user->phoneId());
    }
    // Sent with no credentials, no files, a timeout of 0 and secure set.
    return performCall(callId, fields, nullptr, CallValues().add("user", objectValue(user)), {}, 0, true);
}

AppDataServerBridge::Request AppDataServerBridge::createAccountEmailForUser(const std::shared_ptr<AppUser>& user)
{
    return emailAccountCall("createAccountEmail", user);
}

AppDataServerBridge::Request AppDataServerBridge::loginAccountEmailWithMoreErrorCodesForUser(const std::shared_ptr<AppUser>& user)
{
    return emailAccountCall("loginAccountEmailWithMoreErrorCodes", user);
}

AppDataServerBridge::Request AppDataServerBridge::updateAccountForUser(const std::shared_ptr<AppUser>& user,
                                                                        const QString& profilePictureFilePath)
{
    // Without a user nothing is sent and nullptr is returned.
    if (!user)
        return nullptr;
    // Null profile texts are made empty on the user object itself before the form is built.
    user->setName(orEmpty(user->name()));
    user->setEmail(orEmpty(user->email()));
    user->setDescription(orEmpty(user->description()));
    user->setWebsite(orEmpty(user->website()));
    // The social ids are read from the stored profiles; one that is absent or empty is simply not
    // sent.
    const QString twitterId = profileText(user->twitterUserData(), "id_str");
    const QString facebookId = profileText(user->facebookUserData(), "id");
    CallValues fields;
    // Only id uses add; every other entry is addIf, so they are sent even when the user has no id
    // yet. description, website and alt_emails always go, as empty values when unset, while name
    // is only sent when non-empty.
    fields.add("id", idOf(user))
        .addIf(!user->name().isEmpty(), "name", user->name())
        .addIf(true, "description", user->description())
        .addIf(!twitterId.isEmpty(), "tw_id", twitterId)
        .addIf(!facebookId.isEmpty(), "fb_id", facebookId)
        .addIf(true, "website", user->website())
        .addIf(true, "alt_emails", jsonText(QJsonArray::fromStringList(user->altEmails())));
    QMap<QString, QString> files;
    // The picture file is attached only when a path is given.
    if (!profilePictureFilePath.isEmpty())
        files.insert(QStringLiteral("picture"), profilePictureFilePath);
    return performCall("updateAccount", fields, user.get(), CallValues().add("user", objectValue(user)), files);
}

// With the asker's token: the service counts a person's private cines in "all_creations_count" only for someone who
// proves they may see them, so without it the user's own profile would lose its private cines from the count.
AppDataServerBridge::Request AppDataServerBridge::userInfo(const QString& userId)
{
    const auto asker = MivoGetCurrentUser();
    // One map serves as both form and userData; if userId is null, asking_uid is dropped too.
    const QVariantMap values = CallValues().add("user_id", userId).add("asking_uid", idOf(asker));
    return performCall("userInfo", values, asker.get(), values);
}

AppDataServerBridge::Request AppDataServerBridge::userSetPrivacy(const std::shared_ptr<AppUser>& user, bool privacy)
{
    // privacy is a bool and never missing, so it is sent whenever the user has an id.
    return performCall("setPrivacy", CallValues().add("user_id", idOf(user)).add("privacy", privacy), user.get(),
                       CallValues().add("user", objectValue(user)));
}

AppDataServerBridge::Request AppDataServerBridge::blockUser(const std::shared_ptr<AppUser>& blockedUser,
                                                             const std::shared_ptr<AppUser>& user)
{
    return performCall("block", CallValues().add("user_id", idOf(user)).add("blocked_id", idOf(blockedUser)), user.get(),
                       CallValues().add("user", objectValue(user)).add("blockedUser", objectValue(blockedUser)));
}

// Follows, friends and people lists

AppDataServerBridge::Request AppDataServerBridge::isUser(const std::shared_ptr<AppUser>& user,
                                                          const std::shared_ptr<AppUser>& otherUser)
{
    // Sends the isFollowing call with both user ids and without credentials.
    return performCall("isFollowing", CallValues().add("user_id", idOf(user)).add("other_user_id", idOf(otherUser)), nullptr,
                       CallValues().add("user", objectValue(user)).add("other_user", objectValue(otherUser)));
}

AppDataServerBridge::Request AppDataServerBridge::userFollowUser(const std::shared_ptr<AppUser>& user,
                                                                  const std::shared_ptr<AppUser>& otherUser)
{
    // follow and unfollow go with the acting user's credentials; if that user has no id,
    // other_user_id is left out too.
    return performCall("follow", CallValues().add("user_id", idOf(user)).add("other_user_id", idOf(otherUser)), user.get(),
                       CallValues().add("user", objectValue(user)).add("otherUser", objectValue(otherUser)));
}

AppDataServerBridge::Request AppDataServerBridge::userUnfollowUser(const std::shared_ptr<AppUser>& user,
                                                                    const std::shared_ptr<AppUser>& otherUser)
{
    return performCall("unfollow", CallValues().add("user_id", idOf(user)).add("other_user_id", idOf(otherUser)), user.get(),
                       CallValues().add("user", objectValue(user)).add("otherUser", objectValue(otherUser)));
}

AppDataServerBridge::Request AppDataServerBridge::followUsersCall(const QString& callId, const std::shared_ptr<AppUser>& user,
                                                                   const std::vector<std::shared_ptr<AppUser>>& otherUsers)
{
    // The other users go in the form as a JSON array of their ids, skipping any without one, and
    // in userData as the whole vector.
    return performCall(callId, CallValues().add("user_id", idOf(user)).add("friend_ids", jsonText(idsOf(otherUsers))),
                       user.get(),
                       CallValues().add("user", objectValue(user)).add("otherUsers", QVariant::fromValue(otherUsers)));
}

AppDataServerBridge::Request AppDataServerBridge::userFollowUsers(const std::shared_ptr<AppUser>& user,
                                                                   const std::vector<std::shared_ptr<AppUser>>& otherUsers)
{
    return followUsersCall("followUsers", user, otherUsers);
}

AppDataServerBridge::Request AppDataServerBridge::userUnfollowUsers(const std::shared_ptr<AppUser>& user,
                                                                     const std::vector<std::shared_ptr<AppUser>>& otherUsers)
{
    return followUsersCall("unfollowUsers", user, otherUsers);
}

AppDataServerBridge::Request AppDataServerBridge::friendsForUser(const std::shared_ptr<AppUser>& user, int limit)
{
    // limit follows user_id, so it is only sent when the user has an id; no credentials are
    // passed.
    return performCall("friends", CallValues().add("user_id", idOf(user)).add("limit", limit), nullptr,
                       CallValues().add("user", objectValue(user)));
}

AppDataServerBridge::Request AppDataServerBridge::followersForUser(const std::shared_ptr<AppUser>& user, int limit)
{
    // asking_uid is the signed-in user, sent in both maps; as the last form entry, a missing one
    // drops only itself.
    const QVariant askingId = currentUserId();
    return performCall("followers", CallValues().add("user_id", idOf(user)).add("limit", limit).add("asking_uid", askingId),
                       nullptr, CallValues().add("user", objectValue(user)).add("asking_uid", askingId));
}

AppDataServerBridge::Request AppDataServerBridge::allFriendsForUser(const std::shared_ptr<AppUser>& user)
{
    return performCall("allFriends", CallValues().add("user_id", idOf(user)), nullptr,
                       CallValues().add("user", objectValue(user)));
}

AppDataServerBridge::Request AppDataServerBridge::featuredUsers()
{
    return currentUserCall("featuredUsers", false);
}

AppDataServerBridge::Request AppDataServerBridge::usersForCategory(const QString& category, int limit)
{
    const auto user = MivoGetCurrentUser();
    // This overload sends userSuggestions without credentials and keeps limit in userData only; a
    // null category ends the form before user_id.
    return performCall("userSuggestions", CallValues().add("category", category).add("user_id", idOf(user)), nullptr,
                       CallValues().add("category", category).add("limit", limit).add("user", objectValue(user)));
}

AppDataServerBridge::Request AppDataServerBridge::usersForCategory(const QString& category, const std::shared_ptr<AppUser>& user)
{
    // This overload sends usersForCategory with the user's credentials; if the user has no id,
    // category is left out too.
    return performCall("usersForCategory", CallValues().add("user_id", idOf(user)).add("category", category), user.get(),
                       CallValues().add("user", objectValue(user)));
}

AppDataServerBridge::Request AppDataServerBridge::sendSelectedCategories(const QJsonArray& categories,
                                                                          const std::shared_ptr<AppUser>& user)
{
    // The categories are sent as JSON text; a user without an id sends neither entry.
    return performCall("selectedCategories", CallValues().add("user_id", idOf(user)).add("categories", jsonText(categories)),
                       user.get(), CallValues().add("user", objectValue(user)));
}

AppDataServerBridge::Request AppDataServerBridge::findFriendsForUser(const std::shared_ptr<AppUser>& user)
{
    return performCall("findFriends", CallValues().add("user_id", idOf(user)), nullptr,
                       CallValues().add("user", objectValue(user)));
}

AppDataServerBridge::Request AppDataServerBridge::friendsByIdsCall(const QString& callId, const QString& idsKey,
                                                                    const std::shared_ptr<AppUser>& user,
                                                                    const QString& commaSeparatedFriends, bool autoFollow)
{
    // A null list becomes empty, so auto_follow is still sent after it.
    const QString ids = orEmpty(commaSeparatedFriends);
    // auto_follow makes the service follow users for this user: it must be able to check who asks.
    return performCall(callId, CallValues().add("user_id", idOf(user)).add(idsKey, ids).add("auto_follow", autoFollow),
                       user.get(), CallValues().add("user", objectValue(user)).add(idsKey, ids));
}

AppDataServerBridge::Request AppDataServerBridge::allFbFriendsForUser(const std::shared_ptr<AppUser>& user,
                                                                       const QString& commaSeparatedFriends, bool autoFollow)
{
    return friendsByIdsCall("allFbFriends", "fb_ids", user, commaSeparatedFriends, autoFollow);
}

AppDataServerBridge::Request AppDataServerBridge::allTwFriendsForUser(const std::shared_ptr<AppUser>& user,
                                                                       const QString& commaSeparatedFriends, bool autoFollow)
{
    return friendsByIdsCall("allTwFriends", "tw_ids", user, commaSeparatedFriends, autoFollow);
}

AppDataServerBridge::Request AppDataServerBridge::allEmailFriendsForUser(const std::shared_ptr<AppUser>& user,
                                                                          const QString& commaSeparatedFriends, bool autoFollow)
{
    return friendsByIdsCall("allEmailFriends", "email_ids", user, commaSeparatedFriends, autoFollow);
}

AppDataServerBridge::Request AppDataServerBridge::searchUser(const QString& text, int limit)
{
    // A null search text becomes empty, so limit is still sent.
    const QString tagName = orEmpty(text);
    return performCall("searchUser", CallValues().add("tagName", tagName).add("limit", limit), nullptr,
                       CallValues().add("tagName", tagName));
}

AppDataServerBridge::Request AppDataServerBridge::contactsCall(const QString& callId, const QJsonArray& contacts,
                                                                const QVariantMap& extraUserData, bool secure,
                                                                const QVariantMap& extraFields)
{
    const auto user = MivoGetCurrentUser();
    // The contacts are encoded once and the same JSON text goes into both maps.
    const QString friends = jsonText(contacts);
    CallValues userData;
    userData.add("friends", friends).add("user", objectValue(user));
    // Extra entries go through add in the map's key order, so each is dropped when any value
    // before it, user_id included, is missing.
    for (auto it = extraUserData.cbegin(); it != extraUserData.cend(); ++it)
        userData.add(it.key(), it.value());
    CallValues fields;
    fields.add("user_id", idOf(user)).add("friends", friends);
    for (auto it = extraFields.cbegin(); it != extraFields.cend(); ++it)
        fields.add(it.key(), it.value());
    // secure is passed straight through; among these callers only addFriends sets it.
    return performCall(callId, fields, user.get(), userData, {}, 0, secure);
}

AppDataServerBridge::Request AppDataServerBridge::inviteFriends(const QJsonArray& friends)
{
    return contactsCall("inviteFriends", friends, {}, false);
}

// The cine id goes into userData under cinematraphId and into the form under cine_id.
AppDataServerBridge::Request AppDataServerBridge::shareRezuravizizId(const QString& cineId, const QJsonArray& contacts)
{
    // The service cannot tell which cine is shared without its id in the form.
    return contactsCall("shareCineWithContacts", contacts, {{QStringLiteral("cinematraphId"), cineId}}, false,
                        {{QStringLiteral("cine_id"), cineId}});
}

AppDataServerBridge::Request AppDataServerBridge::addFriends(const QJsonArray& contacts)
{
    // An empty contact list sends nothing and returns nullptr.
    if (contacts.isEmpty())
        return nullptr;
    return contactsCall("addFriends", contacts, {}, true);
}

// Activity and direct messages. Every list goes with the reader's token: the service tells of acts around a private
// cine only to someone who proves they may see it, so without it the creator of a private cine would never hear that
// its recipient liked or commented on it.

AppDataServerBridge::Request AppDataServerBridge::activityCall(const QString& callId, const QString& upToKey,
                                                                const std::shared_ptr<AppUser>& user, const QVariant& upToId,
                                                                const QVariant& limit)
{
    CallValues fields;
    // upToKey is the form name of the paging id, which differs between calls (upto_id or uptoId),
    // while userData always uses upToId; limit is a QVariant so callers can leave it out.
    fields.add("user_id", idOf(user)).addIf(isGiven(upToId), upToKey, upToId).addIf(isGiven(limit), "limit", limit);
    CallValues userData;
    userData.add("user", objectValue(user)).addIf(isGiven(upToId), "upToId", upToId).addIf(isGiven(limit), "limit", limit);
    return performCall(callId, fields, user.get(), userData);
}

AppDataServerBridge::Request AppDataServerBridge::activitiesForUser(const std::shared_ptr<AppUser>& user,
                                                                     const QVariant& upToId, const QVariant& limit)
{
    return activityCall("activity_personal", "upto_id", user, upToId, limit);
}

AppDataServerBridge::Request AppDataServerBridge::socialActivitiesForUser(const std::shared_ptr<AppUser>& user,
                                                                           const QVariant& upToId, const QVariant& limit)
{
    // Logs the user id and paging id as text under lcServerCalls before the call is made.
    qCDebug(lcServerCalls, "social activity user_id : %s, upto_id %s", qUtf8Printable(idOf(user).toString()),
            qUtf8Printable(upToId.toString()));
    return activityCall("activity_social", "upto_id", user, upToId, limit);
}

AppDataServerBridge::Request AppDataServerBridge::privateMessageActivitiesForUser(const std::shared_ptr<AppUser>& user,
                                                                                   const QVariant& upToId,
                                                                                   const QVariant& limit)
{
    return activityCall("getMessages", "uptoId", user, upToId, limit);
}

// Push settings

AppDataServerBridge::Request AppDataServerBridge::showPushSettings()
{
    return currentUserCall("showPushSettings", true);
}

AppDataServerBridge::Request AppDataServerBridge::updatePushSettings(const PushSettings& settings)
{
    const auto user = MivoGetCurrentUser();
    // Without a signed-in user for whom isAuthorizedWithKelmora holds, nothing is sent and nullptr
    // is returned.
    if (!user || !user->isAuthorizedWithKelmora())
        return nullptr;
    CallValues fields;
    // Every setting is a bool and never missing, so all are sent once the user has an id;
    // notifications_enabled comes from the global remote-notification state, not from settings.
    fields.add("user_id", idOf(user))
        .add("fb_creations_enabled", settings.fbCreationsEnabled())
        .add("likes_enabled", settings.likesEnabled())
        .add("reposts_enabled", settings.repostsEnabled())
        .add("comments_enabled", settings.commentsEnabled())
        .add("follows_enabled", settings.followsEnabled())
        .add("notifications_enabled", MivoAreRemoteNotificationsEnabled());
    return performCall("updatePushSettings", fields, user.get(), CallValues().add("user", objectValue(user)));
}

AppDataServerBridge::Request AppDataServerBridge::updatePushSettingsNotificationsEnabled()
{
    const auto user = MivoGetCurrentUser();
    if (!user || !user->isAuthorizedWithKelmora())
        return nullptr;
    // Uses the same updatePushSettings call but sends only the notifications flag, leaving the
    // other settings out of the form.
    return performCall("updatePushSettings",
                       CallValues().add("user_id", idOf(user)).add("notifications_enabled", MivoAreRemoteNotificationsEnabled()),
                       user.get(), CallValues().add("user", objectValue(user)));
}

// Experiments

AppDataServerBridge::Request AppDataServerBridge::getActiveExperiments()
{
    // Sent with the signed-in user's credentials and a 3-second timeout.
    return currentUserCall("getActiveExperiments", true, 3);
}
