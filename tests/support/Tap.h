#pragma once

#include "platform/kit/Alert.h"
#include "platform/kit/AttributedLabel.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/Window.h"
#include "tests/support/RecordingAlertPresenter.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

// The class of view as a reader knows it ("kit::Button"), for a failure message.
inline std::string viewClassName(const kit::View& view)
{
    const char* mangled = typeid(view).name();
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

// Whether a finger at point of window (window coordinates) lands on intended or on a view inside it; when it does
// not, the message names what lies there instead.
inline ::testing::AssertionResult fingerLandsOn(kit::Window& window, const QPointF& point, const kit::View& intended)
{
    window.layoutIfNeeded();
    const auto hit = window.hitTest(point);
    if (hit && (hit.get() == &intended || hit->isDescendantOf(&intended)))
        return ::testing::AssertionSuccess();
    // What lies there, and the views it lies in up to the window.
    std::string under = !hit ? "nothing" : hit.get() == &window ? "the window itself" : "";
    for (const kit::View* view = hit.get(); view && view != &window; view = view->superview()) {
        if (view != hit.get())
            under += " in ";
        under += viewClassName(*view);
        if (const auto* label = dynamic_cast<const kit::Label*>(view))
            under += " \"" + label->text().toStdString() + "\"";
        else if (const auto* button = dynamic_cast<const kit::Button*>(view))
            under += " \"" + button->currentTitle().toStdString() + "\"";
    }
    return ::testing::AssertionFailure() << "a finger at (" << point.x() << ", " << point.y() << ") meant for a "
                                         << viewClassName(intended) << " lands on " << under;
}

// The window view is shown in, for a finger: a screen just shown joins its window when the key window next lays
// out, so that is laid out first. Fails the test when the view is in no window (nobody can reach it).
inline kit::Window* windowForFinger(const kit::View& view)
{
    if (const auto key = kit::Window::keyWindow())
        key->layoutIfNeeded();
    kit::Window* window = view.window();
    EXPECT_TRUE(window) << "the " << viewClassName(view) << " to touch is in no window";
    if (window)
        window->layoutIfNeeded();
    return window;
}

// A finger down and up at point of view (its own coordinates), through the touch path of the window that shows
// it, as a user taps what they see. Fails the test when the view is in no window or when what stands under that
// point is not the view or something inside it (the view is hidden, covered or outside what its superviews show).
inline void tapInside(const kit::View& view, const QPointF& point)
{
    kit::Window* window = windowForFinger(view);
    if (!window)
        return;
    const QPointF at = view.convertPointToView(point, window);
    EXPECT_TRUE(fingerLandsOn(*window, at, view));
    window->tap(at);
}

// A tap at a place of the window the test knows from the screen's layout (window coordinates), meant for intended;
// fails the test when something other than intended, or a view inside it, lies there.
inline void tapWindowPoint(const QPointF& point, const kit::View& intended)
{
    if (kit::Window* window = windowForFinger(intended))
        tapInside(intended, intended.convertPointFromView(point, window));
}

// A tap on the centre of view.
inline void tapCentreOf(const kit::View& view)
{
    tapInside(view, view.bounds().center());
}

// Puts finger id down at point of view (its own coordinates) to begin a drag or a press there; fails the test
// when something else lies under the finger. Returns where it went down in the window, for the moves that follow.
inline QPointF fingerDownOn(const kit::View& view, const QPointF& point, int id = 1)
{
    kit::Window* window = windowForFinger(view);
    if (!window)
        return {};
    const QPointF at = view.convertPointToView(point, window);
    EXPECT_TRUE(fingerLandsOn(*window, at, view));
    window->touchBegan(id, at);
    return at;
}

// The topmost shown button titled title at or under view (the last one drawn), or nullptr.
inline std::shared_ptr<kit::Button> topButtonTitled(kit::View& view, const QString& title)
{
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if ((*it)->isHidden())
            continue;
        if (auto found = topButtonTitled(**it, title))
            return found;
        if (auto button = std::dynamic_pointer_cast<kit::Button>(*it); button && button->currentTitle() == title)
            return button;
    }
    return nullptr;
}

// Taps the topmost button titled title in the window.
inline void tapButtonTitled(kit::Window& window, const QString& title)
{
    const auto button = topButtonTitled(window, title);
    ASSERT_TRUE(button) << "no button \"" << title.toStdString() << "\" on the screen";
    tapCentreOf(*button);
}

