#include "tests/onboarding/OnboardingFixtures.h"
#include "tests/support/DrawnPrompts.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/WindowInput.h"
#include "tests/support/calls/ServiceCalls.h"

#include "platform/base/UserDefaults.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/AttributedLabel.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/creation/AlbumAssetPicker.h"
#include "rezuraviziz/model/ABExperimentsManager.h"
#include "rezuraviziz/onboarding/IntroController.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/onboarding/ProfilePictureChooser.h"
#include "platform/kit/ActionSheet.h"
#include "rezuraviziz/people/FindFriendsWorkflowController.h"
#include "platform/kit/NavigationController.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"

#include <QFile>

namespace {

class SignInRoadTest : public OnboardingAppTest {
protected:
    void typeInto(kit::TextField* field, const QString& text)
    {
        ASSERT_TRUE(field);
        typeInWindow(*field, text);
    }

    // Launches signed out and taps "Get Started" where the user sees it.
    void launchAndGetStarted()
    {
        launch();
        ASSERT_TRUE(intro());
        app->window()->layoutIfNeeded();
        const auto& start = *intro()->getStartedButton();
        tapInWindow(start);
        advance(0.3);
    }

    kit::AlertView* lastAlert() const { return dynamic_cast<kit::AlertView*>(alerts->last().get()); }

