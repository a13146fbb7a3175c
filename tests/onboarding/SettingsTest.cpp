#include "tests/onboarding/OnboardingFixtures.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/UserDefaults.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/BarButtonItem.h"
#include "platform/kit/Button.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TableViewCell.h"
#include "platform/kit/TableView.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/RootScreens.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/onboarding/IntroController.h"
#include "rezuraviziz/onboarding/NetworkSettingsControllers.h"
#include "rezuraviziz/onboarding/NotificationsSettingsController.h"
#include "rezuraviziz/onboarding/OnboardingScreens.h"
#include "rezuraviziz/onboarding/PushSettingsSync.h"
#include "rezuraviziz/onboarding/SettingsController.h"
#include "rezuraviziz/onboarding/TermsController.h"
#include "rezuraviziz/people/FindFriendsController.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "tests/support/DrawnPrompts.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/WindowInput.h"
#include "tests/support/calls/ServiceCalls.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

class SettingsTest : public OnboardingAppTest {
protected:
    void SetUp() override
    {
        OnboardingAppTest::SetUp();
        service.route("showPushSettings", {200, R"({"likes_enabled": false})"});
        service.route("updatePushSettings", {200, "{}"});
        service.route("updateAccount", {200, "{}"});
        service.route("creations", {200, R"({"kelmoraList":[]})"});
        ASSERT_NO_FATAL_FAILURE(saveUser());
        // The You tab shows the own profile, whose bar has the Settings button.
        RootScreens screens;
        MivoConnectOnboardingScreens(screens);
        screens.you = [](const std::shared_ptr<AppUser>& user) { return RezuravizizTableController::controllerForOwnProfile(user); };
        launchWith(std::move(screens));
    }

    // The signed-in user the app starts with.
    virtual void saveUser() { saveSignedInUser(2); }

    SettingsController* settings() const
    {
        auto root = app->rootController();
        auto* presented = root ? root->presentedViewController() : nullptr;
        auto* navigation = dynamic_cast<kit::NavigationController*>(presented);
        return navigation ? dynamic_cast<SettingsController*>(navigation->viewControllers().front().get()) : nullptr;
    }
    kit::NavigationController* navigation() const { return settings() ? settings()->navigationController() : nullptr; }

    // A tap on the You tab and then on the Settings button of the own profile's bar.
    void openSettings()
    {
        ASSERT_NO_FATAL_FAILURE(tapTab(4));
        auto* profile = dynamic_cast<RezuravizizTableController*>(app->rootController()->youController().get());
        ASSERT_TRUE(profile && profile->navigationController());
        app->window()->layoutIfNeeded();
        tapBarItemInWindow(profile->navigationItem().leftBarButtonItem(), &profile->navigationController()->navigationBar());
        advance(1);
        ASSERT_TRUE(settings());
    }

    // The Logout row's button, scrolled into the window; nullptr when the table has none.
    kit::Button* logoutButton()
    {
        auto* table = settings()->tableView();
        if (!table)
            return nullptr;
        table->scrollToRowAtIndexPath(kit::IndexPath::forRow(0, table->numberOfSections() - 1), kit::TableView::ScrollPosition::Middle, false);
        advance(1);
        app->window()->render();   // lays the scrolled rows out
        kit::Button* logout = nullptr;
        std::function<void(kit::View&)> find = [&](kit::View& view) {
            if (auto* button = dynamic_cast<kit::Button*>(&view); button && button->currentTitle() == "Logout")
                logout = button;
            for (const auto& child : view.subviews())
                find(*child);
        };
        find(*table);
        return logout;
    }

    // The title of the Logout sheet, as the user opens the settings and taps Logout; the sheet is cancelled and the
    // settings closed again.
    QString logoutSheetTitle()
    {
        openSettings();
        kit::Button* logout = logoutButton();
        EXPECT_TRUE(logout);
        if (!logout)
            return QStringLiteral("no button");
        tapInWindow(*logout);
        processEvents();
        auto sheet = settings()->logoutActionSheet();
        EXPECT_TRUE(sheet);
        const QString title = sheet ? sheet->title() : QStringLiteral("no sheet");
        if (sheet)
            tapAlertButton(*sheet, sheet->cancelButtonIndex());
        tapDone();
        return title;
    }

    QStringList rowTitles() const
    {
        QStringList titles;
        for (const auto& section : settings()->sections())
            for (const auto& row : section->rows())
                titles << row->title();
        return titles;
    }

    // Done in the bar, tapped through the window; the settings go away.
    void tapDone()
    {
        auto item = settings()->navigationItem().rightBarButtonItem();
        ASSERT_TRUE(item && item->customView());
        const auto& done = *item->customView();
        app->window()->render();
        tapInWindow(done);
        processEvents();
        advance(1);
        ASSERT_FALSE(settings()) << "Done left the settings open";
    }

    // A tap on the row with this id of a settings list, scrolled into sight.
    void tapRow(SettingsListController& list, int rowId)
    {
        const auto path = list.indexPathForRowId(rowId);
        ASSERT_TRUE(path) << "no row " << rowId;
        app->window()->layoutIfNeeded();
        tapRowInWindow(*list.tableView(), *path);
        processEvents();
    }

    // A tap on the switch of the row with this id, scrolled into sight.
    void tapSwitch(SettingsListController& list, int rowId)
    {
        const auto path = list.indexPathForRowId(rowId);
        ASSERT_TRUE(path) << "no row " << rowId;
        list.tableView()->scrollToRowAtIndexPath(*path, kit::TableView::ScrollPosition::None, false);
        app->window()->render();
        auto row = list.rowViewAt(*path);
        ASSERT_TRUE(row) << "row " << rowId << " does not show";
        tapSwitch(*row);
    }

    // A tap on a row's switch once it stands still, and the moment the switch waits before it tells its row.
    void tapSwitch(SettingsSimpleCell& row)
    {
        ASSERT_TRUE(row.window()) << "the row does not show";
        auto& control = row.customSwitchView();
        for (int frame = 0; frame < 30 && control.isUpdatingApppearance(); ++frame) {
            advance(1.0 / 30);
            app->window()->render();
        }
        tapInWindow(control);
        advance(CustomSwitchView::notificationDelay);
    }

