#pragma once

#include "platform/kit/View.h"

// The base of the app's own alerts: a full-screen view over the key window that fades in while shrinking from
// a slight zoom and fades out when dismissed. While either animation runs `animating` is set, and subclasses
// ignore their buttons meanwhile.
class BaseAlertView : public kit::View {
public:
    static constexpr double showDuration = 0.5;
    static constexpr double dismissDuration = 0.3;

    void show();
    void dismiss();

    bool animating() const { return m_animating; }
    void setAnimating(bool animating) { m_animating = animating; }

protected:
    BaseAlertView() : kit::View(QRectF()) {}

private:
    bool m_animating = false;
};
