/*
 * Holds the signed-in user's app data: the user, the sharing options, the own cines and the queues
 * of deletes, flags and private sends, all written as one archive through the property table. New
 * or loaded objects must go through appDataWithSaveFileName or loadAppDataFromSaveFileName, which
 * call attach. Only attach, once the object is shared-owned, hooks the server bridge, the share
 * pipelines, the user and the app events back to it. Share results are relayed to the delegates,
 * and background tasks keep sharing and syncing going after the app leaves the foreground. A
 * failed save is retried a bounded number of times before the user is told once, and logout tears
 * everything down without saving.
 */
#include "rezuraviziz/model/AppData.h"

#include "platform/base/BackgroundTasks.h"
#include "platform/base/Dispatch.h"
#include "platform/services/PromptPresenter.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/model/AppDataPublishing.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>

namespace {

Q_LOGGING_CATEGORY(lcAppData, "kelmora.model.appdata")

}

AppData::AppData()
{
    // Defaults: a signed-out user, every network off, and the draw of the cine-view analytics.
    m_user = AppUser::user();
    m_defaultSharingOptions = std::make_shared<SharingOptions>();
    m_repostSharingOptions = m_defaultSharingOptions->copy();
    // About one install in 50 logs cine views. The flag is in the property table, so a restored
    // object keeps its draw.
    m_isLoggingCineView = QRandomGenerator::global()->generate() % 50u == 0;
    m_appDataBridge = AppDataServerBridge::bridge();
    m_shareManager = MivoMakeSharePipeline();
    m_facebookShareManager = MivoMakeFacebookActionQueue();
    answerServerCallbacks();
}

AppData::~AppData()
{
    m_saveRetry.cancel();
    if (m_user)
        m_user->removeDelegate(this);
    MivoRemoveAppDelegateListener(this);
}

void AppData::attach()
{
    // Calling attach twice does nothing, so no delegate is registered twice. It needs self(), so
    // it cannot run in the constructor.
    if (m_attached)
        return;
    m_attached = true;
    const auto me = self();
    m_appDataBridge->setDelegate(std::static_pointer_cast<AppDataServerBridgeDelegate>(me));
    m_shareManager->setDelegate(std::static_pointer_cast<AppDataShareManagerDelegate>(me));
    m_facebookShareManager->setDelegate(std::static_pointer_cast<FacebookGraphShareManagerDelegate>(me));
    // Queued deletes and flags go by themselves once a busy service's wait has passed, or a while after they got no
    // answer, for as long as the user is signed in.
    const auto sendAgain = [weak = std::weak_ptr<AppData>(me)](void (AppData::*send)()) {
        // Each resend holds only a weak pointer. It does nothing once the data is gone or torn
        // down, or while no user with an object id is signed in.
        return [weak, send] {
            const auto appData = weak.lock();
            if (appData && !appData->isBeingDestroyed() && appData->m_user && !appData->m_user->objectId().isEmpty())
                (appData.get()->*send)();
        };
    };
    m_deleteQueue.setSendAgain(sendAgain(&AppData::sendQueuedDeletes));
    m_flagQueue.setSendAgain(sendAgain(&AppData::sendQueuedFlags));
    m_privateSendQueue.setSendAgain(sendAgain(&AppData::sendQueuedPrivateCines));
    // The restored user reports to AppData as much as a new one does.
    if (m_user)
        m_user->addDelegate(std::static_pointer_cast<AppUserDelegate>(me));
    MivoAddAppDelegateListener(std::static_pointer_cast<AppDelegateListener>(me));
}

