/*
 * Opens web pages through the platform's URL opener. When that fails, it logs the address and
 * shows a notice, so the person learns why nothing happened.
 */
#include "rezuraviziz/foundation/MivoWebPages.h"

#include "platform/kit/UrlOpener.h"
#include "platform/services/PromptPresenter.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWebPages, "kelmora.foundation.webpages")

bool MivoOpenWebPage(const QUrl& url)
{
    if (url.isValid() && kit::UrlOpener::open(url))
        return true;
    // User info, query and fragment are cut so that neither the log nor the notice shows them.
    const QString address = url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    qCWarning(lcWebPages).noquote() << "No browser opened" << address;
    services::presentNotice(QStringLiteral("Cannot Open Page"),
                            QStringLiteral("No web browser opened %1. Set one as the desktop's program for web pages, "
                                           "then try again.")
                                .arg(address));
    return false;
}

void MivoPresentNotAWebAddress(const QString& text)
{
    // Only the fact is logged, not the tapped text.
    qCInfo(lcWebPages) << "A link that is no web address was tapped";
    services::presentNotice(QStringLiteral("Cannot Open Page"),
                            QStringLiteral("\u201c%1\u201d is not a web address.").arg(text.trimmed()));
}
