#include "platform/kit/AlertView.h"
#include "platform/kit/TableViewCell.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "platform/services/AccountStore.h"
#include "platform/base/ArchiveWriter.h"
#include "rezuraviziz/creation/CreationScreens.h"
#include "rezuraviziz/creation/IPhoneCaptureController.h"
#include "rezuraviziz/creation/MivoCamera.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/calls/PublishedOnService.h"
#include "tests/support/calls/ServiceCalls.h"
#include "rezuraviziz/model/FacebookGraphAction.h"
#include "rezuraviziz/publishing/FacebookGraphShareManager.h"
#include "rezuraviziz/publishing/ShareController.h"
#include "tests/support/DrawnPrompts.h"
#include "tests/publishing/ScreenFixtures.h"
#include "tests/support/ScrollDrag.h"
#include "tests/support/Tap.h"
#include "tests/support/WindowInput.h"

#include <gtest/gtest.h>

#include <QFile>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Takes the reading of a file away for its life, as a file the user may not read: its mode loses its read bits and,
// where the test runs as root (whom modes do not stop), this thread gives up overriding them.
class UnreadableFile {
public:
    explicit UnreadableFile(QString path) : m_path(std::move(path)), m_permissions(QFile::permissions(m_path))
    {
        QFile::setPermissions(m_path, {});
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~UnreadableFile()
    {
        if (m_lowered)
            syscall(SYS_capset, &m_header, m_saved);
        QFile::setPermissions(m_path, m_permissions);
    }
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;

private:
    QString m_path;
    QFileDevice::Permissions m_permissions;
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_lowered = false;
};

const char* const kLisbon = R"({"placemarks":[{"name":"Praca","locality":"Lisbon","country":"Portugal","latitude":38.7,"longitude":-9.1}]})";
const char* const kPorto = R"({"placemarks":[{"locality":"Porto","country":"Portugal"}]})";

struct RecordingShareScreenDelegate final : ShareControllerDelegate {
    QStringList events;
    void didShareDone(ShareController&) override { events << "done"; }
    void didShareCancel(ShareController&) override { events << "cancel"; }
};

class ShareScreenTest : public ScreenTest {
public:
    void open(QStringList creatorTags = {}, QString name = "Cine")
    {
        cine = syncedCine("new1", RezuravizizShareState::NotQueued);
        cine->setName(name);
        cine->setCreatorTags(creatorTags);
        cine->setSharingOptions(std::make_shared<SharingOptions>());
        screen = ShareController::shareControllerWithRezuraviziz(cine);
        screen->setDelegate(delegate);
        show(screen);
    }
    std::shared_ptr<SettingsSimpleCell> row(int section, int id) { return screen->settingsCell(section, id); }
    QString locationText() { return row(ShareController::SectionCaption, ShareController::RowLocation)->label().text(); }
    std::shared_ptr<kit::AlertView> visibleAlert()
    {
        for (const auto& alert : {screen->retryAlertView(), screen->locationErrorAlertView()}) {
            if (alert && alert->isVisible())
                return alert;
        }
        return nullptr;
    }

    // The caption edited by finger: a tap on it, and once its keyboard is up everything in it selected and typed over
    // (nothing typed: emptied).
    void typeCaption(const QString& typed)
    {
        auto* text = screen->captionTextView();
        ASSERT_TRUE(text);
        tapSlowly(*text);
        ASSERT_TRUE(text->isFirstResponder());
        advance(0.5);
        for (const auto& [key, modifiers] : {std::pair{Qt::Key_A, Qt::ControlModifier}, std::pair{Qt::Key_Backspace, Qt::NoModifier}}) {
            QKeyEvent press(QEvent::KeyPress, key, modifiers);
            window->sendKey(press);
        }
        if (!typed.isEmpty())
            window->insertText(typed);
    }
    // The Done of the bar over the caption's keyboard, which ends the edit.
    void closeKeyboard()
    {
        auto bar = screen->shareKeyboardHeaderView();
        ASSERT_TRUE(bar);
        tapCentreOf(*bar->doneButton());
        advance(0.5);
    }
    // The screen's Done on the navigation bar.
    void tapDone(kit::ViewController& shown)
    {
        const auto item = shown.navigationItem().rightBarButtonItem();
        ASSERT_TRUE(item && item->customView() && !item->customView()->subviews().empty());
        tapCentreOf(*item->customView()->subviews().front());
    }
    // The button at index of an alert on screen, once it has come in.
    void answer(const std::shared_ptr<kit::AlertView>& alert, int index)
    {
        ASSERT_TRUE(alert);
        advance(0.3);
        tapAlertButton(*alert, index);
    }

    // Network logins are recorded in logins instead of starting; Tumblr and Twitter are not linked.
    void recordLogins()
    {
        publishing::PublishingHooks hooks;
        hooks.authorize = [this](AppUser&, const QString& network) { logins << network; };
        hooks.renderGif = [](const GifGenerator::Cine&) { return publishing::GifResult{}; };
        publishing::setPublishingHooks(hooks);
        user->setTumblrAccessToken(QString());
        user->setTwitterAccountId(QString());
    }

