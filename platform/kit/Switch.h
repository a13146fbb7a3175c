#pragma once

#include "platform/kit/Control.h"

namespace kit {

// An on/off control: a rounded track and a round thumb. A tap toggles it, a drag slides the thumb and the
// side it is let go on wins; a user's change sends ValueChanged, a program's does not.
class Switch : public Control {
public:
    static constexpr QSizeF defaultSize = QSizeF(51, 31);

    static std::shared_ptr<Switch> make(const QPointF& origin = {});

    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    const QColor& onTintColor() const { return m_onTint; }
    void setOnTintColor(const QColor& color);

    QSizeF sizeThatFits(const QSizeF& size) const override;
    bool gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const override;

protected:
    explicit Switch(const QRectF& frame);

    void layoutSubviews() override;
    bool beginTracking(const Touch& touch) override;
    bool continueTracking(const Touch& touch) override;
    void endTracking(const Touch& touch) override;
    void cancelTracking() override;

private:
    void place(double thumbX, bool on);
    double thumbX(bool on) const;

    bool m_on = false;
    QColor m_onTint;
    std::shared_ptr<View> m_track;
    std::shared_ptr<View> m_thumb;
    double m_startX = 0;
    double m_startThumbX = 0;
    bool m_dragged = false;
};

}
