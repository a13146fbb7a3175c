/*
 * Exercises the kit's text fields, text views and search bar by driving a kit window with
 * synthetic key presses, taps, touch drags and desktop right clicks. After each step the tests
 * check the text, selection ranges, first responder, clipboard and keyboard notifications. The
 * fixture builds a fresh 320 by 480 window and a FieldLog for every test. addField wires each new
 * field to that log, so its lists collect what every such field asks and tells, and its two flags
 * steer the answers. key and type send presses through the window, with type sending one press per
 * character. Tests call advance between gestures, so separate clicks are not merged into a double
 * or triple click.
 */
#include "platform/base/NotificationCenter.h"
#include "platform/kit/Button.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TextField.h"
#include "platform/kit/TextView.h"
#include "platform/kit/Window.h"
#include "tests/platform/kit/DesktopWindow.h"
#include "tests/support/AppTest.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QWindow>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <map>

using kit::TextField;
using kit::TextRange;
using kit::TextView;

namespace {

// Records what a field asks and tells, and refuses replacements that hold a digit.
class FieldLog final : public kit::TextFieldDelegate, public kit::TextViewDelegate {
public:
    // Names of delegate callbacks in the order they arrive; one test also appends keyboard
    // notification names here, to check their order against the callbacks.
    QStringList events;
    // Every range and replacement offered by either kind of control, accepted or refused, in
    // arrival order.
    std::vector<std::pair<TextRange, QString>> changes;
    // Answer to textFieldShouldBeginEditing; when false a tapped field does not become first
    // responder.
    bool allowBegin = true;
    // Answer to textFieldShouldReturn; when false a Return does not fire EditingDidEndOnExit.
    bool allowReturn = true;

    std::optional<bool> textFieldShouldBeginEditing(TextField&) override { return allowBegin; }
    void textFieldDidBeginEditing(TextField&) override { events << "didBegin"; }
    void textFieldDidEndEditing(TextField&) override { events << "didEnd"; }
    // Field edits and text view edits both go through answer, so one changes list records both.
    std::optional<bool> shouldChangeCharactersInRange(TextField&, TextRange range, const QString& text) override
    {
        return answer(range, text);
    }
    std::optional<bool> textFieldShouldReturn(TextField&) override
    {
        events << "shouldReturn";
        return allowReturn;
    }

    std::optional<bool> shouldChangeTextInRange(TextView&, TextRange range, const QString& text) override
    {
        return answer(range, text);
    }
    void textViewDidChange(TextView&) override { events << "didChange"; }

private:
    // Records the offer before judging it, so refused edits appear in changes too.
    bool answer(TextRange range, const QString& text)
    {
        changes.push_back({range, text});
        // A newline is refused as well as a digit, which is why a Return typed into a text view
        // with this delegate leaves its text unchanged.
        return !text.contains(QRegularExpression(QStringLiteral("[0-9\\n]")));
    }
};

class TextEntryTest : public AppTest {
protected:
    void SetUp() override
    {
        // The base setup runs first; then the window and log are rebuilt, so no test sees
        // another's events or changes.
        AppTest::SetUp();
        window = kit::Window::make({0, 0, 320, 480});
        log = std::make_shared<FieldLog>();
    }

    std::shared_ptr<TextField> addField(const QRectF& frame)
    {
        // The delegate is set before the field joins the window, so the log hears from its first
        // event on.
        auto field = TextField::make(frame);
        field->setDelegate(log);
        window->addSubview(field);
        return field;
    }

    void key(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Typed characters go as key 0 carrying their text; commands such as arrows, Return or
        // Ctrl+C go as a key code with empty text.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        window->sendKey(event);
    }

    void type(const QString& text)
    {
        // For "a\U0001F600b", four UTF-16 units, this sends three presses: "a", the emoji's two
        // units together, then "b". Adding length - 1 makes the loop's ++i skip the low half.
        for (int i = 0; i < text.size(); ++i) {
            // A character outside the first plane comes as one key with both halves.
            const int length = text.at(i).isHighSurrogate() ? 2 : 1;
            key(0, text.mid(i, length));
            i += length - 1;
        }
    }

    // A right click of the mouse at a point of the desktop window showing the kit's window.
    static void rightClick(QWindow* desktop, const QPointF& at)
    {
        // The press holds the right button; the release holds no buttons, as a real release
        // reports. Both go straight to the desktop window.
        QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(desktop, &press);
        QCoreApplication::sendEvent(desktop, &release);
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<FieldLog> log;
};

}

TEST_F(TextEntryTest, EditsReachTheDelegateAsUtf16RangesAndCanBeRefused)
{
    auto field = addField({10, 10, 300, 31});
    // The tap lands inside the field's frame, which makes it first responder through the window's
    // own hit test.
    window->tap({100, 25});
    ASSERT_TRUE(field->isFirstResponder());

    type(QStringLiteral("a\U0001F600b"));
    EXPECT_EQ(field->text(), QStringLiteral("a\U0001F600b"));
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);      // the emoji goes whole: both of its UTF-16 units
    type(QStringLiteral("c7"));  // the digit is refused
    EXPECT_EQ(field->text(), QStringLiteral("ac"));

