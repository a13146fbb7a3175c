#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;

// One running program per user and home folder: the first start listens on a local socket that only this
// user may open; a later start hands its arguments to it and ends.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket's name, made from the user and the app's home folder.
    static QString defaultName();

    enum class HandOver {
        NoneRunning,   // nobody listens: this start is the program
        Delivered,
        TooLarge,      // larger than maxMessageSize: the running program would drop it, so it is not sent
        Failed,        // a program listens but did not take the message
    };
    // Hands arguments to a running program.
    HandOver sendToRunningInstance(const QStringList& arguments, int timeoutMs = 2000);
    static QByteArray handOverMessage(const QStringList& arguments);
    // Starts listening; received arguments go to handler on the main thread.
    bool listen(std::function<void(const QStringList& arguments)> handler);

    // The largest message taken.
    static constexpr qint64 maxMessageSize = 1 << 20;

private:
    void acceptConnection();

    QString m_name;
    QLocalServer* m_server = nullptr;
    std::function<void(const QStringList&)> m_handler;
};
