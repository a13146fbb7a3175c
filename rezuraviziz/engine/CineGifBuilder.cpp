/*
 * Builds a two-part animated GIF. The first frame is encoded whole, and later frames are cropped
 * to a region that is fixed when the first frame arrives; each frame is rotated into display
 * orientation. finish writes both parts, reads them back, sets their disposal, places the cropped
 * part at the region's display-orientation offset and merges it into the first file.
 */
#include "rezuraviziz/engine/CineGifBuilder.h"

#include "rezuraviziz/engine/GifParser.h"

#include <QFile>
#include <QTransform>

#include <cmath>

CineGifBuilder::CineGifBuilder(QRect region, int rotation) : m_requestedRegion(region), m_rotation(rotation) {}

QImage CineGifBuilder::displayed(const QImage& image) const
{
    return m_rotation ? image.transformed(QTransform().rotate(m_rotation)) : image;
}

bool CineGifBuilder::addFrame(const QImage& frame)
{
    if (frame.isNull())
        return false;
    // An empty size means no frame has arrived yet, so this frame fixes the size and clips the
    // requested region to it, falling back to the whole frame.
    if (m_movieSize.isEmpty()) {
        m_movieSize = frame.size();
        m_region = m_requestedRegion.intersected(frame.rect());
        if (m_region.isEmpty())
            m_region = frame.rect();
        return m_first.addFrame(displayed(frame));
    }
    // A later frame of another size is refused rather than cropped.
    if (frame.size() != m_movieSize)
        return false;
    return m_later.addFrame(displayed(frame.copy(m_region)));
}

int CineGifBuilder::frameCount() const
{
    return m_first.frameCount() + m_later.frameCount();
}

bool CineGifBuilder::finish(const QString& gifPath, const QString& tmpGifPath, double durationSeconds, QString* error)
{
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        // Every failure removes whatever was written at gifPath.
        QFile::remove(gifPath);
        return false;
    };
    // Fewer than two frames in all leaves the later part empty.
    if (m_later.frameCount() == 0)
        return fail(QStringLiteral("Not enough frames for an animated GIF"));

    const std::vector<int> delays = frameDelays(frameCount(), durationSeconds);
    // The first delay goes with the whole frame and the remaining delays go, in order, with the
    // cropped frames.
    if (!m_first.write(gifPath, std::span(delays).first(1), 0))
        return fail(m_first.errorString());
    if (!m_later.write(tmpGifPath, std::span(delays).subspan(1), 0))
        return fail(m_later.errorString());

    auto first = GifParser::parserWithGifPath(gifPath);
    auto later = GifParser::parserWithGifPath(tmpGifPath);
    if (!first || !later)
        return fail(QStringLiteral("Could not read the GIF back"));
    constexpr int kDoNotDispose = 1 << 2;
    first->setFramesDisposalMethod(kDoNotDispose);
    later->setFramesDisposalMethod(kDoNotDispose);
    const QRect at = regionInDisplayOrientation(m_region, m_rotation, m_movieSize);
    // Negative offsets are clamped to zero.
    later->setFramesOffset(float(std::max(at.x(), 0)), float(std::max(at.y(), 0)));
    if (!first->mergeWithGifParser(later.get()))
        return fail(QStringLiteral("Could not write the GIF"));
    return true;
}

std::vector<int> CineGifBuilder::frameDelays(int count, double durationSeconds)
{
    std::vector<int> delays;
    const double perFrame = count > 0 ? std::max(durationSeconds, 0.0) * 100.0 / count : 0;
    for (int k = 0; k < count; ++k)
        delays.push_back(int(std::lround(perFrame * (k + 1)) - std::lround(perFrame * k)));
    return delays;
}

QRect CineGifBuilder::regionInDisplayOrientation(QRect region, int rotation, QSize movieSize)
{
    const int x = region.x(), y = region.y(), w = region.width(), h = region.height();
    const int W = movieSize.width(), H = movieSize.height();
    switch (rotation) {
    // For a 640x480 frame, the region (10,20,100,50) turned 90 degrees lands at (480-20-50, 10) =
    // (410,10) with size 50x100; any angle other than 90, 180 or 270 leaves the region as it is.
    case 90: return QRect(H - y - h, x, h, w);
    case 180: return QRect(W - x - w, H - y - h, w, h);
    case 270: return QRect(y, W - x - w, h, w);
    default: return region;
    }
}