    // The creation workflow at its share screen as the editor's end leaves it: a new cine of a short imported movie on
    // its way to the service, the share screen on show. The movie comes with the metadata a link gives it.
    void openThroughCapture(const QVariantMap& movieMetaData = {})
    {
        publishing::install();
        camera.emplace("camera", QStringLiteral("synthetic"));
        MivoInstallCameraHooks([] { return media::Camera::makeSynthetic(); });
        // The workflow takes the imported movie over as the cine's: each test imports a copy of its own.
        const QString movie = home() + QStringLiteral("/imported.mov");
        ASSERT_TRUE(QFile::copy(syntheticClip({160, 120, 10, 1, 1.0}), movie));
        capture = IPhoneCaptureController::make();
        show(capture);
        capture->setImportedMovie(movie, movie, false, false);
        capture->setMovieMetaData(movieMetaData);
        capture->showSoundFilterControllerForImportedMovie();
        ASSERT_TRUE(capture->soundFilterController());
        capture->didCompleteSoundFilterController(*capture->soundFilterController());
        ASSERT_EQ(capture->viewState(), CaptureViewStateShare);
        cine = capture->rezuraviziz();
        ASSERT_TRUE(cine);
        advance(1);
        screen = std::dynamic_pointer_cast<ShareController>(capture->shareController()->viewController());
        ASSERT_TRUE(screen);
    }
    // Ada signed in on a real local service, which the screen's calls reach until the test ends.
    void useRealService()
    {
        kelmora.emplace();
        ASSERT_TRUE(kelmora->start()) << qPrintable(kelmora->log());
        serviceUrl.emplace("serviceUrl", kelmora->baseUrl());
        user = signUpOnService(QStringLiteral("ada@example.com"), QStringLiteral("Ada"));
        ASSERT_TRUE(user && user->isAuthorizedWithKelmora());
        appData->setUser(user);
    }
    void TearDown() override
    {
        serviceUrl.reset();
        kelmora.reset();
        if (capture) {
            window->setRootViewController(nullptr);
            navigation.reset();
            screen.reset();
            capture.reset();
            if (auto shared = MivoGetSharedCamera())
                shared->stopRunning();
        }
        camera.reset();
        ScreenTest::TearDown();
    }

    QStringList logins;
    std::shared_ptr<Rezuraviziz> cine;
    std::shared_ptr<ShareController> screen;
    std::shared_ptr<IPhoneCaptureController> capture;
    std::optional<ScopedSetting> camera;
    std::optional<ServiceProcess> kelmora;
    std::optional<ScopedSetting> serviceUrl;
    std::shared_ptr<RecordingShareScreenDelegate> delegate = std::make_shared<RecordingShareScreenDelegate>();
};

TEST_F(ShareScreenTest, RendersItsRowsWithTheCaptionPlaceholderAndTheUsersNetworks)
{
    open({"loop", "cinemagraph"});
    EXPECT_EQ(screen->title(), "Share");
    EXPECT_FALSE(screen->currentCaptionString().has_value());
    auto caption = row(ShareController::SectionCaption, ShareController::RowCaption);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->placeHolderLabel().text(), "Add a caption...\n #loop #cinemagraph");
    EXPECT_EQ(locationText(), "Add location");
    for (int id : {ShareController::RowFacebook, ShareController::RowTwitter, ShareController::RowTumblr}) {
        auto network = row(ShareController::SectionSharing, id);
        ASSERT_TRUE(network);
        EXPECT_TRUE(network->customSwitchView().on());
    }
    EXPECT_TRUE(row(ShareController::SectionSharing, ShareController::RowEmail));
    EXPECT_EQ(ShareController::heightForRow(ShareController::RowCaption, true, false), 120);
    EXPECT_EQ(screen->tableView()->rectForRowAtIndexPath({1, 0}).height(), 42);
    EXPECT_EQ(screen->tableView()->rectForRowAtIndexPath({1, 1}).height(), 41);
    EXPECT_EQ(screen->tableView()->rectForRowAtIndexPath({1, 3}).height(), 43);
    ASSERT_EQ(tracked("NewCreationShareScreen").size(), 1);
    ASSERT_TRUE(window->renderToFile(pngPath("ShareController.png")));
}

