/*
 * Holds, for the rest of the run, the comments and messages whose screens closed while they were
 * still being sent, and settles each one when the service answers. watch and watchMessages record
 * an entry stamped with the signed-in user's id and register this object as a delegate of the
 * AppData or the message bridge. Success answers find and remove the entry, then pass it to
 * arrived; failure answers pass it to keepOrTell. keepOrTell offers the text to an open bar of its
 * thread, or else files it in m_unsent for takeUnsentComments to drain. keyComment and arrived
 * keep m_unconfirmed, the local ids reused when the same text is posted again.
 */
#include "rezuraviziz/conversations/UnsentComments.h"

#include "platform/kit/AlertView.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/conversations/KeyboardHeaderView.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <algorithm>

namespace {

QString keyOf(const QString& userId, const QString& threadKey)
{
    // Kept and unconfirmed texts are filed per user and thread; e.g. user "u1" on thread "c9"
    // gives "u1/c9".
    return userId + QLatin1Char('/') + threadKey;
}

QString currentUserId()
{
    const auto user = MivoGetCurrentUser();
    return user ? user->objectId() : QString();
}

std::shared_ptr<Comment> watchedCommentOf(const QVariantMap& userData)
{
    // The comment the request carried in its user data under "comment"; null when it is absent or
    // of another type.
    return userData.value(QStringLiteral("comment")).value<std::shared_ptr<Comment>>();
}

// "Connection Error" with the given message: the alert of a comment or message that could not be sent.
void alertNotSent(const QString& message)
{
    kit::AlertView::make(MivoGetLocalizedText(166), message, {}, MivoGetLocalizedText(80))->show();
}

QString attachedCineIdOf(const Comment& comment)
{
    return comment.attachedRezuraviziz() ? comment.attachedRezuraviziz()->objectId() : QString();
}

}

UnsentComments& UnsentComments::shared()
{
    // One instance for the run, held by a shared_ptr so that weak_from_this can hand out weak
    // delegates.
    static const std::shared_ptr<UnsentComments> instance = std::make_shared<UnsentComments>();
    return *instance;
}

QString UnsentComments::conversationKey(const AppUser& otherUser)
{
    return QStringLiteral("conversation:") + otherUser.objectId();
}

void UnsentComments::watch(const std::shared_ptr<Rezuraviziz>& share, const std::shared_ptr<Comment>& comment)
{
    // Without a share and a comment there is nothing to match an answer against, so nothing is
    // recorded.
    if (!share || !comment)
        return;
    // The writer's id is taken now, so a failure answered after a change of user still belongs to
    // its writer.
    m_watched.push_back({share, nullptr, comment, currentUserId()});
    // The AppData of this sign-in answers; a logout drops its delegates and its shares with them.
    if (auto appData = MivoGetAppData())
        appData->addDelegate(weak_from_this());
}

void UnsentComments::watchMessages(const std::shared_ptr<AppDataServerBridge>& bridge, const std::shared_ptr<AppUser>& otherUser,
                                   const std::vector<std::shared_ptr<Comment>>& sent)
{
    if (!bridge || !otherUser || sent.empty())
        return;
    // The message answer handlers are registered before the first messages are recorded.
    answerMessages();
    for (const auto& message : sent)
        m_watched.push_back({nullptr, otherUser, message, currentUserId()});
    // Its requests keep the bridge alive until they are answered.
    bridge->setDelegate(weak_from_this());
}

void UnsentComments::answerMessages()
{
    // std::exchange sets the flag and returns its old value, so every later call returns here.
    if (std::exchange(m_answersMessages, true))
        return;
    const auto ofMessage = [this](const QVariantMap& userData) {
        const auto comment = watchedCommentOf(userData);
        // A message entry has an addressee and holds the very comment object the request carried;
        // a null comment matches nothing.
        return take([&](const Watched& w) { return comment && w.otherUser && w.comment == comment; });
    };
    answer(ServerCallback::addWallpostDidSucceedForUserData, [this, ofMessage](const QVariantMap& userData) {
        if (const auto sent = ofMessage(userData))
            arrived(*sent->comment);
    });
    answer(ServerCallback::addWallpostDidFailForUserData, [this, ofMessage](const QVariantMap& userData) {
        // A failed message's thread is the conversation with its addressee.
        if (const auto failed = ofMessage(userData))
            keepOrTell(*failed, conversationKey(*failed->otherUser));
    });
}

std::vector<std::shared_ptr<Comment>> UnsentComments::takeUnsentComments(const QString& threadKey)
{
    // Only the signed-in user's texts are taken; another user's stay kept.
    return m_unsent.take(keyOf(currentUserId(), threadKey));
}

void UnsentComments::quoteUnsentComment(const Comment& comment)
{
    // An empty text has nothing to quote, so no alert is shown.
    if (comment.text().isEmpty())
        return;
    alertNotSent(MivoGetLocalizedText(167) + QStringLiteral(" It said: \u201C%1\u201D").arg(comment.text()));
}

