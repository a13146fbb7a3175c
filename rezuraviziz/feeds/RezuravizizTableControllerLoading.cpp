/*
 * Drives the feed table through paging, errors, grid selection and card playback. The data-source
 * callbacks rebuild the sections, put the user's own unsynced cines in front, and either reload or
 * show an error placeholder. The scroll callbacks track offsets and direction. From them they show
 * the scroll-to-top button, ask for the next page automatically and choose which visible cards
 * load assets and which one gets sound. m_lastScrollOffset, m_activeCells and m_shownCines are
 * shared across these paths. The offsets throttle readiness work to every 100 points, and
 * m_shownCines maps rows of the cines section to cines. Playback work runs only in style 0; style
 * 1 is the grid, with numbered selection.
 */
#include "rezuraviziz/feeds/RezuravizizTableController.h"

#include "platform/kit/Animation.h"
#include "platform/kit/Button.h"
#include "platform/kit/LoadMoreView.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/PullToRefreshView.h"
#include "platform/kit/TableViewCell.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/feeds/PlaybackServices.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QDateTime>

#include <cmath>

namespace {

// How far the user scrolls up before the scroll-to-top button shows.
constexpr double kScrollToTopDistance = 80;

}

// Pages.

void RezuravizizTableController::pullToRefresh()
{
    // Pending asset loads are cancelled first, so requests for rows about to change do not queue
    // ahead of the refreshed page's assets.
    RezuravizizAssetManager::defaultManager()->cancelAllAndReset();
    if (m_dataSource)
        m_dataSource->refresh();
    updateNavBarButtons();
    // The own profile is read again from the service (its counts with it); nothing of it is sent.
    if (isOwnProfile())
        m_user->updateWithServer();
    MivoTrackEvent(QStringLiteral("RefreshKelmoras"), {{QStringLiteral("isPullRefresh"), true}});
}

void RezuravizizTableController::loadMore()
{
    // A throw at the end of a list whose last page brought nothing bounces the footer into sight at every
    // release: that asks no more than the scroll does while loading by itself is paused. A tap always asks.
    if (auto more = m_tableView ? m_tableView->loadMoreView() : nullptr; more && more->isTriggeredByDrag() && temporarilyDisableAutoLoadNext()) {
        // Ending the footer spinner at once stops it from waiting for a page that was never asked
        // for.
        more->endLoading();
        return;
    }
    RezuravizizAssetManager::defaultManager()->cancelAllAndReset();
    if (m_dataSource)
        m_dataSource->loadNext();
    updateNavBarButtons();
}

void RezuravizizTableController::didTapScrollToTop()
{
    hideScrollToTopButton();
    // The button is hidden either way. With no cines there is nothing to refresh or scroll to.
    if (!m_dataSource || m_dataSource->cinemagraphs().empty())
        return;
    // A refresh is asked only when the source allows it. The scroll happens regardless.
    if (m_dataSource->canRefresh()) {
        RezuravizizAssetManager::defaultManager()->cancelAllAndReset();
        m_dataSource->refresh();
        updateNavBarButtons();
    }
    // The scroll is skipped when the cines section is absent or empty, so the table is not asked
    // for a row it lacks.
    const int section = sectionIndexForSectionId(SectionCines);
    if (m_tableView && section >= 0 && m_tableView->numberOfRowsInSection(section) > 0)
        m_tableView->scrollToRowAtIndexPath(kit::IndexPath::forRow(0, 0), kit::TableView::ScrollPosition::Top, true);
}

void RezuravizizTableController::updateLoadingIndicator()
{
    if (!m_dataSource || m_dataSource->type() == RezuravizizFeedTypeLocal || !m_tableView)
        return;
    auto pull = m_tableView->pullToRefreshView();
    auto more = m_tableView->loadMoreView();
    // A non-zero state means a request is under way. An empty currentUpToId marks a first page or
    // refresh, shown by the pull header except on profiles. A later page shows the footer spinner,
    // unless that spinner already runs.
    if (m_dataSource->state() != 0) {
        if (m_dataSource->currentUpToId().isEmpty() && !m_user && pull && !pull->isRefreshing()) {
            pull->beginRefreshing();
        } else if (more && more->isLoading()) {
        } else if (!m_dataSource->currentUpToId().isEmpty() && more) {
            more->beginLoading();
        }
        return;
    }
    // At state 0 every spinner stops. The header's date moves forward only when the refresh did
    // not fail, as read from m_refreshFailed, which the failure callback sets.
    if (pull && pull->isRefreshing()) {
        if (!m_refreshFailed)
            pull->setLastRefreshDate(base::currentDateTime());
        pull->endRefreshing();
    }
    if (more && more->isLoading())
        more->endLoading();
}