    // The window closes: the app ends as the program does, and the find-friends step it showed goes with it.
    void closeTheWindow()
    {
        findFriendsStep.reset();
        finishFindFriends = {};
        app->lifeCycle().terminate();
        app.reset();
        processEvents();
    }
};

// On a tall screen the intro fills the whole window, though its nib is drawn for the shorter one: the feed reaches
// down to the "Get Started" bar on the window's bottom, and the register panel darkens the whole window and shows the
// large add-photo picture.
TEST_F(SignInRoadTest, OnATallScreenTheIntroFillsTheWindow)
{
    settings.emplace_back(QStringLiteral("machine"), QStringLiteral("iPhone5,2"));
    std::shared_ptr<kit::ViewController> feed;
    OnboardingHooks hooks = MivoGetOnboardingHooks();
    hooks.introFeed = [&feed] {
        feed = kit::ViewController::make();
        return feed;
    };
    MivoSetOnboardingHooks(hooks);
    launch();
    ASSERT_TRUE(intro());
    kit::Window& window = *app->window();
    ASSERT_EQ(window.bounds(), QRectF(0, 0, 320, 568));
    window.layoutIfNeeded();
    const auto onWindow = [](const kit::View& view) { return view.convertRectToView(view.bounds(), nullptr); };
    const QRectF bar = onWindow(*intro()->getStartedButton()->superview());
    EXPECT_EQ(bar.bottom(), 568);
    ASSERT_TRUE(feed && feed->navigationController());
    EXPECT_EQ(onWindow(*feed->navigationController()->view()), QRectF(0, 0, 320, bar.top())) << "a gap between the feed and its bar";

    tapInWindow(*intro()->getStartedButton());
    advance(0.3);
    tapInWindow(*intro()->registerButton());
    advance(0.4);
    window.render();
    EXPECT_TRUE(window.renderToFile(renderPath("IntroControllerRegisterTall.png")));
    EXPECT_EQ(onWindow(*intro()->loginPanel()), window.bounds()) << "the register panel leaves the bottom bright";
    EXPECT_EQ(intro()->addPhotoButton()->bounds().size(), kit::Image::named(QStringLiteral("IntroAssets/AddPhoto.png")).size());
}

// However the connect panel is left over the dimmed feed (up, still sliding up, under the login panel closed again, or
// under the register panel closed after the photo album was opened and left, which hides the screen and shows it
// again), a tap on the dimmed feed closes it and brings the "Get Started" bar back as it was, and Get Started opens
// the panel again.
TEST_F(SignInRoadTest, TheIntrosDimmedFeedTappedBringsGetStartedBack)
{
    useStandInIntroFeed();
    launch();
    ASSERT_TRUE(intro());
    const QImage bar = shownGetStartedBar();
    const auto getStarted = [this](double seconds) {
        tapInWindow(*intro()->getStartedButton());
        advance(seconds);
    };
    const struct {
        const char* name;
        std::function<void()> leave;
    } cases[] = {
        {"the panel up", [&] { getStarted(0.3); }},
        {"the panel still sliding up", [&] { getStarted(0.1); }},
        {"the login panel closed over it",
         [&] {
             getStarted(0.3);
             tapInWindow(*intro()->loginLineButton());
             advance(0.4);
             tapInWindow(*intro()->closeButton());
             advance(0.4);
         }},
        {"the register panel closed after the album was left",
         [&] {
             getStarted(0.3);
             tapInWindow(*intro()->registerButton());
             advance(0.4);
             tapInWindow(*intro()->addPhotoButton());
             const auto chooser = intro()->pictureChooser();
             ASSERT_TRUE(chooser && chooser->sheet());
             tapAlertButton(*chooser->sheet(), chooser->choosePictureIndex());
             advance(1);
             const auto album = chooser->picker();
             ASSERT_TRUE(album && album->navigationController()) << "the album did not open";
             const auto shown = album->navigationController()->shared_from_this();
             tapBarItemInWindow(album->navigationItem().rightBarButtonItem(), &album->navigationController()->navigationBar());
             processEvents();
             advance(1);
             ASSERT_FALSE(shown->presentingViewController()) << "the album is still open";
             tapInWindow(*intro()->closeButton());
             advance(0.4);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.leave());
        ASSERT_NO_FATAL_FAILURE(tapTheDimmedFeedAndExpectGetStartedBack(bar));
        tapWindowPoint(QPointF(160, 100), *intro()->blockingView());
        advance(0.3);
    }
}

TEST_F(SignInRoadTest, ANewUserSignsUpByEmailRunsTheFindFriendsStepAndLandsOnTheFriendsTab)
{
    launch();
    ASSERT_TRUE(intro()) << "a signed-out start lays the intro over the tabs";
    EXPECT_FALSE(base::UserDefaults::standard().boolForKey("KelmoraDidLoginOnce"));
    app->window()->render();
    EXPECT_TRUE(app->window()->renderToFile(renderPath("IntroController.png")));

    tapInWindow(*intro()->getStartedButton());
    EXPECT_EQ(intro()->mode(), IntroModeConnect);
    advance(0.3);
    app->window()->render();
    EXPECT_TRUE(app->window()->renderToFile(renderPath("IntroControllerConnect.png")));

    tapInWindow(*intro()->registerButton());
    EXPECT_EQ(intro()->mode(), IntroModeRegister);
    advance(0.4);

    // The input checks, in order, each with its own alert and nothing sent.
    struct Check { const char* name; const char* email; const char* password; const char* title; const char* message; };
    const Check checks[] = {
        {"Z", "zoe@example.org", "secret", "Incorrect Name", "The name you entered is too short"},
        {"Zoe", "z@", "secret", "Incorrect Email", "The email you entered is incorrect"},
        {"Zoe", "zoe@example.org", "abc", "Invalid Password", "Your password must be at least 4 characters"},
    };
    for (const Check& check : checks) {
        SCOPED_TRACE(check.title);
        typeInto(intro()->nameTextField(), check.name);
        typeInto(intro()->emailTextField(), check.email);
        typeInto(intro()->passwordTextField(), check.password);
        tapInWindow(*intro()->sendButton());
        ASSERT_TRUE(lastAlert());
        EXPECT_EQ(lastAlert()->title(), check.title);
        EXPECT_EQ(lastAlert()->message(), check.message);
        EXPECT_EQ(lastAlert()->buttonTitleAtIndex(0), "Ok");
        tapAlertButton(*lastAlert(), 0);
    }
    EXPECT_TRUE(service.requests("createAccountEmail").isEmpty());

    // The smallest accepted values pass: a 3-character e-mail and a 4-character password.
    service.route("createAccountEmail", {200, R"({"id": 41, "kmr_token": "t-41", "name": "Zoe", "created_at": "2026-01-01T11:59:00+0000"})"});
    typeInto(intro()->nameTextField(), "Zoe");
    typeInto(intro()->emailTextField(), "z@x");
    typeInto(intro()->passwordTextField(), "abcd");
    app->window()->render();
    EXPECT_TRUE(app->window()->renderToFile(renderPath("IntroControllerRegister.png")));
    tapInWindow(*intro()->sendButton());
    EXPECT_TRUE(MivoIsBlockingOverlayShown());
    ASSERT_TRUE(waitForRequests("createAccountEmail", 1));
    const auto sent = service.requests("createAccountEmail").front();
    EXPECT_EQ(sent.fields.value("name"), "Zoe");
    EXPECT_EQ(sent.fields.value("email"), "z@x");
    EXPECT_EQ(sent.fields.value("password"), "abcd");
    EXPECT_TRUE(eventNames().contains("TappedSignUp"));

    // The account is ready: the find-friends step comes up with automatic following for a user without creations.
    ASSERT_TRUE(runUntil([&] { return findFriendsStep != nullptr; }));
    EXPECT_EQ(findFriendsAutoFollow, true);
    EXPECT_TRUE(base::UserDefaults::standard().boolForKey("KelmoraDidLoginOnce"));
    EXPECT_TRUE(eventNames().contains("CreatedNewAccount")) << eventNames().join(",").toStdString();
    EXPECT_EQ(analytics->last("CreatedNewAccount").properties.value("account_type"), "email");
    const auto created = analytics->last("CreatedAccount").properties;
    EXPECT_EQ(created.value("EmailUser"), true) << "decided by the account type, not by a kept password";
    EXPECT_EQ(created.value("FacebookUser"), false);
    EXPECT_EQ(created.value("TwitterUser"), false);
    EXPECT_TRUE(eventNames().contains("OnBoardFindFriendsStarted"));
    ASSERT_TRUE(intro()) << "the intro stays until the step is over";
    advance(1);
    app->window()->render();
    EXPECT_TRUE(app->window()->renderToFile(renderPath("FindFriendsStep.png")));

    finishFindFriends();
    ASSERT_TRUE(runUntil([&] { return intro() == nullptr; }));
    EXPECT_EQ(app->rootController()->viewState(), RootViewStateFriends);
    EXPECT_TRUE(eventNames().contains("DidCreateAccountAndFindFriends"));
    EXPECT_EQ(analytics->last("DidCreateAccountAndFindFriends").properties.value("totalFriendsFollowing"), 0);
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_TRUE(currentUser()->isAuthorizedWithKelmora());
    EXPECT_EQ(currentUser()->objectId(), "41");
    advance(1);
    app->window()->render();
    EXPECT_TRUE(app->window()->renderToFile(renderPath("FriendsTabAfterSignUp.png")));
}

TEST_F(SignInRoadTest, TheIntroIsWorkedByTapsAndTypingThroughTheWindow)
{
    // The intro's buttons and fields sit over a view of its own that takes touches: each step is a tap on the
    // window where the user sees it (the points of the 320 x 480 window), and the text is typed.
    ASSERT_NO_FATAL_FAILURE(launchAndGetStarted());
    auto window = app->window();
    ASSERT_EQ(intro()->mode(), IntroModeConnect);
    tapWindowPoint(QPointF(160, 410), *intro()->registerButton());   // "Sign up with Email"
    advance(0.4);
    ASSERT_EQ(intro()->mode(), IntroModeRegister);
    const struct {
        kit::TextField* field;
        const char* text;
    } fields[] = {{intro()->nameTextField(), "Zoe"}, {intro()->emailTextField(), "zoe@example.org"}, {intro()->passwordTextField(), "abcd"}};
    for (const auto& entry : fields) {
        tapInWindow(*entry.field);
        ASSERT_EQ(window->firstResponder(), entry.field) << entry.text;
        window->insertText(QString::fromLatin1(entry.text));
        EXPECT_EQ(entry.field->text(), entry.text);
        // The field being typed in shows its caret.
        const QImage shown = window->render();
        const QRect area = entry.field->convertRectToView(entry.field->bounds(), nullptr).toAlignedRect();
        bool caret = false;
        for (int y = area.top() * 2; y < area.bottom() * 2 && !caret; ++y)
            for (int x = area.left() * 2; x < area.right() * 2 && !caret; ++x)
                caret = shown.rect().contains(x, y) && shown.pixelColor(x, y) == QColor(66, 107, 242);
        EXPECT_TRUE(caret) << "no caret in the field typed in: " << entry.text;
    }
    EXPECT_TRUE(window->renderToFile(renderPath("IntroRegisterTyped.png")));
    service.route("createAccountEmail", {200, R"({"id": 41, "kmr_token": "t-41", "name": "Zoe", "created_at": "2026-01-01T11:59:00+0000"})"});
    tapWindowPoint(QPointF(214, 235), *intro()->sendButton());   // "Sign up"
    ASSERT_TRUE(waitForRequests("createAccountEmail", 1));
    const auto sent = service.requests("createAccountEmail").front();
    EXPECT_EQ(sent.fields.value("name"), "Zoe");
    EXPECT_EQ(sent.fields.value("email"), "zoe@example.org");
    EXPECT_EQ(sent.fields.value("password"), "abcd");
    ASSERT_TRUE(runUntil([&] { return findFriendsStep != nullptr; }));
    finishFindFriends();
    ASSERT_TRUE(runUntil([&] { return intro() == nullptr; }));
}

// The connect panel's login line and the login panel's password line are white text in the book font with their
// last words in the medium font; a tap on the login line, text and all, opens the login panel.
TEST_F(SignInRoadTest, TheLoginAndPasswordLinesShowTheirLastWordsInTheMediumFont)
{
    ASSERT_NO_FATAL_FAILURE(launchAndGetStarted());
    auto window = app->window();
    const std::function<const kit::AttributedLabel*(const kit::View&, const QString&)> shownLine =
        [&](const kit::View& view, const QString& text) -> const kit::AttributedLabel* {
        if (view.isHidden() || view.alpha() <= 0)
            return nullptr;
        if (auto* label = dynamic_cast<const kit::AttributedLabel*>(&view); label && label->text() == text)
            return label;
        for (const auto& subview : view.subviews())
            if (const auto* found = shownLine(*subview, text))
                return found;
        return nullptr;
    };
    struct Case {
        const char* text;
        const char* lastWords;
        const char* png;
    };
    const Case cases[] = {
        {"Already a user? Login!", "Login!", "IntroLoginLine.png"},
        {"Forgot your Password ?", "Password ?", "IntroPasswordLine.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        window->layoutIfNeeded();
        const auto* line = shownLine(*window, c.text);
        ASSERT_TRUE(line) << "the line does not show";
        EXPECT_EQ(line->font(), MivoGetBookFont(13));
        EXPECT_EQ(line->textColor(), QColor(Qt::white));
        const QString text = QString::fromLatin1(c.text);
        const auto lastWords = line->attributedText().attributesAt(int(text.indexOf(QString::fromLatin1(c.lastWords))));
        ASSERT_TRUE(lastWords.font);
        EXPECT_EQ(*lastWords.font, MivoGetMediumFont(13));
        EXPECT_FALSE(line->attributedText().attributesAt(0).font) << "the first words are not in the book font";
        EXPECT_TRUE(window->renderToFile(renderPath(QString::fromLatin1(c.png))));
        if (intro()->mode() == IntroModeConnect) {
            tapWindowPoint(line->convertPointToView(line->bounds().center(), nullptr), *intro()->loginLineButton());
            advance(0.4);
            ASSERT_EQ(intro()->mode(), IntroModeLogin) << "the login line did not take the tap";
        }
    }
}

// Return moves on to the panel's next field, and from the password field sends the form: typing goes on where the
// person sees it, never into a panel without a field taking the keys.
TEST_F(SignInRoadTest, ReturnMovesThroughThePanelsFieldsAndSendsFromThePassword)
{
    ASSERT_NO_FATAL_FAILURE(launchAndGetStarted());
    auto window = app->window();
    const auto returnKey = [&] {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        window->sendKey(event);
        processEvents();
    };
    service.route("loginAccountEmailWithMoreErrorCodes", {401, "{}"});
    service.route("createAccountEmail", {500, "{}"});
    const struct {
        QPointF opener;
        kit::View* openerButton;
        std::vector<kit::TextField*> fields;
        const char* call;
        bool alert;
    } panels[] = {
        {QPointF(160, 455), intro()->loginLineButton(), {intro()->emailTextField(), intro()->passwordTextField()},
         "loginAccountEmailWithMoreErrorCodes", true},
        {QPointF(160, 410), intro()->registerButton(), {intro()->nameTextField(), intro()->emailTextField(), intro()->passwordTextField()},
         "createAccountEmail", false},
    };
    for (const auto& panel : panels) {
        SCOPED_TRACE(panel.call);
        alerts->shown.clear();
        tapWindowPoint(panel.opener, *panel.openerButton);
        advance(0.4);
        const QStringList typed{"Zoe", "zoe@example.org", "abcd"};
        int at = int(typed.size() - panel.fields.size());
        for (kit::TextField* field : panel.fields) {
            ASSERT_EQ(window->firstResponder(), field) << typed[at].toStdString();
            field->setText(QString());
            window->insertText(typed[at++]);
            returnKey();
        }
        ASSERT_TRUE(waitForRequests(panel.call, 1)) << "Return in the password field sent nothing";
        const auto sent = service.requests(panel.call).front();
        EXPECT_EQ(sent.fields.value("email"), "zoe@example.org");
        EXPECT_EQ(sent.fields.value("password"), "abcd");
        // The refused login says the password is wrong; the failed sign-up leaves the form as it was.
        ASSERT_TRUE(runUntil([&] { return !MivoIsBlockingOverlayShown() && intro()->identityManager()->state() == 0; }));
        processEvents();
        ASSERT_EQ(alerts->last() != nullptr, panel.alert);
        if (panel.alert)
            tapAlertButton(*alerts->last(), 0);
        advance(0.5);
        tapInWindow(*intro()->closeButton());
        advance(0.5);
    }
}

// Details the service does not keep are refused with its reason, which the person is told; nobody is signed in and
// the form stays as it was, so the details can be shortened and sent again.
TEST_F(SignInRoadTest, ASignUpTheServiceRefusesTellsTheServicesReason)
{
    ServiceProcess kelmora;
    ASSERT_TRUE(kelmora.start()) << qPrintable(kelmora.log());
    ScopedSetting url("serviceUrl", kelmora.baseUrl());
    ScopedDrawnPrompts prompts;
    ASSERT_NO_FATAL_FAILURE(launchAndGetStarted());
    tapInWindow(*intro()->registerButton());
    advance(0.4);
    ASSERT_EQ(intro()->mode(), IntroModeRegister);
    const struct {
        QString name, email;
        const char* message;
    } cases[] = {
        {QStringLiteral("Zoe").repeated(101), QStringLiteral("zoe@example.org"),
         "Kelmora did not take your sign-up: the name is longer than 300 characters."},
        {QStringLiteral("Zoe"), QStringLiteral("z").repeated(243) + QStringLiteral("@example.org"),
         "Kelmora did not take your sign-up: the e-mail address is longer than 254 bytes."},
    };
    size_t told = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        typeInto(intro()->nameTextField(), c.name);
        typeInto(intro()->emailTextField(), c.email);
        typeInto(intro()->passwordTextField(), QStringLiteral("abcd"));
        tapInWindow(*intro()->sendButton());
        ASSERT_TRUE(runUntil([&] { return prompts->prompts.size() > told && !MivoIsBlockingOverlayShown(); }, 60))
            << qPrintable(kelmora.log());
        ASSERT_EQ(prompts->prompts.size(), ++told);
        EXPECT_EQ(prompts->prompts.back().title, "Account Not Created");
        EXPECT_EQ(prompts->prompts.back().message, c.message);
        ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
        EXPECT_FALSE(currentUser()->isAuthorizedWithKelmora());
        EXPECT_EQ(intro()->mode(), IntroModeRegister);
        EXPECT_EQ(intro()->nameTextField()->text(), c.name);
    }
}

TEST_F(SignInRoadTest, AFailedEmailLoginLeadsToTheResetPageOrToSignUp)
{
    launch();
    ASSERT_TRUE(intro());
    tapInWindow(*intro()->getStartedButton());
    advance(0.3);
    tapInWindow(*intro()->loginLineButton());
    advance(0.4);
    EXPECT_EQ(intro()->mode(), IntroModeLogin);
    typeInto(intro()->emailTextField(), "zoe@example.org");
    typeInto(intro()->passwordTextField(), "wrong-one");

    // 1: wrong password, with the reset page behind "Forgot password?".
    service.route("loginAccountEmailWithMoreErrorCodes", {401, R"({"error": "wrong password"})"});
    tapInWindow(*intro()->sendButton());
    ASSERT_TRUE(runUntil([&] { return lastAlert() != nullptr; }));
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_EQ(lastAlert()->title(), "Invalid Password");
    EXPECT_EQ(lastAlert()->message(), "The password you entered is invalid");
    EXPECT_EQ(lastAlert()->buttonTitleAtIndex(0), "Dismiss");
    EXPECT_EQ(lastAlert()->buttonTitleAtIndex(1), "Forgot password?");
    tapAlertButton(*lastAlert(), 1);
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened.front().path(), "/resetPassword");

    // 2: unknown e-mail, named in the message; "Sign up" turns the login panel into the register panel.
    service.route("loginAccountEmailWithMoreErrorCodes", {404, "{}"});
    tapInWindow(*intro()->sendButton());
    ASSERT_TRUE(runUntil([&] { return lastAlert() != nullptr; }));
    EXPECT_EQ(lastAlert()->title(), "Email not found");
    EXPECT_EQ(lastAlert()->message(), "No Kelmora account exists with 'zoe@example.org'");
    EXPECT_EQ(lastAlert()->buttonTitleAtIndex(1), "Sign up");
    tapAlertButton(*lastAlert(), 0);
    EXPECT_EQ(intro()->mode(), IntroModeLogin) << "Dismiss leaves the login panel as it was";
    tapInWindow(*intro()->sendButton());
    ASSERT_TRUE(runUntil([&] { return lastAlert() != nullptr; }));
    tapAlertButton(*lastAlert(), 1);
    EXPECT_EQ(intro()->mode(), IntroModeRegister);
    EXPECT_EQ(intro()->emailTextField()->text(), "zoe@example.org") << "the fields keep their text";

    // Any other refusal (code 0) leaves the screen as it was, with the overlay gone, and says what the service
    // answered: with no reason given, its status.
    ScopedDrawnPrompts prompts;
    for (const int status : {400, 409, 429, 500, 503, 507}) {
        SCOPED_TRACE(status);
        intro()->showLoginView();
        const size_t told = prompts->prompts.size();
        const int before = int(service.requests("loginAccountEmailWithMoreErrorCodes").size());
        service.route("loginAccountEmailWithMoreErrorCodes", {status, "{}"});
        tapInWindow(*intro()->sendButton());
        ASSERT_TRUE(waitForRequests("loginAccountEmailWithMoreErrorCodes", before + 1));
        ASSERT_TRUE(runUntil([&] { return !MivoIsBlockingOverlayShown() && intro()->identityManager()->state() == 0; }));
        processEvents();
        ASSERT_EQ(prompts->prompts.size(), told + 1);
        EXPECT_EQ(prompts->prompts.back().title, "Not Signed In");
        EXPECT_EQ(prompts->prompts.back().message, QStringLiteral("Kelmora did not take your sign-in (status %1).").arg(status));
        ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
        EXPECT_EQ(intro()->identityManager()->state(), 0);
        EXPECT_EQ(intro()->mode(), IntroModeLogin);
        EXPECT_FALSE(currentUser()->isAuthorizedWithKelmora());
    }
}

// After five wrong passwords the service refuses every sign-in of the account for a while, the right password too:
// each tap says so with the service's reason, instead of leaving the form without a word.
TEST_F(SignInRoadTest, ALockedOutSignInIsToldWithTheServicesReasonAtEveryTap)
{
    ServiceProcess kelmora;
    ASSERT_TRUE(kelmora.start()) << qPrintable(kelmora.log());
    ScopedSetting url("serviceUrl", kelmora.baseUrl());
    ASSERT_TRUE(signUpOnService(QStringLiteral("ada@example.org"), QStringLiteral("Ada")));
    ScopedDrawnPrompts prompts;
    ASSERT_NO_FATAL_FAILURE(launchAndGetStarted());
    tapInWindow(*intro()->loginLineButton());
    advance(0.4);
    ASSERT_EQ(intro()->mode(), IntroModeLogin);
    typeInto(intro()->emailTextField(), QStringLiteral("ada@example.org"));

    typeInto(intro()->passwordTextField(), QStringLiteral("not the one"));
    for (int wrong = 0; wrong < 5; ++wrong) {
        SCOPED_TRACE(wrong);
        alerts->shown.clear();
        tapInWindow(*intro()->sendButton());
        ASSERT_TRUE(runUntil([&] { return lastAlert() != nullptr && !MivoIsBlockingOverlayShown(); }, 60))
            << qPrintable(kelmora.log());
        EXPECT_EQ(lastAlert()->title(), "Invalid Password");
        tapAlertButton(*lastAlert(), 0);
    }
    EXPECT_TRUE(prompts->prompts.empty());

    typeInto(intro()->passwordTextField(), QStringLiteral("a long secret"));
    for (int tap = 1; tap <= 2; ++tap) {
        SCOPED_TRACE(tap);
        tapInWindow(*intro()->sendButton());
        ASSERT_TRUE(runUntil([&] { return prompts->prompts.size() == size_t(tap) && !MivoIsBlockingOverlayShown(); }, 60))
            << "the refused sign-in is not told";
        EXPECT_EQ(prompts->prompts.back().title, "Not Signed In");
        EXPECT_EQ(prompts->prompts.back().message,
                  "Kelmora did not take your sign-in: too many failed sign-ins; try again in 15 minutes.");
        ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
        EXPECT_FALSE(currentUser()->isAuthorizedWithKelmora());
        EXPECT_EQ(intro()->mode(), IntroModeLogin);
    }
}

TEST_F(SignInRoadTest, AReturningUserLogsInByEmailAsAnExistingAccountAndThePasswordIsNeverFilledIn)
{
    launch();
    ASSERT_TRUE(intro());
    currentUser()->setEmail("ada@example.org");
    currentUser()->setPassword("kept-secret");
    // A new intro, as after a logout: the e-mail comes back, the password never does.
    auto again = IntroController::introControllerWithMovies();
    again->view()->setFrame(QRectF(0, 0, 320, 480));
    (void)again->view();
    EXPECT_EQ(again->emailTextField()->text(), "ada@example.org");
    EXPECT_TRUE(again->passwordTextField()->text().isEmpty());
    EXPECT_TRUE(again->nameTextField()->text().isEmpty());
    again.reset();

    service.route("loginAccountEmailWithMoreErrorCodes",
                  {200, R"({"id": 42, "kmr_token": "tok", "name": "Ada", "created_at": "2025-03-01T10:00:00+0000", "all_creations_count": 3})"});
    tapInWindow(*intro()->getStartedButton());
    advance(0.3);
    tapInWindow(*intro()->loginLineButton());
    advance(0.4);
    typeInto(intro()->emailTextField(), "ada@example.org");
    typeInto(intro()->passwordTextField(), "right-one");
    tapInWindow(*intro()->sendButton());
    ASSERT_TRUE(runUntil([&] { return findFriendsStep != nullptr; }));
    EXPECT_TRUE(eventNames().contains("LoginExistingAccount"));
    EXPECT_FALSE(eventNames().contains("CreatedNewAccount"));
    EXPECT_EQ(analytics->last("CreatedAccount").properties.value("EmailUser"), true);
    finishFindFriends();
    ASSERT_TRUE(runUntil([&] { return intro() == nullptr; }));
    EXPECT_EQ(app->rootController()->viewState(), RootViewStateFriends);
}

TEST_F(SignInRoadTest, ASignInDuringAnExperimentsRefreshGoesOnWhenTheRefreshEnds)
{
    launch();
    ASSERT_TRUE(intro());
    // A refresh is already running (as one the activation starts) when the account is reported ready. The launch's
    // own refresh runs out first: while it runs, the one asked for here would join it and never be sent.
    ASSERT_TRUE(runUntil([] { return !ABExperimentsManager::sharedInstance()->isTakingOff(); }));
    service.route("getActiveExperiments", FakeReply::hold(200, R"({"experiments": []})"));
    const int before = int(service.requests("getActiveExperiments").size());
    ABExperimentsManager::sharedInstance()->takeOff();
    ASSERT_TRUE(waitForRequests("getActiveExperiments", before + 1));
    auto user = currentUser();
    user->setObjectId("42");
    user->setAuthId("tok");
    intro()->identityManager()->didCreateKelmoraAccountForUser(*user);
    settle();
    EXPECT_TRUE(findFriendsStep == nullptr) << "the sign-in waits for the running refresh";
    EXPECT_TRUE(MivoIsBlockingOverlayShown());
    EXPECT_EQ(int(service.requests("getActiveExperiments").size()), before + 1) << "no second refresh is sent";
    service.route("getActiveExperiments", {200, R"({"experiments": []})"});
    service.release("getActiveExperiments");
    ASSERT_TRUE(runUntil([&] { return findFriendsStep != nullptr; }));
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    finishFindFriends();
    ASSERT_TRUE(runUntil([&] { return intro() == nullptr; }));
}

TEST_F(SignInRoadTest, PanelsOpenAndCloseAsTheUserMovesBetweenThem)
{
    launch();
    ASSERT_TRUE(intro());
    tapInWindow(*intro()->getStartedButton());
    auto* blocking = intro()->blockingView();
    ASSERT_TRUE(blocking);
    intro()->tappedEngagementButtonWhileNotLogged();
    EXPECT_EQ(intro()->blockingView(), blocking) << "asking for the connect panel again changes nothing";
    advance(0.3);
    EXPECT_EQ(intro()->connectPanel()->frame().bottom(), intro()->view()->bounds().bottom());

    // The register panel, closed: the fields keep what was typed and the user holds the e-mail and password.
    tapInWindow(*intro()->registerButton());
    advance(0.4);
    typeInto(intro()->emailTextField(), "zoe@example.org");
    typeInto(intro()->passwordTextField(), "pa55");
    tapInWindow(*intro()->closeButton());
    advance(0.4);
    EXPECT_EQ(intro()->mode(), IntroModeLogin);
    EXPECT_EQ(intro()->loginPanel()->alpha(), 0);
    EXPECT_EQ(intro()->emailTextField()->text(), "zoe@example.org");
    EXPECT_EQ(currentUser()->email(), "zoe@example.org");
    EXPECT_EQ(currentUser()->password(), "pa55");

    // A tap on the dimmed area goes back to browsing.
    tapInside(*blocking, QPointF(blocking->bounds().center().x(), 20));
    EXPECT_EQ(intro()->mode(), IntroModeBrowsing);
    advance(0.3);
    EXPECT_FALSE(intro()->blockingView());
    EXPECT_EQ(intro()->connectPanel()->frame().top(), intro()->view()->bounds().bottom());
}

// The picture taken in the register panel fills the round Photo button and leaves its corners as they were.
TEST_F(SignInRoadTest, ThePictureChosenOnSignUpShowsRoundOnThePhotoButton)
{
    useFakeCamera();
    launch();
    ASSERT_TRUE(intro());
    auto window = app->window();
    window->layoutIfNeeded();
    tapInWindow(*intro()->getStartedButton());
    advance(0.3);
    tapInWindow(*intro()->registerButton());
    advance(0.4);
    const auto& button = *intro()->addPhotoButton();
    ASSERT_EQ(button.alpha(), 1);
    const QRectF frame = button.convertRectToView(button.bounds(), nullptr);
    const QImage before = window->render();
    tapInWindow(button);
    auto chooser = intro()->pictureChooser();
    ASSERT_TRUE(chooser && chooser->sheet()) << "the Photo button offers no pictures";
    tapAlertButton(*chooser->sheet(), chooser->takePictureIndex());
    advance(0.4);
    const QImage shown = window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("IntroRegisterPhoto.png")));
    const auto at = [](const QPointF& point) { return (point * 2).toPoint(); };
    const QColor centre = shown.pixelColor(at(frame.center()));
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60) << "the picture is not on the button";
    // Just inside the button's corners, outside its circle, the panel shows as before the picture.
    for (const QPointF& corner : {frame.topLeft() + QPointF(2, 2), frame.topRight() + QPointF(-3, 2),
                                  frame.bottomLeft() + QPointF(2, -3), frame.bottomRight() + QPointF(-3, -3)})
        EXPECT_EQ(shown.pixelColor(at(corner)), before.pixelColor(at(corner))) << "a square corner at " << corner.x() << "," << corner.y();
}