namespace tapdetail {

inline void collectShown(kit::View& view, QStringList& titles, QStringList& texts,
                         std::vector<std::shared_ptr<kit::Button>>& buttons)
{
    for (const auto& subview : view.subviews()) {
        if (subview->isHidden())
            continue;
        if (auto button = std::dynamic_pointer_cast<kit::Button>(subview)) {
            titles << button->currentTitle();
            buttons.push_back(button);
            continue;
        }
        if (const auto* label = dynamic_cast<const kit::Label*>(subview.get()))
            texts << label->text();
        collectShown(*subview, titles, texts, buttons);
    }
}

// The button that answers alert with index in cover, a view the window shows alerts in (a test presenter's
// RecordedAlertView, or the standard presenter's cover: its title and one button per index, titled as the
// alert's), or nullptr when cover shows another alert.
inline std::shared_ptr<kit::Button> alertButtonIn(kit::View& cover, const kit::Alert& alert, int index)
{
    if (auto* recorded = dynamic_cast<RecordedAlertView*>(&cover))
        return recorded->shows(alert) ? recorded->buttonAtIndex(index) : nullptr;
    QStringList titles, texts;
    std::vector<std::shared_ptr<kit::Button>> buttons;
    collectShown(cover, titles, texts, buttons);
    QStringList wanted;
    for (int i = 0; i < alert.numberOfButtons(); ++i)
        wanted << alert.buttonTitleAtIndex(i);
    QStringList sortedTitles = titles, sortedWanted = wanted;
    sortedTitles.sort();
    sortedWanted.sort();
    if (sortedTitles != sortedWanted || (!alert.title().isEmpty() && !texts.contains(alert.title())))
        return nullptr;
    // Of buttons titled alike, the one whose rank among them is that of index among the alert's.
    const QString title = alert.buttonTitleAtIndex(index);
    const int nth = int(std::count(wanted.begin(), wanted.begin() + index, title));
    for (size_t i = 0, seen = 0; i < buttons.size(); ++i) {
        if (titles[int(i)] == title && int(seen++) == nth)
            return buttons[i];
    }
    return nullptr;
}

}

// Taps the button at index of an alert or action sheet where the window it shows over draws it. Fails the test
// when no cover in the key window shows that alert with that button, when something else lies on top of the
// button, or when the tap does not answer the alert (it is still up after it).
inline void tapAlertButton(const kit::Alert& alert, int index)
{
    ASSERT_TRUE(alert.isVisible()) << "the alert \"" << alert.title().toStdString() << "\" is not up";
    ASSERT_TRUE(index >= 0 && index < alert.numberOfButtons()) << "the alert has no button " << index;
    const auto window = kit::Window::keyWindow();
    ASSERT_TRUE(window);
    window->layoutIfNeeded();
    std::shared_ptr<kit::Button> button;
    const auto& covers = window->subviews();
    for (auto it = covers.rbegin(); it != covers.rend() && !button; ++it)
        button = tapdetail::alertButtonIn(**it, alert, index);
    if (!button) {
        ADD_FAILURE() << "no alert on the screen shows \"" << alert.title().toStdString() << "\" with its button \""
                      << alert.buttonTitleAtIndex(index).toStdString() << "\"";
        return;
    }
    // The answered alert may lose its last owner to the tap: it is held here until it has been looked at.
    const std::shared_ptr<const kit::Alert> held = alert.weak_from_this().lock();
    const std::string buttonTitle = alert.buttonTitleAtIndex(index).toStdString();
    tapCentreOf(*button);
    EXPECT_FALSE(held && held->isVisible()) << "the tap on \"" << buttonTitle << "\" did not answer the alert";
}

// Answers each alert still up on alerts as a user who only wants them gone: its declining button (or its only
// one) is tapped, the one on top first.
inline void tapAwayAlerts(const RecordingAlertPresenter& alerts)
{
    while (const auto alert = alerts.last()) {
        const int decline = alert->numberOfButtons() == 1 ? 0 : alert->declineButtonIndex();
        ASSERT_GE(decline, 0) << "the alert \"" << alert->title().toStdString() << "\" has no button that declines";
        ASSERT_NO_FATAL_FAILURE(tapAlertButton(*alert, decline));
        ASSERT_NE(alerts.last(), alert);
    }
}

// Where a label draws its link to url, in its own coordinates: the middle of the link's first line there, found by
// asking the label which link lies under each point. Empty when the label draws no such link.
inline std::optional<QPointF> linkPoint(const kit::AttributedLabel& label, const QUrl& url)
{
    const QRectF area = label.bounds();
    for (double y = area.top() + 1; y < area.bottom(); y += 2) {
        double first = -1, last = -1;
        for (double x = area.left() + 1; x < area.right(); x += 1) {
            const auto link = label.linkAtPoint(QPointF(x, y));
            const bool on = link && link->url == url;
            if (on && first < 0)
                first = x;
            if (on)
                last = x;
            else if (first >= 0)
                break;
        }
        if (first >= 0)
            return QPointF((first + last) / 2, y);
    }
    return std::nullopt;
}

// Taps a label's link to url where the label draws it, through the window. Fails the test when the label draws
// no such link (the middle of its run is on it), or when what lies under the finger there is not the label.
inline void tapLink(const kit::AttributedLabel& label, const QUrl& url)
{
    if (!windowForFinger(label))
        return;
    const auto point = linkPoint(label, url);
    ASSERT_TRUE(point) << "no link to " << url.toString().toStdString() << " is drawn in \"" << label.text().toStdString() << "\"";
    const auto link = label.linkAtPoint(*point);
    EXPECT_TRUE(link && link->url == url) << "the middle of the link to " << url.toString().toStdString() << " is not on it";
    tapInside(label, *point);
}