    // Ranges are {location, length} in UTF-16 units. "b" goes in at 3 because the emoji takes
    // units 1 and 2. The first Backspace removes {3,1}, the second removes the emoji as {1,2}.
    // Then "c" goes in at 1, and "7" is offered at 2, refused, and leaves "ac".
    const std::vector<std::pair<TextRange, QString>> expected = {
        {{0, 0}, "a"}, {{1, 0}, QStringLiteral("\U0001F600")}, {{3, 0}, "b"},
        {{3, 1}, ""}, {{1, 2}, ""}, {{1, 0}, "c"}, {{2, 0}, "7"},
    };
    EXPECT_EQ(log->changes, expected);

    // Moving and selecting also steps over whole characters.
    field->setText(QStringLiteral("x\U0001F600y"));
    // After setText the caret is at 4, past "y". Left goes to 3, and Shift+Left extends over both
    // emoji units to 1, giving {1,2}.
    key(Qt::Key_Left);
    key(Qt::Key_Left, {}, Qt::ShiftModifier);
    EXPECT_EQ(field->selectedRange(), (TextRange{1, 2}));
    type("z");
    // Typing over a selection is offered as one replacement of that range, not as a deletion
    // followed by an insertion.
    EXPECT_EQ(log->changes.back(), (std::pair<TextRange, QString>{{1, 2}, "z"}));
    EXPECT_EQ(field->text(), "xzy");
}

TEST_F(TextEntryTest, ReturnAsksTheDelegateAndPastedLineBreaksBecomeSpaces)
{
    auto field = addField({10, 10, 300, 31});
    int exits = 0;
    // Counts Returns the field acts on. EditingChanged records the text after each change, to show
    // that a paste fires it once.
    field->addAction(kit::ControlEvent::EditingDidEndOnExit, [&](kit::Control&) { ++exits; });
    QStringList changed;
    field->addAction(kit::ControlEvent::EditingChanged, [&](kit::Control& c) { changed << static_cast<TextField&>(c).text(); });
    ASSERT_TRUE(field->becomeFirstResponder());
    key(Qt::Key_Return);
    EXPECT_EQ(exits, 1);
    log->allowReturn = false;
    key(Qt::Key_Return);
    EXPECT_EQ(exits, 1);
    // The list holds no didEnd, so neither Return ended the field's editing.
    EXPECT_EQ(log->events, (QStringList{"didBegin", "shouldReturn", "shouldReturn"}));

    QGuiApplication::clipboard()->setText(QStringLiteral("two\nlines"));
    // The newline in the clipboard text arrives as a space, and the whole paste is one change.
    key(Qt::Key_V, {}, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "two lines");
    EXPECT_EQ(changed, QStringList{"two lines"});

    // A text view keeps line breaks but offers the return key to its delegate, which may refuse it.
    auto view = TextView::make({10, 60, 300, 100});
    view->setDelegate(log);
    window->addSubview(view);
    // The view taking first responder takes it away from the field.
    ASSERT_TRUE(view->becomeFirstResponder());
    EXPECT_FALSE(field->isFirstResponder());
    type("ab");
    key(Qt::Key_Return);
    EXPECT_EQ(view->text(), "ab");
    // The Return reached the delegate as "\n" at the caret, and the log refused it.
    EXPECT_EQ(log->changes.back(), (std::pair<TextRange, QString>{{2, 0}, "\n"}));
    // The caret starts at 17, the end of "line two". Up moves it to the first line, and End stops
    // at 8, before the newline rather than after it.
    view->setText("line one\nline two");
    key(Qt::Key_Up);
    key(Qt::Key_End);
    EXPECT_EQ(view->selectedRange(), (TextRange{8, 0}));
}

