/*
 * Two sources of comments for the comments screen. The cine source follows one cine through the
 * app data model, which it joins as a delegate: it learns of updates, of its comment shares'
 * results and of deletes. The conversation source asks a server bridge for the thread with one
 * user and answers the bridge's named callbacks. Each keeps an optional list of comments, left
 * unset until a list is known, and tells its delegates of every change. Sends not yet answered
 * when a source is destroyed are handed to UnsentComments so that their results are still heard.
 */
#include "rezuraviziz/conversations/CommentsDataSource.h"

#include "platform/base/Dispatch.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/conversations/UnsentComments.h"
#include "rezuraviziz/foundationkit/MivoSharing.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QJsonArray>
#include <QJsonObject>

#include <utility>

#include <algorithm>

namespace {

// Two users match only if both exist and share a non-empty id, so two users without ids never
// count as the same.
bool sameUserId(const std::shared_ptr<AppUser>& a, const std::shared_ptr<AppUser>& b)
{
    return a && b && !a->objectId().isEmpty() && a->objectId() == b->objectId();
}

// The list without the comment, also as read again from the service meanwhile (another object with its id).
std::vector<std::shared_ptr<Comment>> without(const std::vector<std::shared_ptr<Comment>>& list, const std::shared_ptr<Comment>& comment)
{
    // With an empty id, only the very same object is dropped. With an id, copies read again from
    // the service are dropped too.
    const QString id = comment ? comment->objectId() : QString();
    std::vector<std::shared_ptr<Comment>> result;
    for (const auto& c : list) {
        if (c != comment && (id.isEmpty() || !c || c->objectId() != id))
            result.push_back(c);
    }
    return result;
}

std::shared_ptr<Comment> commentOf(const QVariantMap& userData)
{
    // An absent or unconvertible "comment" entry yields a null pointer, which the callbacks below
    // treat as "not ours".
    return userData.value(QStringLiteral("comment")).value<std::shared_ptr<Comment>>();
}

}

// Comments of a cine

std::shared_ptr<RezuravizizCommentsDataSource> RezuravizizCommentsDataSource::dataSourceWithRezuraviziz(
    const std::shared_ptr<Rezuraviziz>& cine)
{
    auto source = std::shared_ptr<RezuravizizCommentsDataSource>(new RezuravizizCommentsDataSource());
    source->m_rezuraviziz = cine ? cine->copy() : nullptr;
    // A cine's own list is taken only when it holds more than three comments. Otherwise the list
    // keeps its starting state until an update arrives.
    if (cine && cine->comments().size() > 3)
        source->m_comments = cine->comments();
    // Joining the app data is what brings the update, share and delete callbacks below. The
    // destructor leaves it again.
    if (auto appData = MivoGetAppData())
        appData->addDelegate(source);
    return source;
}

RezuravizizCommentsDataSource::~RezuravizizCommentsDataSource()
{
    if (auto appData = MivoGetAppData())
        appData->removeDelegate(this);
    // The screen closed before these were answered: their answer must still reach someone.
    for (const SentComment& sent : m_sentComments)
        UnsentComments::shared().watch(sent.share, sent.comment);
}

bool RezuravizizCommentsDataSource::isSameCine(const Cine& cine) const
{
    // Cines match by id, so a different object for the same cine counts as the same. A missing
    // cine on either side never matches.
    return cine && m_rezuraviziz && cine->objectId() == m_rezuraviziz->objectId();
}

void RezuravizizCommentsDataSource::didUpdateRezuraviziz(const Cine& cine, AppData&)
{
    if (!isSameCine(cine))
        return;
    // The held copy is replaced on every update of this cine, so later sharing options are set on
    // the newest state.
    m_rezuraviziz = cine->copy();
    m_comments = cine->comments();
    tell([&](CommentsDataSourceDelegate& d) { d.didUpdateComments(*m_comments, *this); });
}

