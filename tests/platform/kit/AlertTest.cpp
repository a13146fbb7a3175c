/*
 * Tests alert views and action sheets: how their button indexes are numbered, how a shown alert is
 * handed to the shared presenter, how taps and keys reach the delegate, and how the progress HUD
 * sits over the window. Time moves only when a test calls advance(), so a test steps through each
 * fade. SetUp makes a 320x480 key window and a fresh Answers delegate for every test. TearDown
 * clears the shared presenter and the HUD, so neither carries into the next test. Answers writes
 * every callback as one line in its log, so a test can compare the whole order of click,
 * willDismiss and didDismiss.
 */
#include "platform/kit/ActionSheet.h"
#include "platform/kit/AlertPresenter.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Button.h"
#include "platform/kit/ProgressHud.h"
#include "platform/kit/TextField.h"
#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"
#include "tests/support/ButtonTitled.h"
#include "tests/support/RecordingAlertPresenter.h"

#include <QStringList>

using kit::ActionSheet;
using kit::AlertView;

namespace {

// Hears every alert and sheet callback, naming the button by its title.
class Answers final : public kit::AlertViewDelegate, public kit::ActionSheetDelegate {
public:
    // The sheet's dismissal callbacks stay as the delegate has them.
    using kit::ActionSheetDelegate::didDismissWithButtonIndex;
    using kit::ActionSheetDelegate::willDismissWithButtonIndex;

    // Callbacks in the order they arrive, for example "clicked Login", then "willDismiss 1", then
    // "didDismiss 1".
    QStringList log;
    // Written only by an alert click when the alert has exactly two text fields, as the
    // login-and-password style has.
    QString login, password;

    void clickedButtonAtIndex(AlertView& alert, int index) override
    {
        log << "clicked " + alert.buttonTitleAtIndex(index);
        // Any other alert leaves login and password as they were, so a later check still sees the
        // last login values.
        if (alert.numberOfTextFields() == 2) {
            login = alert.textFieldAtIndex(0)->text();
            password = alert.textFieldAtIndex(1)->text();
        }
    }
    // The dismissal lines carry the index and not the title, so a test checks which index the
    // dismissal passed on.
    void willDismissWithButtonIndex(AlertView&, int index) override { log << "willDismiss " + QString::number(index); }
    void didDismissWithButtonIndex(AlertView&, int index) override { log << "didDismiss " + QString::number(index); }
    // A sheet click logs "sheet " and the title. The sheet's dismissal callbacks are not
    // overridden here, so they add no lines to the log.
    void clickedButtonAtIndex(ActionSheet& sheet, int index) override { log << "sheet " + sheet.buttonTitleAtIndex(index); }
};

class AlertTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The window is made key because the HUD test expects the HUD to appear in this window,
        // and the key tests send their keys to it.
        window = kit::Window::make({0, 0, 320, 480});
        window->makeKeyWindow();
        answers = std::make_shared<Answers>();
    }
    void TearDown() override
    {
        // The presenter goes back to the standard one, and the HUD is removed without animation
        // before the clock runs on.
        kit::AlertPresenter::setShared(nullptr);
        kit::ProgressHud::dismiss(false);
        advance(1);   // let every fade end on this test's clock
        AppTest::TearDown();
    }

    // Finds the button by its title anywhere in the window and taps its centre, converted into the
    // point that window->tap takes. The ASSERT ends only this helper, so the test goes on after a
    // missing title is reported.
    void tapButton(const QString& title)
    {
        auto button = buttonTitled(*window, title);
        ASSERT_TRUE(button) << title.toStdString();
        window->tap(button->convertPointToView(button->bounds().center(), nullptr));
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<Answers> answers;
};

}

