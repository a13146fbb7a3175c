#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace services {

// The desktop's own file chooser, asked through the XDG desktop portal (org.freedesktop.portal.FileChooser on the
// session bus), so that the app needs no widget toolkit. Main thread.
class PortalFileChooser final : public QObject {
    Q_OBJECT
public:
    // Asks, without waiting, whether a desktop portal answers on the session bus (running, or started on demand);
    // answer runs once on the main thread, unless context is gone by then (false without a session bus).
    static void askIsAvailable(QObject* context, std::function<void(bool available)> answer);
    // Asks the user for one or more files to open, without waiting; completion runs once on the main thread with
    // the chosen local files (none when the user cancelled or the portal failed). False, without a completion, when
    // there is no session bus.
    static bool openFiles(const QString& title, std::function<void(const QStringList& paths)> completion);

private slots:
    void response(uint code, const QVariantMap& results);

private:
    explicit PortalFileChooser(std::function<void(const QStringList&)> completion) : m_completion(std::move(completion)) {}
    void finish(const QStringList& paths);

    std::function<void(const QStringList&)> m_completion;
    QString m_handle;
};

}
