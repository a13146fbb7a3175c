/*
 * Small helpers for views and timing shared by screens. The one with state is the change
 * animation: MivoSetTextWithChangeAnimation puts a mask view on the label, and sweepMask moves it
 * in passes. Each pass schedules the next from its completion, until the label is gone or gets
 * another mask.
 */
#include "rezuraviziz/foundation/MivoSmallViews.h"

#include "rezuraviziz/foundation/MivoLook.h"

#include "platform/kit/Animation.h"

std::shared_ptr<kit::View> MivoNibView(kit::TableViewCell& cell)
{
    return cell.contentView().viewWithTag(1);
}

base::TimerHandle MivoPerformBlockAfterDelay(std::function<void()> block, double delay)
{
    // A negative delay is clamped to zero, so -2 behaves like 0.
    return base::after(std::max(0.0, delay), std::move(block));
}

void MivoSetTextWithSubtext(kit::AttributedLabel& label, const QString& text, const QFont& font, const QString& subtext,
                            const QFont& subtextFont)
{
    label.setFont(font);
    label.setText(text, [&](kit::AttributedString& string) {
        // An empty subtext is never searched. For example, text "Tagged in Album" with subtext
        // "album" matches at 10, so the styled range is 10 to 15.
        const int at = subtext.isEmpty() ? -1 : int(text.indexOf(subtext, 0, Qt::CaseInsensitive));
        if (at >= 0)
            string.addAttributes(kit::TextRange {at, int(subtext.size())}, kit::TextAttributes {subtextFont});
    });
}

namespace {

constexpr double kSweepDuration = 2.0;

// One pass of the light over the label, then the next, for as long as the label lives with this mask.
void sweepMask(std::weak_ptr<kit::View> weakLabel, std::shared_ptr<kit::View> mask)
{
    const QPointF start = mask->center();
    // This is half the mask's width, which equals the label's width, so each pass moves the mask
    // one label width to the right.
    const double width = mask->bounds().width() / 2;
    const double began = base::now();
    kit::animate(kSweepDuration, kit::AnimationOptions{0, kit::AnimationCurve::Linear},
                 [mask, start, width] { mask->setCenter(start + QPointF(width, 0)); },
                 [weakLabel, mask, start, began](bool finished) {
                     const auto label = weakLabel.lock();
                     mask->setCenter(start);
                     // A pass cut short or not animated at all (animations off) is the last, and so is the pass of a
                     // label gone or given another text since.
                     if (!finished || base::now() - began < kSweepDuration / 2 || !label || label->maskView() != mask)
                         return;
                     label->setNeedsDisplay();
                     sweepMask(weakLabel, mask);
                 });
}

}

void MivoSetTextWithChangeAnimation(kit::Label& label, const QString& text)
{
    label.setText(text);
    const QSizeF size = label.bounds().size();
    // The mask is twice the label's width and starts one width to its left. For a 100-point label
    // it spans -100 to 100, and one pass slides it to 0 to 200.
    auto mask = kit::ImageView::make(QRectF(-size.width(), 0, 2 * size.width(), size.height()));
    // The half-black background makes the label show at half strength wherever the image does not
    // cover it. Center content mode keeps the image unscaled.
    mask->setBackgroundColor(QColor(0, 0, 0, 128));
    mask->setImage(kit::Image::named(QStringLiteral("Mask.png")));
    mask->setContentMode(kit::ContentMode::Center);
    label.setMaskView(mask);
    sweepMask(label.weak_from_this(), mask);
}

std::shared_ptr<kit::Button> MivoButtonWithImage(const kit::Image& image, std::function<void()> action)
{
    auto button = kit::Button::make(QRectF(QPointF(0, 0), image.size()));
    button->setImage(image);
    button->addAction(kit::ControlEvent::TouchUpInside, [action = std::move(action)](kit::Control&) {
        // An empty action is checked, so touching a button made without one does nothing.
        if (action)
            action();
    });
    return button;
}

std::shared_ptr<kit::Label> MivoEmptyListLabel(const QRectF& frame, const QString& text)
{
    auto label = kit::Label::make(frame);
    label->setText(text);
    label->setFont(MivoGetMediumFont(15));
    label->setTextColor(MivoGetGreyColor());
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setNumberOfLines(0);
    return label;
}

std::shared_ptr<InsensitiveImageView> InsensitiveImageView::make(const QRectF& frame)
{
    return std::shared_ptr<InsensitiveImageView>(new InsensitiveImageView(frame));
}