// An alert numbers its cancel button 0 and the other buttons after it. A sheet numbers the
// destructive button first, then the others, then cancel. For "Cancel", "Delete", {"Share",
// "Flag"} that gives Delete 0, Share 1, Flag 2, Cancel 3, count 4. An index of -1 means the button
// is absent.
TEST_F(AlertTest, ButtonIndexesFollowTheCancelDestructiveAndOtherButtons)
{
    struct Case {
        const char* name;
        std::shared_ptr<kit::Alert> alert;
        int cancel, destructive, firstOther, count;
    };
    // Cancel is 0 and One is 1, so the added "Two" returns 2 and the count grows to 3.
    auto grown = AlertView::make("Title", "", {}, "Cancel", {"One"});
    EXPECT_EQ(grown->addButtonWithTitle("Two"), 2);
    // Block User is 0 and Cancel is 1, so "Later" becomes 2. A sheet's first other button can
    // therefore come after its cancel button.
    auto sheetWithExtra = ActionSheet::make("", {}, "Cancel", "Block User");
    EXPECT_EQ(sheetWithExtra->addButtonWithTitle("Later"), 2);   // after the cancel button
    const Case cases[] = {
        {"alert: cancel and others", AlertView::make("T", "M", {}, "Cancel", {"OK", "Retry"}), 0, -1, 1, 3},
        {"alert: others only", AlertView::make("T", "M", {}, "", {"OK", "Retry"}), -1, -1, 0, 2},
        {"alert: cancel only", AlertView::make("T", "M", {}, "Ok"), 0, -1, -1, 1},
        {"alert: added later", grown, 0, -1, 1, 3},
        {"sheet: all kinds", ActionSheet::make("T", {}, "Cancel", "Delete", {"Share", "Flag"}), 3, 0, 1, 4},
        {"sheet: destructive and cancel", ActionSheet::make("", {}, "Cancel", "Block User"), 1, 0, -1, 2},
        {"sheet: others and cancel", ActionSheet::make("", {}, "Cancel", "", {"Take Picture", "Choose Picture"}), 2, -1, 0, 3},
        {"sheet: added after cancel", sheetWithExtra, 1, 0, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.alert->cancelButtonIndex(), c.cancel);
        EXPECT_EQ(c.alert->firstOtherButtonIndex(), c.firstOther);
        EXPECT_EQ(c.alert->numberOfButtons(), c.count);
        // The destructive index is checked only for sheets. The alert rows carry -1 in that
        // column, but it is never checked.
        if (auto* sheet = dynamic_cast<ActionSheet*>(c.alert.get())) {
            EXPECT_EQ(sheet->destructiveButtonIndex(), c.destructive);
        }
    }
}

TEST_F(AlertTest, AReplacedPresenterAnswersAndTheDelegateHearsTheIndex)
{
    // The recording presenter keeps shown alerts in its shown list and leaves them open until a
    // test clicks or dismisses them.
    auto presenter = std::make_shared<RecordingAlertPresenter>();
    kit::AlertPresenter::setShared(presenter);
    auto alert = AlertView::make("Sign in", "", answers, "Cancel", {"Login"});
    // The login style makes two fields, and the second is secure. An index past the last field
    // gives a null pointer.
    alert->setAlertViewStyle(AlertView::Style::LoginAndPasswordInput);
    ASSERT_EQ(alert->numberOfTextFields(), 2);
    EXPECT_TRUE(alert->textFieldAtIndex(1)->isSecureTextEntry());
    EXPECT_FALSE(alert->textFieldAtIndex(2));
    alert->show();
    alert.reset();   // the presenter keeps a shown alert alive
    ASSERT_EQ(presenter->shown.size(), 1u);
    // Only an AlertView was shown, so the static cast holds.
    auto shown = std::static_pointer_cast<AlertView>(presenter->shown[0]);
    EXPECT_TRUE(shown->isVisible());
    shown->textFieldAtIndex(0)->setText("ann@example.com");
    shown->textFieldAtIndex(1)->setText("secret");
    // With Cancel at 0, the first other button is Login at 1. The delegate reads both fields in
    // its click callback, before the dismissal callbacks for index 1.
    shown->clickButtonAtIndex(shown->firstOtherButtonIndex());
    EXPECT_EQ(answers->log, (QStringList{"clicked Login", "willDismiss 1", "didDismiss 1"}));
    EXPECT_EQ(answers->login, "ann@example.com");
    EXPECT_EQ(answers->password, "secret");
    EXPECT_FALSE(shown->isVisible());
    // A dismissed alert is dropped from the presenter's list.
    EXPECT_TRUE(presenter->shown.empty());

    // Dismissed in code, the delegate hears no click.
    answers->log.clear();
    auto other = AlertView::make("Note", "", answers, "Ok");
    other->show();
    // A dismissal in code with animation off sends willDismiss and didDismiss for index 0 at once,
    // with no click.
    other->dismissWithClickedButtonIndex(0, false);
    other->clickButtonAtIndex(0);   // gone already: nothing more
    EXPECT_EQ(answers->log, (QStringList{"willDismiss 0", "didDismiss 0"}));
}

