/*
 * Runs the program's main loop. If an exception escapes it, writes a crash report and, when an app
 * delegate can be had, sends a "Crash" event.
 */
#include "rezuraviziz/shell/ApplicationMain.h"

#include "platform/services/CrashReports.h"
#include "rezuraviziz/shell/AppDelegate.h"

#include <QStringList>

#include <exception>
#include <typeinfo>

int runApplicationMain(const std::function<int()>& body, const std::function<std::shared_ptr<AppDelegate>()>& appDelegate)
{
    QString description;
    QString reason;
    try {
        return body();
    } catch (const std::exception& exception) {
        // The name comes from typeid and depends on the compiler; an exception that is not a
        // std::exception has no reason.
        description = QString::fromUtf8(typeid(exception).name());
        reason = QString::fromUtf8(exception.what());
    } catch (...) {
        description = QStringLiteral("unknown exception");
    }
    // The standard library keeps no call stack of a thrown exception, so the list stays empty.
    const QStringList stackSymbols;
    services::CrashReporter::shared().writeReport(description, reason, stackSymbols);
    // When the getter is empty or returns null, only the report on disk is written.
    if (auto app = appDelegate ? appDelegate() : nullptr) {
        app->trackEvent(QStringLiteral("Crash"), {{QStringLiteral("description"), description},
                                                  {QStringLiteral("reason"), reason},
                                                  {QStringLiteral("stackSymbols"), stackSymbols}});
    }
    return -1;
}
