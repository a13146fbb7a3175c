#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <ostream>

// Readable failure messages for the Qt values the model tests compare.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << (text.isNull() ? std::string("(null)") : '"' + text.toStdString() + '"');
}

inline void PrintTo(const QUrl& url, std::ostream* os)
{
    *os << url.toString().toStdString();
}
