/*
 * Builds alert views with the cancel button at index 0, and makes the text fields each style asks
 * for, which the presenter stacks under the message. Setting a style replaces all fields;
 * will-dismiss first takes focus from them before the delegate hears.
 */
#include "platform/kit/AlertView.h"

#include "platform/kit/Fonts.h"

namespace kit {

std::shared_ptr<AlertView> AlertView::make(const QString& title, const QString& message,
                                           std::weak_ptr<AlertViewDelegate> delegate, const QString& cancelButtonTitle,
                                           const QStringList& otherButtonTitles)
{
    auto alert = std::shared_ptr<AlertView>(new AlertView(title));
    alert->m_message = message;
    alert->setDelegate(std::move(delegate));
    if (!cancelButtonTitle.isEmpty())
        alert->setCancelButtonIndex(alert->addButtonWithTitle(cancelButtonTitle));
    for (const QString& other : otherButtonTitles)
        alert->addButtonWithTitle(other);
    return alert;
}

void AlertView::setAlertViewStyle(Style style)
{
    m_style = style;
    // Old fields are dropped, so switching style never leaves fields from the previous style.
    m_fields.clear();
    const auto field = [&](const QString& placeholder, bool secure) {
        // 260 wide, the content width of a 284-point alert; makeOverlay sets the frame again when
        // it lays the field out.
        auto made = TextField::make(QRectF(0, 0, 260, 29));
        made->setBorderStyle(TextField::BorderStyle::Line);
        made->setFont(Fonts::book(16));
        made->setPlaceholder(placeholder);
        made->setSecureTextEntry(secure);
        m_fields.push_back(made);
    };
    switch (style) {
    case Style::Default: break;
    case Style::SecureTextInput: field({}, true); break;
    case Style::PlainTextInput: field({}, false); break;
    case Style::LoginAndPasswordInput:
        field(QStringLiteral("Login"), false);
        field(QStringLiteral("Password"), true);
        break;
    }
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const
{
    // Gives null for any index out of range, which makeOverlay relies on to find the last field.
    return index >= 0 && index < int(m_fields.size()) ? m_fields[size_t(index)] : nullptr;
}

void AlertView::notifyWillDismiss(int index)
{
    // Fields give up focus before the delegate hears will-dismiss, so the keyboard goes with the
    // alert.
    for (const auto& field : m_fields)
        field->resignFirstResponder();
    AlertWithDelegate::notifyWillDismiss(index);
}

}
