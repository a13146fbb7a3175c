/*
 * Tests the signed-in user's own profile in the You tab against a fake service. SetUp routes two
 * cines, a held userInfo reply and plain answers for following, push settings and account updates,
 * then launches with the people and onboarding screens and an own-profile table controller as the
 * You screen. showOwnProfile waits until both cines are loaded and then returns the header. tapOn
 * and type drive the window as a user would. Each test either goes through the Edit Profile editor
 * pushed on the profile's navigation controller and checks the header afterwards, or taps the
 * website and checks the opener and the drawn prompts.
 */
#include "tests/onboarding/OnboardingFixtures.h"

#include "platform/kit/Button.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TextField.h"
#include "platform/kit/TextInput.h"
#include "platform/kit/TextView.h"
#include "rezuraviziz/appstate/RootScreens.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/onboarding/OnboardingScreens.h"
#include "rezuraviziz/onboarding/SettingsController.h"
#include "rezuraviziz/people/PeopleScreens.h"
#include "rezuraviziz/people/UserCellViewRedux.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
#include "tests/support/DrawnPrompts.h"
#include "tests/support/WindowInput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The signed-in user's own profile in the You tab, with the people area's full header, as the program shows it.
class OwnProfileTest : public OnboardingAppTest {
protected:
    void SetUp() override
    {
        OnboardingAppTest::SetUp();
        // Both cines belong to user "42" named Ada, and each takes its path and thumbnail from its
        // id: id "2" gives "public/uploads/2.mov" and baseUrl + "/thumbs/2.png".
        QJsonArray cines;
        for (const char* id : {"1", "2"})
            cines.append(QJsonObject{{"id", id},
                                     {"user", QJsonObject{{"id", "42"}, {"name", "Ada"}}},
                                     {"path", QStringLiteral("public/uploads/%1.mov").arg(id)},
                                     {"width", 480},
                                     {"height", 360},
                                     {"displayRotation", 0},
                                     {"created_at", "2026-12-01T10:00:00Z"},
                                     {"thumb_url", QStringLiteral("%1/thumbs/%2.png").arg(service.baseUrl(), id)}});
        // The list sits under "kelmoraList" in compact JSON, and showOwnProfile waits for exactly
        // these two entries.
        service.route("creations", {200, QJsonDocument(QJsonObject{{"kelmoraList", cines}}).toJson(QJsonDocument::Compact)});
        // userInfo is held rather than answered, so the profile is built from the saved user
        // alone.
        service.route("userInfo", FakeReply::hold(500));
        service.route("isFollowing", {200, "false"});
        service.route("showPushSettings", {200, "{}"});
        service.route("updateAccount", {200, "{}"});
        saveSignedInUser(2);
        RootScreens screens;
        MivoConnectPeopleScreens(screens);
        MivoConnectOnboardingScreens(screens);
        // profile() depends on this: it casts the You controller to RezuravizizTableController and
        // gets null for any other type.
        screens.you = [](const std::shared_ptr<AppUser>& user) { return RezuravizizTableController::controllerForOwnProfile(user); };
        launchWith(std::move(screens));
    }
    void TearDown() override
    {
        OnboardingAppTest::TearDown();
        // Empty hooks are set after the base teardown so that no feeds hook outlives this fixture.
        MivoSetFeedsHooks({});
    }

    RezuravizizTableController* profile() const
    {
        return dynamic_cast<RezuravizizTableController*>(app->rootController()->youController().get());
    }
    // The You tab once its two cines are in; its header, or null.
    UserCellViewRedux* showOwnProfile()
    {
        tapTab(4);
        // Null if the You controller is not the expected type, or if the data source never reaches
        // two cinemagraphs before runUntil gives up.
        if (!profile() || !runUntil([&] { return profile()->dataSource()->cinemagraphs().size() == 2; }))
            return nullptr;
        // A further advance and a forced layout give the header its final frames before callers
        // measure them.
        advance(1);
        app->window()->layoutIfNeeded();
        return dynamic_cast<UserCellViewRedux*>(profile()->userCellView());
    }
    void tapOn(kit::View& view)
    {
        // Each tap in these tests is followed by processing pending events and half an advance, so
        // the tap's effects are in place when the next step reads them.
        tapInWindow(view);
        processEvents();
        advance(0.5);
    }
    // Types into a text row of the profile editor: a tap on its field, the keys, and Done on the keyboard's bar.
    void type(SettingsController& editor, int rowId, const QString& text)
    {
        // The editor's text rows are in section 1; a row that is missing or not in a window fails
        // the assertion, which reports the row id.
        auto row = editor.rowView(1, rowId);
        ASSERT_TRUE(row && row->window()) << rowId;
        // The description is edited through its multi-line text view, and every other row through
        // its single-line text field.
        kit::View& field = rowId == SettingsRowDescription ? static_cast<kit::View&>(row->textView()) : row->textField();
        tapOn(field);
        // The tap has to have started editing on this same row, otherwise the text would go into
        // another field.
        ASSERT_EQ(editor.editingRowId(), rowId);
        app->window()->insertText(text);
        auto* input = dynamic_cast<kit::TextInput*>(app->window()->firstResponder());
        // Done is found on the input accessory view of whatever has the keyboard, and that view
        // has to be a MivoKeyboardToolbar.
        auto bar = input ? std::dynamic_pointer_cast<MivoKeyboardToolbar>(input->inputAccessoryView()) : nullptr;
        ASSERT_TRUE(bar);
        tapOn(bar->doneButton());
        advance(1);
        // Done has to end editing, which commits the typed text to the user.
        ASSERT_FALSE(editor.isEditing());
    }
};

