#pragma once

#include "platform/kit/AlertPresenter.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/Window.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// An alert or action sheet as RecordingAlertPresenter shows it: a cover over the whole window that takes the
// touches meant for the screen beneath, with a panel of the alert's title, message and one button per index.
class RecordedAlertView final : public kit::View {
public:
    RecordedAlertView(const std::shared_ptr<kit::Alert>& alert, const QRectF& bounds)
        : View(bounds)
        , m_alert(alert)
    {
        setBackgroundColor(QColor(0, 0, 0, 110));
        const double width = 260, left = (bounds.width() - width) / 2;
        auto panel = kit::View::make();
        panel->setBackgroundColor(QColor(22, 46, 104));
        double y = 10;
        const auto text = [&](const QString& line, int size) {
            if (line.isEmpty())
                return;
            auto label = kit::Label::make();
            label->setText(line);
            label->setFont(QFont(QString(), size));
            label->setTextColor(Qt::white);
            label->setTextAlignment(kit::TextAlignment::Center);
            label->setNumberOfLines(0);
            label->setLineBreakMode(kit::LineBreakMode::WordWrap);
            const double height = label->sizeThatFits({width - 20, 0}).height();
            label->setFrame(QRectF(10, y, width - 20, height));
            panel->addSubview(label);
            y += height + 8;
        };
        text(alert->title(), 16);
        if (const auto* box = dynamic_cast<const kit::AlertView*>(alert.get()))
            text(box->message(), 14);
        std::weak_ptr<kit::Alert> weak = alert;
        for (int index = 0; index < alert->numberOfButtons(); ++index) {
            auto button = kit::Button::make(QRectF(10, y, width - 20, 36));
            button->setTitle(alert->buttonTitleAtIndex(index));
            button->setBackgroundColor(Qt::white);
            button->setTitleColor(Qt::black);
            button->addAction(kit::ControlEvent::TouchUpInside, [weak, index](kit::Control&) {
                if (auto shown = weak.lock())
                    shown->clickButtonAtIndex(index);
            });
            panel->addSubview(button);
            m_buttons.push_back(button);
            y += 36 + 6;
        }
        y += 4;
        panel->setFrame(QRectF(left, std::max(0.0, (bounds.height() - y) / 2), width, y));
        addSubview(panel);
    }

    bool shows(const kit::Alert& alert) const { return m_alert.lock().get() == &alert; }
    // The button that answers with index.
    std::shared_ptr<kit::Button> buttonAtIndex(int index) const
    {
        return index >= 0 && index < int(m_buttons.size()) ? m_buttons[size_t(index)] : nullptr;
    }

private:
    std::weak_ptr<kit::Alert> m_alert;
    std::vector<std::shared_ptr<kit::Button>> m_buttons;
};

// Stands in for the alert presenter: keeps every alert and action sheet shown, with the view a sheet was asked to
// show in, so the test can read them, and puts each over the window it shows in (that view's, or else the key
// window) as a RecordedAlertView, the last shown on top, so the test answers it with a finger (tapAlertButton)
// and a screen left under an unanswered alert takes no touches. Dismissing takes it away and finishes at once.
class RecordingAlertPresenter final : public kit::AlertPresenter {
public:
    std::vector<std::shared_ptr<kit::Alert>> shown;

    void present(std::shared_ptr<kit::Alert> alert, kit::View* inView) override
    {
        kit::Window* window = inView && inView->window() ? inView->window() : kit::Window::keyWindow().get();
        std::shared_ptr<RecordedAlertView> cover;
        if (window) {
            cover = std::make_shared<RecordedAlertView>(alert, window->bounds());
            window->addSubview(cover);
        }
        m_places.push_back({alert, inView, cover});
        shown.push_back(std::move(alert));
    }
    void dismiss(std::shared_ptr<kit::Alert> alert, bool, std::function<void()> done) override
    {
        std::erase_if(m_places, [&](const Place& place) {
            if (place.alert != alert)
                return false;
            if (place.cover)
                place.cover->removeFromSuperview();
            return true;
        });
        std::erase(shown, alert);
        done();
    }

    // The alert or sheet shown last and still up, or null.
    std::shared_ptr<kit::Alert> last() const { return shown.empty() ? nullptr : shown.back(); }
    // The last one shown when it is an alert view (not a sheet), or null.
    std::shared_ptr<kit::AlertView> top() const { return std::dynamic_pointer_cast<kit::AlertView>(last()); }
    // The view alert was asked to show in (nullptr: the key window's screen, or not shown).
    kit::View* shownIn(const kit::Alert& alert) const
    {
        const auto place = std::find_if(m_places.begin(), m_places.end(), [&](const Place& p) { return p.alert.get() == &alert; });
        return place == m_places.end() ? nullptr : place->inView;
    }

private:
    struct Place {
        std::shared_ptr<kit::Alert> alert;
        kit::View* inView;
        std::shared_ptr<RecordedAlertView> cover;
    };
    std::vector<Place> m_places;
};