// A picture taken on sign-up that cannot be written here (the Library folder on a disk with no room left) is told,
// and the Photo button stays as it was.
TEST_F(SignInRoadTest, APictureThatCannotBeSavedOnSignUpIsToldAndLeavesThePhotoButton)
{
    ScopedDrawnPrompts prompts;
    useFakeCamera();
    ASSERT_NO_FATAL_FAILURE(launchAndGetStarted());
    const QString local = currentUser()->custumProfilePictureFilePath();
    QFile::remove(local);
    SmallFileSystem disk(4, MivoGetLibraryDirectory());
    if (!disk.mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.error() << "); the full-disk test needs it";
    disk.fill();
    tapInWindow(*intro()->registerButton());
    advance(0.4);
    auto window = app->window();
    const auto& button = *intro()->addPhotoButton();
    const QRect frame = button.convertRectToView(button.bounds(), nullptr).toAlignedRect();
    const QImage before = window->render(1.0).copy(frame);
    tapInWindow(button);
    auto chooser = intro()->pictureChooser();
    ASSERT_TRUE(chooser && chooser->sheet());
    tapAlertButton(*chooser->sheet(), chooser->takePictureIndex());
    advance(0.4);
    ASSERT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(prompts->prompts.front().title, "Picture Not Saved");
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
    EXPECT_EQ(window->render(1.0).copy(frame), before) << "the Photo button changed";
    EXPECT_FALSE(QFile::exists(local)) << "an empty picture was left in the Library folder";
}

// With the service down, the feed behind the intro shows its error placeholder: all of it, and its Retry, lie
// above the "Get Started" bar, and a tap on Retry where the user sees it asks for the feed again.
TEST_F(SignInRoadTest, TheIntroFeedsRetryLiesAboveGetStartedAndATapOnItAsksForTheFeedAgain)
{
    OnboardingHooks hooks = MivoGetOnboardingHooks();
    hooks.introFeed = {};   // the app's own feed of cines
    MivoSetOnboardingHooks(std::move(hooks));
    service.route("inspire", {503, "{}"});
    launch();
    ASSERT_TRUE(intro());
    auto window = app->window();
    window->layoutIfNeeded();
    auto* feed = intro()->cinesController();
    ASSERT_TRUE(feed);
    ASSERT_TRUE(runUntil([&] { return feed->dataSource()->state() == 0 && !service.requests("inspire").isEmpty(); }));
    advance(3.0);
    window->layoutIfNeeded();
    ASSERT_TRUE(feed->hadError());
    ASSERT_TRUE(feed->currentErrorView());

    const kit::View& bar = *intro()->getStartedButton()->superview();
    const double barTop = bar.convertRectToView(bar.bounds(), nullptr).top();
    const kit::View& placeholder = *feed->currentErrorView();
    const kit::View& retry = feed->currentErrorView()->retryButton();
    ASSERT_GT(retry.alpha(), 0);
    EXPECT_LE(placeholder.convertRectToView(placeholder.bounds(), nullptr).bottom(), barTop)
        << "the placeholder runs under the bar";
    const QRectF retryInWindow = retry.convertRectToView(retry.bounds(), nullptr);
    EXPECT_LE(retryInWindow.bottom(), barTop) << "Retry lies under the bar";
    EXPECT_GE(retryInWindow.top(), 0);

    service.route("inspire", {200, R"({"kelmoraList": []})"});
    const int asked = service.requests("inspire").size();
    // The bottom edge of Retry, as well as its centre, answers the tap.
    for (const QPointF& point : {retryInWindow.center(), QPointF(retryInWindow.center().x(), retryInWindow.bottom() - 2)}) {
        EXPECT_EQ(window->hitTest(point).get(), &retry) << "at " << point.y();
    }
    tapInWindow(retry);
    ASSERT_TRUE(waitForRequests("inspire", asked + 1)) << "the tap on Retry did not reach it";
}

TEST_F(SignInRoadTest, TheEndOfTheStepWithoutASignedInUserLeavesTheIntroUp)
{
    launch();
    ASSERT_TRUE(intro());
    MivoShowBusyOverlay();
    intro()->identityManager()->didFinishFindFriendsWorkflow();
    EXPECT_TRUE(intro()) << "no server id or token: the root is not told";
    EXPECT_TRUE(eventNames().contains("DidCreateAccountAndFindFriends"));
    EXPECT_EQ(analytics->last("DidCreateAccountAndFindFriends").properties.value("totalFriendsFollowing"), 0);
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_EQ(intro()->identityManager()->state(), 7);
}

TEST_F(SignInRoadTest, ANewUserWalksThroughThePeopleAreasFindFriendsStepsIntoTheFriendsTab)
{
    OnboardingHooks hooks = MivoGetOnboardingHooks();
    hooks.findFriendsStep = {};   // the people area's own flow
    MivoSetOnboardingHooks(hooks);
    launch();
    ASSERT_TRUE(intro());
    service.route("createAccountEmail", {200, R"({"id": 41, "kmr_token": "t-41", "name": "Zoe", "created_at": "2026-01-01T11:59:00+0000"})"});
    tapInWindow(*intro()->getStartedButton());
    advance(0.3);
    tapInWindow(*intro()->registerButton());
    advance(0.4);
    typeInto(intro()->nameTextField(), "Zoe");
    typeInto(intro()->emailTextField(), "zoe@example.org");
    typeInto(intro()->passwordTextField(), "secret");
    tapInWindow(*intro()->sendButton());

    const auto onboarding = [&]() -> kit::NavigationController* {
        return dynamic_cast<kit::NavigationController*>(app->rootController()->presentedViewController());
    };
    const auto step = [&]() -> FindFriendsWorkflowController* {
        auto* navigation = onboarding();
        return navigation ? dynamic_cast<FindFriendsWorkflowController*>(navigation->topViewController()) : nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return step() != nullptr; }));
    EXPECT_EQ(step()->state(), FindFriendsWorkflowContacts);
    EXPECT_TRUE(step()->autoFollow()) << "a new user without creations follows the friends found";
    advance(1);
    app->window()->render();
    EXPECT_TRUE(app->window()->renderToFile(renderPath("OnboardingFindFriends.png")));

    // Each step is skipped with "Yes, Skip"; after Twitter the flow closes and the friends tab opens.
    for (int state : {FindFriendsWorkflowContacts, FindFriendsWorkflowFacebook, FindFriendsWorkflowTwitter}) {
        SCOPED_TRACE(state);
        ASSERT_TRUE(step());
        ASSERT_EQ(step()->state(), state);
        tapBarItemInWindow(step()->navigationItem().rightBarButtonItem());
        ASSERT_TRUE(lastAlert());
        tapAlertButton(*lastAlert(), 1);
        advance(1);
    }
    ASSERT_TRUE(runUntil([&] { return intro() == nullptr; }));
    EXPECT_FALSE(onboarding());
    EXPECT_EQ(app->rootController()->viewState(), RootViewStateFriends);
    EXPECT_TRUE(eventNames().contains("DidCreateAccountAndFindFriends"));
}

}

