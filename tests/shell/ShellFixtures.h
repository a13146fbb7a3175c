#pragma once

#include "platform/services/Analytics.h"
#include "platform/services/Reachability.h"
#include "rezuraviziz/model/AppDelegateListener.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/shell/AppDelegate.h"
#include "rezuraviziz/shell/RootModel.h"
#include "tests/support/AppTest.h"

#include <QStringList>

#include <memory>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

// The root model as a list of the calls the shell made, in order, shared with the test.
class RecordingRootModel final : public RootModel {
public:
    explicit RecordingRootModel(std::shared_ptr<QStringList> log) : m_log(std::move(log)), m_user(AppUser::user()) {}

    std::shared_ptr<AppUser> user() const override { return m_user; }
    void setUser(std::shared_ptr<AppUser> user) { m_user = std::move(user); }

    void save() override { note("model.save"); }
    void forceSyncUser() override { note("forceSyncUser"); }
    void updateUser(const std::shared_ptr<AppUser>&) override { note("updateUser"); }
    void reloadFriends() override { note("reloadFriends"); }
    void cleanupRezuravizizs() override { note("cleanupRezuravizizs"); }
    void syncWithServer() override { note("syncWithServer"); }
    void syncRezuravizizsIfNecessary() override { note("syncRezuravizizsIfNecessary"); }
    void addFriends() override { note("addFriends"); }
    void clearCache() override { note("clearCache"); }
    void logoutFromKelmora() override { note("model.logout"); }
    void setAppHasStartedV9(bool) override { note("appHasStarted"); }
    bool isLoggingCineView() const override { return loggingCineViews; }
    bool isOwnCine(const Rezuraviziz&) const override { return false; }
    QStringList ownCineFilePaths() const override { return ownCineFiles; }
    void updateUserDataForFacebook() override { note("updateUserDataForFacebook"); }
    void updateUserDataForTwitter() override { note("updateUserDataForTwitter"); }
    void updateUserWithServer() override { note("updateUserWithServer"); }
    void updateFriendsCountIfZero() override { note("updateFriendsCountIfZero"); }
    void extendFacebookAccessTokenIfNeeded() override { note("extendFacebookAccessToken"); }
    bool canAuthorizeTwitter() const override { return false; }
    bool canAuthorizeSinaWeibo() const override { return false; }
    void logoutFromTwitter() override { note("logoutFromTwitter"); }
    void logoutFromSinaWeibo() override { note("logoutFromSinaWeibo"); }
    void updateServerPushNotificationsEnabled() override { note("updatePushEnabled"); }
    void loadFriendsCache() override { note("friends.load"); }
    void saveFriendsCache() override { note("friends.save"); }
    void destroyFriendsCache() override { note("friends.destroy"); }

    bool loggingCineViews = false;
    QStringList ownCineFiles;

private:
    void note(const char* call) { m_log->append(QString::fromLatin1(call)); }

    std::shared_ptr<QStringList> m_log;
    std::shared_ptr<AppUser> m_user;
};

// Hands out recording models: the one "saved" (when there is one) and then new ones.
class RecordingRootModelStore final : public RootModelStore {
public:
    explicit RecordingRootModelStore(std::shared_ptr<QStringList> log) : m_log(std::move(log)) {}

    std::shared_ptr<RootModel> load(const QString&) override { return saved; }
    std::shared_ptr<RootModel> create(const QString&) override
    {
        m_log->append(QStringLiteral("model.create"));
        last = std::make_shared<RecordingRootModel>(m_log);
        return last;
    }

    std::shared_ptr<RecordingRootModel> saved;
    std::shared_ptr<RecordingRootModel> last;

private:
    std::shared_ptr<QStringList> m_log;
};

// A listener that writes every event it hears into the shared log.
class RecordingListener final : public AppDelegateListener {
public:
    RecordingListener(std::shared_ptr<QStringList> log, QString name) : m_log(std::move(log)), m_name(std::move(name)) {}

    std::optional<bool> didOpenURL(const QString&, const QString&, const QVariant&) override
    {
        note("didOpenURL");
        return urlAnswer;
    }
    void applicationWillResignActive() override { note("willResignActive"); }
    void applicationWillBecomeActive() override { note("willBecomeActive"); }
    void applicationDidBecomeActive() override { note("didBecomeActive"); }
    void applicationDidEnterBackground() override { note("didEnterBackground"); }
    std::optional<bool> canTriggerRating() override
    {
        note("canTriggerRating");
        return ratingAnswer;
    }
    void headphonesWerePlugged() override { note("headphonesWerePlugged"); }
    void headphonesWereUnplugged() override { note("headphonesWereUnplugged"); }

    std::optional<bool> urlAnswer;
    std::optional<bool> ratingAnswer;

private:
    void note(const char* event) { m_log->append(m_name + QLatin1Char('.') + QString::fromLatin1(event)); }

    std::shared_ptr<QStringList> m_log;
    QString m_name;
};

// A test with an application delegate over a recording model and recording analytics.
class ShellTest : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the application delegate (with its window unless told otherwise).
    void makeApp(bool window = true);
    // The launch and the first activation.
    void launch();
    // A signed-in user for the next model the store hands out.
    void signIn(int allCreations = 0);

    RecordingRootModel& model() { return static_cast<RecordingRootModel&>(*app->model()); }
    InterfaceState& state() { return *app->interfaceState(); }
    QStringList calls(const QString& prefixFilter = {}) const;
    // The centre of the tab strip's button at index (0 friends, 1 explore, 2 capture, 3 activity, 4 you), in window
    // points.
    QPointF tabCentre(int index) const;
    // A tap there through the window, which must land on that button.
    void fingerOnTab(int index);
    // The same, and a capture tap is let reach the root, on the turn after it.
    void tapTab(int index);

    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    std::shared_ptr<RecordingRootModelStore> store;
    std::shared_ptr<services::RecordingAnalytics> analytics;
    AppDelegateEnvironment environment;
    std::shared_ptr<AppDelegate> app;
    // No request of these tests leaves the machine: calls to the service fail at once unless a test routes them.
    std::optional<ScopedSetting> serviceUrl;
    std::shared_ptr<services::FakeReachability> reachability;
};
