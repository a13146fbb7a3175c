/*
 * Parses curve files into four point lists. fromCurveFile resolves the resource path, rejects
 * files over the size cap and passes the bytes to fromData. fromData reads a version and a curve
 * count, then for each curve a point count followed by pairs of output and input values. Each pair
 * becomes a point (input, output) in 0..1. Any read past the end yields the default, invalid
 * object; only a fully read file is marked valid.
 */
#include "rezuraviziz/engine/PhotoshopACVFile.h"

#include "platform/base/Paths.h"
#include "rezuraviziz/engine/FilterLog.h"

#include <QFile>

#include <algorithm>

namespace {

// One mebibyte, checked before the file is read into memory.
constexpr qint64 maxCurveFileSize = 1024 * 1024;

// Reads the file's 16-bit big-endian signed numbers one after the other.
class Reader {
public:
    explicit Reader(const QByteArray& data) : m_data(data) {}

    bool read(qint16& value)
    {
        // Fails when fewer than two bytes remain; the offset then stays where it was.
        if (m_offset + 2 > m_data.size())
            return false;
        const auto* bytes = reinterpret_cast<const uchar*>(m_data.constData()) + m_offset;
        // For example bytes 0x01 0x02 give 258, and 0xFF 0xFF gives -1.
        value = qint16(quint16(bytes[0] << 8 | bytes[1]));
        m_offset += 2;
        return true;
    }

private:
    const QByteArray& m_data;
    qsizetype m_offset = 0;
};

// A curve value on the file's 0..255 scale as a fraction, in single precision.
double fraction(qint16 value)
{
    // For example 300 becomes 1.0, -5 becomes 0, and 128 becomes about 0.502, computed in float
    // and then widened.
    return double(float(std::clamp<int>(value, 0, 255)) * (1.0f / 255.0f));
}

}

PhotoshopACVFile PhotoshopACVFile::fromCurveFile(const QString& curveFile)
{
    const QString path = base::resourcePath(curveFile);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcFilter) << "Failed to open file" << curveFile;
        return {};
    }
    if (file.size() > maxCurveFileSize) {
        qCWarning(lcFilter) << "Curve file too large" << curveFile;
        return {};
    }
    PhotoshopACVFile result = fromData(file.readAll());
    if (!result.isValid())
        qCWarning(lcFilter) << "Malformed curve file" << curveFile;
    // Logged even for an invalid result, whose version is then 0.
    qCDebug(lcFilter, "VERSION %d --- %s", int(result.m_version), qPrintable(curveFile));
    return result;
}

PhotoshopACVFile PhotoshopACVFile::fromData(const QByteArray& data)
{
    PhotoshopACVFile result;
    Reader reader(data);
    if (!reader.read(result.m_version) || !reader.read(result.m_totalCurves))
        return {};
    // A negative count skips the loop, so the result is valid with no curves; a negative point
    // count likewise gives an empty list.
    for (int curve = 0; curve < result.m_totalCurves; ++curve) {
        qint16 count = 0;
        if (!reader.read(count))
            return {};
        QList<QPointF> points;
        for (int i = 0; i < count; ++i) {
            qint16 output = 0;
            qint16 input = 0;
            // The file stores output before input, and the point is stored as (input, output).
            if (!reader.read(output) || !reader.read(input))
                return {};
            points.append(QPointF(fraction(input), fraction(output)));
        }
        // Later curves are still read, so a truncated fifth curve still makes the whole file
        // invalid.
        if (curve < 4)
            result.m_curves[curve] = std::move(points);
    }
    result.m_valid = true;
    return result;
}
