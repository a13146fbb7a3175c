/*
 * Adds the effects editor's images to the shared recipe list. Each entry pairs an image name and a
 * size with a lambda that paints it into the rectangle it is given. The file-local helpers draw
 * the parts that more than one entry reuses or that need their own steps. Two local colours sit
 * beside the shared accent from recipes. appendEditorRecipes only pushes onto the caller's vector,
 * and imageRecipes calls it after the foundation, publishing and creation sets, so these entries
 * keep that place in the list.
 */
#include "resources/images/recipes/ImageRecipes.h"

#include "platform/kit/Fonts.h"

#include <QLinearGradient>
#include <QPainterPath>

#include <cmath>

// The effects editor's images: its buttons, bars, the trim frame and shades, the hint bubbles and the tutorial card.
namespace {

using recipes::accent;
// Dark end of the bar gradient; bar fades into it from a lighter grey at the top.
const QColor dark(28, 28, 30);
// Idle colour of the sun icon; the active one uses accent instead.
const QColor grey(150, 150, 154);

// Draws a speaker on a 110-alpha black disc inset 4 from r. Every part is placed by offset from
// r's centre, so r can sit anywhere; the shapes run from 9 left of the centre to about 15 right of
// it.
void speaker(QPainter& p, const QRectF& r, bool on)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawEllipse(r.adjusted(4, 4, -4, -4));
    const QPointF c = r.center();
    QPainterPath body;
    body.moveTo(c + QPointF(-9, -4));
    body.lineTo(c + QPointF(-4, -4));
    body.lineTo(c + QPointF(2, -10));
    body.lineTo(c + QPointF(2, 10));
    body.lineTo(c + QPointF(-4, 4));
    body.lineTo(c + QPointF(-9, 4));
    body.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    if (on) {
        // Qt arc angles are in sixteenths of a degree, so start -50° and span 100° keep only the
        // right-hand side of each ellipse, and the waves open away from the speaker. The inner
        // arc's box runs from 3 left of centre to 9 right, the outer one from 3 left to 15 right.
        p.drawArc(QRectF(c + QPointF(-3, -7), QSizeF(12, 14)), -50 * 16, 100 * 16);
        p.drawArc(QRectF(c + QPointF(-3, -11), QSizeF(18, 22)), -50 * 16, 100 * 16);
    } else {
        // A cross of two 7-wide diagonals just past the speaker's front edge at 2 right of centre.
        p.drawLine(c + QPointF(6, -5), c + QPointF(13, 5));
        p.drawLine(c + QPointF(13, -5), c + QPointF(6, 5));
    }
}

void sun(QPainter& p, const QRectF& r, const QColor& color)
{
    const QPointF c = r.center();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(c, 6, 6);
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i) {
        // Rays every 45 degrees (π/4), from radius 9.5 to 13.5, which leaves a 3.5 gap outside the
        // disc's edge at 6.
        const double a = i * M_PI / 4;
        p.drawLine(c + QPointF(std::cos(a) * 9.5, std::sin(a) * 9.5), c + QPointF(std::cos(a) * 13.5, std::sin(a) * 13.5));
    }
}

// The colours swap with the state: an accent disc with white letters, or when active a white disc
// with accent letters. The disc is inset 1 from r.
void fx(QPainter& p, const QRectF& r, bool active)
{
    p.setPen(Qt::NoPen);
    p.setBrush(active ? Qt::white : accent);
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    p.setPen(active ? accent : Qt::white);
    p.setFont(kit::Fonts::font(kit::FontWeight::Bold, 15));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("FX"));
}

