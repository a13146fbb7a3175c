#pragma once

#include "platform/kit/Alert.h"
#include "platform/kit/AttributedLabel.h"
#include "platform/kit/Button.h"
#include "platform/kit/Window.h"

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include <memory>
#include <typeinfo>

// A finger down and up at the centre of view, through the touch path of the window that shows it, as a user taps
// what they see. Fails the test when the view is in no window or when what stands under that point is not the view
// or something inside it (the view is hidden, covered or outside what its superviews show).
inline void tapCentreOf(const kit::View& view)
{
    if (const auto key = kit::Window::keyWindow())
        key->layoutIfNeeded();   // what is on screen has been laid out
    kit::Window* window = view.window();
    ASSERT_TRUE(window) << "the view to tap is in no window";
    window->layoutIfNeeded();
    const QPointF point = view.convertPointToView(view.bounds().center(), window);
    const auto hit = window->hitTest(point);
    const char* under = "nothing";
    if (hit) {
        const kit::View& hitView = *hit;
        under = typeid(hitView).name();
    }
    EXPECT_TRUE(hit && (hit.get() == &view || hit->isDescendantOf(&view)))
        << "a tap at (" << point.x() << ", " << point.y() << ") on a " << typeid(view).name() << " lands on " << under;
    window->tap(point);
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

// Taps the button at index of an alert or action sheet on the screen of the key window, as its title shows it.
inline void tapAlertButton(const kit::Alert& alert, int index)
{
    const auto window = kit::Window::keyWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(alert.isVisible()) << "the alert is not on the screen";
    tapButtonTitled(*window, alert.buttonTitleAtIndex(index));
}

// Taps a label's link to url where the label draws it (the middle of its first line there), through the window.
inline void tapLink(const kit::AttributedLabel& label, const QUrl& url)
{
    kit::Window* window = label.window();
    ASSERT_TRUE(window) << "the label is in no window";
    window->layoutIfNeeded();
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
        if (first >= 0) {
            window->tap(label.convertPointToView(QPointF((first + last) / 2, y), window));
            return;
        }
    }
    ADD_FAILURE() << "no link to " << url.toString().toStdString() << " is drawn in \"" << label.text().toStdString() << "\"";
}