void RezuravizizTableController::dataSource(RezuravizizDataSource& source, FeedRange inserted, FeedRange)
{
    // Callbacks from a source this controller no longer holds are ignored.
    if (&source != m_dataSource.get())
        return;
    m_refreshFailed = false;
    if (m_userCellView)
        m_userCellView->feedDidLoad();
    std::weak_ptr<RezuravizizTableController> weak = self();
    // The nav bar buttons update 0.2 s later through a weak pointer, so a controller destroyed
    // meanwhile is not touched.
    const auto updateButtonsLater = [this, weak] {
        afterDelay(0.2, [weak] {
            if (auto s = weak.lock())
                s->updateNavBarButtons();
        });
    };
    if (inserted.length == 0) {
        // An empty page still shows the own cines the service does not have yet: a first cine made while the
        // service was away would otherwise vanish from a home feed or profile with nothing else in it.
        insertUnsyncedCines();
        updateSections();
        if (m_tableView && isViewLoaded())
            m_tableView->reloadData();
        // An empty page stops automatic next-page loads, so scrolling near the end does not keep
        // asking for pages that bring nothing.
        disableAutoLoadNext();
        updateButtonsLater();
        return;
    }
    insertUnsyncedCines();
    updateSections();
    if (m_tableView && isViewLoaded())
        m_tableView->reloadData();
    // Forced readiness here covers the new rows, which no scroll has made ready yet.
    makeVisibleAndNextCellsReadyForDisplay(true);
    updateButtonsLater();
    if (source.type() == RezuravizizFeedTypeHome) {
        const auto& cines = source.cinemagraphs();
        int reposts = 0;
        for (const auto& cine : cines)
            if (cine->originalRezuravizizContext())
                ++reposts;
        // This is the share of reposts in the whole home feed. For example, 3 reposts among 12
        // cines gives 0.25. An empty feed gives 0 instead of a division by zero.
        const float factor = cines.empty() ? 0.0f : float(reposts) / float(cines.size());
        if (const auto& set = MivoFeedsHooks().setFeedPollutionFactor)
            set(factor);
        if (const auto& update = MivoFeedsHooks().updateSuperProperties)
            update();
        // This runs after each home page. findFriendsIfDue's own checks keep it to one request.
        findFriendsIfDue();
    }
}

void RezuravizizTableController::failedToInsertRezuravizizsForDataSource(RezuravizizDataSource& source)
{
    if (&source != m_dataSource.get())
        return;
    MivoHideBusyOverlay();
    disableAutoLoadNext();
    setFullScreen(false, false);
    // A refresh that did not come leaves the pull header's date as it was.
    m_refreshFailed = source.currentUpToId().isEmpty();
    const int section = sectionIndexForSectionId(SectionCines);
    // When cines already show, their rows stay and no placeholder replaces them. Only the nav bar
    // buttons update.
    if (section >= 0 && !m_shownCines.empty()) {
        updateNavBarButtons();
        return;
    }
    std::weak_ptr<RezuravizizTableController> weak = self();
    // The placeholder waits 1 s if an error was already shown and 0.1 s otherwise. The weak
    // pointer skips it if the controller is gone by then.
    afterDelay(hadError() ? 1.0 : 0.1, [weak] {
        if (auto s = weak.lock()) {
            s->showErrorView();
            s->updateNavBarButtons();
            s->makeVisibleCellsReadyForDisplay(true);
        }
    });
}

