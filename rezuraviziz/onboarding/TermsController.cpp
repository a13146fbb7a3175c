/*
 * Shows the bundled terms page in a web view from the TermsController nib, with the back button
 * hidden and an Accept Terms button as the only way on. Tapping it tells the delegate through
 * didCompleteTermsController. Plain views stand in when the nib or its outlet is missing.
 */
#include "rezuraviziz/onboarding/TermsController.h"

#include "platform/kit/NavigationItem.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"

#include <QFile>

std::shared_ptr<TermsController> TermsController::termsController()
{
    // The controller is owned by a shared_ptr from the start, which viewDidLoad relies on when it
    // calls shared_from_this for the button's handle.
    return std::shared_ptr<TermsController>(new TermsController());
}

const kit::NibOwnerClass<TermsController>& TermsController::nibOwnerClass()
{
    static const kit::NibOwnerClass<TermsController> table =
        kit::NibOwnerClass<TermsController>(QStringLiteral("TermsController"))
            .inherit(kit::ViewController::nibOwnerClass())
            .outlet(QStringLiteral("webView"), &TermsController::m_webView);
    return table;
}

void TermsController::loadView()
{
    QString error;
    if (!loadViewFromNib(QStringLiteral("TermsController"), nibOwnerClass(), &error)) {
        qWarning("TermsController: %s", qPrintable(error));
        setView(kit::View::make(QRectF(0, 0, 320, 416)));
    }
    if (!m_webView)
        m_webView = kit::HtmlTextView::make(view()->bounds());
    // The page fills whatever size the screen is shown at, not the one its nib was drawn at.
    setView(MivoMakeRootFilledBy(*view(), m_webView));
}

QString TermsController::termsHtml()
{
    QFile file(QStringLiteral(":/kelmora/html/terms.html"));
    // A missing or unreadable resource gives an empty string, so the page loads blank instead of
    // failing; otherwise the whole file is decoded as UTF-8.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void TermsController::viewDidLoad()
{
    kit::ViewController::viewDidLoad();
    navigationItem().setHidesBackButton(true);
    setTitle(QStringLiteral("Terms"));
    // The button holds only a weak handle so it does not keep the controller alive; a tap after
    // the controller is gone does nothing.
    std::weak_ptr<TermsController> weak = std::static_pointer_cast<TermsController>(shared_from_this());
    navigationItem().setRightBarButtonItem(MivoCreateOrangeBarButtonItem(QStringLiteral("Accept Terms"), false, [weak] {
        if (auto self = weak.lock())
            self->didAcceptTerms();
    }));
    // Relative links in the page resolve against the service's web host.
    m_webView->loadHtml(termsHtml(), MivoServiceWebPageUrl(QStringLiteral("/")));
}

void TermsController::didAcceptTerms()
{
    // With no delegate set, accepting does nothing and the screen stays up.
    if (auto delegate = m_delegate)
        delegate->didCompleteTermsController(*this);
}
