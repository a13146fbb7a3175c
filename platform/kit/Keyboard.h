#pragma once

#include "platform/base/NotificationCenter.h"

#include <QRectF>
#include <QString>

#include <memory>

namespace kit {

class View;

// The on-screen keyboard a phone raises for text entry. A desktop types on its own keyboard, so the window
// synthesises the keyboard's notifications (on base::NotificationCenter::defaultCenter(), without a sender)
// when a text field or text view becomes or stops being its first responder, and shows a still picture of
// a keyboard where one would be, so screens lay themselves out as they would on a phone. Will-show is posted
// each time a text input becomes first responder, will-hide once the last one leaves.
class Keyboard {
public:
    static QString willShowNotification() { return QStringLiteral("KeyboardWillShow"); }
    static QString didShowNotification() { return QStringLiteral("KeyboardDidShow"); }
    static QString willHideNotification() { return QStringLiteral("KeyboardWillHide"); }
    static QString didHideNotification() { return QStringLiteral("KeyboardDidHide"); }

    // userInfo keys: the keyboard's frame before and after (QRectF, window coordinates), the animation's
    // duration in seconds and its curve (an AnimationCurve as an int).
    static QString frameBeginKey() { return QStringLiteral("frameBegin"); }
    static QString frameEndKey() { return QStringLiteral("frameEnd"); }
    static QString animationDurationKey() { return QStringLiteral("animationDuration"); }
    static QString animationCurveKey() { return QStringLiteral("animationCurve"); }

    static QRectF frameBegin(const base::Notification& notification);
    static QRectF frameEnd(const base::Notification& notification);
    static double animationDuration(const base::Notification& notification);

    static constexpr double animationDuration() { return 0.25; }
    // Points; the "keyboardHeight" setting, 216 by default.
    static double height();

    // The picture of a keyboard the window shows.
    static std::shared_ptr<View> makeView(const QSizeF& size);
};

}
