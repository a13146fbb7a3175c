/*
 * Builds the record screen's bottom bar from its nib. The owner table binds the background image
 * view, the record button and its three touch actions. awakeFromNib loads the nib, then initialize
 * adds the caption label and sizes the background and button for the screen class.
 * setRecordingState redraws the button images and caption, with state 1 meaning recording, and
 * layout spreads or centres every part in the bounds. Touches go to a delegate held weakly.
 */
#include "rezuraviziz/creation/CaptureToolbar.h"

#include "platform/kit/Image.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/appstate/AppHost.h"

namespace {

// Tall screens use images from DazudazUdiviz/Camera/ and smaller screens from its SmallerScreen
// folder, each with its own name.
QString cameraImage(const QString& tall, const QString& small)
{
    return MivoIsTallScreenDevice() ? QStringLiteral("DazudazUdiviz/Camera/") + tall
                                    : QStringLiteral("DazudazUdiviz/Camera/SmallerScreen/") + small;
}

}

std::shared_ptr<CaptureToolbar> CaptureToolbar::loadFromNib()
{
    auto bar = finishLoading(std::shared_ptr<CaptureToolbar>(new CaptureToolbar()));
    // The bar's height follows the background image view, which initialize sized to its image;
    // without that outlet the frame stays as loaded.
    if (auto background = bar->m_bgImageView.lock()) {
        QRectF frame = bar->frame();
        frame.setHeight(background->frame().height());
        bar->setFrame(frame);
    }
    return bar;
}

const kit::NibOwnerClass<CaptureToolbar>& CaptureToolbar::nibOwnerClass()
{
    // Built once; the strings must match the outlet and action names in the CaptureToolbar nib.
    static const auto table = NibHostView::nibOwnerClass<CaptureToolbar>(QStringLiteral("CaptureToolbar"))
        .outlet(QStringLiteral("bgImageView"), &CaptureToolbar::m_bgImageView)
        .outlet(QStringLiteral("recordButton"), &CaptureToolbar::m_recordButton)
        .action(QStringLiteral("didTapDownInsideRecordButton"), &CaptureToolbar::didTapDownInsideRecordButton)
        .action(QStringLiteral("didTapUpInsideRecordButton"), &CaptureToolbar::didTapUpInsideRecordButton)
        .action(QStringLiteral("didTapUpOutsideRecordButton"), &CaptureToolbar::didTapUpOutsideRecordButton);
    return table;
}

void CaptureToolbar::awakeFromNib()
{
    loadNib(QStringLiteral("CaptureToolbar"), nibOwnerClass());
    addNibView();
    initialize();
}

void CaptureToolbar::initialize()
{
    m_captureEnabled = true;
    m_recordTitleLabel = kit::Label::make();
    // The caption is a lighter grey on smaller screens: 221 against 191.
    const int grey = MivoIsTallScreenDevice() ? 191 : 221;
    m_recordTitleLabel->setTextColor(QColor(grey, grey, grey));
    m_recordTitleLabel->setBackgroundColor(Qt::transparent);
    m_recordTitleLabel->setTextAlignment(kit::TextAlignment::Center);
    m_recordTitleLabel->setFont(MivoGetMediumFont(20));
    m_recordTitleLabel->setUserInteractionEnabled(false);
    addSubview(m_recordTitleLabel);
    if (auto background = m_bgImageView.lock()) {
        const kit::Image image = MivoResizableCenteredImage(cameraImage(QStringLiteral("BottomBar.png"), QStringLiteral("BottomBar1.png")));
        const QSizeF size = image.size();
        background->setImage(image);
        QRectF frame = background->frame();
        // An image with no height leaves the nib's height.
        if (size.height() > 0)
            frame.setHeight(size.height());
        background->setFrame(frame);
    }
    if (auto button = m_recordButton.lock()) {
        QRectF frame = button->frame();
        // Button size is 300 by 80 on tall screens and 200 by 55 otherwise; layoutSubviews then
        // centres it.
        frame.setSize(MivoIsTallScreenDevice() ? QSizeF(300, 80) : QSizeF(200, 55));
        button->setFrame(frame);
    }
    updateAppearance();
    setNeedsLayout();
}

