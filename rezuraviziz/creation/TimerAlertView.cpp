/*
 * Loads the banner's contents from the TimerAlertView nib, binding three outlets by name, and
 * animates the banner into and out of a host view. awakeFromNib loads the nib, adds its view and
 * sets the label text. showInView adds the banner to the host transparent and enlarged, then eases
 * it to full size and opacity over half a second. dismiss fades it out over 0.15 s and removes it
 * only once the fade has finished.
 */
#include "rezuraviziz/creation/TimerAlertView.h"

#include "platform/kit/Animation.h"

std::shared_ptr<TimerAlertView> TimerAlertView::loadFromNib()
{
    return finishLoading(std::shared_ptr<TimerAlertView>(new TimerAlertView()));
}

const kit::NibOwnerClass<TimerAlertView>& TimerAlertView::nibOwnerClass()
{
    // Built once on first use; each outlet name must match one in the nib, or that weak field
    // stays empty and the code that uses it skips it.
    static const auto table = NibHostView::nibOwnerClass<TimerAlertView>(QStringLiteral("TimerAlertView"))
                                  .outlet(QStringLiteral("bgView"), &TimerAlertView::m_bgView)
                                  .outlet(QStringLiteral("label"), &TimerAlertView::m_label)
                                  .outlet(QStringLiteral("imageView"), &TimerAlertView::m_imageView);
    return table;
}

void TimerAlertView::awakeFromNib()
{
    loadNib(QStringLiteral("TimerAlertView"), nibOwnerClass());
    addNibView();
    updateAppearance();
}

void TimerAlertView::setOnState(bool on)
{
    m_onState = on;
    updateAppearance();
}

void TimerAlertView::updateAppearance()
{
    if (auto label = m_label.lock())
        label->setText(QStringLiteral("Quick Capture"));
}

void TimerAlertView::showInView(const std::shared_ptr<kit::View>& host)
{
    // Without a host there is nothing to show in, so the banner is left untouched.
    if (!host)
        return;
    setAlpha(0);
    setTransform(QTransform::fromScale(1.15, 1.15));
    host->addSubview(shared_from_this());
    const QSizeF size = bounds().size();
    // Set after the banner is added; it is centred across the host with its top edge 20 points
    // below the host's top.
    setCenter(QPointF(host->bounds().width() / 2, 20 + size.height() / 2));
    std::weak_ptr<kit::View> weakHost = host;
    std::weak_ptr<kit::View> weakSelf = shared_from_this();
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::EaseIn;
    kit::animate(0.5, options, [this] {
        setAlpha(1);
        setTransform(QTransform());
    }, [weakHost, weakSelf](bool) {
        auto host = weakHost.lock();
        auto self = weakSelf.lock();
        if (host && self)
            host->bringSubviewToFront(self.get());
    });
}

void TimerAlertView::dismiss()
{
    std::weak_ptr<kit::View> weakSelf = shared_from_this();
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::EaseIn;
    // Removal waits for the fade; if the banner is already gone by then, nothing happens.
    kit::animate(0.15, options, [this] { setAlpha(0); }, [weakSelf](bool) {
        if (auto self = weakSelf.lock())
            self->removeFromSuperview();
    });
}
