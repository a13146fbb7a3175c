#pragma once

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>

// A Photoshop curve file (".acv", 16-bit big-endian): a composite curve, then red, green and blue, each a
// list of points with input and output in 0..1. Curves after the fourth are ignored.
class PhotoshopACVFile {
public:
    // Reads resources/<curveFile> ("Filters/Paris.acv"); invalid when the file is missing or malformed.
    static PhotoshopACVFile fromCurveFile(const QString& curveFile);
    static PhotoshopACVFile fromData(const QByteArray& data);

    bool isValid() const { return m_valid; }
    qint16 version() const { return m_version; }
    qint16 totalCurves() const { return m_totalCurves; }
    const QList<QPointF>& rgbCompositeCurvePoints() const { return m_curves[0]; }
    const QList<QPointF>& redCurvePoints() const { return m_curves[1]; }
    const QList<QPointF>& greenCurvePoints() const { return m_curves[2]; }
    const QList<QPointF>& blueCurvePoints() const { return m_curves[3]; }

private:
    bool m_valid = false;
    qint16 m_version = 0;
    qint16 m_totalCurves = 0;
    QList<QPointF> m_curves[4];
};
