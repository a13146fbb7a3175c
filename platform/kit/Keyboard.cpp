/*
 * Reads the rects and duration that keyboard notifications carry in userInfo, gives the configured
 * keyboard height and builds the still keyboard picture. The picture is a KeyboardView, which
 * paints a gradient and four rows of key caps sized from the rect it is given on each draw.
 */
#include "platform/kit/Keyboard.h"

#include "platform/base/Settings.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/View.h"

#include <QLinearGradient>

namespace kit {

namespace {

// Rows of key caps in the system's light keyboard colours. It takes touches so they do not reach the
// screen beneath, as a real keyboard would.
class KeyboardView final : public View {
public:
    explicit KeyboardView(const QRectF& frame) : View(frame) {}

protected:
    void draw(QPainter& painter, const QRectF& rect) override
    {
        QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
        fill.setColorAt(0, QColor(160, 166, 176));
        fill.setColorAt(1, QColor(110, 116, 128));
        painter.fillRect(rect, fill);
        painter.setRenderHint(QPainter::Antialiasing);
        const QStringList rows = {QStringLiteral("QWERTYUIOP"), QStringLiteral("ASDFGHJKL"), QStringLiteral("ZXCVBNM")};
        // There are four equal rows and ten key widths across, so the ten-key top row spans the
        // full width and shorter rows are centred: a nine-key row starts half a key width in.
        const double rowHeight = rect.height() / 4;
        const double keyWidth = rect.width() / 10;
        // The font size is 42% of a row's height, truncated: a keyboard 216 points high has
        // 54-point rows and a size of 22.
        painter.setFont(Fonts::book(int(rowHeight * 0.42)));
        for (int r = 0; r < 4; ++r) {
            const double y = rect.top() + r * rowHeight;
            if (r == 3) {
                // The last row holds only a space bar five keys wide, starting 2.5 keys in, which
                // centres it.
                drawKey(painter, QRectF(rect.left() + keyWidth * 2.5, y, keyWidth * 5, rowHeight), QStringLiteral("space"));
                continue;
            }
            const QString& keys = rows[r];
            const double left = rect.left() + (rect.width() - keys.size() * keyWidth) / 2;
            for (int k = 0; k < keys.size(); ++k)
                drawKey(painter, QRectF(left + k * keyWidth, y, keyWidth, rowHeight), keys.mid(k, 1));
        }
    }

private:
    static void drawKey(QPainter& painter, const QRectF& cell, const QString& label)
    {
        // Insets each cell by 3 points at the sides and 6 at the top and bottom, then draws a dark
        // copy of the key one point lower, behind it, as a shadow.
        const QRectF key = cell.adjusted(3, 6, -3, -6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(70, 72, 80));
        painter.drawRoundedRect(key.translated(0, 1), 5, 5);
        painter.setBrush(QColor(250, 250, 250));
        painter.drawRoundedRect(key, 5, 5);
        painter.setPen(QColor(30, 30, 30));
        painter.drawText(key, Qt::AlignCenter, label);
    }
};

QRectF rectValue(const base::Notification& notification, const QString& key)
{
    // A missing key gives an invalid QVariant, which converts to a null QRectF; a missing duration
    // likewise reads as 0.
    return notification.userInfo.value(key).toRectF();
}

}

QRectF Keyboard::frameBegin(const base::Notification& notification)
{
    return rectValue(notification, frameBeginKey());
}

QRectF Keyboard::frameEnd(const base::Notification& notification)
{
    return rectValue(notification, frameEndKey());
}

double Keyboard::animationDuration(const base::Notification& notification)
{
    return notification.userInfo.value(animationDurationKey()).toDouble();
}

double Keyboard::height()
{
    bool ok = false;
    const double value = base::setting(QStringLiteral("keyboardHeight"), QStringLiteral("216")).toDouble(&ok);
    // A value that does not parse as a number, or is negative, falls back to 216.
    return ok && value >= 0 ? value : 216;
}

std::shared_ptr<View> Keyboard::makeView(const QSizeF& size)
{
    return std::make_shared<KeyboardView>(QRectF(QPointF(0, 0), size));
}

}
