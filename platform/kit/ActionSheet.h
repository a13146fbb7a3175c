#pragma once

#include "platform/kit/Alert.h"

#include <QStringList>

#include <memory>

namespace kit {

class ActionSheet;
class View;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, int index) { (void)index; }
    virtual void willDismissWithButtonIndex(ActionSheet&, int index) { (void)index; }
    virtual void didDismissWithButtonIndex(ActionSheet&, int index) { (void)index; }
};

// A column of buttons that rises from the bottom of the screen. The destructive button, when given, is
// index 0, the other buttons follow in order and the cancel button, when given, comes last.
class ActionSheet final : public AlertWithDelegate<ActionSheet, ActionSheetDelegate> {
public:
    static std::shared_ptr<ActionSheet> make(const QString& title, std::weak_ptr<ActionSheetDelegate> delegate = {},
                                             const QString& cancelButtonTitle = {},
                                             const QString& destructiveButtonTitle = {},
                                             const QStringList& otherButtonTitles = {});

    int destructiveButtonIndex() const { return m_destructiveIndex; }
    void setDestructiveButtonIndex(int index) { m_destructiveIndex = index; }
    int firstOtherButtonIndex() const override;

    // Shows over the window of view.
    void showInView(View* view) { present(view); }

private:
    explicit ActionSheet(const QString& title) : AlertWithDelegate(title) {}

    int m_destructiveIndex = -1;
};

}
