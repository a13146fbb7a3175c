/*
 * Builds the footer from a label and a spinner and hides it while disabled. Loading starts on a
 * tap inside the footer or on a drag released with the footer in view. Both paths go through
 * trigger, which enters the loading state before sending ValueChanged, so a second trigger during
 * the action is ignored.
 */
#include "platform/kit/LoadMoreView.h"

#include "platform/kit/Fonts.h"

namespace kit {

std::shared_ptr<LoadMoreView> LoadMoreView::make()
{
    auto view = std::shared_ptr<LoadMoreView>(new LoadMoreView());
    view->addSubview(view->m_label);
    view->addSubview(view->m_spinner);
    return view;
}

LoadMoreView::LoadMoreView()
    : Control(QRectF(0, 0, 320, height))
    , m_label(Label::make())
    , m_spinner(ActivityIndicatorView::make(ActivityIndicatorView::Style::Gray))
{
    m_label->setFont(Fonts::bold(14));
    m_label->setTextAlignment(TextAlignment::Center);
    m_label->setText(QStringLiteral("Load more"));
    setTextColor(QColor(87, 108, 137));
}

void LoadMoreView::setTextColor(const QColor& color)
{
    m_label->setTextColor(color);
}

void LoadMoreView::stateDidChange()
{
    setHidden(!isEnabled());
    if (superview())
        superview()->setNeedsLayout();   // a disabled footer takes no room
    Control::stateDidChange();
}

void LoadMoreView::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    m_label->setText(loading ? QStringLiteral("Loading...") : QStringLiteral("Load more"));
    if (loading)
        m_spinner->startAnimating();
    else
        m_spinner->stopAnimating();
    setNeedsLayout();
}

void LoadMoreView::trigger(bool byDrag)
{
    if (!isEnabled() || m_loading)
        return;
    beginLoading();
    m_triggeredByDrag = byDrag;
    // Keeps the view alive while the actions run, in case one of them removes the footer and drops
    // its last owner.
    auto keep = shared_from_this();
    sendActionsForControlEvents(ControlEvent::ValueChanged);
    m_triggeredByDrag = false;
}

void LoadMoreView::scrollViewDidEndDragging(ScrollView& scrollView, bool)
{
    // Let go with the whole footer in sight.
    const double visibleBottom = scrollView.contentOffset().y() + scrollView.bounds().height() - scrollView.contentInset().bottom;
    // Example: an offset of 400, a height of 480 and no bottom inset put the visible bottom at
    // 880, so a visible footer whose bottom is at most 880.5 triggers.
    if (!isHidden() && visibleBottom >= frame().bottom() - 0.5)
        trigger(true);
}

void LoadMoreView::endTracking(const Touch& touch)
{
    // The touch must end both inside the tracking area and within the bounds.
    if (isInsideForTracking(touch.locationInView(this)) && bounds().contains(touch.locationInView(this)))
        trigger(false);
}

void LoadMoreView::layoutSubviews()
{
    const QRectF area = bounds();
    const double textWidth = m_label->sizeThatFits(area.size()).width();
    const double spinnerWidth = m_loading ? m_spinner->frame().width() + 8 : 0;
    // Label and spinner are centred as one group, with an 8-point gap only while loading. With a
    // width of 320, text 80 wide and a spinner 20 wide, the spinner sits at 106 and the label at
    // 134.
    const double left = (area.width() - textWidth - spinnerWidth) / 2;
    m_spinner->setOrigin(QPointF(left, (area.height() - m_spinner->frame().height()) / 2));
    m_label->setFrame(QRectF(left + spinnerWidth, 0, textWidth, area.height()));
}

}