    // A second of the window's frames, as a switch slides.
    void playFrames()
    {
        for (int frame = 0; frame < 30; ++frame) {
            advance(1.0 / 30);
            app->window()->render();
        }
    }

    void render(const char* name)
    {
        advance(1);
        app->window()->render();
        EXPECT_TRUE(app->window()->renderToFile(renderPath(name)));
    }
};

TEST_F(SettingsTest, TheListShowsItsRowsReadsThePushSwitchesAndLogsOut)
{
    ASSERT_TRUE(currentUser()->isAuthorizedWithKelmora());
    EXPECT_FALSE(app->rootController()->introController()) << "a signed-in start shows no intro";
    openSettings();
    EXPECT_EQ(settings()->title(), "Settings");
    EXPECT_EQ(rowTitles(), (QStringList{"Find & Invite Friends", "Cines You've Liked", "Notifications Settings", "Facebook",
                                        "Twitter", "Tumblr", "Save Original Cines", "Terms Of Service", "Privacy Policy",
                                        "Rate Kelmora", "Logout"}));

    // Every appearance reads the service's copy of the switches; missing keys keep their values.
    ASSERT_TRUE(waitForRequests("showPushSettings", 1));
    ASSERT_TRUE(runUntil([&] { return !currentUser()->pushSettings()->likesEnabled(); }));
    EXPECT_TRUE(currentUser()->pushSettings()->followsEnabled());
    EXPECT_EQ(service.requests("showPushSettings").front().fields.value("user_id"), "42");
    render("SettingsController.png");

    // Privacy opens the https page; rating records the version and opens the rating address.
    tapRow(*settings(), SettingsRowPrivacy);
    ASSERT_FALSE(opener->opened.isEmpty());
    EXPECT_EQ(opener->opened.last().path(), "/privacy");
    tapRow(*settings(), SettingsRowRate);
    EXPECT_EQ(opener->opened.last().toString(), "https://www.kelmora.com/rate");
    EXPECT_FALSE(base::UserDefaults::standard().stringForKey("KelmoraRatedVersion").isEmpty());

    // Contact Us hands a message to the mail program.
    tapBarItemInWindow(settings()->navigationItem().leftBarButtonItem());
    ASSERT_EQ(mail->messages.size(), 1u);
    EXPECT_EQ(mail->messages.front().recipients, QStringList{"feedback@kelmora.com"});
    EXPECT_TRUE(mail->messages.front().subject.isEmpty());

    // "Save Original Cines" changes only the stored flag.
    const int requestsBefore = int(service.requests().size());
    EXPECT_TRUE(state().saveOriginalCinesToCamera());
    tapSwitch(*settings(), SettingsRowSaveOriginals);
    EXPECT_FALSE(state().saveOriginalCinesToCamera());
    EXPECT_EQ(int(service.requests().size()), requestsBefore);

    // Logout: cancelling the sheet changes nothing; confirming it signs out and brings the intro back.
    tapInWindow(*logoutButton());
    auto sheet = settings()->logoutActionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->destructiveButtonIndex()), "Logout");
    tapAlertButton(*sheet, sheet->cancelButtonIndex());
    EXPECT_TRUE(currentUser()->isAuthorizedWithKelmora());
    tapInWindow(*logoutButton());
    tapAlertButton(*settings()->logoutActionSheet(), settings()->logoutActionSheet()->destructiveButtonIndex());
    advance(1);
    EXPECT_FALSE(currentUser()->isAuthorizedWithKelmora());
    EXPECT_TRUE(dynamic_cast<IntroController*>(app->rootController()->introController().get()));
}

// After Logout the start screen is the way back in: its connect panel closed by a tap on the dimmed feed leaves
// "Get Started" showing, and a tap on it opens the panel again.
TEST_F(SettingsTest, AfterLogoutTheIntrosDimmedFeedTappedBringsGetStartedBack)
{
    useStandInIntroFeed();
    openSettings();
    tapInWindow(*logoutButton());
    tapAlertButton(*settings()->logoutActionSheet(), settings()->logoutActionSheet()->destructiveButtonIndex());
    advance(1);
    ASSERT_TRUE(intro()) << "Logout did not bring the start screen";
    const QImage bar = shownGetStartedBar();
    tapInWindow(*intro()->getStartedButton());
    advance(0.3);
    tapTheDimmedFeedAndExpectGetStartedBack(bar);
}

// Done sends the profile every time, whether or not anything changed while the settings were open.
TEST_F(SettingsTest, DoneSendsTheProfileEveryTime)
{
    service.route("updateAccount", {200, "{}"});
    const struct {
        const char* name;
        QString description;
    } cases[] = {{"untouched", QString()}, {"changed", QStringLiteral("Makes cines")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openSettings();
        ASSERT_TRUE(runUntil([&] { return service.pending() == 0; }));
        if (!c.description.isNull())
            currentUser()->setDescription(c.description);
        const QString sent = currentUser()->description();
        const int before = int(service.requests("updateAccount").size());
        tapDone();
        ASSERT_TRUE(waitForRequests("updateAccount", before + 1)) << "Done sent no profile";
        EXPECT_EQ(service.requests("updateAccount").last().fields.value("description"), sent);
        ASSERT_TRUE(runUntil([&] { return currentUser()->syncState() == 2; }));
    }
}

// A change the service refused stays marked for sending: Done, whatever changed while the settings were open,
// sends it again.
TEST_F(SettingsTest, DoneSendsAProfileChangeTheServiceRefusedBefore)
{
    ScopedDrawnPrompts prompts;
    service.route("updateAccount", {500, "{}"});
    const auto& model = *app->model()->appData();
    currentUser()->setDescription(QStringLiteral("Makes cines"));
    app->model()->appData()->updateUser(currentUser());
    ASSERT_TRUE(waitForRequests("updateAccount", 1));
    ASSERT_TRUE(runUntil([&] { return !model.isSyncingUser(); }));
    ASSERT_EQ(currentUser()->syncState(), 1);
    ASSERT_TRUE(runUntil([&] { return prompts->openCount() > 0; })) << "the refusal was not told";
    EXPECT_EQ(prompts->prompts.back().title, "Profile Not Saved");
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));

    service.route("updateAccount", {200, "{}"});
    openSettings();
    tapDone();
    ASSERT_TRUE(waitForRequests("updateAccount", 2)) << "the refused change waits for the next activation";
    EXPECT_EQ(service.requests("updateAccount").last().fields.value("description"), "Makes cines");
    ASSERT_TRUE(runUntil([&] { return currentUser()->syncState() == 2; }));
}

