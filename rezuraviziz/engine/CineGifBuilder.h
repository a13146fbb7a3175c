#pragma once

#include "platform/graphics/GifEncoder.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

// Assembles a cine's animated GIF: the first frame whole, every later frame cropped to the animated region.
// The two parts are written as two GIFs and merged so that the cropped frames are drawn at the region's
// position over the first frame (disposal "do not dispose"), looping for ever. Frames are turned into
// display orientation as they arrive.
class CineGifBuilder {
public:
    // region: the animated rectangle in pixels of the stored frames; rotation: 0, 90, 180 or 270 degrees.
    CineGifBuilder(QRect region, int rotation);

    // The first frame is kept whole, later ones are cropped; every frame must have the first one's size.
    bool addFrame(const QImage& frame);
    int frameCount() const;
    // Pixel size of the first frame as stored (before rotation); empty before the first frame.
    QSize movieSize() const { return m_movieSize; }
    // The region the later frames are cropped to: the given one within the frame, or the whole frame when
    // that leaves nothing.
    QRect region() const { return m_region; }

    // Writes the GIF at gifPath through the temporary file tmpGifPath, every frame lasting duration / count.
    // False with a reason when there are fewer than two frames or a file cannot be written or merged.
    bool finish(const QString& gifPath, const QString& tmpGifPath, double durationSeconds, QString* error);

    // Whole-centisecond delays that add up to the duration.
    static std::vector<int> frameDelays(int count, double durationSeconds);
    // The region of a stored frame of movieSize as it lies in the frame turned by rotation degrees.
    static QRect regionInDisplayOrientation(QRect region, int rotation, QSize movieSize);

private:
    QImage displayed(const QImage& image) const;

    QRect m_requestedRegion;
    QRect m_region;
    int m_rotation;
    QSize m_movieSize;
    graphics::GifEncoder m_first;
    graphics::GifEncoder m_later;
};