TEST_F(ShareScreenTest, DoneWritesCaptionSwitchesAndMarkup)
{
    struct Case {
        QString typed;
        QStringList creatorTags;
        QString name;
        QString lastTitle;   // empty: left as it was ("before")
    };
    const std::vector<Case> cases{
        {"", {}, "Cine", ""},
        {"cine", {}, "cine", ""},
        {"", {"loop", "cinemagraph"}, "Cine #loop #cinemagraph", ""},
        {"Sunset at the pier", {}, "Sunset at the pier", "Sunset at the pier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        interfaceState->setLastRezuravizizTitle("before");
        delegate->events.clear();
        open(c.creatorTags);
        typeCaption(c.typed);
        closeKeyboard();
        tapDone(*screen);
        EXPECT_EQ(delegate->events, QStringList{"done"});
        EXPECT_EQ(cine->name(), c.name);
        EXPECT_EQ(cine->nameWithoutTags(), c.name);
        EXPECT_EQ(interfaceState->lastRezuravizizTitle(), c.lastTitle.isEmpty() ? "before" : c.lastTitle);
        EXPECT_TRUE(cine->sharingOptions()->sharingOnFacebook());
        EXPECT_TRUE(cine->sharingOptions()->sharingOnTwitter());
        EXPECT_TRUE(cine->sharingOptions()->sharingOnTumblr());
        EXPECT_FALSE(cine->isPrivateCine());
    }
}

TEST_F(ShareScreenTest, EditingWithCreatorTagsPrefillsThemAndDoneKeepsThemTrimmed)
{
    open({"loop", "cinemagraph"});
    auto* text = screen->captionTextView();
    ASSERT_TRUE(text);
    tapSlowly(*text);
    EXPECT_EQ(text->text(), "\n#loop #cinemagraph ");
    advance(0.05);
    EXPECT_EQ(text->selectedRange().location, 0);
    advance(0.5);
    closeKeyboard();
    EXPECT_EQ(screen->currentCaptionString(), QString("#loop #cinemagraph"));
    tapDone(*screen);
    EXPECT_EQ(cine->name(), "#loop #cinemagraph");
    EXPECT_EQ(interfaceState->lastRezuravizizTitle(), "#loop #cinemagraph");
}

TEST_F(ShareScreenTest, SwitchesLiveInTheControllerAndFacebookNeedsALogin)
{
    open();
    auto twitter = row(ShareController::SectionSharing, ShareController::RowTwitter);
    tapSlowly(twitter->customSwitchView());
    advance(1);
    EXPECT_FALSE(screen->twitterOn());
    // The row made again for the screen (pulled off it and back) shows the switch as the user left it, not the
    // account's link, so Done publishes only where the switches said. The list is shorter than the screen: a finger
    // from its top pulled down, on below the window as a mouse may go while its button is held, takes it down past
    // its top edge far enough for the lower rows to leave.
    auto& table = *screen->tableView();
    const auto twitterRow = [&] {
        window->layoutIfNeeded();
        return row(ShareController::SectionSharing, ShareController::RowTwitter);
    };
    const auto pullDown = [&] {
        auto finger = std::make_unique<FingerOnScroll>(table, [this](double seconds) { advance(seconds); }, QPointF(0, 1),
                                                       QPointF(table.bounds().center().x(), table.bounds().top() + 2));
        finger->scrollBy(QPointF(0, -table.bounds().height() * 1.4));
        return finger;
    };
    {
        const auto finger = pullDown();
        ASSERT_FALSE(twitterRow()) << "the row never left the screen";
    }   // let go: the list springs back
    advance(1);
    twitter = twitterRow();
    ASSERT_TRUE(twitter);
    EXPECT_FALSE(twitter->customSwitchView().on());
    // Done, tapped by another finger while the rows are off the screen, reads the controller.
    const auto holding = pullDown();
    ASSERT_FALSE(twitterRow());
    user->setFacebookAccessTokenExpirationDate(base::currentDateTime().addDays(-1));
    tapDone(*screen);
    EXPECT_FALSE(cine->sharingOptions()->sharingOnTwitter());
    EXPECT_TRUE(cine->sharingOptions()->sharingOnTumblr());
    EXPECT_FALSE(cine->sharingOptions()->sharingOnFacebook());
}

// The Twitter switch of an unlinked user goes through the computer's accounts, as the settings' switch does:
// every tap ends with the switch on and the account linked, or with the reason told and the switch off again, and
// a later tap is answered the same way.
TEST_F(ShareScreenTest, TwitterTurnedOnLinksTheComputersAccountOrSaysWhyAndTurnsBackOff)
{
    struct Case { bool accessAllowed; bool linked; };
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.accessAllowed);
        ScopedDrawnPrompts prompts;
        social.route("1/account/verify_credentials", {200, R"({"screen_name": "tess", "id_str": "777"})"});
        services::AccountStore().setAccessGranted(services::SocialService::Twitter, c.accessAllowed);
        user->logoutFromTwitter();
        open();
        for (int tap = 0; tap < (c.linked ? 1 : 2); ++tap) {
            SCOPED_TRACE(tap);
            auto twitter = row(ShareController::SectionSharing, ShareController::RowTwitter);
            ASSERT_FALSE(twitter->customSwitchView().on());
            tapSlowly(twitter->customSwitchView());
            advance(0.25);
            EXPECT_TRUE(MivoIsBlockingOverlayShown());
            advance(1);
            if (!c.linked) {
                // The reason is told before the login ends, and the user taps it away.
                ASSERT_TRUE(runUntil([&] { return prompts->prompts.size() == size_t(tap + 1); }));
                EXPECT_TRUE(prompts->prompts.back().message.startsWith("Kelmora has not been given access to Twitter"));
                ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("Ok")));
            }
            ASSERT_TRUE(runUntil([&] { return !MivoIsBlockingOverlayShown(); })) << "the login never ended";
            processEvents();
            EXPECT_EQ(screen->twitterOn(), c.linked);
            EXPECT_EQ(twitter->customSwitchView().on(), c.linked);
            EXPECT_EQ(user->isAuthorizedWithTwitter(), c.linked);
            // The linked account reads its profile; its answer comes in before the next case.
            if (c.linked) {
                ASSERT_TRUE(runUntil([&] { return !user->twitterUserData().isEmpty(); })) << "no profile came";
            }
            EXPECT_EQ(prompts->prompts.size(), size_t(c.linked ? 0 : tap + 1));
        }
    }
    // The linked account goes on to the service (updateAccount); the next test starts with none of it in flight.
    settle();
}

// Twitter and Tumblr turned on one right after the other, before the first has told its change: each starts its
// own login; the second does not leave the first switch on with no login behind it.
TEST_F(ShareScreenTest, TwoNetworksTurnedOnTogetherEachStartTheirLogin)
{
    recordLogins();
    open();
    const auto quickTap = [&](int rowId) {
        const kit::View& toggle = row(ShareController::SectionSharing, rowId)->customSwitchView();
        const QPointF point = fingerDownOn(toggle, toggle.bounds().center(), 1);
        window->touchEnded(1, point);
        processEvents();
        advance(0.05);
    };
    quickTap(ShareController::RowTwitter);
    quickTap(ShareController::RowTumblr);
    advance(1.5);
    EXPECT_EQ(logins, (QStringList{"twitter", "tumblr"}));

    screen->failedToLoginTwitterForAppUser(*user);
    screen->didLoginTumblrForAppUser(*user);
    EXPECT_FALSE(screen->twitterOn());
    EXPECT_TRUE(screen->tumblrOn());
}