TEST_F(TextEntryTest, TheMouseSelectsByDraggingAndByDoubleAndTripleClicks)
{
    auto field = addField({10, 10, 300, 31});
    field->setText("hello wide world");
    window->tap({100, 25});
    ASSERT_TRUE(field->isFirstResponder());
    // Separates the focusing tap from the first drag, so the drag's press is not taken as a second
    // click.
    advance(1);
    // The left edge of the text in window coordinates. xOf adds the rendered width of a prefix,
    // giving the x of the boundary after it.
    const double left = field->frame().left() + field->textRect().left();
    const auto xOf = [&](const QString& before) { return left + QFontMetricsF(field->font()).horizontalAdvance(before); };
    // A drag with touch id 0 that passes through its midpoint, then waits so the next gesture
    // starts afresh.
    const auto drag = [&](const QPointF& from, const QPointF& to) {
        window->touchBegan(0, from);
        window->touchMoved(0, (from + to) / 2);
        window->touchMoved(0, to);
        window->touchEnded(0, to);
        advance(1);
    };
    // Taps at one point with no advance between them, so a count of 2 is a double click and 3 a
    // triple click.
    const auto clicks = [&](const QPointF& at, int count) {
        for (int i = 0; i < count; ++i)
            window->tap(at);
        advance(1);
    };

    // Each point sits one unit right of a boundary, so it resolves to the index after the prefix:
    // 6 after "hello ", 11 after "hello wide ". That gives {6,5}.
    drag({xOf("hello ") + 1, 25}, {xOf("hello wide ") + 1, 25});
    EXPECT_EQ(field->selectedRange(), (TextRange{6, 5})) << "from the press to the release";
    // Dragging right to left still yields a range with its location at the smaller end.
    drag({xOf("hello wide ") + 1, 25}, {left + 1, 25});
    EXPECT_EQ(field->selectedRange(), (TextRange{0, 11})) << "backwards too";
    // A double click inside "wide" selects the word alone, 6 to 10, without the space after it.
    clicks({xOf("hello wi"), 25}, 2);
    EXPECT_EQ(field->selectedRange(), (TextRange{6, 4}));
    key(Qt::Key_C, {}, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "wide");
    type("narrow");
    EXPECT_EQ(field->text(), "hello narrow world");
    // "hello narrow world" has 18 units, and a triple click takes them all.
    clicks({xOf("hel"), 25}, 3);
    EXPECT_EQ(field->selectedRange(), (TextRange{0, 18}));
    clicks({xOf("hel"), 25}, 1);
    EXPECT_EQ(field->selectedRange(), (TextRange{3, 0})) << "a single click puts the caret there";

    // A secret has no words to show: a double click takes all of it, and copying it is refused.
    auto secret = addField({10, 60, 300, 31});
    secret->setSecureTextEntry(true);
    secret->setText("pass word");
    window->tap({100, 75});
    advance(1);
    // Two taps at x 30 on the secret field. Even across the space, the selection covers all 9
    // units.
    clicks({30, 75}, 2);
    EXPECT_EQ(secret->selectedRange(), (TextRange{0, 9}));
    key(Qt::Key_C, {}, Qt::ControlModifier);
    // The clipboard still holds "wide" from the earlier copy, so the copy from the secret field
    // changed nothing.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "wide");

    // In a text view a drag selects across lines instead of scrolling it.
    auto view = TextView::make({10, 110, 300, 60});
    view->setText("first line\nsecond line\nthird line\nfourth line");
    window->addSubview(view);
    window->tap({100, 125});
    ASSERT_TRUE(view->isFirstResponder());
    advance(1);
    // The top-left of the view's content in window coordinates, so caretAt maps a text position to
    // a point one unit right of its caret's center.
    const QPointF origin = view->frame().topLeft() - view->contentOffset();
    const auto caretAt = [&](int position) { return origin + view->caretRect(position).center() + QPointF(1, 0); };
    // "first line\n" has 11 units, so position 17 is the end of "second". The drag selects {2,15}
    // instead of scrolling the 60-high view.
    drag(caretAt(2), caretAt(17));
    EXPECT_EQ(view->selectedRange(), (TextRange{2, 15}));
    // A double click at 13, inside "second", selects that word as {11,6}; Ctrl+X then cuts it.
    clicks(caretAt(13), 2);
    EXPECT_EQ(view->selectedRange(), (TextRange{11, 6}));
    key(Qt::Key_X, {}, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "second");
    EXPECT_EQ(view->text(), "first line\n line\nthird line\nfourth line");
}

namespace {

// Chooses the whole text when editing begins, as a field proposing a default that typing replaces.
class SelectsAllOnBegin final : public kit::TextFieldDelegate {
public:
    void textFieldDidBeginEditing(TextField& field) override { field.selectAll(); }
};

}

TEST_F(TextEntryTest, AFirstClickBeginsEditingWithTheCaretWhereItLands)
{
    auto field = addField({10, 10, 300, 31});
    field->setText("hello wide world");
    const double left = field->frame().left() + field->textRect().left();
    const auto xOf = [&](const QString& before) { return left + QFontMetricsF(field->font()).horizontalAdvance(before); };

    // The first tap on a field that is not editing places the caret under the tap, at 7, rather
    // than selecting anything.
    window->tap({xOf("hello w"), 25});
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->selectedRange(), (TextRange{7, 0}));
    type("x");
    EXPECT_EQ(field->text(), "hello wxide world");
    // Resigning and waiting makes the next tap a fresh first click again.
    field->resignFirstResponder();
    advance(1);
    // x 300 lies past the end of the 17-unit text, so the caret goes to 17.
    window->tap({300, 25});
    EXPECT_EQ(field->selectedRange(), (TextRange{17, 0})) << "past the end";
    field->resignFirstResponder();
    advance(1);

    // The delegate told that editing began still has the last word.
    auto proposed = std::make_shared<SelectsAllOnBegin>();
    // Replaces the log as this field's delegate. The selection it makes in didBegin wins over the
    // caret the tap placed.
    field->setDelegate(proposed);
    window->tap({xOf("hel"), 25});
    EXPECT_EQ(field->selectedRange(), (TextRange{0, 17}));
}

