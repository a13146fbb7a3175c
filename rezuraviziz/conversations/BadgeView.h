#pragma once

#include "platform/kit/View.h"

#include <QColor>
#include <QString>

#include <memory>

// A round count or dot: a text on a filled disc, scaled as a whole.
class BadgeView final : public kit::View {
public:
    static std::shared_ptr<BadgeView> make(const QString& text, const QColor& textColor, const QColor& insetColor, double scale);

    const QString& text() const { return m_text; }

protected:
    void draw(QPainter& painter, const QRectF& rect) override;

private:
    explicit BadgeView(const QRectF& frame) : kit::View(frame) {}

    QString m_text;
    QColor m_textColor;
    QColor m_insetColor;
    double m_scale = 1;
};
