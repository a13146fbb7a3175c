/*
 * Renders a kit view tree into an image and feeds desktop or test input back into it.
 * Window::render lays the tree out and paints it through the compositor; WindowHost, made on the
 * first show, paints that image into a desktop window and turns mouse, wheel, pinch, key and
 * input-method events into window points for the Window's input methods. Touches live in m_touches
 * by id from touchBegan until touchEnded or touchCancelled, and each phase goes first to the
 * gesture recognisers gathered at touchBegan, then to the hit view: at once, queued while a
 * recogniser delays it, or not at all once withheld. First-responder changes drive updateKeyboard,
 * which adds, slides and removes a keyboard view and posts its notifications.
 */
#include "platform/kit/Window.h"

#include "platform/base/Clock.h"
#include "platform/kit/Button.h"
#include "platform/kit/Compositor.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/GestureRecognizer.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/TextInput.h"
#include "platform/kit/ViewController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kit {

QPointF Touch::locationInView(const View* view) const
{
    // A null view gets the stored location unchanged; any other view converts it with a null
    // source view, the same conversion the Window applies before its hit tests.
    return view ? view->convertPointFromView(m_location, nullptr) : m_location;
}

QPointF Touch::previousLocationInView(const View* view) const
{
    // Equal to the current location until the touch first moves, since touchBegan sets both to the
    // starting point.
    return view ? view->convertPointFromView(m_previousLocation, nullptr) : m_previousLocation;
}

// The desktop window a kit window shows in: it paints the rendered tree 1:1 in device pixels and turns the
// mouse into touch 0. Resized, it shows the whole tree as large as fits without stretching it, centred on
// black, and reads the mouse through that same placement.
class WindowHost final : public QRasterWindow {
public:
    // Sizes the desktop window so the tree fills it at m_scale device pixels per point: a
    // 320×480-point tree at scale 2 on a screen whose device pixel ratio is 2 opens at 320×480
    // logical pixels, that is 640×960 device pixels.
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
        // The tree is rendered anew on every paint and drawn into shownRect, scaled smoothly once
        // the window has been resized.
        const QImage image = m_window.render(m_scale);
        const QRectF shown = shownRect();
        // Only a fitted rectangle that leaves bands beside or above and below it needs the black
        // fill behind it.
        if (shown != QRectF(QPointF(0, 0), QSizeF(size())))
            painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size())), Qt::black);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(shown, image);
        // While animations run, one repaint is queued about 1/60 s ahead and m_frameScheduled
        // keeps each paint from adding another timer; the host belongs to the Window through
        // m_host, so a Window that can still be locked means the captured host is alive too.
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
        // Only touch id 0 is used, so a second left press before a release makes touchBegan cancel
        // the first touch.
        if (event->button() == Qt::LeftButton)
            m_window.touchBegan(0, toPoints(event->position()), event->modifiers());
        else if (event->button() == Qt::RightButton)
            m_window.showEditMenu(toPoints(event->position()));
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Moves are sent only while the left button is held; hovering sends nothing.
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
    void wheelEvent(QWheelEvent* event) override
    {
        // One notch is 120 angle units or 50 touchpad pixels: an angle delta of 120 gives 1.2^1 =
        // 1.2, and -240 gives 1.2^-2 ≈ 0.69.
        if (event->modifiers() & Qt::ControlModifier) {
            // Ctrl + wheel zooms: a fifth more or less a notch.
            const double notches = !event->pixelDelta().isNull() ? event->pixelDelta().y() / 50.0 : event->angleDelta().y() / 120.0;
            m_window.magnify(toPoints(event->position()), std::pow(1.2, notches));
            return;
        }
        // Content moves against the wheel: 40 points a notch, or the touchpad's own pixels.
        const QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta()) * pointsPerLogicalPixel()
                                                            : QPointF(event->angleDelta()) / 120.0 * 40.0;
        // A notch up (angle y 120) gives delta y 40, passed on as -40.
        m_window.scrollWheel(toPoints(event->position()), -delta);
    }
    bool event(QEvent* event) override
    {
        // Every native gesture is accepted here; only zoom steps and the end of a gesture reach
        // the Window. A step value of 0.05 becomes factor 1.05.
        if (event->type() == QEvent::NativeGesture) {
            // A touchpad's pinch: each step tells how much larger the zoom grows.
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            if (gesture->gestureType() == Qt::ZoomNativeGesture)
                m_window.magnify(toPoints(gesture->position()), 1.0 + gesture->value());
            else if (gesture->gestureType() == Qt::EndNativeGesture)
                m_window.endMagnifying();
            gesture->accept();
            return true;
        }
        if (event->type() == QEvent::InputMethodQuery) {
            // Whatever was asked, the only answer given is whether input-method text is wanted.
            auto* query = static_cast<QInputMethodQueryEvent*>(event);
            query->setValue(Qt::ImEnabled, m_window.wantsInputMethod());
            query->accept();
            return true;
        }
        if (event->type() == QEvent::InputMethod) {
            auto* input = static_cast<QInputMethodEvent*>(event);
            // Only committed text is inserted; pre-edit text in the event is accepted and dropped.
            if (!input->commitString().isEmpty())
                m_window.insertText(input->commitString());
            input->accept();
            return true;
        }
        return QRasterWindow::event(event);
    }