void RezuravizizTableController::insertUnsyncedCines()
{
    const bool home = m_dataSource && m_dataSource->type() == RezuravizizFeedTypeHome;
    // Only the own profile and the home feed get the user's unsynced cines.
    if (!m_dataSource || !(isOwnProfile() || home))
        return;
    auto appData = MivoGetAppData();
    if (!appData)
        return;
    Cines unsynced = appData->unsyncedRezuravizizs();
    // The last synced cine joins the unsynced ones unless it is already among them. A cine that
    // has just synced still shows when the page read from the service does not hold it yet.
    if (const auto& last = appData->lastSyncedCine(); last && std::find(unsynced.begin(), unsynced.end(), last) == unsynced.end())
        unsynced.push_back(last);
    if (unsynced.empty())
        return;
    // A copy the feed already holds stays, with the own cine's caption: the page may have been read on the
    // service before the cine's metadata reached it.
    Cines merged;
    for (const auto& cine : unsynced)
        if (!copyToFeedCopies(cine, copyCaption))
            merged.push_back(cine);
    // Own cines not already in the feed go first, then the feed's cines in their order.
    merged.insert(merged.end(), m_dataSource->cinemagraphs().begin(), m_dataSource->cinemagraphs().end());
    m_dataSource->setCinemagraphs(std::move(merged));
}

void RezuravizizTableController::showErrorView()
{
    // A non-zero confirmation type leaves the table untouched.
    if (m_confirmationViewType != 0)
        return;
    // Explore's feeds (behaviour 2: searches, trending tags, a found user's cines) show the placeholder too: an
    // empty screen there read as "nothing found" when the service could not be reached, and left no retry.
    const bool home = m_dataSource && m_dataSource->type() == RezuravizizFeedTypeHome;
    // Sections are rebuilt by hand: an optional profile header with one row, the cines section,
    // and the error section, whose userData holds its height for fitErrorViewToTable.
    m_sections.clear();
    m_shownCines.clear();
    if (m_user) {
        if (m_userCellView)
            m_userCellView->setHadError(true);
        auto header = MivoTableSection::sectionWithTitle({}, SectionHeader);
        header->rows().push_back(MivoTableRow::rowWithId(1));
        m_sections.push_back(header);
    }
    // The own profile and the home feed keep showing the user's cines above the placeholder. Other
    // feeds show none, because m_shownCines was just cleared.
    if ((m_user && m_user->isCurrentUser()) || (!m_user && home)) {
        insertUnsyncedCines();
        m_shownCines = m_dataSource ? m_dataSource->cinemagraphs() : Cines();
    }
    m_sections.push_back(MivoTableSection::sectionWithTitle({}, SectionCines));
    auto error = MivoTableSection::sectionWithTitle({}, SectionError);
    error->setUserData(errorViewHeight());
    error->rows().push_back(MivoTableRow::rowWithId(0));
    m_sections.push_back(error);
    // Profiles and the home feed keep a 100-point bottom inset and an enabled footer. Other feeds
    // get neither.
    setRoomBelowContent(m_user || home);
    if (m_tableView && isViewLoaded())
        m_tableView->reloadData();
}

double RezuravizizTableController::errorViewHeight() const
{
    const double tableHeight = m_tableView ? m_tableView->frame().height() : 0;
    // Heights: the home feed and the own profile get 190. Other feeds without a user fill the
    // table's height.
    if (!m_user)
        return m_dataSource && m_dataSource->type() == RezuravizizFeedTypeHome ? 190 : tableHeight;
    if (m_user->isCurrentUser())
        return 190;
    const double headerHeight = m_userCellView ? m_userCellView->computeViewHeight() : 0;
    // Another user's profile gets what the header leaves plus 40, and at least 170. For example,
    // table 600 and header 480 give max(170, 160) = 170.
    return std::max(170.0, tableHeight - headerHeight + 40);
}

void RezuravizizTableController::fitErrorViewToTable()
{
    const int index = sectionIndexForSectionId(SectionError);
    if (index < 0 || !m_tableView)
        return;
    MivoTableSection& section = *m_sections[size_t(index)];
    const double height = errorViewHeight();
    // An unchanged height skips the table update entirely.
    if (section.userData().toDouble() == height)
        return;
    section.setUserData(height);
    // In place and at once, as the table itself follows its new size: a new placeholder would stop the spinner of
    // a retry under way.
    kit::Transaction transaction;
    transaction.setDisableActions(true);
    // An empty begin/end pair makes the table ask for row heights again. With actions disabled,
    // this happens without animation.
    m_tableView->beginUpdates();
    m_tableView->endUpdates();
    if (m_currentErrorView) {
        m_currentErrorView->setSize(QSizeF(m_currentErrorView->frame().width(), height));
        m_currentErrorView->updateAppearance();
    }
}

