#pragma once

#include "platform/media/Frame.h"
#include "rezuraviziz/engine/FilterData.h"

#include <memory>

namespace kit {
class PlayerLayer;
}
namespace media {
class PlayerItem;
}

// Shows a filter on a playing preview before a movie with the filter exists: every frame the player puts on show
// is filtered off the main thread (on the app's pool, one frame at a time) and painted in the player layer in its
// place once back on the main thread. A frame that arrives while another is being filtered waits, and a newer one
// replaces it, so the preview never falls behind the player. The last filtered frame stays on show until the next
// one is ready, so once the first one is there no unfiltered frame shows. Main thread only.
class PreviewFilter {
public:
    // Filters the frames `layer` shows of `item`; the frame on show now is filtered first.
    PreviewFilter(std::shared_ptr<kit::PlayerLayer> layer, std::shared_ptr<media::PlayerItem> item, FilterData filter);
    // The layer shows the player's own frames again.
    ~PreviewFilter();

    PreviewFilter(const PreviewFilter&) = delete;
    PreviewFilter& operator=(const PreviewFilter&) = delete;

    const FilterData& filter() const { return m_filter; }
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
    std::shared_ptr<Shared> m_shared;
    int m_frameObserver = 0;
};
