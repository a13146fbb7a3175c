#pragma once

#include "platform/kit/Image.h"
#include "platform/kit/View.h"

#include <QString>

#include <functional>
#include <memory>

namespace kit {

// A button of a navigation bar: a title or an image on the bar's own button look, or a view of the caller's
// (a custom view, which then handles its own touches).
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    enum class Style { Plain, Bordered, Done };

    static std::shared_ptr<BarButtonItem> make(const QString& title, Style style = Style::Bordered,
                                               std::function<void()> action = {});
    static std::shared_ptr<BarButtonItem> makeWithImage(const Image& image, Style style = Style::Bordered,
                                                        std::function<void()> action = {});
    static std::shared_ptr<BarButtonItem> makeWithCustomView(std::shared_ptr<View> view);

    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    const Image& image() const { return m_image; }
    Style style() const { return m_style; }
    const std::shared_ptr<View>& customView() const { return m_customView; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    const std::function<void()>& action() const { return m_action; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // What the bar shows for the item, drawn with the bar's tint: the custom view, or a button made once.
    std::shared_ptr<View> view(const QColor& tint);

    // The bar buttons' look: a rounded button (or, for a back button, one with a point on the left) in tint.
    static Image backgroundImage(Style style, const QColor& tint, bool back);

private:
    BarButtonItem() = default;
    void updateButton();

    QString m_title;
    Image m_image;
    Style m_style = Style::Bordered;
    std::shared_ptr<View> m_customView;
    std::shared_ptr<View> m_button;
    QColor m_tint;
    bool m_enabled = true;
    int m_tag = 0;
    std::function<void()> m_action;
};

}
