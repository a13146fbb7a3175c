/*
 * Holds what a navigation bar shows for one controller. Every setter stores its value, then
 * reports through the single change handler: it passes the caller's animated flag for the buttons
 * and back-button hiding, and false for the title, title view and back item.
 */
#include "platform/kit/NavigationItem.h"

namespace kit {

std::shared_ptr<NavigationItem> NavigationItem::make(const QString& title)
{
    auto item = std::shared_ptr<NavigationItem>(new NavigationItem());
    item->m_title = title;
    return item;
}

void NavigationItem::changed(bool animated)
{
    // With no handler set, a change is only stored.
    if (m_changed)
        m_changed(animated);
}

void NavigationItem::setTitle(const QString& title)
{
    m_title = title;
    changed(false);
}

void NavigationItem::setTitleView(std::shared_ptr<View> view)
{
    m_titleView = std::move(view);
    changed(false);
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated)
{
    m_left = std::move(item);
    changed(animated);
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated)
{
    m_right = std::move(item);
    changed(animated);
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    m_back = std::move(item);
    changed(false);
}

void NavigationItem::setHidesBackButton(bool hides, bool animated)
{
    m_hidesBackButton = hides;
    changed(animated);
}

}