namespace {

TEST_F(SignInRoadTest, AWindowClosedDuringTheOnboardingStepBringsItBackAndLeavesTheFirstRunTutorialAhead)
{
    ASSERT_NO_FATAL_FAILURE(launchAndGetStarted());
    auto window = app->window();
    tapWindowPoint(QPointF(160, 410), *intro()->registerButton());   // "Sign up with Email"
    advance(0.4);
    ASSERT_EQ(intro()->mode(), IntroModeRegister);
    for (auto [field, text] : {std::pair{intro()->nameTextField(), "Zoe"}, std::pair{intro()->emailTextField(), "zoe@example.org"},
                               std::pair{intro()->passwordTextField(), "abcd"}}) {
        tapInWindow(*field);
        window->insertText(QString::fromLatin1(text));
    }
    service.route("createAccountEmail", {200, R"({"id": 41, "kmr_token": "t-41", "name": "Zoe", "created_at": "2026-01-01T11:59:00+0000"})"});
    tapWindowPoint(QPointF(214, 235), *intro()->sendButton());   // "Sign up"
    ASSERT_TRUE(runUntil([&] { return findFriendsStep != nullptr; }));
    closeTheWindow();

    // The account is there, and so is the step it never ended.
    launch();
    ASSERT_TRUE(currentUser()->isAuthorizedWithKelmora());
    ASSERT_TRUE(runUntil([&] { return findFriendsStep != nullptr; })) << "the onboarding step comes back";
    EXPECT_TRUE(intro());
    ASSERT_TRUE(finishFindFriends);
    finishFindFriends();
    ASSERT_TRUE(runUntil([&] { return intro() == nullptr; }));
    EXPECT_EQ(app->rootController()->viewState(), RootViewStateFriends);
    EXPECT_FALSE(state().hasCompletedTutorial()) << "a new account's first-run tutorial is still ahead";
    EXPECT_FALSE(state().hasShownCaptureTutorial());

    // Once the step is over, a start goes straight to the tabs with the tutorial still ahead.
    closeTheWindow();
    launch();
    advance(1);
    EXPECT_FALSE(intro());
    EXPECT_FALSE(findFriendsStep);
    EXPECT_FALSE(state().hasCompletedTutorial());
}

}
