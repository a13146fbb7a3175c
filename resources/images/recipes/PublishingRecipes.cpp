/*
 * Adds the publishing screens' icons to the caller's vector. pin and badge turn a name and colour
 * into a whole recipe, so each location or network icon takes one line. The cancel plates and
 * envelope are drawn inline. Every lambda captures its colour and letter by value.
 */
#include "resources/images/recipes/ImageRecipes.h"

#include "platform/kit/Fonts.h"

#include <QPainterPath>

// The share screen's row icons: location (plain and active), the three networks and e-mail.
namespace {

using recipes::glyph;
using recipes::accent;

ImageRecipe pin(const QString& name, const QColor& color)
{
    // Two mirrored cubics run from the tip at bottom centre up to 10 points above centre and back.
    // On 16 by 22 that is (8, 21) up to (8, 1). Their control points reach 2 points outside the
    // box to round the head. A white dot of radius 3 at 8 points down makes the hole.
    return {name, {16, 22}, [color](QPainter& p, const QRectF& b) {
        QPainterPath path;
        const QPointF tip(b.center().x(), b.bottom() - 1);
        path.moveTo(tip);
        path.cubicTo(QPointF(b.left() - 2, b.top() + 12), QPointF(b.left() + 1, b.top() + 1), b.center() - QPointF(0, 10));
        path.cubicTo(QPointF(b.right() - 1, b.top() + 1), QPointF(b.right() + 2, b.top() + 12), tip);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(path);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(b.center().x(), b.top() + 8), 3, 3);
    }};
}

ImageRecipe badge(const QString& name, const QColor& color, const QString& letter)
{
    // A rounded square inset 1 point, with the letter centred over the whole box in the kit's bold
    // 14.
    return {name, {22, 22}, [color, letter](QPainter& p, const QRectF& b) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(b.adjusted(1, 1, -1, -1), 4, 4);
        p.setPen(Qt::white);
        p.setFont(kit::Fonts::font(kit::FontWeight::Bold, 14));
        p.drawText(b, Qt::AlignCenter, letter);
    }};
}

}

void appendPublishingRecipes(std::vector<ImageRecipe>& r)
{
    r.push_back(pin(QStringLiteral("SettingsAssets/IconLocation.png"), glyph));
    r.push_back(pin(QStringLiteral("SettingsAssets/IconLocationActive.png"), accent));
    r.push_back(badge(QStringLiteral("SettingsAssets/IconFacebook.png"), QColor(59, 89, 152), QStringLiteral("f")));
    r.push_back(badge(QStringLiteral("SettingsAssets/IconTwitter.png"), QColor(64, 153, 255), QStringLiteral("t")));
    r.push_back(badge(QStringLiteral("SettingsAssets/IconTumblr.png"), QColor(54, 70, 93), QStringLiteral("t")));
    r.push_back(badge(QStringLiteral("SettingsAssets/IconSinaWeibo.png"), QColor(230, 22, 45), QStringLiteral("w")));
    for (const auto& [name, face] : {std::pair{QStringLiteral("btn_alert_cancel.png"), QColor(236, 236, 238)},
                                     std::pair{QStringLiteral("btn_alert_cancel_highlighted.png"), QColor(214, 214, 218)}}) {
        // The plain and highlighted plates share a 1.5-point grey lip and differ only in face
        // colour.
        r.push_back({name, {20, 44}, [face = face](QPainter& p, const QRectF& b) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(190, 190, 194));
            p.drawRoundedRect(b, 4, 4);
            p.setBrush(face);
            p.drawRoundedRect(b.adjusted(0, 0, 0, -1.5), 4, 4);
        }});
    }
    r.push_back({QStringLiteral("SettingsAssets/IconEmail.png"), {22, 16}, [](QPainter& p, const QRectF& b) {
        p.setPen(QPen(glyph, 1.6));
        p.setBrush(Qt::NoBrush);
        const QRectF envelope = b.adjusted(1, 1, -1, -1);
        p.drawRoundedRect(envelope, 2, 2);
        p.drawPolyline(QPolygonF({envelope.topLeft(), QPointF(envelope.center().x(), envelope.center().y() + 1), envelope.topRight()}));
    }});
}