std::shared_ptr<AppData> AppData::loadAppDataFromSaveFileName(const QString& name)
{
    MivoRegisterModelClasses();
    // With no file at all the caller gets null and decides; only an existing file that fails to
    // load falls back to fresh data under the same name.
    if (!QFile::exists(fullSaveFilePath(name)))
        return nullptr;
    auto appData = std::dynamic_pointer_cast<AppData>(loadStateFromSaveFileName(name, QStringLiteral("AppData")));
    if (!appData) {
        // An undecodable file was moved aside, one that cannot be read now stays untouched (nothing saves over
        // it); the user starts over rather than being stuck.
        qCWarning(lcAppData) << "The archive" << name << "could not be read; starting with new data";
        return appDataWithSaveFileName(name);
    }
    appData->setSaveFileName(name);
    appData->attach();
    return appData;
}

std::shared_ptr<AppData> AppData::appDataWithSaveFileName(const QString& name)
{
    auto appData = std::make_shared<AppData>();
    appData->setSaveFileName(name);
    appData->attach();
    return appData;
}

const SerializableObject::PropertyTable& AppData::objectPropertiesToSerialize() const
{
    // The quoted names are the archive keys, so renaming one leaves that value unread in existing
    // files. Some entries bind a member directly and others go through a getter and setter pair.
    static const PropertyTable table = {
        property("user", &AppData::m_user),
        property("defaultSharingOptions", &AppData::m_defaultSharingOptions),
        property("saveFileName", &SerializableRootObject::saveFileName, &SerializableRootObject::setSaveFileName),
        property("cinemagraphs", &AppData::m_cinemagraphs),
        property("syncFailuresTold", &AppData::syncFailuresTold, &AppData::setSyncFailuresTold),
        property("cinesTakingServiceFields", &AppData::cinesTakingServiceFields, &AppData::setCinesTakingServiceFields),
        property("currentFileId", &AppData::m_currentFileId),
        property("appHasStarted_V9", &AppData::m_appHasStarted_V9),
        property("cinemagraphsToDelete", &AppData::cinemagraphsToDelete, &AppData::setCinemagraphsToDelete),
        property("cinemagraphsToFlag", &AppData::cinemagraphsToFlag, &AppData::setCinemagraphsToFlag),
        property("isLoggingCineView", &AppData::m_isLoggingCineView),
        property("repostSharingOptions", &AppData::m_repostSharingOptions),
        property("moviesRefused", &AppData::moviesRefused, &AppData::setMoviesRefused),
        property("cinemagraphsToSendPrivately", &AppData::cinemagraphsToSendPrivately,
                 &AppData::setCinemagraphsToSendPrivately),
        property("serviceWaits", &AppData::serviceWaits, &AppData::setServiceWaits),
    };
    return table;
}

void AppData::didFinishSaving(bool ok)
{
    if (ok)
        m_toldSaveFailure = false;
    // A success clears both the retry count and the told-failure flag; a torn-down object stops
    // retrying without telling anyone.
    if (ok || isBeingDestroyed()) {
        m_saveRetries = 0;
        return;
    }
    // The old file is still in place (writes are atomic); write the whole object again a little later.
    if (m_saveRetries >= maxSaveRetries) {
        qCWarning(lcAppData) << "Gave up saving" << saveFileName() << "after" << m_saveRetries << "retries";
        m_saveRetries = 0;
        // Only the first give-up since the last successful save shows the notice.
        if (std::exchange(m_toldSaveFailure, true))
            return;
        // The own cines and their upload steps live in this archive: a quit before the next write lands loses them.
        services::presentNotice(QStringLiteral("Changes Not Saved"),
                                QStringLiteral("Kelmora could not save your latest cines and changes on this computer; its "
                                               "disk may be full. Free some space: they are saved with your next change, "
                                               "and lost if Kelmora is quit before that."));
        return;
    }
    ++m_saveRetries;
    std::weak_ptr<AppData> weak = self();
    // Cancelling the pending retry first keeps at most one retry scheduled.
    m_saveRetry.cancel();
    m_saveRetry = base::after(saveRetryDelay, [weak] {
        if (auto appData = weak.lock())
            appData->save();
    });
}