// The Logout row is its button alone: no box of the row's own drawn around it.
TEST_F(SettingsTest, TheLogoutRowDrawsOnlyItsButton)
{
    openSettings();
    kit::Button* logout = logoutButton();
    ASSERT_TRUE(logout);
    auto& window = *app->window();
    const QImage shown = window.render();
    EXPECT_TRUE(window.renderToFile(renderPath("SettingsLogout.png")));
    const QRectF frame = logout->convertRectToView(logout->bounds(), nullptr);
    const auto at = [&](double x, double y) { return shown.pixelColor(QPointF(x * 2, y * 2).toPoint()); };
    const QColor background = at(frame.left() - 8, frame.top() - 8);
    for (const QPointF& point : {QPointF(frame.left() - 4, frame.center().y()), QPointF(frame.right() + 4, frame.center().y()),
                                 QPointF(frame.center().x(), frame.bottom() + 2), QPointF(frame.center().x(), frame.top() - 2)})
        EXPECT_EQ(at(point.x(), point.y()), background) << "a box around the button at " << point.x() << "," << point.y();
    EXPECT_EQ(at(frame.center().x(), frame.top() + 4), QColor(246, 246, 246)) << "the button itself";
    // Its face is the stretched "SettingsAssets/BtnLogout.png", darker while pressed.
    const kit::Image face = logout->backgroundImageForState(kit::ControlState::Normal);
    ASSERT_FALSE(face.isNull());
    EXPECT_EQ(face.image().cacheKey(), kit::Image::named("SettingsAssets/BtnLogout.png").image().cacheKey());
    EXPECT_EQ(face.capInsets(), (kit::EdgeInsets{5, 5, 5, 5}));
    const kit::Image pressed = logout->backgroundImageForState(kit::ControlState::Highlighted);
    ASSERT_FALSE(pressed.isNull());
    const QPoint middle(pressed.image().width() / 2, pressed.image().height() / 2);
    EXPECT_LT(pressed.image().pixelColor(middle).lightness(), face.image().pixelColor(middle).lightness());
    // Its title: grey 181 over a white shadow one point below it.
    EXPECT_EQ(logout->titleColorForState(kit::ControlState::Normal), QColor(181, 181, 181));
    EXPECT_EQ(logout->titleShadowColorForState(kit::ControlState::Normal), QColor(255, 255, 255, 191));
    EXPECT_EQ(logout->titleLabel().textShadowOffset(), QPointF(0, 1));

    // The button still takes the tap.
    tapInWindow(*logout);
    processEvents();
    EXPECT_TRUE(settings()->logoutActionSheet()) << "Logout asks nothing";
}

// Logout deletes what the service does not have yet: the sheet says so before the user confirms, and only then.
TEST_F(SettingsTest, LogoutSaysWhatItLosesBeforeItIsConfirmed)
{
    // Nothing pending: the sheet asks only Logout or Cancel.
    EXPECT_EQ(logoutSheetTitle(), QString());

    // Two cines that never reached the service (made while it was away) and profile changes it refused.
    auto appData = MivoGetAppData();
    std::vector<std::shared_ptr<Rezuraviziz>> cines;
    for (int i = 0; i < 2; ++i) {
        auto cine = appData->createRezuravizizWithTmpMovieFilePath(QString(), false, 0, 2, QTransform());
        QFile movie(cine->finalMovieFilePath());
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly) && movie.write("movie") == 5);
        movie.close();
        appData->addRezuraviziz(cine);
        cines.push_back(cine);
    }
    // The profile Done sent above has had its answer before the profile is marked as not on the service.
    ASSERT_TRUE(runUntil([&] { return !appData->isSyncingUser(); }));
    currentUser()->setSyncState(1);
    EXPECT_EQ(logoutSheetTitle(), QStringLiteral("Not on Kelmora yet: 2 cines and your profile changes. If you log out now, this is lost."));
    // Cancel kept everything.
    EXPECT_EQ(appData->unsyncedRezuravizizs().size(), 2u);
    EXPECT_TRUE(QFile::exists(cines.front()->finalMovieFilePath()));
    EXPECT_TRUE(currentUser()->isAuthorizedWithKelmora());
}

// A private send that waits out a busy service is lost at Logout as the rest is: the sheet names it.
TEST_F(SettingsTest, LogoutNamesThePrivateSendsThatWaitForABusyService)
{
    FakeReply busy {503, R"({"error":"the service is busy; nothing was changed, try again"})"};
    busy.headers = {{"Retry-After", "600"}};
    service.route("addManyWallposts", busy);
    auto appData = MivoGetAppData();
    auto ada = std::make_shared<AppUser>();
    ada->setObjectId(QStringLiteral("42"));
    ada->setName(QStringLiteral("Ada"));
    const QString titles[] = {
        QStringLiteral("Not on Kelmora yet: the private send of 1 cine. If you log out now, this is lost."),
        QStringLiteral("Not on Kelmora yet: the private sends of 2 cines. If you log out now, this is lost."),
    };
    for (size_t waiting = 1; waiting <= 2; ++waiting) {
        // A cine published for Ada alone, whose send the service answers "not now".
        const QByteArray id = "p" + QByteArray::number(qulonglong(waiting));
        service.route("new", {200, R"({"kelmora":{"id":")" + id + R"("}})"});
        service.route("upload", {200, R"({"kelmora":{"id":")" + id + R"(","path":"public/movies/)" + id + R"(.mov"}})"});
        service.route("update", {200, R"({"kelmora":{"id":")" + id + R"("}})"});
        auto cine = appData->createRezuravizizWithTmpMovieFilePath(QString(), false, 0, 2, QTransform());
        QFile movie(cine->finalMovieFilePath());
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly) && movie.write("movie") == 5);
        movie.close();
        cine->setSelectedUsers({ada});
        appData->addRezuraviziz(cine);
        appData->syncRezuraviziz(cine);
        // (The profile the settings' Done sent the first time round has been taken as well.)
        ASSERT_TRUE(awaitEvents([&] {
            return appData->cinemagraphsToSendPrivately().size() == waiting && currentUser()->syncState() != 1;
        }, QStringLiteral("the private send answered busy and the profile taken")));
        ASSERT_TRUE(appData->unsyncedRezuravizizs().empty());
        EXPECT_EQ(logoutSheetTitle(), titles[waiting - 1]);
    }
    // Cancel kept them.
    EXPECT_EQ(appData->cinemagraphsToSendPrivately().size(), 2u);
    EXPECT_TRUE(currentUser()->isAuthorizedWithKelmora());
}

