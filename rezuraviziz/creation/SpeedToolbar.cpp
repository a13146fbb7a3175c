/*
 * Builds the speed toolbar in code: a dark 320-wide container view holding one slider from 0 to 1,
 * with its thumb and trail drawn from bundled images. The slider is not continuous, so it reports
 * only when the thumb is released. Its ValueChanged action reaches the toolbar through a weak
 * pointer and calls sliderChanged, which passes the change to the delegate if the delegate still
 * exists. layoutSubviews stretches the container over the bounds and recentres the slider.
 */
#include "rezuraviziz/creation/SpeedToolbar.h"

#include "rezuraviziz/creation/EditorTypes.h"
#include "rezuraviziz/foundation/MivoLook.h"

#include "platform/kit/Image.h"

#include <QColor>

std::shared_ptr<EffectsUISlider> EffectsUISlider::make(const QRectF& frame)
{
    // The constructor is protected, so make_shared cannot reach it; make is the way to build one.
    auto slider = std::shared_ptr<EffectsUISlider>(new EffectsUISlider(frame));
    slider->addSubview(slider->thumbView());
    // Re-applies the current value once the thumb is a subview, so the thumb gets placed on the
    // track.
    slider->setValue(slider->value());
    return slider;
}

bool EffectsUISlider::pointInside(const QPointF& point) const
{
    // Grows the hit area by 20 points on every side: the 270x31 slider built below answers touches
    // anywhere in a 310x71 box.
    return bounds().adjusted(-20, -20, 20, 20).contains(point);
}

QRectF EffectsUISlider::thumbRect(const QRectF& bounds, const QRectF& track, double value) const
{
    return kit::Slider::thumbRect(bounds, track, value).translated(0, 1);
}

std::shared_ptr<SpeedToolbar> SpeedToolbar::loadFromNib()
{
    // Built by hand because the constructor is protected; the shared_ptr is needed before the weak
    // pointer below can be taken.
    auto toolbar = std::shared_ptr<SpeedToolbar>(new SpeedToolbar());
    toolbar->m_view = kit::View::make(QRectF(0, 0, 320, kEditorToolbarHeight));
    toolbar->m_view->setBackgroundColor(QColor(0x26, 0x26, 0x28));
    toolbar->addSubview(toolbar->m_view);
    toolbar->m_slider = EffectsUISlider::make(QRectF(0, 0, 270, 31));
    toolbar->m_view->addSubview(toolbar->m_slider);
    toolbar->setUserInteractionEnabled(true);
    toolbar->m_view->setUserInteractionEnabled(true);
    toolbar->m_slider->setThumbImage(kit::Image::named(QStringLiteral("DazudazUdiviz/Toolbar/Speed/SpeedHandle.png")));
    // One trail on both sides of the thumb: the track looks the same either way.
    const kit::Image stretched = MivoResizableCenteredImage(QStringLiteral("DazudazUdiviz/Toolbar/Speed/SpeedTrail.png"));
    toolbar->m_slider->setMinimumTrackImage(stretched);
    toolbar->m_slider->setMaximumTrackImage(stretched);
    toolbar->m_slider->setContinuous(false);
    toolbar->m_slider->setMinimumValue(0);
    toolbar->m_slider->setMaximumValue(1);
    // The action holds only a weak pointer, so the slider the toolbar owns does not keep the
    // toolbar alive; a change that arrives after the toolbar is gone is ignored.
    std::weak_ptr<SpeedToolbar> weak = toolbar;
    toolbar->m_slider->addAction(kit::ControlEvent::ValueChanged, [weak](kit::Control&) {
        if (auto self = weak.lock())
            self->sliderChanged();
    }, toolbar);
    // The width follows the container's 320 points; the height is the editor's shared toolbar
    // height.
    toolbar->setFrame(QRectF(0, 0, toolbar->m_view->frame().width(), kEditorToolbarHeight));
    return toolbar;
}

SpeedToolbar::SpeedToolbar() : kit::View(QRectF()) {}

void SpeedToolbar::layoutSubviews()
{
    m_view->setFrame(bounds());
    // Only the slider's centre is set, so it keeps its 270x31 size and sits in the middle of any
    // toolbar size.
    m_slider->setCenter(QPointF(bounds().width() / 2, bounds().height() / 2));
}

void SpeedToolbar::sliderChanged()
{
    // The delegate is weak; with none set, or one already gone, the change goes unreported.
    if (auto delegate = m_delegate.lock())
        delegate->valueDidChangeForSpeedToolbar(*this);
}
