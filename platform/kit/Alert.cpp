/*
 * Holds an alert's buttons and visibility, and drives the click-then-dismiss sequence, handing the
 * showing and removing to the shared AlertPresenter.
 */
#include "platform/kit/Alert.h"

#include "platform/kit/AlertPresenter.h"

namespace kit {

Alert::Alert(const QString& title)
    : m_title(title)
{
}

Alert::~Alert() = default;

int Alert::addButtonWithTitle(const QString& title)
{
    m_buttons << title;
    return int(m_buttons.size()) - 1;
}

int Alert::firstOtherButtonIndex() const
{
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i != m_cancelIndex)
            return i;
    }
    return -1;
}

void Alert::present(View* inView)
{
    if (m_visible)
        return;
    // Set before the presenter call, so an alert that waits in the presenter's queue already
    // counts as visible.
    m_visible = true;
    AlertPresenter::shared().present(shared_from_this(), inView);
}

void Alert::clickButtonAtIndex(int index)
{
    if (!m_visible)
        return;
    // A strong reference keeps the alert alive through dismissal even if the delegate's click
    // handler drops its own.
    auto keep = shared_from_this();
    notifyClicked(index);
    dismissWithClickedButtonIndex(index, true);
}

void Alert::dismissWithClickedButtonIndex(int index, bool animated)
{
    if (!m_visible)
        return;
    auto keep = shared_from_this();
    notifyWillDismiss(index);
    // Cleared before the presenter call, so further clicks or dismissals during the fade are
    // ignored.
    m_visible = false;
    // The alert lives until it is off the screen and its delegate has heard so.
    AlertPresenter::shared().dismiss(keep, animated, [keep, index] { keep->notifyDidDismiss(index); });
}

}
