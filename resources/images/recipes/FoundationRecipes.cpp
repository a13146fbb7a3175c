/*
 * Adds the images the app's shared views use to the recipe list, each as a name, a size and a
 * lambda that paints into the rectangle it gets. Four local factories build families that differ
 * only by parameters: follow buttons by size, state and font, settings-row plates by which ends
 * are rounded, numbered selection marks and small dots. Their lambdas capture those parameters by
 * value, so a recipe can outlive the call that built it. imageRecipes calls
 * appendFoundationRecipes first among the append functions, straight after its own entries.
 */
#include "resources/images/recipes/ImageRecipes.h"

#include "platform/kit/Fonts.h"

#include <QLinearGradient>
#include <QPainterPath>

// The shared views' images: bars, follow buttons, settings rows, the grid row, the spinner and the notices.
namespace {

using namespace recipes;

// A rounded plate with a lower lip, a title and, when following, a check mark before it.
ImageRecipe followButton(const QString& name, QSizeF size, bool following, bool pressed, int fontSize)
{
    // The face is accent for Follow, or accentDark when pressed. For Following it is inkLight, or
    // a darker grey when pressed. The lip is ink when following and a darker orange otherwise.
    return {name, size, [following, pressed, fontSize](QPainter& p, const QRectF& r) {
        const QColor face = following ? (pressed ? QColor(60, 60, 64) : inkLight) : (pressed ? accentDark : accent);
        roundedFill(p, r, 5, following ? ink : QColor(180, 80, 10));
        // The face is 1.5 shorter than the lip drawn under it, so the lip shows as a 1.5 band
        // along the bottom. The title box is cut by the same 1.5 so it sits over the face.
        roundedFill(p, r.adjusted(0, 0, 0, -1.5), 5, face);
        // When following, the title box starts 10 further right to clear the check mark.
        text(p, r.adjusted(following ? 10 : 0, 0, 0, -1.5), following ? QStringLiteral("Following") : QStringLiteral("Follow"),
             kit::FontWeight::Bold, fontSize, Qt::white);
        if (following) {
            QPen pen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            // The check mark is 8 wide, starts 8 from the left and sits 1 above centre. For a
            // 35-high button cy is 16.5, so the mark runs (8, 16.5) to (11, 19.5) to (16, 13.5).
            const double cy = r.center().y() - 1, x = r.left() + 8;
            p.drawPolyline(QPolygonF({QPointF(x, cy), QPointF(x + 3, cy + 3), QPointF(x + 8, cy - 3)}));
        }
    }};
}

// A settings row's plate: white with a light border, its outer corners rounded by its place in the group.
ImageRecipe settingsBase(const QString& name, bool roundTop, bool roundBottom)
{
    return {name, {20, 20}, [roundTop, roundBottom](QPainter& p, const QRectF& r) {
        QPainterPath path;
        // The 0.5 inset puts the 1-point border on whole pixels.
        path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        QPainterPath square;
        // A flat end is made by joining a square half over the rounded rect. The top half runs
        // from 1 above the image to its centre, the bottom half from the centre to 1 below. Both
        // are inset 0.5 at the sides to line up with the border.
        if (!roundTop)
            square.addRect(QRectF(r.left() + 0.5, r.top() - 1, r.width() - 1, r.height() / 2 + 1));
        if (!roundBottom)
            square.addRect(QRectF(r.left() + 0.5, r.center().y(), r.width() - 1, r.height() / 2 + 1));
        // The clip is full height but 0.5 in at the sides, so it trims the squares back to the
        // image's top and bottom. A flat end's border then lies on the image edge with half of its
        // 1-point line outside, while the sides keep their 0.5 inset.
        path = path.united(square).intersected([&] { QPainterPath clip; clip.addRect(r.adjusted(0.5, 0, -0.5, 0)); return clip; }());
        p.setPen(QPen(line, 1));
        p.setBrush(Qt::white);
        p.drawPath(path);
    }};
}

// A numbered selection mark over a grid thumbnail: an orange frame and a badge in the corner.
ImageRecipe selectionMark(const QString& name, const QString& number)
{
    // A 4-wide pen on a rect inset 2 keeps the frame wholly inside the 98-square image. The
    // 60-alpha white wash drawn first lightens the thumbnail under it.
    return {name, {98, 98}, [number](QPainter& p, const QRectF& r) {
        p.fillRect(r, QColor(255, 255, 255, 60));
        p.setPen(QPen(accent, 4));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(2, 2, -2, -2));
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        // The badge is a 24 circle 6 from the top and right edges, with the number drawn in the
        // same box.
        p.drawEllipse(QRectF(r.right() - 30, r.top() + 6, 24, 24));
        text(p, QRectF(r.right() - 30, r.top() + 6, 24, 24), number, kit::FontWeight::Bold, 15, Qt::white);
    }};
}

