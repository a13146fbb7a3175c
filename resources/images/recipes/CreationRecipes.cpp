/*
 * Builds the record and edit screens' images as recipes: each one pairs an image name and size
 * with a lambda that paints it into the rectangle it is given. Helpers such as bottomBar,
 * recordButton, roundIcon, marker and toolIcon return recipes whose lambdas copy their parameters,
 * so a recipe still holds them after the helper and its caller have returned. roundIcon and
 * toolIcon set the pen and brush, then call a glyph function; flash, flip, film, trash and
 * glyphFor draw with that pen and do not choose their own colour. appendCreationRecipes first runs
 * appendCreationToolRecipes, so the tool images come before the camera, trim, tutorial and picker
 * images in the vector.
 */
#include "resources/images/recipes/ImageRecipes.h"

#include "platform/kit/Fonts.h"

#include <QPainterPath>

#include <cmath>

// The record screen's images: the bottom bar, the hold-to-record button, the camera buttons and the focus marks.
namespace {

using recipes::accent;
using recipes::accentDark;
// Shared dark tone: the foot of every bottom bar's gradient.
const QColor ink(30, 30, 32);

// The lambda captures nothing, so every bar looks the same and differs only in the size it is
// painted at: a gradient down to ink under a one-unit lighter line along the top.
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

// A pill button drawn in two layers: a darker full face, then a lighter face 3 units shorter that
// leaves a 3-unit lip showing at the foot. Pressed swaps the greys for the accent colours and the
// red dot for a white one.
ImageRecipe recordButton(const QString& name, QSizeF size, bool pressed)
{
    return {name, size, [pressed](QPainter& p, const QRectF& r) {
        const QRectF face = r.adjusted(2, 2, -2, -2);
        // Half the height rounds both ends fully; for 300x80 the face is 296x76 with radius 38.
        const double radius = face.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(pressed ? accentDark : QColor(58, 58, 62));
        p.drawRoundedRect(face, radius, radius);
        p.setBrush(pressed ? accent : QColor(72, 72, 76));
        p.drawRoundedRect(face.adjusted(0, 0, 0, -3), radius, radius);
        const double dot = face.height() * 0.28;
        p.setBrush(pressed ? Qt::white : QColor(230, 60, 50));
        // The dot is 0.8 of dot across but is lifted by dot/2 + 1.5. Its middle therefore sits
        // 0.1·dot + 1.5 above the face's middle, and the lighter layer's middle is itself 1.5
        // above the face's. For 300x80: dot is 21.28, the circle is 17.02 wide, its left edge is
        // at 18.72 and its top at 27.86.
        p.drawEllipse(QRectF(face.left() + face.height() * 0.22, face.center().y() - dot / 2 - 1.5, dot * 0.8, dot * 0.8));
    }};
}

// A round dark plate with a glyph on it.
ImageRecipe roundIcon(const QString& name, std::function<void(QPainter&, const QRectF&)> glyph, bool active = false)
{
    // Always 42x42. The glyph gets the 20x20 square left after an 11-unit inset on each side, and
    // a copy of the glyph function is kept in the recipe.
    return {name, {42, 42}, [glyph, active](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawEllipse(r.adjusted(2, 2, -2, -2));
        // The glyph is stroked with this pen, in the accent colour only when active, and with no
        // brush, so every camera glyph is an outline.
        p.setPen(QPen(active ? accent : Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        glyph(p, r.adjusted(11, 11, -11, -11));
    }};
}

// A closed zigzag bolt. The ±1 around the middle row offsets the two inner edges, so the bolt's
// halves do not meet on one line.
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

// A camera body starting 4 units down, an 8x8 lens at its centre, and two short slanted lines that
// rise 3 units above the body from 4 units either side of centre.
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
    // Three sprocket dots at left+3, the centre and right−3, since i·(w−6)/2 steps half the inner
    // width; for a 20-wide square they fall at 3, 10 and 17. They show only because the pen is
    // wide.
    for (int i = 0; i < 3; ++i)
        p.drawPoint(QPointF(r.left() + 3 + i * (r.width() - 6) / 2, r.top() + 4.5));
    // A plus sign whose two strokes cross at centre y + 2.
    p.drawLine(QPointF(r.center().x() - 3, r.center().y() + 2), QPointF(r.center().x() + 3, r.center().y() + 2));
    p.drawLine(QPointF(r.center().x(), r.center().y() - 1), QPointF(r.center().x(), r.center().y() + 5));
}

void trash(QPainter& p, const QRectF& r)
{
    p.drawLine(QPointF(r.left(), r.top() + 3), QPointF(r.right(), r.top() + 3));
    p.drawLine(QPointF(r.center().x() - 3, r.top()), QPointF(r.center().x() + 3, r.top()));
    // Left open at the top, so the can's rim is the lid line rather than a closed edge; each side
    // narrows by 2 units toward the foot.
    QPainterPath can;
    can.moveTo(r.left() + 2, r.top() + 5);
    can.lineTo(r.left() + 4, r.bottom());
    can.lineTo(r.right() - 4, r.bottom());
    can.lineTo(r.right() - 2, r.top() + 5);
    p.drawPath(can);
}

// 70x70 camera marks. Exposure is a yellow circle of diameter 30 with eight rays; focus is an
// accent square inset 6, so 58 across.
ImageRecipe marker(const QString& name, bool exposure)
{
    return {name, {70, 70}, [exposure](QPainter& p, const QRectF& r) {
        p.setPen(QPen(exposure ? QColor(255, 220, 60) : accent, 2));
        p.setBrush(Qt::NoBrush);
        if (exposure) {
            p.drawEllipse(r.adjusted(20, 20, -20, -20));
            for (int i = 0; i < 8; ++i) {
                // save/restore puts back the unrotated transform for each ray, so each one turns
                // i·45 degrees from straight up. Without it the rotations would add up. Each ray
                // runs 18 to 24 from the centre, 3 beyond the circle's radius of 15.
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

// A plate for an editor tool: a rounded square, orange when active, with a glyph.
ImageRecipe toolIcon(const QString& name, QSizeF size, bool active, std::function<void(QPainter&, const QRectF&)> glyph)
{
    // The plate is accent when active, otherwise grey, but the glyph is always white. It is drawn
    // in the middle 40% of the image: for 54x54 a 21.6 square at 16.2; for 36x36 a 14.4 square at
    // 10.8.
    return {name, size, [active, glyph](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(active ? accent : QColor(58, 58, 62));
        p.drawRoundedRect(r.adjusted(3, 3, -3, -3), 8, 8);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        glyph(p, r.adjusted(r.width() * 0.3, r.height() * 0.3, -r.width() * 0.3, -r.height() * 0.3));
    }};
}

// The head's two barbs step back along d, which has length 5, and sideways by d turned a quarter
// turn, so each barb is about 7.07 long at 45 degrees. From (0,0) to (10,0) they end at (5,5) and
// (5,−5). from and to must differ, since their distance is a divisor.
void arrow(QPainter& p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
    const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y()) * 5.0;
    p.drawLine(to, to - d + QPointF(-d.y(), d.x()));
    p.drawLine(to, to - d - QPointF(-d.y(), d.x()));
}

// Chooses a glyph by name and draws it with the caller's pen; a name it does not list draws
// nothing. "Big" and "Small" leave a white brush on the painter afterwards.
void glyphFor(const QString& which, QPainter& p, const QRectF& r)
{
    const QPointF c = r.center();
    if (which == QLatin1String("Speed")) {
        // Qt angles are in sixteenths of a degree, counter-clockwise from three o'clock: a
        // 240-degree arc from 30 degrees ends straight down, open at the lower right.
        p.drawArc(r, 30 * 16, 120 * 16 + 120 * 16);
        p.drawLine(c, c + QPointF(r.width() * 0.35, -r.height() * 0.25));
    } else if (which == QLatin1String("Loop") || which == QLatin1String("LoopBoth")) {
        p.drawEllipse(r.adjusted(0, r.height() * 0.2, 0, -r.height() * 0.2));
        // The arrow rides the ellipse's top edge, which lies 20% of the height down, and points
        // right.
        arrow(p, QPointF(c.x() - 2, r.top() + r.height() * 0.2), QPointF(c.x() + 3, r.top() + r.height() * 0.2));
    } else if (which == QLatin1String("Mask") || which == QLatin1String("Brush")) {
        p.drawLine(r.bottomLeft(), r.topRight());
        p.drawEllipse(QRectF(r.left() - 1, r.bottom() - 5, 6, 6));
    } else if (which == QLatin1String("Trim")) {
        p.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
        p.drawLine(QPointF(r.left() + 3, r.top()), QPointF(r.left() + 3, r.bottom()));
        p.drawLine(QPointF(r.right() - 3, r.top()), QPointF(r.right() - 3, r.bottom()));
    } else if (which == QLatin1String("Forwards")) {
        arrow(p, QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
    } else if (which == QLatin1String("Backwards")) {
        arrow(p, QPointF(r.right(), c.y()), QPointF(r.left(), c.y()));
    } else if (which == QLatin1String("Eraser")) {
        p.drawRect(r.adjusted(0, r.height() * 0.3, 0, -r.height() * 0.1));
    } else if (which == QLatin1String("Undo")) {
        arrow(p, QPointF(r.right(), r.bottom()), QPointF(r.left(), c.y()));
    } else if (which == QLatin1String("Clear")) {
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
    } else if (which == QLatin1String("Big")) {
        // Big overshoots its square by 2 on each side: 18.4 across in a 36 image. Small shrinks by
        // 3, to 8.4.
        p.setBrush(Qt::white);
        p.drawEllipse(r.adjusted(-2, -2, 2, 2));
    } else if (which == QLatin1String("Small")) {
        p.setBrush(Qt::white);
        p.drawEllipse(r.adjusted(3, 3, -3, -3));
    }
}

}

void appendCreationToolRecipes(std::vector<ImageRecipe>& r)
{
    // Tab images have no plate, only a 20x20 glyph centred in 52x44, in accent when active and
    // grey otherwise.
    for (const QString& tab : {QStringLiteral("Speed"), QStringLiteral("Loop"), QStringLiteral("Mask"), QStringLiteral("Trim")}) {
        for (const bool active : {false, true}) {
            // arg fills %1 and %2 in turn, giving names such as TabSpeed and TabSpeedActive.
            r.push_back({QStringLiteral("DazudazUdiviz/Tab/SmallerScreen/Tab%1%2.png").arg(tab, active ? QStringLiteral("Active") : QString()),
                         {52, 44}, [tab, active](QPainter& p, const QRectF& b) {
                             p.setPen(QPen(active ? accent : QColor(170, 170, 174), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                             glyphFor(tab, p, QRectF(b.center().x() - 10, b.center().y() - 10, 20, 20));
                         }});
        }
    }
    // A thin translucent white ring; radius 9 on a 19-unit square makes it almost a circle.
    r.push_back({QStringLiteral("DazudazUdiviz/Toolbar/ColorOverlay.png"), {20, 20}, [](QPainter& p, const QRectF& b) {
                     p.setPen(QPen(QColor(255, 255, 255, 90), 1));
                     p.setBrush(Qt::NoBrush);
                     p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
                 }});
    // A little translucent: the selected filter's frame lies over the reflection of the buttons above the bar.
    r.push_back({QStringLiteral("DazudazUdiviz/Toolbar/ColorActiveBase.png"), {30, 30}, [](QPainter& p, const QRectF& b) {
                     p.setPen(Qt::NoPen);
                     QColor frame = accent;
                     frame.setAlpha(215);
                     p.setBrush(frame);
                     p.drawRoundedRect(b, 13, 13);
                 }});
    // Pairs each image name with a glyph name; "Loop" uses "LoopBoth", which glyphFor draws like
    // "Loop". Each pair yields a plain and an Active image.
    const std::pair<QString, QString> loops[] = {{QStringLiteral("LoopForwards"), QStringLiteral("Forwards")},
                                                 {QStringLiteral("Loop"), QStringLiteral("LoopBoth")},
                                                 {QStringLiteral("LoopBackwards"), QStringLiteral("Backwards")}};
    // The init-capture copies the string into each recipe, since the local array is gone once this
    // function returns.
    for (const auto& [name, glyph] : loops) {
        for (const bool active : {false, true})
            r.push_back(toolIcon(QStringLiteral("DazudazUdiviz/Toolbar/Loop/%1%2.png").arg(name, active ? QStringLiteral("Active") : QString()),
                                 {54, 54}, active, [glyph = glyph](QPainter& p, const QRectF& b) { glyphFor(glyph, p, b); }));
    }
    for (const QString& tool : {QStringLiteral("Brush"), QStringLiteral("Eraser")}) {
        for (const bool active : {false, true})
            r.push_back(toolIcon(QStringLiteral("DazudazUdiviz/Toolbar/Mask/%1%2.png").arg(tool, active ? QStringLiteral("Active") : QString()),
                                 {54, 54}, active, [tool](QPainter& p, const QRectF& b) { glyphFor(tool, p, b); }));
    }
    // The size buttons are 36x36, smaller than the other 54x54 tools.
    for (const QString& size : {QStringLiteral("Big"), QStringLiteral("Small")}) {
        for (const bool active : {false, true})
            r.push_back(toolIcon(QStringLiteral("DazudazUdiviz/Toolbar/Mask/Size%1%2.png").arg(size, active ? QStringLiteral("Active") : QString()),
                                 {36, 36}, active, [size](QPainter& p, const QRectF& b) { glyphFor(size, p, b); }));
    }
    // Undo and Clear have no active image.
    r.push_back(toolIcon(QStringLiteral("DazudazUdiviz/Toolbar/Mask/Undo.png"), {54, 54}, false, [](QPainter& p, const QRectF& b) { glyphFor(QStringLiteral("Undo"), p, b); }));
    r.push_back(toolIcon(QStringLiteral("DazudazUdiviz/Toolbar/Mask/Clear.png"), {54, 54}, false, [](QPainter& p, const QRectF& b) { glyphFor(QStringLiteral("Clear"), p, b); }));
    // The body is 80x74; the tail is a 16-wide, 10-tall triangle hanging from its foot at the
    // centre. Uniting them makes one outline, so the translucent fill is laid down once.
    r.push_back({QStringLiteral("DazudazUdiviz/Toolbar/Mask/MaskBubble.png"), {80, 84}, [](QPainter& p, const QRectF& b) {
                     QPainterPath bubble;
                     bubble.addRoundedRect(b.adjusted(0, 0, 0, -10), 10, 10);
                     QPainterPath tail;
                     tail.moveTo(b.center().x() - 8, b.bottom() - 10);
                     tail.lineTo(b.center().x(), b.bottom());
                     tail.lineTo(b.center().x() + 8, b.bottom() - 10);
                     tail.closeSubpath();
                     p.fillPath(bubble.united(tail), QColor(30, 30, 32, 230));
                 }});
}

void appendCreationRecipes(std::vector<ImageRecipe>& r)
{
    // Comes first, so the tool images lead the vector.
    appendCreationToolRecipes(r);
    // The tall screen's bar: as high as the room below the 427-point picture (the smaller screen's is the editor's).
    r.push_back(bottomBar(QStringLiteral("DazudazUdiviz/Camera/BottomBar.png"), {320, 141}));
    // The smaller screen's bar: the same drawing at 53 high.
    r.push_back(bottomBar(QStringLiteral("DazudazUdiviz/Camera/SmallerScreen/BottomBar1.png"), {320, 53}));
    // Two sizes, each with a held and a pressed look; the 200x55 face is 196x51 with radius 25.5.
    r.push_back(recordButton(QStringLiteral("DazudazUdiviz/Camera/BtnRecordHold.png"), {300, 80}, false));
    r.push_back(recordButton(QStringLiteral("DazudazUdiviz/Camera/BtnRecordPress.png"), {300, 80}, true));
    r.push_back(recordButton(QStringLiteral("DazudazUdiviz/Camera/SmallerScreen/BtnRecordHold.png"), {200, 55}, false));
    r.push_back(recordButton(QStringLiteral("DazudazUdiviz/Camera/SmallerScreen/BtnRecordPress.png"), {200, 55}, true));
    // The flash icon's two states differ only in the glyph's pen: white, or accent when active.
    r.push_back(roundIcon(QStringLiteral("DazudazUdiviz/Camera/IconFlash.png"), flash));
    r.push_back(roundIcon(QStringLiteral("DazudazUdiviz/Camera/IconFlashActive.png"), flash, true));
    r.push_back(roundIcon(QStringLiteral("DazudazUdiviz/Camera/IconFlipCamera.png"), flip));
    r.push_back(roundIcon(QStringLiteral("CaptureAssets/BtnImport.png"), film));
    r.push_back(roundIcon(QStringLiteral("ButtonTrash.png"), trash));
    r.push_back(marker(QStringLiteral("DazudazUdiviz/Camera/IconFocus.png"), false));
    r.push_back(marker(QStringLiteral("DazudazUdiviz/Camera/IconExposure.png"), true));
    // The clip selector's play button and its trim tutorial.
    r.push_back({QStringLiteral("DazudazUdiviz/Trim/BtnPlay.png"), {64, 64}, [](QPainter& p, const QRectF& b) {
                     p.setPen(QPen(Qt::white, 2.5));
                     p.setBrush(QColor(0, 0, 0, 120));
                     p.drawEllipse(b.adjusted(2, 2, -2, -2));
                     QPainterPath triangle;
                     triangle.moveTo(b.center().x() - 8, b.center().y() - 12);
                     triangle.lineTo(b.center().x() + 14, b.center().y());
                     triangle.lineTo(b.center().x() - 8, b.center().y() + 12);
                     triangle.closeSubpath();
                     p.fillPath(triangle, Qt::white);
                 }});
    // The tutorial lays itself out from its own height. At 436 the title box starts at 130.8, the
    // hint at 190.8, and the arrow runs from 280.8 down to 412. At 348 those become 104.4, 164.4
    // and 254.4 to 324.
    for (const auto& [name, height] : {std::pair{QStringLiteral("DazudazUdiviz/OnBoarding/TutorialTrim.png"), 436.0},
                                       std::pair{QStringLiteral("DazudazUdiviz/OnBoarding/SmallerScreen/TutorialTrim.png"), 348.0}}) {
        r.push_back({name, {320, height}, [](QPainter& p, const QRectF& b) {
                         p.setPen(Qt::white);
                         p.setFont(kit::Fonts::medium(20));
                         p.drawText(QRectF(20, b.height() * 0.3, b.width() - 40, 60), Qt::AlignCenter | Qt::TextWordWrap,
                                    QStringLiteral("Choose your clip"));
                         p.setFont(kit::Fonts::book(15));
                         p.drawText(QRectF(30, b.height() * 0.3 + 60, b.width() - 60, 80), Qt::AlignCenter | Qt::TextWordWrap,
                                    QStringLiteral("Drag the orange window, or its edges, along the strip below"));
                         p.setPen(QPen(accent, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                         const double x = b.center().x(), y = b.bottom() - 24;
                         p.drawLine(QPointF(x, b.height() * 0.3 + 150), QPointF(x, y));
                         p.drawPolyline(QPolygonF({QPointF(x - 10, y - 12), QPointF(x, y), QPointF(x + 10, y - 12)}));
                     }});
    }
    // The photo picker's tick frame and the line under its grid.
    r.push_back({QStringLiteral("InvitePhotoFrameHighlight.png"), {72, 72}, [](QPainter& p, const QRectF& b) {
                     // A 4-wide pen centred 2 units in puts the frame's outer edge on the image
                     // edge.
                     p.setPen(QPen(accent, 4));
                     p.setBrush(Qt::NoBrush);
                     p.drawRect(b.adjusted(2, 2, -2, -2));
                     // A 20x20 badge 4 units in from the top-right corner, with a white tick.
                     const QRectF badge(b.right() - 24, b.top() + 4, 20, 20);
                     p.setPen(Qt::NoPen);
                     p.setBrush(accent);
                     p.drawEllipse(badge);
                     p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                     p.drawPolyline(QPolygonF({badge.center() + QPointF(-5, 0), badge.center() + QPointF(-1.5, 4), badge.center() + QPointF(5, -4)}));
                 }});
    r.push_back({QStringLiteral("fliters_separator.png"), {20, 2}, [](QPainter& p, const QRectF& b) {
                     // A dark line over a light one, making a 2-unit groove.
                     p.fillRect(QRectF(b.left(), b.top(), b.width(), 1), QColor(0, 0, 0, 40));
                     p.fillRect(QRectF(b.left(), b.top() + 1, b.width(), 1), QColor(255, 255, 255, 160));
                 }});
    // The record screen's first-run pictures, laid over the dimmed screen: a line of advice and an arrow down to
    // the record button.
    const auto advice = [](const QString& words) {
        // Each picture keeps its own words. The text has a translucent dark copy 1 unit down and
        // right as a shadow, and the arrow runs from 14 below the text box to 74% of the height.
        // At 568 high the text sits at 215.84–285.84 and the arrow ends at 420.32; at 480 high
        // they are 182.4–252.4 and 355.2.
        return [words](QPainter& p, const QRectF& b) {
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF textBox(b.left() + 20, b.height() * 0.38, b.width() - 40, 70);
            p.setFont(kit::Fonts::font(kit::FontWeight::Medium, 22));
            p.setPen(QColor(0, 0, 0, 120));
            p.drawText(textBox.translated(1, 1), Qt::AlignCenter | Qt::TextWordWrap, words);
            p.setPen(Qt::white);
            p.drawText(textBox, Qt::AlignCenter | Qt::TextWordWrap, words);
            const double x = b.center().x(), top = textBox.bottom() + 14, bottom = b.height() * 0.74;
            p.setPen(QPen(accent, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(QPointF(x, top), QPointF(x, bottom));
            p.drawLine(QPointF(x - 12, bottom - 12), QPointF(x, bottom));
            p.drawLine(QPointF(x + 12, bottom - 12), QPointF(x, bottom));
        };
    };
    // Each folder gets both pictures at its own screen size, so this adds four images.
    for (const auto& [folder, size] : {std::pair{QStringLiteral("DazudazUdiviz/OnBoarding/"), QSizeF(320, 568)},
                                       std::pair{QStringLiteral("DazudazUdiviz/OnBoarding/SmallerScreen/"), QSizeF(320, 480)}}) {
        r.push_back({folder + QStringLiteral("TutorialCapture1Hold.png"), size, advice(QStringLiteral("Hold the button to record"))});
        r.push_back({folder + QStringLiteral("TutorialCapture3.png"), size, advice(QStringLiteral("Hold it again to record more"))});
    }
}