void CaptureToolbar::setRecordingState(int state)
{
    m_recordingState = state;
    updateAppearance();
}

void CaptureToolbar::setCaptureEnabled(bool enabled)
{
    m_captureEnabled = enabled;
    if (auto button = m_recordButton.lock())
        button->setEnabled(enabled);
}

void CaptureToolbar::updateAppearance()
{
    if (auto button = m_recordButton.lock()) {
        // The button is enabled and opaque after every call, so setRecordingState after
        // setCaptureEnabled(false) leaves it enabled.
        button->setEnabled(true);
        button->setAlpha(1);
        const kit::Image hold = kit::Image::named(cameraImage(QStringLiteral("BtnRecordHold.png"), QStringLiteral("BtnRecordHold.png")));
        const kit::Image press = kit::Image::named(cameraImage(QStringLiteral("BtnRecordPress.png"), QStringLiteral("BtnRecordPress.png")));
        // While recording (state 1), both the normal and highlighted states show the pressed
        // image, so the button looks held for the whole take.
        button->setBackgroundImage(m_recordingState == 1 ? press : hold, kit::ControlState::Normal);
        button->setBackgroundImage(press, kit::ControlState::Highlighted);
    }
    updateRecordLabelText();
}

void CaptureToolbar::updateRecordLabelText()
{
    // Does nothing before initialize has made the label.
    if (!m_recordTitleLabel)
        return;
    if (m_recordingState == 1) {
        m_recordTitleLabel->setText(QStringLiteral("RECORDING"));
        m_recordTitleLabel->setTextShadowColor(Qt::transparent);
        m_recordTitleLabel->setTextShadowOffset(QPointF(0, 0));
    } else {
        m_recordTitleLabel->setText(QStringLiteral("HOLD TO RECORD"));
        m_recordTitleLabel->setTextShadowColor(QColor(0, 0, 0, 191));
        m_recordTitleLabel->setTextShadowOffset(QPointF(0, 2));
    }
}

void CaptureToolbar::layoutSubviews()
{
    if (view())
        view()->setFrame(bounds());
    if (auto background = m_bgImageView.lock())
        background->setFrame(bounds());
    if (auto button = m_recordButton.lock()) {
        QRectF frame = button->frame();
        // Centred in the bar, shifted by 1.5 in y on smaller screens.
        frame.moveCenter(bounds().center() + QPointF(0, MivoIsTallScreenDevice() ? 0 : 1.5));
        button->setFrame(frame);
    }
    if (m_recordTitleLabel)
        m_recordTitleLabel->setFrame(bounds());
    // The caption text is set again on every layout.
    updateRecordLabelText();
}

void CaptureToolbar::didTapDownInsideRecordButton()
{
    auto delegate = m_delegate.lock();
    // With no delegate, or one that answers false, the tap-down is dropped: nothing is tracked or
    // forwarded. Tap-up events are not gated this way.
    if (!delegate || !delegate->answersTapDownInside())
        return;
    if (auto app = MivoGetAppHost())
        app->trackEvent(QStringLiteral("DidTapHoldRecordButton"));
    delegate->didTapDownInsideRecordingButtonForCaptureToolbar(*this);
}

void CaptureToolbar::didTapUpInsideRecordButton()
{
    if (auto delegate = m_delegate.lock())
        delegate->didTapUpInsideRecordingButtonForCaptureToolbar(*this);
}

void CaptureToolbar::didTapUpOutsideRecordButton()
{
    if (auto delegate = m_delegate.lock())
        delegate->didTapUpOutsideRecordingButtonForCaptureToolbar(*this);
}
