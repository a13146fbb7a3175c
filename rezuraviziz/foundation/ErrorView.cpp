/*
 * Builds the error panel from its nib, chooses its texts from one reachability check made when the
 * view is set up, and places the title, message and retry button centred across the width. The
 * height is set before initialize because isSmallerMode reads it, so fonts, padding and button
 * size all follow that height. updateAppearance styles the labels and sizes them to their text,
 * and layoutSubviews then positions them. Retry taps go to the weakly held delegate.
 */
#include "rezuraviziz/foundation/ErrorView.h"

#include "platform/services/Reachability.h"
#include "rezuraviziz/foundation/MivoLook.h"

std::shared_ptr<ErrorView> ErrorView::loadFromNibWithHeight(float height)
{
    auto errorView = finishLoading(std::shared_ptr<ErrorView>(new ErrorView()));
    // Only the height is replaced; the width stays as the nib set it. For example, height 300
    // gives 18 and 30-point fonts and a 120 x 32.8 button, while height 400 gives 26 and 60-point
    // fonts and a 150 x 41 button.
    errorView->setSize(QSizeF(errorView->frame().width(), height));
    errorView->initialize();
    return errorView;
}

const kit::NibOwnerClass<ErrorView>& ErrorView::nibOwnerClass()
{
    // Built once as a function-local static and shared by every ErrorView. The names must match
    // the nib's outlets and action.
    static const auto table = NibHostView::nibOwnerClass<ErrorView>(QStringLiteral("ErrorView"))
        .outlet(QStringLiteral("errorLine1Label"), &ErrorView::m_errorLine1Label)
        .outlet(QStringLiteral("errorTitleLabel"), &ErrorView::m_errorTitleLabel)
        .outlet(QStringLiteral("retryButton"), &ErrorView::m_retryButton)
        .outlet(QStringLiteral("activityIndicator"), &ErrorView::m_activityIndicator)
        .action(QStringLiteral("didTapRetryButton"), &ErrorView::didTapRetryButton);
    return table;
}

void ErrorView::awakeFromNib()
{
    loadNib(QStringLiteral("ErrorView"), nibOwnerClass());
    addNibView();
}

void ErrorView::initialize()
{
    // Read only here, since the texts use the stored flag. A later change in connectivity leaves
    // the texts as they were.
    m_connected = services::Reachability::shared().isReachable();
    updateAppearance();
}

QString ErrorView::titleString() const
{
    // When the network was reachable, the failure is shown as the service being over capacity.
    return m_connected ? QStringLiteral("sorry :(") : QStringLiteral("uh-oh!");
}

QString ErrorView::messageString() const
{
    return m_connected ? QStringLiteral("We're overcapacity!\nPlease wait a moment.")
                       : QStringLiteral("No internet. Please check your connection.");
}

void ErrorView::internalConfigLabel(kit::Label& label) const
{
    label.setFont(MivoGetMediumFont(isSmallerMode() ? 18 : 26));
    label.setTextColor(Qt::white);
}

void ErrorView::updateAppearance()
{
    // The root nib view is stretched to the bounds before the labels are sized against the width.
    if (view())
        view()->setFrame(QRectF(QPointF(0, 0), bounds().size()));
    // Leaves a 10-point margin on each side, so bounds 320 wide give 300.
    const float width = float(bounds().width()) - 20;
    // The outlets are weak, so a label that has gone is skipped rather than touched.
    if (auto title = m_errorTitleLabel.lock()) {
        title->setFont(MivoGetBoldFont(isSmallerMode() ? 30 : 60));
        title->setTextColor(MivoGetOrangeColor());
        title->setText(titleString());
        MivoSizeLabelToFit(*title, width, 300);
        title->setTextShadowColor(QColor::fromRgbF(1, 1, 1, 0.8));
        title->setTextShadowOffset(QPointF(1, 1));
        title->setBackgroundColor(Qt::transparent);
    }
    if (auto message = m_errorLine1Label.lock()) {
        internalConfigLabel(*message);
        message->setText(messageString());
        message->setNumberOfLines(0);
        message->setBackgroundColor(Qt::transparent);
        MivoSizeLabelToFit(*message, width, 1000);
    }
    if (auto button = m_retryButton.lock())
        button->setSize(retryButtonSize());
    // Only the sizes are set here; layoutSubviews sets the positions.
    setNeedsLayout();
}

void ErrorView::layoutSubviews()
{
    if (!view())
        return;
    view()->setFrame(QRectF(QPointF(0, 0), bounds().size()));
    const double width = view()->bounds().width(), height = view()->bounds().height();
    auto title = m_errorTitleLabel.lock();
    auto message = m_errorLine1Label.lock();
    auto button = m_retryButton.lock();
    if (title) {
        // In compact mode the title is hidden by alpha 0 but still placed.
        title->setAlpha(isSmallerMode() ? 0 : 1);
        title->setOrigin(QPointF(width / 2 - title->frame().width() / 2, topPadding()));
    }
    if (message) {
        // The message follows the title 6 points below it: a title ending at 130 puts the message
        // at 136. In compact mode, or with no title, it starts at the top padding.
        const double top = isSmallerMode() || !title ? topPadding() : title->frame().bottom() + 6;
        message->setOrigin(QPointF(width / 2 - message->frame().width() / 2, top));
    }
    if (button) {
        QRectF frame = button->frame();
        // The bottom edge sits 44 points above the view's bottom (76 in compact mode), so height
        // 400 puts it at 356.
        frame.moveBottom(height - (isSmallerMode() ? 76 : 44));
        // If that would leave less than 10 points under the message, the button moves down to sit
        // 10 points below it.
        if (message && frame.top() - message->frame().bottom() < 10)
            frame.moveTop(message->frame().bottom() + 10);
        frame.moveLeft(width / 2 - frame.width() / 2);
        button->setFrame(frame);
        if (auto spinner = m_activityIndicator.lock())
            spinner->setCenter(QPointF(width / 2, frame.center().y()));
    }
}

void ErrorView::didTapRetryButton()
{
    // A tap is dropped when no delegate is set or the delegate has been freed.
    if (auto delegate = m_delegate.lock())
        delegate->didTapRetryButtonForErrorView(*this);
}