// Settings of a user of the real service, Ada, with a cine of hers and one of Bo's that each made on the service and
// deleted there again.
class SettingsServiceTest : public SettingsTest {
protected:
    void saveUser() override
    {
        ASSERT_TRUE(kelmora.start()) << qPrintable(kelmora.log());
        serviceUrl.emplace(QStringLiteral("serviceUrl"), kelmora.baseUrl());
        ada = signUpOnService(QStringLiteral("ada@example.org"), QStringLiteral("Ada"));
        bo = signUpOnService(QStringLiteral("bo@example.org"), QStringLiteral("Bo"));
        ASSERT_TRUE(ada->isAuthorizedWithKelmora() && bo->isAuthorizedWithKelmora());
        adasCineId = cineDeletedOnService(ada);
        bosCineId = cineDeletedOnService(bo);
        ASSERT_FALSE(adasCineId.isEmpty() || bosCineId.isEmpty());
        saveSignedInUser(0, [&](AppUser& user) {
            user.setObjectId(ada->objectId());
            user.setAuthId(ada->authId());
        });
    }

    void TearDown() override
    {
        SettingsTest::TearDown();
        kelmora.stop();
    }

    // A new cine of the user on the service, deleted there again; its id. Before the launch, which makes the app's
    // own user the current one.
    static QString cineDeletedOnService(const std::shared_ptr<AppUser>& user)
    {
        MivoAppAccessors accessors;
        accessors.currentUser = [user] { return user; };
        MivoSetAppAccessors(accessors);
        auto cine = std::make_shared<Rezuraviziz>();
        cine->setObjectId(callService([&](AppDataServerBridge& b) { return b.newRezuraviziz(cine); })
                              .value("kelmora").toObject().value("id").toString());
        callService([&](AppDataServerBridge& b) { return b.deleteRezuraviziz(cine); });
        return cine->objectId();
    }

    ServiceProcess kelmora;
    std::shared_ptr<AppUser> ada, bo;
    QString adasCineId, bosCineId;
};

// A delete whose first try the service took (its answer lost) is answered "no such cine" when it goes again, as is a
// report of a cine its owner deleted meanwhile: each leaves its queue without a word, the deleted cine's files go,
// and the Logout sheet names nothing as lost.
TEST_F(SettingsServiceTest, ADeleteAndAReportOfCinesTheServiceNoLongerHasLeaveNothingForLogoutToLose)
{
    ScopedDrawnPrompts prompts;
    const auto appData = MivoGetAppData();
    ASSERT_TRUE(appData);
    // Her cine as this computer keeps it once published: its movie here.
    auto cine = appData->createRezuravizizWithTmpMovieFilePath(QString(), false, 0, 2, QTransform());
    QFile movie(cine->finalMovieFilePath());
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly) && movie.write("movie") == 5);
    movie.close();
    cine->setObjectId(adasCineId);
    cine->setSyncState(RezuravizizSyncState::Synced);
    cine->setShareState(RezuravizizShareState::Done);
    appData->addRezuraviziz(cine);
    auto bosCine = std::make_shared<Rezuraviziz>();
    bosCine->setObjectId(bosCineId);

    appData->removeRezuraviziz(cine);
    appData->flagRezuraviziz(bosCine);
    ASSERT_TRUE(appData->isDeletingRezuraviziz(adasCineId) && appData->isSendingFlag(bosCineId));
    ASSERT_TRUE(awaitEvents([&] { return !appData->isDeletingRezuraviziz(adasCineId) && !appData->isSendingFlag(bosCineId); },
                            QStringLiteral("the service's answers to the delete and the report")))
        << qPrintable(kelmora.log());
    EXPECT_TRUE(appData->cinemagraphsToDelete().empty());
    EXPECT_TRUE(appData->cinemagraphsToFlag().empty());
    EXPECT_FALSE(QFile::exists(cine->finalMovieFilePath()));
    EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);
    EXPECT_EQ(logoutSheetTitle(), QString());
}