// A white speech bubble over `body` with its tail pointing to `tip`.
void bubble(QPainter& p, const QRectF& body, QPointF tip, double tailX)
{
    QPainterPath path;
    path.addRoundedRect(body, 6, 6);
    QPainterPath tail;
    // The tail's base sits on whichever body edge faces the tip, 1 inside it, so the triangle
    // overlaps the rounded rect and the union has no seam.
    const double y = tip.y() < body.top() ? body.top() + 1 : body.bottom() - 1;
    tail.moveTo(tailX - 7, y);
    tail.lineTo(tip);
    tail.lineTo(tailX + 7, y);
    tail.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    // The shadow is drawn first: the same outline moved 1 down in 50-alpha black. The white shape
    // on top then leaves a 1-point shadow below the body and the tail.
    p.drawPath(path.united(tail).translated(0, 1));
    p.setBrush(Qt::white);
    p.drawPath(path.united(tail));
}

void bar(QPainter& p, const QRectF& r)
{
    // Vertical gradient, lighter at the top and dark at the bottom, with a 1-high highlight line
    // along the top edge.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(52, 52, 56));
    g.setColorAt(1, dark);
    p.fillRect(r, g);
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), QColor(80, 80, 84));
}

}

void appendEditorRecipes(std::vector<ImageRecipe>& r)
{
    r.push_back({QStringLiteral("SoundAssets/BtnSoundOn.png"), {44, 44}, [](QPainter& p, const QRectF& b) { speaker(p, b, true); }});
    r.push_back({QStringLiteral("SoundAssets/BtnSoundOff.png"), {44, 44}, [](QPainter& p, const QRectF& b) { speaker(p, b, false); }});
    r.push_back({QStringLiteral("DazudazUdiviz/Toolbar/IconSun.png"), {44, 44}, [](QPainter& p, const QRectF& b) { sun(p, b, grey); }});
    r.push_back({QStringLiteral("DazudazUdiviz/Toolbar/IconSunActive.png"), {44, 44}, [](QPainter& p, const QRectF& b) { sun(p, b, accent); }});
    r.push_back({QStringLiteral("DazudazUdiviz/Toolbar/BtnFX.png"), {44, 44}, [](QPainter& p, const QRectF& b) { fx(p, b, false); }});
    r.push_back({QStringLiteral("DazudazUdiviz/Toolbar/BtnFXActive.png"), {44, 44}, [](QPainter& p, const QRectF& b) { fx(p, b, true); }});
    r.push_back({QStringLiteral("DazudazUdiviz/Toolbar/EditToolsShadow.png"), {20, 66}, [](QPainter& p, const QRectF& b) {
        // Transparent at the top, 150-alpha black at the bottom.
        QLinearGradient g(b.topLeft(), b.bottomLeft());
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, 150));
        p.fillRect(b, g);
    }});
    r.push_back({QStringLiteral("DazudazUdiviz/Camera/SmallerScreen/BottomBar2.png"), {20, 49},
                 [](QPainter& p, const QRectF& b) { bar(p, b); }});
    // The trim frame: an orange outline with a grip at each end; the caps keep the grips, the middle stretches.
    r.push_back({QStringLiteral("DazudazUdiviz/Trim/TrimOrange.png"), {24, 56}, [](QPainter& p, const QRectF& b) {
        // A 3-wide pen on a rect inset 1.5 keeps the whole stroke inside the image, because 1.5 is
        // half the pen width.
        p.setPen(QPen(accent, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(b.adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        // Solid grips 9 wide at each end. In the 24-wide image they cover 0 to 9 and 15 to 24,
        // which leaves 6 points of plain outline between them.
        p.drawRoundedRect(QRectF(b.left(), b.top(), 9, b.height()), 4, 4);
        p.drawRoundedRect(QRectF(b.right() - 9, b.top(), 9, b.height()), 4, 4);
        p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(b.left() + 4.5, b.center().y() - 8), QPointF(b.left() + 4.5, b.center().y() + 8));
        p.drawLine(QPointF(b.right() - 4.5, b.center().y() - 8), QPointF(b.right() - 4.5, b.center().y() + 8));
    }});
    // The speed slider: a grooved trail that stretches between its round ends, and a white knob with an orange
    // centre, a point of shadow under it.
    r.push_back({QStringLiteral("DazudazUdiviz/Toolbar/Speed/SpeedTrail.png"), {16, 8}, [](QPainter& p, const QRectF& b) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(10, 10, 12));
        // Radius 4 is half the 8 height, so the ends are full semicircles. The lighter inner
        // groove is inset 1 with radius 3 to match.
        p.drawRoundedRect(b, 4, 4);
        p.setBrush(QColor(70, 70, 74));
        p.drawRoundedRect(b.adjusted(1, 1, -1, -1), 3, 3);
        p.setBrush(accent);
        p.drawRoundedRect(QRectF(b.left() + 2, b.center().y() - 1, b.width() - 4, 2), 1, 1);
    }});
    r.push_back({QStringLiteral("DazudazUdiviz/Toolbar/Speed/SpeedHandle.png"), {32, 32}, [](QPainter& p, const QRectF& b) {
        // The knob is 26 by 26: 3 in at the sides, 2 from the top and 4 from the bottom. The extra
        // room below holds its shadow, which is drawn 1.5 lower.
        const QRectF knob = b.adjusted(3, 2, -3, -4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 90));
        p.drawEllipse(knob.translated(0, 1.5));
        QLinearGradient g(knob.topLeft(), knob.bottomLeft());
        g.setColorAt(0, QColor(255, 255, 255));
        g.setColorAt(1, QColor(214, 214, 218));
        p.setBrush(g);
        p.drawEllipse(knob);
        p.setBrush(accent);
        p.drawEllipse(knob.center(), 5, 5);
    }});
    // Both trim bases share one flat 150-alpha black fill; only their names differ.
    for (const QString& name : {QStringLiteral("DazudazUdiviz/Trim/TrimBaseLeft.png"), QStringLiteral("DazudazUdiviz/Trim/TrimBaseRight.png")})
        r.push_back({name, {12, 45}, [](QPainter& p, const QRectF& b) { p.fillRect(b, QColor(0, 0, 0, 150)); }});
    // Hint bubbles: the tail of TutBase3 points down at the left (turned half way, it points up at Next);
    // TutBase's points down in the middle.
    r.push_back({QStringLiteral("CaptureAssets/TutBase3.png"), {60, 70}, [](QPainter& p, const QRectF& b) {
        // For 60 by 70, the body is 58 by 60 from (1, 1), so its bottom is at 61. The tail base at
        // 60 runs from x 9 to 23 and the tip is at (14, 69), so the tail leans left. The 9 points
        // cut from the bottom hold the tail.
        bubble(p, b.adjusted(1, 1, -1, -9), QPointF(b.left() + 14, b.bottom() - 1), b.left() + 16);
    }});
    r.push_back({QStringLiteral("CaptureAssets/TutBase.png"), {60, 56}, [](QPainter& p, const QRectF& b) {
        // For 60 by 56, the tail base at y 46 runs from x 23 to 37, with the tip straight below it
        // at (30, 55).
        bubble(p, b.adjusted(1, 1, -1, -9), QPointF(b.center().x(), b.bottom() - 1), b.center().x());
    }});
    r.push_back({QStringLiteral("guide/ModuleBase.png"), {40, 40}, [](QPainter& p, const QRectF& b) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 60));
        // The shadow is the full shape moved 1 down and the face is the full shape 1 shorter. So a
        // 1-point band of 60-alpha black shows only along the bottom.
        p.drawRoundedRect(b.adjusted(0, 1, 0, 0), 10, 10);
        p.setBrush(QColor(250, 250, 250));
        p.drawRoundedRect(b.adjusted(0, 0, 0, -1), 10, 10);
    }});
    r.push_back({QStringLiteral("guide/BtnOrange.png"), {20, 40}, [](QPainter& p, const QRectF& b) {
        p.setPen(Qt::NoPen);
        // A darker orange lip under an accent face 2 shorter, so a 2-point lip shows at the
        // bottom.
        p.setBrush(QColor(214, 96, 14));
        p.drawRoundedRect(b, 6, 6);
        p.setBrush(accent);
        p.drawRoundedRect(b.adjusted(0, 0, 0, -2), 6, 6);
    }});
}