void AppData::setUser(const User& user)
{
    if (m_user)
        m_user->removeDelegate(this);
    // The user is copied, and a null user clears it; the old user stops reporting before the new
    // one is hooked, and is hooked only once attach has run.
    m_user = user ? user->copy() : nullptr;
    if (m_user && m_attached)
        m_user->addDelegate(std::static_pointer_cast<AppUserDelegate>(self()));
}

// Publishing switches

std::shared_ptr<SharingOptions> AppData::defaultSharingOptions()
{
    // Each read switches off every network the user is not authorized with, in the stored options
    // themselves. The caller gets that shared object, while the setters store copies.
    std::lock_guard lock(m_optionsMutex);
    if (m_user) {
        if (!m_user->isAuthorizedWithFacebook())
            m_defaultSharingOptions->setSharingOnFacebook(false);
        if (!m_user->isAuthorizedWithTumblr())
            m_defaultSharingOptions->setSharingOnTumblr(false);
        if (!m_user->isAuthorizedWithTwitter())
            m_defaultSharingOptions->setSharingOnTwitter(false);
        if (!m_user->isAuthorizedWithSinaWeibo())
            m_defaultSharingOptions->setSharingOnSinaWeibo(false);
    }
    return m_defaultSharingOptions;
}

void AppData::setDefaultSharingOptions(const std::shared_ptr<SharingOptions>& options)
{
    std::lock_guard lock(m_optionsMutex);
    // A null argument resets to fresh default options.
    m_defaultSharingOptions = options ? options->copy() : std::make_shared<SharingOptions>();
}

std::shared_ptr<SharingOptions> AppData::repostSharingOptions()
{
    std::lock_guard lock(m_optionsMutex);
    return m_repostSharingOptions;
}

void AppData::setRepostSharingOptions(const std::shared_ptr<SharingOptions>& options)
{
    std::lock_guard lock(m_optionsMutex);
    m_repostSharingOptions = options ? options->copy() : std::make_shared<SharingOptions>();
}

void AppData::shareRezuraviziz(const Cine& cine, const QStringList& tags, const QString& message)
{
    // A cine without a gif html path, or a null one, is not shared and no callback follows.
    if (cine && !cine->gifHtmlPath().isEmpty())
        m_shareManager->shareRezuraviziz(cine, tags, message);
}

void AppData::shareRezuraviziz(const Cine& cine, const std::shared_ptr<Comment>& comment)
{
    if (cine && !cine->gifHtmlPath().isEmpty())
        m_shareManager->shareRezuraviziz(cine, comment);
}

// Share pipeline results, relayed to the delegates.

void AppData::didShareAllRezuravizizsForShareManager(AppDataSharePipeline&)
{
    // Ends the background task begun on entering the background, if any; logout calls this too.
    if (m_sharingBackgroundTask != base::BackgroundTasks::invalidTask) {
        base::BackgroundTasks::end(m_sharingBackgroundTask);
        m_sharingBackgroundTask = base::BackgroundTasks::invalidTask;
    }
}

// Each expansion defines one pipeline callback that passes the cine on to every delegate through
// tellDelegates.
#define KELMORA_RELAY_SHARE_RESULT(callback)                                                                         \
    void AppData::callback(const Cine& cine, AppDataSharePipeline&)                                                  \
    {                                                                                                                \
        tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.callback(cine, appData); });        \
    }
KELMORA_RELAY_SHARE_RESULT(didShareRezuraviziz)
KELMORA_RELAY_SHARE_RESULT(failedToShareRezuraviziz)
KELMORA_RELAY_SHARE_RESULT(didShareRezuravizizOnTumblr)
KELMORA_RELAY_SHARE_RESULT(failedToShareRezuravizizOnTumblr)
KELMORA_RELAY_SHARE_RESULT(didShareRezuravizizOnTwitter)
KELMORA_RELAY_SHARE_RESULT(failedToShareRezuravizizOnTwitter)
KELMORA_RELAY_SHARE_RESULT(didShareRezuravizizOnSinaWeibo)
KELMORA_RELAY_SHARE_RESULT(failedToShareRezuravizizOnSinaWeibo)
KELMORA_RELAY_SHARE_RESULT(didShareRezuravizizOnFacebook)
KELMORA_RELAY_SHARE_RESULT(failedToShareRezuravizizOnFacebook)
KELMORA_RELAY_SHARE_RESULT(didShareRezuravizizOnKelmora)
KELMORA_RELAY_SHARE_RESULT(failedToShareRezuravizizOnKelmora)
#undef KELMORA_RELAY_SHARE_RESULT

