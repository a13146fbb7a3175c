#pragma once

#include "platform/kit/Control.h"
#include "platform/kit/Image.h"
#include "platform/kit/ImageView.h"

namespace kit {

// A value between a minimum and a maximum, chosen by dragging a round thumb along a track; the track left of
// the thumb shows the minimum track colour. Images may stand in for the thumb and for either side of the track
// (a resizable track image stretches by its caps). Dragging sends ValueChanged as it goes (or, when not
// continuous, once when the finger lifts, only if the drag changed the value).
class Slider : public Control {
public:
    static std::shared_ptr<Slider> make(const QRectF& frame = {});

    static constexpr double thumbDiameter = 28;

    double value() const { return m_value; }
    void setValue(double value, bool animated = false);
    double minimumValue() const { return m_minimum; }
    void setMinimumValue(double minimum);
    double maximumValue() const { return m_maximum; }
    void setMaximumValue(double maximum);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool continuous) { m_continuous = continuous; }
    const QColor& minimumTrackTintColor() const { return m_minimumTint; }
    void setMinimumTrackTintColor(const QColor& color);
    const QColor& maximumTrackTintColor() const { return m_maximumTint; }
    void setMaximumTrackTintColor(const QColor& color);
    const Image& thumbImage() const { return m_thumb->image(); }
    void setThumbImage(const Image& image);
    const Image& minimumTrackImage() const { return m_minimumTrackImage; }
    void setMinimumTrackImage(const Image& image);
    const Image& maximumTrackImage() const { return m_maximumTrackImage; }
    void setMaximumTrackImage(const Image& image);

    // The track's rectangle in bounds: as high as its images (4 points without), centred vertically.
    virtual QRectF trackRect(const QRectF& bounds) const;
    // Where the thumb sits for value: its image's size (or the round thumb's), centred on the track's height,
    // its centre travelling from half its width to the bounds' width less half its width.
    virtual QRectF thumbRect(const QRectF& bounds, const QRectF& track, double value) const;
    // The thumb's frame now, in the slider's coordinates.
    QRectF thumbFrame() const { return m_thumb->frame(); }

    QSizeF sizeThatFits(const QSizeF& size) const override;
    bool gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const override;

protected:
    explicit Slider(const QRectF& frame);
    // The thumb view, for the factories of subclasses, which add it as make() does.
    const std::shared_ptr<ImageView>& thumbView() const { return m_thumb; }

    void layoutSubviews() override;
    void draw(QPainter& painter, const QRectF& rect) override;
    bool beginTracking(const Touch& touch) override;
    bool continueTracking(const Touch& touch) override;
    void endTracking(const Touch& touch) override;

private:
    QSizeF thumbSize() const;
    void placeThumb();

    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 1;
    bool m_continuous = true;
    QColor m_minimumTint;
    QColor m_maximumTint;
    Image m_minimumTrackImage;
    Image m_maximumTrackImage;
    std::shared_ptr<ImageView> m_thumb;
    double m_grabOffset = 0;
    double m_valueAtGrab = 0;
};

}
