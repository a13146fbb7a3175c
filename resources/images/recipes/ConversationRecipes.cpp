#include "resources/images/recipes/ImageRecipes.h"

#include <QPainterPath>

// The images of the comments, messages and activity screens: dividers, the cine frames of the rows, the
// picture gloss, the block button, the pull arrow and the activity segment icons.
namespace {

const QColor glyph(150, 150, 154);
const QColor line(222, 222, 224);

void person(QPainter& p, const QRectF& b, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const double w = b.width();
    p.drawEllipse(QPointF(b.center().x(), b.top() + w * 0.33), w * 0.2, w * 0.2);
    p.drawRoundedRect(QRectF(b.left() + w * 0.2, b.top() + w * 0.58, w * 0.6, w * 0.34), w * 0.15, w * 0.15);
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
}
