/*
 * Holds the drawing helpers the recipe files share and the single list of every image recipe.
 * imageRecipes builds that list once, in a function-local static set up on the first call, and
 * returns a reference to it from then on. It adds the entries written here first: intro screen,
 * bars, switches, feed cell, explore and mask painter. Then it runs each append function in a
 * fixed order, and that sequence sets the list's order. Each entry is a name, a size and a paint
 * function called with a painter and the rectangle to fill. roundedFill and text, at the end, are
 * the shared primitives; both change the painter's pen, brush or font, and later steps in a recipe
 * inherit that state.
 */
#include "resources/images/recipes/ImageRecipes.h"

#include "platform/kit/Fonts.h"

#include <QLinearGradient>
#include <QPainterPath>

#include <cmath>

namespace {

using namespace recipes;

// Fill of a pressed engagement-bar base, a little darker than paper.
const QColor paperPressed(234, 234, 236);

// A flat button: a rounded face with a slightly darker lower lip.
void buttonFace(QPainter& p, const QRectF& r, const QColor& face, const QColor& lip)
{
    // The lip fills all of r and the face stops 1.5 short of the bottom, so a 1.5 band of lip
    // shows below it. Both use radius 5.
    roundedFill(p, r, 5, lip);
    roundedFill(p, r.adjusted(0, 0, 0, -1.5), 5, face);
}

// Builds the heart from two cubics that run from the point at the middle of r's lower edge up to a
// notch a quarter of the way down the middle of the top. The right curve's control points mirror
// the left's about the centre line: 0.02 against 0.98 and -0.05 against 1.05. Every point is a
// fraction of r's size.
QPainterPath heart(const QRectF& r)
{
    const double w = r.width(), h = r.height(), x = r.left(), y = r.top();
    QPainterPath path;
    path.moveTo(x + w / 2, y + h);
    path.cubicTo(x - w * 0.05, y + h * 0.55, x + w * 0.02, y - h * 0.08, x + w / 2, y + h * 0.25);
    path.cubicTo(x + w * 0.98, y - h * 0.08, x + w * 1.05, y + h * 0.55, x + w / 2, y + h);
    return path;
}

// The rounded body takes the top 78% of r, with a corner radius of a quarter of r's height. A tail
// from 22% to 48% across meets at a tip 20% across on r's bottom edge, and starts 1 inside the
// body so the union has no seam. For 12 by 11: the body is 8.58 high with radius 2.75, the tail
// base runs from x 2.64 to 5.76, and the tip is at (2.4, 11).
QPainterPath bubble(const QRectF& r)
{
    QPainterPath path;
    const QRectF body(r.left(), r.top(), r.width(), r.height() * 0.78);
    path.addRoundedRect(body, r.height() * 0.25, r.height() * 0.25);
    QPainterPath tail;
    tail.moveTo(r.left() + r.width() * 0.22, body.bottom() - 1);
    tail.lineTo(r.left() + r.width() * 0.2, r.bottom());
    tail.lineTo(r.left() + r.width() * 0.48, body.bottom() - 1);
    tail.closeSubpath();
    return path.united(tail);
}

// Two arrows chasing each other round a rectangle.
void repost(QPainter& p, const QRectF& r, const QColor& color)
{
    // The pen width is 14% of r's height, and each arrowhead reaches 30% of it to either side of
    // its line. For the 14 by 12 icon that gives a stroke of 1.68 and a head of 3.6.
    const double stroke = r.height() * 0.14, head = r.height() * 0.3;
    QPen pen(color, stroke, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The lines sit 0.9 of a head in from the top and bottom so the heads have room. They sit half
    // a stroke in from the sides so the flat-capped verticals stay within r. For 14 by 12 the
    // lines are at y 3.24 and 8.76 and at x 0.84 and 13.16.
    const double top = r.top() + head * 0.9, bottom = r.bottom() - head * 0.9;
    const double left = r.left() + stroke / 2, right = r.right() - stroke / 2;
    QPainterPath upper;
    // The upper arm starts half a stroke below the centre line, climbs the left side and then runs
    // right. It stops at right - head, where the head's base begins, so its flat cap meets the
    // triangle.
    upper.moveTo(left, r.center().y() + stroke / 2);
    upper.lineTo(left, top);
    upper.lineTo(right - head, top);
    p.drawPath(upper);
    QPainterPath lower;
    // The lower arm mirrors it: down the right side from half a stroke above centre, then left to
    // left + head, where its head points left.
    lower.moveTo(right, r.center().y() - stroke / 2);
    lower.lineTo(right, bottom);
    lower.lineTo(left + head, bottom);
    p.drawPath(lower);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The head tips sit at the lines' ends, (right, top) and (left, bottom), with their bases
    // centred on the line.
    p.drawPolygon(QPolygonF({QPointF(right - head, top - head), QPointF(right, top), QPointF(right - head, top + head)}));
    p.drawPolygon(QPolygonF({QPointF(left + head, bottom - head), QPointF(left, bottom), QPointF(left + head, bottom + head)}));
}

void share(QPainter& p, const QRectF& r, const QColor& color)
{
    // The pen is 9% of r's width; for the 20 square that BtnShare passes (24 inset 2), the pen is
    // 1.8.
    const double stroke = r.width() * 0.09;
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The tray's box is inset 18% on each side, 42% from the top and 8% from the bottom.
    const QRectF box = r.adjusted(r.width() * 0.18, r.height() * 0.42, -r.width() * 0.18, -r.height() * 0.08);
    QPainterPath tray;
    // The tray is an open U: each top edge runs only 30% of the box in from its corner, which
    // leaves the middle open for the arrow.
    tray.moveTo(box.left() + box.width() * 0.3, box.top());
    tray.lineTo(box.left(), box.top());
    tray.lineTo(box.left(), box.bottom());
    tray.lineTo(box.right(), box.bottom());
    tray.lineTo(box.right(), box.top());
    tray.lineTo(box.right() - box.width() * 0.3, box.top());
    p.drawPath(tray);
    const double cx = r.center().x();
    // The shaft runs up the centre from 66% to 10% of the height. Its chevron head reaches down to
    // 27%, and 17% of the width to either side.
    p.drawLine(QPointF(cx, r.top() + r.height() * 0.1), QPointF(cx, r.top() + r.height() * 0.66));
    p.drawPolyline(QPolygonF({QPointF(cx - r.width() * 0.17, r.top() + r.height() * 0.27),
                              QPointF(cx, r.top() + r.height() * 0.1),
                              QPointF(cx + r.width() * 0.17, r.top() + r.height() * 0.27)}));
}

void pin(QPainter& p, const QRectF& r, const QColor& color)
{
    // The pin's head is a circle as wide as r at r's top, whose lower part is replaced by lines
    // down to the point at the bottom centre.
    const double radius = r.width() / 2;
    QPainterPath path;
    path.moveTo(r.center().x(), r.bottom());
    // arcTo first draws a line from the bottom point to the arc's start at 210°, low on the left.
    // It then sweeps 240° clockwise (negative in Qt) over the top to 330°, low on the right.
    // closeSubpath draws the other side back to the point.
    path.arcTo(QRectF(r.left(), r.top(), r.width(), r.width()), 210, -240);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
    p.setBrush(Qt::white);
    // A white hole with 0.38 of the circle's radius, at its centre. For the 9 by 12 pin the radius
    // is 4.5 and the hole's 1.71.
    p.drawEllipse(QPointF(r.center().x(), r.top() + radius), radius * 0.38, radius * 0.38);
}

// A letter mark in a rounded square, standing for a network on its connect button and switch.
void mark(QPainter& p, const QRectF& r, const QString& letter, const QColor& face, const QColor& ink)
{
    // The corner radius is 22% of the width. The letter's font size is 80% of the height cut to an
    // int, which gives 16 for 20 high and 12 for 16, and its box drops 1 point.
    roundedFill(p, r, r.width() * 0.22, face);
    text(p, r.adjusted(0, 1, 0, 0), letter, kit::FontWeight::Bold, int(r.height() * 0.8), ink);
}

ImageRecipe connectButton(const QString& name, const QString& letter, const QString& title)
{
    // The mark's 20-square box is fixed at (10, 9) and not taken from r. The title box runs from
    // 34 in to 6 short of the right edge and is trimmed 1 at the bottom, toward the face's
    // 1.5-shorter edge.
    return {name, {146, 40}, [letter, title](QPainter& p, const QRectF& r) {
        buttonFace(p, r, inkLight, ink);
        mark(p, QRectF(10, 9, 20, 20), letter, Qt::white, inkLight);
        text(p, r.adjusted(34, 0, -6, -1), title, kit::FontWeight::Medium, 15, Qt::white);
    }};
}

ImageRecipe textButton(const QString& name, QSizeF size, const QString& title, const QColor& face, const QColor& lip)
{
    return {name, size, [title, face, lip](QPainter& p, const QRectF& r) {
        buttonFace(p, r, face, lip);
        // The title box stops 1 short of the bottom so the title sits over the face, which is 1.5
        // shorter than the lip.
        text(p, r.adjusted(0, 0, 0, -1), title, kit::FontWeight::Bold, 16, Qt::white);
    }};
}

ImageRecipe flatButton(const QString& name, const QColor& face, const QColor& lip)
{
    return {name, {20, 32}, [face, lip](QPainter& p, const QRectF& r) { buttonFace(p, r, face, lip); }};
}

ImageRecipe switchOn(const QString& name, const QString& letter)
{
    return {name, {77, 27}, [letter](QPainter& p, const QRectF& r) {
        // Radius 13.5 is half the 27 height, which gives a pill. The label sits on the left, from
        // 6 to 49 across, while SwitchOff's sits on the right.
        roundedFill(p, r, 13.5, accent);
        // An empty letter draws the word ON. Any other letter draws a white 16-square mark centred
        // vertically, with 5.5 above and 5.5 below.
        if (letter.isEmpty())
            text(p, QRectF(6, 0, 43, 27), QStringLiteral("ON"), kit::FontWeight::Bold, 13, Qt::white);
        else
            mark(p, QRectF(17, 5.5, 16, 16), letter, Qt::white, accent);
    }};
}

ImageRecipe handle(const QString& name, const QColor& ring)
{
    return {name, {28, 28}, [ring](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        // The shadow disc sits 1 lower than the ring. The white face, inset 3, leaves a 2-point
        // ring of the given colour.
        p.drawEllipse(r.adjusted(1, 2, -1, 0));
        p.setBrush(ring);
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
        p.setBrush(Qt::white);
        p.drawEllipse(r.adjusted(3, 3, -3, -3));
    }};
}

// The engagement bar's three bases: the outer ones round the card's lower corners.
ImageRecipe barBase(const QString& name, const QColor& face, int roundedCorner)
{
    return {name, {20, 40}, [face, roundedCorner](QPainter& p, const QRectF& r) {
        QPainterPath path;
        path.addRoundedRect(r, 4, 4);
        // roundedCorner picks the one lower corner that stays round. 0 keeps the bottom-left,
        // because its square covers the right half; any positive value keeps the bottom-right; a
        // negative one gives a plain rectangle. The top half is square in every case.
        if (roundedCorner >= 0) {
            QPainterPath square;
            square.addRect(roundedCorner == 0 ? QRectF(r.center().x(), r.top(), r.width() / 2, r.height())
                                              : QRectF(r.left(), r.top(), r.width() / 2, r.height()));
            square.addRect(QRectF(r.left(), r.top(), r.width(), r.height() / 2));
            path = path.united(square);
        } else {
            path = QPainterPath();
            path.addRect(r);
        }
        p.fillPath(path, face);
    }};
}

// The feed's sound button: a white speaker on a dark disc, with sound waves when on and a cross when off.
void soundButton(QPainter& p, const QRectF& b, bool on)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawEllipse(b.adjusted(4, 4, -4, -4));
    QPainterPath speaker;
    // The speaker starts 12 in when on and 13 when off. So the waves, whose outer arc reaches x +
    // 24, end at 36, and the cross, reaching x + 22, ends at 35.
    const double x = b.left() + (on ? 12 : 13), y = b.center().y();
    speaker.moveTo(x, y - 4);
    speaker.lineTo(x + 5, y - 4);
    speaker.lineTo(x + 11, y - 9);
    speaker.lineTo(x + 11, y + 9);
    speaker.lineTo(x + 5, y + 4);
    speaker.lineTo(x, y + 4);
    speaker.closeSubpath();
    p.fillPath(speaker, Qt::white);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (on) {
        // These are the right-hand halves of two ellipses (start -50°, span 100°, in sixteenths of
        // a degree), centred at x + 13 and x + 16.
        p.drawArc(QRectF(x + 8, y - 6, 10, 12), -50 * 16, 100 * 16);
        p.drawArc(QRectF(x + 8, y - 10, 16, 20), -50 * 16, 100 * 16);
    } else {
        p.drawLine(QPointF(x + 15, y - 4), QPointF(x + 22, y + 4));
        p.drawLine(QPointF(x + 15, y + 4), QPointF(x + 22, y - 4));
    }
}

ImageRecipe icon(const QString& name, QSizeF size, std::function<void(QPainter&, const QRectF&)> paint)
{
    // Wraps a paint lambda into a recipe unchanged.
    return {name, size, std::move(paint)};
}

ImageRecipe rule(const QString& name, QSizeF size, const QColor& color)
{
    // Fills the whole image with one colour; the entries use it for 1-point dividers in both
    // directions.
    return {name, size, [color](QPainter& p, const QRectF& r) { p.fillRect(r, color); }};
}

}

