#pragma once

#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Control.h"
#include "platform/kit/Label.h"
#include "platform/kit/ScrollView.h"

namespace kit {

// The footer after a table's last row: "Load more" until the user taps it or lets go of a drag with it fully
// in sight, then a spinner with "Loading..." until endLoading. A trigger sends ValueChanged. Disabled, it
// hides, takes no room and never triggers. A table places it (TableView::setLoadMoreView).
class LoadMoreView : public Control, public ScrollViewDelegate {
public:
    static std::shared_ptr<LoadMoreView> make();

    static constexpr double height = 50;

    bool isLoading() const { return m_loading; }
    // Shows the spinner without sending the action.
    void beginLoading() { setLoading(true); }
    void endLoading() { setLoading(false); }
    void setTextColor(const QColor& color);
    // While the action runs: whether a drag let go with the footer in sight sent it, rather than a tap. A list
    // that has just met its end asks again at a tap, not at every throw that bounces off it.
    bool isTriggeredByDrag() const { return m_triggeredByDrag; }

    void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) override;

protected:
    LoadMoreView();

    void layoutSubviews() override;
    void stateDidChange() override;
    void endTracking(const Touch& touch) override;

private:
    void setLoading(bool loading);
    void trigger(bool byDrag);

    bool m_loading = false;
    bool m_triggeredByDrag = false;
    std::shared_ptr<Label> m_label;
    std::shared_ptr<ActivityIndicatorView> m_spinner;
};

}
