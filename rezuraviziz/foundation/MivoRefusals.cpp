/*
 * Builds the refusal message, falling back to a generic subject for an empty name. It writes the
 * message to the log through qWarning, then shows it at once in an alert.
 */
#include "rezuraviziz/foundation/MivoRefusals.h"

#include "platform/kit/AlertView.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"

void MivoShowFollowRefused(const QString& name)
{
    const QString who = name.isEmpty() ? QStringLiteral("This person") : name;
    const QString text = QStringLiteral("%1 does not take follows from you, so you are not following them.").arg(who);
    qWarning("Follow refused: %s", qPrintable(text));
    kit::AlertView::make(QStringLiteral("Follow Refused"), text, {}, MivoGetLocalizedText(80))->show();
}