TEST_F(SettingsTest, WithoutABrowserPrivacyAndRatingSaySoWithTheAddress)
{
    ScopedDrawnPrompts prompts;
    opener->hasBrowser = false;
    openSettings();
    auto& window = *app->window();
    auto& table = *settings()->tableView();
    table.scrollToRowAtIndexPath(*settings()->indexPathForRowId(SettingsRowRate), kit::TableView::ScrollPosition::Bottom, false);
    window.render();
    auto privacy = settings()->rowView(3, SettingsRowPrivacy);
    ASSERT_TRUE(privacy && privacy->window());
    tapInWindow(*privacy);
    processEvents();
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
    auto rate = settings()->rowView(3, SettingsRowRate);
    ASSERT_TRUE(rate && rate->window());
    tapInWindow(rate->button());
    processEvents();
    ASSERT_EQ(prompts->prompts.size(), 2u);
    for (const auto& [prompt, address] : {std::pair{prompts->prompts[0], QStringLiteral("/privacy")},
                                          std::pair{prompts->prompts[1], QStringLiteral("https://www.kelmora.com/rate")}}) {
        EXPECT_EQ(prompt.title, "Cannot Open Page");
        EXPECT_TRUE(prompt.message.contains(address)) << prompt.message.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
}

// Each settings screen fills the place its navigation controller shows it in, from under the navigation bar down to
// the window's bottom, whatever size its nib was drawn at: the settings presented over the tabs, the lists pushed
// from them and the terms presented over the settings. Dragged to its end, the settings list rests with its last row
// at the bottom, above no empty band.
TEST_F(SettingsTest, EachSettingsScreenFillsThePlaceUnderItsNavigationBar)
{
    openSettings();
    const QRectF window = app->window()->bounds();
    const QRectF underBar = window.adjusted(0, kit::NavigationBar::defaultHeight, 0, 0);
    const auto onWindow = [](const kit::View& view) { return view.convertRectToView(view.bounds(), nullptr); };
    app->window()->layoutIfNeeded();
    auto* list = settings()->tableView();
    EXPECT_EQ(onWindow(*list), underBar);
    ASSERT_NO_FATAL_FAILURE(dragToTheEnd(*list, [this](double s) { advance(s); }));
    EXPECT_TRUE(app->window()->renderToFile(renderPath("SettingsControllerEnd.png")));
    const int lastSection = list->numberOfSections() - 1;
    const auto lastRow = list->cellForRowAtIndexPath(kit::IndexPath::forRow(list->numberOfRowsInSection(lastSection) - 1, lastSection));
    ASSERT_TRUE(lastRow && lastRow->window()) << "the last row is not in sight at the end of the list";
    const double footer = *settings()->heightForFooterInSection(*list, lastSection);
    EXPECT_LE(window.bottom() - onWindow(*lastRow).bottom(), list->contentInset().bottom + footer) << "an empty band under the list";

    struct Case {
        const char* name;
        int row;
        std::function<kit::View*()> content;   // of the screen the row opens
        QRectF place;
    };
    const Case cases[] = {
        {"NotificationsSettings", SettingsRowNotifications,
         [&] {
             auto* screen = dynamic_cast<NotificationsSettingsController*>(navigation()->topViewController());
             return screen ? screen->tableView() : nullptr;
         },
         underBar},
        {"FindFriends", SettingsRowFindFriends,
         [&] {
             auto* screen = dynamic_cast<FindFriendsController*>(navigation()->topViewController());
             return screen ? screen->tableView() : nullptr;
         },
         underBar.adjusted(10, 0, -10, 0)},
        {"Terms", SettingsRowTerms,
         [&]() -> kit::View* { return settings()->termsController() ? settings()->termsController()->webView().get() : nullptr; },
         underBar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tapRow(*settings(), c.row);
        advance(1);
        app->window()->layoutIfNeeded();
        kit::View* content = c.content();
        ASSERT_TRUE(content && content->window()) << "the row opened no such screen";
        EXPECT_EQ(onWindow(*content), c.place);
        EXPECT_TRUE(app->window()->renderToFile(renderPath(QStringLiteral("SettingsPlace%1.png").arg(QLatin1String(c.name)))));
        if (auto terms = settings()->termsController()) {
            tapBarItemInWindow(terms->navigationItem().rightBarButtonItem());
        } else {
            tapBackInWindow(*navigation());
        }
        advance(1);
    }
}

TEST_F(SettingsTest, TermsShowInTheHtmlViewAndAcceptingCloses)
{
    openSettings();
    tapRow(*settings(), SettingsRowTerms);
    auto terms = settings()->termsController();
    ASSERT_TRUE(terms);
    advance(1);
    ASSERT_TRUE(terms->isViewLoaded());
    EXPECT_EQ(terms->title(), "Terms");
    EXPECT_TRUE(terms->navigationItem().hidesBackButton());
    EXPECT_TRUE(TermsController::termsHtml().contains("Terms of Service"));
    EXPECT_FALSE(TermsController::termsHtml().contains("<script", Qt::CaseInsensitive));
    render("TermsController.png");
    tapBarItemInWindow(terms->navigationItem().rightBarButtonItem());
    advance(1);
    EXPECT_FALSE(settings()->termsController());
}

TEST_F(SettingsTest, NotificationSwitchesSendAllFiveAndFailuresKeepTheValues)
{
    openSettings();
    ASSERT_TRUE(runUntil([&] { return PushSettingsSync::shared().updateState() == 0 && !currentUser()->pushSettings()->likesEnabled(); }));
    tapRow(*settings(), SettingsRowNotifications);
    advance(1);
    auto* screen = dynamic_cast<NotificationsSettingsController*>(navigation()->topViewController());
    ASSERT_TRUE(screen);
    render("NotificationsSettingsController.png");
    auto follows = screen->followsCellView();
    ASSERT_TRUE(follows);
    EXPECT_TRUE(follows->customSwitchView().on());
    EXPECT_FALSE(screen->likesCellView()->customSwitchView().on());

    // Two quick flips: the second update cancels the first and carries every switch.
    tapSwitch(*screen, 4);
    EXPECT_EQ(PushSettingsSync::shared().updateState(), 2);
    EXPECT_FALSE(currentUser()->pushSettings()->followsEnabled());
    tapSwitch(*screen, 4);
    ASSERT_TRUE(runUntil([&] { return PushSettingsSync::shared().updateState() == 0; }));
    ASSERT_TRUE(waitForRequests("updatePushSettings", 1));
    processEvents();
    const auto sent = service.requests("updatePushSettings");
    QMap<QString, QString> last;
    for (const auto& request : sent)
        if (request.fields.value("follows_enabled") == "1")
            last = request.fields;
    EXPECT_EQ(last.value("follows_enabled"), "1");
    EXPECT_EQ(last.value("likes_enabled"), "0");
    for (const char* key : {"fb_creations_enabled", "reposts_enabled", "comments_enabled", "notifications_enabled", "user_id"})
        EXPECT_TRUE(last.contains(key)) << key;

    // A failed update is not reported: the switch, tapped through the window, and the flag keep the user's choice.
    ScopedDrawnPrompts prompts;
    service.route("updatePushSettings", {500, "{}"});
    const int updates = int(service.requests("updatePushSettings").size());
    auto reposts = screen->repostsCellView();
    ASSERT_TRUE(reposts && reposts->window());
    // The rows drawn again after the updates above slide their switches to the stored values first.
    playFrames();
    ASSERT_FALSE(reposts->customSwitchView().isUpdatingApppearance());
    tapInWindow(reposts->customSwitchView());
    playFrames();
    EXPECT_FALSE(currentUser()->pushSettings()->repostsEnabled());
    ASSERT_TRUE(waitForRequests("updatePushSettings", updates + 1));
    EXPECT_EQ(service.requests("updatePushSettings").last().fields.value("reposts_enabled"), "0");
    ASSERT_TRUE(runUntil([&] { return PushSettingsSync::shared().updateState() == 0; }));
    playFrames();
    EXPECT_FALSE(currentUser()->pushSettings()->repostsEnabled());
    EXPECT_FALSE(screen->repostsCellView()->customSwitchView().on());
    EXPECT_TRUE(currentUser()->pushSettings()->followsEnabled());
    EXPECT_TRUE(prompts->prompts.empty());
    EXPECT_TRUE(alerts->shown.empty());

    // A sync that fails keeps the switches; one asked while another runs is dropped with its callbacks.
    service.route("showPushSettings", {500, "{}"});
    bool failed = false, secondCalled = false;
    PushSettingsSync::shared().syncWithServer({}, [&](PushSettings&) { failed = true; });
    PushSettingsSync::shared().syncWithServer([&](PushSettings&) { secondCalled = true; }, [&](PushSettings&) { secondCalled = true; });
    ASSERT_TRUE(runUntil([&] { return failed; }));
    processEvents();
    EXPECT_FALSE(secondCalled);
    EXPECT_FALSE(currentUser()->pushSettings()->likesEnabled());
    EXPECT_TRUE(currentUser()->pushSettings()->followsEnabled());
}

TEST_F(SettingsTest, AnUpdateWhileSignedOutReturnsToIdleAndReportsFailure)
{
    PushSettingsSync::resetSharedForTesting();
    app->model()->appData()->setUser(AppUser::user());
    bool failed = false;
    PushSettingsSync::shared().updateServer({}, [&](PushSettings&) { failed = true; });
    EXPECT_TRUE(failed);
    EXPECT_EQ(PushSettingsSync::shared().updateState(), 0);
    // A later sync is not blocked.
    service.route("showPushSettings", {200, R"({"comments_enabled": "0", "likes_enabled": null})"});
    bool synced = false;
    PushSettingsSync::shared().syncWithServer([&](PushSettings& settings) {
        synced = true;
        EXPECT_FALSE(settings.commentsEnabled());
        EXPECT_TRUE(settings.likesEnabled()) << "a null keeps the value";
    });
    ASSERT_TRUE(runUntil([&] { return synced; }));
}

TEST_F(SettingsTest, NetworkScreensShowTheirSwitchesAndUnlinkingCloses)
{
    openSettings();
    // Twitter, not linked: only the connected row, off; turning it on closes the screen.
    tapRow(*settings(), SettingsRowTwitter);
    advance(1);
    auto* twitter = dynamic_cast<RepostNetworkSettingsController*>(navigation()->topViewController());
    ASSERT_TRUE(twitter);
    EXPECT_EQ(twitter->title(), "Twitter");
    ASSERT_EQ(twitter->sections().size(), 1u);
    auto connected = twitter->connectedCellView();
    ASSERT_TRUE(connected);
    EXPECT_FALSE(connected->customSwitchView().on());
    render("TwitterSettingsController.png");
    tapSwitch(*connected);
    advance(1);
    EXPECT_EQ(navigation()->topViewController(), settings());

    // Facebook, not linked: only its timeline row, the switch off; the timeline switches come with the link.
    tapRow(*settings(), SettingsRowFacebook);
    advance(1);
    auto* facebook = dynamic_cast<FacebookSettingsController*>(navigation()->topViewController());
    ASSERT_TRUE(facebook);
    EXPECT_EQ(facebook->sections().size(), 1u) << "no options while Facebook is not linked";
    auto timeline = facebook->timelineCellView();
    ASSERT_TRUE(timeline);
    EXPECT_EQ(timeline->label().text(), "Add to Timeline");
    EXPECT_FALSE(timeline->customSwitchView().on());
    EXPECT_FALSE(facebook->likesCellView());
    render("FacebookSettingsController.png");

    // Tumblr, linked: the repost switch, tapped, changes linkWithTumblr only and shows what it stores; the
    // connected switch unlinks and closes the screen.
    tapInWindow(*navigation()->navigationBar().backButton());
    advance(1);
    currentUser()->setTumblrAccessToken(QStringLiteral("token"));
    currentUser()->setTumblrAccessSecret(QStringLiteral("secret"));
    currentUser()->setTumblrPrimaryBlogInfo(QJsonObject{{QStringLiteral("name"), QStringLiteral("ada")}});
    currentUser()->setDidAuthorizeTumblr(true);
    state().setLinkWithTwitter(true);
    tapRow(*settings(), SettingsRowTumblr);
    advance(1);
    auto* tumblr = dynamic_cast<RepostNetworkSettingsController*>(navigation()->topViewController());
    ASSERT_TRUE(tumblr);
    EXPECT_EQ(tumblr->title(), "Tumblr");
    ASSERT_EQ(tumblr->sections().size(), 2u) << "no options though Tumblr is linked";
    auto reposts = tumblr->shareCellView();
    ASSERT_TRUE(reposts);
    EXPECT_EQ(reposts->label().text(), "Send Reposts to Tumblr");
    EXPECT_FALSE(reposts->customSwitchView().on());
    EXPECT_TRUE(tumblr->connectedCellView()->customSwitchView().on());
    render("TumblrSettingsController.png");
    for (const bool expected : {true, false}) {
        SCOPED_TRACE(expected);
        tapSwitch(*tumblr, 0);
        EXPECT_EQ(state().linkWithTumblr(), expected);
        EXPECT_TRUE(state().linkWithTwitter()) << "the Tumblr switch changed the Twitter link";
        ASSERT_TRUE(tumblr->shareCellView());
        EXPECT_EQ(tumblr->shareCellView()->customSwitchView().on(), expected);
    }
    EXPECT_TRUE(currentUser()->isAuthorizedWithTumblr());
    tapSwitch(*tumblr->connectedCellView());
    advance(1);
    EXPECT_EQ(navigation()->topViewController(), settings());
    EXPECT_FALSE(currentUser()->isAuthorizedWithTumblr());
}

TEST_F(SettingsTest, InterfaceStateKeepsTheTimelineSwitchesTheModelWrites)
{
    std::shared_ptr<InterfaceStateRecords> records = app->interfaceState();
    records->setSendingLikesToTimeline(false);
    records->setSendingFollowsToTimeline(false);
    records->setSocialModeActive(true);
    EXPECT_FALSE(state().sendingLikesToTimeline());
    EXPECT_FALSE(state().sendingFollowsToTimeline());
    EXPECT_TRUE(state().socialModeActive());
    state().setSendingCommentsToTimeline(false);
    EXPECT_FALSE(records->sendingCommentsToTimeline());
}

TEST_F(SettingsTest, AFailedNetworkLoginFromItsSwitchShowsTheSwitchOffAgain)
{
    ScopedDrawnPrompts prompts;
    openSettings();
    auto twitter = settings()->rowView(2, SettingsRowTwitter);
    ASSERT_TRUE(twitter);
    EXPECT_EQ(twitter->customSwitchViewType(), 2);
    tapSwitch(*settings(), SettingsRowTwitter);
    ASSERT_TRUE(runUntil([&] { return prompts->openCount() > 0; })) << "the tap never reached the Twitter login";
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));   // access allowed, but there is no account
    ASSERT_TRUE(runUntil([&] { return prompts->openCount() > 0; })) << "the failure was not told";
    EXPECT_EQ(prompts->prompts.back().title, "Twitter");
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("Ok")));
    // No Twitter account on this computer: the login fails, the overlay goes and the row shows off again.
    ASSERT_TRUE(runUntil([&] { return !MivoIsBlockingOverlayShown(); }));
    processEvents();
    auto redrawn = settings()->rowView(2, SettingsRowTwitter);
    ASSERT_TRUE(redrawn);
    EXPECT_FALSE(redrawn->customSwitchView().on());
    EXPECT_FALSE(currentUser()->isAuthorizedWithTwitter());
}