void RezuravizizCommentsDataSource::addComment(const std::shared_ptr<Comment>& comment, const std::shared_ptr<SharingOptions>& options)
{
    // A null comment, or a source without a cine, is dropped silently, and no delegate hears of
    // it.
    if (!comment || !m_rezuraviziz)
        return;
    if (options)
        m_rezuraviziz->setSharingOptions(options);
    // The share path drops a cine that is not synced or has no page without a word; say so at once instead
    // of leaving the comment waiting for a result that never comes.
    if (m_rezuraviziz->syncState() != RezuravizizSyncState::Synced || m_rezuraviziz->gifHtmlPath().isEmpty()
        || !MivoGetAppData()) {
        // The failure is posted to the main queue rather than told at once, so delegates hear of
        // it only after addComment returns. If the source is gone by then, no one hears of it.
        // shared_from_this needs the source to be owned by a shared_ptr, which the factory
        // ensures.
        std::weak_ptr<RezuravizizCommentsDataSource> weak = shared_from_this();
        base::dispatchMain([weak, comment] {
            if (auto self = weak.lock())
                self->tell([&](CommentsDataSourceDelegate& d) { d.failedToSendComment(comment, *self); });
        });
        return;
    }
    // The returned share is the key that matches the later success or failure callback to this
    // comment.
    if (auto share = MivoShareComment(m_rezuraviziz, comment))
        m_sentComments.push_back({std::move(share), comment});
    if (comment->attachedRezuraviziz())
        MivoTrackEvent(QStringLiteral("ReplyWithCine"), {{QStringLiteral("hasComment"), !comment->text().isEmpty()}});
}

std::vector<std::shared_ptr<Comment>> RezuravizizCommentsDataSource::sentComments() const
{
    // These are the comments still awaiting an answer, in the order they were sent.
    std::vector<std::shared_ptr<Comment>> comments;
    for (const SentComment& sent : m_sentComments)
        comments.push_back(sent.comment);
    return comments;
}

std::shared_ptr<Comment> RezuravizizCommentsDataSource::takeSentComment(const Cine& share)
{
    // Shares are compared with ==, one entry per send. A share that matches but belongs to another
    // cine is left in place and yields null.
    const auto it = std::find_if(m_sentComments.begin(), m_sentComments.end(),
                                 [&](const SentComment& sent) { return sent.share == share; });
    if (it == m_sentComments.end() || !isSameCine(share))
        return nullptr;
    auto comment = it->comment;
    m_sentComments.erase(it);
    return comment;
}

void RezuravizizCommentsDataSource::didShareRezuravizizOnKelmora(const Cine& cine, AppData& appData)
{
    const auto comment = takeSentComment(cine);
    if (!comment)
        return;
    // The list is set before the app data is updated and the delegates are told, so a delegate
    // reading the list sees the cine's list as it came with the answer.
    m_comments = cine->comments();
    appData.updateRezuravizizFromServerData(cine);
    tell([&](CommentsDataSourceDelegate& d) { d.didSendComment(comment, *this); });
}

void RezuravizizCommentsDataSource::failedToShareRezuravizizOnKelmora(const Cine& cine, AppData&)
{
    const auto comment = takeSentComment(cine);
    if (!comment)
        return;
    // On failure the list is also reset from the cine that the answer carries.
    m_comments = cine->comments();
    tell([&](CommentsDataSourceDelegate& d) { d.failedToSendComment(comment, *this); });
}

void RezuravizizCommentsDataSource::removeComment(const std::shared_ptr<Comment>& comment)
{
    if (!comment)
        return;
    // The outcome comes back through didDeleteComment or failedToDeleteComment. The event is
    // counted even when there is no app data.
    if (auto appData = MivoGetAppData())
        appData->deleteComment(m_rezuraviziz, comment);
    MivoTrackEvent(QStringLiteral("DeleteComment"));
}

void RezuravizizCommentsDataSource::didDeleteComment(const std::shared_ptr<Comment>& comment, const Cine& cine, AppData&)
{
    if (!isSameCine(cine))
        return;
    // An unset list is treated as empty, so after this the list is always set.
    m_comments = without(m_comments.value_or(std::vector<std::shared_ptr<Comment>>()), comment);
    tell([&](CommentsDataSourceDelegate& d) { d.didDeleteComment(comment, *this); });
}

void RezuravizizCommentsDataSource::failedToDeleteComment(const std::shared_ptr<Comment>& comment, const Cine& cine, AppData&)
{
    if (!isSameCine(cine))
        return;
    // A failed delete puts back the cine's own list, comment included.
    m_comments = cine->comments();
    tell([&](CommentsDataSourceDelegate& d) { d.failedToDeleteComment(comment, *this); });
}

