#pragma once

#include "platform/kit/GestureRecognizer.h"
#include "platform/kit/View.h"
#include "rezuraviziz/model/AppDelegateListener.h"

#include <QPointF>

#include <memory>

class CinePlayer;
class FullScreenCineView;
class Rezuraviziz;

class FullScreenCineViewDelegate {
public:
    virtual ~FullScreenCineViewDelegate() = default;
    virtual void fullScreenCineViewDidClose(FullScreenCineView&) {}
};

// One cine over the whole window, audible, zooming out of the feed cell it came from. The cell makes it on a
// long press, sets itself as delegate and adds it to the window; a tap or a long press on the movie, or the app
// going to the background, closes it. Main thread only.
class FullScreenCineView final : public kit::View, public AppDelegateListener {
public:
    // The view over the key window's bounds; origin is where the player's top-left corner starts (the cell's
    // frame origin plus its player's origin, in window points). The zoom starts at once.
    static std::shared_ptr<FullScreenCineView> initWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine, QPointF origin);
    ~FullScreenCineView() override;

    const std::shared_ptr<CinePlayer>& cinePlayer() const { return m_cinePlayer; }
    void setDelegate(std::weak_ptr<FullScreenCineViewDelegate> delegate) { m_delegate = std::move(delegate); }

    void handleSingleTap(kit::GestureRecognizer& recognizer);
    // Closes the view: the player stops and is silenced, the delegate hears of it, the view leaves the window.
    void cleanFullScreenView();

    void applicationDidEnterBackground() override { cleanFullScreenView(); }

private:
    FullScreenCineView(const QRectF& frame);
    void open(std::shared_ptr<Rezuraviziz> cine, QPointF origin);

    std::shared_ptr<CinePlayer> m_cinePlayer;
    std::weak_ptr<FullScreenCineViewDelegate> m_delegate;
};
