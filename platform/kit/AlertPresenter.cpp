/*
 * Draws alerts and action sheets as views. makeOverlay builds a dimmed full-window cover holding a
 * panel of labels, text fields and buttons, and its taps and keys call Alert::clickButtonAtIndex.
 * StandardAlertPresenter keeps one alert in its slot and queues the rest with the window they
 * asked for. It animates the cover in and out, and after each dismissal shows the next queued
 * alert that is still visible. The shared presenter lives in a function-local static that
 * setShared replaces.
 */
#include "platform/kit/AlertPresenter.h"

#include "platform/kit/ActionSheet.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Animation.h"
#include "platform/kit/Button.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/Label.h"
#include "platform/kit/Window.h"

#include <QLinearGradient>
#include <QLoggingCategory>

#include <deque>

namespace kit {

namespace {

Q_LOGGING_CATEGORY(lcAlert, "kelmora.kit.alert")

constexpr double fadeDuration = 0.2;
// Panel width of a centred alert; sheets span the whole window instead.
constexpr double alertWidth = 284;
constexpr double padding = 12;
constexpr double buttonHeight = 43;

// Picks the background painted by buttonImage and, in makeOverlay, the title colours.
enum class ButtonRole { Alert, AlertCancel, Sheet, SheetDestructive, SheetCancel };

Image buttonImage(ButtonRole role)
{
    const auto paint = [](const QColor& top, const QColor& bottom, const QColor& border) {
        // Painted at twice the size on a 2x-scaled painter and tagged with scale 2.0, giving a 40
        // by 40 point image at double resolution.
        QImage pixels(QSize(40, 40) * 2, QImage::Format_ARGB32_Premultiplied);
        pixels.fill(Qt::transparent);
        QPainter painter(&pixels);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(2, 2);
        const QRectF area(1, 1, 38, 38);
        QLinearGradient fill(area.topLeft(), area.bottomLeft());
        fill.setColorAt(0, top);
        fill.setColorAt(1, bottom);
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(area, 7, 7);
        painter.end();
        return Image(pixels, 2.0).resizable(EdgeInsets::all(12));
    };
    switch (role) {
    case ButtonRole::Alert: return paint(QColor(255, 255, 255, 90), QColor(255, 255, 255, 30), QColor(20, 30, 60, 200));
    case ButtonRole::AlertCancel: return paint(QColor(255, 255, 255, 50), QColor(0, 0, 0, 30), QColor(20, 30, 60, 200));
    case ButtonRole::Sheet: return paint(QColor(255, 255, 255), QColor(225, 225, 228), QColor(40, 40, 40));
    case ButtonRole::SheetDestructive: return paint(QColor(236, 80, 80), QColor(190, 20, 20), QColor(60, 0, 0));
    case ButtonRole::SheetCancel: return paint(QColor(110, 110, 115), QColor(50, 50, 55), QColor(20, 20, 20));
    }
    return {};
}

// The rounded translucent box behind an alert's texts and buttons.
class AlertPanel final : public View {
public:
    explicit AlertPanel(bool sheet) : View({}), m_sheet(sheet) {}

protected:
    void draw(QPainter& painter, const QRectF& rect) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
        // A sheet is a square-cornered band with a one-pixel light line along its top. An alert is
        // a rounded box whose 2-pixel border is inset by 1 so the pen is not clipped.
        if (m_sheet) {
            fill.setColorAt(0, QColor(70, 72, 80, 235));
            fill.setColorAt(1, QColor(20, 22, 28, 235));
            painter.fillRect(rect, fill);
            painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1), QColor(140, 140, 150));
            return;
        }
        fill.setColorAt(0, QColor(22, 46, 104, 235));
        fill.setColorAt(1, QColor(4, 18, 60, 235));
        painter.setPen(QPen(QColor(235, 235, 245), 2));
        painter.setBrush(fill);
        painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 9, 9);
    }

private:
    bool m_sheet;
};

// The button Return clicks: the only one, or an alert's one answer beside the one that declines. With more to
// choose from (or a sheet's destructive button) Return picks nothing.
int defaultButtonIndex(const Alert& alert)
{
    const int count = alert.numberOfButtons();
    // Examples: one button gives 0. An alert with OK at 0 and Cancel at 1 gives 0. A two-button
    // sheet, or any three buttons, gives -1.
    if (count == 1)
        return 0;
    const bool sheet = dynamic_cast<const ActionSheet*>(&alert) != nullptr;
    const int decline = alert.declineButtonIndex();
    if (!sheet && count == 2 && decline >= 0 && decline < 2)
        return 1 - decline;
    return -1;
}

