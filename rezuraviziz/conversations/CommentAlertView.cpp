/*
 * Builds the comment-moderation panel from a layout file and stacks its parts vertically.
 * commentAlertView loads the file, binding named outlets and the done action through the table
 * from nibOwnerClass. It then styles the parts in initialize and sizes the panel to the loaded
 * root view. layoutSubviews fits the labels to their text and stacks the title, the message and
 * the two explanation boxes. It then grows the background to hold them and places the button
 * inside it.
 */
#include "rezuraviziz/conversations/CommentAlertView.h"

#include "platform/kit/Nib.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoLook.h"

std::shared_ptr<CommentAlertView> CommentAlertView::commentAlertView()
{
    auto panel = std::shared_ptr<CommentAlertView>(new CommentAlertView());
    // A failed load is only logged; the panel is still built, with whatever outlets did bind.
    const kit::NibResult result = kit::Nib::load(QStringLiteral("CommentAlertView"), panel, nibOwnerClass());
    if (!result.ok())
        qWarning("CommentAlertView: %s", qPrintable(result.error));
    if (panel->m_view)
        panel->addSubview(panel->m_view);
    panel->initialize();
    // Without a root view the panel falls back to 320 by 480.
    panel->setFrame(panel->m_view ? panel->m_view->frame() : QRectF(0, 0, 320, 480));
    return panel;
}

const kit::NibOwnerClass<CommentAlertView>& CommentAlertView::nibOwnerClass()
{
    // Built once on first use and shared by every panel; maps names from the layout file onto
    // members and the done action.
    static const auto table = kit::NibOwnerClass<CommentAlertView>(QStringLiteral("CommentAlertView"))
                                  .outlet(QStringLiteral("view"), &CommentAlertView::m_view)
                                  .outlet(QStringLiteral("bgView"), &CommentAlertView::m_bgView)
                                  .outlet(QStringLiteral("removeCommentBgView"), &CommentAlertView::m_removeCommentBgView)
                                  .outlet(QStringLiteral("removeCommentTitleLabel"), &CommentAlertView::m_removeCommentTitleLabel)
                                  .outlet(QStringLiteral("removeCommentLabel"), &CommentAlertView::m_removeCommentLabel)
                                  .outlet(QStringLiteral("blockUsersBgView"), &CommentAlertView::m_blockUsersBgView)
                                  .outlet(QStringLiteral("blockUsersTitleLabel"), &CommentAlertView::m_blockUsersTitleLabel)
                                  .outlet(QStringLiteral("blockUsersLabel"), &CommentAlertView::m_blockUsersLabel)
                                  .outlet(QStringLiteral("titleLabel"), &CommentAlertView::m_titleLabel)
                                  .outlet(QStringLiteral("messageLabel"), &CommentAlertView::m_messageLabel)
                                  .outlet(QStringLiteral("doneButton"), &CommentAlertView::m_doneButton)
                                  .action(QStringLiteral("didTapDoneButton"), &CommentAlertView::didTapDoneButton);
    return table;
}

void CommentAlertView::initialize()
{
    if (auto title = m_titleLabel.lock())
        title->setTextColor(MivoGetOrangeColor());
    if (auto background = m_bgView.lock())
        background->setUserInteractionEnabled(true);
    // Box titles stay on one line, while box texts may wrap to any number of lines.
    for (const auto& weak : {m_removeCommentTitleLabel, m_blockUsersTitleLabel})
        if (auto label = weak.lock())
            label->setNumberOfLines(1);
    for (const auto& weak : {m_removeCommentLabel, m_blockUsersLabel})
        if (auto label = weak.lock())
            label->setNumberOfLines(0);
    if (auto done = m_doneButton.lock()) {
        MivoSetSmallFollowButtonImages(*done, false);
        done->titleLabel().setFont(MivoGetMediumFont(18));
        done->setTitleColor(Qt::white);
        done->setTitleShadowColor(MivoGetGreyColor());
        done->setTitle(MivoGetLocalizedText(214));
    }
}

// Moves a box to top and sizes it to hold its title and text, with 4 points between them. A
// 20-point title and 40-point text give a box 74 high (20 + 8 + 40 + 6).
void CommentAlertView::layOutBox(kit::View& box, kit::Label& title, kit::Label& text, double top)
{
    box.setOrigin(QPointF(box.frame().x(), top));
    // Both labels are fitted to the box width less 8 points.
    MivoSizeLabelToFit(title, float(box.frame().width() - 8), 140);
    MivoSizeLabelToFit(text, float(box.frame().width() - 8), 140);
    text.setOrigin(QPointF(text.frame().x(), title.frame().bottom() + 4));
    box.setSize(QSizeF(box.frame().width(), title.frame().height() + 4 + 4 + text.frame().height() + 6));
}

void CommentAlertView::layoutSubviews()
{
    auto title = m_titleLabel.lock();
    auto message = m_messageLabel.lock();
    auto removeBox = m_removeCommentBgView.lock();
    auto removeTitle = m_removeCommentTitleLabel.lock();
    auto removeText = m_removeCommentLabel.lock();
    auto blockBox = m_blockUsersBgView.lock();
    auto blockTitle = m_blockUsersTitleLabel.lock();
    auto blockText = m_blockUsersLabel.lock();
    auto background = m_bgView.lock();
    auto done = m_doneButton.lock();
    // Laid out only while every outlet is still alive; otherwise the frames stay as loaded.
    if (!title || !message || !removeBox || !removeTitle || !removeText || !blockBox || !blockTitle || !blockText || !background || !done)
        return;
    // Title and message are fitted to their widths first, because each later part is placed from
    // the bottom of the one above. The message sits 7 points under the title, and each box 10
    // points under the part before it.
    MivoSizeLabelToFit(*title, float(title->frame().width()), 200);
    MivoSizeLabelToFit(*message, float(message->frame().width()), 200);
    message->setOrigin(QPointF(message->frame().x(), title->frame().bottom() + 7));
    layOutBox(*removeBox, *removeTitle, *removeText, message->frame().bottom() + 10);
    // With the block box ending at 300 and a 44-point button, the background becomes 384 high and
    // the button sits at 320.
    layOutBox(*blockBox, *blockTitle, *blockText, removeBox->frame().bottom() + 10);
    // Room for the Dismiss button under the boxes.
    background->setSize(QSizeF(background->frame().width(), blockBox->frame().bottom() + 20 + done->frame().height() + 20));
    // The button lies inside the background.
    done->setOrigin(QPointF(done->frame().x(), background->bounds().height() - 20 - done->frame().height()));
}

void CommentAlertView::didTapDoneButton()
{
    // Closing is left to the base alert view's dismiss.
    dismiss();
}
