#pragma once

#include "platform/kit/Control.h"
#include "platform/kit/Image.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"

#include <map>

namespace kit {

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

// A control with a title, an image and a background image per state (normal, highlighted, selected, disabled
// and their combinations). A state without its own value shows that of highlighted, selected or disabled alone
// (in that order) when the state has them, else the normal one. The title and image sit side by side, placed
// by the content alignment inside the content insets; a background image fills the bounds.
class Button : public Control {
public:
    static std::shared_ptr<Button> make(const QRectF& frame = {});

    void setTitle(const QString& title, ControlStates state = ControlState::Normal);
    QString titleForState(ControlStates state) const;
    void setTitleColor(const QColor& color, ControlStates state = ControlState::Normal);
    QColor titleColorForState(ControlStates state) const;
    void setTitleShadowColor(const QColor& color, ControlStates state = ControlState::Normal);
    QColor titleShadowColorForState(ControlStates state) const;
    void setImage(const Image& image, ControlStates state = ControlState::Normal);
    Image imageForState(ControlStates state) const;
    void setBackgroundImage(const Image& image, ControlStates state = ControlState::Normal);
    Image backgroundImageForState(ControlStates state) const;

    QString currentTitle() const { return titleForState(state()); }
    Image currentImage() const { return imageForState(state()); }
    Image currentBackgroundImage() const { return backgroundImageForState(state()); }

    Label& titleLabel() const { return *m_titleLabel; }
    ImageView& imageView() const { return *m_imageView; }

    const EdgeInsets& contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(const EdgeInsets& insets) { changeLayout(m_contentInsets, insets); }
    const EdgeInsets& titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(const EdgeInsets& insets) { changeLayout(m_titleInsets, insets); }
    const EdgeInsets& imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(const EdgeInsets& insets) { changeLayout(m_imageInsets, insets); }
    ContentHorizontalAlignment contentHorizontalAlignment() const { return m_horizontal; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment alignment) { changeLayout(m_horizontal, alignment); }
    ContentVerticalAlignment contentVerticalAlignment() const { return m_vertical; }
    void setContentVerticalAlignment(ContentVerticalAlignment alignment) { changeLayout(m_vertical, alignment); }

    // Images without a highlighted or disabled version of their own are darkened or faded in those states.
    bool adjustsImageWhenHighlighted() const { return m_adjustsWhenHighlighted; }
    void setAdjustsImageWhenHighlighted(bool adjusts);
    bool adjustsImageWhenDisabled() const { return m_adjustsWhenDisabled; }
    void setAdjustsImageWhenDisabled(bool adjusts);
    // A soft white glow at the centre while highlighted.
    bool showsTouchWhenHighlighted() const { return m_showsTouch; }
    void setShowsTouchWhenHighlighted(bool shows);

    // The touch area is the bounds inset by these (negative insets widen it), while enabled and shown.
    const EdgeInsets& hitTestEdgeInsets() const { return m_hitTestInsets; }
    void setHitTestEdgeInsets(const EdgeInsets& insets) { m_hitTestInsets = insets; }
    bool pointInside(const QPointF& point) const override;

    QSizeF sizeThatFits(const QSizeF& size) const override;

protected:
    explicit Button(const QRectF& frame);

    void layoutSubviews() override;
    void draw(QPainter& painter, const QRectF& rect) override;
    void stateDidChange() override;

private:
    template<class T>
    using PerState = std::map<std::uint32_t, T>;

    template<class T>
    static T lookup(const PerState<T>& values, ControlStates state, bool* exact = nullptr);
    template<class T>
    void store(PerState<T>& values, ControlStates state, const T& value);
    Image adjusted(const Image& image, bool ownHighlight) const;
    void updateContent();

    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
    PerState<QString> m_titles;
    PerState<QColor> m_titleColors;
    PerState<QColor> m_titleShadowColors;
    PerState<Image> m_images;
    PerState<Image> m_backgroundImages;
    Image m_shownBackground;
    EdgeInsets m_contentInsets;
    EdgeInsets m_titleInsets;
    EdgeInsets m_imageInsets;
    EdgeInsets m_hitTestInsets;
    ContentHorizontalAlignment m_horizontal = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment m_vertical = ContentVerticalAlignment::Center;
    bool m_adjustsWhenHighlighted = true;
    bool m_adjustsWhenDisabled = true;
    bool m_showsTouch = false;
};

}