// The dimmed cover of an alert: it takes the touches and the keys meant for the screen beneath. Escape clicks the
// declining button (an alert's only button when it has none) and Return the default button.
class AlertOverlay final : public View {
public:
    explicit AlertOverlay(std::weak_ptr<Alert> alert, const QRectF& frame) : View(frame), m_alert(std::move(alert)) {}

    // Only while its alert is up: once answered, what is typed as the cover fades is the field's again.
    bool takesKeysOverContent() const override
    {
        const auto alert = m_alert.lock();
        return alert && alert->isVisible();
    }

    void keyPressEvent(QKeyEvent& event) override
    {
        // Accepted even when nothing is clicked, so no key reaches the views beneath the cover.
        event.accept();
        auto alert = m_alert.lock();
        // Auto-repeat is ignored, so holding a key clicks at most once.
        if (!alert || !alert->isVisible() || event.isAutoRepeat())
            return;
        int index = -1;
        if (event.key() == Qt::Key_Escape) {
            const int decline = alert->declineButtonIndex();
            // Escape takes the decline index when it names a real button. With none, an alert with
            // exactly one button uses that button. Otherwise, and for any sheet without one, index
            // stays -1 and nothing happens.
            index = decline >= 0 && decline < alert->numberOfButtons() ? decline
                  : alert->numberOfButtons() == 1 && !dynamic_cast<ActionSheet*>(alert.get()) ? 0 : -1;
        } else if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) {
            index = defaultButtonIndex(*alert);
        }
        if (index >= 0)
            alert->clickButtonAtIndex(index);
    }

private:
    std::weak_ptr<Alert> m_alert;
};

// Wraps the text centred over as many lines as needed at the given width, and sizes the frame to
// the wrapped height, which place then reads.
std::shared_ptr<Label> makeLabel(const QString& text, const QFont& font, const QColor& color, double width)
{
    auto label = Label::make();
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(TextAlignment::Center);
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setFrame(QRectF(QPointF(0, 0), QSizeF(width, label->sizeThatFits({width, 0}).height())));
    return label;
}

