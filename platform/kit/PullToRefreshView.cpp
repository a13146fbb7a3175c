/*
 * Manages a header control that sits 60 points above its scroll view's content and reacts to that
 * scroll view's delegate calls in three states. While a finger drags, scrollViewDidScroll picks
 * Normal or Pulling by how far the content is pulled past its resting top. A release past
 * triggerDistance enters Loading and widens the scroll view's top inset by the header height, so
 * the header stays in sight. m_addedInset records how much inset this header added, so
 * endRefreshing takes back exactly that amount and restingTop can leave it out. setState keeps the
 * status text, spinner, arrow visibility and arrow rotation in step with the state.
 */
#include "platform/kit/PullToRefreshView.h"

#include "platform/kit/Animation.h"
#include "platform/kit/Fonts.h"

#include <QLocale>
#include <QPainterPath>

namespace kit {

namespace {

// A grey arrow pointing down, drawn when the app gives none of its own.
Image defaultArrow()
{
    // Drawn once at twice the point size (60x110 pixels) with scale 2.0, then shared by every
    // header.
    static const Image image = [] {
        const QSizeF size(30, 55);
        QImage pixels((size * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
        pixels.fill(Qt::transparent);
        QPainter painter(&pixels);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(2, 2);
        const QColor ink(128, 128, 128);
        painter.fillRect(QRectF(12.5, 8, 5, 30), ink);
        QPainterPath head;
        head.moveTo(4, 34);
        head.lineTo(26, 34);
        head.lineTo(15, 48);
        head.closeSubpath();
        painter.fillPath(head, ink);
        return Image(pixels, 2.0);
    }();
    return image;
}

}

std::shared_ptr<PullToRefreshView> PullToRefreshView::make()
{
    auto view = std::shared_ptr<PullToRefreshView>(new PullToRefreshView());
    view->addSubview(view->m_statusLabel);
    view->addSubview(view->m_dateLabel);
    view->addSubview(view->m_arrow);
    view->addSubview(view->m_spinner);
    return view;
}

// The frame (0, -60, 320, 60) puts the header just above the content's origin, so only a pull past
// the top reveals it.
PullToRefreshView::PullToRefreshView()
    : Control(QRectF(0, -height, 320, height))
    , m_arrow(ImageView::make(defaultArrow()))
    , m_statusLabel(Label::make())
    , m_dateLabel(Label::make())
    , m_spinner(ActivityIndicatorView::make(ActivityIndicatorView::Style::Gray))
{
    m_arrow->setContentMode(ContentMode::Center);
    for (Label* label : {m_statusLabel.get(), m_dateLabel.get()}) {
        label->setTextAlignment(TextAlignment::Center);
        label->setTextShadowColor(QColor(255, 255, 255, 230));
        label->setTextShadowOffset(QPointF(0, 1));
    }
    m_statusLabel->setFont(Fonts::bold(13));
    m_dateLabel->setFont(Fonts::book(12));
    setTextColor(QColor(87, 108, 137));
    // Sets the first status text and leaves the spinner stopped and the arrow visible.
    setState(State::Normal);
}

void PullToRefreshView::setArrowImage(const Image& image)
{
    // A null image brings back the default arrow rather than leaving the arrow empty.
    m_arrow->setImage(image.isNull() ? defaultArrow() : image);
}

void PullToRefreshView::setLoadingText(QString text)
{
    m_loadingText = std::move(text);
    // While not loading, the text is only stored; the next setState(Loading) shows it.
    if (m_state == State::Loading)
        m_statusLabel->setText(m_loadingText);
}

void PullToRefreshView::setTextColor(const QColor& color)
{
    m_statusLabel->setTextColor(color);
    m_dateLabel->setTextColor(color);
}

void PullToRefreshView::setLastRefreshDate(const QDateTime& date)
{
    m_lastRefreshDate = date;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // An invalid date clears the label. Any valid date is shown in US English with a 12-hour
    // clock, whatever the system locale.
    m_dateLabel->setText(date.isValid()
        ? QStringLiteral("Last Updated: ") + english.toString(date.toLocalTime(), QStringLiteral("MM/dd/yyyy hh:mm AP"))
        : QString());
}

void PullToRefreshView::stateDidChange()
{
    // Hides the header while it is disabled; the scroll handlers check isEnabled as well.
    setHidden(!isEnabled());
    Control::stateDidChange();
}

void PullToRefreshView::setState(State state)
{
    // The arrow turns only when entering or leaving Pulling. Normal to Loading, for example,
    // leaves the arrow's rotation alone, and the arrow is hidden anyway.
    const bool flip = (state == State::Pulling) != (m_state == State::Pulling);
    m_state = state;
    switch (state) {
    case State::Normal: m_statusLabel->setText(QStringLiteral("Pull down to refresh...")); break;
    case State::Pulling: m_statusLabel->setText(QStringLiteral("Release to refresh...")); break;
    case State::Loading: m_statusLabel->setText(m_loadingText); break;
    }
    if (state == State::Loading) {
        m_spinner->startAnimating();
        m_arrow->setHidden(true);
    } else {
        m_spinner->stopAnimating();
        m_arrow->setHidden(false);
    }
    if (flip)
        animate(0.18, [&] { m_arrow->setTransform(state == State::Pulling ? QTransform().rotate(180) : QTransform()); });
}

double PullToRefreshView::restingTop(const ScrollView& scrollView) const
{
    // Takes away the header's own inset, so the pull is measured against the inset the app set,
    // even while loading.
    return scrollView.contentInset().top - m_addedInset;
}

void PullToRefreshView::scrollViewDidScroll(ScrollView& scrollView)
{
    // Only a live drag changes state; scrolling after release or during loading leaves the header
    // as it is.
    if (!isEnabled() || m_state == State::Loading || !scrollView.isDragging())
        return;
    // For example, with a top inset of 0, an offset y of -70 means 70 points pulled, which is more
    // than 65, so the state is Pulling; -50 returns to Normal.
    const double pulled = -(scrollView.contentOffset().y() + restingTop(scrollView));
    setState(pulled > triggerDistance ? State::Pulling : State::Normal);
}

void PullToRefreshView::scrollViewDidEndDragging(ScrollView& scrollView, bool)
{
    if (!isEnabled() || m_state == State::Loading)
        return;
    const double pulled = -(scrollView.contentOffset().y() + restingTop(scrollView));
    // The threshold is checked again at release, because the last scroll event may be stale.
    if (pulled <= triggerDistance) {
        setState(State::Normal);
        return;
    }
    // Loading starts before ValueChanged is sent, so action handlers already see isRefreshing as
    // true.
    startLoading();
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void PullToRefreshView::startLoading()
{
    setState(State::Loading);
    if (ScrollView* scrollView = this->scrollView()) {
        EdgeInsets insets = scrollView->contentInset();
        // Adds only the difference from what is already added: 60 the first time, and 0 if the
        // inset is already held.
        insets.top += height - m_addedInset;
        m_addedInset = height;
        scrollView->setContentInset(insets);
    }
}

void PullToRefreshView::beginRefreshing()
{
    if (!isEnabled() || m_state == State::Loading)
        return;
    startLoading();
    ScrollView* scrollView = this->scrollView();
    // A programmatic start scrolls the header into view, to minus the top inset, which now
    // includes the header's 60 points. A finger on the content is left in charge.
    if (scrollView && !scrollView->isDragging())
        scrollView->setContentOffset(QPointF(scrollView->contentOffset().x(), -scrollView->contentInset().top), true);
}

void PullToRefreshView::endRefreshing()
{
    if (m_state != State::Loading)
        return;
    setState(State::Normal);
    ScrollView* scrollView = this->scrollView();
    // With no scroll view there is no inset to give back, but the record is still cleared.
    if (!scrollView) {
        m_addedInset = 0;
        return;
    }
    EdgeInsets insets = scrollView->contentInset();
    insets.top -= m_addedInset;
    m_addedInset = 0;
    scrollView->setContentInset(insets);
    // The header goes back above the content, also when the scroll that brought it into sight is still under way
    // (a load that ends at once): that scroll would otherwise come to rest with the header showing. Any other
    // animated scroll under way still goes where it was headed (a scroll back to the top arrives there), only
    // never above the content's top.
    const QPointF offset = scrollView->contentOffset();
    const double headedTo = scrollView->scrollAnimationTarget().value_or(offset).y();
    // A finger or a throw still moving the content is left alone; the new, smaller inset bounds it
    // when it settles.
    if (!scrollView->isDragging() && !scrollView->isDecelerating())
        scrollView->setContentOffset(QPointF(offset.x(), std::max(headedTo, -insets.top)), true);
}

void PullToRefreshView::layoutSubviews()
{
    const QRectF area = bounds();
    // Everything is placed up from the bottom edge, so the status text, date and arrow sit close
    // to the content and are revealed first by a pull.
    m_statusLabel->setFrame(QRectF(0, area.bottom() - 48, area.width(), 20));
    m_dateLabel->setFrame(QRectF(0, area.bottom() - 30, area.width(), 20));
    m_arrow->setFrame(QRectF(25, area.bottom() - 65, 30, 55));
    m_spinner->setFrame(QRectF(25, area.bottom() - 38, 20, 20));
}

}
