#pragma once

#include "platform/media/Frame.h"
#include "platform/media/FramePool.h"
#include "platform/media/MovieWriter.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct MovieOperationData;

// The mask effects of one render: every frame becomes the first frame read, with the current frame showing
// through the painted region's soft-edged mask. Made from a stage's snapshot (its strokes, their transform, the
// video size, and the mask and region of an earlier run with the same strokes, reused as they are). The first
// frame is composed on one thread; after it compose() and picture() may run on several threads at once.
class MaskComposer {
public:
    explicit MaskComposer(const MovieOperationData& data);

    MaskComposer(const MaskComposer&) = delete;
    MaskComposer& operator=(const MaskComposer&) = delete;

    // One fill stroke: the whole frame moves, every frame is its own output and nothing needs composing.
    bool movesWholeFrame() const { return m_wholeFrame; }
    // The animated region in video pixels and its coverage (255 where the current frame shows).
    QRect region() const { return m_region; }
    const QImage& mask() const { return m_mask; }

    // The output for the sample read at `index` (the first sample is the still picture of the rest); a null
    // frame when the sample is not of the video size.
    media::Frame compose(const media::Frame& sample, int index);
    // The movie writer's picture of the last frame compose() gave: the first frame's picture, converted again only
    // inside the region.
    media::WriterPicture picture(const media::Frame& composed) const;
    // Why compose() gave no frame.
    static QString wrongSizeReason() { return QStringLiteral("the frames are not of the cine's size"); }

private:
    QSize m_size;
    bool m_wholeFrame = false;
    QRect m_region;
    QImage m_mask;
    std::vector<std::uint8_t> m_coverage;   // the mask's coverage for each byte of the region's pixels
    std::optional<media::FramePool> m_pool;
    media::Frame m_first;
    media::WriterPicture m_firstPicture;
};
