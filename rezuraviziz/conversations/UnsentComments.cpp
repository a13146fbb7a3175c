#include "rezuraviziz/conversations/UnsentComments.h"

#include "platform/kit/AlertView.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/conversations/KeyboardHeaderView.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <algorithm>

namespace {

QString keyOf(const QString& userId, const QString& cineId)
{
    return userId + QLatin1Char('/') + cineId;
}

QString currentUserId()
{
    const auto user = MivoGetCurrentUser();
    return user ? user->objectId() : QString();
}

}

UnsentComments& UnsentComments::shared()
{
    static const std::shared_ptr<UnsentComments> instance = std::make_shared<UnsentComments>();
    return *instance;
}

void UnsentComments::watch(const std::shared_ptr<Rezuraviziz>& share, const std::shared_ptr<Comment>& comment)
{
    if (!share || !comment)
        return;
    m_watched.push_back({share, comment, currentUserId()});
    // The AppData of this sign-in answers; a logout drops its delegates and its shares with them.
    if (auto appData = MivoGetAppData())
        appData->addDelegate(weak_from_this());
}

std::shared_ptr<Comment> UnsentComments::takeUnsentComment(const QString& cineId)
{
    return m_unsent.take(keyOf(currentUserId(), cineId));
}

void UnsentComments::addBar(const QString& cineId, const std::shared_ptr<KeyboardHeaderView>& bar)
{
    std::erase_if(m_bars, [](const auto& entry) { return entry.second.expired(); });
    if (bar)
        m_bars.emplace_back(cineId, bar);
}

bool UnsentComments::restoreInOpenBar(const QString& cineId, const Comment& comment)
{
    for (const auto& [id, weak] : m_bars) {
        if (auto bar = weak.lock(); bar && id == cineId && bar->restoreUnsentComment(comment))
            return true;
    }
    return false;
}

std::shared_ptr<Comment> UnsentComments::take(const Cine& share, QString* userId)
{
    const auto it = std::find_if(m_watched.begin(), m_watched.end(), [&](const Watched& w) { return w.share == share; });
    if (it == m_watched.end())
        return nullptr;
    auto comment = it->comment;
    if (userId)
        *userId = it->userId;
    m_watched.erase(it);
    return comment;
}

void UnsentComments::didShareRezuravizizOnKelmora(const Cine& cine, AppData&)
{
    // Only a comment that reached the service counts for the repeat check.
    if (const auto comment = take(cine, nullptr); comment && MivoGetInterfaceState())
        MivoGetInterfaceState()->postComment(comment->text());
}

void UnsentComments::failedToShareRezuravizizOnKelmora(const Cine& cine, AppData&)
{
    QString userId;
    const auto comment = take(cine, &userId);
    if (!comment || comment->text().isEmpty())
        return;
    // One text waits per cine, as the bar holds one: a later failure is quoted rather than put over it.
    const QString key = keyOf(userId, cine->objectId());
    QString message = MivoGetLocalizedText(167);
    if (userId == currentUserId() && restoreInOpenBar(cine->objectId(), *comment)) {
        message += QStringLiteral(" It is back in the comment field to try again.");
    } else if (m_unsent.contains(key)) {
        message += QStringLiteral(" It said: \u201C%1\u201D").arg(comment->text());
    } else {
        m_unsent.insert(key, comment);
        message += QStringLiteral(" It is back in the comment field when you open the comments of that cine again.");
    }
    qWarning("UnsentComments: a comment on cine %s could not be sent after its screen closed", qPrintable(cine->objectId()));
    kit::AlertView::make(MivoGetLocalizedText(166), message, {}, MivoGetLocalizedText(80))->show();
}
