/*
 * Asks the desktop's file chooser portal over the session bus to let the person pick files and
 * hands back the chosen local paths. askIsAvailable checks without blocking whether the portal has
 * an owner on the bus or can be started. openFiles creates a PortalFileChooser that owns itself,
 * subscribes to the Response signal of the request object it expects, then calls OpenFile;
 * response keeps the local files among the returned addresses, and finish unsubscribes, calls the
 * completion at most once and schedules the object's deletion. The completion receives an empty
 * list on cancel, error or when no local file was chosen.
 */
#include "platform/services/PortalFileChooser.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QUrl>

Q_LOGGING_CATEGORY(lcPortal, "kelmora.services.portal")

namespace services {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

QStringList urisOf(const QVariant& value)
{
    // The "uris" result may arrive as a marshalled D-Bus array rather than a plain list, so both
    // forms are read.
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QStringList>(value.value<QDBusArgument>());
    return value.toStringList();
}

}

void PortalFileChooser::askIsAvailable(QObject* context, std::function<void(bool available)> answer)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Queued even when the bus is missing, so the answer never comes before askIsAvailable
        // returns.
        QMetaObject::invokeMethod(context, [answer = std::move(answer)] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    // Both questions go to the bus itself, without waiting: is the portal running, else can it be started.
    const auto askBus = [](const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                              QStringLiteral("/org/freedesktop/DBus"),
                                                              QStringLiteral("org.freedesktop.DBus"), method);
        message.setArguments(arguments);
        return QDBusConnection::sessionBus().asyncCall(message);
    };
    // The watchers are children of context and their handlers are tied to it, so destroying
    // context first drops the answer.
    auto* running = new QDBusPendingCallWatcher(askBus(QStringLiteral("NameHasOwner"), {portalService}), context);
    QObject::connect(running, &QDBusPendingCallWatcher::finished, context,
                     [context, askBus, answer = std::move(answer)](QDBusPendingCallWatcher* call) mutable {
                         const QDBusPendingReply<bool> owned = *call;
                         call->deleteLater();
                         // An invalid reply counts as not running and falls through to the
                         // activation check.
                         if (owned.isValid() && owned.value()) {
                             answer(true);
                             return;
                         }
                         auto* startable = new QDBusPendingCallWatcher(askBus(QStringLiteral("ListActivatableNames"), {}), context);
                         QObject::connect(startable, &QDBusPendingCallWatcher::finished, context,
                                          [answer = std::move(answer)](QDBusPendingCallWatcher* call) {
                                              const QDBusPendingReply<QStringList> names = *call;
                                              call->deleteLater();
                                              // Any error on this second call answers false.
                                              answer(names.isValid() && names.value().contains(portalService));
                                          });
                     });
}

bool PortalFileChooser::openFiles(const QString& title, std::function<void(const QStringList& paths)> completion)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The reply's request object is named from the caller's bus name and this token; listening for it before the
    // call means an immediate answer is not missed.
    const QString token = QStringLiteral("kelmora%1").arg(QRandomGenerator::global()->generate());
    // The caller's unique name ":1.42" becomes "1_42" here, the form used in the request path
    // built below.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // Nothing else holds the chooser; finish deletes it.
    auto* chooser = new PortalFileChooser(std::move(completion));
    chooser->m_handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    bus.connect(portalService, chooser->m_handle, requestInterface, QStringLiteral("Response"), chooser,
                SLOT(response(uint,QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, chooserInterface, QStringLiteral("OpenFile"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("multiple"), true);
    // The empty first argument is the parent window identifier; "multiple" lets the person pick
    // several files.
    call << QString() << title << options;
    // Asked without waiting: the portal may have to start first, and the window goes on meanwhile.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), chooser);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, chooser, [chooser](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusObjectPath> reply = *call;
        call->deleteLater();
        // A failed call finishes with no paths, which also deletes the chooser.
        if (reply.isError()) {
            qCWarning(lcPortal) << "the file chooser portal did not answer:" << reply.error().message();
            chooser->finish({});
            return;
        }
        // Older portals name the request object themselves.
        if (reply.value().path() != chooser->m_handle) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            // The subscription moves to the path the portal returned, so response listens where
            // that portal sends its answer.
            bus.disconnect(portalService, chooser->m_handle, requestInterface, QStringLiteral("Response"), chooser,
                           SLOT(response(uint,QVariantMap)));
            chooser->m_handle = reply.value().path();
            bus.connect(portalService, chooser->m_handle, requestInterface, QStringLiteral("Response"), chooser,
                        SLOT(response(uint,QVariantMap)));
        }
    });
    return true;
}

void PortalFileChooser::response(uint code, const QVariantMap& results)
{
    QStringList paths;
    // Code 0 means the person chose; any other code gives an empty list.
    if (code == 0) {
        for (const QString& uri : urisOf(results.value(QStringLiteral("uris")))) {
            const QUrl url(uri);
            // Only local files: the album copies them in.
            if (url.isLocalFile())
                paths << url.toLocalFile();
        }
    }
    finish(paths);
}

void PortalFileChooser::finish(const QStringList& paths)
{
    // m_completion is cleared by the first finish, so a second Response or a late error reply
    // returns here without calling again.
    if (!m_completion)
        return;
    QDBusConnection::sessionBus().disconnect(portalService, m_handle, requestInterface, QStringLiteral("Response"), this,
                                             SLOT(response(uint,QVariantMap)));
    // exchange clears the member before the call, so a completion that leads back into finish
    // finds it empty.
    if (auto completion = std::exchange(m_completion, nullptr))
        completion(paths);
    // deleteLater rather than delete, because finish runs inside a slot or a watcher handler of
    // this object.
    deleteLater();
}

}
