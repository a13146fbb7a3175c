/*
 * Builds the people screens' bundle images, each as a name, a size in points and a lambda that
 * paints into the rectangle it is given. Two helpers, button and sourceButton, return whole
 * recipes for plates with a darker lip along the bottom. The other two, check and arrow, stroke a
 * mark into a box and are called from inside other lambdas. appendPeopleRecipes pushes every
 * recipe onto the caller's vector, with colours captured by value.
 */
#include "resources/images/recipes/ImageRecipes.h"

#include <QPainterPath>

// The images of the people screens: the check mark and address icons of the contact lists, the find-friends
// buttons and bars, the profile header's buttons and marks, and the message composer's hashtag button.
namespace {

const QColor orange(244, 123, 32);
const QColor orangeDark(200, 92, 16);
const QColor peopleInk(58, 58, 60);
using recipes::glyph;
using recipes::line;
const QColor facebook(59, 89, 152);
const QColor twitter(64, 153, 255);

using recipes::roundedFill;

// Fills the whole box with the edge colour, then all but its bottom 2 points with the face,
// leaving a 2-point lip; a 30 by 35 plate gets a 30 by 33 face. The radius stays 5 at every size.
ImageRecipe button(const QString& name, QSizeF size, QColor face, QColor edge)
{
    return {name, size, [face, edge](QPainter& p, const QRectF& b) {
        roundedFill(p, b, 5, edge);
        roundedFill(p, b.adjusted(0, 0, 0, -2), 5, face);
    }};
}

// Each find-friends button is 250 by 44, and its lip is the face darkened by darker(130). The
// letter sits in a 30-point box 8 points in. On the 44-point height, a translucent 1-point divider
// at x 42 runs from y 6 to 36.
ImageRecipe sourceButton(const QString& name, const QColor& face, const QString& letter)
{
    return {name, {250, 44}, [face, letter](QPainter& p, const QRectF& b) {
        roundedFill(p, b, 6, face.darker(130));
        roundedFill(p, b.adjusted(0, 0, 0, -2), 6, face);
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(22);
        p.setFont(font);
        p.drawText(QRectF(b.left() + 8, b.top(), 30, b.height() - 2), Qt::AlignCenter, letter);
        p.fillRect(QRectF(b.left() + 42, b.top() + 6, 1, b.height() - 14), QColor(255, 255, 255, 90));
    }};
}

// The three points are fractions of the box, so the tick scales with it: in 20 by 20 they fall at
// (3, 11), (8.4, 16) and (17, 4).
void check(QPainter& p, const QRectF& b, const QColor& color, double width)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(b.left() + b.width() * 0.15, b.top() + b.height() * 0.55);
    path.lineTo(b.left() + b.width() * 0.42, b.top() + b.height() * 0.8);
    path.lineTo(b.left() + b.width() * 0.85, b.top() + b.height() * 0.2);
    p.drawPath(path);
}

// A right-pointing chevron 2 points inside the box: for 9 by 14 it runs (2, 2), (7, 7), (2, 12),
// since right() of a QRectF is left plus width.
void arrow(QPainter& p, const QRectF& b, const QColor& color)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(b.left() + 2, b.top() + 2), QPointF(b.right() - 2, b.center().y()),
                              QPointF(b.left() + 2, b.bottom() - 2)}));
}

}

