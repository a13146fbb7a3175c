/*
 * Keeps at most one HUD, held in a function-local static that every static show and dismiss call
 * reads. showIn creates it on first use, puts it in the given view or the key window, and fades it
 * in. setMode sets the status and glyph and arms a self-dismiss for success and error. The panel
 * draws from the HUD's mode and progress, and layoutSubviews sizes it around the status text.
 */
#include "platform/kit/ProgressHud.h"

#include "platform/kit/Animation.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/Window.h"

#include <QLoggingCategory>
#include <QPainterPath>

#include <cmath>

namespace kit {

namespace {

Q_LOGGING_CATEGORY(lcHud, "kelmora.kit.hud")

constexpr double panelSide = 100;
constexpr double statusWidth = 200;

std::shared_ptr<ProgressHud>& currentHud()
{
    static std::shared_ptr<ProgressHud> hud;
    return hud;
}

}

// The dark panel; it draws the ring, the check mark or the cross itself.
class ProgressHud::Panel final : public View {
public:
    explicit Panel(const ProgressHud& hud) : View({}), m_hud(hud) {}

protected:
    void draw(QPainter& painter, const QRectF& rect) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 204));
        painter.drawRoundedRect(rect, 10, 10);
        // With a status, the glyph sits 18 points from the top, matching the 18 + 36 + 12 layout
        // in layoutSubviews; without one it is centred.
        const double top = m_hud.status().isEmpty() ? rect.center().y() - 18 : rect.top() + 18;
        const QRectF glyph(rect.center().x() - 18, top, 36, 36);
        switch (m_hud.m_mode) {
        case Mode::Spinner:
            break;
        case Mode::Progress: {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(QColor(255, 255, 255, 60), 4));
            painter.drawEllipse(glyph);
            QPen arc(Qt::white, 4);
            arc.setCapStyle(Qt::RoundCap);
            painter.setPen(arc);
            // Qt angles are in sixteenths of a degree: the arc starts at twelve o'clock and a
            // negative span runs clockwise, so progress 0.25 gives −1440, a quarter turn.
            painter.drawArc(glyph, 90 * 16, -int(std::round(360 * 16 * m_hud.m_progress)));
            break;
        }
        case Mode::Success:
        case Mode::Error: {
            QPen pen(Qt::white, 4);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            QPainterPath path;
            if (m_hud.m_mode == Mode::Success) {
                path.moveTo(glyph.left() + 4, glyph.center().y());
                path.lineTo(glyph.left() + 14, glyph.bottom() - 6);
                path.lineTo(glyph.right() - 2, glyph.top() + 4);
            } else {
                path.moveTo(glyph.topLeft() + QPointF(6, 6));
                path.lineTo(glyph.bottomRight() - QPointF(6, 6));
                path.moveTo(glyph.topRight() + QPointF(-6, 6));
                path.lineTo(glyph.bottomLeft() + QPointF(6, -6));
            }
            painter.drawPath(path);
            break;
        }
        }
    }

private:
    const ProgressHud& m_hud;   // the HUD owns the panel
};

ProgressHud::ProgressHud()
    : View({})
    , m_spinner(ActivityIndicatorView::make(ActivityIndicatorView::Style::WhiteLarge))
    , m_status(Label::make())
{
    setUserInteractionEnabled(false);
    m_panel = std::make_shared<Panel>(*this);
    m_status->setFont(Fonts::bold(16));
    m_status->setTextColor(Qt::white);
    m_status->setTextAlignment(TextAlignment::Center);
    m_status->setNumberOfLines(0);
    m_status->setLineBreakMode(LineBreakMode::WordWrap);
    addSubview(m_panel);
    m_panel->addSubview(m_spinner);
    m_panel->addSubview(m_status);
}

double ProgressHud::displayDuration(const QString& status)
{
    // Example: 20 characters give 1.7 s; 10 give 1.1, raised to 1.5; 100 give 6.5, cut to 5.
    return std::clamp(status.size() * 0.06 + 0.5, 1.5, 5.0);
}

std::shared_ptr<ProgressHud> ProgressHud::current()
{
    return currentHud();
}

bool ProgressHud::isVisible()
{
    return currentHud() != nullptr;
}

