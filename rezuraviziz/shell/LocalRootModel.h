/*
 * Gives the shell a RootModel that holds only a user in memory and a store that creates it. Every
 * action below does nothing and every query answers false, so screens can run with no service and
 * no saved data.
 */
#pragma once

#include "rezuraviziz/shell/RootModel.h"

// The root model the shell starts with while no model store is given: an anonymous user, nothing on the
// service and nothing saved. It lets the program show its screens before anyone signs in.
class LocalRootModel final : public RootModel {
public:
    LocalRootModel();

    // user() returns whatever was last set: the user from AppUser::user() at construction, or the
    // edited user last passed to updateUser, which replaces it as given.
    std::shared_ptr<AppUser> user() const override { return m_user; }
    void save() override {}
    void forceSyncUser() override {}
    void updateUser(const std::shared_ptr<AppUser>& edited) override { m_user = edited; }
    void reloadFriends() override {}
    void cleanupRezuravizizs() override {}
    void syncWithServer() override {}
    void syncRezuravizizsIfNecessary() override {}
    void addFriends() override {}
    void clearCache() override {}
    void logoutFromKelmora() override {}
    void setAppHasStartedV9(bool) override {}
    bool isLoggingCineView() const override { return false; }
    bool isOwnCine(const Rezuraviziz&) const override { return false; }
    void updateUserDataForFacebook() override {}
    void updateUserDataForTwitter() override {}
    void updateUserWithServer() override {}
    void updateFriendsCountIfZero() override {}
    void extendFacebookAccessTokenIfNeeded() override {}
    bool canAuthorizeTwitter() const override { return false; }
    bool canAuthorizeSinaWeibo() const override { return false; }
    void logoutFromTwitter() override {}
    void logoutFromSinaWeibo() override {}
    void updateServerPushNotificationsEnabled() override {}
    void loadFriendsCache() override {}
    void saveFriendsCache() override {}
    void destroyFriendsCache() override {}

private:
    std::shared_ptr<AppUser> m_user;
};

class LocalRootModelStore final : public RootModelStore {
public:
    // load answers null for every file name, so no saved model is ever found; create ignores the
    // name and makes a new LocalRootModel on each call.
    std::shared_ptr<RootModel> load(const QString&) override { return nullptr; }
    std::shared_ptr<RootModel> create(const QString&) override { return std::make_shared<LocalRootModel>(); }
};
