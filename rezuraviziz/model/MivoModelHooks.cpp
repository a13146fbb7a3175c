#include "rezuraviziz/model/MivoModelHooks.h"

#include <mutex>

namespace {

std::mutex hooksMutex;

MivoModelHooks& hooks()
{
    static MivoModelHooks installed;
    return installed;
}

// A copy of one hook, called outside the lock.
template<class Fn>
std::function<Fn> installed(std::function<Fn> MivoModelHooks::*member)
{
    std::lock_guard lock(hooksMutex);
    return hooks().*member;
}

}

void MivoSetModelHooks(MivoModelHooks hooks)
{
    std::lock_guard lock(hooksMutex);
    ::hooks() = std::move(hooks);
}

bool MivoIsWIFI()
{
    const auto hook = installed(&MivoModelHooks::isWIFI);
    return hook && hook();
}

int MivoGetStartedCount()
{
    const auto hook = installed(&MivoModelHooks::startedCount);
    return hook ? hook() : 0;
}

QString MivoGetViewStateAsString()
{
    const auto hook = installed(&MivoModelHooks::viewStateAsString);
    return hook ? hook() : QStringLiteral("");
}

void MivoSetLastCreationDate(const QDateTime& date)
{
    if (const auto hook = installed(&MivoModelHooks::setLastCreationDate))
        hook(date);
}

void MivoSetLastCommentDate(const QDateTime& date)
{
    if (const auto hook = installed(&MivoModelHooks::setLastCommentDate))
        hook(date);
}

bool MivoAreRemoteNotificationsEnabled()
{
    const auto hook = installed(&MivoModelHooks::remoteNotificationsEnabled);
    return hook && hook();
}

bool MivoIsOwnCine(const Rezuraviziz& cine)
{
    const auto hook = installed(&MivoModelHooks::isOwnCine);
    return hook && hook(cine);
}

void MivoTrackEvent(const QString& name, const QVariantMap& properties)
{
    if (const auto hook = installed(&MivoModelHooks::trackEvent))
        hook(name, properties);
}

void MivoRegisterSuperPropertiesWithAnalytics(const QVariantMap& properties)
{
    if (const auto hook = installed(&MivoModelHooks::registerSuperProperties))
        hook(properties);
}

std::shared_ptr<InterfaceStateRecords> MivoGetInterfaceStateRecords()
{
    const auto hook = installed(&MivoModelHooks::interfaceState);
    return hook ? hook() : nullptr;
}

void MivoAddAppDelegateListener(std::weak_ptr<AppDelegateListener> listener)
{
    if (const auto hook = installed(&MivoModelHooks::addListener))
        hook(std::move(listener));
}

void MivoRemoveAppDelegateListener(const AppDelegateListener* listener)
{
    if (const auto hook = installed(&MivoModelHooks::removeListener))
        hook(listener);
}

std::shared_ptr<ContactsSource> MivoGetContactsSource()
{
    const auto hook = installed(&MivoModelHooks::contactsSource);
    return hook ? hook() : nullptr;
}

void MivoClearImageCache()
{
    if (const auto hook = installed(&MivoModelHooks::clearImageCache))
        hook();
}