// Application events, memory and logout

void AppData::applicationDidEnterBackground()
{
    // A task is begun only while sharing and only once. When it expires, the main thread cancels
    // all sharing, unless the task was already ended.
    if (m_shareManager->isCurrentlySharing() && m_sharingBackgroundTask == base::BackgroundTasks::invalidTask) {
        std::weak_ptr<AppData> weak = self();
        m_sharingBackgroundTask = base::BackgroundTasks::begin(QStringLiteral("share cines"), [weak] {
            base::dispatchMain([weak] {
                auto appData = weak.lock();
                if (!appData || appData->m_sharingBackgroundTask == base::BackgroundTasks::invalidTask)
                    return;
                appData->m_shareManager->cancelAll();
                base::BackgroundTasks::end(appData->m_sharingBackgroundTask);
                appData->m_sharingBackgroundTask = base::BackgroundTasks::invalidTask;
            });
        });
    }
    // When this task expires, every cine still syncing has its sync cancelled and the request list
    // is emptied before the task ends.
    if (!m_rezuravizizRequests.empty() && m_syncingBackgroundTask == base::BackgroundTasks::invalidTask) {
        std::weak_ptr<AppData> weak = self();
        m_syncingBackgroundTask = base::BackgroundTasks::begin(QStringLiteral("sync cines"), [weak] {
            base::dispatchMain([weak] {
                auto appData = weak.lock();
                if (!appData || appData->m_syncingBackgroundTask == base::BackgroundTasks::invalidTask)
                    return;
                for (const Cine& cine : appData->syncingRezuravizizs())
                    appData->cancelSyncForRezuraviziz(cine);
                appData->m_rezuravizizRequests.clear();
                appData->endSyncingBackgroundTask();
            });
        });
    }
}

void AppData::endSyncingBackgroundTask()
{
    if (m_syncingBackgroundTask == base::BackgroundTasks::invalidTask)
        return;
    base::BackgroundTasks::end(m_syncingBackgroundTask);
    m_syncingBackgroundTask = base::BackgroundTasks::invalidTask;
}

void AppData::clearCache()
{
    m_featuredUsers.reset();
    if (m_user)
        m_user->clearCache();
    Rezuraviziz::clearCaches();
}

void AppData::logoutFromKelmora()
{
    // No save and no callback from here on; a write under way lands nowhere.
    destroy();
    // destroy comes first, so the later steps cause no save, and the pending save retry is
    // cancelled.
    m_saveRetry.cancel();
    m_delegates.clear();
    m_delegatesDropped = true;
    if (m_user) {
        m_user->removeDelegate(this);
        m_user->logoutFromKelmora();
    }
    // The user's own cines go with the account: their movies and those still waiting for a server delete.
    for (const Cine& cine : m_cinemagraphs)
        cine->deleteFiles();
    for (const Cine& cine : m_deleteQueue.cines())
        cine->deleteFiles();
    cleanupRezuravizizs();
    m_appDataBridge->cancellAll();
    m_rezuravizizRequests.clear();
    m_facebookShareManager->clearActions();
    m_shareManager->cancelAll();
    endSyncingBackgroundTask();
    // Ends a sharing background task still open, since cancelling the pipeline may report no
    // completion.
    didShareAllRezuravizizsForShareManager(*m_shareManager);
}
