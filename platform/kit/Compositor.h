#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QRegion>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

namespace kit {

class View;

namespace detail {

// Whether the painter draws over what is there at full opacity through a transform that only moves and scales:
// what it paints then lands as it is, and an opaque paint hides what it covers.
bool paintsPlainly(const QPainter& painter);

// The picture of a layer, or the offscreen layer of a rounded or shadowed view (a view that keeps a backing store) at the device's scale: area is the part of the
// view's coordinate space it holds, phase the sub-pixel part of where the view stood on the device when it was
// painted (the picture is reused at whole-pixel moves only, so it gives the pixels painting would give).
// Only the parts that came into sight are painted: a long row scrolling in paints a strip a frame.
struct Backing {
    QImage image;         // at least size pixels; a reused one may be larger
    QSize size;           // the picture's size in pixels
    double scale = 0;
    QPointF phase;
    QRectF area;
    bool valid = false;   // false: nothing of the picture is up to date
    QRegion painted;      // the pixels up to date while valid
    QRectF dirty;         // out of date there, in the view's coordinates, while valid
    QImage shadow;        // an offscreen layer's blurred shadow
    std::uint64_t frame = 0;   // the last frame that showed it
};

// The window's paint: which layers hold pictures, which of them the frame showed, and how much memory they take.
class Compositor {
public:
    // Pictures that would take the layers past this many bytes are not kept; those layers paint as usual.
    static constexpr std::int64_t byteBudget = std::int64_t(64) << 20;
    // Nor is a picture larger than this many pixels.
    static constexpr std::int64_t largestPicture = std::int64_t(2048) * 2048;

    std::uint64_t frame() const { return m_frame; }
    void beginFrame() { ++m_frame; }
    // Drops the pictures of layers the frame did not show (directly or inside a shown layer's picture).
    void endFrame();
    // Whether a new picture of bytes fits the budget.
    bool canKeep(std::int64_t bytes) const { return m_bytes + bytes <= byteBudget; }
    // Follows a layer that got a backing store, and counts a new picture of bytes.
    void follow(const std::shared_ptr<const View>& view) { m_layers.push_back(view); }
    void kept(std::int64_t bytes) { m_bytes += bytes; }
    std::int64_t bytes() const { return m_bytes; }

    // Images of pictures let go of are kept for reuse, at most this many: a row scrolling out of sight hands
    // its memory to the row coming in, with no allocating, clearing or unmapping in between.
    static constexpr int spareCount = 2;
    // An image of at least size pixels: a spare no more than twice as large, or a new one.
    QImage image(QSize size);
    void spare(QImage image);
    // Whether image serves as a picture of size pixels.
    static bool serves(const QImage& image, QSize size);

private:
    std::uint64_t m_frame = 0;
    std::int64_t m_bytes = 0;
    std::vector<std::weak_ptr<const View>> m_layers;
    std::vector<QImage> m_spares;
};

}
}