std::shared_ptr<AppUser> RezuravizizCommentsDataSource::ownerOfRezuraviziz(const Rezuraviziz* cine)
{
    if (!cine)
        return nullptr;
    // For a cine that has an original context, the owner is that original's creator, not the
    // reposter.
    if (const auto& original = cine->originalRezuravizizContext())
        return original->creator();
    return cine->creator();
}

bool RezuravizizCommentsDataSource::canRemoveComment(const std::shared_ptr<Comment>& comment) const
{
    // A comment without an id cannot be removed, since the delete has nothing to name on the
    // service.
    if (!comment || comment->objectId().isEmpty())
        return false;
    const auto me = MivoGetCurrentUser();
    if (!me)
        return false;
    const auto owner = ownerOfRezuraviziz(m_rezuraviziz.get());
    // The cine's owner may remove any comment, but only with a non-empty authId. Other users may
    // remove only their own comments.
    if (sameUserId(owner, me) && !me->authId().isEmpty())
        return true;
    return sameUserId(comment->commenter(), me);
}

// A conversation

std::shared_ptr<UserCommentsDataSource> UserCommentsDataSource::commentsDataSourceWithOtherUser(std::shared_ptr<AppUser> user)
{
    auto source = std::shared_ptr<UserCommentsDataSource>(new UserCommentsDataSource());
    source->m_otherUser = std::move(user);
    source->m_bridge = AppDataServerBridge::bridge();
    // The source is the bridge's delegate, and answerCallbacks routes the bridge's callbacks to
    // the handlers below.
    source->m_bridge->setDelegate(source);
    source->answerCallbacks();
    return source;
}

UserCommentsDataSource::~UserCommentsDataSource()
{
    if (!m_bridge)
        return;
    // The thread's fetch is of no use once the screen is gone. A message sent or deleted still goes to the service
    // (its request keeps the bridge alive); one sent that fails is told and kept. A delete that fails leaves the
    // message on the service, where the conversation finds it when it opens again.
    m_bridge->cancelRequest(m_currentRequest);
    // Messages still in m_sentMessages had no answer yet.
    UnsentComments::shared().watchMessages(m_bridge, m_otherUser, m_sentMessages);
}

std::shared_ptr<Comment> UserCommentsDataSource::takeMessage(std::vector<std::shared_ptr<Comment>>& onTheirWay,
                                                             const QVariantMap& userData)
{
    const auto comment = commentOf(userData);
    // Every entry holding this comment is removed. The comment is returned even if it was not in
    // the list.
    if (comment)
        std::erase(onTheirWay, comment);
    return comment;
}

void UserCommentsDataSource::refresh()
{
    // Only one fetch runs at a time. A call made during a fetch does nothing here, and
    // m_fetchAgain is what asks for another.
    if (m_currentRequest)
        return;
    m_currentRequest = m_bridge->getDialogForTargetUser(m_otherUser, MivoGetCurrentUser());
}