// After the user saves a description and a website in the profile editor and comes back, the header has grown with
// them, and its row in the table with it: the Creations / All switch at its foot stays above the first cine.
TEST_F(OwnProfileTest, TheHeaderGrowsWithTheSavedDescriptionAndWebsiteAndKeepsClearOfTheCines)
{
    auto* header = showOwnProfile();
    ASSERT_TRUE(header);
    kit::TableView& table = *profile()->tableView();
    // The header is row 0 of the header section and the first cine is row 0 of the cines section;
    // plainHeight is the row's height before any edit, used as the baseline.
    const auto headerRow = kit::IndexPath::forRow(0, profile()->sectionIndexForSectionId(RezuravizizTableController::SectionHeader));
    const auto firstCine = kit::IndexPath::forRow(0, profile()->sectionIndexForSectionId(RezuravizizTableController::SectionCines));
    const double plainHeight = table.rectForRowAtIndexPath(headerRow).height();

    // Edit Profile on the header opens the editor over the profile.
    ASSERT_EQ(header->actionButton()->alpha(), 1.0);
    tapOn(*header->actionButton());
    auto* navigation = profile()->navigationController();
    ASSERT_TRUE(navigation);
    // The editor is the last controller pushed onto the profile's navigation stack.
    auto editor = std::dynamic_pointer_cast<SettingsController>(navigation->viewControllers().back());
    ASSERT_TRUE(editor);
    advance(1);
    // The website is typed first because its row is on screen; the description needs the 400-point
    // wheel scroll that follows.
    type(*editor, SettingsRowWebsite, QStringLiteral("ada.example.org"));
    // The description's row is below the window's edge until the list scrolls.
    app->window()->scrollWheel(editor->view()->convertPointToView(editor->view()->bounds().center(), nullptr), QPointF(0, 400));
    advance(1);
    type(*editor, SettingsRowDescription,
         QStringLiteral("Writes programs for engines that do not exist yet, and poems about them, on long winter evenings."));
    // Both texts have to be on the current user before going back, so the header has something to
    // grow with.
    ASSERT_EQ(currentUser()->website(), "ada.example.org");
    ASSERT_TRUE(currentUser()->description().startsWith("Writes programs"));

    // Back to the profile.
    auto* back = navigation->navigationBar().backButton().get();
    ASSERT_TRUE(back);
    tapOn(*back);
    advance(1);
    ASSERT_EQ(navigation->topViewController(), profile());
    app->window()->layoutIfNeeded();
    app->window()->render();
    // The rendered file is kept to be looked at; only whether the write succeeded is checked.
    EXPECT_TRUE(app->window()->renderToFile(renderPath("OwnProfileAfterEditing.png")));

    EXPECT_EQ(header->websiteLabel()->text(), "ada.example.org");
    const QRectF headerRowRect = table.rectForRowAtIndexPath(headerRow);
    const QRectF firstCineRect = table.rectForRowAtIndexPath(firstCine);
    const QRectF switchRect = header->seeCreationsButton()->convertRectToView(header->seeCreationsButton()->bounds(), &table);
    const QRectF websiteRect = header->websiteLabel()->convertRectToView(header->websiteLabel()->bounds(), &table);
    const QRectF headerRect = header->convertRectToView(header->bounds(), &table);
    // The trace records every edge in table coordinates, so a failed comparison below shows the
    // whole layout.
    SCOPED_TRACE(QStringLiteral("header %1..%2, row %3..%4, website %5..%6, switch %7..%8, first cine from %9")
                     .arg(headerRect.top()).arg(headerRect.bottom()).arg(headerRowRect.top()).arg(headerRowRect.bottom())
                     .arg(websiteRect.top()).arg(websiteRect.bottom()).arg(switchRect.top()).arg(switchRect.bottom())
                     .arg(firstCineRect.top()).toStdString());
    EXPECT_GT(headerRowRect.height(), plainHeight) << "the header's row grew with the new texts";
    EXPECT_DOUBLE_EQ(headerRect.height(), headerRowRect.height()) << "the header fills its row";
    EXPECT_LE(websiteRect.bottom(), switchRect.top()) << "the website stays above the Creations / All switch";
    EXPECT_LE(switchRect.bottom(), firstCineRect.top()) << "the switch overlaps the first cine";
    EXPECT_LE(headerRect.bottom(), firstCineRect.top()) << "the header overlaps the first cine";
}