TEST_F(TextEntryTest, CtrlArrowsAndCtrlBackspaceGoAWordAtATime)
{
    auto field = addField({10, 10, 300, 31});
    window->tap({100, 25});
    // Each step sends one key, then checks the text and selection it leaves. The name labels
    // failures through SCOPED_TRACE.
    struct Step { const char* name; int key; Qt::KeyboardModifiers modifiers; QString text; TextRange selection; };
    const Step steps[] = {
        {"back over a word", Qt::Key_Left, Qt::ControlModifier, "see the fountain", {8, 0}},
        {"back over the space to the word before", Qt::Key_Left, Qt::ControlModifier, "see the fountain", {4, 0}},
        {"forward to the word's end", Qt::Key_Right, Qt::ControlModifier, "see the fountain", {7, 0}},
        {"select the next word", Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, "see the fountain", {7, 9}},
        {"a selection goes whole", Qt::Key_Backspace, Qt::ControlModifier, "see the", {7, 0}},
        {"the word before the caret", Qt::Key_Backspace, Qt::ControlModifier, "see ", {4, 0}},
        {"from the start, the word after", Qt::Key_Home, Qt::NoModifier, "see ", {0, 0}},
        {"", Qt::Key_Delete, Qt::ControlModifier, " ", {0, 0}},
    };
    // Typing leaves the caret at 16. Ctrl+Left goes to 8, the start of "fountain", then to 4, the
    // start of "the". Ctrl+Right stops at 7, the end of "the". Ctrl+Shift+Right selects the space
    // and "fountain" as {7,9}. The first Ctrl+Backspace deletes that selection, the second deletes
    // "the". After Home, Ctrl+Delete removes "see" and leaves " ".
    type("see the fountain");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        key(step.key, {}, step.modifiers);
        EXPECT_EQ(field->text(), step.text);
        EXPECT_EQ(field->selectedRange(), step.selection);
    }
    // A secret has no words to step over.
    field->setSecureTextEntry(true);
    field->setText("pass word");
    // From the end at 9, Ctrl+Left goes straight to 0 instead of stopping at 5, after the space.
    key(Qt::Key_Left, {}, Qt::ControlModifier);
    EXPECT_EQ(field->selectedRange(), (TextRange{0, 0}));
}

TEST_F(TextEntryTest, TabMovesToTheNextFieldAsTheyReadAndShiftTabBack)
{
    // A form laid out out of order in the tree, with a field nobody can see and one nobody can edit.
    auto form = kit::View::make({0, 0, 320, 480});
    window->addSubview(form);
    const auto add = [&](const QRectF& frame) {
        auto field = TextField::make(frame);
        form->addSubview(field);
        return field;
    };
    // Added to the tree in the order password, name, hidden, disabled, email, but Tab follows the
    // tops of their frames: 10, 50, 90, then the view at 130. The hidden field at 30 and the
    // disabled one at 60 are skipped.
    auto password = add({10, 90, 300, 31});
    auto name = add({10, 10, 300, 31});
    auto hidden = add({10, 30, 300, 31});
    hidden->setHidden(true);
    auto disabled = add({10, 60, 300, 31});
    disabled->setEnabled(false);
    auto email = add({10, 50, 300, 31});
    auto about = TextView::make({10, 130, 300, 80});
    form->addSubview(about);

    window->tap({100, 25});
    ASSERT_TRUE(name->isFirstResponder());
    // After the view, Tab wraps around to the first field, name.
    const std::vector<kit::View*> forward = {email.get(), password.get(), about.get(), name.get()};
    for (kit::View* next : forward) {
        key(Qt::Key_Tab, "\t");
        EXPECT_TRUE(next->isFirstResponder());
    }
    key(Qt::Key_Backtab, {}, Qt::ShiftModifier);
    EXPECT_TRUE(about->isFirstResponder());
    // The Tab that left the view moved focus and typed nothing into it.
    EXPECT_TRUE(about->text().isEmpty()) << "a tab is not typed into a text view";
    key(Qt::Key_Backtab, {}, Qt::ShiftModifier);
    EXPECT_TRUE(password->isFirstResponder());
    // Moving focus by Shift+Tab keeps the keyboard up.
    EXPECT_TRUE(window->isKeyboardShown());
}

namespace {

// A form in a table: a row named with a dash is a heading without a field; the others hold a field showing the
// row's name. Cells are handed out again as rows leave sight, as a long settings form does.
class FormRows final : public kit::TableViewDataSource {
public:
    // Row names in order. A leading dash marks a heading row.
    QStringList rows;
    int numberOfRowsInSection(kit::TableView&, int) override { return int(rows.size()); }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override
    {
        // Headings and fields use separate reuse identifiers, so a dequeued Field cell already
        // holds the text field added when it was made.
        const QString& name = rows.at(path.row);
        const QString kind = name.startsWith('-') ? QStringLiteral("Heading") : QStringLiteral("Field");
        auto cell = table.dequeueReusableCellWithIdentifier(kind);
        if (!cell) {
            cell = kit::TableViewCell::make(kit::TableViewCell::Style::Default, kind);
            // Only a newly made Field cell gets a text field, so reuse never stacks a second one.
            // Either way the cell's last subview is that field, which the cast below relies on.
            if (kind == "Field")
                cell->contentView().addSubview(TextField::make({100, 6, 200, 31}));
        }
        if (kind == "Field")
            static_cast<TextField&>(*cell->contentView().subviews().back()).setText(name);
        else
            cell->textLabel().setText(name);
        return cell;
    }
};

}