void UserCommentsDataSource::answerCallbacks()
{
    answer(ServerCallback::getDialogDidSucceedForUserData, [this](const QVariantMap& userData) {
        m_currentRequest.reset();
        // A send or delete answered while this fetch ran may not be in its reply. So the reply is
        // thrown away and the thread is fetched anew.
        if (std::exchange(m_fetchAgain, false)) {
            refresh();
            return;
        }
        const auto me = MivoGetCurrentUser();
        const QJsonObject reply = userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue().toObject();
        std::vector<std::shared_ptr<Comment>> list;
        for (const QJsonValue& entry : reply.value(QStringLiteral("comments")).toArray()) {
            const QString userId = MivoGetStringValue(MivoGetJSONValue(entry.toObject(), QStringLiteral("user_id")));
            std::shared_ptr<AppUser> commenter;
            // Only entries written by the current user or the other user are kept. Entries with an
            // empty or foreign user_id are skipped, as are those that fail to parse.
            if (me && !userId.isEmpty() && userId == me->objectId())
                commenter = me;
            else if (m_otherUser && !userId.isEmpty() && userId == m_otherUser->objectId())
                commenter = m_otherUser;
            else
                continue;
            if (auto comment = Comment::commentFromJSON(entry, commenter))
                list.push_back(std::move(comment));
        }
        // The whole list is replaced by the reply. Messages still in flight are not in it.
        m_comments = std::move(list);
        tell([&](CommentsDataSourceDelegate& d) { d.didUpdateComments(*m_comments, *this); });
    });
    answer(ServerCallback::getDialogDidFailForUserData, [this](const QVariantMap&) {
        m_currentRequest.reset();
        // A failed fetch also drops a pending refetch, so no fetch follows until refresh is called
        // again.
        m_fetchAgain = false;
        tell([&](CommentsDataSourceDelegate& d) { d.failedToUpdateCommentsForCommentDataSource(*this); });
    });
    answer(ServerCallback::addWallpostDidSucceedForUserData, [this](const QVariantMap& userData) {
        const auto comment = takeMessage(m_sentMessages, userData);
        if (!comment)
            return;
        const QJsonObject reply = userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue().toObject();
        // The id comes from the reply's "wallpost" object. Without it, the message cannot be
        // removed later.
        comment->setObjectId(MivoGetStringValue(
            MivoGetJSONValue(reply.value(QStringLiteral("wallpost")).toObject(), QStringLiteral("id"))));
        auto list = m_comments.value_or(std::vector<std::shared_ptr<Comment>>());
        list.push_back(comment);
        m_comments = std::move(list);
        // If a fetch was started before this send was answered, its reply is discarded and the
        // thread is fetched again. The send then shows up in the fresh reply.
        m_fetchAgain = m_fetchAgain || m_currentRequest;
        tell([&](CommentsDataSourceDelegate& d) { d.didSendComment(comment, *this); });
    });
    answer(ServerCallback::addWallpostDidFailForUserData, [this](const QVariantMap& userData) {
        const auto comment = takeMessage(m_sentMessages, userData);
        if (!comment)
            return;
        // A failed message is not added to the list, only reported.
        tell([&](CommentsDataSourceDelegate& d) { d.failedToSendComment(comment, *this); });
    });
    answer(ServerCallback::deleteWallpostDidSucceedForUserData, [this](const QVariantMap& userData) {
        const auto comment = takeMessage(m_deletedMessages, userData);
        if (!comment)
            return;
        m_comments = without(m_comments.value_or(std::vector<std::shared_ptr<Comment>>()), comment);
        // The same refetch rule as for a send applies to a delete answered during a fetch.
        m_fetchAgain = m_fetchAgain || m_currentRequest;
        tell([&](CommentsDataSourceDelegate& d) { d.didDeleteComment(comment, *this); });
    });
    answer(ServerCallback::deleteWallpostDidFailForUserData, [this](const QVariantMap& userData) {
        if (const auto comment = takeMessage(m_deletedMessages, userData))
            tell([&](CommentsDataSourceDelegate& d) { d.failedToDeleteComment(comment, *this); });
    });
}

void UserCommentsDataSource::addComment(const std::shared_ptr<Comment>& comment, const std::shared_ptr<SharingOptions>&)
{
    if (!comment)
        return;
    // fromActivityFeed is recorded as true on every send from this source.
    MivoTrackEvent(QStringLiteral("DirectMessage"), {{QStringLiteral("hasImage"), bool(comment->attachedRezuraviziz())},
                                                     {QStringLiteral("fromActivityFeed"), true}});
    // The message is tracked only when the bridge takes the request. Otherwise no answer is
    // awaited and no delegate is told. Sharing options play no part here.
    if (m_bridge->addWallPostForOwner(m_otherUser, comment, MivoGetCurrentUser()))
        m_sentMessages.push_back(comment);
}

void UserCommentsDataSource::removeComment(const std::shared_ptr<Comment>& comment)
{
    // Only messages with an id can be deleted, and others are dropped silently.
    if (!comment || comment->objectId().isEmpty())
        return;
    if (m_bridge->deleteWallPostForOwner(m_otherUser, comment, MivoGetCurrentUser()))
        m_deletedMessages.push_back(comment);
}

bool UserCommentsDataSource::canRemoveComment(const std::shared_ptr<Comment>& comment) const
{
    if (!comment || comment->objectId().isEmpty())
        return false;
    const auto me = MivoGetCurrentUser();
    // The current user may remove their own messages. When the other user is the current user,
    // every message may be removed.
    return sameUserId(comment->commenter(), me) || sameUserId(m_otherUser, me);
}