TEST_F(ShareScreenTest, TurningOnANetworkWithoutALoginStartsItAndAFailureTurnsItOff)
{
    recordLogins();
    user->setFacebookAccessToken(QString());
    open();
    auto tumblrSwitch = row(ShareController::SectionSharing, ShareController::RowTumblr);
    EXPECT_FALSE(tumblrSwitch->customSwitchView().on());
    tapSlowly(tumblrSwitch->customSwitchView());
    advance(0.25);
    EXPECT_TRUE(MivoIsBlockingOverlayShown());
    advance(0.5);
    EXPECT_TRUE(logins.isEmpty());
    advance(0.6);
    EXPECT_EQ(logins, QStringList{"tumblr"});
    screen->failedToLoginTumblrForAppUser(*user);
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_FALSE(screen->tumblrOn());
    EXPECT_FALSE(tumblrSwitch->customSwitchView().on());

    // Facebook starts at once; its data arriving turns the switch on.
    tapSlowly(row(ShareController::SectionSharing, ShareController::RowFacebook)->customSwitchView());
    advance(0.25);
    EXPECT_EQ(logins, (QStringList{"tumblr", "facebook"}));
    screen->didGetFacebookDataForAppUser(*user);
    EXPECT_TRUE(screen->facebookOn());
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
}

// A Facebook login that fails at once (no login on this machine) answers while the switch still slides on: the
// switch must end up showing off, as the cine will not go to Facebook.
TEST_F(ShareScreenTest, AFacebookLoginThatFailsAtOnceShowsTheSwitchOff)
{
    publishing::PublishingHooks hooks;
    hooks.authorize = [&](AppUser& who, const QString&) { screen->failedToLoginFacebookForAppUser(who); };
    publishing::setPublishingHooks(hooks);
    user->setFacebookAccessToken(QString());
    open();
    auto facebook = row(ShareController::SectionSharing, ShareController::RowFacebook);
    auto& toggle = facebook->customSwitchView();
    ASSERT_FALSE(toggle.on());
    tapSlowly(toggle);
    advance(1);
    EXPECT_FALSE(screen->facebookOn());
    EXPECT_FALSE(toggle.on());
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_EQ(toggle.offHandleImageView().alpha(), 1);
    EXPECT_EQ(toggle.onHandleImageView().alpha(), 0);
    EXPECT_EQ(toggle.offHandleImageView().superview(), &toggle) << "the handle rests on the switch, not in the slide";
}

TEST_F(ShareScreenTest, ChoosingAVenueTagsThePlaceWithTheVenue)
{
    service.route("geocode", {200, kLisbon});
    open();
    screen->tableView()->selectRowAtIndexPath(std::nullopt, false, kit::TableView::ScrollPosition::None);
    tapSlowly(*row(ShareController::SectionCaption, ShareController::RowLocation));
    advance(1);
    ASSERT_EQ(navigation->topViewController(), screen->nearbyVenuesViewController().get());

    auto venue = std::make_shared<FSVenue>();
    venue->name = "Harbour Cafe";
    venue->venueId = "v1";
    venue->location.coordinate = {38.71, -9.14};
    screen->userDidSelectVenue(venue);
    ASSERT_TRUE(runUntil([&] { return cine->place() != nullptr; }));
    EXPECT_EQ(cine->place()->venueName(), "Harbour Cafe");
    EXPECT_EQ(cine->place()->venueId(), "v1");
    EXPECT_EQ(cine->place()->city(), "Lisbon");
    EXPECT_EQ(service.requests("geocode").at(0).fields.value("lat"), "38.710000");
    navigation->popToRootViewControllerAnimated(false);
    advance(1);
    EXPECT_EQ(locationText(), "Harbour Cafe");
    ASSERT_TRUE(window->renderToFile(pngPath("ShareControllerWithVenue.png")));

    // The clear accessory removes the place.
    auto location = row(ShareController::SectionCaption, ShareController::RowLocation);
    tapSlowly(location->accessoryView());
    EXPECT_FALSE(cine->place());
    EXPECT_EQ(locationText(), "Add location");
    EXPECT_EQ(location->accessoryType(), 1);
}

TEST_F(ShareScreenTest, BackingOutWithAFixTagsCityAndCountry)
{
    service.route("geocode", {200, kLisbon});
    open();
    screen->nearbyVenuesDidCancelWithLocation(services::LocationFix{{38.7, -9.1}, base::currentDateTime()});
    ASSERT_TRUE(runUntil([&] { return cine->place() != nullptr; }));
    EXPECT_TRUE(cine->place()->venueName().isEmpty());
    EXPECT_EQ(locationText(), "Lisbon, Portugal");
}

TEST_F(ShareScreenTest, NoPlacemarkOffersARetryWithAnOwnFixSkippingStaleOnes)
{
    service.route("geocode", {200, R"({"placemarks":[]})"});
    open();
    screen->nearbyVenuesDidCancelWithLocation(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return visibleAlert() != nullptr; }));
    auto alert = visibleAlert();
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "We were unable to find your location");
    EXPECT_TRUE(service.requests("geocode").isEmpty());

    service.route("geocode", {200, kPorto});
    answer(alert, 1);   // Retry
    advance(1);
    ASSERT_TRUE(screen->isLocating());
    EXPECT_TRUE(MivoIsBlockingOverlayShown());
    reportFix(41.1, -8.6, 15);
    EXPECT_TRUE(screen->isLocating());
    reportFix(41.15, -8.61, 14);
    EXPECT_FALSE(screen->isLocating());
    ASSERT_TRUE(runUntil([&] { return cine->place() != nullptr; }));
    EXPECT_EQ(cine->place()->city(), "Porto");
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
}

