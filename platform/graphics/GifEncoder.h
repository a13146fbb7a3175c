#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <span>
#include <vector>

namespace graphics {

// Encodes a sequence of same-sized opaque frames as one GIF: one palette made from the colours of all frames,
// error diffusion against banding, and the pixels that did not change since the previous frame written as
// transparent so they cost almost nothing. The frames are kept until write().
class GifEncoder {
public:
    // Adds a copy of a frame; every frame must have the size of the first.
    bool addFrame(const QImage& image);
    int frameCount() const { return int(m_frames.size()); }
    QSize size() const { return m_frames.empty() ? QSize() : m_frames.front().size(); }

    // Writes the frames with one delay per frame (centiseconds) and the given loop count (0 for ever,
    // below 0 none). False, with a reason in errorString(), when there is nothing to write or writing fails.
    bool write(const QString& path, std::span<const int> delays, int loopCount);
    const QString& errorString() const { return m_error; }

private:
    std::vector<QImage> m_frames;
    QString m_error;
};

}