// Builds the dimmed cover and the panel of an alert or action sheet over bounds; taps on its buttons click
// the alert.
std::shared_ptr<View> makeOverlay(const std::shared_ptr<Alert>& alert, const QRectF& bounds, View*& panelOut)
{
    // Both casts are null for any other Alert kind, which gets the alert layout with no message or
    // fields.
    auto* sheet = dynamic_cast<ActionSheet*>(alert.get());
    auto* box = dynamic_cast<AlertView*>(alert.get());
    auto overlay = std::make_shared<AlertOverlay>(alert, bounds);
    overlay->setBackgroundColor(QColor(0, 0, 0, sheet ? 90 : 110));
    auto panel = std::make_shared<AlertPanel>(sheet != nullptr);
    const double width = sheet ? bounds.width() : alertWidth;
    // Sheets inset their content 20 points from each side; alerts inset it by padding. An alert's
    // content is 284 - 24 = 260 wide, the width of its text fields.
    const double inner = width - 2 * (sheet ? 20 : padding);
    const double left = sheet ? 20 : padding;
    double y = padding + (sheet ? 2 : 4);
    // Stacks each view below the last: sets its frame at the running y, adds it to the panel, and
    // advances y by the height plus the gap.
    const auto place = [&](const std::shared_ptr<View>& view, double height, double gap) {
        view->setFrame(QRectF(left, y, inner, height));
        panel->addSubview(view);
        y += height + gap;
    };
    if (!alert->title().isEmpty()) {
        auto title = sheet ? makeLabel(alert->title(), Fonts::book(13), QColor(200, 200, 210), inner)
                           : makeLabel(alert->title(), Fonts::bold(17), Qt::white, inner);
        place(title, title->frame().height(), 8);
    }
    if (box && !box->message().isEmpty()) {
        auto message = makeLabel(box->message(), Fonts::book(15), Qt::white, inner);
        place(message, message->frame().height(), 10);
    }
    if (box) {
        // Return goes on to the next field, and from the last clicks the default button.
        for (int i = 0; i < box->numberOfTextFields(); ++i) {
            auto field = box->textFieldAtIndex(i);
            place(field, 29, 6);
            std::weak_ptr<Alert> weakAlert = alert;
            // textFieldAtIndex gives null past the last field, so the last field has no next, and
            // its Return clicks the default button.
            std::weak_ptr<TextField> next = box->textFieldAtIndex(i + 1);
            // Both are held weakly, so a field's action keeps neither the alert nor the next field
            // alive.
            field->addAction(ControlEvent::EditingDidEndOnExit, [weakAlert, next](Control&) {
                if (auto field = next.lock()) {
                    field->becomeFirstResponder();
                    return;
                }
                auto alert = weakAlert.lock();
                if (alert && alert->isVisible() && defaultButtonIndex(*alert) >= 0)
                    alert->clickButtonAtIndex(defaultButtonIndex(*alert));
            });
        }
        // With the 6-point gap left by place, this puts 12 points between the last field and the
        // buttons.
        if (box->numberOfTextFields() > 0)
            y += 6;
    }
    std::weak_ptr<Alert> weak = alert;
    // Makes the button for index. A sheet's destructive button is red, cancel buttons are dark,
    // and other sheet buttons are light with dark titles. Every other alert button gets the
    // translucent style.
    const auto button = [&](int index) {
        ButtonRole role = ButtonRole::Alert;
        if (sheet)
            role = index == sheet->destructiveButtonIndex() ? ButtonRole::SheetDestructive
                 : index == alert->cancelButtonIndex() ? ButtonRole::SheetCancel : ButtonRole::Sheet;
        else if (index == alert->cancelButtonIndex())
            role = ButtonRole::AlertCancel;
        auto made = Button::make();
        made->setTitle(alert->buttonTitleAtIndex(index));
        made->titleLabel().setFont(Fonts::bold(sheet ? 19 : 17));
        const bool dark = role == ButtonRole::Sheet;
        made->setTitleColor(dark ? QColor(30, 30, 30) : QColor(Qt::white));
        made->setTitleShadowColor(dark ? QColor(255, 255, 255, 200) : QColor(0, 0, 0, 120));
        made->titleLabel().setTextShadowOffset(QPointF(0, dark ? 1 : -1));
        made->setBackgroundImage(buttonImage(role));
        // Captures the alert weakly, so the button, owned by the overlay, does not keep the alert
        // alive.
        made->addAction(ControlEvent::TouchUpInside, [weak, index](Control&) {
            if (auto alert = weak.lock())
                alert->clickButtonAtIndex(index);
        });
        return made;
    };
    const int count = alert->numberOfButtons();
    if (!sheet && count == 2) {
        // Two buttons side by side, cancel on the left.
        const int first = alert->cancelButtonIndex() == 1 ? 1 : 0;
        // Two halves with an 8-point gap: 260 points of content gives halves of 126.
        const double half = (inner - 8) / 2;
        for (int i = 0; i < 2; ++i) {
            auto made = button(i == 0 ? first : 1 - first);
            made->setFrame(QRectF(left + i * (half + 8), y, half, buttonHeight));
            panel->addSubview(made);
        }
        y += buttonHeight + padding;
    } else {
        // A column, with an alert's cancel button at the bottom and a sheet's set apart from the rest.
        std::vector<int> order;
        for (int i = 0; i < count; ++i) {
            if (i != alert->cancelButtonIndex())
                order.push_back(i);
        }
        // The cancel button is appended last only when its index names a real button.
        if (alert->cancelButtonIndex() >= 0 && alert->cancelButtonIndex() < count)
            order.push_back(alert->cancelButtonIndex());
        for (int index : order) {
            // An extra 8 points sets a sheet's cancel button 16 points below the others.
            if (sheet && index == alert->cancelButtonIndex())
                y += 8;
            place(button(index), sheet ? 44 : buttonHeight, 8);
        }
        // Swaps the last button's 8-point gap for the bottom padding.
        y += padding - 8;
    }
    if (sheet) {
        // Sheets sit on the bottom edge, 4 points taller than their content.
        panel->setFrame(QRectF(0, bounds.height() - y - 4, width, y + 4));
    } else {
        // Above the keyboard when the alert has text fields.
        const double room = box && box->numberOfTextFields() > 0 ? bounds.height() - Keyboard::height() : bounds.height();
        // Centred vertically in the room, but never closer than 10 points to the top. A 300-tall
        // panel starts at 50 in 400 points of room, and at 10 in 280.
        panel->setFrame(QRectF((bounds.width() - width) / 2, std::max(10.0, (room - y) / 2), width, y));
    }
    overlay->addSubview(panel);
    panelOut = panel.get();
    return overlay;
}

// Keeps the alert on screen in m_current and the waiting ones in m_queue. While m_current is set,
// every new alert waits.
class StandardAlertPresenter final : public AlertPresenter, public std::enable_shared_from_this<StandardAlertPresenter> {
public:
    void present(std::shared_ptr<Alert> alert, View* inView) override
    {
        std::weak_ptr<Window> window;
        // The window is held weakly. A queued sheet whose window has gone falls back to the key
        // window in showNow.
        if (inView && inView->window())
            window = std::static_pointer_cast<Window>(inView->window()->shared_from_this());
        if (m_current) {
            m_queue.push_back({std::move(alert), window});
            return;
        }
        showNow(std::move(alert), window.lock());
    }