// A desktop whose positioning service never answers must not leave the screen under "Please wait" for good:
// the own fix gives up, offers the retry again, and the screen takes taps once the user answers.
TEST_F(ShareScreenTest, AnOwnFixThatNeverComesGivesUpAndFreesTheScreen)
{
    open();
    tapSlowly(*row(ShareController::SectionCaption, ShareController::RowLocation));
    advance(1);
    auto picker = screen->nearbyVenuesViewController();
    ASSERT_EQ(navigation->topViewController(), picker.get());
    auto back = picker->navigationItem().leftBarButtonItem()->view(navigation->navigationBar().tintColor());
    tapCentreOf(*back);
    ASSERT_TRUE(runUntil([&] { return visibleAlert() != nullptr; }));
    advance(1);
    ASSERT_EQ(navigation->topViewController(), screen.get());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        answer(visibleAlert(), 1);   // Retry
        advance(1);
        ASSERT_TRUE(screen->isLocating());
        EXPECT_TRUE(MivoIsBlockingOverlayShown());
        EXPECT_FALSE(visibleAlert());
        advance(ShareController::kOwnFixTimeout);
        EXPECT_FALSE(screen->isLocating());
        ASSERT_TRUE(visibleAlert());
        EXPECT_EQ(visibleAlert()->message(), "We were unable to find your location");
    }
    answer(visibleAlert(), 0);   // Cancel
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_FALSE(cine->place());
    // A fix arriving late from the given-up manager changes nothing.
    reportFix(41.1, -8.6);
    EXPECT_FALSE(cine->place());
    EXPECT_FALSE(visibleAlert());
}

TEST_F(ShareScreenTest, DeniedLocationRemovesThePlace)
{
    service.route("geocode", {200, kLisbon});
    open();
    screen->nearbyVenuesDidCancelWithLocation(services::LocationFix{{38.7, -9.1}, base::currentDateTime()});
    ASSERT_TRUE(runUntil([&] { return cine->place() != nullptr; }));
    screen->startLocating();
    reportLocationError(services::LocationManager::kErrorDenied);
    EXPECT_FALSE(cine->place());
    ASSERT_TRUE(screen->locationErrorAlertView());
    EXPECT_EQ(screen->locationErrorAlertView()->title(), "Location disabled");
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_EQ(locationText(), "Add location");
}

TEST_F(ShareScreenTest, ANewerGeocodeSupersedesAnOlderOne)
{
    service.route("geocode", FakeReply::hold(200, kLisbon));
    open();
    screen->nearbyVenuesDidCancelWithLocation(services::LocationFix{{38.7, -9.1}, base::currentDateTime()});
    ASSERT_TRUE(runUntil([&] { return service.pending("geocode") == 1; }));
    service.route("geocode", {200, kPorto});
    screen->nearbyVenuesDidCancelWithLocation(services::LocationFix{{41.1, -8.6}, base::currentDateTime()});
    ASSERT_TRUE(runUntil([&] { return cine->place() != nullptr; }));
    service.release();
    settle();
    EXPECT_EQ(cine->place()->city(), "Porto");
}

TEST_F(ShareScreenTest, EmailsTheCachedGif)
{
    open();
    writeCachedGif(*cine, 321);
    screen->tableView()->selectRowAtIndexPath(std::nullopt, false, kit::TableView::ScrollPosition::None);
    const auto email = screen->tableView()->cellForRowAtIndexPath({1, 3});
    ASSERT_TRUE(email);
    tapSlowly(*email);
    ASSERT_EQ(mail->messages.size(), 1u);
    const auto& message = mail->messages[0];
    EXPECT_EQ(message.subject, "Cine");
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].fileName, "kelmora.gif");
    EXPECT_EQ(message.attachments[0].mimeType, "image/gif");
    EXPECT_EQ(message.attachments[0].data.size(), 321);
    EXPECT_TRUE(message.body.startsWith("<div><br><span style='height:10px;max-width:300px'>(Created with  <a href='")) << message.body.toStdString();
    ASSERT_TRUE(runUntil([&] { return !tracked("EmailRezuravizizFromShare").isEmpty(); }));
    settle();
    ASSERT_EQ(tracked("EmailRezuravizizFromShare").size(), 1);
    EXPECT_EQ(tracked("EmailRezuravizizFromShare")[0].value("emailWasCancelled"), false);
}

// A GIF the app may not read is not sent as an empty attachment: no mail is written and the user is told so.
TEST_F(ShareScreenTest, AGifThatCannotBeReadIsNotEmailed)
{
    ScopedDrawnPrompts prompts;
    open();
    writeCachedGif(*cine, 321);
    ASSERT_TRUE(cine->isFinalGifCachedLocally());
    const auto email = screen->tableView()->cellForRowAtIndexPath({1, 3});
    ASSERT_TRUE(email);
    {
        const UnreadableFile gif(cine->finalGifCachePath());
        ASSERT_FALSE(QFile(cine->finalGifCachePath()).open(QIODevice::ReadOnly)) << "the GIF can still be read";
        tapSlowly(*email);
    }
    EXPECT_TRUE(mail->messages.empty()) << "a mail was written without its GIF";
    ASSERT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(prompts->prompts.front().title, "Mail Not Sent");
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    processEvents();
    EXPECT_TRUE(tracked("EmailRezuravizizFromShare").isEmpty());
}

}

