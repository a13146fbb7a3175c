#pragma once

#include "platform/kit/BarButtonItem.h"
#include "platform/kit/View.h"

#include <QString>

#include <functional>
#include <memory>

namespace kit {

// What a navigation bar shows while a controller is on top: its title (or a title view), a left and a right
// button, and the back button the next controller shows to come back here (titled with this item's
// backBarButtonItem, else its title, else "Back").
class NavigationItem {
public:
    static std::shared_ptr<NavigationItem> make(const QString& title = {});

    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    const std::shared_ptr<View>& titleView() const { return m_titleView; }
    void setTitleView(std::shared_ptr<View> view);
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return m_left; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return m_right; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return m_back; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides, bool animated = false);

    // The bar showing the item hears of changes through this.
    void setChangeHandler(std::function<void(bool animated)> handler) { m_changed = std::move(handler); }

private:
    NavigationItem() = default;
    void changed(bool animated);

    QString m_title;
    std::shared_ptr<View> m_titleView;
    std::shared_ptr<BarButtonItem> m_left;
    std::shared_ptr<BarButtonItem> m_right;
    std::shared_ptr<BarButtonItem> m_back;
    bool m_hidesBackButton = false;
    std::function<void(bool)> m_changed;
};

}
