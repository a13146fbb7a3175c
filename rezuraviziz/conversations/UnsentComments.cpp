#include "rezuraviziz/conversations/UnsentComments.h"

#include "platform/kit/AlertView.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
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
    return userId + QLatin1Char('/') + threadKey;
}

QString currentUserId()
{
    const auto user = MivoGetCurrentUser();
    return user ? user->objectId() : QString();
}

std::shared_ptr<Comment> commentOf(const QVariantMap& userData)
{
    return userData.value(QStringLiteral("comment")).value<std::shared_ptr<Comment>>();
}

QString nameOf(const std::shared_ptr<AppUser>& user, const QString& unnamed = QStringLiteral("this person"))
{
    return user && !user->name().isEmpty() ? user->name() : unnamed;
}

void postedComment(const Comment& comment)
{
    // Only a text that reached the service counts for the repeat check.
    if (auto state = MivoGetInterfaceState())
        state->postComment(comment.text());
}

}

UnsentComments& UnsentComments::shared()
{
    static const std::shared_ptr<UnsentComments> instance = std::make_shared<UnsentComments>();
    return *instance;
}

QString UnsentComments::conversationKey(const AppUser& otherUser)
{
    return QStringLiteral("conversation:") + otherUser.objectId();
}

QString UnsentComments::refusalText(const std::shared_ptr<AppUser>& otherUser)
{
    return QStringLiteral("%1 does not take messages from you, so your message was not sent.")
        .arg(nameOf(otherUser, QStringLiteral("This person")));
}

void UnsentComments::watch(const std::shared_ptr<Rezuraviziz>& share, const std::shared_ptr<Comment>& comment)
{
    if (!share || !comment)
        return;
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
    answerMessages();
    for (const auto& message : sent)
        m_watched.push_back({nullptr, otherUser, message, currentUserId()});
    // Its requests keep the bridge alive until they are answered.
    bridge->setDelegate(weak_from_this());
}

void UnsentComments::answerMessages()
{
    if (std::exchange(m_answersMessages, true))
        return;
    const auto ofMessage = [this](const QVariantMap& userData) {
        const auto comment = commentOf(userData);
        return take([&](const Watched& w) { return comment && w.otherUser && w.comment == comment; });
    };
    answer(ServerCallback::addWallpostDidSucceedForUserData, [ofMessage](const QVariantMap& userData) {
        if (const auto sent = ofMessage(userData))
            postedComment(*sent->comment);
    });
    answer(ServerCallback::addWallpostDidFailForUserData, [this, ofMessage](const QVariantMap& userData) {
        const auto failed = ofMessage(userData);
        if (!failed || failed->comment->text().isEmpty())
            return;
        const QString who = nameOf(failed->otherUser);
        if (userData.value(QStringLiteral("responseStatusCode")).toInt() == 403) {
            // The other user does not take messages from the sender: sending it again cannot help.
            const QString text = refusalText(failed->otherUser) + QStringLiteral(" It said: \u201C%1\u201D").arg(failed->comment->text());
            qWarning("UnsentComments: a message to user %s was refused after its screen closed",
                     qPrintable(failed->otherUser->objectId()));
            kit::AlertView::make(QStringLiteral("Message Refused"), text, {}, MivoGetLocalizedText(80))->show();
            return;
        }
        keepOrTell(*failed, conversationKey(*failed->otherUser),
                   {QStringLiteral("Your message to %1 could not be sent.").arg(who),
                    QStringLiteral(" It is back in the text field to try again."),
                    QStringLiteral(" It is back in the text field when you open your conversation with %1 again.").arg(who)});
    });
}

std::shared_ptr<Comment> UnsentComments::takeUnsentComment(const QString& threadKey)
{
    return m_unsent.take(keyOf(currentUserId(), threadKey));
}

void UnsentComments::addBar(const QString& threadKey, const std::shared_ptr<KeyboardHeaderView>& bar)
{
    std::erase_if(m_bars, [](const auto& entry) { return entry.second.expired(); });
    if (bar)
        m_bars.emplace_back(threadKey, bar);
}

bool UnsentComments::restoreInOpenBar(const QString& threadKey, const Comment& comment)
{
    for (const auto& [key, weak] : m_bars) {
        if (auto bar = weak.lock(); bar && key == threadKey && bar->restoreUnsentComment(comment))
            return true;
    }
    return false;
}

std::optional<UnsentComments::Watched> UnsentComments::take(const std::function<bool(const Watched&)>& matches)
{
    const auto it = std::find_if(m_watched.begin(), m_watched.end(), matches);
    if (it == m_watched.end())
        return std::nullopt;
    Watched watched = std::move(*it);
    m_watched.erase(it);
    return watched;
}

void UnsentComments::didShareRezuravizizOnKelmora(const Cine& cine, AppData&)
{
    if (const auto sent = take([&](const Watched& w) { return w.share && w.share == cine; }))
        postedComment(*sent->comment);
}

void UnsentComments::failedToShareRezuravizizOnKelmora(const Cine& cine, AppData&)
{
    const auto failed = take([&](const Watched& w) { return w.share && w.share == cine; });
    if (!failed || failed->comment->text().isEmpty())
        return;
    keepOrTell(*failed, cine->objectId(),
               {MivoGetLocalizedText(167), QStringLiteral(" It is back in the comment field to try again."),
                QStringLiteral(" It is back in the comment field when you open the comments of that cine again.")});
}

void UnsentComments::keepOrTell(const Watched& failed, const QString& threadKey, const FailureTexts& texts)
{
    // One text waits per thread, as the bar holds one: a later failure is quoted rather than put over it.
    const Comment& comment = *failed.comment;
    const QString key = keyOf(failed.userId, threadKey);
    if (failed.userId != currentUserId()) {
        // Its writer signed out meanwhile: whoever is signed in now is not told what it said; it waits for them.
        if (!m_unsent.contains(key))
            m_unsent.insert(key, failed.comment);
        qWarning("UnsentComments: %s could not be sent after its writer signed out; kept for them", qPrintable(threadKey));
        return;
    }
    QString message = texts.sentence;
    if (restoreInOpenBar(threadKey, comment)) {
        message += texts.backInBar;
    } else if (m_unsent.contains(key)) {
        message += QStringLiteral(" It said: \u201C%1\u201D").arg(comment.text());
    } else {
        m_unsent.insert(key, failed.comment);
        message += texts.kept;
    }
    qWarning("UnsentComments: %s could not be sent after its screen closed", qPrintable(threadKey));
    kit::AlertView::make(MivoGetLocalizedText(166), message, {}, MivoGetLocalizedText(80))->show();
}
