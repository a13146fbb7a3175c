#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/Touch.h"
#include "platform/kit/View.h"

#include <QImage>
#include <QKeyEvent>
#include <QString>

#include <map>
#include <memory>
#include <set>

namespace kit {

class ScrollView;
class ViewController;
class WindowHost;

// The root of a view tree. It paints the tree into an image (offscreen in tests, or into a window on a desktop),
// turns input into touches delivered through the gesture recognisers to the touched views, and sends keys to
// its first responder. Coordinates of input are window points.
class Window : public View {
public:
    static std::shared_ptr<Window> make(const QRectF& frame = QRectF(0, 0, 320, 480));
    ~Window() override;

    // Lays out what needs it and paints the whole tree at scale device pixels per point.
    QImage render(double scale = 2.0);
    bool renderToFile(const QString& path, double scale = 2.0);

    // Opens a desktop window that shows the tree at scale pixels per point: the mouse acts as one finger and keys
    // go to the first responder. Closing it hides it.
    void show(double scale = 2.0);
    void hide();
    bool isShown() const;

    // Input. A touch is named by id from its beginning to its end or cancellation; modifiers are the keys held
    // as it goes down.
    void touchBegan(int id, const QPointF& point, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void touchMoved(int id, const QPointF& point);
    void touchEnded(int id, const QPointF& point);
    void touchCancelled(int id);
    // A touch down and up at point.
    void tap(const QPointF& point);
    // While a screen slides in or out, new touches that would land on it or on the screen it covers are dropped
    // (they would land on whatever passes under the finger); views shown above them (an alert, a card) still take
    // theirs. The calls nest and each begin needs its end.
    void beginIgnoringTouches(const std::vector<const View*>& sliding);
    void endIgnoringTouches(const std::vector<const View*>& sliding);
    // Sends the key to the first responder and along its chain (to a view over the content that takes the keys,
    // an alert, when the first responder is not inside it); true when someone accepted it.
    bool sendKey(QKeyEvent& event);

    View* firstResponder() const { return m_firstResponder; }
    // Typed text from outside the key events (an input method): inserted by a first responder that takes text.
    void insertText(const QString& text);
    // True while the first responder takes text.
    bool wantsInputMethod() const;
    // A right click at point: over a text input, its Cut / Copy / Paste / Select All menu (what applies) opens
    // there; a click on an entry does it, a click elsewhere or a key closes it. False when no menu opened.
    bool showEditMenu(const QPointF& point);
    bool isEditMenuShown() const { return !m_editMenu.expired(); }
    // A mouse wheel over point moves the innermost scroll view under it that can move by delta points of content.
    void scrollWheel(const QPointF& point, const QPointF& delta);
    // A desktop's two-finger zoom over point (ctrl + wheel, a touchpad pinch): the zoomable scroll view under it
    // zooms by factor about that point. endMagnifying() ends a gesture that says when it ends.
    void magnify(const QPointF& point, double factor);
    void endMagnifying();

    // The controller whose view fills the window; it appears when set and the one it replaces disappears.
    const std::shared_ptr<ViewController>& rootViewController() const { return m_rootViewController; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // The window alerts and the progress HUD show over: the last one made key that still exists.
    void makeKeyWindow();
    static std::shared_ptr<Window> keyWindow();

    bool isKeyboardShown() const { return m_keyboardView != nullptr; }
    // Where the keyboard's keys stand while shown, in window coordinates (an accessory bar stands on top of them).
    QRectF keyboardFrame() const;

    void layoutSubviews() override;

private:
    friend class View;
    friend class GestureRecognizer;

    explicit Window(const QRectF& frame);

    void scheduleDisplay();
    bool makeFirstResponder(View* view);
    void clearFirstResponder();
    void viewWillLeave(View& view);
    void updateKeyboard();

    // Tab (backwards with shift) gives the keys to the next text input shown around the first responder.
    bool moveFocus(bool forward);
    void dispatch(const std::shared_ptr<Touch>& touch, TouchPhase phase);
    void deliverToView(Touch& touch, TouchPhase phase);
    void withhold(Touch& touch);
    void releaseIfUndelayed(Touch& touch);

    View* m_firstResponder = nullptr;
    int m_responderChanges = 0;
    std::weak_ptr<View> m_keyboardOwner;
    base::TimerHandle m_keyboardDidTimer;   // the did-show or did-hide still to come
    std::shared_ptr<View> m_keyboardView;        // the keys' picture, with the owner's accessory bar on top
    std::shared_ptr<View> m_keyboardAccessory;
    std::shared_ptr<ViewController> m_rootViewController;
    QSizeF m_rootFittedSize;   // the window size the root's view was last fitted to
    std::map<int, std::shared_ptr<Touch>> m_touches;
    std::weak_ptr<ScrollView> m_magnifying;
    double m_lastTapTime = -1e9;
    QPointF m_lastTapLocation;
    int m_lastTapCount = 0;
    std::multiset<const View*> m_touchlessViews;   // sliding screens: touches on them are dropped
    std::weak_ptr<View> m_editMenu;
    std::unique_ptr<WindowHost> m_host;
    std::unique_ptr<detail::Compositor> m_compositor;
};

}