namespace {

TEST_F(ShareScreenTest, MentionsPickedForTheCaptionGoIntoItsMarkup)
{
    open();
    auto ada = AppUser::userWithId("7");
    ada->setName("Ada Lovelace");
    screen->mentionsController()->addUsersToFriends({ada});
    auto* text = screen->captionTextView();
    ASSERT_TRUE(text);
    typeCaption("Hi @Ad");
    advance(0.5);
    ASSERT_TRUE(screen->mentionsController()->isVisible());
    EXPECT_EQ(screen->mentionsController()->view()->frame().top(), 0);
    EXPECT_EQ(screen->tableView()->frame().top(), screen->mentionsController()->view()->frame().height());
    ASSERT_TRUE(window->renderToFile(pngPath("ShareControllerMentions.png")));

    const auto firstFriend = screen->mentionsController()->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(firstFriend);
    tapSlowly(*firstFriend);
    advance(0.5);
    EXPECT_TRUE(text->text().startsWith("Hi @Ada Lovelace"));
    ASSERT_EQ(screen->captionMentions().size(), 1u);
    closeKeyboard();
    tapDone(*screen);
    EXPECT_EQ(cine->name(), "Hi @Ada Lovelace");
    EXPECT_EQ(cine->nameXML(), "<comment>Hi <user id='7'>Ada Lovelace</user></comment>");
    EXPECT_EQ(screen->tableView()->frame().top(), 0);
}

}

namespace {

TEST_F(ShareScreenTest, TheBarOverTheKeyboardInsertsSignsAtTheCaretAndClosesTheKeyboard)
{
    open();
    auto* text = screen->captionTextView();
    ASSERT_TRUE(text);
    tapSlowly(*text);
    ASSERT_TRUE(text->isFirstResponder());
    advance(0.5);
    auto bar = screen->shareKeyboardHeaderView();
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->window(), window.get()) << "the caption's keyboard carries the bar";
    EXPECT_NEAR(centreOf(*bar).y(), window->keyboardFrame().top() - bar->bounds().height() / 2, 0.5);

    const auto typeText = [&](const QString& typed) {
        for (const QChar c : typed) {
            QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            window->sendKey(event);
        }
    };
    typeText("Hi ");
    tapCentreOf(*bar->atButton());
    EXPECT_EQ(text->text(), "Hi @");
    EXPECT_EQ(text->selectedRange(), (kit::TextRange{4, 0}));
    auto ada = AppUser::userWithId("7");
    ada->setName("Ada Lovelace");
    screen->mentionsController()->addUsersToFriends({ada});
    typeText("Ad");
    advance(0.5);
    EXPECT_TRUE(screen->mentionsController()->isVisible()) << "a sign from the bar starts a mention like a typed one";
    typeText(" ");
    tapCentreOf(*bar->hashButton());
    typeText("sea");
    EXPECT_EQ(text->text(), "Hi @Ad #sea");

    tapCentreOf(*bar->doneButton());
    advance(0.5);
    EXPECT_FALSE(text->isFirstResponder());
    EXPECT_FALSE(window->isKeyboardShown());
    EXPECT_EQ(screen->currentCaptionString(), QString("Hi @Ad #sea"));
}

// An "@" typed before the caption's own line of tags, and a line break after it, end the mention as a blank does:
// the list goes, the caption stays in view above the keyboard, and nothing of the list is left after its Done.
TEST_F(ShareScreenTest, ALineBreakAfterAnAtEndsTheMentionAndTheCaptionStaysInView)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;   // pressed after the "@"
        const char* text;
    };
    const Case cases[] = {
        {"a line break typed", {{Qt::Key_Return, Qt::NoModifier}}, "@\n\n#rezuraviziz "},
        {"the caret at the end of the line of tags", {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Backspace, Qt::NoModifier}},
         "@\n#rezuraviziz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({"rezuraviziz"});
        auto ada = AppUser::userWithId("7");
        ada->setName("Ada Lovelace");
        screen->mentionsController()->addUsersToFriends({ada});
        auto* text = screen->captionTextView();
        ASSERT_TRUE(text);
        tapSlowly(*text);
        ASSERT_TRUE(text->isFirstResponder());
        advance(0.5);
        ASSERT_EQ(text->text(), "\n#rezuraviziz ");
        auto bar = screen->shareKeyboardHeaderView();
        ASSERT_TRUE(bar);
        tapCentreOf(*bar->atButton());
        advance(0.5);
        ASSERT_TRUE(screen->mentionsController()->isVisible()) << "the \"@\" offers no friends";

        for (const auto& [key, modifiers] : c.keys) {
            QKeyEvent press(QEvent::KeyPress, key, modifiers);
            window->sendKey(press);
        }
        advance(0.5);
        window->layoutIfNeeded();
        ASSERT_EQ(text->text(), c.text);
        EXPECT_FALSE(screen->mentionsController()->isVisible()) << "the list stays over the caption";
        EXPECT_EQ(screen->tableView()->frame().top(), 0);
        const QRectF caption = text->convertRectToView(text->bounds(), nullptr);
        EXPECT_LE(caption.bottom(), bar->convertRectToView(bar->bounds(), nullptr).top()) << "the caption went under the keyboard";

        closeKeyboard();
        window->layoutIfNeeded();
        EXPECT_FALSE(screen->mentionsController()->view()->window()) << "the list stays after the keyboard's Done";
        EXPECT_EQ(screen->tableView()->frame().top(), 0);
    }
}