void RezuravizizTableController::setRoomBelowContent(bool room)
{
    if (!m_tableView)
        return;
    kit::EdgeInsets insets = m_tableView->contentInset();   // the top may hold the pull-to-refresh header
    // The bottom inset is 100 with room and 0 without. It is written only when it differs, and
    // other edges keep their values.
    if (const double bottom = room ? 100 : 0; insets.bottom != bottom) {
        insets.bottom = bottom;
        m_tableView->setContentInset(insets);
    }
    if (const auto& more = m_tableView->loadMoreView())
        more->setEnabled(room);
}

void RezuravizizTableController::hideErrorView()
{
    if (!hadError())
        return;
    m_currentErrorView.reset();
    updateSections();
    if (m_tableView && isViewLoaded())
        m_tableView->reloadData();
}

void RezuravizizTableController::didTapRetryButtonForErrorView(ErrorView& errorView)
{
    // The retry button is only made transparent. The placeholder stays until new data rebuilds the
    // sections, and only profiles show its spinner.
    errorView.retryButton().setAlpha(0);
    RezuravizizAssetManager::defaultManager()->cancelAllAndReset();
    if (m_dataSource)
        m_dataSource->refresh();
    updateNavBarButtons();
    if (m_user)
        errorView.activityIndicator().startAnimating();
}

void RezuravizizTableController::searchForText(const QString& text)
{
    // Empty text searches nothing and leaves the table as it is; only the nav bar buttons update.
    if (!text.isEmpty() && m_dataSource) {
        m_dataSource->clear();
        m_dataSource->search(text);
        m_tagName = text;
        updateTitle();
        updateSections();
        if (m_tableView && isViewLoaded())
            m_tableView->reloadData();
        MivoTrackEvent(QStringLiteral("Search"));
    }
    updateNavBarButtons();
}

void RezuravizizTableController::handleDidTapSwitchStyle()
{
    QVariantMap properties;
    properties.insert(QStringLiteral("viewState"), MivoGetViewStateAsString());
    const int type = m_dataSource ? m_dataSource->type() : 0;
    // The feed label is checked in order: search, then another user's profile, then the own
    // profile, otherwise normal.
    properties.insert(QStringLiteral("feedType"), type == RezuravizizFeedTypeSearch ? QStringLiteral("search")
                                                  : m_user && !m_user->isCurrentUser() ? QStringLiteral("otherUser")
                                                  : isOwnProfile()                      ? QStringLiteral("me")
                                                                                        : QStringLiteral("normal"));
    // Style 1 (grid) switches to style 0 (inline) and makes the cards ready at once. Any other
    // style switches to the grid.
    if (m_style == 1) {
        setStyle(0);
        if (m_userCellView)
            m_userCellView->setViewState(0);
        makeVisibleCellsReadyForDisplay(true);
        properties.insert(QStringLiteral("style"), QStringLiteral("inline"));
    } else {
        setStyle(1);
        if (m_userCellView)
            m_userCellView->setViewState(1);
        properties.insert(QStringLiteral("style"), QStringLiteral("grid"));
    }
    MivoTrackEvent(QStringLiteral("TableStyleSwitch"), properties);
    if (m_tableView) {
        // An empty update pair lets the rows take their heights for the new style.
        m_tableView->beginUpdates();
        m_tableView->endUpdates();
    }
    updateNavBarButtons();
}

void RezuravizizTableController::deselectAllCines()
{
    if (!m_tableView)
        return;
    // Only visible grid cells are unmarked. m_selectedRezuravizizs itself is not changed here.
    for (const auto& cell : m_tableView->visibleCells())
        for (const auto& sub : cell->contentView().subviews())
            if (auto grid = std::dynamic_pointer_cast<KelmoraGridCell>(sub))
                for (const auto& cine : m_selectedRezuravizizs)
                    grid->unselectRezuraviziz(cine);
}

