#pragma once

#include "platform/kit/HtmlTextView.h"
#include "platform/kit/ViewController.h"

#include <memory>

class TermsController;

class TermsControllerDelegate {
public:
    virtual ~TermsControllerDelegate() = default;
    virtual void didCompleteTermsController(TermsController&) = 0;
};

// The terms of service that ship with the program, in the kit's HTML view (no scripts, nothing fetched; links open
// through the URL opener), with "Accept Terms" as the only way out. Main thread only.
class TermsController final : public kit::ViewController {
public:
    static std::shared_ptr<TermsController> termsController();
    static const kit::NibOwnerClass<TermsController>& nibOwnerClass();

    // Held with ownership, as the opener expects to be told even if it lets go of the screen.
    void setDelegate(std::shared_ptr<TermsControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<kit::HtmlTextView>& webView() const { return m_webView; }
    void didAcceptTerms();

    // The page's HTML text, read whole from the program's resources.
    static QString termsHtml();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    TermsController() = default;

    std::shared_ptr<kit::HtmlTextView> m_webView;
    std::shared_ptr<TermsControllerDelegate> m_delegate;
};
