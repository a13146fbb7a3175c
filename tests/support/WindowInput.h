#pragma once

#include "platform/kit/BarButtonItem.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"
#include "tests/support/Tap.h"

#include <QKeyEvent>
#include <QString>

#include <functional>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

// Places on the window, as a failed check shows them.
inline void PrintTo(const QPointF& point, std::ostream* os)
{
    *os << "(" << point.x() << ", " << point.y() << ")";
}
inline void PrintTo(const QRectF& rect, std::ostream* os)
{
    *os << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << " x " << rect.height();
}

// A person's input through the window a view lies in, as the window's event path delivers it: touches go to what
// lies on top at the place (a covered, hidden or unwired control never hears of them), keys and text to the first
// responder. A view in no window fails the test: nobody can reach it.

// The window view lies in. A screen just shown joins its window when the window next lays out, so the key window
// is laid out first when view lies in none yet.
inline kit::Window* windowOf(const kit::View& view)
{
    if (!view.window()) {
        if (auto key = kit::Window::keyWindow())
            key->layoutIfNeeded();
    }
    return view.window();
}

// A finger's tap on the middle of view; fails the test when something else lies on top there.
inline void tapInWindow(const kit::View& view)
{
    tapCentreOf(view);
}

// A tap on what a navigation bar shows for item: the item's own view, or else the button bar made for it.
inline void tapBarItemInWindow(const std::shared_ptr<kit::BarButtonItem>& item, const kit::NavigationBar* bar = nullptr)
{
    ASSERT_TRUE(item) << "no such bar button";
    ASSERT_TRUE(item->customView() || bar) << "a plain bar button needs the bar that shows it";
    const auto shown = item->customView() ? item->customView() : item->view(bar->tintColor());
    tapInWindow(*shown);
}

// A tap on Back in the bar of navigation; fails the test when the bar shows none.
inline void tapBackInWindow(kit::NavigationController& navigation)
{
    if (const auto key = kit::Window::keyWindow())
        key->layoutIfNeeded();
    const auto back = navigation.navigationBar().backButton();
    ASSERT_TRUE(back) << "the bar shows no back button";
    tapInWindow(*back);
}

// A tap on a table's row, scrolled into sight first as a finger would: on its middle, or at inRow (in the row's own
// coordinates, its top left the origin). Fails the test when the row shows no cell or the finger lands on something
// other than that cell or a view inside it.
inline void tapRowInWindow(kit::TableView& table, const kit::IndexPath& path, std::optional<QPointF> inRow = std::nullopt)
{
    kit::Window* window = windowOf(table);
    ASSERT_TRUE(window) << "the table lies in no window";
    table.scrollToRowAtIndexPath(path, kit::TableView::ScrollPosition::None, false);
    window->layoutIfNeeded();
    const auto cell = table.cellForRowAtIndexPath(path);
    ASSERT_TRUE(cell) << "row " << path.row << " of section " << path.section << " shows no cell";
    const QRectF row = table.rectForRowAtIndexPath(path);
    const QPointF at = inRow ? row.topLeft() + *inRow : row.center();
    tapInside(*cell, cell->convertPointFromView(at, &table));
}

// A finger that goes down at from on view (its own coordinates; the test fails when something else lies there),
// moves by the given distance in even steps over the given seconds of the test's clock (advance moves it), and
// lifts there.
inline void dragInWindow(const kit::View& view, const QPointF& from, const QPointF& by,
                         const std::function<void(double)>& advance, double seconds, int steps)
{
    const QPointF start = fingerDownOn(view, from, 0);
    kit::Window* window = view.window();
    if (!window)
        return;
    for (int i = 1; i <= steps; ++i) {
        advance(seconds / steps);
        window->touchMoved(0, start + by * (double(i) / steps));
    }
    window->touchEnded(0, start + by);
}

// A list scrolled to its end as a person does at the end of a list: the wheel turned over it as far as it goes, then
// a finger that drags it on past its end and lets go; returns once the list has sprung back and stands still, laid
// out and painted.
inline void dragToTheEnd(kit::ScrollView& list, const std::function<void(double)>& advance)
{
    kit::Window* window = windowOf(list);
    ASSERT_TRUE(window) << "the list lies in no window";
    window->scrollWheel(list.convertPointToView(list.bounds().center(), window), {0, 1e6});
    advance(kit::ScrollView::wheelPause + 0.5);
    dragInWindow(list, list.bounds().center(), QPointF(0, -150), advance, 0.3, 10);
    advance(2);
    window->layoutIfNeeded();
    window->render();
}

// A list dragged to its end by a thumb low on the screen: the finger goes down on the list 10 points above bottom (a
// window y: the screen's bottom, or the top of a bar over it; the test fails when something else lies there, as
// below a list that stops short of its screen), drags it up by 300 points and lets go; returns once the list has
// sprung back and stands still, laid out and painted.
inline void dragUpFromLowOnScreen(kit::ScrollView& list, double bottom, const std::function<void(double)>& advance)
{
    kit::Window* window = windowOf(list);
    ASSERT_TRUE(window) << "the list lies in no window";
    const double x = list.convertPointToView(list.bounds().center(), nullptr).x();
    dragInWindow(list, list.convertPointFromView(QPointF(x, bottom - 10), nullptr), QPointF(0, -300), advance, 0.3, 10);
    advance(2);
    window->layoutIfNeeded();
    window->render();
}

// A key pressed while the first responder has the keys.
inline void pressKeyInWindow(kit::Window& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                             const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    window.sendKey(event);
}

// Taps a text field or view and types text in place of what it held: all of it selected, then the text as typed
// (an empty text erases it).
inline void typeInWindow(kit::View& input, const QString& text)
{
    ASSERT_NO_FATAL_FAILURE(tapInWindow(input));
    kit::Window& window = *windowOf(input);
    ASSERT_EQ(window.firstResponder(), &input) << "the tap did not give the input the keys";
    pressKeyInWindow(window, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        pressKeyInWindow(window, Qt::Key_Backspace);
    else
        window.insertText(text);
}