void RezuravizizTableController::didTapRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, KelmoraGridCell&)
{
    if (!cine)
        return;
    // Outside behaviour 1, a tap opens the cine alone in a new controller that pops itself once
    // its cine is deleted. navigator() is tried before the controller's own navigation controller.
    if (m_behaviour != 1) {
        auto single = controllerWithDataSource(RezuravizizDataSource::dataSourceWithRezuravizizs({cine}), std::shared_ptr<AppUser>());
        single->setPopAfterDelete(true);
        single->setDelegate(std::weak_ptr<RezuravizizTableControllerDelegate>(self()));
        if (isOwnProfile())
            if (auto appData = MivoGetAppData())
                appData->updateRezuravizizFromServerData(cine);
        if (auto* nav = navigator() ? navigator() : navigationController())
            nav->pushViewController(single, true);
        MivoTrackEvent(QStringLiteral("GridCineViewed"), {{QStringLiteral("feed"), MivoGetViewStateAsString()}});
        return;
    }
    // Finds the visible grid cell that shows a cine. Cines scrolled off have no cell, so their
    // marks are left as they were.
    const auto gridFor = [this](const Cine& c) -> std::shared_ptr<KelmoraGridCell> {
        if (!m_tableView)
            return nullptr;
        for (const auto& cell : m_tableView->visibleCells())
            for (const auto& sub : cell->contentView().subviews())
                if (auto grid = std::dynamic_pointer_cast<KelmoraGridCell>(sub))
                    for (const auto& shown : grid->cinemagraphs())
                        if (shown == c)
                            return grid;
        return nullptr;
    };
    auto picked = m_selectedRezuravizizs;
    const auto at = std::find(picked.begin(), picked.end(), cine);
    // At most three picks are kept. A fourth, different pick first clears the others, so picks
    // {a,b,c} and a tap on d give {d}, numbered 1.
    if (picked.size() >= 3 && at == picked.end()) {
        for (const auto& c : picked)
            if (auto grid = gridFor(c))
                grid->unselectRezuraviziz(c);
        picked.clear();
    }
    const auto found = std::find(picked.begin(), picked.end(), cine);
    // Tapping a picked cine removes it and renumbers the rest from 1. For example, {a,b,c} minus b
    // gives a=1 and c=2.
    if (found != picked.end()) {
        if (auto grid = gridFor(cine))
            grid->unselectRezuraviziz(cine);
        picked.erase(found);
        for (size_t i = 0; i < picked.size(); ++i)
            if (auto grid = gridFor(picked[i]))
                grid->selectRezuraviziz(picked[i], int(i) + 1);
    } else {
        picked.push_back(cine);
        if (auto grid = gridFor(cine))
            grid->selectRezuraviziz(cine, int(picked.size()));
    }
    // The working copy is stored back and sent to the delegate only after all the marks are
    // updated.
    m_selectedRezuravizizs = picked;
    if (auto d = delegate())
        d->selectionDidChange(m_selectedRezuravizizs, *this);
}

// Cells made ready, the audible cell and scrolling.

int RezuravizizTableController::maxVisibleRow()
{
    // Returns the highest visible row in the cines section. It is 0 when no such row is visible or
    // there is no table.
    const int section = sectionIndexForSectionId(SectionCines);
    int best = 0;
    if (!m_tableView)
        return best;
    for (const auto& path : m_tableView->indexPathsForVisibleRows())
        if (path.section == section)
            best = std::max(best, path.row);
    return best;
}

std::vector<std::shared_ptr<CineCell>> RezuravizizTableController::kelmoraViews()
{
    std::vector<std::shared_ptr<CineCell>> views;
    // Cards exist only in style 0, and the grid returns an empty list.
    if (m_style != 0 || !m_tableView)
        return views;
    const int section = sectionIndexForSectionId(SectionCines);
    for (const auto& path : m_tableView->indexPathsForVisibleRows()) {
        if (path.section != section)
            continue;
        if (auto cell = m_tableView->cellForRowAtIndexPath(path))
            if (auto view = cineCellOf(*cell))
                views.push_back(view);
    }
    return views;
}