TEST_F(AlertTest, TheStandardPresenterShowsAlertsInTurnAndTheirButtonsAnswer)
{
    int behind = 0;
    // A button covering the whole window counts the taps that get past any cover.
    auto button = kit::Button::make({0, 0, 320, 480});
    button->addAction(kit::ControlEvent::TouchUpInside, [&](kit::Control&) { ++behind; });
    window->addSubview(button);

    AlertView::make("Connection Error", "We were unable to send your comment.", answers, "Ok")->show();
    // The second alert waits behind the first, and advance(0.3) lets the first one's appearance
    // finish.
    AlertView::make("Second", "", answers, "Cancel", {"Retry"})->show();
    advance(0.3);
    // The render only has to succeed. The image is left in home() to be looked at.
    ASSERT_TRUE(window->renderToFile(home() + "/alert.png"));
    EXPECT_FALSE(buttonTitled(*window, "Retry"));   // one at a time
    window->tap({160, 20});                          // the dimmed screen takes the touch
    EXPECT_EQ(behind, 0);
    // Ok answers the first alert. After its fade, the second alert shows, and its Retry is index 1
    // behind Cancel at 0.
    tapButton("Ok");
    advance(0.3);
    tapButton("Retry");
    advance(0.3);
    EXPECT_EQ(answers->log, (QStringList{"clicked Ok", "willDismiss 0", "didDismiss 0", "clicked Retry", "willDismiss 1",
                                         "didDismiss 1"}));

    answers->log.clear();
    // Shown in the window, the sheet puts Block User at destructive index 0 and Cancel at 1.
    ActionSheet::make("", answers, "Cancel", "Block User")->showInView(window.get());
    advance(0.3);
    ASSERT_TRUE(window->renderToFile(home() + "/sheet.png"));
    // A sheet click logs only "sheet Block User", because Answers adds no line for sheet
    // dismissals.
    tapButton("Block User");
    advance(0.3);
    EXPECT_EQ(answers->log, (QStringList{"sheet Block User"}));
    // Once the sheet's fade ends, a centre tap reaches the button beneath.
    window->tap({160, 240});
    EXPECT_EQ(behind, 1);   // nothing covers the screen any more
}

