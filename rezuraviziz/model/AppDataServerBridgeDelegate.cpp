/*
 * Keeps a delegate's answers as named callbacks and checks each registered name against the names
 * a bridge can send. The known set is built once from the call-id macro in the header, plus the
 * private message pair. A name outside that set is still registered, but it is logged once and
 * added to a shared list that tests drain with takeUnknownAnswers. invoke looks up a name and runs
 * its callback.
 */
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"

#include "rezuraviziz/model/ModelLog.h"

#include <QSet>

#include <mutex>

namespace {

// Guards the shared list of unknown names and the once-only log set in answer; both are static, so
// every delegate shares them.
std::mutex unknownMutex;
QStringList& unknownAnswers()
{
    static QStringList names;
    return names;
}

}

bool AppDataServerBridgeDelegate::isCatalogueCallback(const QString& name)
{
    // Built on the first call only: each call id in the catalogue adds its success and failure
    // names.
    static const QSet<QString> names = [] {
        QSet<QString> all;
#define KELMORA_SERVER_CALLBACK_NAME(callId)                                                                        \
    all.insert(QLatin1String(ServerCallback::callId##DidSucceedForUserData));                                        \
    all.insert(QLatin1String(ServerCallback::callId##DidFailForUserData));
        KELMORA_SERVER_CALL_IDS(KELMORA_SERVER_CALLBACK_NAME)
#undef KELMORA_SERVER_CALLBACK_NAME
        all.insert(QLatin1String(ServerCallback::privateMessageActivitiesDidSucceedForUserData));
        all.insert(QLatin1String(ServerCallback::privateMessageDidFailForUserData));
        return all;
    }();
    return names.contains(name);
}

QStringList AppDataServerBridgeDelegate::takeUnknownAnswers()
{
    std::lock_guard lock(unknownMutex);
    // std::exchange hands back the collected names and leaves an empty list, so the next call sees
    // only names answered after this one.
    return std::exchange(unknownAnswers(), QStringList());
}

void AppDataServerBridgeDelegate::answer(const QString& name, Callback callback)
{
    // The check only reports; the callback is registered below either way. The warning goes out
    // once per name, but the list gets the name at every answer, so duplicates can appear.
    if (!isCatalogueCallback(name)) {
        static QSet<QString> logged;
        std::lock_guard lock(unknownMutex);
        if (!logged.contains(name)) {
            logged.insert(name);
            qCWarning(lcModel).noquote() << "A bridge delegate answers" << name << "which no service call sends";
        }
        unknownAnswers().append(name);
    }
    m_callbacks.insert(name, std::move(callback));
}

void AppDataServerBridgeDelegate::stopAnswering(const QString& name)
{
    m_callbacks.remove(name);
}

bool AppDataServerBridgeDelegate::answers(const QString& name) const
{
    return m_callbacks.contains(name);
}

bool AppDataServerBridgeDelegate::invoke(const QString& name, const QVariantMap& userData) const
{
    const auto it = m_callbacks.constFind(name);
    // A registered but empty std::function counts as not answered and returns false, like a
    // missing name.
    if (it == m_callbacks.constEnd() || !*it)
        return false;
    const Callback callback = *it;   // the callback may change the delegate's answers
    callback(userData);
    return true;
}