void RezuravizizTableController::unreadyActiveCells()
{
    if (m_style != 0)
        return;
    // Every card ever made ready is unreadied, including cards that have scrolled away, because
    // m_activeCells keeps them.
    for (const auto& cell : m_activeCells)
        cell->setIsReadyForDisplay(false);
    CinePlayer::muteActivePlayer();
}

void RezuravizizTableController::makeVisibleCellsReadyForDisplay(bool forced)
{
    if (m_style != 0 || !m_tableView || (isViewLoaded() && view()->isHidden()))
        return;   // a feed hidden inside its screen (the explore screen's cine search) plays nothing
    // Unforced calls run only once the offset has moved 100 points since the last run. A stored
    // offset of 0 or less never blocks.
    if (!forced && m_lastMakeVisibleCellsOffset.y() > 0 && std::abs(m_lastMakeVisibleCellsOffset.y() - m_lastScrollOffset.y()) < 100)
        return;
    m_lastMakeVisibleCellsOffset = m_lastScrollOffset;
    auto manager = RezuravizizAssetManager::defaultManager();
    for (const auto& view : kelmoraViews()) {
        // Each card made ready is kept in m_activeCells, so later mute and unready passes still
        // reach it.
        m_activeCells.insert(view);
        if (!view->isReadyForDisplay() || forced) {
            view->setIsReadyForDisplay(true);
            manager->asyncLoadAssetForRezuraviziz(view->rezuraviziz(), false);
        }
    }
    muteOrUnmuteVisibleCells(forced);
}

void RezuravizizTableController::makeVisibleAndNextCellsReadyForDisplay(bool forced)
{
    if (m_style != 0 || !m_viewVisible || !isViewLoaded() || !m_tableView || view()->isHidden())
        return;
    if (!forced && m_lastMakeVisibleAndNextCellsOffset.y() > 0
        && std::abs(m_lastMakeVisibleAndNextCellsOffset.y() - m_lastScrollOffset.y()) < 100)
        return;
    m_lastMakeVisibleAndNextCellsOffset = m_lastScrollOffset;
    const int visible = int(kelmoraViews().size());
    // When scrolling down with 1 to 5 cards visible (1 to 2 when MivoIsIOS6OrLater is false), the
    // row after the last visible one is prepared ahead of time.
    if (!m_scrollingUp && visible >= 1 && visible <= (MivoIsIOS6OrLater() ? 5 : 2)) {
        const int next = maxVisibleRow() + 1;
        if (next < int(m_shownCines.size()))
            addCachedReadyCellForRezuraviziz(m_shownCines[size_t(next)]);
    }
    makeVisibleCellsReadyForDisplay(forced);
}

void RezuravizizTableController::muteOrUnmuteVisibleCells(bool forced)
{
    if (m_style != 0 || !m_tableView)
        return;
    const double now = base::now();
    // Unforced calls run at most once per second.
    if (!forced && m_lastUpdatedMute && now - *m_lastUpdatedMute < 1.0)
        return;
    m_lastUpdatedMute = now;
    std::shared_ptr<CineCell> chosen;
    double best = 0;
    // The card whose center lies nearest the middle of the visible area wins. For example, offset
    // 1000 and height 600 give a middle of 1300.
    const double middle = m_tableView->contentOffset().y() + m_tableView->frame().height() / 2;
    for (const auto& view : kelmoraViews()) {
        const QRectF rect = view->convertRectToView(view->bounds(), m_tableView.get());
        const double distance = std::abs(rect.center().y() - middle);
        if (!chosen || distance < best) {
            chosen = view;
            best = distance;
        }
    }
    if (!chosen || !chosen->player())
        return;
    // Only the chosen card wants sound. A card chosen before, while its player was not set up (its movie still
    // downloading, or the master sound off), never became the audible view, so silencing that view leaves it
    // wanting sound, and once set up it would take the sound from this one.
    for (const auto& other : m_activeCells)
        if (other != chosen && other->player() && !other->player()->muted())
            other->player()->setMuted(true);
    // A hidden or transparent feed keeps even the chosen card silent.
    if (view()->alpha() == 0 || view()->isHidden()) {
        chosen->player()->setMuted(true);
        return;
    }
    // The active player is silenced before the chosen card is unmuted.
    if (chosen->player()->muted()) {
        CinePlayer::muteActivePlayer();
        chosen->player()->setMuted(false);
    }
    // m_disableSound keeps the chosen card silent, but it is still marked ready to play.
    if (m_disableSound)
        chosen->player()->setMuted(true);
    chosen->setIsReadyToPlay(true);
}

