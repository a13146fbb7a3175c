/*
 * Holds one process-wide set of model hooks and answers each Mivo call through it, under a mutex
 * so hooks can be installed while background threads call isWIFI or isOwnCine. Each call copies
 * its hook under the lock and runs it after releasing it. A missing hook gives the default listed
 * in the header and is logged once per installation.
 */
#include "rezuraviziz/model/MivoModelHooks.h"

#include "rezuraviziz/model/ModelLog.h"

#include <QSet>

#include <mutex>

namespace {

// Guards both the installed hooks and the set of reported names.
std::mutex hooksMutex;

MivoModelHooks& hooks()
{
    static MivoModelHooks installed;
    return installed;
}

// The hooks used while not installed, each logged once until hooks are installed again.
QSet<const char*>& reported()
{
    // Keyed by the address of each call site's name literal.
    static QSet<const char*> names;
    return names;
}

// A copy of one hook, called outside the lock.
template<class Fn>
std::function<Fn> installed(std::function<Fn> MivoModelHooks::*member, const char* name)
{
    std::lock_guard lock(hooksMutex);
    // Copying lets the hook run without the lock held, so a hook that calls another Mivo function
    // does not deadlock on this non-recursive mutex, and a concurrent MivoSetModelHooks cannot
    // destroy it mid-call.
    std::function<Fn> hook = hooks().*member;
    if (!hook && !reported().contains(name)) {
        reported().insert(name);
        qCWarning(lcModel) << "The model hook" << name << "was used before it was installed; it answers its default";
    }
    return hook;
}

}

void MivoSetModelHooks(MivoModelHooks hooks)
{
    std::lock_guard lock(hooksMutex);
    ::hooks() = std::move(hooks);
    // Clearing the reported names makes a hook that is still missing after reinstalling log again.
    reported().clear();
}

bool MivoIsWIFI()
{
    const auto hook = installed(&MivoModelHooks::isWIFI, "isWIFI");
    // An empty function tests false, so a missing hook short-circuits to the default without being
    // called.
    return hook && hook();
}

int MivoGetStartedCount()
{
    const auto hook = installed(&MivoModelHooks::startedCount, "startedCount");
    return hook ? hook() : 0;
}

QString MivoGetViewStateAsString()
{
    const auto hook = installed(&MivoModelHooks::viewStateAsString, "viewStateAsString");
    return hook ? hook() : QStringLiteral("");
}

void MivoSetLastCreationDate(const QDateTime& date)
{
    if (const auto hook = installed(&MivoModelHooks::setLastCreationDate, "setLastCreationDate"))
        hook(date);
}

void MivoSetLastCommentDate(const QDateTime& date)
{
    if (const auto hook = installed(&MivoModelHooks::setLastCommentDate, "setLastCommentDate"))
        hook(date);
}

bool MivoAreRemoteNotificationsEnabled()
{
    const auto hook = installed(&MivoModelHooks::remoteNotificationsEnabled, "remoteNotificationsEnabled");
    return hook && hook();
}

bool MivoIsOwnCine(const Rezuraviziz& cine)
{
    const auto hook = installed(&MivoModelHooks::isOwnCine, "isOwnCine");
    return hook && hook(cine);
}

void MivoTrackEvent(const QString& name, const QVariantMap& properties)
{
    if (const auto hook = installed(&MivoModelHooks::trackEvent, "trackEvent"))
        hook(name, properties);
}

void MivoRegisterSuperPropertiesWithAnalytics(const QVariantMap& properties)
{
    if (const auto hook = installed(&MivoModelHooks::registerSuperProperties, "registerSuperProperties"))
        hook(properties);
}

std::shared_ptr<InterfaceStateRecords> MivoGetInterfaceStateRecords()
{
    const auto hook = installed(&MivoModelHooks::interfaceState, "interfaceState");
    // Also null when the shell has not installed its interface state, so callers must check the
    // result before using it.
    return hook ? hook() : nullptr;
}

void MivoAddAppDelegateListener(std::weak_ptr<AppDelegateListener> listener)
{
    if (const auto hook = installed(&MivoModelHooks::addListener, "addListener"))
        hook(std::move(listener));
}

void MivoRemoveAppDelegateListener(const AppDelegateListener* listener)
{
    if (const auto hook = installed(&MivoModelHooks::removeListener, "removeListener"))
        hook(listener);
}

std::shared_ptr<ContactsSource> MivoGetContactsSource()
{
    const auto hook = installed(&MivoModelHooks::contactsSource, "contactsSource");
    return hook ? hook() : nullptr;
}

void MivoClearImageCache()
{
    if (const auto hook = installed(&MivoModelHooks::clearImageCache, "clearImageCache"))
        hook();
}