// The list ends on the screen's bottom on the short and the tall window, under the navigation bar and without it,
// and a thumb low on the screen drags it to its last row, which then rests on screen. With the caption's keyboard up
// and the mention list shown the list runs from the mention list's bottom to the screen's; a drag then ends the
// edit, and the list fills the screen again.
TEST_F(ShareScreenTest, ItsListEndsOnTheScreensBottomAndReachesItsLastRowOnEitherWindow)
{
    struct Case {
        const char* name;
        double windowHeight;
        bool navigationBarHidden;
        bool mentioning;   // the caption's keyboard and the mention list up
    };
    const Case cases[] = {
        {"480NavigationBar", 480, false, false}, {"568NavigationBar", 568, false, false},
        {"480NoNavigationBar", 480, true, false}, {"568NoNavigationBar", 568, true, false},
        {"480Mentioning", 480, false, true}, {"568Mentioning", 568, false, true},
    };
    const auto onWindow = [](const kit::View& view) { return view.convertRectToView(view.bounds(), nullptr); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window = kit::Window::make(QRectF(0, 0, 320, c.windowHeight));
        window->makeKeyWindow();
        open();
        navigation->setNavigationBarHidden(c.navigationBarHidden, false);
        window->layoutIfNeeded();
        kit::TableView& table = *screen->tableView();
        const QRectF area = onWindow(*screen->view());
        ASSERT_EQ(area.bottom(), c.windowHeight);
        EXPECT_EQ(onWindow(table), area) << "the list does not fill the screen";
        double thumb = area.bottom();
        if (c.mentioning) {
            auto ada = AppUser::userWithId("7");
            ada->setName("Ada Lovelace");
            screen->mentionsController()->addUsersToFriends({ada});
            tapSlowly(*screen->captionTextView());
            advance(0.5);
            tapCentreOf(*screen->shareKeyboardHeaderView()->atButton());
            advance(0.5);
            ASSERT_TRUE(screen->mentionsController()->isVisible()) << "the \"@\" offers no friends";
            window->layoutIfNeeded();
            const double listBottom = onWindow(*screen->mentionsController()->view()).bottom();
            EXPECT_EQ(onWindow(table), QRectF(QPointF(area.left(), listBottom), area.bottomRight()));
            thumb = onWindow(*screen->shareKeyboardHeaderView()).top();
        }
        EXPECT_TRUE(window->renderToFile(pngPath(QStringLiteral("ShareControllerList%1.png").arg(c.name))));

        dragUpFromLowOnScreen(table, thumb, [this](double s) { advance(s); });
        EXPECT_FALSE(screen->captionTextView()->isFirstResponder()) << "the drag left the keyboard up";
        EXPECT_EQ(onWindow(table), area) << "the list does not fill the screen after the drag";
        const int section = table.numberOfSections() - 1;
        const auto last = table.cellForRowAtIndexPath({section, table.numberOfRowsInSection(section) - 1});
        ASSERT_TRUE(last && last->window()) << "the last row is not on screen";
        EXPECT_TRUE(area.contains(onWindow(*last))) << "the last row rests off the screen";
        window->setRootViewController(nullptr);
    }
}

TEST_F(ShareScreenTest, TheFirstRunTutorialEndsWithTheFinishHint)
{
    interfaceState->setHasCompletedTutorial(false);
    open();
    ASSERT_TRUE(screen->tutorialManager());
    tapCentreOf(*screen->tutorialManager()->moduleButton());
    advance(1);
    ASSERT_TRUE(screen->tutorialHelpLabel());
    EXPECT_EQ(screen->tutorialHelpLabel()->superview(), screen->view().get());
    EXPECT_EQ(screen->tableView()->contentInset().top, 45);
    EXPECT_EQ(screen->tableView()->contentOffset().y(), -45);
    ASSERT_TRUE(window->renderToFile(pngPath("ShareControllerTutorial.png")));
}

}

namespace {

// Finishes as the capture controller does: the Facebook action is asked for once the options were taken.
struct RecordingCaptureSide final : ShareScreenDelegate {
    QStringList events;
    bool actionBeforeAsked = false;
    void didShareDone(ShareScreen& screen) override
    {
        events << "done";
        actionBeforeAsked = screen.rezuraviziz()->sharingOptions()->facebookActionToShare() != nullptr;
        screen.attachFacebookCreateAction();
    }
    void didShareCancel(ShareScreen&) override { events << "cancel"; }
};

TEST_F(ShareScreenTest, TheCreationWorkflowGetsTheShareScreenAndANewCineItsFacebookUpload)
{
    publishing::install();
    auto cine = syncedCine("new7", RezuravizizShareState::NotQueued);
    cine->setName("Cine");
    cine->setSharingOptions(std::make_shared<SharingOptions>());
    auto capture = std::make_shared<RecordingCaptureSide>();
    auto share = MivoGetCreationScreens().share(cine, capture);
    ASSERT_TRUE(share);
    show(share->viewController());
    auto* controller = dynamic_cast<ShareController*>(share->viewController().get());
    ASSERT_TRUE(controller);
    tapDone(*controller);
    EXPECT_EQ(capture->events, QStringList{"done"});
    EXPECT_FALSE(capture->actionBeforeAsked);
    const auto action = cine->sharingOptions()->facebookActionToShare();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->kind(), FacebookGraphActionKind::Create);
    EXPECT_TRUE(action->message().isEmpty());
    const auto request = FacebookActionRequest::forAction(*action, "tok");
    EXPECT_EQ(request.path, "/me/videos");
    EXPECT_EQ(request.fields.at(0), (QPair<QString, QString>{"title", "Cine"}));
    EXPECT_EQ(request.fields.at(2), (QPair<QString, QString>{"file", cine->finalMovieFilePath()}));

    // The own cine with its action archives and comes back.
    appData->addRezuraviziz(cine);
    appData->save();
    ASSERT_TRUE(runUntil([&] {
        base::ArchiveWriter::waitForWrites();
        return !appData->isSaving() && !appData->needsSaving();
    }));
    auto restored = AppData::loadAppDataFromSaveFileName(QStringLiteral("AppData"));
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->cinemagraphs().size(), 1u);
    const auto restoredAction = restored->cinemagraphs()[0]->sharingOptions()->facebookActionToShare();
    ASSERT_TRUE(restoredAction);
    EXPECT_EQ(FacebookActionRequest::forAction(*restoredAction, "tok").fields.at(2).second, cine->finalMovieFilePath());
}

