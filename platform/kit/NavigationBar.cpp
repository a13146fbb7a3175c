/*
 * Shows the top item of a navigation stack as up to three subviews: a left view, a title and a
 * right view. Stack changes, tint changes and the top item's own changes go through showTopItem.
 * It rebuilds the three views, fades out the views no longer used and fades in the new ones, then
 * leaves their placement to layoutSubviews. Only the top item has a change handler, which watch
 * installs.
 */
#include "platform/kit/NavigationBar.h"

#include "platform/kit/Animation.h"
#include "platform/kit/Button.h"
#include "platform/kit/Fonts.h"

#include <QLinearGradient>

namespace kit {

namespace {

constexpr double barFadeDuration = 0.3;
constexpr double sideMargin = 5;

}

std::shared_ptr<NavigationBar> NavigationBar::make(const QRectF& frame)
{
    return std::shared_ptr<NavigationBar>(new NavigationBar(frame));
}

NavigationBar::NavigationBar(const QRectF& frame)
    : View(frame)
    , m_titleLabel(Label::make())
{
    m_titleLabel->setFont(Fonts::bold(20));
    m_titleLabel->setTextColor(Qt::white);
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setTextShadowColor(QColor(0, 0, 0, 128));
    m_titleLabel->setTextShadowOffset(QPointF(0, -1));
}

std::pair<Image, double>& NavigationBar::backButtonAppearance()
{
    // Shared by every bar. A null image selects the tinted bordered background.
    static std::pair<Image, double> appearance;
    return appearance;
}

void NavigationBar::setBackButtonAppearance(const Image& background, double titleOffset)
{
    // Takes effect the next time each bar rebuilds its shown views.
    backButtonAppearance() = {background, titleOffset};
}

QSizeF NavigationBar::sizeThatFits(const QSizeF& size) const
{
    return QSizeF(size.width() > 0 ? size.width() : bounds().width(), defaultHeight);
}

void NavigationBar::setTranslucent(bool translucent)
{
    if (translucent == m_translucent)
        return;
    m_translucent = translucent;
    if (View* owner = superview())
        owner->setNeedsLayout();
}

void NavigationBar::setTintColor(const QColor& color)
{
    m_tint = color;
    // Rebuilds the shown views, because bar button views are made with the tint.
    showTopItem(false);
    setNeedsDisplay();
}

void NavigationBar::setTitleFont(const QFont& font)
{
    m_titleLabel->setFont(font);
    setNeedsLayout();
}

void NavigationBar::setTitleShadow(const QColor& color, const QPointF& offset)
{
    m_titleLabel->setTextShadowColor(color);
    m_titleLabel->setTextShadowOffset(offset);
}

void NavigationBar::watch(NavigationItem* item)
{
    // Clears every item's handler first, so only the new top item reports changes. The handler
    // holds the bar weakly, so an item does not keep the bar alive.
    for (const auto& each : m_items)
        each->setChangeHandler({});
    if (!item)
        return;
    std::weak_ptr<View> weak = weak_from_this();
    item->setChangeHandler([weak](bool animated) {
        if (auto self = std::static_pointer_cast<NavigationBar>(weak.lock()))
            self->showTopItem(animated);
    });
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated)
{
    if (!item)
        return;
    m_items.push_back(std::move(item));
    showTopItem(animated);
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItem(bool animated)
{
    if (m_items.empty())
        return nullptr;
    auto popped = std::move(m_items.back());
    m_items.pop_back();
    popped->setChangeHandler({});
    showTopItem(animated);
    return popped;
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated)
{
    for (const auto& each : m_items)
        each->setChangeHandler({});
    m_items = std::move(items);
    showTopItem(animated);
}

// Replaces the shown buttons and title with the top item's, cross-fading when animated.
void NavigationBar::showTopItem(bool animated)
{
    NavigationItem* top = topItem();
    watch(top);
    std::vector<std::shared_ptr<View>> leaving;
    // Everything currently shown becomes a candidate for removal. The shared title label is added
    // afterwards only if it is still in this bar, so it is never listed twice.
    for (auto* view : {&m_left, &m_title, &m_right}) {
        if (*view && *view != m_titleLabel)
            leaving.push_back(*view);
        view->reset();
    }
    if (m_titleLabel->superview() == this)
        leaving.push_back(m_titleLabel);
    m_backButton.reset();

    if (top) {
        // A left item wins. Otherwise a back button appears when an item lies below the top and
        // the top does not hide the back button.
        if (top->leftBarButtonItem()) {
            m_left = top->leftBarButtonItem()->view(m_tint);
        } else if (NavigationItem* back = backItem(); back && !top->hidesBackButton()) {
            auto button = Button::make();
            const QString title = back->backBarButtonItem() ? back->backBarButtonItem()->title()
                : !back->title().isEmpty() ? back->title() : QStringLiteral("Back");
            button->setTitle(title);
            button->titleLabel().setFont(Fonts::bold(12));
            button->setTitleShadowColor(QColor(0, 0, 0, 110));
            button->titleLabel().setTextShadowOffset(QPointF(0, -1));
            const auto& [appearance, titleOffset] = backButtonAppearance();
            if (appearance.isNull()) {
                button->setBackgroundImage(BarButtonItem::backgroundImage(BarButtonItem::Style::Bordered, m_tint, true));
                button->setTitleEdgeInsets(EdgeInsets{0, 6, 0, 0});
            } else {
                button->setBackgroundImage(appearance);
                button->setTitleEdgeInsets(EdgeInsets{0, titleOffset, 0, -titleOffset});
            }
            // The width is the title's width plus 24, kept between 48 and 120: a 50-point title
            // gives 74 and a 10-point title gives 48.
            const double width = std::clamp(button->titleLabel().sizeThatFits({200, 30}).width() + 24, 48.0, 120.0);
            button->setFrame(QRectF(0, 0, width, 30));
            std::weak_ptr<View> weak = weak_from_this();
            // The action reaches the bar through a weak pointer and does nothing if no back action
            // is set.
            button->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
                auto self = std::static_pointer_cast<NavigationBar>(weak.lock());
                if (self && self->m_backAction)
                    self->m_backAction();
            });
            m_left = m_backButton = button;
        }
        if (top->rightBarButtonItem())
            m_right = top->rightBarButtonItem()->view(m_tint);
        if (top->titleView()) {
            m_title = top->titleView();
        } else {
            m_titleLabel->setText(top->title());
            m_title = m_titleLabel;
        }
    }

