/*
 * Teaches the archive coder to store Qt sizes, rectangles, affine transforms and images. The three
 * geometry types go through SerializableNumbers, which writes a fixed-length CBOR array and reads
 * it back only if the length and element types match. A failed decode returns false; for geometry
 * types it leaves the target untouched.
 */
#pragma once

#include "rezuraviziz/foundation/SerializableObject.h"

#include <QBuffer>
#include <QCborArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <array>

// Sizes, rectangles and affine transforms are archived as arrays of their numbers (width, height; x, y, width,
// height; a, b, c, d, tx, ty); images as PNG data.
template<size_t N>
struct SerializableNumbers {
    static void encode(base::ArchiveEncoder& coder, const QString& key, const std::array<double, N>& numbers)
    {
        QCborArray array;
        for (double number : numbers)
            array.append(number);
        coder.encodeValue(key, array);
    }
    static bool decode(const base::ArchiveDecoder& coder, const QString& key, std::array<double, N>& numbers)
    {
        const QCborValue value = coder.value(key);
        // A wrong length is rejected, so a rectangle cannot be read from a two-number size.
        if (!value.isArray() || value.toArray().size() != qsizetype(N))
            return false;
        const QCborArray array = value.toArray();
        for (size_t i = 0; i < N; ++i) {
            // Whole numbers may be stored as CBOR integers, so both integers and doubles are
            // accepted; anything else fails the whole decode.
            if (!array.at(qsizetype(i)).isDouble() && !array.at(qsizetype(i)).isInteger())
                return false;
            numbers[i] = array.at(qsizetype(i)).toDouble();
        }
        return true;
    }
};

template<>
struct SerializableValue<QSizeF> {
    static void encode(base::ArchiveEncoder& coder, const QString& key, const QSizeF& size)
    {
        SerializableNumbers<2>::encode(coder, key, {size.width(), size.height()});
    }
    static bool decode(const base::ArchiveDecoder& coder, const QString& key, QSizeF& size)
    {
        std::array<double, 2> n {};
        if (!SerializableNumbers<2>::decode(coder, key, n))
            return false;
        size = QSizeF(n[0], n[1]);
        return true;
    }
};

template<>
struct SerializableValue<QRectF> {
    static void encode(base::ArchiveEncoder& coder, const QString& key, const QRectF& rect)
    {
        SerializableNumbers<4>::encode(coder, key, {rect.x(), rect.y(), rect.width(), rect.height()});
    }
    static bool decode(const base::ArchiveDecoder& coder, const QString& key, QRectF& rect)
    {
        std::array<double, 4> n {};
        if (!SerializableNumbers<4>::decode(coder, key, n))
            return false;
        rect = QRectF(n[0], n[1], n[2], n[3]);
        return true;
    }
};

template<>
struct SerializableValue<QTransform> {
    static void encode(base::ArchiveEncoder& coder, const QString& key, const QTransform& t)
    {
        SerializableNumbers<6>::encode(coder, key, {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()});
    }
    static bool decode(const base::ArchiveDecoder& coder, const QString& key, QTransform& t)
    {
        std::array<double, 6> n {};
        if (!SerializableNumbers<6>::decode(coder, key, n))
            return false;
        // Only the six affine numbers are read back; the six-argument constructor leaves the
        // projective terms at identity.
        t = QTransform(n[0], n[1], n[2], n[3], n[4], n[5]);
        return true;
    }
};

// A null image is archived as nil.
template<>
struct SerializableValue<QImage> {
    static void encode(base::ArchiveEncoder& coder, const QString& key, const QImage& image)
    {
        if (image.isNull()) {
            // A null image is written as a CBOR null, not as empty PNG data.
            coder.encodeValue(key, QCborValue(nullptr));
            return;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        coder.encode(key, png);
    }
    static bool decode(const base::ArchiveDecoder& coder, const QString& key, QImage& image)
    {
        // A stored null decodes to a null image and counts as success. Any other value must be
        // byte data that parses as PNG.
        if (coder.value(key).isNull()) {
            image = QImage();
            return true;
        }
        QByteArray png;
        if (!coder.decode(key, png))
            return false;
        return image.loadFromData(png, "PNG");
    }
};