TEST_F(TextEntryTest, TabReachesTheFieldsOfRowsOutOfSightAndScrollsThemIn)
{
    // Four rows in sight out of twelve, and a field under the table.
    auto rows = std::make_shared<FormRows>();
    // Six field rows (name, website, email, phone, city, country) among six headings.
    rows->rows = {"name", "website", "-account", "email", "-sharing", "-notifications", "-privacy", "-help",
                  "phone", "-about", "city", "country"};
    auto screen = kit::View::make({0, 0, 320, 480});
    window->addSubview(screen);
    auto table = kit::TableView::make({0, 0, 320, 176});
    table->setDataSource(rows);
    screen->addSubview(table);
    auto notes = TextField::make({10, 200, 300, 31});
    screen->addSubview(notes);
    // Describes the first responder by its text. A table field whose window rectangle is not
    // wholly inside the table's frame gets tagged as out of sight.
    const auto shown = [&]() -> std::string {
        auto* field = dynamic_cast<TextField*>(window->firstResponder());
        if (!field)
            return "nothing";
        // Wholly in sight: inside the table when it is one of its rows.
        const QRectF place = field->convertRectToView(field->bounds(), nullptr);
        if (field->isDescendantOf(table.get()) && !table->frame().contains(place))
            return field->text().toStdString() + " (out of sight)";
        return field->text().toStdString();
    };

    // The tap lands on the first row's field.
    window->tap({150, 22});
    ASSERT_EQ(shown(), "name");
    // Tab skips the headings, reaches fields in rows not yet in sight and scrolls each one in,
    // then goes on to notes below the table. Notes gets its text just before it is reached, so
    // shown reports "copy".
    for (const std::string next : {"website", "email", "phone", "city", "country", "copy"}) {
        if (next == "copy")
            notes->setText("copy");
        key(Qt::Key_Tab, "\t");
        advance(1);
        EXPECT_EQ(shown(), next);
    }
    key(Qt::Key_Backtab, {}, Qt::ShiftModifier);
    EXPECT_EQ(shown(), "country");
    for (const std::string back : {"city", "phone", "email", "website", "name"}) {
        key(Qt::Key_Backtab, {}, Qt::ShiftModifier);
        advance(1);
        EXPECT_EQ(shown(), back);
    }
    // Around the end: the last field goes on to the first, and back.
    key(Qt::Key_Backtab, {}, Qt::ShiftModifier);
    EXPECT_EQ(shown(), "copy");
    key(Qt::Key_Tab, "\t");
    EXPECT_EQ(shown(), "name");
    EXPECT_EQ(table->contentOffset().y(), 0);
}

TEST_F(TextEntryTest, TabScrollsAFieldBelowTheFoldOfAScrollingFormIntoSight)
{
    auto form = kit::ScrollView::make({0, 0, 320, 200});
    form->setContentSize({320, 600});
    window->addSubview(form);
    auto top = TextField::make({10, 20, 300, 31});
    // bottom is added before top, yet Tab goes from top to bottom by position. At 500 in a form
    // 200 high, bottom can only be in sight once the form has scrolled.
    auto bottom = TextField::make({10, 500, 300, 31});
    form->addSubview(bottom);
    form->addSubview(top);
    window->tap({150, 35});
    ASSERT_TRUE(top->isFirstResponder());
    key(Qt::Key_Tab, "\t");
    ASSERT_TRUE(bottom->isFirstResponder());
    const QRectF place = bottom->convertRectToView(bottom->bounds(), nullptr);
    EXPECT_TRUE(form->frame().contains(place)) << "the field reached is in sight";
    key(Qt::Key_Backtab, {}, Qt::ShiftModifier);
    ASSERT_TRUE(top->isFirstResponder());
    // Going back scrolls the form until top is wholly in its frame again.
    EXPECT_TRUE(form->frame().contains(top->convertRectToView(top->bounds(), nullptr)));
}

