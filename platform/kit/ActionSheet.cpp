/*
 * Builds action sheets with their buttons in a fixed order, and finds the first button that is
 * neither cancel nor destructive.
 */
#include "platform/kit/ActionSheet.h"

namespace kit {

std::shared_ptr<ActionSheet> ActionSheet::make(const QString& title, std::weak_ptr<ActionSheetDelegate> delegate,
                                               const QString& cancelButtonTitle, const QString& destructiveButtonTitle,
                                               const QStringList& otherButtonTitles)
{
    auto sheet = std::shared_ptr<ActionSheet>(new ActionSheet(title));
    sheet->setDelegate(std::move(delegate));
    // The destructive button is added before any other, so it gets index 0. With titles Delete,
    // Copy, Share and Cancel, Copy is 1, Share is 2 and cancel is 3.
    if (!destructiveButtonTitle.isEmpty())
        sheet->m_destructiveIndex = sheet->addButtonWithTitle(destructiveButtonTitle);
    for (const QString& other : otherButtonTitles)
        sheet->addButtonWithTitle(other);
    if (!cancelButtonTitle.isEmpty())
        sheet->setCancelButtonIndex(sheet->addButtonWithTitle(cancelButtonTitle));
    return sheet;
}

int ActionSheet::firstOtherButtonIndex() const
{
    for (int i = 0; i < numberOfButtons(); ++i) {
        // Unlike the base version, this also skips the destructive index. With destructive 0 and
        // cancel 3 of four buttons, the answer is 1.
        if (i != cancelButtonIndex() && i != m_destructiveIndex)
            return i;
    }
    return -1;
}

}