void appendPeopleRecipes(std::vector<ImageRecipe>& r)
{
    r.push_back({QStringLiteral("SettingsAssets/IconCheck.png"), {20, 20}, [](QPainter& p, const QRectF& b) { check(p, b, orange, 3); }});
    // Inset by 1 so the 1.5-point pen stays in the image; the flap is a V from the top corners to
    // one point below centre.
    r.push_back({QStringLiteral("SettingsAssets/icon_email.png"), {24, 18}, [](QPainter& p, const QRectF& b) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(glyph, 1.5));
        p.setBrush(Qt::NoBrush);
        const QRectF e = b.adjusted(1, 1, -1, -1);
        p.drawRoundedRect(e, 2, 2);
        p.drawPolyline(QPolygonF({e.topLeft(), QPointF(e.center().x(), e.center().y() + 1), e.topRight()}));
    }});
    r.push_back({QStringLiteral("SettingsAssets/icon_phone.png"), {14, 22}, [](QPainter& p, const QRectF& b) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(glyph, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(b.adjusted(1, 1, -1, -1), 3, 3);
        p.drawLine(QPointF(b.center().x() - 2, b.bottom() - 4), QPointF(b.center().x() + 2, b.bottom() - 4));
    }});
    r.push_back({QStringLiteral("SettingsAssets/arrowhead.png"), {9, 14}, [](QPainter& p, const QRectF& b) { arrow(p, b, Qt::white); }});
    r.push_back({QStringLiteral("IconArrow.png"), {9, 14}, [](QPainter& p, const QRectF& b) { arrow(p, b, glyph); }});
    // Two people, the one behind a little higher and cut clear around the one in front: the user search.
    r.push_back({QStringLiteral("108-Group.png"), {22, 22}, [](QPainter& p, const QRectF& b) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Draws one figure with the painter's current brush and composition mode. grow widens the
        // head and body outward without moving their centres.
        const auto person = [&](double x, double y, double scale, double grow) {
            p.drawEllipse(QPointF(x, y + 4.5 * scale), 4 * scale + grow, 4 * scale + grow);
            p.drawRoundedRect(QRectF(x - 6.5 * scale - grow, y + 10 * scale - grow, 13 * scale + 2 * grow, 8 * scale + 2 * grow),
                              3.5 * scale, 3.5 * scale);
        };
        p.setBrush(glyph);
        person(b.left() + 14, b.top() + 2, 0.8, 0);
        // Clear erases the front figure's outline, grown by 1.2, out of the back figure. The mode
        // must return to SourceOver before the real front figure is drawn, or that would erase
        // too.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        person(b.left() + 8, b.top() + 4, 1.0, 1.2);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        person(b.left() + 8, b.top() + 4, 1.0, 0);
    }});
    r.push_back(sourceButton(QStringLiteral("SettingsAssets/btn_findcontacts.png"), orange, QStringLiteral("@")));
    r.push_back(sourceButton(QStringLiteral("SettingsAssets/btn_findfacebook.png"), facebook, QStringLiteral("f")));
    r.push_back(sourceButton(QStringLiteral("SettingsAssets/btn_findtwitter.png"), twitter, QStringLiteral("t")));
    r.push_back({QStringLiteral("SettingsAssets/dropshadow.png"), {4, 6}, [](QPainter& p, const QRectF& b) {
        QLinearGradient shade(b.topLeft(), b.bottomLeft());
        shade.setColorAt(0, QColor(0, 0, 0, 50));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(b, shade);
    }});
    r.push_back({QStringLiteral("SettingsAssets/bar_bkgd.png"), {4, 48}, [](QPainter& p, const QRectF& b) {
        p.fillRect(b, peopleInk);
        p.fillRect(QRectF(b.left(), b.top(), b.width(), 1), QColor(90, 90, 94));
    }});
    r.push_back(button(QStringLiteral("SettingsAssets/btn_followall.png"), {20, 32}, QColor(245, 245, 245), QColor(190, 190, 192)));
    r.push_back({QStringLiteral("SettingsAssets/IconBook.png"), {20, 20}, [](QPainter& p, const QRectF& b) {
        roundedFill(p, b.adjusted(3, 1, -3, -1), 2, Qt::white);
        p.fillRect(QRectF(b.left() + 6, b.top() + 1, 1.5, b.height() - 2), orange);
    }});
    r.push_back({QStringLiteral("HeaderLetters.png"), {20, 26}, [](QPainter& p, const QRectF& b) {
        QLinearGradient shade(b.topLeft(), b.bottomLeft());
        shade.setColorAt(0, QColor(170, 170, 174));
        shade.setColorAt(1, QColor(140, 140, 144));
        p.fillRect(b, shade);
    }});
    // Profile header
    r.push_back(button(QStringLiteral("BtnEditProfile.png"), {30, 35}, QColor(250, 250, 250), line));
    r.push_back(button(QStringLiteral("BtnEditProfileHighlight.png"), {30, 35}, QColor(229, 229, 229), line));
    // The four toggle images are the same white plate under different names.
    for (const auto* name : {"BtnViewToggle.png", "BtnViewToggleLeft.png", "BtnViewToggleCenter.png", "BtnViewToggleRight.png"})
        r.push_back(button(QString::fromLatin1(name), {30, 35}, Qt::white, line));
    for (const auto& [name, face] : {std::pair{QStringLiteral("BtnMessage.png"), QColor(Qt::white)},
                                     std::pair{QStringLiteral("BtnMessageHighlight.png"), QColor(229, 229, 229)}}) {
        // A speech bubble with its tail and three dots of the plate's face on it.
        r.push_back({name, {40, 35}, [face = face](QPainter& p, const QRectF& b) {
            roundedFill(p, b, 5, line);
            roundedFill(p, b.adjusted(0, 0, 0, -2), 5, face);
            // On the 40 by 35 plate the bubble spans x 10 to 30 and y 8.5 to 22.5, leaving room
            // below for the tail.
            const QRectF bubble(b.center().x() - 10, b.center().y() - 9, 20, 14);
            roundedFill(p, bubble, 4, glyph);
            p.setPen(Qt::NoPen);
            p.setBrush(glyph);
            p.drawPolygon(QPolygonF({QPointF(bubble.left() + 4, bubble.bottom() - 1), QPointF(bubble.left() + 3, bubble.bottom() + 4),
                                     QPointF(bubble.left() + 10, bubble.bottom() - 1)}));
            // The dots take the plate's face colour so they read as holes, which gives the
            // highlighted plate darker dots.
            p.setBrush(face);
            for (int i = -1; i <= 1; ++i)
                p.drawEllipse(QPointF(bubble.center().x() + i * 5, bubble.center().y()), 1.5, 1.5);
        }});
    }
    r.push_back({QStringLiteral("IconList.png"), {18, 14}, [](QPainter& p, const QRectF& b) {
        // Bars at 0, 5.5 and 11, each 3 tall, so the last ends at the 14-point height.
        for (int i = 0; i < 3; ++i)
            p.fillRect(QRectF(b.left(), b.top() + i * 5.5, b.width(), 3), glyph);
    }});
    r.push_back({QStringLiteral("IconThumbnail.png"), {16, 16}, [](QPainter& p, const QRectF& b) {
        // i % 2 picks the column and i / 2 the row, each step 9. That leaves a 2-point gap between
        // 7-point squares and fills 16 points.
        for (int i = 0; i < 4; ++i)
            p.fillRect(QRectF(b.left() + (i % 2) * 9, b.top() + (i / 2) * 9, 7, 7), glyph);
    }});
    r.push_back({QStringLiteral("IconVerified.png"), {29, 29}, [](QPainter& p, const QRectF& b) {
        // Inset by 4 the box is 21 by 21, and radius 10.5 is half that, so the plate is a circle;
        // the tick fills the central 11 by 11.
        roundedFill(p, b.adjusted(4, 4, -4, -4), 10.5, twitter);
        check(p, b.adjusted(9, 9, -9, -9), Qt::white, 2.5);
    }});
    r.push_back({QStringLiteral("IconVerifiedStar.png"), {29, 29}, [](QPainter& p, const QRectF& b) {
        p.setRenderHint(QPainter::Antialiasing);
        QPolygonF star;
        // The points alternate between radii of 0.45 and 0.22 of the width, starting straight up
        // and stepping 36 degrees, which gives a five-pointed star.
        for (int i = 0; i < 10; ++i) {
            const double radius = i % 2 == 0 ? b.width() * 0.45 : b.width() * 0.22;
            const double angle = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(b.center().x() + radius * std::cos(angle), b.center().y() + radius * std::sin(angle));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(orange);
        p.drawPolygon(star);
    }});
    r.push_back(button(QStringLiteral("BtnHashTag.png"), {44, 32}, Qt::white, line));
    r.push_back(button(QStringLiteral("BtnHashTagHighlight.png"), {44, 32}, QColor(229, 229, 229), line));
    r.push_back(button(QStringLiteral("BtnConfirmation.png"), {24, 28}, QColor(250, 250, 250), line));
    (void)orangeDark;
}
