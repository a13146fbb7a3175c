#include "resources/images/recipes/ImageRecipes.h"

#include "platform/kit/Fonts.h"

#include <QLinearGradient>
#include <QPainterPath>

// The images of the comments, messages and activity screens: dividers, the cine frames of the rows, the
// picture gloss, the block button, the pull arrow, the activity segments and their icons, and the buttons of the
// empty activity list.
namespace {

using recipes::glyph;
using recipes::line;

void person(QPainter& p, const QRectF& b, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const double w = b.width();
    p.drawEllipse(QPointF(b.center().x(), b.top() + w * 0.33), w * 0.2, w * 0.2);
    p.drawRoundedRect(QRectF(b.left() + w * 0.2, b.top() + w * 0.58, w * 0.6, w * 0.34), w * 0.15, w * 0.15);
}

// One segment of a three-part toggle: a dark glossy bar, rounded on the outer side of the end pieces, with a
// light line between segments; the active look is orange and rounded a little on both sides, for any of the three.
enum class Side { Left, Center, Right, Any };

void toggle(QPainter& p, const QRectF& b, Side side, bool active)
{
    p.setRenderHint(QPainter::Antialiasing);
    const double round = side == Side::Any ? 4 : 6;
    // Rounded corners on the outer side only: widen the shape past the inner edge and clip it there.
    QRectF shape = b.adjusted(0.5, 0.5, -0.5, -0.5);
    if (side == Side::Left || side == Side::Center)
        shape.setRight(shape.right() + round);
    if (side == Side::Right || side == Side::Center)
        shape.setLeft(shape.left() - round);
    p.setClipRect(b);
    QLinearGradient fill(b.topLeft(), b.bottomLeft());
    fill.setColorAt(0, active ? QColor(255, 150, 70) : QColor(78, 78, 82));
    fill.setColorAt(1, active ? QColor(236, 104, 16) : QColor(44, 44, 48));
    p.setPen(QPen(active ? QColor(170, 70, 6) : QColor(20, 20, 22), 1));
    p.setBrush(fill);
    p.drawRoundedRect(shape, round, round);
    if (!active && side != Side::Left) {
        p.setPen(QPen(QColor(255, 255, 255, 40), 1));
        p.drawLine(QPointF(b.left() + 0.5, b.top() + 2), QPointF(b.left() + 0.5, b.bottom() - 2));
    }
}

// A wide button of the empty activity list with its words drawn in.
void wideButton(QPainter& p, const QRectF& b, const QColor& top, const QColor& bottom, const QString& words)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawRoundedRect(b.adjusted(0, 2, 0, 0), 6, 6);
    QLinearGradient fill(b.topLeft(), b.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setBrush(fill);
    p.drawRoundedRect(b.adjusted(0, 0, 0, -2), 6, 6);
    p.setFont(kit::Fonts::font(kit::FontWeight::Bold, 17));
    p.setPen(QColor(0, 0, 0, 60));
    p.drawText(b.adjusted(0, -1, 0, -3), Qt::AlignCenter, words);
    p.setPen(Qt::white);
    p.drawText(b.adjusted(0, 0, 0, -2), Qt::AlignCenter, words);
}

}

