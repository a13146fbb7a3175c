/*
 * Provides GoogleTest PrintTo overloads for QString, QStringList, QRectF and QPointF, so failed
 * comparisons print these values' text or coordinates instead of raw bytes.
 */
#pragma once

#include <QDebug>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for the Qt values the kit's tests compare.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

inline void PrintTo(const QRectF& rect, std::ostream* out)
{
    *out << "QRectF(" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", " << rect.height() << ')';
}

inline void PrintTo(const QPointF& point, std::ostream* out)
{
    *out << "QPointF(" << point.x() << ", " << point.y() << ')';
}
