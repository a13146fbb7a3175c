#include "rezuraviziz/foundation/MivoSmallViews.h"

#include "rezuraviziz/foundation/MivoLook.h"

std::shared_ptr<kit::View> MivoNibView(kit::TableViewCell& cell)
{
    return cell.contentView().viewWithTag(1);
}

base::TimerHandle MivoPerformBlockAfterDelay(std::function<void()> block, double delay)
{
    return base::after(std::max(0.0, delay), std::move(block));
}

void MivoSetTextWithSubtext(kit::AttributedLabel& label, const QString& text, const QFont& font, const QString& subtext,
                            const QFont& subtextFont)
{
    label.setFont(font);
    label.setText(text, [&](kit::AttributedString& string) {
        const int at = subtext.isEmpty() ? -1 : int(text.indexOf(subtext, 0, Qt::CaseInsensitive));
        if (at >= 0)
            string.addAttributes(kit::TextRange {at, int(subtext.size())}, kit::TextAttributes {subtextFont});
    });
}

std::shared_ptr<kit::Button> MivoButtonWithImage(const kit::Image& image, std::function<void()> action)
{
    auto button = kit::Button::make(QRectF(QPointF(0, 0), image.size()));
    button->setImage(image);
    button->addAction(kit::ControlEvent::TouchUpInside, [action = std::move(action)](kit::Control&) {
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
