#pragma once

#include "platform/media/Frame.h"
#include "rezuraviziz/engine/FilterData.h"

#include <QSize>
#include <QString>
#include <QTransform>

#include <memory>
#include <vector>

namespace kit {
class PlayerLayer;
}
namespace media {
class PlayerItem;
}
class MivoCGPath;

// New strokes laid over a preview before a movie with them exists: every frame shows through the strokes' soft-edged
// mask over the first frame of the movie played, as the generator's mask effects compose them. The movie played is
// the one the mask effects are made from, so the picture is the one the rendered movie will show.
struct PreviewMask {
    QString moviePath;   // the movie played (a copy the preview owns); its first frame is the still picture
    std::vector<std::shared_ptr<MivoCGPath>> strokes;
    QTransform transform;   // stroke coordinates to video pixels
    QSize videoSize;
};

// Shows a filter on a playing preview before a movie with the filter exists, and with a mask the strokes' mask
// effects too: every frame the player puts on show is composed and filtered off the main thread (on the app's pool, one frame at a time) and painted in the player layer in its
// place once back on the main thread. A frame that arrives while another is being filtered waits, and a newer one
// replaces it, so the preview never falls behind the player. The last filtered frame stays on show until the next
// one is ready, so once the first one is there no unfiltered frame shows. Main thread only.
class PreviewFilter {
public:
    // Filters the frames `layer` shows of `item`, composed first with `mask` when there is one; the frame on show now
    // is done first. A frame that cannot be composed (another size than the mask's) is never shown.
    PreviewFilter(std::shared_ptr<kit::PlayerLayer> layer, std::shared_ptr<media::PlayerItem> item, FilterData filter,
                  std::shared_ptr<const PreviewMask> mask = nullptr);
    // The layer shows the player's own frames again.
    ~PreviewFilter();

    PreviewFilter(const PreviewFilter&) = delete;
    PreviewFilter& operator=(const PreviewFilter&) = delete;

    const FilterData& filter() const { return m_filter; }
    const std::shared_ptr<const PreviewMask>& mask() const { return m_mask; }
    // Whether `layer` of `item` is the one this filters.
    bool filters(const kit::PlayerLayer* layer, const media::PlayerItem* item) const;
    // Filtered frames painted so far.
    int shownFrames() const;
    // Whether the layer shows the filtered form of the item's current frame.
    bool showsCurrentFrame() const;
    // Whether a frame is being filtered.
    bool isFiltering() const;

private:
    struct Shared;

    static void filterNext(const std::shared_ptr<Shared>& shared);

    FilterData m_filter;
    std::shared_ptr<const PreviewMask> m_mask;
    std::shared_ptr<Shared> m_shared;
    int m_frameObserver = 0;
};
