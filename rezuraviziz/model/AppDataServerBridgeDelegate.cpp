#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"

void AppDataServerBridgeDelegate::answer(const QString& name, Callback callback)
{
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
    if (it == m_callbacks.constEnd() || !*it)
        return false;
    const Callback callback = *it;   // the callback may change the delegate's answers
    callback(userData);
    return true;
}