TEST_F(SettingsTest, ALoginThatFailsAtOnceTurnsTheTappedSwitchBackOff)
{
    // Facebook login is not configured here, so it fails while the switch is still sliding on, and the rows are
    // drawn again then, as the window paints them. The person is told why nothing opened.
    ScopedDrawnPrompts prompts;
    openSettings();
    auto& window = *app->window();
    window.render();
    auto facebook = settings()->rowView(2, SettingsRowFacebook);
    ASSERT_TRUE(facebook);
    auto& control = facebook->customSwitchView();
    ASSERT_FALSE(control.on());
    tapInWindow(control);
    processEvents();
    ASSERT_TRUE(control.on()) << "the tap reached the switch";
    playFrames();
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_FALSE(currentUser()->isAuthorizedWithFacebook());
    auto redrawn = settings()->rowView(2, SettingsRowFacebook);
    ASSERT_TRUE(redrawn);
    const auto& shown = redrawn->customSwitchView();
    EXPECT_FALSE(shown.on());
    EXPECT_FALSE(shown.isUpdatingApppearance());
    const QPointF handle = shown.offHandleImageView().convertPointToView(QPointF(0, 0), &shown);
    EXPECT_LE(handle.x(), 1) << "the switch looks off";
    EXPECT_EQ(shown.offHandleImageView().alpha(), 1);
    EXPECT_EQ(shown.onHandleImageView().alpha(), 0);
    ASSERT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(prompts->prompts.front().message, "Facebook sign-in is not configured.");
}