private:
    // Where the tree shows in the window (logical pixels): the window's whole area until it is resized.
    QRectF shownRect() const
    {
        // A 320×480-point tree in a 640×480 window fits as 320×480 with its left edge at 160.
        const QSizeF area(size());
        const QSizeF fitted = m_window.bounds().size().scaled(area, Qt::KeepAspectRatio);
        return QRectF(QPointF((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2), fitted);
    }
    double pointsPerLogicalPixel() const
    {
        const QRectF shown = shownRect();
        // In the example above, 320 points / 320 logical pixels gives 1. A window with no width
        // falls back to devicePixelRatio / m_scale, the ratio of a window at its opening size.
        return shown.width() > 0 ? m_window.bounds().width() / shown.width() : devicePixelRatio() / m_scale;
    }
    // With the 160-pixel left band and a ratio of 1, logical (200, 100) becomes point (40, 100).
    QPointF toPoints(const QPointF& logical) const { return (logical - shownRect().topLeft()) * pointsPerLogicalPixel(); }

    kit::Window& m_window;   // QSurface has its own Window
    // Device pixels per point, used both to size the window and to render each frame.
    double m_scale;
    // Set while a follow-up repaint is pending, so a running animation keeps one timer at a time.
    bool m_frameScheduled = false;
};

std::shared_ptr<Window> Window::make(const QRectF& frame)
{
    // The constructor is private, so make builds with new rather than std::make_shared; the Window
    // relies on shared_from_this throughout.
    return std::shared_ptr<Window>(new Window(frame));
}

Window::Window(const QRectF& frame)
    : View(frame)
    , m_compositor(std::make_unique<detail::Compositor>())
{
    // Black matches the fill render uses around an image that is not painted edge to edge.
    setBackgroundColor(Qt::black);
}

Window::~Window()
{
    // A did-show or did-hide still pending is dropped with the window; its callback also checks a
    // weak pointer.
    m_keyboardDidTimer.cancel();
}