// Back on the editor's bar while a field still has the keyboard commits the field, and the profile shows it at once.
TEST_F(OwnProfileTest, LeavingTheEditorWhileTypingShowsTheNewNameOnTheProfile)
{
    auto* header = showOwnProfile();
    ASSERT_TRUE(header);
    const QString before = header->userLabel()->text();
    tapOn(*header->actionButton());
    auto* navigation = profile()->navigationController();
    auto editor = std::dynamic_pointer_cast<SettingsController>(navigation->viewControllers().back());
    ASSERT_TRUE(editor);
    advance(1);
    auto name = editor->rowView(1, SettingsRowName);
    ASSERT_TRUE(name && name->window());
    tapOn(name->textField());
    app->window()->insertText(QStringLiteral(" Byron"));
    // Editing is still running when Back is tapped, so the commit can only come from leaving the
    // editor.
    ASSERT_TRUE(editor->isEditing());

    tapOn(*navigation->navigationBar().backButton());
    advance(1);
    ASSERT_EQ(navigation->topViewController(), profile());
    // The typed text is added after the existing name, so the expected value is the old label plus
    // " Byron".
    EXPECT_EQ(currentUser()->name(), before + " Byron");
    app->window()->layoutIfNeeded();
    EXPECT_EQ(header->userLabel()->text(), before + " Byron");
    // The name committed on Back leads to exactly one account update reaching the service.
    EXPECT_TRUE(waitForRequests("updateAccount", 1));
}

// A tap on the header's website asks first, then opens it in the browser; a website that is no address, or a
// computer without a browser, is told rather than left at nothing.
TEST_F(OwnProfileTest, TheWebsiteOpensInTheBrowserOrSaysWhyItCannot)
{
    // Each case gives the website set on the user, whether the opener has a browser, the URL
    // expected to open (null when none opens) and the text expected in the Cannot Open Page
    // message.
    struct Case { const char* website; bool browser; const char* opened; const char* says; };
    const Case cases[] = {
        {"ada.example.org", true, "http://ada.example.org", nullptr},
        {"https://ada.example.org/works", false, nullptr, "No web browser opened https://ada.example.org/works"},
        {"not a url <b>x</b>", true, nullptr, "\u201cnot a url <b>x</b>\u201d is not a web address"},
    };
    auto* header = showOwnProfile();
    ASSERT_TRUE(header);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.website);
        // A fresh prompts scope for each case, so the count of 1 or 0 covers only that case.
        ScopedDrawnPrompts prompts;
        // The opener's record is cleared and its browser set per case, so opened.size() only
        // counts this tap.
        opener->opened.clear();
        opener->hasBrowser = c.browser;
        currentUser()->setWebsite(QString::fromUtf8(c.website));
        // updateAppearance puts the newly set website into the label before it is tapped.
        header->updateAppearance();
        advance(1);
        app->window()->layoutIfNeeded();
        tapOn(*header->websiteLabel());
        auto question = alerts->top();
        ASSERT_TRUE(question);
        ASSERT_EQ(question->title(), "Open Safari");
        // The first other button is View Page; the confirmation has to be accepted before anything
        // is opened or refused.
        tapAlertButton(*question, question->firstOtherButtonIndex());   // "View Page"
        processEvents();
        if (c.opened) {
            ASSERT_EQ(opener->opened.size(), 1);
            EXPECT_EQ(opener->opened.front().toString(), c.opened);
            EXPECT_TRUE(prompts->prompts.empty());
        } else {
            EXPECT_TRUE(opener->opened.isEmpty());
            ASSERT_EQ(prompts->prompts.size(), 1u);
            EXPECT_EQ(prompts->prompts.front().title, "Cannot Open Page");
            EXPECT_TRUE(prompts->prompts.front().message.contains(QString::fromUtf8(c.says)))
                << prompts->prompts.front().message.toStdString();
            // OK dismisses the notice so the next case starts with no prompt showing.
            ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
        }
    }
}

}