    for (const auto& view : leaving) {
        // A view the new top item still uses, such as the title label, is not removed and only
        // fades back in below.
        const bool staying = view == m_left || view == m_title || view == m_right;
        if (staying)
            continue;
        if (animated) {
            std::weak_ptr<View> weakView = view;
            std::weak_ptr<View> weakBar = weak_from_this();
            // Removal waits for the fade to end. It happens only if the view has not been taken
            // back into use in the meantime and is still in this bar.
            animate(barFadeDuration, [&] { view->setAlpha(0); }, [weakView, weakBar, this](bool) {
                auto v = weakView.lock();
                auto bar = weakBar.lock();
                if (v && bar && v != m_left && v != m_title && v != m_right && v->superview() == bar.get())
                    v->removeFromSuperview();
            });
        } else {
            view->removeFromSuperview();
        }
    }
    for (const auto& view : {m_left, m_title, m_right}) {
        if (!view)
            continue;
        if (view->superview() != this) {
            // A newly added view gets its starting alpha inside a transaction with actions
            // disabled.
            Transaction transaction;
            transaction.setDisableActions(true);
            view->setAlpha(animated ? 0 : 1);
            addSubview(view);
        }
        // Views that were already in the bar are brought back to full alpha too, including one
        // reused while fading out.
        if (animated)
            animate(barFadeDuration, [&] { view->setAlpha(1); });
        else
            view->setAlpha(1);
    }
    setNeedsLayout();
}

void NavigationBar::layoutSubviews()
{
    const QRectF area = bounds();
    const auto centred = [&](View& view, double x) {
        const QSizeF size = view.frame().size();
        view.setFrame(QRectF(QPointF(x, area.top() + std::round((area.height() - size.height()) / 2)), size));
    };
    // The left and right views keep their sizes and are centred vertically on rounded positions 5
    // points from the edges. Each one narrows the space left for the title.
    double left = area.left() + sideMargin, right = area.right() - sideMargin;
    if (m_left) {
        centred(*m_left, left);
        left = m_left->frame().right() + sideMargin;
    }
    if (m_right) {
        centred(*m_right, right - m_right->frame().width());
        right = m_right->frame().left() - sideMargin;
    }
    if (!m_title)
        return;
    // The title label takes its natural one-line size, and any other title view keeps its frame
    // size. The width is then capped to the free space.
    QSizeF size = m_title == m_titleLabel ? m_titleLabel->sizeThatFits({0, 0}) : m_title->frame().size();
    size.setWidth(std::min(size.width(), std::max(0.0, right - left)));
    double x = area.center().x() - size.width() / 2;
    // The title is centred in the bar, then pushed into the free space. With free space from 70 to
    // 255 in a 320-point bar, a 100-point title sits at 110, and a 185-point title moves from 67.5
    // to 70.
    x = std::clamp(x, left, std::max(left, right - size.width()));
    const double y = area.top() + (area.height() - size.height()) / 2 + m_titleOffset;
    m_title->setFrame(QRectF(QPointF(x, y), size));
}

void NavigationBar::draw(QPainter& painter, const QRectF& rect)
{
    if (!m_backgroundImage.isNull()) {
        m_backgroundImage.draw(painter, rect);
        return;
    }
    // Without a background image, the bar draws a gradient from the tint lightened by 25% at the
    // top down to the plain tint, plus a darker one-point line along the bottom.
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, m_tint.lighter(125));
    fill.setColorAt(1, m_tint);
    painter.fillRect(rect, fill);
    painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), m_tint.darker(150));
}

}