TEST_F(TextEntryTest, ARightClickOffersCutCopyPasteAndSelectAllAsTheyApply)
{
    auto field = addField({10, 100, 300, 31});
    field->setText("copy me");
    QWindow* desktop = showOnDesktop(*window);
    ASSERT_TRUE(desktop);
    const auto rightClick = [&](const QPointF& at) { TextEntryTest::rightClick(desktop, at); };
    // Collects the edit menu's buttons by title, searching only the window's last subview and only
    // while the menu shows. The map keeps titles sorted, which fixes the order of titles.
    const auto entries = [&] {
        std::map<QString, std::shared_ptr<kit::Button>> found;
        const std::function<void(kit::View&)> walk = [&](kit::View& view) {
            for (const auto& subview : view.subviews()) {
                if (auto button = std::dynamic_pointer_cast<kit::Button>(subview))
                    found[button->currentTitle()] = button;
                walk(*subview);
            }
        };
        if (window->isEditMenuShown())
            walk(*window->subviews().back());
        return found;
    };
    const auto titles = [&] {
        QStringList list;
        for (const auto& [title, button] : entries())
            list << title;
        return list;
    };
    // Taps the center of the named button in window coordinates, then waits so the next tap is not
    // a double click.
    const auto choose = [&](const QString& title) {
        auto button = entries()[title];
        ASSERT_TRUE(button) << title.toStdString();
        window->tap(button->convertPointToView(button->bounds().center(), nullptr));
        advance(1);
    };

    // With the clipboard empty and nothing selected, the menu offers only Select All.
    QGuiApplication::clipboard()->clear();
    rightClick({100, 115});
    EXPECT_TRUE(field->isFirstResponder()) << "the field is edited from the menu on";
    EXPECT_EQ(titles(), QStringList{"Select All"});
    choose("Select All");
    EXPECT_EQ(field->selectedRange(), (TextRange{0, 7}));
    EXPECT_FALSE(window->isEditMenuShown());
    rightClick({100, 115});
    // With text selected, Copy and Cut appear. Paste is still missing, as the clipboard is still
    // empty.
    EXPECT_EQ(titles(), (QStringList{"Copy", "Cut"}));
    choose("Copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "copy me");
    // End collapses the selection, and the clipboard now holds text, so Paste and Select All are
    // offered.
    key(Qt::Key_End);
    rightClick({100, 115});
    EXPECT_EQ(titles(), (QStringList{"Paste", "Select All"}));
    choose("Paste");
    EXPECT_EQ(field->text(), "copy mecopy me");
    // A click beside the menu or a key closes it and does nothing else.
    rightClick({290, 115});
    // A tap at the bottom of the window, away from the menu and the field.
    window->tap({160, 400});
    EXPECT_FALSE(window->isEditMenuShown());
    rightClick({290, 115});
    // The key closes the menu, and its "z" is still typed at the caret.
    key(Qt::Key_Z, "z");
    EXPECT_FALSE(window->isEditMenuShown());
    EXPECT_EQ(field->text(), "copy mecopy mez");
    // A secret can be pasted into but not copied out.
    field->setSecureTextEntry(true);
    // Ctrl+A selects all of the secret, yet only Paste is offered.
    key(Qt::Key_A, {}, Qt::ControlModifier);
    rightClick({100, 115});
    EXPECT_EQ(titles(), QStringList{"Paste"});
    window->hide();
}

TEST_F(TextEntryTest, ARightClickPutsTheCaretWhereItIsUnlessItIsInTheSelection)
{
    auto field = addField({10, 10, 300, 31});
    field->setText("hello wide world");
    auto view = TextView::make({10, 110, 300, 60});
    view->setText("first line\nsecond line\nthird line\nfourth line");
    window->addSubview(view);
    QWindow* desktop = showOnDesktop(*window);
    ASSERT_TRUE(desktop);
    // Escape closes each menu, and the wait keeps later taps from counting as extra clicks.
    const auto rightClick = [&](const QPointF& at) {
        TextEntryTest::rightClick(desktop, at);
        key(Qt::Key_Escape);   // closes the menu
        advance(1);
    };
    const double left = field->frame().left() + field->textRect().left();
    const auto xOf = [&](const QString& before) { return left + QFontMetricsF(field->font()).horizontalAdvance(before); };

    // The field is not editing yet; the right click makes it first responder with the caret at 8.
    rightClick({xOf("hello wi"), 25});
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->selectedRange(), (TextRange{8, 0})) << "in a field not yet edited";
    // Two taps form a double click, which selects "wide" as {6,4}.
    window->tap({xOf("hello wi"), 25});
    window->tap({xOf("hello wi"), 25});
    advance(1);
    ASSERT_EQ(field->selectedRange(), (TextRange{6, 4}));
    rightClick({xOf("hello w"), 25});
    EXPECT_EQ(field->selectedRange(), (TextRange{6, 4})) << "inside the selection, which stays for the menu";
    rightClick({xOf("hel"), 25});
    EXPECT_EQ(field->selectedRange(), (TextRange{3, 0}));
    // x 300 is past the end of the 16-unit text.
    rightClick({300, 25});
    EXPECT_EQ(field->selectedRange(), (TextRange{16, 0})) << "past the end";

    // A text view scrolled down a line: the click lands on the line under it.
    view->setContentOffset({0, 10}, false);
    const QPointF origin = view->frame().topLeft() - view->contentOffset();
    // "first line\n" and "second line\n" take 23 units, so 26 lies three units into "third line".
    // The point is computed after the scroll, so it accounts for the offset.
    const QPointF third = origin + view->caretRect(26).center() + QPointF(1, 0);
    rightClick(third);
    ASSERT_TRUE(view->isFirstResponder());
    EXPECT_EQ(view->selectedRange(), (TextRange{26, 0}));
    window->hide();
}

