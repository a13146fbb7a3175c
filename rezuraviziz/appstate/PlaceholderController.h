#pragma once

#include "platform/kit/Label.h"
#include "platform/kit/ViewController.h"

#include <functional>
#include <memory>

struct RootScreens;

// A plain screen standing in for one whose area is not connected yet: a title and a line of text, and a Done
// button in its navigation bar when it is given an action for it.
class PlaceholderController final : public kit::ViewController {
public:
    static std::shared_ptr<PlaceholderController> make(QString title, QString message, std::function<void()> done = {});

    const QString& message() const { return m_message; }

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    PlaceholderController() = default;
    static const kit::NibOwnerClass<PlaceholderController>& nibOwnerClass();

    QString m_message;
    std::function<void()> m_done;
    std::shared_ptr<kit::Label> m_titleLabel;
    std::shared_ptr<kit::Label> m_messageLabel;
};

// Fills every unset screen factory with a placeholder.
void fillPlaceholderScreens(RootScreens& screens);