void appendConversationRecipes(std::vector<ImageRecipe>& r)
{
    r.push_back({QStringLiteral("commentDivider.png"), {20, 1}, [](QPainter& p, const QRectF& b) { p.fillRect(b, line); }});
    r.push_back({QStringLiteral("FeedAssets/CineBase.png"), {45, 45}, [](QPainter& p, const QRectF& b) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(228, 228, 230));
        p.drawRoundedRect(b, 3, 3);
    }});
    r.push_back({QStringLiteral("FeedAssets/CineStroke.png"), {35, 35}, [](QPainter& p, const QRectF& b) {
        p.setPen(QPen(QColor(0, 0, 0, 40), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(b.adjusted(0.5, 0.5, -0.5, -0.5));
    }});
    r.push_back({QStringLiteral("FeedAssets/PhotoOverlay.png"), {39, 39}, [](QPainter& p, const QRectF& b) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 0, 30), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }});
    r.push_back({QStringLiteral("ToolbarAssets/BtnBlock.png"), {30, 30}, [](QPainter& p, const QRectF& b) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = b.adjusted(6, 6, -6, -6);
        p.setPen(QPen(Qt::white, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
        p.drawLine(QPointF(circle.left() + 3, circle.bottom() - 3), QPointF(circle.right() - 3, circle.top() + 3));
    }});
    r.push_back({QStringLiteral("grayArrow.png"), {14, 30}, [](QPainter& p, const QRectF& b) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(glyph, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double x = b.center().x();
        p.drawLine(QPointF(x, b.top() + 3), QPointF(x, b.bottom() - 3));
        p.drawLine(QPointF(x - 5, b.bottom() - 9), QPointF(x, b.bottom() - 3));
        p.drawLine(QPointF(x + 5, b.bottom() - 9), QPointF(x, b.bottom() - 3));
    }});
    r.push_back({QStringLiteral("IconMe.png"), {18, 18}, [](QPainter& p, const QRectF& b) {
        p.setRenderHint(QPainter::Antialiasing);
        person(p, b, Qt::white);
    }});
    r.push_back({QStringLiteral("IconFriends.png"), {24, 18}, [](QPainter& p, const QRectF& b) {
        p.setRenderHint(QPainter::Antialiasing);
        person(p, QRectF(b.left(), b.top(), 18, 18), QColor(255, 255, 255, 160));
        person(p, QRectF(b.left() + 6, b.top(), 18, 18), Qt::white);
    }});
    r.push_back({QStringLiteral("IconMessages.png"), {20, 18}, [](QPainter& p, const QRectF& b) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(b.left() + 1, b.top() + 2, b.width() - 2, b.height() - 7), 4, 4);
        bubble.moveTo(b.left() + 5, b.bottom() - 6);
        bubble.lineTo(b.left() + 4, b.bottom() - 1);
        bubble.lineTo(b.left() + 10, b.bottom() - 6);
        p.drawPath(bubble.simplified());
    }});
    const std::pair<const char*, Side> toggles[] = {{"BtnToggleLeft", Side::Left}, {"BtnToggleCenter", Side::Center},
                                                    {"BtnToggleRight", Side::Right}};
    for (const auto& [name, side] : toggles) {
        for (const QString& folder : {QString(), QStringLiteral("ToolbarAssets/")}) {
            const Side s = side;
            r.push_back({folder + QLatin1String(name) + QStringLiteral(".png"), {20, 30},
                         [s](QPainter& p, const QRectF& b) { toggle(p, b, s, false); }});
        }
    }
    r.push_back({QStringLiteral("ToolbarAssets/BtnToggleLeftActive.png"), {20, 30},
                 [](QPainter& p, const QRectF& b) { toggle(p, b, Side::Any, true); }});
    r.push_back({QStringLiteral("BtnFindActivity.png"), {220, 44}, [](QPainter& p, const QRectF& b) {
        wideButton(p, b, QColor(255, 150, 70), QColor(236, 104, 16), QStringLiteral("Find Friends"));
    }});
    r.push_back({QStringLiteral("BtnInviteActivity.png"), {220, 44}, [](QPainter& p, const QRectF& b) {
        wideButton(p, b, QColor(110, 110, 116), QColor(70, 70, 76), QStringLiteral("Invite Friends"));
    }});
    // The comment bar: the text field's frame, the Post button and the "@" and "#" buttons (their caps keep the
    // rounded ends; the titles are the buttons' own).
    // The base of the comment bar and of the caption's keyboard bar: a light strip, a shade darker at its foot,
    // with a grey edge and a white line under it along the top. Drawn stretched to the bar's size.
    r.push_back({QStringLiteral("commentTextFieldBaseTall.png"), {320, 86}, [](QPainter& p, const QRectF& b) {
        QLinearGradient fill(b.topLeft(), b.bottomLeft());
        fill.setColorAt(0, QColor(246, 246, 248));
        fill.setColorAt(1, QColor(226, 227, 231));
        p.fillRect(b, fill);
        p.fillRect(QRectF(b.left(), b.top(), b.width(), 1), QColor(196, 197, 201));
        p.fillRect(QRectF(b.left(), b.top() + 1, b.width(), 1), Qt::white);
    }});
    r.push_back({QStringLiteral("commentTextField.png"), {302, 29}, [](QPainter& p, const QRectF& b) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 200, 204), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }});
    const auto face = [](const QColor& top, const QColor& bottom, const QColor& edge) {
        return [top, bottom, edge](QPainter& p, const QRectF& b) {
            p.setRenderHint(QPainter::Antialiasing);
            QLinearGradient fill(b.topLeft(), b.bottomLeft());
            fill.setColorAt(0, top);
            fill.setColorAt(1, bottom);
            p.setPen(QPen(edge, 1));
            p.setBrush(fill);
            p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        };
    };
    r.push_back({QStringLiteral("commentBtnPost.png"), {20, 29}, face(QColor(255, 150, 70), QColor(236, 104, 16), QColor(190, 80, 10))});
    r.push_back({QStringLiteral("commentHashtag.png"), {20, 29}, face(Qt::white, QColor(236, 236, 238), QColor(200, 200, 204))});
    r.push_back({QStringLiteral("commentMention.png"), {20, 29}, face(Qt::white, QColor(236, 236, 238), QColor(200, 200, 204))});
}
