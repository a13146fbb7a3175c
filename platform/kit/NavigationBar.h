#pragma once

#include "platform/kit/Image.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/View.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kit {

// The bar at the top of a navigation controller: it shows the top item's title (or title view) in the middle,
// its left button or else a back button to the item below, and its right button. Drawn from a background
// image when given, else in its tint. Its height is what sizeThatFits answers, so a subclass may change it.
class NavigationBar : public View {
public:
    static std::shared_ptr<NavigationBar> make(const QRectF& frame = QRectF(0, 0, 320, 44));

    static constexpr double defaultHeight = 44;

    QSizeF sizeThatFits(const QSizeF& size) const override;

    const QColor& tintColor() const { return m_tint; }
    void setTintColor(const QColor& color);
    const Image& backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const Image& image) { changeDisplayed(m_backgroundImage, image); }
    const QFont& titleFont() const { return m_titleLabel->font(); }
    void setTitleFont(const QFont& font);
    void setTitleColor(const QColor& color) { m_titleLabel->setTextColor(color); }
    void setTitleShadow(const QColor& color, const QPointF& offset);
    // A translucent bar lets the screens that ask for it lie under it (ViewController::extendsUnderTranslucentBar).
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent);
    double titleVerticalOffset() const { return m_titleOffset; }
    void setTitleVerticalOffset(double offset) { changeLayout(m_titleOffset, offset); }

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return m_items; }
    NavigationItem* topItem() const { return m_items.empty() ? nullptr : m_items.back().get(); }
    NavigationItem* backItem() const { return m_items.size() < 2 ? nullptr : m_items[m_items.size() - 2].get(); }
    void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated);
    std::shared_ptr<NavigationItem> popNavigationItem(bool animated);
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated);

    // An app-wide look for every bar's back button: this background and the title moved sideways by offset
    // points (far enough and it is out of sight). A null image restores the standard back button.
    static void setBackButtonAppearance(const Image& background, double titleOffset);

    // What a tap on the back button does (a navigation controller pops).
    void setBackAction(std::function<void()> action) { m_backAction = std::move(action); }
    // The back button shown now, if any.
    const std::shared_ptr<View>& backButton() const { return m_backButton; }

protected:
    explicit NavigationBar(const QRectF& frame);

    void layoutSubviews() override;
    void draw(QPainter& painter, const QRectF& rect) override;

private:
    static std::pair<Image, double>& backButtonAppearance();
    void showTopItem(bool animated);
    void watch(NavigationItem* item);

    QColor m_tint = QColor(109, 132, 162);
    Image m_backgroundImage;
    double m_titleOffset = 0;
    bool m_translucent = false;
    std::vector<std::shared_ptr<NavigationItem>> m_items;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<View> m_left;
    std::shared_ptr<View> m_title;
    std::shared_ptr<View> m_right;
    std::shared_ptr<View> m_backButton;
    std::function<void()> m_backAction;
};

}
