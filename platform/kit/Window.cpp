#include "platform/kit/Window.h"

#include "platform/base/Clock.h"
#include "platform/kit/GestureRecognizer.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>

#include <algorithm>

namespace kit {

QPointF Touch::locationInView(const View* view) const
{
    return view ? view->convertPointFromView(m_location, nullptr) : m_location;
}

QPointF Touch::previousLocationInView(const View* view) const
{
    return view ? view->convertPointFromView(m_previousLocation, nullptr) : m_previousLocation;
}

// The desktop window a kit window shows in: it paints the rendered tree 1:1 in device pixels and turns the
// mouse into touch 0.
class WindowHost final : public QRasterWindow {
public:
    WindowHost(kit::Window& window, double scale)
        : m_window(window)
        , m_scale(scale)
    {
        const QSizeF points = window.bounds().size();
        const double ratio = devicePixelRatio();
        resize((points * m_scale / ratio).toSize());
        setTitle(QStringLiteral("Kelmora"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QImage image = m_window.render(m_scale);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size())), image);
        if (hasRunningAnimations() && !m_frameScheduled) {
            m_frameScheduled = true;
            std::weak_ptr<View> weak = m_window.weak_from_this();
            base::after(1.0 / 60.0, [weak, this] {
                if (weak.lock()) {
                    m_frameScheduled = false;
                    update();
                }
            });
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_window.touchBegan(0, toPoints(event->position()));
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            m_window.touchMoved(0, toPoints(event->position()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_window.touchEnded(0, toPoints(event->position()));
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!m_window.sendKey(*event))
            QRasterWindow::keyPressEvent(event);
    }

private:
    QPointF toPoints(const QPointF& logical) const { return logical * devicePixelRatio() / m_scale; }

    kit::Window& m_window;   // QSurface has its own Window
    double m_scale;
    bool m_frameScheduled = false;
};

std::shared_ptr<Window> Window::make(const QRectF& frame)
{
    return std::shared_ptr<Window>(new Window(frame));
}

Window::Window(const QRectF& frame)
    : View(frame)
{
    setBackgroundColor(Qt::black);
}

Window::~Window() = default;

QImage Window::render(double scale)
{
    layoutIfNeeded();
    const QRectF area = bounds();
    QImage image((area.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    painter.translate(-area.topLeft());
    painter.setOpacity(presentationAlpha());
    renderLayer(painter);
    return image;
}

bool Window::renderToFile(const QString& path, double scale)
{
    return render(scale).save(path, "PNG");
}

void Window::show(double scale)
{
    if (!m_host)
        m_host = std::make_unique<WindowHost>(*this, scale);
    m_host->show();
    m_host->update();
}

void Window::hide()
{
    if (m_host)
        m_host->hide();
}

bool Window::isShown() const
{
    return m_host && m_host->isVisible();
}

void Window::scheduleDisplay()
{
    if (m_host)
        m_host->update();
}

bool Window::makeFirstResponder(View* view)
{
    if (m_firstResponder == view)
        return true;
    if (m_firstResponder && !m_firstResponder->resignFirstResponder())
        return false;
    m_firstResponder = view;
    return true;
}

void Window::viewWillLeave(View& view)
{
    if (m_firstResponder && m_firstResponder->isDescendantOf(&view))
        m_firstResponder = nullptr;
}

bool Window::sendKey(QKeyEvent& event)
{
    event.accept();
    Responder* responder = m_firstResponder ? static_cast<Responder*>(m_firstResponder) : this;
    responder->keyPressEvent(event);
    return event.isAccepted();
}

void Window::touchBegan(int id, const QPointF& point)
{
    if (m_touches.count(id))
        touchCancelled(id);
    auto touch = std::make_shared<Touch>();
    touch->m_id = id;
    touch->m_window = this;
    touch->m_location = touch->m_previousLocation = point;
    touch->m_timestamp = base::now();
    layoutIfNeeded();
    touch->m_view = hitTest(convertPointFromView(point, nullptr));

    // Taps in quick succession at about the same place count up.
    const bool repeat = touch->m_timestamp - m_lastTapTime <= 0.35 && QLineF(point, m_lastTapLocation).length() <= 45;
    touch->m_tapCount = repeat ? m_lastTapCount + 1 : 1;

    for (View* view = touch->m_view.get(); view; view = view->superview()) {
        for (const auto& recognizer : view->gestureRecognizers()) {
            if (!recognizer->isEnabled())
                continue;
            auto delegate = recognizer->m_delegate.lock();
            if (delegate && !delegate->shouldReceiveTouch(*recognizer, *touch).value_or(true))
                continue;
            touch->m_recognizers.push_back(recognizer);
        }
    }
    const bool delayed = std::any_of(touch->m_recognizers.begin(), touch->m_recognizers.end(), [](const auto& r) {
        return r->delaysTouchesBegan() && !r->isFinished();
    });
    touch->m_delivery = delayed ? Touch::Delivery::Delayed : Touch::Delivery::Direct;
    m_touches[id] = touch;
    dispatch(touch, TouchPhase::Began);
}

void Window::touchMoved(int id, const QPointF& point)
{
    auto it = m_touches.find(id);
    if (it == m_touches.end())
        return;
    auto touch = it->second;
    touch->m_previousLocation = touch->m_location;
    touch->m_location = point;
    touch->m_timestamp = base::now();
    dispatch(touch, TouchPhase::Moved);
}

void Window::touchEnded(int id, const QPointF& point)
{
    auto it = m_touches.find(id);
    if (it == m_touches.end())
        return;
    auto touch = it->second;
    m_touches.erase(it);
    touch->m_previousLocation = touch->m_location;
    touch->m_location = point;
    touch->m_timestamp = base::now();
    m_lastTapTime = touch->m_timestamp;
    m_lastTapLocation = point;
    m_lastTapCount = touch->m_tapCount;
    dispatch(touch, TouchPhase::Ended);
}

void Window::touchCancelled(int id)
{
    auto it = m_touches.find(id);
    if (it == m_touches.end())
        return;
    auto touch = it->second;
    m_touches.erase(it);
    touch->m_timestamp = base::now();
    dispatch(touch, TouchPhase::Cancelled);
}

void Window::tap(const QPointF& point)
{
    const int id = m_touches.empty() ? 0 : m_touches.rbegin()->first + 1;
    touchBegan(id, point);
    touchEnded(id, point);
}

void Window::dispatch(const std::shared_ptr<Touch>& touch, TouchPhase phase)
{
    auto keep = shared_from_this();
    touch->m_phase = phase;
    const auto recognizers = touch->m_recognizers;
    for (const auto& recognizer : recognizers)
        recognizer->handle(phase, touch);
    deliverToView(*touch, phase);
}

void Window::deliverToView(Touch& touch, TouchPhase phase)
{
    switch (touch.m_delivery) {
    case Touch::Delivery::Withheld:
        return;
    case Touch::Delivery::Delayed:
        touch.m_delayedPhases.push_back(phase);
        return;
    case Touch::Delivery::Direct:
        break;
    }
    View* view = touch.m_view.get();
    if (!view)
        return;
    // The touch object itself carries the latest location; a replayed phase is told by the phase argument.
    const TouchPhase current = touch.m_phase;
    touch.m_phase = phase;
    const TouchSet touches{touch.shared_from_this()};
    switch (phase) {
    case TouchPhase::Began: touch.m_viewBegan = true; view->touchesBegan(touches); break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary: view->touchesMoved(touches); break;
    case TouchPhase::Ended: touch.m_viewBegan = false; view->touchesEnded(touches); break;
    case TouchPhase::Cancelled: touch.m_viewBegan = false; view->touchesCancelled(touches); break;
    }
    touch.m_phase = current;
}

void Window::withhold(Touch& touch)
{
    const bool cancel = touch.m_delivery == Touch::Delivery::Direct && touch.m_viewBegan;
    touch.m_delivery = Touch::Delivery::Withheld;
    touch.m_delayedPhases.clear();
    if (cancel && touch.m_view) {
        touch.m_viewBegan = false;
        touch.m_view->touchesCancelled({touch.shared_from_this()});
    }
}

void Window::releaseIfUndelayed(Touch& touch)
{
    if (touch.m_delivery != Touch::Delivery::Delayed)
        return;
    const bool stillDelayed = std::any_of(touch.m_recognizers.begin(), touch.m_recognizers.end(), [](const auto& r) {
        return r->delaysTouchesBegan() && r->m_engaged && r->m_state == GestureRecognizer::State::Possible;
    });
    if (stillDelayed)
        return;
    touch.m_delivery = Touch::Delivery::Direct;
    const auto phases = std::exchange(touch.m_delayedPhases, {});
    for (TouchPhase phase : phases)
        deliverToView(touch, phase);
}

}