QImage Window::render(double scale)
{
    // Layout runs first so frames are current before painting.
    layoutIfNeeded();
    const QRectF area = bounds();
    QImage image((area.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // An opaque window paints every pixel itself (or its subviews paint over it).
    if (!paintsOpaqueBackground() || QRectF(QPointF(0, 0), area.size() * scale) != QRectF(image.rect()))
        image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    // Scaling and then translating by the bounds origin maps the bounds' top-left onto pixel (0,
    // 0).
    painter.scale(scale, scale);
    painter.translate(-area.topLeft());
    painter.setOpacity(presentationAlpha());
    // The compositor's frame brackets the whole tree's paint.
    m_compositor->beginFrame();
    renderLayer(painter, area, m_compositor.get());
    m_compositor->endFrame();
    return image;
}

bool Window::renderToFile(const QString& path, double scale)
{
    // False when QImage cannot write the file.
    return render(scale).save(path, "PNG");
}

void Window::show(double scale)
{
    // The host is made once; a later show with another scale keeps the first scale.
    if (!m_host)
        m_host = std::make_unique<WindowHost>(*this, scale);
    m_host->show();
    m_host->update();
}

void Window::hide()
{
    // Before the first show there is nothing to hide.
    if (m_host)
        m_host->hide();
}

bool Window::isShown() const
{
    return m_host && m_host->isVisible();
}

void Window::scheduleDisplay()
{
    // Without a host there is nothing to repaint; offscreen images come only from render.
    if (m_host)
        m_host->update();
}

// Asking for the current first responder returns true with no callbacks. The view must not be
// null, since its shared pointer is taken at once and keeps it alive through the callbacks.
bool Window::makeFirstResponder(View* view)
{
    if (m_firstResponder == view)
        return true;
    auto keep = view->shared_from_this();
    // The keyboard follows once the change is complete, so passing it between two fields does not hide it.
    ++m_responderChanges;
    // A first responder that refuses to resign stays in place and the call returns false.
    if (m_firstResponder && !m_firstResponder->resignFirstResponder()) {
        --m_responderChanges;
        return false;
    }
    m_firstResponder = view;
    view->didBecomeFirstResponder();
    --m_responderChanges;
    updateKeyboard();
    return true;
}

void Window::clearFirstResponder()
{
    // The pointer is cleared before the callback, so didResignFirstResponder already sees no first
    // responder.
    View* old = std::exchange(m_firstResponder, nullptr);
    if (old) {
        auto keep = old->shared_from_this();
        old->didResignFirstResponder();
    }
    updateKeyboard();
}

void Window::viewWillLeave(View& view)
{
    // A view leaving the tree takes focus with it when the first responder lies inside it.
    if (m_firstResponder && m_firstResponder->isDescendantOf(&view))
        clearFirstResponder();
}

bool Window::wantsInputMethod() const
{
    // Only a TextInput as first responder turns the input method on.
    return dynamic_cast<TextInput*>(m_firstResponder) != nullptr;
}

void Window::insertText(const QString& text)
{
    if (auto* input = dynamic_cast<TextInput*>(m_firstResponder))
        input->insertText(text);
}

// The innermost scroll view under the pointer that can still move the wheel's way takes it, so a list inside a
// page passes it on at its end. An upright wheel that none can take moves a strip that scrolls only sideways.
void Window::scrollWheel(const QPointF& point, const QPointF& delta)
{
    layoutIfNeeded();
    std::vector<std::shared_ptr<ScrollView>> under;
    // The walk goes from the hit view up through its superviews, so under lists scroll views
    // innermost first.
    for (auto view = hitTest(convertPointFromView(point, nullptr)); view; view = view->superview() ? view->superview()->shared_from_this() : nullptr) {
        if (auto scrollView = std::dynamic_pointer_cast<ScrollView>(view); scrollView && scrollView->isScrollEnabled())
            under.push_back(scrollView);
    }
    for (const auto& scrollView : under) {
        // The first scroll view whose scrollBy returns true ends the search.
        if (scrollView->scrollBy(delta))
            return;
    }
    // The sideways fallback is only for a purely upright wheel.
    if (delta.x() != 0)
        return;
    for (const auto& scrollView : under) {
        const bool sidewaysOnly = scrollView->maximumContentOffset().y() <= scrollView->minimumContentOffset().y();
        // A strip whose vertical offset range is empty takes the upright amount sideways: delta
        // (0, -40) becomes scrollBy(-40, 0).
        if (sidewaysOnly && scrollView->scrollBy(QPointF(delta.y(), 0)))
            return;
    }
}

void Window::magnify(const QPointF& point, double factor)
{
    layoutIfNeeded();
    // The innermost zoomable scroll view under the point takes the step; with none, nothing
    // happens.
    for (auto view = hitTest(convertPointFromView(point, nullptr)); view; view = view->superview() ? view->superview()->shared_from_this() : nullptr) {
        if (auto scrollView = std::dynamic_pointer_cast<ScrollView>(view); scrollView && scrollView->canZoom()) {
            // A gesture that moves onto another zoomable view first ends the one it was zooming.
            if (auto earlier = m_magnifying.lock(); earlier && earlier != scrollView)
                earlier->endMagnifying();
            m_magnifying = scrollView;
            // The zoom centre is given in the scroll view's own coordinates.
            scrollView->magnify(factor, scrollView->convertPointFromView(point, nullptr));
            return;
        }
    }
}

void Window::endMagnifying()
{
    if (auto scrollView = m_magnifying.lock())
        scrollView->endMagnifying();
    // Cleared even when the scroll view is already gone.
    m_magnifying.reset();
}

QRectF Window::keyboardFrame() const
{
    const double height = Keyboard::height();
    // Full width at the bottom: a 320×480 window with keys 200 high gives (0, 280, 320, 200).
    return QRectF(0, bounds().height() - height, bounds().width(), height);
}

// Posts the keyboard's notifications when a text input takes first responder or the last one leaves, and
// slides the keyboard's picture in or out with them. The first responder's accessory bar rides on top of the
// keys, and the frames the notifications carry hold both, as a screen that makes room for the keyboard expects.
void Window::updateKeyboard()
{
    // Skipped while makeFirstResponder is midway; it calls this again when done.
    if (m_responderChanges > 0)
        return;
    // Keeps the window alive while observers of the notifications run.
    auto keep = shared_from_this();
    auto* input = dynamic_cast<TextInput*>(m_firstResponder);
    View* owner = input ? m_firstResponder : nullptr;
    std::shared_ptr<View> accessory = input ? input->inputAccessoryView() : nullptr;
    // Unchanged owner, shown state and accessory post nothing, so repeated calls are cheap and
    // quiet.
    if (owner == m_keyboardOwner.lock().get() && bool(owner) == isKeyboardShown() && accessory == m_keyboardAccessory)
        return;
    const QRectF keys = keyboardFrame();
    const double barHeight = accessory ? accessory->frame().height() : 0;
    // The shown frame grows upward by the bar: keys (0, 280, 320, 200) with a 44-point bar give
    // (0, 236, 320, 244).
    const QRectF shown = keys.adjusted(0, -barHeight, 0, 0);
    const double duration = Keyboard::animationDuration();
    const auto info = [&](const QRectF& from, const QRectF& to) {
        return QVariantMap{{Keyboard::frameBeginKey(), from}, {Keyboard::frameEndKey(), to},
                           {Keyboard::animationDurationKey(), duration},
                           {Keyboard::animationCurveKey(), int(AnimationCurve::EaseInOut)}};
    };
    auto& center = base::NotificationCenter::defaultCenter();
    if (owner) {
        m_keyboardOwner = owner->weak_from_this();
        const bool wasShown = isKeyboardShown();
        // A keyboard not yet shown starts just below the window: in the example, shown moved down
        // by 244 to y 480.
        const QRectF from = wasShown ? m_keyboardView->frame() : shown.translated(0, shown.height());
        {
            // Actions are off so the setup frames apply at once; only the animate call below
            // slides.
            Transaction transaction;
            transaction.setDisableActions(true);
            if (!wasShown) {
                m_keyboardView = View::make(from);
                m_keyboardView->setBackgroundColor(Qt::transparent);
                m_keyboardView->addSubview(Keyboard::makeView(keys.size()));
            }
            // The old bar is removed only while it still sits in this container.
            if (m_keyboardAccessory && m_keyboardAccessory != accessory
                && m_keyboardAccessory->superview() == m_keyboardView.get())
                m_keyboardAccessory->removeFromSuperview();
            // The keys stay at the bottom of the container however tall the bar above them is.
            m_keyboardView->setFrame(QRectF(from.left(), from.bottom() - shown.height(), shown.width(), shown.height()));
            // The first subview is taken as the keys, the view added when the container was made;
            // the bar is added after it.
            m_keyboardView->subviews().front()->setFrame(QRectF(QPointF(0, barHeight), keys.size()));
            if (accessory) {
                accessory->setFrame(QRectF(0, 0, shown.width(), barHeight));
                m_keyboardView->addSubview(accessory);
            }
        }
        m_keyboardAccessory = accessory;
        addSubview(m_keyboardView);
        animate(duration, [&] { m_keyboardView->setFrame(shown); });
        // A pending did-notification from an earlier show or hide is cancelled so it cannot arrive
        // after this will-notification.
        m_keyboardDidTimer.cancel();
        center.post(Keyboard::willShowNotification(), nullptr, info(from, shown));
        // The data is copied into the timer, and the post happens only while the window exists.
        m_keyboardDidTimer = base::after(duration, [weak = weak_from_this(), data = info(from, shown)] {
            if (weak.lock())
                base::NotificationCenter::defaultCenter().post(Keyboard::didShowNotification(), nullptr, data);
        });
    } else {
        // Reached only with the keyboard shown: with no owner and no keyboard the check above
        // returns, so m_keyboardView is not null here.
        m_keyboardOwner.reset();
        m_keyboardAccessory.reset();
        auto view = std::exchange(m_keyboardView, nullptr);
        const QRectF from = view->frame();
        const QRectF hidden = from.translated(0, from.height());
        // The captured view stays alive until the slide finishes and then leaves the tree.
        animate(duration, [&] { view->setFrame(hidden); }, [view](bool) { view->removeFromSuperview(); });
        m_keyboardDidTimer.cancel();
        center.post(Keyboard::willHideNotification(), nullptr, info(from, hidden));
        m_keyboardDidTimer = base::after(duration, [weak = weak_from_this(), data = info(from, hidden)] {
            if (weak.lock())
                base::NotificationCenter::defaultCenter().post(Keyboard::didHideNotification(), nullptr, data);
        });
    }
    // The desktop input method is told that the enabled state may have changed.
    if (m_host)
        QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller)
{
    // Setting the same controller again runs no appearance calls.
    if (controller == m_rootViewController)
        return;
    // Keeps the window alive while controllers' appearance callbacks run.
    auto keep = shared_from_this();
    auto old = std::exchange(m_rootViewController, controller);
    if (old) {
        // The old controller's disappearance brackets its view's removal.
        old->beginAppearanceTransition(false, false);
        old->view()->removeFromSuperview();
        old->endAppearanceTransition();
    }
    if (controller) {
        auto view = controller->view();
        view->setFrame(bounds());
        m_rootFittedSize = bounds().size();
        // Index 0 puts the root's view under everything else in the window, such as the keyboard
        // and edit menu.
        insertSubview(view, 0);
        controller->beginAppearanceTransition(true, false);
        controller->endAppearanceTransition();
    }
}

// The root's view follows the window's size only when that size changes: a view added on top (a help label, a
// sheet) lays the window out again, and must not undo a frame the root's controller chose for its view.
void Window::layoutSubviews()
{
    // Also skipped while the root's view is not loaded, so layout does not load it.
    if (!m_rootViewController || !m_rootViewController->isViewLoaded() || bounds().size() == m_rootFittedSize)
        return;
    m_rootViewController->view()->setFrame(bounds());
    m_rootFittedSize = bounds().size();
}

namespace {

std::weak_ptr<Window>& keyWindowStore()
{
    // One key window for the process, held weakly so it never keeps a window alive.
    static std::weak_ptr<Window> window;
    return window;
}

}

void Window::makeKeyWindow()
{
    // The cast holds because this object is a Window.
    keyWindowStore() = std::static_pointer_cast<Window>(shared_from_this());
}

std::shared_ptr<Window> Window::keyWindow()
{
    return keyWindowStore().lock();
}

namespace {

// The edit menu's bar of entries over a clear cover: a touch beside the entries closes it.
class EditMenuCover final : public View {
public:
    explicit EditMenuCover(const QRectF& frame) : View(frame) { setBackgroundColor(Qt::transparent); }
    // Only touches that land on the cover itself, not on the bar's buttons, close the menu.
    void touchesBegan(const TouchSet&) override { removeFromSuperview(); }
};

}

bool Window::showEditMenu(const QPointF& point)
{
    // An open menu closes before a new one is considered.
    if (auto shown = m_editMenu.lock())
        shown->removeFromSuperview();
    layoutIfNeeded();
    View* owner = hitTest(convertPointFromView(point, nullptr)).get();
    // Walks from the hit view up to the nearest TextInput.
    while (owner && !dynamic_cast<TextInput*>(owner))
        owner = owner->superview();
    // The input must already be first responder or accept becoming it; otherwise no menu.
    if (!owner || (!owner->isFirstResponder() && !owner->becomeFirstResponder()))
        return false;
    auto* input = dynamic_cast<TextInput*>(owner);
    // The entries below are chosen from the input's state after this call.
    input->contextClicked(owner->convertPointFromView(point, nullptr));
    std::vector<std::pair<QString, void (TextInput::*)()>> entries;
    if (input->canCopy()) {
        entries.emplace_back(QStringLiteral("Cut"), &TextInput::cut);
        entries.emplace_back(QStringLiteral("Copy"), &TextInput::copy);
    }
    // Paste is offered only while the clipboard holds text.
    if (!QGuiApplication::clipboard()->text().isEmpty())
        entries.emplace_back(QStringLiteral("Paste"), &TextInput::paste);
    // Select All is left out when everything is already selected: text "abc" with a 3-long
    // selection gets no entry.
    if (input->hasText() && input->selectedRange().length < input->text().size())
        entries.emplace_back(QStringLiteral("Select All"), &TextInput::selectAll);
    // With no entries no menu opens, though the input may already have become first responder.
    if (entries.empty())
        return false;

    auto cover = std::make_shared<EditMenuCover>(bounds());
    auto bar = View::make();
    bar->setBackgroundColor(QColor(30, 30, 34, 235));
    bar->setCornerRadius(7);
    double x = 0;
    const double height = 38;
    std::weak_ptr<View> weakOwner = owner->weak_from_this();
    std::weak_ptr<View> weakCover = cover;
    for (const auto& [title, action] : entries) {
        auto button = Button::make();
        button->setTitle(title);
        button->setTitleColor(Qt::white);
        button->setTitleColor(QColor(150, 170, 255), ControlState::Highlighted);
        button->titleLabel().setFont(Fonts::bold(14));
        // Each button is its title's fitted width rounded up plus 24; x sums them into the bar's
        // width.
        const double width = std::ceil(button->titleLabel().sizeThatFits({200, height}).width()) + 24;
        button->setFrame(QRectF(x, 0, width, height));
        // Weak captures keep an open menu from holding the input or the cover alive; the menu
        // closes before the action runs. The action is copied into its own capture, since a
        // structured binding cannot be captured in C++17.
        button->addAction(ControlEvent::TouchUpInside, [weakOwner, weakCover, action = action](Control&) {
            if (auto menu = weakCover.lock())
                menu->removeFromSuperview();
            if (auto view = weakOwner.lock())
                if (auto* input = dynamic_cast<TextInput*>(view.get()))
                    (input->*action)();
        });
        bar->addSubview(button);
        x += width;
    }
    // Over the click, kept inside the window; under it when there is no room above.
    const QRectF area = bounds();
    // A click at y 30 gives top 30 - 38 - 12 = -20, above the limit, so the bar goes below at y
    // 42.
    double top = point.y() - height - 12;
    if (top < area.top() + 4)
        top = point.y() + 12;
    // The upper bound is raised to the lower one so std::clamp always gets a valid range: in a
    // 320-wide window a 250-wide bar centred at x 300 gets 175, clamped to 66.
    const double left = std::clamp(point.x() - x / 2, area.left() + 4, std::max(area.left() + 4, area.right() - 4 - x));
    bar->setFrame(QRectF(left, top, x, height));
    cover->addSubview(bar);
    addSubview(cover);
    m_editMenu = cover;
    return true;
}

bool Window::sendKey(QKeyEvent& event)
{
    if (auto menu = m_editMenu.lock())
        menu->removeFromSuperview();
    // Accepted up front; a handler that leaves the key unused is expected to ignore it, which the
    // Tab check reads.
    event.accept();
    Responder* responder = m_firstResponder ? static_cast<Responder*>(m_firstResponder) : this;
    // Keys typed while an alert covers the screen are the alert's, not the field's beneath it.
    for (auto it = subviews().rbegin(); it != subviews().rend(); ++it) {
        View* over = it->get();
        if (!over->isHidden() && over->takesKeysOverContent()) {
            if (!m_firstResponder || !m_firstResponder->isDescendantOf(over))
                responder = over;
            break;
        }
    }
    responder->keyPressEvent(event);
    // Tab or Backtab that nobody used, held without ctrl, alt or meta, moves focus instead.
    if (!event.isAccepted() && (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab)
        && !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        const bool backwards = event.key() == Qt::Key_Backtab || (event.modifiers() & Qt::ShiftModifier);
        return moveFocus(!backwards);
    }
    return event.isAccepted();
}

void Window::beginIgnoringTouches(const std::vector<const View*>& sliding)
{
    // A multiset, so nested begins on the same view each count.
    m_touchlessViews.insert(sliding.begin(), sliding.end());
}

void Window::endIgnoringTouches(const std::vector<const View*>& sliding)
{
    for (const View* view : sliding) {
        // Each end removes one count per view, leaving the view touchless until every begin has
        // its end.
        if (const auto it = m_touchlessViews.find(view); it != m_touchlessViews.end())
            m_touchlessViews.erase(it);
    }
}

void Window::touchBegan(int id, const QPointF& point, Qt::KeyboardModifiers modifiers)
{
    // An id still in use is cancelled first, so its views see a cancel rather than a second begin.
    if (m_touches.count(id))
        touchCancelled(id);
    if (!m_touchlessViews.empty()) {
        // A dropped touch is never recorded, so its later moves and end find no id and are
        // ignored.
        for (const View* view = hitTest(point).get(); view; view = view->superview()) {
            if (m_touchlessViews.count(view))
                return;
        }
    }
    auto touch = std::make_shared<Touch>();
    touch->m_id = id;
    touch->m_window = this;
    touch->m_location = touch->m_previousLocation = point;
    touch->m_timestamp = base::now();
    touch->m_modifiers = modifiers;
    layoutIfNeeded();
    touch->m_view = hitTest(convertPointFromView(point, nullptr));

    // Taps in quick succession at about the same place count up.
    const bool repeat = touch->m_timestamp - m_lastTapTime <= 0.35 && QLineF(point, m_lastTapLocation).length() <= 45;
    touch->m_tapCount = repeat ? m_lastTapCount + 1 : 1;

    // Recognisers are gathered from the hit view up to the root, innermost first; a delegate that
    // gives no answer lets the touch through.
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
    // A touch starts delayed when any gathered recogniser delays touches and has not finished.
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
    // Unknown ids, such as touches dropped at their start, are ignored.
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
    // Removed before dispatch, so the id is free again by the time handlers run.
    m_touches.erase(it);
    touch->m_previousLocation = touch->m_location;
    touch->m_location = point;
    touch->m_timestamp = base::now();
    // This end becomes the tap history the next touchBegan compares against.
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
    // The location and the tap history stay as they were.
    m_touches.erase(it);
    touch->m_timestamp = base::now();
    dispatch(touch, TouchPhase::Cancelled);
}

void Window::tap(const QPointF& point)
{
    // One past the highest active id, so a held touch is never cancelled: active ids {0, 3} give
    // 4.
    const int id = m_touches.empty() ? 0 : m_touches.rbegin()->first + 1;
    touchBegan(id, point);
    touchEnded(id, point);
}

void Window::dispatch(const std::shared_ptr<Touch>& touch, TouchPhase phase)
{
    // Keeps the window alive while recognisers and views handle the touch.
    auto keep = shared_from_this();
    touch->m_phase = phase;
    // A copy, so a handler that changes the touch's recogniser list cannot disturb this loop.
    const auto recognizers = touch->m_recognizers;
    for (const auto& recognizer : recognizers)
        recognizer->handle(phase, touch);
    // Recognisers go first, so one can withhold or delay the touch before the view sees this
    // phase.
    deliverToView(*touch, phase);
}

void Window::deliverToView(Touch& touch, TouchPhase phase)
{
    switch (touch.m_delivery) {
    case Touch::Delivery::Withheld:
        return;
    case Touch::Delivery::Delayed:
        // Queued in order until releaseIfUndelayed replays them.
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
    // m_viewBegan marks a view that has seen a begin without its end, which withhold uses to
    // decide on a cancel.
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
    // Only a view that saw the begin directly gets a cancel; a delayed touch's view never saw it.
    const bool cancel = touch.m_delivery == Touch::Delivery::Direct && touch.m_viewBegan;
    touch.m_delivery = Touch::Delivery::Withheld;
    // Queued phases are dropped, so the view never sees them.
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
    // Still delayed while any delaying recogniser is engaged and still possible.
    const bool stillDelayed = std::any_of(touch.m_recognizers.begin(), touch.m_recognizers.end(), [](const auto& r) {
        return r->delaysTouchesBegan() && r->m_engaged && r->m_state == GestureRecognizer::State::Possible;
    });
    if (stillDelayed)
        return;
    touch.m_delivery = Touch::Delivery::Direct;
    // The queue is taken before the replay, so it ends empty and each queued phase is delivered
    // once, in order.
    const auto phases = std::exchange(touch.m_delayedPhases, {});
    for (TouchPhase phase : phases)
        deliverToView(touch, phase);
}

}
