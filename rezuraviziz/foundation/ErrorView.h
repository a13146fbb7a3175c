#pragma once

#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "rezuraviziz/foundation/NibHostView.h"

#include <QString>

class ErrorView;

class ErrorViewDelegate {
public:
    virtual ~ErrorViewDelegate() = default;
    virtual void didTapRetryButtonForErrorView(ErrorView& view) = 0;
};

// What a list shows in place of its content when loading failed: a title, a message, a retry button and a
// spinner on that button. The texts say whether the network was there when the view was made (then the
// service is taken as overloaded). Below 380 points of height the view is compact: no title, smaller texts.
class ErrorView final : public NibHostView {
public:
    static std::shared_ptr<ErrorView> loadFromNibWithHeight(float height);
    static const kit::NibOwnerClass<ErrorView>& nibOwnerClass();

    void awakeFromNib() override;
    void initialize();
    void updateAppearance();

    void setDelegate(std::weak_ptr<ErrorViewDelegate> delegate) { m_delegate = std::move(delegate); }
    void didTapRetryButton();

    bool isSmallerMode() const { return bounds().height() < 380; }
    float topPadding() const { return isSmallerMode() ? 6 : 66; }
    QSizeF retryButtonSize() const { return isSmallerMode() ? QSizeF(120, 32.8) : QSizeF(150, 41); }
    QString titleString() const;
    QString messageString() const;

    kit::Label& errorTitleLabel() const { return *m_errorTitleLabel.lock(); }
    kit::Label& errorLine1Label() const { return *m_errorLine1Label.lock(); }
    kit::Button& retryButton() const { return *m_retryButton.lock(); }
    kit::ActivityIndicatorView& activityIndicator() const { return *m_activityIndicator.lock(); }

protected:
    void layoutSubviews() override;

private:
    ErrorView() = default;
    void internalConfigLabel(kit::Label& label) const;

    std::weak_ptr<ErrorViewDelegate> m_delegate;
    std::weak_ptr<kit::Label> m_errorLine1Label;
    std::weak_ptr<kit::Label> m_errorTitleLabel;
    std::weak_ptr<kit::Button> m_retryButton;
    std::weak_ptr<kit::ActivityIndicatorView> m_activityIndicator;
    bool m_connected = true;   // read once, when the view is made
};