// Tumblr's keys and hosts are settings, none of them set here: the switch's login asks for no e-mail or password but
// says why nothing opened, and the switch shows off again.
TEST_F(SettingsTest, ATumblrLoginThatIsNotConfiguredSaysSoAndTurnsTheSwitchBackOff)
{
    ASSERT_FALSE(AppUser::isTumblrConfigured());
    openSettings();
    tapSwitch(*settings(), SettingsRowTumblr);
    playFrames();
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_FALSE(currentUser()->isAuthorizedWithTumblr());
    EXPECT_FALSE(currentUser()->isAuthorizingTumblr());
    auto row = settings()->rowView(2, SettingsRowTumblr);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->customSwitchView().on());
    ASSERT_EQ(alerts->shown.size(), 1u);
    const auto alert = alerts->top();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Tumblr");
    EXPECT_EQ(alert->message(), "Tumblr sign-in is not configured.");
    EXPECT_EQ(alert->numberOfTextFields(), 0) << "a login that cannot be sent asks for the user's e-mail and password";
}

TEST_F(SettingsTest, LinkingFacebookOnItsScreenShowsTheTimelineOptionsAndUnlinkingCloses)
{
    useFakeFacebook();
    openSettings();
    tapRow(*settings(), SettingsRowFacebook);
    advance(1);
    auto* facebook = dynamic_cast<FacebookSettingsController*>(navigation()->topViewController());
    ASSERT_TRUE(facebook);
    auto timeline = facebook->timelineCellView();
    ASSERT_TRUE(timeline);
    EXPECT_EQ(timeline->label().text(), "Add to Timeline");
    tapSwitch(*timeline);
    comeBackFromFacebook();
    ASSERT_TRUE(runUntil([&] { return facebook->sections().size() == 2; }));
    EXPECT_TRUE(currentUser()->isAuthorizedWithFacebook());
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    advance(1);
    ASSERT_TRUE(facebook->commentsCellView());
    EXPECT_TRUE(facebook->commentsCellView()->customSwitchView().on());
    render("FacebookSettingsControllerLinked.png");

    // "Send Comments" off is kept in the interface state, saved.
    tapSwitch(*facebook, 3);
    EXPECT_FALSE(state().sendingCommentsToTimeline());
    EXPECT_TRUE(state().sendingLikesToTimeline());
    base::ArchiveWriter::waitForWrites();
    const auto saved = InterfaceState::loadStateFromSaveFileName(QStringLiteral("InterfaceState"));
    ASSERT_TRUE(saved) << "the interface state was not saved";
    EXPECT_FALSE(saved->sendingCommentsToTimeline()) << "a relaunch would send comments to the timeline again";

    // Unlinking closes the screen; the settings row shows the off switch again.
    tapSwitch(*facebook, 0);
    advance(1);
    EXPECT_EQ(navigation()->topViewController(), settings());
    EXPECT_FALSE(currentUser()->isAuthorizedWithFacebook());
    auto row = settings()->rowView(2, SettingsRowFacebook);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->customSwitchViewType(), 1);
    EXPECT_FALSE(row->customSwitchView().on());
}

