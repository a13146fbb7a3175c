#pragma once

#include "platform/kit/AlertView.h"
#include "platform/kit/AttributedLabel.h"
#include "platform/kit/Button.h"
#include "platform/kit/TextField.h"
#include "platform/kit/TextView.h"
#include "platform/kit/ViewController.h"

#include <memory>

namespace kit {

// The kit's demo of text entry, built from the nib "KitDemoCompose": a name field, a message whose @names and
// #tags show as links in a preview, a bar that rides above the keyboard, and "Send", which asks for
// confirmation in an alert and reports success in the HUD.
class DemoCompose : public ViewController, public TextViewDelegate, public AlertViewDelegate {
public:
    static std::shared_ptr<DemoCompose> make();
    static const NibOwnerClass<DemoCompose>& nibOwnerClass();

    TextField& nameField() const { return *m_nameField; }
    TextView& messageView() const { return *m_messageView; }
    AttributedLabel& previewLabel() const { return *m_previewLabel; }
    View& bar() const { return *m_bar; }

    void didTapSend();

    void textViewDidChange(TextView& view) override;
    void clickedButtonAtIndex(AlertView& alert, int index) override;

protected:
    DemoCompose() = default;

    void loadView() override;
    void viewDidLoad() override;

private:
    void updatePreview();
    void keyboardMoved(double keyboardTop, double duration);

    std::shared_ptr<TextField> m_nameField;
    std::shared_ptr<TextView> m_messageView;
    std::shared_ptr<AttributedLabel> m_previewLabel;
    std::shared_ptr<View> m_bar;
    std::shared_ptr<Button> m_sendButton;
};

}
