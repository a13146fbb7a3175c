/*
 * Implements the root model on top of one AppData. Most calls forward straight to it. The calls
 * about the signed-in user fetch the user first and do nothing when there is none. The
 * friends-cache calls go through FriendsCache::defaultCache(), so loading the cache only means
 * asking for it once. The store either loads an AppData from its save file, giving null when that
 * fails, or makes a fresh one, and wraps either in the model.
 */
#include "rezuraviziz/shell/AppDataRootModel.h"

#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/Rezuraviziz.h"

std::shared_ptr<AppUser> AppDataRootModel::user() const
{
    return m_appData->user();
}

void AppDataRootModel::save()
{
    m_appData->save();
}

bool AppDataRootModel::isSaving() const
{
    // Counts as saving while a write is under way and also while one is still owed. A caller that
    // waits on this, as termination does, also waits out a save that was asked for but not yet
    // begun.
    return m_appData->isSaving() || m_appData->needsSaving();
}

void AppDataRootModel::forceSyncUser()
{
    m_appData->forceSyncUser();
}

void AppDataRootModel::updateUser(const std::shared_ptr<AppUser>& edited)
{
    m_appData->updateUser(edited);
}

void AppDataRootModel::reloadFriends()
{
    m_appData->reloadFriends();
}

void AppDataRootModel::cleanupRezuravizizs()
{
    m_appData->cleanupRezuravizizs();
}

void AppDataRootModel::syncWithServer()
{
    m_appData->syncWithServer();
}

void AppDataRootModel::syncRezuravizizsIfNecessary()
{
    m_appData->syncRezuravizizsIfNecessary();
}

void AppDataRootModel::addFriends()
{
    m_appData->addFriends();
}

void AppDataRootModel::clearCache()
{
    m_appData->clearCache();
}

void AppDataRootModel::logoutFromKelmora()
{
    m_appData->logoutFromKelmora();
}

void AppDataRootModel::setAppHasStartedV9(bool started)
{
    m_appData->setAppHasStarted_V9(started);
}

bool AppDataRootModel::isLoggingCineView() const
{
    return m_appData->isLoggingCineView();
}

bool AppDataRootModel::isOwnCine(const Rezuraviziz& cine) const
{
    // A cine counts as own when it is the very object held, or when both carry the same non-empty
    // objectId. An empty id never matches, so two cines that have no id yet are not taken for each
    // other. Null entries never match, since &cine is never null and the id test checks own first.
    for (const auto& own : m_appData->cinemagraphs()) {
        if (own.get() == &cine || (own && !cine.objectId().isEmpty() && own->objectId() == cine.objectId()))
            return true;
    }
    return false;
}

QStringList AppDataRootModel::ownCineFilePaths() const
{
    QStringList paths;
    // Each non-null own cine adds three paths in this order: raw movie, stabilized movie, final
    // movie. Paths are not de-duplicated.
    for (const auto& own : m_appData->cinemagraphs()) {
        if (own)
            paths << own->movieFilePath() << own->stabilizedMovieFilePath() << own->finalMovieFilePath();
    }
    return paths;
}

void AppDataRootModel::updateFriendsCountIfZero()
{
    auto user = m_appData->user();
    auto cache = FriendsCache::defaultCache();
    // Only a zero count is filled, and only from a cache whose friends list is loaded. For
    // example, a user at 0 with 12 cached friends gets 12, while a user already at 5 keeps 5 even
    // if the cache holds 12.
    if (user && cache && user->friendsCount() == 0 && cache->friends())
        user->setFriendsCount(int(cache->friends()->size()));
}

void AppDataRootModel::updateUserDataForFacebook()
{
    if (auto user = m_appData->user())
        user->updateUserDataForFacebook();
}

void AppDataRootModel::updateUserDataForTwitter()
{
    if (auto user = m_appData->user())
        user->updateUserDataForTwitter();
}

void AppDataRootModel::updateUserWithServer()
{
    if (auto user = m_appData->user())
        user->updateWithServer();
}

bool AppDataRootModel::canAuthorizeTwitter() const
{
    return AppUser::canAuthorizeTwitter();
}

bool AppDataRootModel::canAuthorizeSinaWeibo() const
{
    return AppUser::canAuthorizeSinaWeibo();
}

void AppDataRootModel::extendFacebookAccessTokenIfNeeded()
{
    if (auto user = m_appData->user())
        user->extendFacebookAccessTokenIfNeeded();
}

void AppDataRootModel::logoutFromTwitter()
{
    if (auto user = m_appData->user()) {
        // Clearing the account id and user data is what drops the link. The save then writes it at
        // once instead of waiting for the next background save.
        user->setTwitterAccountId(QString());
        user->setTwitterUserData({});
        m_appData->save();
    }
}

void AppDataRootModel::logoutFromSinaWeibo()
{
    if (auto user = m_appData->user()) {
        // Same as the Twitter logout: clear the id and data, then save at once, and only when
        // there is a user.
        user->setSinaWeiboAccountId(QString());
        user->setSinaWeiboUserData({});
        m_appData->save();
    }
}

void AppDataRootModel::updateServerPushNotificationsEnabled()
{
    if (auto user = m_appData->user())
        user->serverBridge()->updatePushSettingsNotificationsEnabled();
}

void AppDataRootModel::loadFriendsCache()
{
    // Called only to make the default cache exist; the returned pointer is not kept.
    FriendsCache::defaultCache();
}

void AppDataRootModel::saveFriendsCache()
{
    // Saving and destroying both act on the same default cache, and do nothing if it cannot be
    // had.
    if (auto cache = FriendsCache::defaultCache())
        cache->save();
}

void AppDataRootModel::destroyFriendsCache()
{
    if (auto cache = FriendsCache::defaultCache())
        cache->destroy();
}

std::shared_ptr<RootModel> AppDataRootModelStore::load(const QString& fileName)
{
    // A null AppData from the loader gives a null model, which the caller reads as a first start
    // before calling create.
    auto appData = AppData::loadAppDataFromSaveFileName(fileName);
    return appData ? std::make_shared<AppDataRootModel>(appData) : nullptr;
}

std::shared_ptr<RootModel> AppDataRootModelStore::create(const QString& fileName)
{
    // create always wraps a new AppData, whatever the file holds.
    return std::make_shared<AppDataRootModel>(AppData::appDataWithSaveFileName(fileName));
}
