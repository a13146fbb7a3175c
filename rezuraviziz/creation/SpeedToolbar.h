#pragma once

#include "platform/kit/Slider.h"
#include "platform/kit/View.h"

#include <memory>

class SpeedToolbar;

class SpeedToolbarDelegate {
public:
    virtual ~SpeedToolbarDelegate() = default;
    // Once per release of the thumb that changed the value; the receiver reads sliderValue().
    virtual void valueDidChangeForSpeedToolbar(SpeedToolbar& toolbar) = 0;
};

// A slider that is easier to hit: it takes touches up to 20 points outside its bounds. Its thumb sits a point
// lower than a plain slider's, on the middle of the trail image.
class EffectsUISlider final : public kit::Slider {
public:
    static std::shared_ptr<EffectsUISlider> make(const QRectF& frame = {});
    bool pointInside(const QPointF& point) const override;
    QRectF thumbRect(const QRectF& bounds, const QRectF& track, double value) const override;

protected:
    explicit EffectsUISlider(const QRectF& frame) : kit::Slider(frame) {}
};

// The editor's speed tool: one slider from 0 (slowest) through 0.5 (the movie's own speed) to 1 (fastest),
// reporting only when the finger lets go.
class SpeedToolbar final : public kit::View {
public:
    static std::shared_ptr<SpeedToolbar> loadFromNib();

    float sliderValue() const { return float(m_slider->value()); }
    // Moves the thumb; the delegate hears nothing.
    void setSliderValue(float value) { m_slider->setValue(value); }
    const std::shared_ptr<EffectsUISlider>& slider() const { return m_slider; }
    void setDelegate(std::weak_ptr<SpeedToolbarDelegate> delegate) { m_delegate = std::move(delegate); }
    void updateAppearance() {}

protected:
    SpeedToolbar();
    void layoutSubviews() override;

private:
    void sliderChanged();

    std::shared_ptr<kit::View> m_view;
    std::shared_ptr<EffectsUISlider> m_slider;
    std::weak_ptr<SpeedToolbarDelegate> m_delegate;
};