TEST_F(AlertTest, TheHudShowsOverTheWindowAndASuccessPutsItselfAway)
{
    int behind = 0;
    auto button = kit::Button::make({0, 0, 320, 480});
    button->addAction(kit::ControlEvent::TouchUpInside, [&](kit::Control&) { ++behind; });
    window->addSubview(button);

    // The HUD is added to the key window in spinner mode. Unlike an alert, it lets touches
    // through.
    kit::ProgressHud::show("Please wait");
    auto hud = kit::ProgressHud::current();
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->superview(), window.get());
    EXPECT_EQ(hud->mode(), kit::ProgressHud::Mode::Spinner);
    window->tap({160, 240});
    EXPECT_EQ(behind, 1);   // touches pass through the HUD

    // Progress and success update the same HUD instance rather than making a new one.
    kit::ProgressHud::showProgress(0.5, "Uploading");
    EXPECT_EQ(kit::ProgressHud::current(), hud);
    EXPECT_EQ(hud->progress(), 0.5);
    kit::ProgressHud::showSuccess("Blocked User");
    EXPECT_EQ(hud->status(), "Blocked User");
    advance(0.2);
    ASSERT_TRUE(window->renderToFile(home() + "/hud.png"));
    // A success removes itself after the display time for its status plus the fade, so it is gone
    // from the window with no dismiss call.
    advance(kit::ProgressHud::displayDuration("Blocked User") + kit::ProgressHud::fadeDuration);
    EXPECT_FALSE(kit::ProgressHud::isVisible());
    EXPECT_FALSE(hud->superview());

    auto holder = kit::View::make({0, 0, 100, 100});
    window->addSubview(holder);
    // showInView places the HUD in the given view. dismiss(false) then removes it at once, leaving
    // that view with no subviews.
    kit::ProgressHud::showInView(holder.get(), "Please wait");
    EXPECT_EQ(kit::ProgressHud::current()->superview(), holder.get());
    kit::ProgressHud::dismiss(false);
    EXPECT_FALSE(kit::ProgressHud::isVisible());
    EXPECT_TRUE(holder->subviews().empty());
}

TEST_F(AlertTest, KeysAnswerTheAlertOnTopAndNeverReachTheFieldBeneath)
{
    // Sends one key press to the window, with the given text or none.
    const auto key = [&](int code, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier, text);
        window->sendKey(event);
    };
    auto field = kit::TextField::make({10, 10, 300, 30});
    int returns = 0;
    field->addAction(kit::ControlEvent::EditingDidEndOnExit, [&](kit::Control&) { ++returns; });
    window->addSubview(field);
    // The tap focuses the field, so "a" is typed into it.
    window->tap({100, 25});
    key(Qt::Key_A, "a");
    AlertView::make("Invalid Password", "Your password must be at least 4 characters", answers, "Ok")->show();
    advance(0.3);
    // With the alert on top, "z" is swallowed, and Return clicks the alert's only button, Ok at
    // index 0.
    key(Qt::Key_Z, "z");
    key(Qt::Key_Return, "\r");
    EXPECT_EQ(field->text(), "a");
    EXPECT_EQ(returns, 0) << "Return answered the alert, not the field beneath";
    // The fade must end before the field takes keys again.
    advance(0.3);
    EXPECT_EQ(answers->log, (QStringList{"clicked Ok", "willDismiss 0", "didDismiss 0"}));
    key(Qt::Key_B, "b");
    EXPECT_EQ(field->text(), "ab") << "the field has its keys again once the alert is gone";

    struct Case {
        const char* name;
        std::shared_ptr<kit::Alert> alert;
        int key;
        QString clicked;   // empty: the alert stays
    };
    // A question whose second answer declines without being a cancel button.
    const auto question = [&] {
        // With no cancel title, Yes is 0 and No is 1, so cancelButtonIndex stays -1.
        auto alert = AlertView::make("Video Stability", "", answers, {}, {"Yes", "No"});
        // Marking No as declining gives it Escape, and Return takes the other answer, Yes.
        alert->setDeclineButtonIndex(1);
        return alert;
    };
    const Case cases[] = {
        {"escape declines", question(), Qt::Key_Escape, "clicked No"},
        {"return takes the answer beside the declining one", question(), Qt::Key_Return, "clicked Yes"},
        {"escape cancels", AlertView::make("Delete?", "", answers, "Cancel", {"Delete"}), Qt::Key_Escape, "Cancel"},
        {"return takes the answer beside cancel", AlertView::make("Delete?", "", answers, "Cancel", {"Delete"}), Qt::Key_Return, "Delete"},
        {"escape closes a lone button", AlertView::make("Note", "", answers, "Ok"), Qt::Key_Escape, "Ok"},
        {"return picks nothing among several", AlertView::make("T", "", answers, "Cancel", {"One", "Two"}), Qt::Key_Enter, ""},
        {"escape cancels a sheet", ActionSheet::make("", answers, "Cancel", "Block User"), Qt::Key_Escape, "Cancel"},
        {"return never blocks", ActionSheet::make("", answers, "Cancel", "Block User"), Qt::Key_Return, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers->log.clear();
        // A sheet is shown in the window. Every other case is an AlertView shown through the
        // presenter.
        if (auto sheet = std::dynamic_pointer_cast<ActionSheet>(c.alert))
            sheet->showInView(window.get());
        else
            std::static_pointer_cast<AlertView>(c.alert)->show();
        advance(0.3);
        // Only the key code is sent, with no text, so only the alert's key handling can act on it.
        key(c.key);
        advance(0.3);
        // An alert stays visible exactly when the case expects no click. The log check looks for
        // the title anywhere, so "Cancel" also matches "sheet Cancel".
        EXPECT_EQ(c.alert->isVisible(), c.clicked.isEmpty());
        if (!c.clicked.isEmpty())
            EXPECT_TRUE(answers->log.join('|').contains(c.clicked)) << answers->log.join('|').toStdString();
        else
            c.alert->dismissWithClickedButtonIndex(c.alert->cancelButtonIndex(), false);
        // No key in any case reaches the field, whose text stays "ab" from before.
        EXPECT_EQ(field->text(), "ab");
    }
}

