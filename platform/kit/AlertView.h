#pragma once

#include "platform/kit/Alert.h"
#include "platform/kit/TextField.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace kit {

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, int index) { (void)index; }
    virtual void willDismissWithButtonIndex(AlertView&, int index) { (void)index; }
    virtual void didDismissWithButtonIndex(AlertView&, int index) { (void)index; }
};

// A box in the middle of the screen with a title, a message, optional text fields and buttons. The cancel
// button, when given, is index 0 and the other buttons follow in order; buttons added later come after them.
class AlertView final : public AlertWithDelegate<AlertView, AlertViewDelegate> {
public:
    enum class Style { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

    static std::shared_ptr<AlertView> make(const QString& title, const QString& message,
                                           std::weak_ptr<AlertViewDelegate> delegate = {},
                                           const QString& cancelButtonTitle = {},
                                           const QStringList& otherButtonTitles = {});

    const QString& message() const { return m_message; }
    void setMessage(const QString& message) { m_message = message; }

    Style alertViewStyle() const { return m_style; }
    // Makes the style's text fields: one, or a login and a (secure) password field.
    void setAlertViewStyle(Style style);
    // nullptr past the style's fields.
    std::shared_ptr<TextField> textFieldAtIndex(int index) const;
    int numberOfTextFields() const { return int(m_fields.size()); }

    void show() { present(nullptr); }

protected:
    void notifyWillDismiss(int index) override;

private:
    explicit AlertView(const QString& title) : AlertWithDelegate(title) {}

    QString m_message;
    Style m_style = Style::Default;
    std::vector<std::shared_ptr<TextField>> m_fields;
};

}