std::shared_ptr<ProgressHud> ProgressHud::showIn(View* view, Mode mode, const QString& status)
{
    if (!view)
        view = Window::keyWindow().get();
    auto& hud = currentHud();
    if (!hud) {
        // With no HUD and no window there is nothing to show in, so callers get nullptr.
        if (!view) {
            qCWarning(lcHud) << "no window to show the progress HUD in";
            return nullptr;
        }
        hud = std::shared_ptr<ProgressHud>(new ProgressHud());
        // A new HUD starts at alpha 0 with actions disabled, so the fade below starts from
        // transparent.
        Transaction transaction;
        transaction.setDisableActions(true);
        hud->setAlpha(0);
    }
    // A HUD already on screen moves into a different view and takes its bounds; otherwise it is
    // raised above views added since.
    if (view && hud->superview() != view) {
        hud->setFrame(view->bounds());
        view->addSubview(hud);
    } else if (hud->superview()) {
        hud->superview()->bringSubviewToFront(hud.get());
    }
    hud->removeAllAnimations();
    animate(fadeDuration, [&] { hud->setAlpha(1); });
    hud->setMode(mode, status);
    return hud;
}

void ProgressHud::setMode(Mode mode, const QString& status)
{
    m_mode = mode;
    m_status->setText(status);
    if (mode == Mode::Spinner)
        m_spinner->startAnimating();
    else
        m_spinner->stopAnimating();
    // A new show cancels any pending self-dismiss; only success and error arm a new one.
    m_dismissTimer.cancel();
    if (mode == Mode::Success || mode == Mode::Error)
        m_dismissTimer = base::after(displayDuration(status), [] { ProgressHud::dismiss(true); });
    setNeedsLayout();
    m_panel->setNeedsDisplay();
}

void ProgressHud::show(const QString& status)
{
    showIn(nullptr, Mode::Spinner, status);
}

void ProgressHud::showInView(View* view, const QString& status)
{
    showIn(view, Mode::Spinner, status);
}

void ProgressHud::showProgress(double progress, const QString& status)
{
    if (auto hud = showIn(nullptr, Mode::Progress, status)) {
        // The value is clamped, so 1.4 draws a full ring; the redraw is needed because setMode ran
        // before the value was stored.
        hud->m_progress = std::clamp(progress, 0.0, 1.0);
        hud->m_panel->setNeedsDisplay();
    }
}

void ProgressHud::showSuccess(const QString& status)
{
    showIn(nullptr, Mode::Success, status);
}

void ProgressHud::showError(const QString& status)
{
    showIn(nullptr, Mode::Error, status);
}

void ProgressHud::dismiss(bool animated)
{
    // Clearing the shared HUD first makes isVisible false at once and lets a show during the fade
    // build a new HUD.
    auto hud = std::exchange(currentHud(), nullptr);
    if (!hud)
        return;
    hud->m_dismissTimer.cancel();
    hud->m_spinner->stopAnimating();
    if (!animated) {
        hud->removeFromSuperview();
        return;
    }
    // The completion keeps the HUD alive until the fade ends, then removes it unless it is current
    // again.
    animate(fadeDuration, [&] { hud->setAlpha(0); }, [hud](bool) {
        if (currentHud() != hud)
            hud->removeFromSuperview();
    });
}

void ProgressHud::layoutSubviews()
{
    if (superview())
        setFrame(superview()->bounds());
    const QRectF area = bounds();
    const QString& text = m_status->text();
    const QSizeF textSize = text.isEmpty() ? QSizeF() : m_status->sizeThatFits({statusWidth, 0});
    const double width = std::max(panelSide, textSize.width() + 24);
    const double height = text.isEmpty() ? panelSide : 18 + 36 + 12 + textSize.height() + 14;
    // Example: a status fitting 150×40 gives a panel max(100, 174) = 174 wide and 18 + 36 + 12 +
    // 40 + 14 = 120 high; with no text the panel is 100×100.
    m_panel->setFrame(QRectF(std::round(area.center().x() - width / 2), std::round(area.center().y() - height / 2), width, height));
    const QSizeF spinner = m_spinner->frame().size();
    m_spinner->setOrigin(QPointF((width - spinner.width()) / 2, text.isEmpty() ? (height - spinner.height()) / 2 : 18));
    m_status->setFrame(QRectF((width - textSize.width()) / 2, 18 + 36 + 12, textSize.width(), textSize.height()));
}

}
