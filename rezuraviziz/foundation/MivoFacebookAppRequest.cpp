/*
 * Opens the dialog with localized invitation text as its message. The delegate arrives as a
 * weak_ptr, so the dialog cannot keep it alive.
 */
#include "rezuraviziz/foundation/MivoFacebookAppRequest.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"

std::shared_ptr<services::FacebookDialog> MivoShowFacebookAppRequestDialog(std::weak_ptr<services::FacebookDialogDelegate> delegate)
{
    return services::FacebookDialog::open(QStringLiteral("apprequests"), {{QStringLiteral("message"), MivoGetLocalizedText(171)}},
                                          std::move(delegate));
}
