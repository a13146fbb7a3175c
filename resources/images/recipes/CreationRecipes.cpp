#include "resources/images/recipes/ImageRecipes.h"

#include "platform/kit/Fonts.h"

#include <QPainterPath>

// The record screen's images: the bottom bar, the hold-to-record button, the camera buttons and the focus marks.
namespace {

const QColor accent(255, 125, 30);
const QColor accentDark(214, 96, 14);
const QColor ink(30, 30, 32);

ImageRecipe bottomBar(const QString& name, QSizeF size)
{
    return {name, size, [](QPainter& p, const QRectF& r) {
        QLinearGradient gradient(r.topLeft(), r.bottomLeft());
        gradient.setColorAt(0, QColor(46, 46, 48));
        gradient.setColorAt(1, ink);
        p.fillRect(r, gradient);
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), QColor(80, 80, 84));
    }};
}

ImageRecipe recordButton(const QString& name, QSizeF size, bool pressed)
{
    return {name, size, [pressed](QPainter& p, const QRectF& r) {
        const QRectF face = r.adjusted(2, 2, -2, -2);
        const double radius = face.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(pressed ? accentDark : QColor(58, 58, 62));
        p.drawRoundedRect(face, radius, radius);
        p.setBrush(pressed ? accent : QColor(72, 72, 76));
        p.drawRoundedRect(face.adjusted(0, 0, 0, -3), radius, radius);
        const double dot = face.height() * 0.28;
        p.setBrush(pressed ? Qt::white : QColor(230, 60, 50));
        p.drawEllipse(QRectF(face.left() + face.height() * 0.22, face.center().y() - dot / 2 - 1.5, dot * 0.8, dot * 0.8));
    }};
}

// A round dark plate with a glyph on it.
ImageRecipe roundIcon(const QString& name, std::function<void(QPainter&, const QRectF&)> glyph, bool active = false)
{
    return {name, {42, 42}, [glyph, active](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawEllipse(r.adjusted(2, 2, -2, -2));
        p.setPen(QPen(active ? accent : Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        glyph(p, r.adjusted(11, 11, -11, -11));
    }};
}

void flash(QPainter& p, const QRectF& r)
{
    QPainterPath bolt;
    bolt.moveTo(r.left() + r.width() * 0.6, r.top());
    bolt.lineTo(r.left() + r.width() * 0.2, r.center().y() + 1);
    bolt.lineTo(r.center().x(), r.center().y() + 1);
    bolt.lineTo(r.left() + r.width() * 0.4, r.bottom());
    bolt.lineTo(r.left() + r.width() * 0.8, r.center().y() - 1);
    bolt.lineTo(r.center().x(), r.center().y() - 1);
    bolt.closeSubpath();
    p.drawPath(bolt);
}

void flip(QPainter& p, const QRectF& r)
{
    const QRectF body = r.adjusted(0, 4, 0, -2);
    p.drawRoundedRect(body, 3, 3);
    p.drawEllipse(QRectF(body.center().x() - 4, body.center().y() - 4, 8, 8));
    p.drawLine(QPointF(body.center().x() - 4, body.top()), QPointF(body.center().x() - 2, body.top() - 3));
    p.drawLine(QPointF(body.center().x() + 4, body.top()), QPointF(body.center().x() + 2, body.top() - 3));
}

void film(QPainter& p, const QRectF& r)
{
    p.drawRect(r.adjusted(0, 2, 0, -2));
    for (int i = 0; i < 3; ++i)
        p.drawPoint(QPointF(r.left() + 3 + i * (r.width() - 6) / 2, r.top() + 4.5));
    p.drawLine(QPointF(r.center().x() - 3, r.center().y() + 2), QPointF(r.center().x() + 3, r.center().y() + 2));
    p.drawLine(QPointF(r.center().x(), r.center().y() - 1), QPointF(r.center().x(), r.center().y() + 5));
}

void trash(QPainter& p, const QRectF& r)
{
    p.drawLine(QPointF(r.left(), r.top() + 3), QPointF(r.right(), r.top() + 3));
    p.drawLine(QPointF(r.center().x() - 3, r.top()), QPointF(r.center().x() + 3, r.top()));
    QPainterPath can;
    can.moveTo(r.left() + 2, r.top() + 5);
    can.lineTo(r.left() + 4, r.bottom());
    can.lineTo(r.right() - 4, r.bottom());
    can.lineTo(r.right() - 2, r.top() + 5);
    p.drawPath(can);
}

ImageRecipe marker(const QString& name, bool exposure)
{
    return {name, {70, 70}, [exposure](QPainter& p, const QRectF& r) {
        p.setPen(QPen(exposure ? QColor(255, 220, 60) : accent, 2));
        p.setBrush(Qt::NoBrush);
        if (exposure) {
            p.drawEllipse(r.adjusted(20, 20, -20, -20));
            for (int i = 0; i < 8; ++i) {
                p.save();
                p.translate(r.center());
                p.rotate(i * 45);
                p.drawLine(QPointF(0, -18), QPointF(0, -24));
                p.restore();
            }
        } else {
            p.drawRect(r.adjusted(6, 6, -6, -6));
        }
    }};
}

}

void appendCreationRecipes(std::vector<ImageRecipe>& r)
{
    r.push_back(bottomBar(QStringLiteral("DazudazUdiviz/Camera/BottomBar.png"), {320, 141}));
    r.push_back(bottomBar(QStringLiteral("DazudazUdiviz/Camera/SmallerScreen/BottomBar1.png"), {320, 53}));
    r.push_back(recordButton(QStringLiteral("DazudazUdiviz/Camera/BtnRecordHold.png"), {300, 80}, false));
    r.push_back(recordButton(QStringLiteral("DazudazUdiviz/Camera/BtnRecordPress.png"), {300, 80}, true));
    r.push_back(recordButton(QStringLiteral("DazudazUdiviz/Camera/SmallerScreen/BtnRecordHold.png"), {200, 55}, false));
    r.push_back(recordButton(QStringLiteral("DazudazUdiviz/Camera/SmallerScreen/BtnRecordPress.png"), {200, 55}, true));
    r.push_back(roundIcon(QStringLiteral("DazudazUdiviz/Camera/IconFlash.png"), flash));
    r.push_back(roundIcon(QStringLiteral("DazudazUdiviz/Camera/IconFlashActive.png"), flash, true));
    r.push_back(roundIcon(QStringLiteral("DazudazUdiviz/Camera/IconFlipCamera.png"), flip));
    r.push_back(roundIcon(QStringLiteral("CaptureAssets/BtnImport.png"), film));
    r.push_back(roundIcon(QStringLiteral("ButtonTrash.png"), trash));
    r.push_back(marker(QStringLiteral("DazudazUdiviz/Camera/IconFocus.png"), false));
    r.push_back(marker(QStringLiteral("DazudazUdiviz/Camera/IconExposure.png"), true));
}