// An answered alert fades out: what is typed meanwhile is the field's again, not lost on the fading cover.
TEST_F(AlertTest, KeysTypedWhileAnAnsweredAlertFadesOutReachTheField)
{
    const auto key = [&](int code, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier, text);
        window->sendKey(event);
    };
    auto field = kit::TextField::make({10, 10, 300, 30});
    window->addSubview(field);
    window->tap({100, 25});
    AlertView::make("Profile Not Saved", "Kelmora could not be reached.", answers, "OK")->show();
    advance(0.3);
    // Return clicks OK and starts the fade, and the clock has not moved yet.
    key(Qt::Key_Return, "\r");
    // value(0) gives an empty string when nothing was logged, so the assertion fails without
    // reading past the list.
    ASSERT_EQ(answers->log.value(0), "clicked OK");
    // These keys are sent before any advance, while the alert is still fading, and they still land
    // in the field.
    key(Qt::Key_L, "l");
    key(Qt::Key_I, "i");
    EXPECT_EQ(field->text(), "li");
    advance(1);
    key(Qt::Key_N, "n");
    EXPECT_EQ(field->text(), "lin");
}

TEST_F(AlertTest, ReturnInALoginAlertMovesToThePasswordAndThenLogsIn)
{
    // Sends each character as text with key code 0, the way typed text arrives.
    const auto type = [&](const QString& text) {
        for (QChar c : text) {
            QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            window->sendKey(event);
        }
    };
    // Sends only a key code, with no text.
    const auto key = [&](int code) {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        window->sendKey(event);
    };
    auto alert = AlertView::make("Sign in", "", answers, "Cancel", {"Login"});
    alert->setAlertViewStyle(AlertView::Style::LoginAndPasswordInput);
    alert->show();
    advance(0.3);
    // Typing right after show lands in the first field, the login field.
    type("ann@example.com");
    // Return in the login field moves the focus to the password field and leaves the alert open.
    key(Qt::Key_Return);
    EXPECT_TRUE(alert->isVisible());
    type("secret");
    // Return in the password field clicks Login, the first other button, and Answers copies both
    // fields on that click.
    key(Qt::Key_Return);
    EXPECT_EQ(answers->log.value(0), "clicked Login");
    EXPECT_EQ(answers->login, "ann@example.com");
    EXPECT_EQ(answers->password, "secret");

    // The first alert's fade ends before a second alert is shown.
    advance(0.3);
    answers->log.clear();
    auto again = AlertView::make("Sign in", "", answers, "Cancel", {"Login"});
    again->setAlertViewStyle(AlertView::Style::LoginAndPasswordInput);
    again->show();
    advance(0.3);
    type("x");
    key(Qt::Key_Escape);   // from inside a field
    EXPECT_EQ(answers->log.value(0), "clicked Cancel");
}
