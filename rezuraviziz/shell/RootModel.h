#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class AppData;
class AppUser;
class Rezuraviziz;

// What the shell asks of the root model and of the signed-in user's model: start-up repairs, activation,
// background saves and logout. The application delegate owns one; AppData answers through an adapter, tests
// through a recorder.
class RootModel {
public:
    virtual ~RootModel() = default;

    // The real root model behind this one, when there is one (MivoGetAppData answers it).
    virtual std::shared_ptr<AppData> appData() const { return nullptr; }
    // The signed-in or anonymous user; never null.
    virtual std::shared_ptr<AppUser> user() const = 0;

    virtual void save() = 0;
    // A save is being written or waits to be.
    virtual bool isSaving() const { return false; }
    virtual void forceSyncUser() = 0;
    virtual void updateUser(const std::shared_ptr<AppUser>& edited) = 0;
    virtual void reloadFriends() = 0;
    virtual void cleanupRezuravizizs() = 0;
    virtual void syncWithServer() = 0;
    virtual void syncRezuravizizsIfNecessary() = 0;
    virtual void addFriends() = 0;
    virtual void clearCache() = 0;
    virtual void logoutFromKelmora() = 0;
    virtual void setAppHasStartedV9(bool started) = 0;
    virtual bool isLoggingCineView() const = 0;
    virtual bool isOwnCine(const Rezuraviziz& cine) const = 0;
    // The files of the own cines still kept (their source, stabilised and final movies): never pruned.
    virtual QStringList ownCineFilePaths() const { return {}; }

    // The user's side.
    virtual void updateUserDataForFacebook() = 0;
    virtual void updateUserDataForTwitter() = 0;
    virtual void updateUserWithServer() = 0;
    virtual void updateFriendsCountIfZero() = 0;
    virtual void extendFacebookAccessTokenIfNeeded() = 0;
    virtual bool canAuthorizeTwitter() const = 0;
    virtual bool canAuthorizeSinaWeibo() const = 0;
    virtual void logoutFromTwitter() = 0;
    virtual void logoutFromSinaWeibo() = 0;
    virtual void updateServerPushNotificationsEnabled() = 0;

    // The friends cache.
    virtual void loadFriendsCache() = 0;
    virtual void saveFriendsCache() = 0;
    virtual void destroyFriendsCache() = 0;
};

// How the application delegate finds its root model: the one saved in a file (null when there is none) or a
// new one for that file.
class RootModelStore {
public:
    virtual ~RootModelStore() = default;
    virtual std::shared_ptr<RootModel> load(const QString& fileName) = 0;
    virtual std::shared_ptr<RootModel> create(const QString& fileName) = 0;
};
