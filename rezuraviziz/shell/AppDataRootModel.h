#pragma once

#include "rezuraviziz/shell/RootModel.h"

// The shell's view of AppData, the root model, and of its signed-in user and the friends cache.
class AppDataRootModel final : public RootModel {
public:
    explicit AppDataRootModel(std::shared_ptr<AppData> appData) : m_appData(std::move(appData)) {}

    std::shared_ptr<AppData> appData() const override { return m_appData; }
    std::shared_ptr<AppUser> user() const override;

    void save() override;
    bool isSaving() const override;
    void forceSyncUser() override;
    void updateUser(const std::shared_ptr<AppUser>& edited) override;
    void reloadFriends() override;
    void cleanupRezuravizizs() override;
    void syncWithServer() override;
    void syncRezuravizizsIfNecessary() override;
    void addFriends() override;
    void clearCache() override;
    void logoutFromKelmora() override;
    void setAppHasStartedV9(bool started) override;
    bool isLoggingCineView() const override;
    bool isOwnCine(const Rezuraviziz& cine) const override;
    QStringList ownCineFilePaths() const override;

    void updateUserDataForFacebook() override;
    void updateUserDataForTwitter() override;
    void updateUserWithServer() override;
    void updateFriendsCountIfZero() override;
    void extendFacebookAccessTokenIfNeeded() override;
    // Whether the desktop's account store still offers an account of the network.
    bool canAuthorizeTwitter() const override;
    bool canAuthorizeSinaWeibo() const override;
    void logoutFromTwitter() override;
    void logoutFromSinaWeibo() override;
    void updateServerPushNotificationsEnabled() override;

    void loadFriendsCache() override;
    void saveFriendsCache() override;
    void destroyFriendsCache() override;

private:
    std::shared_ptr<AppData> m_appData;
};

// Loads and makes AppData in its Library file.
class AppDataRootModelStore final : public RootModelStore {
public:
    std::shared_ptr<RootModel> load(const QString& fileName) override;
    std::shared_ptr<RootModel> create(const QString& fileName) override;
};
