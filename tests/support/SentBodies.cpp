#include "tests/support/SentBodies.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

SentBodies::SentBodies()
{
    // The app's replies are children of its network access manager, which may not be made yet: the filter sees the
    // events of every object of the main thread.
    QCoreApplication::instance()->installEventFilter(this);
}

SentBodies::~SentBodies()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

int SentBodies::count(const QString& path) const
{
    const auto it = m_sent.find(path);
    return it == m_sent.end() ? 0 : it->second;
}

bool SentBodies::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded && qobject_cast<QNetworkAccessManager*>(watched))
        watchReply(static_cast<QChildEvent*>(event)->child());
    return false;
}

void SentBodies::watchReply(QObject* child)
{
    // A reply is made a child of its manager while it is being built, before it is a reply. Its start and every
    // report of its transfer come through the main thread's queue after this call, which is queued now.
    QMetaObject::invokeMethod(this, [this, child = QPointer<QObject>(child)] {
        auto* reply = qobject_cast<QNetworkReply*>(child.data());
        if (!reply)
            return;
        const auto report = [this, reply, counted = false](qint64 sent, qint64 total) mutable {
            if (counted || total <= 0 || sent < total)
                return;
            counted = true;
            ++m_sent[reply->url().path()];
        };
        connect(reply, &QNetworkReply::uploadProgress, this, report);
    }, Qt::QueuedConnection);
}