void UnsentComments::addBar(const QString& threadKey, const std::shared_ptr<KeyboardHeaderView>& bar)
{
    // Bars of closed screens are pruned on each add, so the list does not grow with every opening.
    std::erase_if(m_bars, [](const auto& entry) { return entry.second.expired(); });
    if (bar)
        m_bars.emplace_back(threadKey, bar);
}

UnsentComments::Restored UnsentComments::restoreInOpenBar(const QString& threadKey, const Comment& comment)
{
    Restored restored = Restored::NoBar;
    // Every live bar of the thread is tried in turn, and the first that takes the comment wins.
    // The result is BarBusy if every one refuses, and NoBar only when no bar of the thread is
    // open.
    for (const auto& [key, weak] : m_bars) {
        auto bar = weak.lock();
        if (!bar || key != threadKey)
            continue;
        if (bar->restoreUnsentComment(comment))
            return Restored::InBar;
        restored = Restored::BarBusy;
    }
    return restored;
}

void UnsentComments::keyComment(const QString& threadKey, Comment& comment)
{
    // operator[] creates the list for this user and thread on first use.
    std::vector<Keyed>& keyed = m_unconfirmed[keyOf(currentUserId(), threadKey)];
    const QString attached = attachedCineIdOf(comment);
    // A text matches only with the same words and the same attached cine. E.g. "hi" with no cine,
    // posted twice before either arrives, carries one key both times.
    const auto same = std::find_if(keyed.begin(), keyed.end(), [&](const Keyed& k) {
        return k.text == comment.text() && k.attachedCineId == attached;
    });
    if (same != keyed.end()) {
        comment.setLocalId(same->key);
        return;
    }
    // A new text gets a fresh UUID, remembered until arrived sees it.
    comment.setLocalId(MivoCreateUUIDString());
    keyed.push_back({comment.text(), attached, comment.localId()});
}

void UnsentComments::arrived(const Comment& comment)
{
    // Only a text that reached the service counts for the repeat check.
    if (auto state = MivoGetInterfaceState())
        state->postComment(comment.text());
    // A text never keyed has nothing to clear.
    if (comment.localId().isEmpty())
        return;
    // The key is removed from every list, and a list left empty is erased, so the hash holds only
    // pending keys.
    for (auto it = m_unconfirmed.begin(); it != m_unconfirmed.end();) {
        std::erase_if(*it, [&](const Keyed& k) { return k.key == comment.localId(); });
        it = it->empty() ? m_unconfirmed.erase(it) : std::next(it);
    }
}

std::optional<UnsentComments::Watched> UnsentComments::take(const std::function<bool(const Watched&)>& matches)
{
    // Only the first match is taken; a second entry for the same share waits for a later answer.
    const auto it = std::find_if(m_watched.begin(), m_watched.end(), matches);
    if (it == m_watched.end())
        return std::nullopt;
    Watched watched = std::move(*it);
    m_watched.erase(it);
    return watched;
}

void UnsentComments::didShareRezuravizizOnKelmora(const Cine& cine, AppData&)
{
    // A comment entry matches when its share is the shared cine; message entries have no share and
    // never match.
    if (const auto sent = take([&](const Watched& w) { return w.share && w.share == cine; }))
        arrived(*sent->comment);
}

void UnsentComments::failedToShareRezuravizizOnKelmora(const Cine& cine, AppData&)
{
    // A failed comment's thread is its cine's comments, keyed by the cine's id.
    if (const auto failed = take([&](const Watched& w) { return w.share && w.share == cine; }))
        keepOrTell(*failed, cine->objectId());
}

void UnsentComments::keepOrTell(const Watched& failed, const QString& threadKey)
{
    // An empty text has nothing to give back, so its failure is dropped without an alert.
    if (failed.comment->text().isEmpty())
        return;
    qWarning("UnsentComments: %s could not be sent after its screen closed", qPrintable(threadKey));
    // Its writer left the screen with the text shown as sent.
    const auto tellWriter = [] { alertNotSent(MivoGetLocalizedText(167)); };
    // Whoever is signed in now is not told of another user's text; it waits for its writer.
    const bool writerSignedIn = failed.userId == currentUserId();
    if (writerSignedIn) {
        // InBar: the text is back where it was written, and the plain alert follows. BarBusy: the
        // bar holds a new text, so the alert quotes the old one instead.
        switch (restoreInOpenBar(threadKey, *failed.comment)) {
        case Restored::InBar:
            tellWriter();
            return;
        case Restored::BarBusy:
            quoteUnsentComment(*failed.comment);
            return;
        case Restored::NoBar:
            break;
        }
    }
    // No screen of the thread is open: the text waits until it opens again, after any kept before it.
    m_unsent[keyOf(failed.userId, threadKey)].push_back(failed.comment);
    // Only a signed-in writer is alerted; otherwise the text waits without a word.
    if (writerSignedIn)
        tellWriter();
}