// The share screen's Done on a Facebook user's new cine: the cine goes with its own create action, while AppData's
// default options, which every later cine starts from, carry none (nor one left there before).
TEST_F(ShareScreenTest, AFinishedCinesFacebookActionStaysOffTheDefaultsAndTheNextCine)
{
    appData->defaultSharingOptions()->setSharingOnFacebook(true);
    appData->defaultSharingOptions()->setFacebookActionToShare(syncedCine("old1")->sharingOptions()->facebookActionToShare());
    openThroughCapture();
    tapDone(*screen);
    ASSERT_TRUE(appData->isOwnCine(*cine));

    const auto action = cine->sharingOptions()->facebookActionToShare();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->kind(), FacebookGraphActionKind::Create);
    const auto subject = std::dynamic_pointer_cast<Rezuraviziz>(action->rezuraviziz());
    ASSERT_TRUE(subject);
    EXPECT_EQ(subject->fileId(), cine->fileId()) << "the action names this cine";
    EXPECT_FALSE(appData->defaultSharingOptions()->facebookActionToShare());
    const auto next = appData->createRezuravizizWithTmpMovieFilePath(QString(), false, 0, 0, QTransform());
    ASSERT_TRUE(next && next->sharingOptions());
    EXPECT_FALSE(next->sharingOptions()->facebookActionToShare());
    EXPECT_TRUE(next->sharingOptions()->sharingOnFacebook()) << "the networks switched on stay the defaults";
}

// A pasted caption longer than the service keeps: the field keeps what the service keeps, and Done publishes the
// cine with the caption the field shows, which is what the service then lists. Nothing is refused or told.
TEST_F(ShareScreenTest, APastedCaptionIsCutToWhatTheServiceKeepsAndPublishedAsShown)
{
    useRealService();
    if (HasFatalFailure())
        return;
    ScopedDrawnPrompts prompts;
    openThroughCapture();
    const QString pasted = QStringLiteral("Tide at the pier").repeated(131) + QStringLiteral(" and the gulls");
    ASSERT_EQ(pasted.size(), 2110);
    typeCaption(pasted);
    const QString kept = pasted.left(ShareController::maxCaptionLength);
    EXPECT_EQ(screen->captionTextView()->text(), kept);
    // Typing on at the end adds nothing.
    window->insertText(QStringLiteral("!"));
    EXPECT_EQ(screen->captionTextView()->text(), kept);
    closeKeyboard();
    tapDone(*screen);
    ASSERT_TRUE(appData->isOwnCine(*cine));

    ASSERT_TRUE(awaitPublishedOnService(*appData, *kelmora, {cine}, [this](double seconds) { advance(seconds); }))
        << qPrintable(kelmora->log());
    EXPECT_EQ(cine->name(), kept);
    EXPECT_TRUE(appData->unsyncedRezuravizizs().empty());
    // The service's copy has the same caption.
    appData->updateRezuravizizFromServerData(cine);
    ASSERT_TRUE(runUntil([&] { return !appData->isUpdatingRezuraviziz(cine); }, 60));
    EXPECT_EQ(cine->name(), kept);
    processEvents();
    EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);
}

// A cine imported from another app with the longest name the link reader keeps: the caption field leaves room for
// " [created with <app>]" after it, cutting a long caption while it is typed, so that Done publishes every character
// the field showed, with the app's name after them, within what the service keeps. Nothing is refused or told.
TEST_F(ShareScreenTest, AnImportedCinesCaptionFieldLeavesRoomForItsAppsNameAndIsPublishedAsShown)
{
    useRealService();
    if (HasFatalFailure())
        return;
    ScopedDrawnPrompts prompts;
    const QString appName = QStringLiteral("Loop Studio ").repeated(25);
    ASSERT_EQ(appName.size(), Rezuraviziz::maxThirdPartyAppLength);
    openThroughCapture({{MivoGetExternalAppNameKey(), appName}, {MivoGetExternalAppAppleIdKey(), QStringLiteral("12")}});
    const QString createdWith = QStringLiteral(" [created with %1]").arg(appName);
    const QString typed = QStringLiteral("Tide at the pier").repeated(124) + QStringLiteral(" gulls");
    ASSERT_EQ(typed.size(), 1990);
    typeCaption(typed);
    const QString shown = typed.left(ShareController::maxCaptionLength - createdWith.size());
    EXPECT_EQ(screen->captionTextView()->text(), shown);
    // Typing on at the end adds nothing.
    window->insertText(QStringLiteral("!"));
    EXPECT_EQ(screen->captionTextView()->text(), shown);
    closeKeyboard();
    EXPECT_EQ(screen->captionTextView()->text(), shown);
    tapDone(*screen);
    ASSERT_TRUE(appData->isOwnCine(*cine));

    ASSERT_TRUE(awaitPublishedOnService(*appData, *kelmora, {cine}, [this](double seconds) { advance(seconds); }))
        << qPrintable(kelmora->log());
    const QString published = shown + createdWith;
    EXPECT_EQ(published.size(), Rezuraviziz::maxNameLength);
    EXPECT_EQ(cine->name(), published);
    // The service's copy has the same caption and app.
    cine->setName(QString());
    cine->setThirdPartyAppName(QString());
    appData->updateRezuravizizFromServerData(cine);
    ASSERT_TRUE(runUntil([&] { return !appData->isUpdatingRezuraviziz(cine); }, 60));
    EXPECT_EQ(cine->name(), published);
    EXPECT_EQ(cine->thirdPartyAppName(), appName);
    EXPECT_EQ(cine->thirdPartyAppId(), QStringLiteral("12"));
    processEvents();
    EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);
}

}