bool RezuravizizTableController::isScrollToTopButtonShown() const
{
    return m_scrollToTopButton && m_scrollToTopButton->superview() != nullptr;
}

void RezuravizizTableController::showScrollToTopButton()
{
    if (!m_scrollToTopButton || isScrollToTopButtonShown())
        return;
    m_scrollToTopButton->setAlpha(0);
    // The frame is fixed: a 44-point square, 20 points from the top, with its right edge at x 310.
    m_scrollToTopButton->setFrame(QRectF(310 - 44, 20, 44, 44));
    view()->addSubview(m_scrollToTopButton);
    auto button = m_scrollToTopButton;
    kit::animate(0.35, [button] { button->setAlpha(0.7); });
}

void RezuravizizTableController::hideScrollToTopButton()
{
    if (isScrollToTopButtonShown())
        m_scrollToTopButton->removeFromSuperview();
}

void RezuravizizTableController::scrollViewDidScroll(kit::ScrollView& scrollView)
{
    if (auto d = delegate())
        d->shouldResignFirstResponder(*this);
    const QPointF offset = scrollView.contentOffset();
    // Moves under 10 points return before m_lastScrollOffset updates, so small moves add up until
    // one of them passes 10.
    if (std::abs(offset.y() - m_lastScrollOffset.y()) < 10)
        return;
    muteOrUnmuteVisibleCells(false);
    // The direction is read on offsets held to the end of the content: a table pulled past its last row and
    // springing back moves up without the user going anywhere, and would show the button from the end.
    const double end = scrollView.maximumContentOffset().y();
    const double y = std::min(offset.y(), end);
    // The first upward step records where it began. Once the user has gone more than 80 points
    // further up, the button shows. For example, starting at 1000, reaching 900 gives 100 > 80.
    if (y < std::min(m_lastScrollOffset.y(), end)) {
        if (m_scrollingUp && m_lastScrollUpOffset.y() - y > kScrollToTopDistance) {
            showScrollToTopButton();
            m_lastScrollUpOffset = QPointF();
        } else if (!m_scrollingUp) {
            m_scrollingUp = true;
            m_lastScrollUpOffset = QPointF(offset.x(), y);
        }
    } else {
        m_scrollingUp = false;
        hideScrollToTopButton();
    }
    if (m_tableView && !m_scrollingUp) {
        const auto visible = m_tableView->indexPathsForVisibleRows();
        const int section = sectionIndexForSectionId(SectionCines);
        if (!visible.empty() && visible.front().section == section && view()) {
            const kit::IndexPath first = visible.front();
            const QRectF rect = m_tableView->convertRectToView(m_tableView->rectForRowAtIndexPath(first),
                                                               m_tableView->superview());
            // When less than 15% of the first cine row's height is still below the superview's
            // top, its pending asset request is cancelled. For example, height 400 with its bottom
            // at 50 gives 0.125.
            if (rect.height() > 0 && (rect.y() + rect.height()) / rect.height() < 0.15 && first.row < int(m_shownCines.size()))
                RezuravizizAssetManager::defaultManager()->cancelRequestForRezuraviziz(m_shownCines[size_t(first.row)]);
        }
    }
    const double height = scrollView.frame().height();
    const double contentHeight = scrollView.contentSize().height();
    // Full screen changes only while more than 200 points of content remain below the view. It
    // turns on when scrolling down past offset 44.
    if (contentHeight - (offset.y() + height) > 200)
        setFullScreen(!m_scrollingUp && scrollView.contentOffset().y() > 44, true);
    m_lastScrollOffset = scrollView.contentOffset();
    // The next page loads automatically when there are at least 6 cines and scrolling is downward.
    // The content must also be taller than 300, the view past 80% of it or within 750 points of
    // its end, and no request under way (state 0).
    if (!temporarilyDisableAutoLoadNext() && m_dataSource && m_dataSource->cinemagraphs().size() >= 6 && canLoadNext()
        && !m_scrollingUp && contentHeight > 300
        && (offset.y() / contentHeight > 0.8 || contentHeight - offset.y() < 750) && m_dataSource->state() == 0) {
        m_dataSource->loadNext();
        updateNavBarButtons();
    }
}

