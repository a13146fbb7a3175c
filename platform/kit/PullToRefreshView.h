#pragma once

#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Control.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/ScrollView.h"

#include <QDateTime>

namespace kit {

// The header above a table's content that a pull past the top reveals: "Pull down to refresh...", then
// "Release to refresh..." once pulled far enough, and on release a spinner with the loading text ("Loading..."
// unless set) that stays in sight until endRefreshing. A release past the threshold sends ValueChanged.
// Disabled, it hides and never triggers. A table places it (TableView::setPullToRefreshView).
class PullToRefreshView : public Control, public ScrollViewDelegate {
public:
    enum class State { Normal, Pulling, Loading };

    static std::shared_ptr<PullToRefreshView> make();

    static constexpr double height = 60;
    static constexpr double triggerDistance = 65;   // points pulled past the top that trigger on release

    State refreshState() const { return m_state; }
    bool isRefreshing() const { return m_state == State::Loading; }
    // Shows the spinner and keeps the header in sight, as a release does, without sending the action.
    void beginRefreshing();
    // Puts the header away again.
    void endRefreshing();

    const QDateTime& lastRefreshDate() const { return m_lastRefreshDate; }
    void setLastRefreshDate(const QDateTime& date);
    void setArrowImage(const Image& image);
    void setTextColor(const QColor& color);
    const QString& loadingText() const { return m_loadingText; }
    void setLoadingText(QString text);

    void scrollViewDidScroll(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) override;

protected:
    PullToRefreshView();

    void layoutSubviews() override;
    void stateDidChange() override;

private:
    ScrollView* scrollView() const { return dynamic_cast<ScrollView*>(superview()); }
    double restingTop(const ScrollView& scrollView) const;
    void setState(State state);
    void startLoading();

    State m_state = State::Normal;
    double m_addedInset = 0;
    QDateTime m_lastRefreshDate;
    QString m_loadingText = QStringLiteral("Loading...");
    std::shared_ptr<ImageView> m_arrow;
    std::shared_ptr<Label> m_statusLabel;
    std::shared_ptr<Label> m_dateLabel;
    std::shared_ptr<ActivityIndicatorView> m_spinner;
};

}