TEST_F(TextEntryTest, ATextViewGrowsItsContentWithItsLinesAndKeepsTheCaretInSight)
{
    auto view = TextView::make({0, 0, 200, 60});
    window->addSubview(view);
    view->setText("one");
    window->layoutIfNeeded();
    const double oneLine = view->contentSize().height();
    view->setText("one\ntwo\nthree\nfour\nfive");
    window->layoutIfNeeded();
    // Five lines give more than three times the height of one, so the content grows with each
    // line.
    EXPECT_GT(view->contentSize().height(), oneLine * 3);
    ASSERT_TRUE(view->becomeFirstResponder());
    view->setSelectedRange({int(view->text().size()), 0});
    EXPECT_GT(view->contentOffset().y(), 0);
    // Moving the caret to the end scrolled the view, enough for the caret's bottom to sit within
    // its 60-unit height.
    EXPECT_LE(view->caretRect(int(view->text().size())).bottom(), view->contentOffset().y() + 60);
}

TEST_F(TextEntryTest, KeyboardNotificationsFollowTheFirstResponder)
{
    auto first = addField({10, 10, 300, 31});
    auto second = addField({10, 50, 300, 31});
    // The observers are registered under this owner, so they can all be removed at the end, before
    // the locals their lambdas capture go away.
    auto owner = std::make_shared<int>();
    QStringList heard;
    std::vector<QRectF> frames;
    auto& center = base::NotificationCenter::defaultCenter();
    for (const QString& name : {kit::Keyboard::willShowNotification(), kit::Keyboard::didShowNotification(),
                                kit::Keyboard::willHideNotification(), kit::Keyboard::didHideNotification()}) {
        center.addObserver(owner, name, nullptr, [&, name](const base::Notification& n) {
            heard << name;
            log->events << name;
            frames.push_back(kit::Keyboard::frameEnd(n));
        });
    }
    // The keyboard's end frames: 216 high at the bottom of the 480-high window when shown, and
    // just below it when hidden.
    const QRectF up(0, 480 - 216, 320, 216), down(0, 480, 320, 216);

    window->tap({100, 25});
    // didBegin comes before KeyboardWillShow, so the field is already editing when observers hear.
    EXPECT_EQ(log->events, (QStringList{"didBegin", "KeyboardWillShow"}));   // the field has begun when it hears
    EXPECT_TRUE(window->isKeyboardShown());
    advance(kit::Keyboard::animationDuration());
    // Moving to the second field raises one more WillShow, with no hide in between.
    window->tap({100, 65});   // to the other field: the keyboard stays, announced again for the new field
    // first is no longer editing, so removing it raises nothing.
    first->removeFromSuperview();
    window->tap({100, 300});  // a tap elsewhere leaves the field in charge
    EXPECT_TRUE(second->isFirstResponder());
    second->resignFirstResponder();
    advance(kit::Keyboard::animationDuration());
    // DidShow arrives only after the first animation's wait, and DidHide only after the last.
    EXPECT_EQ(heard, (QStringList{"KeyboardWillShow", "KeyboardDidShow", "KeyboardWillShow", "KeyboardWillHide",
                                  "KeyboardDidHide"}));
    EXPECT_EQ(frames, (std::vector<QRectF>{up, up, up, down, down}));
    EXPECT_FALSE(window->isKeyboardShown());

    // A field taken out of the window while editing ends its editing and takes the keyboard with it.
    heard.clear();
    log->events.clear();
    ASSERT_TRUE(second->becomeFirstResponder());
    second->removeFromSuperview();
    // Removal ends editing (didEnd) and then hides the keyboard (WillHide), with no wait in
    // between.
    EXPECT_EQ(log->events, (QStringList{"didBegin", "KeyboardWillShow", "didEnd", "KeyboardWillHide"}));

    // A field whose delegate refuses to begin stays out, and so does the keyboard.
    log->allowBegin = false;
    window->addSubview(second);
    window->tap({100, 65});
    EXPECT_FALSE(second->isFirstResponder());
    EXPECT_FALSE(window->isKeyboardShown());
    center.removeObserversOwnedBy(owner.get());
}

