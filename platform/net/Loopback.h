#pragma once

#include <QString>
#include <QUrl>

namespace net {

// True for "localhost" and for literal loopback addresses (127.0.0.0/8, ::1): hosts that never leave the machine.
bool isLoopbackHost(const QString& host);

// The URL with "http" turned into "https" unless it points at a loopback host: whatever carries credentials
// travels encrypted, while the local service and test servers may still speak plain HTTP.
QUrl requireHttpsUnlessLoopback(QUrl url);

}