TEST_F(SettingsTest, FindAndInviteFriendsAndLikedCinesOpenTheirScreens)
{
    openSettings();
    tapRow(*settings(), SettingsRowFindFriends);
    advance(1);
    ASSERT_NE(navigation()->topViewController(), settings());
    EXPECT_EQ(navigation()->topViewController()->title(), "Find & Invite Friends");
    tapInWindow(*navigation()->navigationBar().backButton());
    advance(1);
    tapRow(*settings(), SettingsRowLikedCines);
    advance(1);
    EXPECT_NE(navigation()->topViewController(), settings());
}

}

// The service's copy of the push switches comes back while the tapped Twitter switch still slides, and the rows
// are drawn anew then: the tap still starts the login of the row the person tapped, whatever row view that lands
// in, and nothing else.
class SettingsTwitterSwitchTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        OnboardingAppTest::settings.emplace_back("twitterApiUrl", service.baseUrl());
        service.route("1/account/verify_credentials", {200, R"({"screen_name": "tess", "id_str": "777"})"});
        service.route("showPushSettings", FakeReply::hold(200, R"({"likes_enabled": false})"));
        addTwitterAccount();
    }

    void tapTwitter()
    {
        auto& window = *app->window();
        window.render();
        auto twitter = settings()->rowView(2, SettingsRowTwitter);
        ASSERT_TRUE(twitter);
        auto& control = twitter->customSwitchView();
        tapInWindow(control);
        processEvents();
        ASSERT_TRUE(control.on()) << "the tap reached the switch";
    }

    // Answers the question for access to the computer's Twitter accounts with a tap on answer; a refusal is then
    // told with its reason, which the user taps away.
    void answerAccess(const QString& answer)
    {
        ASSERT_TRUE(runUntil([&] { return prompts->openCount() > 0; })) << "the tap never reached the Twitter login";
        EXPECT_EQ(prompts->prompts.back().title, "Allow Access to Twitter Accounts?");
        ASSERT_NO_FATAL_FAILURE(prompts.tap(answer));
        if (answer == QStringLiteral("OK"))
            return;
        ASSERT_TRUE(runUntil([&] { return prompts->openCount() > 0; })) << "the refusal was not told";
        EXPECT_EQ(prompts->prompts.back().title, "Twitter");
        EXPECT_TRUE(prompts->prompts.back().message.startsWith("Kelmora has not been given access to Twitter"));
        ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("Ok")));
    }

    // The Twitter switch tapped while the rows are drawn anew; the question for access to the computer's accounts
    // is answered with a tap on answer.
    void tapTwitterWhileTheRowsAreDrawnAnew(const QString& answer)
    {
        openSettings();
        ASSERT_TRUE(runUntil([&] { return service.pending("showPushSettings") == 1; }));
        tapTwitter();
        ASSERT_TRUE(settings()->rowView(2, SettingsRowTwitter)->customSwitchView().hasPendingChange());
        service.release("showPushSettings");
        ASSERT_TRUE(runUntil([&] { return !currentUser()->pushSettings()->likesEnabled(); }));
        processEvents();
        playFrames();
        ASSERT_NO_FATAL_FAILURE(answerAccess(answer));
        ASSERT_TRUE(runUntil([&] { return !MivoIsBlockingOverlayShown(); }));
        playFrames();   // the switch slides to what the answer made of it
        for (const auto& prompt : prompts->prompts)
            EXPECT_NE(prompt.title, "Facebook") << "the tap went to another network";
    }

    ScopedDrawnPrompts prompts;
};

TEST_F(SettingsTwitterSwitchTest, AllowedAccessLinksTheAccountOfTheTappedRow)
{
    tapTwitterWhileTheRowsAreDrawnAnew(QStringLiteral("OK"));
    ASSERT_TRUE(runUntil([&] { return !currentUser()->twitterUserData().isEmpty(); }));
    EXPECT_TRUE(currentUser()->isAuthorizedWithTwitter());

    // The account linked on the way goes up with Done.
    ASSERT_TRUE(runUntil([&] { return service.pending() == 0; }));
    processEvents();
    const auto before = service.requests("updateAccount").size();
    tapDone();
    ASSERT_TRUE(waitForRequests("updateAccount", int(before) + 1)) << "the linked account never went up";
    EXPECT_EQ(service.requests("updateAccount").last().fields.value("tw_id"), "777");
}

TEST_F(SettingsTwitterSwitchTest, RefusedAccessTurnsTheSwitchBackOffAndALaterTapAsksAgain)
{
    tapTwitterWhileTheRowsAreDrawnAnew(QStringLiteral("Don't Allow"));
    EXPECT_FALSE(currentUser()->isAuthorizedWithTwitter());
    processEvents();
    app->window()->render();
    auto redrawn = settings()->rowView(2, SettingsRowTwitter);
    ASSERT_TRUE(redrawn);
    EXPECT_FALSE(redrawn->customSwitchView().on()) << "a refused login left the switch on";

    // Nothing of the first login is left running: the next tap is answered, with the reason.
    const size_t before = prompts->prompts.size();
    tapTwitter();
    playFrames();
    ASSERT_TRUE(runUntil([&] { return prompts->openCount() > 0; })) << "the next tap was not answered";
    EXPECT_EQ(prompts->prompts.size(), before + 1);
    EXPECT_EQ(prompts->prompts.back().title, "Twitter");
    EXPECT_TRUE(prompts->prompts.back().message.startsWith("Kelmora has not been given access to Twitter"));
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("Ok")));
    ASSERT_TRUE(runUntil([&] { return !MivoIsBlockingOverlayShown(); }));
}