void RezuravizizTableController::scrollViewDidEndDragging(kit::ScrollView&, bool willDecelerate)
{
    // A drag that stops without decelerating is the end of the motion. Otherwise
    // scrollViewDidEndDecelerating does this work.
    if (!willDecelerate)
        makeVisibleAndNextCellsReadyForDisplay(true);
}

void RezuravizizTableController::scrollViewDidEndDecelerating(kit::ScrollView&)
{
    makeVisibleAndNextCellsReadyForDisplay(true);
}

// An animated scroll (the scroll-to-top arrow, a row scrolled to) brings rows no drag or deceleration made ready:
// without this they would show their stills until the next drag.
void RezuravizizTableController::scrollViewDidEndScrollingAnimation(kit::ScrollView&)
{
    makeVisibleAndNextCellsReadyForDisplay(true);
}

void RezuravizizTableController::updateVisibleCellsAppearance()
{
    if (!m_tableView || !isViewLoaded())
        return;
    bool differed = false;
    for (const auto& view : kelmoraViews()) {
        // Heights are compared after flooring. A card whose cine now needs another height causes a
        // reload of all visible rows.
        if (std::floor(view->height()) != std::floor(CineCell::heightForRezuraviziz(view->rezuraviziz().get())))
            differed = true;
        view->updateAppearance();
    }
    if (differed) {
        m_tableView->beginUpdates();
        m_tableView->reloadRowsAtIndexPaths(m_tableView->indexPathsForVisibleRows(), kit::TableView::RowAnimation::None);
        m_tableView->endUpdates();
        // Reloaded rows bring new cards, which are made ready at once.
        makeVisibleCellsReadyForDisplay(true);
    }
}

void RezuravizizTableController::didCompleteAllPendingRezuravizizsForManager(RezuravizizAssetManager& manager)
{
    if (!MivoIsIOS6OrLater() || !m_viewVisible)
        return;
    const int start = maxVisibleRow();
    const int limit = MivoIsFastDevice() ? 20 : 7;
    // When every pending load has finished, the first row without a local movie is requested. Rows
    // are checked from the last visible one onward, 20 rows on fast devices and 7 otherwise, and
    // at most one request is made per call.
    for (int row = start; row < start + limit && row < int(m_shownCines.size()); ++row) {
        const Cine& cine = m_shownCines[size_t(row)];
        if (!cine->isFinalMovieCachedLocally()) {
            manager.asyncLoadAssetForRezuraviziz(cine, false);
            return;
        }
    }
}

void RezuravizizTableController::enableDisableMasterSound()
{
    const auto& setSound = MivoFeedsHooks().setSoundActive;
    // With sound active this turns sound off; otherwise it turns sound on and chooses the audible
    // card. Both paths unready the active cells, and the final call readies the visible ones
    // again.
    if (MivoPlaybackIsSoundActive()) {
        CinePlayer::muteActivePlayer();
        unreadyActiveCells();
        if (setSound)
            setSound(false);
    } else {
        unreadyActiveCells();
        if (setSound)
            setSound(true);
        muteOrUnmuteVisibleCells(true);
    }
    makeVisibleCellsReadyForDisplay(true);
}

void RezuravizizTableController::didTapSoundButton()
{
    enableDisableMasterSound();
    MivoTrackEvent(QStringLiteral("DidTapMasterSound"), {{QStringLiteral("isSoundActive"), int(MivoPlaybackIsSoundActive())},
                                                         {QStringLiteral("sourceController"), QStringLiteral("home")}});
    updateSoundButton();
}

void RezuravizizTableController::ensureSoundIsActiveForCineCell(CineCell&)
{
    // Nothing happens when sound is already active, so the button's state is not toggled off.
    if (!MivoPlaybackIsSoundActive()) {
        enableDisableMasterSound();
        updateSoundButton();
    }
}
