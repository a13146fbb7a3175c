#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kit {

class View;

// What alert views and action sheets share: a title, buttons counted from 0 in the order they were added, the
// cancel button's index (-1 when there is none), and showing through the shared AlertPresenter. A tap on a
// button (clickButtonAtIndex) tells the delegate the index, then dismisses with it: will-dismiss, the
// presenter takes it away, did-dismiss. While shown, the presenter keeps it alive.
class Alert : public std::enable_shared_from_this<Alert> {
public:
    virtual ~Alert();

    Alert(const Alert&) = delete;
    Alert& operator=(const Alert&) = delete;

    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    // The new button's index.
    int addButtonWithTitle(const QString& title);
    int numberOfButtons() const { return int(m_buttons.size()); }
    QString buttonTitleAtIndex(int index) const { return m_buttons.value(index); }
    int cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(int index) { m_cancelIndex = index; }
    // The answer that declines: the cancel button, or else an answer laid out like the others that is given this
    // role (-1: none). Escape picks it, and Return the other of two.
    int declineButtonIndex() const { return m_cancelIndex >= 0 ? m_cancelIndex : m_declineIndex; }
    void setDeclineButtonIndex(int index) { m_declineIndex = index; }
    // The first button that is neither cancel nor destructive, or -1.
    virtual int firstOtherButtonIndex() const;
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    bool isVisible() const { return m_visible; }
    // As if the user tapped the button: the delegate hears the click, then the dismissal.
    void clickButtonAtIndex(int index);
    // Takes the alert away in code: the delegate hears only the dismissal.
    void dismissWithClickedButtonIndex(int index, bool animated);

protected:
    explicit Alert(const QString& title);

    // Hands the alert to the presenter; inView is where an action sheet shows (nullptr: the key window).
    void present(View* inView);
    virtual void notifyClicked(int index) = 0;
    virtual void notifyWillDismiss(int index) = 0;
    virtual void notifyDidDismiss(int index) = 0;

private:
    QString m_title;
    QStringList m_buttons;
    int m_cancelIndex = -1;
    int m_declineIndex = -1;
    int m_tag = 0;
    bool m_visible = false;
};

// An alert kind with its delegate, which answers clickedButtonAtIndex, willDismissWithButtonIndex and
// didDismissWithButtonIndex for the kind.
template<class Self, class Delegate>
class AlertWithDelegate : public Alert {
public:
    void setDelegate(std::weak_ptr<Delegate> delegate) { m_delegate = std::move(delegate); }

protected:
    using Alert::Alert;

    void notifyClicked(int index) override
    {
        if (auto delegate = m_delegate.lock())
            delegate->clickedButtonAtIndex(static_cast<Self&>(*this), index);
    }
    void notifyWillDismiss(int index) override
    {
        if (auto delegate = m_delegate.lock())
            delegate->willDismissWithButtonIndex(static_cast<Self&>(*this), index);
    }
    void notifyDidDismiss(int index) override
    {
        if (auto delegate = m_delegate.lock())
            delegate->didDismissWithButtonIndex(static_cast<Self&>(*this), index);
    }

private:
    std::weak_ptr<Delegate> m_delegate;
};

}