ImageRecipe circle(const QString& name, const QColor& color)
{
    // A dot of diameter 10, inset 1 from the 12-square image.
    return {name, {12, 12}, [color](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
    }};
}

}

void appendFoundationRecipes(std::vector<ImageRecipe>& r)
{
    // The light that sweeps over a label whose text changed: an opaque band fading out to either side.
    r.push_back({QStringLiteral("Mask.png"), {40, 64}, [](QPainter& p, const QRectF& b) {
        QLinearGradient band(b.topLeft(), b.topRight());
        band.setColorAt(0, Qt::transparent);
        band.setColorAt(0.5, Qt::black);
        band.setColorAt(1, Qt::transparent);
        p.fillRect(b, band);
    }});
    // Bars
    r.push_back({QStringLiteral("ToolbarAssets/TopBar.png"), {20, 44}, [](QPainter& p, const QRectF& b) {
        // Ink fill with a 1-high black line along the bottom edge.
        p.fillRect(b, ink);
        p.fillRect(QRectF(b.left(), b.bottom() - 1, b.width(), 1), QColor(0, 0, 0));
    }});
    r.push_back({QStringLiteral("ToolbarAssets/BtnArrowBack.png"), {14, 30}, [](QPainter& p, const QRectF& b) {
        QPen pen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        // A left-pointing chevron: for 14 by 30 it runs (10, 8) to (4, 15) to (10, 22).
        p.drawPolyline(QPolygonF({QPointF(b.right() - 4, b.top() + 8), QPointF(b.left() + 4, b.center().y()),
                                  QPointF(b.right() - 4, b.bottom() - 8)}));
    }});
    r.push_back({QStringLiteral("CaptureAssets/TutBase4.png"), {40, 40}, [](QPainter& p, const QRectF& b) {
        // The shadow rect starts 1 lower than the white face, so 1 point of 50-alpha black shows
        // below it. The accent ring, a 2-wide pen inset 2, sits just inside the face's edge.
        roundedFill(p, b.adjusted(1, 2, -1, 0), 10, QColor(0, 0, 0, 50));
        roundedFill(p, b.adjusted(1, 1, -1, -1), 10, Qt::white);
        p.setPen(QPen(accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(b.adjusted(2, 2, -2, -2), 9, 9);
    }});
    // Follow buttons: large, list and small (stretchable). The large and list ones carry their title and are drawn
    // at the size of the button that shows them (the profile header's and a people row's), so the title is never
    // stretched.
    for (const auto& [prefix, size, fontSize] : {std::tuple{QStringLiteral("Btn"), QSizeF(179, 35), 16},
                                                  std::tuple{QStringLiteral("BtnList"), QSizeF(99, 35), 14}}) {
        // Each size gets four images whose names join the prefix to the state, such as
        // BtnListFollowingHighlight.png. The font is 16 for the 179-wide button and 14 for the
        // 99-wide one.
        r.push_back(followButton(prefix + QStringLiteral("Follow.png"), size, false, false, fontSize));
        r.push_back(followButton(prefix + QStringLiteral("FollowHighlight.png"), size, false, true, fontSize));
        r.push_back(followButton(prefix + QStringLiteral("Following.png"), size, true, false, fontSize));
        r.push_back(followButton(prefix + QStringLiteral("FollowingHighlight.png"), size, true, true, fontSize));
    }
    for (const auto& [name, following, pressed] : {std::tuple{QStringLiteral("btn_follow.png"), false, false},
                                                    std::tuple{QStringLiteral("btn_follow_highlighted.png"), false, true},
                                                    std::tuple{QStringLiteral("btn_following.png"), true, false},
                                                    std::tuple{QStringLiteral("btn_following_highlighted.png"), true, true}}) {
        // Init-captures copy the bindings, because a structured binding cannot be captured
        // directly before C++20. The face and lip follow the same choice as followButton, but with
        // radius 4 and no title, so a change to one colour rule needs the same change in the
        // other.
        r.push_back({name, {20, 26}, [following = following, pressed = pressed](QPainter& p, const QRectF& b) {
            const QColor face = following ? (pressed ? QColor(60, 60, 64) : inkLight) : (pressed ? accentDark : accent);
            roundedFill(p, b, 4, following ? ink : QColor(180, 80, 10));
            roundedFill(p, b.adjusted(0, 0, 0, -1.5), 4, face);
        }});
    }
    // Busy overlay's progress bar
    r.push_back({QStringLiteral("CineCellAssets/LoadProgress.png"), {12, 6}, [](QPainter& p, const QRectF& b) { roundedFill(p, b, 3, accent); }});
    // Radius 3 is half the 6 height, so both the progress fill and its 70-alpha white track have
    // round ends.
    r.push_back({QStringLiteral("CineCellAssets/LoadBase.png"), {12, 6}, [](QPainter& p, const QRectF& b) { roundedFill(p, b, 3, QColor(255, 255, 255, 70)); }});
    // Cell views and settings rows
    r.push_back({QStringLiteral("186-CheckCircleAlt.png"), {24, 24}, [](QPainter& p, const QRectF& b) {
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(b.adjusted(2, 2, -2, -2));
        p.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The tick uses fixed points rather than offsets from b, so it lines up only when b starts
        // at the origin of the 24-square image.
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 8.5)}));
    }});
    r.push_back({QStringLiteral("SettingsAssets/IconArrow.png"), {9, 14}, [](QPainter& p, const QRectF& b) {
        p.setPen(QPen(glyph, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A right-pointing chevron: for 9 by 14 it runs (2, 2) to (7, 7) to (2, 12).
        p.drawPolyline(QPolygonF({QPointF(b.left() + 2, b.top() + 2), QPointF(b.right() - 2, b.center().y()),
                                  QPointF(b.left() + 2, b.bottom() - 2)}));
    }});
    r.push_back({QStringLiteral("SettingsAssets/IconCancel.png"), {18, 18}, [](QPainter& p, const QRectF& b) {
        p.setPen(Qt::NoPen);
        p.setBrush(glyph);
        p.drawEllipse(b.adjusted(1, 1, -1, -1));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        // Like the tick above, the cross uses fixed points: 6 to 12 each way, centred on the
        // middle (9, 9) of the 18-square image.
        p.drawLine(QPointF(6, 6), QPointF(12, 12));
        p.drawLine(QPointF(12, 6), QPointF(6, 12));
    }});
    r.push_back({QStringLiteral("SettingsAssets/BtnRate.png"), {70, 30}, [](QPainter& p, const QRectF& b) {
        // The same lip-under-face build as the follow buttons, with accentDark under accent.
        roundedFill(p, b, 5, accentDark);
        roundedFill(p, b.adjusted(0, 0, 0, -1.5), 5, accent);
        text(p, b.adjusted(0, 0, 0, -1.5), QStringLiteral("Rate"), kit::FontWeight::Bold, 15, Qt::white);
    }});
    // The Logout row's button: a light grey face with a grey rim, stretched from its 5-point caps.
    r.push_back({QStringLiteral("SettingsAssets/BtnLogout.png"), {20, 20}, [](QPainter& p, const QRectF& b) {
        p.setPen(QPen(QColor(171, 171, 171), 1));
        p.setBrush(QColor(246, 246, 246));
        p.drawRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }});
    // Top rounds only its top corners, Bottom only its bottom ones and Middle neither. Middle2
    // rounds both, for a row standing alone.
    r.push_back(settingsBase(QStringLiteral("SettingsAssets/BtnBaseSettingsTop.png"), true, false));
    r.push_back(settingsBase(QStringLiteral("SettingsAssets/BtnBaseSettingsMiddle.png"), false, false));
    r.push_back(settingsBase(QStringLiteral("SettingsAssets/BtnBaseSettingsBottom.png"), false, true));
    r.push_back(settingsBase(QStringLiteral("SettingsAssets/BtnBaseSettingsMiddle2.png"), true, true));
    r.push_back({QStringLiteral("SettingsAssets/Divider.png"), {20, 2}, [](QPainter& p, const QRectF& b) {
        // Two 1-point rows: the border colour above white.
        p.fillRect(QRectF(b.left(), b.top(), b.width(), 1), line);
        p.fillRect(QRectF(b.left(), b.top() + 1, b.width(), 1), Qt::white);
    }});
    // Grid row
    r.push_back(selectionMark(QStringLiteral("Shorts/1.png"), QStringLiteral("1")));
    r.push_back(selectionMark(QStringLiteral("Shorts/2.png"), QStringLiteral("2")));
    r.push_back(selectionMark(QStringLiteral("Shorts/3.png"), QStringLiteral("3")));
    r.push_back({QStringLiteral("Shorts/IconShorts.png"), {16, 16}, [](QPainter& p, const QRectF& b) {
        // A white rounded body 14 by 10 from (1, 3) with an accent triangle inside. The triangle's
        // points are fixed, not offsets from b.
        roundedFill(p, b.adjusted(1, 3, -1, -3), 2, Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawPolygon(QPolygonF({QPointF(6, 6), QPointF(11, 8), QPointF(6, 10)}));
    }});
    r.push_back({QStringLiteral("CineCellAssets/StrokeCine.png"), {12, 12}, [](QPainter& p, const QRectF& b) {
        // Only a 1-point 40-alpha black outline, inset 0.5 onto whole pixels; the inside is not
        // painted.
        p.setPen(QPen(QColor(0, 0, 0, 40), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(b.adjusted(0.5, 0.5, -0.5, -0.5));
    }});
    r.push_back({QStringLiteral("CineCellAssets/ContentBaseTop.png"), {20, 10}, [](QPainter& p, const QRectF& b) {
        QPainterPath path;
        // The rounded rect runs 4 past the bottom and the clip cuts it at the image edge. So only
        // the top corners are rounded and the bottom side has no border. ContentBaseBottom below
        // is the mirror image, running 4 past the top.
        path.addRoundedRect(b.adjusted(0.5, 0.5, -0.5, 4), 4, 4);
        p.setPen(QPen(line, 1));
        p.setBrush(Qt::white);
        p.setClipRect(b);
        p.drawPath(path);
    }});
    r.push_back({QStringLiteral("CineCellAssets/ContentBaseBottom.png"), {20, 10}, [](QPainter& p, const QRectF& b) {
        QPainterPath path;
        path.addRoundedRect(b.adjusted(0.5, -4, -0.5, -0.5), 4, 4);
        p.setPen(QPen(line, 1));
        p.setBrush(Qt::white);
        p.setClipRect(b);
        p.drawPath(path);
    }});
    r.push_back({QStringLiteral("CineThumb.png"), {98, 98}, [](QPainter& p, const QRectF& b) {
        p.fillRect(b, QColor(232, 232, 234));
        // A 40 by 30 film frame centred on the grey square, with four 5 by 4 holes along its top
        // and four along its bottom.
        const QRectF film(b.center().x() - 20, b.center().y() - 15, 40, 30);
        roundedFill(p, film, 4, glyph);
        // The holes use the background grey with no outline, because roundedFill has just left the
        // pen at NoPen.
        p.setBrush(QColor(232, 232, 234));
        for (int i = 0; i < 4; ++i) {
            // The holes start 4 in and step 9, at x 4, 13, 22 and 31 from the film's left. The
            // last one ends at 36, 4 from its right edge.
            p.drawRect(QRectF(film.left() + 4 + i * 9, film.top() + 3, 5, 4));
            p.drawRect(QRectF(film.left() + 4 + i * 9, film.bottom() - 7, 5, 4));
        }
    }});
    // Three-dot spinner
    r.push_back(circle(QStringLiteral("LoadCircle2.png"), glyph));
    r.push_back(circle(QStringLiteral("LoadCircle3.png"), accent));
    (void)paper;
}