const std::vector<ImageRecipe>& imageRecipes()
{
    // A function-local static is initialised on the first call only, even under concurrent first
    // calls. Later calls return the same vector.
    static const std::vector<ImageRecipe> recipes = [] {
        std::vector<ImageRecipe> r;
        // Intro screen
        r.push_back({QStringLiteral("IntroAssets/LoginBase.png"), {20, 50}, [](QPainter& p, const QRectF& b) {
            // Ink fill under a 1-high inkLight line along the top.
            p.fillRect(b, ink);
            p.fillRect(QRectF(b.left(), b.top(), b.width(), 1), inkLight);
        }});
        // The picture of a user who has none of their own: a head and shoulders on grey.
        r.push_back({QStringLiteral("EditProfileAssets/PhotoDefault.png"), {100, 100}, [](QPainter& p, const QRectF& b) {
            // The shoulders are an ellipse 72% wide that starts 60% down and is 70% tall. It
            // reaches 130% of the height, past the bottom edge, so only its rounded top lies
            // inside b.
            p.fillRect(b, line);
            p.setPen(Qt::NoPen);
            p.setBrush(glyph);
            const double w = b.width(), h = b.height();
            p.drawEllipse(QRectF(b.left() + w * 0.32, b.top() + h * 0.18, w * 0.36, h * 0.36));
            p.drawEllipse(QRectF(b.left() + w * 0.14, b.top() + h * 0.60, w * 0.72, h * 0.70));
        }});
        r.push_back(connectButton(QStringLiteral("IntroAssets/BtnConnectFacebook.png"), QStringLiteral("f"), QStringLiteral("Facebook")));
        r.push_back(connectButton(QStringLiteral("IntroAssets/BtnConnectTwitter.png"), QStringLiteral("t"), QStringLiteral("Twitter")));
        r.push_back(textButton(QStringLiteral("IntroAssets/BtnConnectEmail.png"), {296, 40}, QStringLiteral("Sign up with Email"), accent, accentDark));
        r.push_back({QStringLiteral("IntroAssets/FieldBase.png"), {20, 20}, [](QPainter& p, const QRectF& b) {
            p.setPen(QPen(line, 1));
            p.setBrush(Qt::white);
            p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }});
        r.push_back(textButton(QStringLiteral("IntroAssets/BtnClose.png"), {100, 40}, QStringLiteral("Close"), inkLight, ink));
        r.push_back(textButton(QStringLiteral("IntroAssets/BtnLogin.png"), {100, 40}, QStringLiteral("Login"), accent, accentDark));
        r.push_back(textButton(QStringLiteral("IntroAssets/BtnSignup.png"), {100, 40}, QStringLiteral("Sign up"), accent, accentDark));
        // Two sizes of the add-photo disc. The lambda takes every measure from b, so the same code
        // serves both.
        for (const auto& [name, side] : {std::pair{QStringLiteral("IntroAssets/AddPhoto.png"), 90.0},
                                         std::pair{QStringLiteral("IntroAssets/AddPhotoSmall.png"), 64.0}}) {
            r.push_back({name, {side, side}, [](QPainter& p, const QRectF& b) {
                p.setPen(Qt::NoPen);
                p.setBrush(inkLight);
                p.drawEllipse(b.adjusted(1, 1, -1, -1));
                // The plus arms reach 16% of the width each way with a 6% pen, centred 8% above
                // the middle. For 90 that gives an arm of 14.4 and a pen of 5.4.
                const double arm = b.width() * 0.16, stroke = b.width() * 0.06;
                p.setPen(QPen(accent, stroke, Qt::SolidLine, Qt::RoundCap));
                const QPointF c(b.center().x(), b.center().y() - b.height() * 0.08);
                p.drawLine(c - QPointF(arm, 0), c + QPointF(arm, 0));
                p.drawLine(c - QPointF(0, arm), c + QPointF(0, arm));
                // The label band is 20% high and starts 14% below the middle. Its font is 15% of
                // the height cut to an int: 13 for 90, 9 for 64.
                text(p, QRectF(b.left(), b.center().y() + b.height() * 0.14, b.width(), b.height() * 0.2),
                     QStringLiteral("Photo"), kit::FontWeight::Medium, int(b.height() * 0.15), Qt::white);
            }});
        }
        r.push_back(rule(QStringLiteral("IntroAssets/Divider.png"), {20, 1}, line));
        // Bar buttons and bars
        r.push_back(flatButton(QStringLiteral("ToolbarAssets/BtnOrange.png"), accent, accentDark));
        r.push_back({QStringLiteral("ToolbarAssets/BtnOrangeBack.png"), {32, 32}, [](QPainter& p, const QRectF& b) {
            // The back-arrow plate has a point at mid-left, slanted edges out to 12 in, and a
            // square right end whose 5-point corners are quadratic curves.
            const auto arrow = [&](const QRectF& a) {
                QPainterPath path;
                path.moveTo(a.left(), a.center().y());
                path.lineTo(a.left() + 12, a.top() + 1);
                path.lineTo(a.right() - 5, a.top());
                path.quadTo(a.right(), a.top(), a.right(), a.top() + 5);
                path.lineTo(a.right(), a.bottom() - 5);
                path.quadTo(a.right(), a.bottom(), a.right() - 5, a.bottom());
                path.lineTo(a.left() + 12, a.bottom() - 1);
                path.closeSubpath();
                return path;
            };
            p.fillPath(arrow(b), accentDark);
            // The lip uses the full rect and the face one 1.5 shorter, so the lip shows under the
            // lower slant and along the bottom.
            p.fillPath(arrow(b.adjusted(0, 0, 0, -1.5)), accent);
        }});
        r.push_back(flatButton(QStringLiteral("DazudazUdiviz/Camera/BtnGreen.png"), accent, accentDark));
        r.push_back(flatButton(QStringLiteral("DazudazUdiviz/Camera/BtnDark.png"), inkLight, ink));
        r.push_back({QStringLiteral("DazudazUdiviz/Camera/TopBar.png"), {20, 44}, [](QPainter& p, const QRectF& b) {
            p.fillRect(b, ink);
            // An ink bar with a 2-point accent line along the bottom.
            p.fillRect(QRectF(b.left(), b.bottom() - 2, b.width(), 2), accent);
        }});
        // Image switch
        r.push_back(switchOn(QStringLiteral("SettingsAssets/SwitchOnFacebook.png"), QStringLiteral("f")));
        r.push_back(switchOn(QStringLiteral("SettingsAssets/SwitchOnTwitter.png"), QStringLiteral("t")));
        r.push_back(switchOn(QStringLiteral("SettingsAssets/SwitchOnTumblr.png"), QStringLiteral("T")));
        // An empty QString makes switchOn draw the word ON instead of a letter mark.
        r.push_back(switchOn(QStringLiteral("SettingsAssets/SwitchOnKelmora.png"), QString()));
        r.push_back({QStringLiteral("SettingsAssets/SwitchOff.png"), {77, 27}, [](QPainter& p, const QRectF& b) {
            roundedFill(p, b, 13.5, line);
            // OFF sits on the right, from 30 to 73 across, in glyph grey on the line-coloured
            // pill.
            text(p, QRectF(30, 0, 43, 27), QStringLiteral("OFF"), kit::FontWeight::Bold, 13, glyph);
        }});
        r.push_back(handle(QStringLiteral("SettingsAssets/SwitchHandleOn.png"), accentDark));
        r.push_back(handle(QStringLiteral("SettingsAssets/SwitchHandleOff.png"), QColor(200, 200, 204)));
        // Feed cell
        r.push_back({QStringLiteral("CineCellAssets/ContentBase.png"), {20, 20}, [](QPainter& p, const QRectF& b) {
            p.setPen(QPen(line, 1));
            p.setBrush(Qt::white);
            p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }});
        r.push_back({QStringLiteral("CineCellAssets/ProfilePhoto.png"), {44, 44}, [](QPainter& p, const QRectF& b) {
            // Only a 1-point 40-alpha outline with radius 3; the inside is not painted.
            p.setPen(QPen(QColor(0, 0, 0, 40), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }});
        r.push_back(icon(QStringLiteral("CineCellAssets/LocationPin.png"), {9, 12}, [](QPainter& p, const QRectF& b) { pin(p, b, accent); }));
        // BtnShare draws into its box inset 2, a 20 square.
        r.push_back(icon(QStringLiteral("CineCellAssets/BtnShare.png"), {24, 24}, [](QPainter& p, const QRectF& b) { share(p, b.adjusted(2, 2, -2, -2), glyph); }));
        r.push_back(icon(QStringLiteral("CineCellAssets/IconRepostGrey.png"), {14, 12}, [](QPainter& p, const QRectF& b) { repost(p, b, glyph); }));
        r.push_back(icon(QStringLiteral("CineCellAssets/IconHeartGrey.png"), {12, 11}, [](QPainter& p, const QRectF& b) { p.fillPath(heart(b), glyph); }));
        r.push_back(icon(QStringLiteral("CineCellAssets/IconCommentGrey.png"), {12, 11}, [](QPainter& p, const QRectF& b) { p.fillPath(bubble(b), glyph); }));
        // 0 rounds the bottom-left corner, 1 the bottom-right and -1 neither. Each position has a
        // normal fill and a pressed fill.
        r.push_back(barBase(QStringLiteral("CineCellAssets/BtnBaseLeft.png"), paper, 0));
        r.push_back(barBase(QStringLiteral("CineCellAssets/BtnBaseLeftHighlight.png"), paperPressed, 0));
        r.push_back(barBase(QStringLiteral("CineCellAssets/BtnBaseCenter.png"), paper, -1));
        r.push_back(barBase(QStringLiteral("CineCellAssets/BtnBaseCenterHighlight.png"), paperPressed, -1));
        r.push_back(barBase(QStringLiteral("CineCellAssets/BtnBaseRight.png"), paper, 1));
        r.push_back(barBase(QStringLiteral("CineCellAssets/BtnBaseRightHighlight.png"), paperPressed, 1));
        r.push_back(icon(QStringLiteral("CineCellAssets/BtnIconHeart.png"), {22, 20}, [](QPainter& p, const QRectF& b) { p.fillPath(heart(b.adjusted(1, 1, -1, -1)), glyph); }));
        r.push_back(icon(QStringLiteral("CineCellAssets/BtnIconHeartActive.png"), {22, 20}, [](QPainter& p, const QRectF& b) { p.fillPath(heart(b.adjusted(1, 1, -1, -1)), accent); }));
        r.push_back(icon(QStringLiteral("CineCellAssets/BtnIconRepost.png"), {24, 20}, [](QPainter& p, const QRectF& b) { repost(p, b.adjusted(1, 1, -1, -1), glyph); }));
        r.push_back(icon(QStringLiteral("CineCellAssets/BtnIconRepostActive.png"), {24, 20}, [](QPainter& p, const QRectF& b) { repost(p, b.adjusted(1, 1, -1, -1), accent); }));
        r.push_back(icon(QStringLiteral("CineCellAssets/BtnIconComment.png"), {22, 20}, [](QPainter& p, const QRectF& b) { p.fillPath(bubble(b.adjusted(1, 1, -1, -1)), glyph); }));
        r.push_back(rule(QStringLiteral("CineCellAssets/BtnDividerTop.png"), {20, 1}, line));
        r.push_back(rule(QStringLiteral("CineCellAssets/BtnDivider.png"), {1, 40}, line));
        // The looping player's sound badge (its download bar and frame share the busy overlay's and the grid's images)
        for (const bool on : {false, true}) {
            r.push_back({on ? QStringLiteral("ToolbarAssets/BtnSoundOn.png") : QStringLiteral("ToolbarAssets/BtnSoundOff.png"), {44, 44},
                         [on](QPainter& p, const QRectF& b) { soundButton(p, b, on); }});
        }
        // The feed's bar buttons: white glyphs for the dark title bar.
        r.push_back(icon(QStringLiteral("ToolbarAssets/BtnSettings.png"), {30, 30}, [](QPainter& p, const QRectF& b) {
            p.setRenderHint(QPainter::Antialiasing);
            const QPointF c = b.center();
            // The gear teeth are eight flat-capped, 3.5-wide strokes every 45 degrees, from radius
            // 6 to 10.5.
            p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::FlatCap));
            for (int i = 0; i < 8; ++i) {
                const double a = i * M_PI / 4;
                p.drawLine(c + QPointF(std::cos(a) * 6, std::sin(a) * 6), c + QPointF(std::cos(a) * 10.5, std::sin(a) * 10.5));
            }
            // The ring, radius 6 with a 3-wide pen, goes on last so it covers the teeth's inner
            // ends. NoBrush leaves its middle open.
            p.setPen(QPen(Qt::white, 3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, 6, 6);
        }));
        r.push_back(icon(QStringLiteral("ToolbarAssets/BtnViewGrid.png"), {30, 30}, [](QPainter& p, const QRectF& b) {
            // A 3 by 3 grid of 5-point squares at a 6.5 pitch from (6, 6). The last square ends at
            // 24, which leaves 6 on every side of the 30 square.
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    roundedFill(p, QRectF(b.left() + 6 + column * 6.5, b.top() + 6 + row * 6.5, 5, 5), 1, Qt::white);
        }));
        r.push_back(icon(QStringLiteral("ToolbarAssets/BtnViewList.png"), {30, 30}, [](QPainter& p, const QRectF& b) {
            // Two 18 by 8 bars at y 6 and 16, also 6 from each edge.
            for (int row = 0; row < 2; ++row)
                roundedFill(p, QRectF(b.left() + 6, b.top() + 6 + row * 10, 18, 8), 1.5, Qt::white);
        }));
        r.push_back(icon(QStringLiteral("ToolbarAssets/btn_addfriends.png"), {30, 30}, [](QPainter& p, const QRectF& b) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            // A head of radius 4.5 at (12, 10) above a 16 by 9 body. The plus sign to the right is
            // centred at (24, 11) with arms of 4.
            p.drawEllipse(QPointF(b.left() + 12, b.top() + 10), 4.5, 4.5);
            p.drawRoundedRect(QRectF(b.left() + 4, b.top() + 16, 16, 9), 4, 4);
            p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(b.left() + 24, b.top() + 7), QPointF(b.left() + 24, b.top() + 15));
            p.drawLine(QPointF(b.left() + 20, b.top() + 11), QPointF(b.left() + 28, b.top() + 11));
        }));
        // Tinted by the feed to its own colour: only the shape counts.
        r.push_back(icon(QStringLiteral("arrow_up.png"), {24, 24}, [](QPainter& p, const QRectF& b) {
            p.setRenderHint(QPainter::Antialiasing);
            // The shaft runs from 4 below the top to 4 above the bottom, and the head lines, 7 to
            // either side, meet at its top end.
            p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const double x = b.center().x();
            p.drawLine(QPointF(x, b.top() + 4), QPointF(x, b.bottom() - 4));
            p.drawLine(QPointF(x - 7, b.top() + 11), QPointF(x, b.top() + 4));
            p.drawLine(QPointF(x + 7, b.top() + 11), QPointF(x, b.top() + 4));
        }));
        // The big marks that flash over a cine when it is liked or reposted. The heart is drawn out in a dark
        // line so that it shows on the white of a card as well as over a movie.
        r.push_back(icon(QStringLiteral("CineCellAssets/Liked.png"), {90, 80}, [](QPainter& p, const QRectF& b) {
            p.setRenderHint(QPainter::Antialiasing);
            // The shadow heart and the white heart are both 78 by 68, with the shadow's box 3
            // lower. The 150-alpha outline is stroked after the fill so it lies over the edge.
            p.fillPath(heart(b.adjusted(6, 8, -6, -4)), QColor(0, 0, 0, 70));
            const QPainterPath shape = heart(b.adjusted(6, 5, -6, -7));
            p.fillPath(shape, Qt::white);
            p.strokePath(shape, QPen(QColor(0, 0, 0, 150), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }));
        r.push_back(icon(QStringLiteral("CineCellAssets/Reposted.png"), {100, 80}, [](QPainter& p, const QRectF& b) {
            p.setRenderHint(QPainter::Antialiasing);
            // The same build as the heart: both repost drawings are 84 by 56, with the 70-alpha
            // shadow 3 lower than the white one.
            repost(p, b.adjusted(8, 14, -8, -10), QColor(0, 0, 0, 70));
            repost(p, b.adjusted(8, 11, -8, -13), Qt::white);
        }));
        r.push_back(rule(QStringLiteral("CineCellAssets/Divider.png"), {4, 1}, line));
        // Explore: the search bar, its options and the trending tags grid.
        r.push_back({QStringLiteral("ExploreAssets/SearchField.png"), {30, 30}, [](QPainter& p, const QRectF& b) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(200, 200, 204), 1));
            p.setBrush(Qt::white);
            p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }});
        r.push_back(icon(QStringLiteral("ExploreAssets/IconSearch.png"), {20, 20}, [](QPainter& p, const QRectF& b) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(glyph, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            // The lens is a 10 circle centred at (8, 8). The handle starts at (11.5, 11.5), on the
            // circle at 45°, and runs to 3 in from the bottom-right corner.
            p.drawEllipse(QRectF(b.left() + 3, b.top() + 3, 10, 10));
            p.drawLine(QPointF(b.left() + 11.5, b.top() + 11.5), QPointF(b.right() - 3, b.bottom() - 3));
        }));
        r.push_back({QStringLiteral("ExploreAssets/BtnBaseCancel.png"), {20, 30}, [](QPainter& p, const QRectF& b) {
            buttonFace(p, b, inkLight, ink);
        }});
        r.push_back({QStringLiteral("ExploreAssets/SearchToggle.png"), {20, 30}, [](QPainter& p, const QRectF& b) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(line, 1));
            p.setBrush(paper);
            p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }});
        r.push_back(rule(QStringLiteral("ExploreAssets/SearchToggleDivider.png"), {1, 30}, line));
        r.push_back({QStringLiteral("ExploreAssets/SubBar.png"), {20, 26}, [](QPainter& p, const QRectF& b) {
            QLinearGradient g(b.topLeft(), b.bottomLeft());
            g.setColorAt(0, QColor(136, 136, 140));
            g.setColorAt(1, QColor(110, 110, 114));
            // A grey gradient, lighter at the top, with a 50-alpha dark line along the bottom.
            p.fillRect(b, g);
            p.fillRect(QRectF(b.left(), b.bottom() - 1, b.width(), 1), QColor(0, 0, 0, 50));
        }});
        r.push_back(rule(QStringLiteral("ExploreAssets/DividerVert.png"), {1, 44}, line));
        r.push_back(rule(QStringLiteral("ExploreAssets/DividerHorz.png"), {20, 1}, line));
        // Mask painter: the tile shown over painted regions, and the demo's pointing hand
        r.push_back({QStringLiteral("maskStrokePatternA.png"), {20, 20}, [](QPainter& p, const QRectF& b) {
            // Tile fill of accent at alpha 150, later crossed by accentDark stripes.
            p.fillRect(b, QColor(accent.red(), accent.green(), accent.blue(), 150));
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(accentDark, 3));
            p.setClipRect(b);
            // Each stripe rises the tile's height over the same run, so the stripes lie at 45
            // degrees. They start a full width to the left so the lower-left half is covered too,
            // and they step 10, half the 20 tile, giving lines from x -20, -10, 0 and 10.
            // setClipRect keeps their 3-wide strokes inside the tile.
            for (double x = -b.width(); x < b.width(); x += 10)
                p.drawLine(QPointF(x, b.bottom()), QPointF(x + b.height(), b.top()));
        }});
        r.push_back({QStringLiteral("CaptureAssets/Hand.png"), {44, 60}, [](QPainter& p, const QRectF& b) {
            // A pointing hand whose fingertip sits at the top-left corner, where the demo stroke is drawn.
            QPainterPath hand;
            hand.addRoundedRect(QRectF(b.left() + 2, b.top() + 2, 10, 30), 5, 5);                 // index finger
            hand.addRoundedRect(QRectF(b.left() + 2, b.top() + 22, 36, 32), 10, 10);               // palm and fist
            hand.addRoundedRect(QRectF(b.left() + 12, b.top() + 18, 9, 14), 4.5, 4.5);             // knuckles
            hand.addRoundedRect(QRectF(b.left() + 21, b.top() + 20, 9, 14), 4.5, 4.5);
            hand.addRoundedRect(QRectF(b.left() + 30, b.top() + 23, 8, 13), 4, 4);
            // simplified merges the overlapping parts into one outline. The stroke below then
            // traces only the hand's outer edge, not the seams between parts.
            hand = hand.simplified();
            p.setRenderHint(QPainter::Antialiasing);
            // The shadow is filled first, offset 1 right and 1.5 down.
            p.fillPath(hand.translated(1, 1.5), QColor(0, 0, 0, 70));
            p.fillPath(hand, Qt::white);
            p.strokePath(hand, QPen(ink, 1.5));
        }});
        // The other recipe files append in this order, after this file's own entries.
        appendFoundationRecipes(r);
        appendPublishingRecipes(r);
        appendCreationRecipes(r);
        appendEditorRecipes(r);
        appendConversationRecipes(r);
        appendPeopleRecipes(r);
        return r;
    }();
    return recipes;
}

namespace recipes {

void roundedFill(QPainter& p, const QRectF& r, double radius, const QColor& color)
{
    // Sets antialiasing, NoPen and the brush and leaves them set, so later drawing in the same
    // recipe inherits them.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(r, radius, radius);
}

void text(QPainter& p, const QRectF& r, const QString& s, kit::FontWeight weight, int size, const QColor& color,
          Qt::Alignment alignment)
{
    // The colour goes in as the pen because drawText draws with the pen. The pen and the font stay
    // set afterwards.
    p.setPen(color);
    p.setFont(kit::Fonts::font(weight, size));
    p.drawText(r, int(alignment), s);
}

}