TEST_F(TextEntryTest, AnAccessoryBarRidesOnTheKeyboardOfTheFieldThatOwnsIt)
{
    auto withBar = addField({10, 10, 300, 31});
    auto plain = addField({10, 50, 300, 31});
    auto bar = kit::View::make({0, 0, 100, 44});
    auto button = kit::Button::make({250, 6, 60, 32});
    int taps = 0;
    button->addAction(kit::ControlEvent::TouchUpInside, [&](kit::Control&) { ++taps; });
    bar->addSubview(button);
    withBar->setInputAccessoryView(bar);
    auto owner = std::make_shared<int>();
    std::vector<QRectF> frames;
    base::NotificationCenter::defaultCenter().addObserver(owner, kit::Keyboard::willShowNotification(), nullptr,
        [&](const base::Notification& n) { frames.push_back(kit::Keyboard::frameEnd(n)); });

    window->tap({100, 25});
    advance(kit::Keyboard::animationDuration());
    const QRectF keys = window->keyboardFrame();
    EXPECT_EQ(window->convertRectFromView(bar->bounds(), bar.get()), QRectF(0, keys.top() - 44, 320, 44))
        << "the bar spans the window right on top of the keys";
    window->tap({280, keys.top() - 22});
    EXPECT_EQ(taps, 1) << "a tap on the bar reaches its button";
    EXPECT_TRUE(withBar->isFirstResponder());

    window->tap({100, 65});
    advance(kit::Keyboard::animationDuration());
    EXPECT_EQ(bar->superview(), nullptr) << "a field without a bar takes the keyboard without it";
    EXPECT_EQ(frames, (std::vector<QRectF>{keys.adjusted(0, -44, 0, 0), keys}))
        << "the notifications count the bar as part of the keyboard";
    base::NotificationCenter::defaultCenter().removeObserversOwnedBy(owner.get());
}

TEST_F(TextEntryTest, TheClearButtonEmptiesTheFieldOnlyWhereItsModeShowsIt)
{
    struct Case {
        TextField::ViewMode mode;
        bool editing;
        bool shows;
    };
    // Each mode is tried both editing and not editing. shows says whether a clear button appears
    // and empties the field.
    const Case cases[] = {
        {TextField::ViewMode::Never, true, false},        {TextField::ViewMode::Always, false, true},
        {TextField::ViewMode::WhileEditing, true, true},  {TextField::ViewMode::WhileEditing, false, false},
        {TextField::ViewMode::UnlessEditing, false, true}, {TextField::ViewMode::UnlessEditing, true, false},
    };
    for (const Case& c : cases) {
        // Each case gets a new field in the same frame and removes it at the end, so one tap point
        // serves them all.
        auto field = addField({10, 10, 300, 31});
        field->setClearButtonMode(c.mode);
        field->setText("tumblr.example");
        int changes = 0;
        field->addAction(kit::ControlEvent::EditingChanged, [&](kit::Control&) { ++changes; });
        if (c.editing) {
            ASSERT_TRUE(field->becomeFirstResponder());
        }
        EXPECT_EQ(!field->clearButtonRect().isEmpty(), c.shows) << int(c.mode) << c.editing;
        window->tap({300, 25});   // the right end of the field
        EXPECT_EQ(field->text().isEmpty(), c.shows) << int(c.mode) << c.editing;
        // Clearing fires EditingChanged exactly once, and a tap where no button shows changes
        // nothing.
        EXPECT_EQ(changes, c.shows ? 1 : 0);
        if (c.shows) {
            EXPECT_TRUE(field->isFirstResponder()) << "a cleared field takes the keyboard";
            EXPECT_TRUE(field->clearButtonRect().isEmpty()) << "nothing left to clear";
        }
        field->resignFirstResponder();
        field->removeFromSuperview();
    }
}

TEST_F(TextEntryTest, ASearchBarTellsItsDelegateWhatTheUserDoesInIt)
{
    // This local log shadows the fixture's. Its cancel handler resigns the bar, which is what
    // makes "end" come last.
    struct Log final : kit::SearchBarDelegate {
        QStringList events;
        void searchBarTextDidBeginEditing(kit::SearchBar&) override { events << "begin"; }
        void searchBarTextDidEndEditing(kit::SearchBar&) override { events << "end"; }
        void textDidChange(kit::SearchBar&, const QString& text) override { events << "text " + text; }
        void searchBarSearchButtonClicked(kit::SearchBar&) override { events << "search"; }
        void searchBarCancelButtonClicked(kit::SearchBar& bar) override
        {
            events << "cancel";
            bar.resignFirstResponder();
        }
    };
    auto log = std::make_shared<Log>();
    auto bar = kit::SearchBar::make();
    bar->setDelegate(log);
    window->addSubview(bar);
    window->layoutIfNeeded();
    // While Cancel is hidden, it is either out of the window or does not take input.
    EXPECT_FALSE(bar->cancelButton().window() && bar->cancelButton().isUserInteractionEnabled())
        << "a hidden Cancel takes no tap";
    window->tap({100, 22});
    type("ab");
    key(Qt::Key_Return);
    bar->setShowsCancelButton(true);
    window->layoutIfNeeded();
    const QRectF clear = bar->searchField().clearButtonRect();
    ASSERT_FALSE(clear.isEmpty());
    // Tapping the clear button yields "text " with an empty text, after the Return that reported
    // "search".
    window->tap(bar->searchField().convertRectToView(clear, nullptr).center());
    window->tap(bar->cancelButton().convertPointToView(bar->cancelButton().bounds().center(), nullptr));
    EXPECT_EQ(log->events, (QStringList{"begin", "text a", "text ab", "search", "text ", "cancel", "end"}));
}
