#pragma once

#include "platform/kit/UrlOpener.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "platform/services/MailComposer.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "tests/support/FakeService.h"
#include "tests/support/app/RunningAppTest.h"

#include <QImage>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <list>

#include <memory>
#include <optional>
#include <vector>

class IntroController;

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << '[' << list.join(", ").toStdString() << ']'; }

// Keeps the addresses the app asked to open; with no browser it opens none of them.
class RecordingOpener final : public kit::UrlOpener {
public:
    QList<QUrl> opened;
    bool hasBrowser = true;
    bool openUrl(const QUrl& url) override
    {
        if (!hasBrowser)
            return false;
        opened << url;
        return true;
    }
};

// Where a test writes the pictures it renders.
QString renderPath(const QString& name);

// The whole app (real AppData) against the fake service, with recording analytics, alerts, links and mail,
// a fake find-friends step and no intro feed.
class OnboardingAppTest : public RunningAppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void launch();
    // A signed-in user saved for the next launch (id 42, token "tok"), as adjust leaves it.
    void saveSignedInUser(int creations = 0, const std::function<void(AppUser&)>& adjust = {});
    std::shared_ptr<AppUser> currentUser() const;
    InterfaceState& state() const { return *app->interfaceState(); }
    QStringList eventNames() const;
    bool waitForRequests(const QString& callId, int count);
    // Facebook's login pages and graph on the fake service; the test plays the person in the browser.
    void useFakeFacebook();
    // The browser follows the login page's redirect back to the app.
    void comeBackFromFacebook();
    // A camera on the computer whose every picture is a red 300 x 500 one.
    void useFakeCamera();
    // A Twitter account "tess" (id 777) on the computer.
    void addTwitterAccount();
    // A tap through the window on the tab bar's button at index (0 the friends tab ... 4 the you tab).
    void tapTab(int index);

    // The signed-out start screen over the tabs, or nullptr.
    IntroController* intro() const;
    // The start screen plays a light screen in place of its feed of cines, which the dimming shows on.
    void useStandInIntroFeed();
    // The part of the window where the start screen's "Get Started" bar belongs, as it shows now.
    QImage shownGetStartedBar();
    // With the start screen's connect panel up, a tap on the dimmed feed above it: the panel leaves, the "Get Started"
    // bar shows as `bar` (from shownGetStartedBar), still 10 s later, and a tap on it opens the panel again.
    void tapTheDimmedFeedAndExpectGetStartedBack(const QImage& bar);

    FakeService service;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<services::FakeMailComposer> mail = std::make_shared<services::FakeMailComposer>();
    // The fake find-friends step: made with its auto-follow flag, finished by the test.
    std::shared_ptr<kit::ViewController> findFriendsStep;
    std::optional<bool> findFriendsAutoFollow;
    std::function<void()> finishFindFriends;
    std::list<ScopedSetting> settings;
};
