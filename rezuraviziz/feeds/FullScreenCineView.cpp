/*
 * Shows one cine over the whole window. Creation builds a transparent view, gives it an unmuted
 * CinePlayer with tap and long-press recognizers, registers it for app-delegate events and
 * animates to a black background in full screen. cleanFullScreenView undoes this: it stops the
 * player, unregisters, tells the delegate and leaves the superview. It also nulls the player, so a
 * later destructor or a repeated close skips the player teardown.
 */
#include "rezuraviziz/feeds/FullScreenCineView.h"

#include "platform/kit/Animation.h"
#include "platform/kit/LongPressGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/model/MivoModelHooks.h"

std::shared_ptr<FullScreenCineView> FullScreenCineView::initWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine, QPointF origin)
{
    // Without a key window the frame falls back to the screen size.
    QRectF frame(QPointF(0, 0), MivoGetScreenSize());
    if (const auto window = kit::Window::keyWindow())
        frame = QRectF(QPointF(0, 0), window->bounds().size());
    // Built with new because the constructor is private, and opened only after the shared_ptr
    // exists, since open calls shared_from_this.
    std::shared_ptr<FullScreenCineView> view(new FullScreenCineView(frame));
    view->open(std::move(cine), origin);
    return view;
}

FullScreenCineView::FullScreenCineView(const QRectF& frame) : kit::View(frame)
{
    setBackgroundColor(Qt::transparent);
}

FullScreenCineView::~FullScreenCineView()
{
    if (m_cinePlayer) {
        m_cinePlayer->stopObserving();
        m_cinePlayer->cleanCurrentPlayer();
    }
    MivoRemoveAppDelegateListener(this);
}

void FullScreenCineView::open(std::shared_ptr<Rezuraviziz> cine, QPointF origin)
{
    m_cinePlayer = CinePlayer::playerWithRezuraviziz(nullptr);
    m_cinePlayer->setBackgroundColor(Qt::transparent);
    m_cinePlayer->setUserInteractionEnabled(true);
    m_cinePlayer->setRezuraviziz(std::move(cine));
    m_cinePlayer->setIsReadyForDisplay(true);
    m_cinePlayer->setMuted(false);
    m_cinePlayer->setOrigin(origin);

    const auto self = std::static_pointer_cast<FullScreenCineView>(shared_from_this());
    auto tap = kit::TapGestureRecognizer::make(1, 1);
    tap->addTarget(self, &FullScreenCineView::handleSingleTap);
    auto press = kit::LongPressGestureRecognizer::make();
    // The long press fires only after the tap fails, so a short touch is handled by the tap alone.
    press->requireGestureRecognizerToFail(tap);
    press->addTarget(self, &FullScreenCineView::handleSingleTap);
    m_cinePlayer->addGestureRecognizer(tap);
    m_cinePlayer->addGestureRecognizer(press);
    addSubview(m_cinePlayer);
    MivoAddAppDelegateListener(self);

    const std::weak_ptr<FullScreenCineView> weak = self;
    kit::animate(0.3, kit::AnimationOptions{0, kit::AnimationCurve::EaseOut}, [weak] {
        if (const auto view = weak.lock()) {
            view->setBackgroundColor(Qt::black);
            view->m_cinePlayer->setFullScreen(true);
        }
    });
}

void FullScreenCineView::handleSingleTap(kit::GestureRecognizer&)
{
    cleanFullScreenView();
}

void FullScreenCineView::cleanFullScreenView()
{
    // Already closed: a second trigger, such as a tap followed by going to the background, does
    // nothing.
    if (!m_cinePlayer)
        return;
    // Keeps this view alive to the end of the method, because the delegate call or
    // removeFromSuperview may drop its last other owner.
    const auto keep = shared_from_this();
    m_cinePlayer->stopObserving();
    m_cinePlayer->cleanCurrentPlayer();
    m_cinePlayer->removeFromSuperview();
    m_cinePlayer.reset();
    MivoRemoveAppDelegateListener(this);
    if (const auto delegate = m_delegate.lock())
        delegate->fullScreenCineViewDidClose(*this);
    removeFromSuperview();
}