    void dismiss(std::shared_ptr<Alert> alert, bool animated, std::function<void()> done) override
    {
        // An alert that is not in the slot is dropped from the queue and its done runs at once, so
        // the delegate still hears did-dismiss.
        if (!m_current || m_current->alert != alert) {
            std::erase_if(m_queue, [&](const Pending& p) { return p.alert == alert; });
            if (done)
                done();
            return;
        }
        auto shown = std::move(*m_current);
        // Clearing the slot before the fade lets an alert presented meanwhile show at once, while
        // this one is still fading.
        m_current.reset();
        // Holds the presenter and the overlay so both outlive the animation. It removes the cover,
        // runs done (the alert's did-dismiss), then shows the next queued alert.
        const auto finish = [self = shared_from_this(), overlay = shown.overlay, done = std::move(done)](bool) {
            if (overlay)
                overlay->removeFromSuperview();
            if (done)
                done();
            self->showNext();
        };
        // Without animation, or when no window was found and there is no cover, it finishes at
        // once.
        if (!animated || !shown.overlay) {
            finish(true);
            return;
        }
        View* panel = shown.panel;
        const bool sheet = dynamic_cast<ActionSheet*>(shown.alert.get()) != nullptr;
        const QRectF bounds = shown.overlay->bounds();
        // The cover fades out while a sheet slides down until its top meets the window's bottom.
        animate(fadeDuration, [&] {
            shown.overlay->setAlpha(0);
            if (sheet)
                panel->setFrame(panel->frame().translated(0, bounds.bottom() - panel->frame().top()));
        }, finish);
    }

private:
    // overlay and panel stay null when no window was found. panel points into the view tree owned
    // by overlay.
    struct Shown {
        std::shared_ptr<Alert> alert;
        std::shared_ptr<View> overlay;
        View* panel = nullptr;
    };
    struct Pending {
        std::shared_ptr<Alert> alert;
        std::weak_ptr<Window> window;
    };

    void showNow(std::shared_ptr<Alert> alert, std::shared_ptr<Window> window)
    {
        if (!window)
            window = Window::keyWindow();
        // Set before the window check, so an alert with no window still holds the slot and later
        // alerts wait until it is dismissed.
        m_current = Shown{alert, nullptr, nullptr};
        if (!window) {
            qCWarning(lcAlert) << "no window to show an alert in";
            return;
        }
        View* panel = nullptr;
        auto overlay = makeOverlay(alert, window->bounds(), panel);
        m_current->overlay = overlay;
        m_current->panel = panel;
        const QRectF target = panel->frame();
        {
            // The starting state is set with actions disabled, so it is not animated: an invisible
            // cover, and either a sheet pushed below the window or an alert scaled to 110%, which
            // the animation then brings into place.
            Transaction transaction;
            transaction.setDisableActions(true);
            overlay->setAlpha(0);
            if (dynamic_cast<ActionSheet*>(alert.get()))
                panel->setFrame(target.translated(0, window->bounds().bottom() - target.top()));
            else
                panel->setTransform(QTransform().scale(1.1, 1.1));
        }
        window->addSubview(overlay);
        animate(fadeDuration, [&] {
            overlay->setAlpha(1);
            panel->setFrame(target);
            panel->setTransform(QTransform());
        });
        // The first text field takes the keyboard once the alert is up.
        if (auto* box = dynamic_cast<AlertView*>(alert.get()); box && box->numberOfTextFields() > 0)
            box->textFieldAtIndex(0)->becomeFirstResponder();
    }

    void showNext()
    {
        // Skips queued alerts that are no longer visible. showNow always fills m_current, so the
        // loop shows at most one alert.
        while (!m_current && !m_queue.empty()) {
            Pending next = std::move(m_queue.front());
            m_queue.pop_front();
            if (next.alert->isVisible())
                showNow(std::move(next.alert), next.window.lock());
        }
    }

    std::optional<Shown> m_current;
    std::deque<Pending> m_queue;
};

std::shared_ptr<AlertPresenter>& sharedPresenter()
{
    // Created on first use.
    static std::shared_ptr<AlertPresenter> presenter = std::make_shared<StandardAlertPresenter>();
    return presenter;
}

}

AlertPresenter& AlertPresenter::shared()
{
    return *sharedPresenter();
}

void AlertPresenter::setShared(std::shared_ptr<AlertPresenter> presenter)
{
    // A null argument installs a fresh standard presenter. Replacing a presenter drops the old one
    // along with whatever it had queued.
    sharedPresenter() = presenter ? std::move(presenter) : std::make_shared<StandardAlertPresenter>();
}

}
