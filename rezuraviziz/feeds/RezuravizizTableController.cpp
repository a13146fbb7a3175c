/*
 * Shows one feed in a table, either as a list of full cards or, when m_style is 1, as a grid of
 * three cines per row, framed by optional sections: a found-friends banner, a profile header, a
 * loading row, an error placeholder and a filler. The data source's list is copied into
 * m_shownCines by updateSections, which also rebuilds m_sections; every table callback reads only
 * these two, so a change in the data source shows only after updateSections and a reload. List
 * cards built ahead are kept by cine id in m_rezuravizizIdToCachedCells, and every card handed out
 * is tracked in m_activeCells so it can be un-readied when the view goes away, the app enters the
 * background or the style changes. Delayed calls, button actions and delegate registrations hold
 * the controller weakly, so none of them keeps it alive; the destructor cancels and removes them.
 * The controller must be owned by a shared pointer before any method that calls self() runs, which
 * the factories ensure.
 */
#include "rezuraviziz/feeds/RezuravizizTableController.h"

#include "platform/kit/Animation.h"
#include "platform/kit/BarButtonItem.h"
#include "platform/kit/Button.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Label.h"
#include "platform/kit/LoadMoreView.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/PullToRefreshView.h"
#include "platform/services/ImageCache.h"
#include "platform/kit/TableViewCell.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/AppHost.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/feeds/PlaybackServices.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/NibCellFactory.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/FeedInfo.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <algorithm>
#include <cmath>

namespace {

// Marks the CineCell inside a table cell's content view, so cineCellOf can find it among the other
// subviews; the loading cell's own subviews use tags 2 and 3.
constexpr int cineCellTag = 1;

}

// The controller is put under a shared pointer before setDataSource runs, because that call
// registers it through self(). updateSections runs here before any view exists, so the table
// height counts as 0 until viewDidLoad rebuilds the sections.
std::shared_ptr<RezuravizizTableController> RezuravizizTableController::controllerWithDataSource(
    std::shared_ptr<RezuravizizDataSource> dataSource, std::shared_ptr<AppUser> user)
{
    auto controller = std::shared_ptr<RezuravizizTableController>(new RezuravizizTableController());
    controller->m_user = std::move(user);
    controller->setDataSource(std::move(dataSource));
    controller->updateDataSourceMetaData();
    controller->updateSections();
    controller->makeServiceBridge();
    if (controller->m_user) {
        // The profile header comes from the hook's factory if one is set, and from
        // ProfileHeaderView::make when there is no hook or the hook returns null.
        const auto& factory = MivoFeedsHooks().profileHeader;
        controller->m_userCellView = factory ? factory(controller->m_user) : nullptr;
        if (!controller->m_userCellView)
            controller->m_userCellView = ProfileHeaderView::make(controller->m_user);
        controller->m_userCellView->setHeaderDelegate(controller);
        controller->updateUserCellView();
    }
    return controller;
}

// The tag is set only after the inner factory has already published an empty tag, so the metadata
// is published again to carry it; no user is passed, so no profile header section is built.
std::shared_ptr<RezuravizizTableController> RezuravizizTableController::controllerWithDataSource(
    std::shared_ptr<RezuravizizDataSource> dataSource, const QString& tagName)
{
    auto controller = controllerWithDataSource(std::move(dataSource), std::shared_ptr<AppUser>());
    controller->m_tagName = tagName;
    controller->updateDataSourceMetaData();
    return controller;
}

namespace {

// Hands the own profile's settings button to the root screen, which presents the settings.
struct OwnProfileSettingsOpener final : RezuravizizTableControllerDelegate {
    // Does nothing when there is no app host or the host has no root navigation.
    void didTapSettingsForTableController(RezuravizizTableController&) override
    {
        const auto host = MivoGetAppHost();
        if (const auto root = host ? host->rootNavigation() : nullptr)
            root->didTapSettingsForTableController();
    }
};

}

// The single opener is static, so it outlives every own-profile controller whichever way
// setDelegate holds it. The settings button appears only for the current user's profile, as
// updateNavBarButtons checks isOwnProfile as well.
std::shared_ptr<RezuravizizTableController> RezuravizizTableController::controllerForOwnProfile(const std::shared_ptr<AppUser>& user)
{
    static const auto opener = std::make_shared<OwnProfileSettingsOpener>();
    auto controller = controllerWithDataSource(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeCreations, user), user);
    controller->setShowSettingsButton(true);
    controller->setDelegate(opener);
    return controller;
}

RezuravizizTableController::~RezuravizizTableController()
{
    // Pending delayed calls are cancelled first, so none of them can run during or after teardown.
    for (auto& call : m_delayedCalls)
        call.cancel();
    if (m_bridge)
        m_bridge->cancellAll();
    // Cards still handed out are un-readied, since nothing will reach them through this controller
    // afterwards.
    for (const auto& cell : m_activeCells)
        cell->setIsReadyForDisplay(false);
    if (auto appData = MivoGetAppData())
        appData->removeDelegate(this);
    if (m_user)
        m_user->removeDelegate(this);
    RezuravizizAssetManager::defaultManager()->removeDelegate(this);
    MivoRemoveAppDelegateListener(this);
    if (m_dataSource && m_dataSource->delegate().get() == this)
        m_dataSource->setDelegate({});
}

// Built once; inheriting the base class's outlets and binding "tableView" to m_tableView lets
// loading the nib fill in the table.
const kit::NibOwnerClass<RezuravizizTableController>& RezuravizizTableController::nibOwnerClass()
{
    static const kit::NibOwnerClass<RezuravizizTableController> table =
        kit::NibOwnerClass<RezuravizizTableController>(QStringLiteral("RezuravizizTableController"))
            .inherit(kit::ViewController::nibOwnerClass())
            .outlet(QStringLiteral("tableView"), &RezuravizizTableController::m_tableView);
    return table;
}

// Valid only while a shared pointer owns the controller; the factories create it that way.
std::shared_ptr<RezuravizizTableController> RezuravizizTableController::self()
{
    return std::static_pointer_cast<RezuravizizTableController>(shared_from_this());
}

kit::NavigationController* RezuravizizTableController::navigator() const
{
    // Held weakly, so this returns null once the navigation controller is gone.
    return static_cast<kit::NavigationController*>(m_navigator.lock().get());
}

void RezuravizizTableController::setNavigator(kit::NavigationController* navigator)
{
    m_navigator = navigator ? navigator->weak_from_this() : std::weak_ptr<kit::ViewController>();
}

// The previous source is released only if it still reports this controller as its delegate, so a
// source that another screen has since taken over keeps that screen as its delegate.
void RezuravizizTableController::setDataSource(std::shared_ptr<RezuravizizDataSource> dataSource)
{
    if (m_dataSource && m_dataSource->delegate().get() == this)
        m_dataSource->setDelegate({});
    m_dataSource = std::move(dataSource);
    if (m_dataSource)
        m_dataSource->setDelegate(std::weak_ptr<RezuravizizDataSourceDelegate>(self()));
}

// The callback runs only if the controller still exists when the timer fires. The handles are kept
// so viewWillDisappear and the destructor can cancel them, and finished ones are pruned on each
// call so the list does not grow with every delay.
void RezuravizizTableController::afterDelay(double seconds, std::function<void()> fn)
{
    std::weak_ptr<RezuravizizTableController> weak = self();
    // Drop the handles of calls that have run.
    std::erase_if(m_delayedCalls, [](const base::TimerHandle& h) { return !h.isActive(); });
    m_delayedCalls.push_back(base::after(seconds, [weak, fn = std::move(fn)] {
        if (weak.lock())
            fn();
    }));
}

void RezuravizizTableController::loadView()
{
    QString error;
    // If the nib fails to load, a warning is logged and a plain 320 by 436 view is used instead.
    if (!loadViewFromNib(QStringLiteral("RezuravizizTableController"), nibOwnerClass(), &error)) {
        qWarning("RezuravizizTableController: %s", qPrintable(error));
        setView(kit::View::make(QRectF(0, 0, 320, 436)));
    }
    // A nib without a table outlet gets a table made to the view's bounds.
    if (!m_tableView)
        m_tableView = kit::TableView::make(view()->bounds());
    // Whoever shows the feed sizes its view (a navigation bar taking its part, a bar below it): the table follows
    // that size, one point up, at every layout pass, and the error placeholder's row with it.
    std::weak_ptr<RezuravizizTableController> weak = self();
    setView(MivoMakeRootLaidOutBy(*view(), {m_tableView}, [weak] {
        if (auto screen = weak.lock(); screen && screen->m_tableView) {
            // For bounds (0, 0, 320, 436) the table's frame becomes (0, -1, 320, 436).
            screen->m_tableView->setFrame(screen->view()->bounds().translated(0, -1));
            screen->fitErrorViewToTable();
        }
    }));
}

void RezuravizizTableController::viewDidLoad()
{
    auto me = self();
    // Cards from any earlier view are forgotten, since their cells belonged to a table that no
    // longer exists.
    m_rezuravizizIdToCachedCells.clear();
    m_activeCells.clear();
    view()->setBackgroundColor(CineCell::innerBgColor());
    m_tableView->setBackgroundColor(CineCell::innerBgColor());
    m_tableView->setSeparatorStyle(kit::TableView::SeparatorStyle::None);
    // The top inset of -2 pulls the content up by two points; the bottom inset leaves 100 points
    // of room below the last row.
    m_tableView->setContentInset(kit::EdgeInsets{-2, 0, 100, 0});
    m_tableView->setDataSource(std::weak_ptr<kit::TableViewDataSource>(me));
    m_tableView->setDelegate(std::weak_ptr<kit::TableViewDelegate>(me));
    updateTitle();
    // Each registration is weak; the destructor removes all four.
    if (auto appData = MivoGetAppData())
        appData->addDelegate(std::weak_ptr<AppDataDelegate>(me));
    if (m_user)
        m_user->addDelegate(std::weak_ptr<AppUserDelegate>(me));
    RezuravizizAssetManager::defaultManager()->addDelegate(std::weak_ptr<RezuravizizAssetManagerDelegate>(me));
    MivoAddAppDelegateListener(std::weak_ptr<AppDelegateListener>(me));

    m_scrollToTopButton = kit::Button::make(QRectF(0, 0, 44, 44));
    // Black at an alpha of 178 out of 255, about 70 percent opaque, on a 44-point square.
    m_scrollToTopButton->setBackgroundColor(QColor(0, 0, 0, 178));
    m_scrollToTopButton->setCornerRadius(4);
    m_scrollToTopButton->setShadowColor(Qt::black);
    m_scrollToTopButton->setShadowOffset(QPointF(1, 1));
    m_scrollToTopButton->setShadowOpacity(0.7);
    m_scrollToTopButton->setImage(MivoImageNamedWithColor(QStringLiteral("arrow_up.png"), Qt::white));
    std::weak_ptr<RezuravizizTableController> weak = me;
    m_scrollToTopButton->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
        if (auto self = weak.lock())
            self->didTapScrollToTop();
    });

    // Pull to refresh is added only to fetched feeds; a local list has nothing to refetch.
    if (m_dataSource && m_dataSource->type() != RezuravizizFeedTypeLocal) {
        auto pull = kit::PullToRefreshView::make();
        pull->setArrowImage(kit::Image::named(QStringLiteral("grayArrow")));
        pull->setTextColor(MivoGetDarkGreyColor());
        pull->addAction(kit::ControlEvent::ValueChanged, [weak](kit::Control&) {
            if (auto self = weak.lock())
                self->pullToRefresh();
        });
        m_tableView->setPullToRefreshView(pull);
    }
    // Load more is added only where canLoadNext allows it, which excludes local and featured
    // feeds.
    if (canLoadNext()) {
        auto more = kit::LoadMoreView::make();
        more->addAction(kit::ControlEvent::ValueChanged, [weak](kit::Control&) {
            if (auto self = weak.lock())
                self->loadMore();
        });
        m_tableView->setLoadMoreView(more);
    }
    m_lastScrollOffset = QPointF();
    // With the table now sized, the sections are rebuilt so the filler height uses the real table
    // height instead of 0.
    updateSections();
    m_tableView->reloadData();
    updateNavBarButtons();
}

void RezuravizizTableController::viewWillAppear(bool)
{
    updateTitle();
    updateVisibleCellsAppearance();
    // The first navigation controller seen is kept as the navigator; later appearances do not
    // replace it.
    if (!navigator())
        setNavigator(navigationController());
    if (auto nav = navigationController())
        nav->setNavigationBarHidden(false);
    // On the user's own profile, the confirmation type is set once friends have been found and the
    // shorts intro has been shown, then the table is rebuilt.
    if (isOwnProfile()) {
        const auto state = MivoGetInterfaceState();
        if (state && !state->cachedFoundFriends().empty() && state->didShowShortsIntro()) {
            m_confirmationViewType = 1;
            updateSections();
            if (m_tableView)
                m_tableView->reloadData();
        }
    }
    if (m_userCellView)
        m_userCellView->updateAppearance();
    navigationItem().setBackBarButtonItem(kit::BarButtonItem::make(QStringLiteral("H"), kit::BarButtonItem::Style::Bordered));
}

void RezuravizizTableController::viewDidAppear(bool)
{
    if (auto host = MivoGetAppHost())
        host->setTabBarIsFullScreen(true);
    // Marking the view visible enables cleanupOnDisappear, and clearing the scroll direction lets
    // the next cards be prepared ahead.
    m_viewVisible = true;
    m_scrollingUp = false;
    makeVisibleAndNextCellsReadyForDisplay(true);
    updateNavBarButtons();
    // The app-wide feed metadata is published again so that it describes the feed now on screen,
    // not the last one shown.
    updateDataSourceMetaData();
}

void RezuravizizTableController::viewWillDisappear(bool)
{
    // Full screen is left without animation before the view goes.
    setFullScreen(false, false);
    cleanupOnDisappear();
    // Leaving the creations feed asks the app data to sync the user's cines if needed.
    if (m_dataSource && m_dataSource->type() == RezuravizizFeedTypeCreations)
        if (auto appData = MivoGetAppData())
            appData->syncRezuravizizsIfNecessary();
    // Asset loads, image prefetches and delayed calls are all stopped, since their results would
    // land on a view that is no longer shown.
    RezuravizizAssetManager::defaultManager()->cancelAllAndReset();
    services::ImageCache::shared().cancelPrefetching();
    for (auto& call : m_delayedCalls)
        call.cancel();
    m_delayedCalls.clear();
}

void RezuravizizTableController::viewDidDisappear(bool)
{
    if (auto host = MivoGetAppHost())
        host->setTabBarIsFullScreen(false);
    // Both flags reset only once the view is fully gone.
    m_pushingController = false;
    m_viewVisible = false;
}

void RezuravizizTableController::applicationDidBecomeActive()
{
    m_didFindFriends = false;
    // Playback state and cards are refreshed only if the view was on screen and loaded when the
    // app left the foreground.
    if (m_viewVisible && isViewLoaded()) {
        updateSoundButton();
        makeVisibleAndNextCellsReadyForDisplay(true);
    }
}

// Tears down the cards like a disappearance but leaves delayed calls, asset loads and prefetches
// alone.
void RezuravizizTableController::applicationDidEnterBackground()
{
    setFullScreen(false, false);
    cleanupOnDisappear();
}

void RezuravizizTableController::cleanupOnDisappear()
{
    // Does nothing unless the view is marked visible, that is between viewDidAppear and
    // viewDidDisappear.
    if (!m_viewVisible)
        return;
    // Cards are un-readied before the sets are cleared, since afterwards nothing could reach them.
    unreadyActiveCells();
    m_rezuravizizIdToCachedCells.clear();
    m_activeCells.clear();
    if (auto d = delegate())
        d->shouldResignFirstResponder(*this);
}

bool RezuravizizTableController::isSignedIn() const
{
    const auto current = MivoGetCurrentUser();
    // Signed in means a current user exists and is authorized.
    return current && current->isAuthorizedWithKelmora();
}

bool RezuravizizTableController::isOwnProfile() const
{
    return m_user && m_user->isCurrentUser();
}

int RezuravizizTableController::sectionIndexForSectionId(int sectionId) const
{
    // A linear search through the sections; returns -1 when no section has that id.
    for (size_t i = 0; i < m_sections.size(); ++i)
        if (m_sections[i]->objId() == sectionId)
            return int(i);
    return -1;
}

// Splits the shown cines into rows of three, with a shorter last row: seven cines give rows of 3,
// 3 and 1. It is rebuilt on every call.
std::vector<RezuravizizTableController::Cines> RezuravizizTableController::gridRows() const
{
    std::vector<Cines> rows;
    for (size_t i = 0; i < m_shownCines.size(); i += 3)
        rows.emplace_back(m_shownCines.begin() + long(i), m_shownCines.begin() + long(std::min(i + 3, m_shownCines.size())));
    return rows;
}

// Sections are rebuilt in a fixed order: the found-friends banner, the profile header, the cines,
// the loading row and the filler. The cines section has no rows of its own; numberOfRowsInSection
// counts them from m_shownCines.
void RezuravizizTableController::updateSections()
{
    setRoomBelowContent(true);
    m_sections.clear();
    m_shownCines = m_dataSource ? m_dataSource->cinemagraphs() : Cines();
    if (m_confirmationViewState == 1) {
        auto banner = MivoTableSection::sectionWithTitle({}, SectionFoundFriends);
        banner->rows().push_back(MivoTableRow::rowWithId(3));
        m_sections.push_back(banner);
    }
    if (m_user) {
        if (m_userCellView)
            m_userCellView->setHadError(false);
        auto header = MivoTableSection::sectionWithTitle({}, SectionHeader);
        header->rows().push_back(MivoTableRow::rowWithId(1));
        m_sections.push_back(header);
    }
    m_sections.push_back(MivoTableSection::sectionWithTitle({}, SectionCines));
    const double tableHeight = m_tableView ? m_tableView->frame().height() : 0;
    double cinesHeight = 0;
    // The content height is estimated at 104 points per grid row. In list style, only for
    // profiles, card heights are added up until they reach the table height, which is enough to
    // tell whether a filler is needed.
    if (m_style == 1) {
        cinesHeight = 104.0 * double(gridRows().size());
    } else if (m_user) {
        for (const auto& cine : m_shownCines) {
            if (cinesHeight >= tableHeight)
                break;
            cinesHeight += CineCell::heightForRezuraviziz(cine.get());
        }
    }
    // The loading row appears only on profile feeds, and only while the data source's state is not
    // 0.
    if (m_user && m_dataSource && m_dataSource->state() != 0) {
        auto loading = MivoTableSection::sectionWithTitle({}, SectionLoading);
        loading->rows().push_back(MivoTableRow::rowWithId(2));
        m_sections.push_back(loading);
    }
    // The filler takes up the rest of a short profile feed. With a 436-point table and a single
    // 320-point card, it gets 116 points, stored in its user data for the height callback.
    if (m_user && tableHeight > cinesHeight) {
        auto filler = MivoTableSection::sectionWithTitle({}, SectionFiller);
        filler->setUserData(tableHeight - cinesHeight);
        filler->rows().push_back(MivoTableRow::rowWithId(0));
        m_sections.push_back(filler);
    }
}

int RezuravizizTableController::numberOfSectionsInTableView(kit::TableView&) { return int(m_sections.size()); }

int RezuravizizTableController::numberOfRowsInSection(kit::TableView&, int section)
{
    // Any section index out of range has no rows.
    if (section < 0 || section >= int(m_sections.size()))
        return 0;
    if (m_sections[size_t(section)]->objId() == SectionCines)
        return m_style == 1 ? int(gridRows().size()) : int(m_shownCines.size());
    return int(m_sections[size_t(section)]->rows().size());
}

std::optional<double> RezuravizizTableController::heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    // Any section index out of range is given a height of 0.
    if (path.section < 0 || path.section >= int(m_sections.size()))
        return 0.0;
    const auto& section = m_sections[size_t(path.section)];
    switch (section->objId()) {
    case SectionFoundFriends: {
        const auto& row = section->rows().at(size_t(path.row));
        const auto& height = MivoFeedsHooks().newFriendsRowHeight;
        // Only row id 3 has a height, and only when the hook is set; the height is computed from
        // the found friends.
        return row && row->objId() == 3 && height ? height(m_foundFriends) : 0.0;
    }
    case SectionHeader:
        return m_userCellView ? m_userCellView->computeViewHeight() : 0.0;
    case SectionLoading:
        return 44.0;
    case SectionFiller:
    case SectionError:
        // Filler and error rows keep their height in the section's user data, set when the section
        // was built.
        return section->userData().toDouble();
    case SectionCines: {
        if (m_style == 1) {
            const int rows = int(gridRows().size());
            // The grid cell's height depends on whether the row is first or last. The last row
            // gets 20 more points, and 25 beyond that while the content is shorter than the view.
            double h = KelmoraGridCell::heightForCell(path.row == 0, path.row == rows - 1);
            if (path.row == rows - 1) {
                h += 20;
                if (table.contentSize().height() < view()->frame().height())
                    h += 25;
            }
            return h;
        }
        if (path.row < 0 || path.row >= int(m_shownCines.size()))
            return 0.0;
        return double(CineCell::heightForRezuraviziz(m_shownCines[size_t(path.row)].get()));
    }
    default:
        return 0.0;
    }
}

std::shared_ptr<CineCell> RezuravizizTableController::cineCellOf(const kit::TableViewCell& cell)
{
    // Only direct subviews of the content view are searched, and a view is taken only if it has
    // the tag and is a CineCell; otherwise returns null.
    for (const auto& sub : cell.contentView().subviews())
        if (sub->tag() == cineCellTag)
            if (auto cineCell = std::dynamic_pointer_cast<CineCell>(sub))
                return cineCell;
    return nullptr;
}

// Every card handed out is recorded as active, so it can be un-readied on cleanup or when the
// style changes.
std::shared_ptr<kit::TableViewCell> RezuravizizTableController::createOrReuseKelmoraCell(const Cine& cine)
{
    auto cell = NibCellFactory::createOrReuseCellForTable<CineCell>(*m_tableView);
    cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
    cell->setBackgroundColor(CineCell::innerBgColor());
    if (auto view = cineCellOf(*cell)) {
        m_activeCells.insert(view);
        refreshCard(*view, cine);
    }
    return cell;
}

// Binding a card to the cine it already shows changes nothing, yet the cine may have changed since the card was
// last filled (liked on its own page while this feed showed a grid, or in another feed): fill it again.
void RezuravizizTableController::refreshCard(CineCell& view, const Cine& cine)
{
    if (view.rezuraviziz() == cine)
        view.updateAppearance();
    else
        view.updateDataAndRelayout(cine);
}

// A card built ahead is kept by its cine's id but serves only that very object: a refresh brings new objects for
// the same ids, and a card still bound to an old one would show, and act on, a cine the feed no longer holds.
bool RezuravizizTableController::isCellBoundTo(const std::shared_ptr<kit::TableViewCell>& cell, const Cine& cine)
{
    const auto view = cell ? cineCellOf(*cell) : nullptr;
    return view && view->rezuraviziz() == cine;
}

// Returns early for a null cine or when a card bound to this very object is already cached.
// Otherwise the new card replaces any entry kept for an older object with the same id.
void RezuravizizTableController::addCachedReadyCellForRezuraviziz(const Cine& cine)
{
    if (!cine || isCellBoundTo(m_rezuravizizIdToCachedCells.value(cine->objectId()), cine))
        return;
    auto cell = createOrReuseKelmoraCell(cine);
    if (auto view = cineCellOf(*cell))
        view->setIsReadyForDisplay(true);
    m_rezuravizizIdToCachedCells.insert(cine->objectId(), cell);
}

std::shared_ptr<kit::TableViewCell> RezuravizizTableController::extractCachedReadyCellForRezuraviziz(const Cine& cine)
{
    if (!cine)
        return nullptr;
    // take removes the entry in every case, so a card bound to an older object is discarded, not
    // left for later.
    auto cell = m_rezuravizizIdToCachedCells.take(cine->objectId());
    return isCellBoundTo(cell, cine) ? cell : nullptr;
}

std::shared_ptr<kit::TableViewCell> RezuravizizTableController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    const int sectionId = m_sections.at(size_t(path.section))->objId();
    // In grid style each row is a KelmoraGridCell filled with up to three cines; selected cines
    // are numbered from 1 by their order in m_selectedRezuravizizs.
    if (sectionId == SectionCines && m_style == 1) {
        const auto rows = gridRows();
        auto cell = NibCellFactory::createOrReuseCellForTable<KelmoraGridCell>(table);
        cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
        for (const auto& sub : cell->contentView().subviews()) {
            auto grid = std::dynamic_pointer_cast<KelmoraGridCell>(sub);
            if (!grid)
                continue;
            grid->setIsFirstCell(path.row == 0);
            grid->setIsLastCell(path.row == int(rows.size()) - 1);
            grid->setCinemagraphs(rows.at(size_t(path.row)));
            grid->setDelegate(std::weak_ptr<KelmoraGridCellDelegate>(self()));
            for (size_t i = 0; i < m_selectedRezuravizizs.size(); ++i)
                grid->selectRezuraviziz(m_selectedRezuravizizs[i], int(i) + 1);
        }
        // The thumbnails of the next four grid rows come ahead of the finger, unless it moves back up.
        QList<QUrl> ahead;
        // Thumbnails are prefetched for up to four rows below this one: for row 2 of 10, rows 3 to
        // 6. Nothing is queued while scrolling up.
        for (int next = path.row + 1; next <= path.row + 4 && next < int(rows.size()) && !m_scrollingUp; ++next) {
            for (const auto& cine : rows.at(size_t(next)))
                if (cine && !cine->thumbUrl().isEmpty())
                    ahead.append(QUrl(cine->thumbUrl()));
        }
        if (!ahead.isEmpty())
            services::ImageCache::shared().prefetchURLs(ahead);
        return cell;
    }
    if (sectionId == SectionCines) {
        const Cine& cine = m_shownCines.at(size_t(path.row));
        // A card built ahead is used if it is still bound to this object, and is refreshed in case
        // the cine changed; otherwise a cell is made or reused.
        auto cell = extractCachedReadyCellForRezuraviziz(cine);
        if (!cell)
            cell = createOrReuseKelmoraCell(cine);
        else if (auto built = cineCellOf(*cell))
            refreshCard(*built, cine);
        if (auto view = cineCellOf(*cell)) {
            // The card's height comes from the same calculation the table used for the row, so the
            // two agree.
            view->setHeight(float(*heightForRowAtIndexPath(table, path)));
            m_activeCells.insert(view);
            view->setDelegate(std::weak_ptr<CineCellDelegate>(self()));
            view->setHideTimestamp(m_hideTimestamps);
        }
        auto manager = RezuravizizAssetManager::defaultManager();
        // The asset for this cine is loaded. While scrolling down, the next cine's asset is also
        // loaded if its movie is not cached, and on fast devices its movie info is recached too.
        manager->asyncLoadAssetForRezuraviziz(cine, false);
        const bool loadsMovieInfo = MivoIsFastDevice() && MivoIsIOS6OrLater();
        if (loadsMovieInfo)
            Rezuraviziz::recacheFinalMovieInfoAsync(cine);
        if (!m_scrollingUp && path.row + 1 < int(m_shownCines.size())) {
            const Cine& next = m_shownCines[size_t(path.row + 1)];
            if (!next->isFinalMovieCachedLocally())
                manager->asyncLoadAssetForRezuraviziz(next, false);
            if (loadsMovieInfo && next->finalMovieCachedAnchorFrame().isNull())
                Rezuraviziz::recacheFinalMovieInfoAsync(next);
        }
        return cell;
    }
    if (sectionId == SectionFoundFriends)
        return foundFriendsCell();
    if (sectionId == SectionHeader) {
        auto cell = table.dequeueReusableCellWithIdentifier(QStringLiteral("UserCellViewIdentitifer"));
        if (!cell) {
            cell = kit::TableViewCell::make(kit::TableViewCell::Style::Default, QStringLiteral("UserCellViewIdentitifer"));
            cell->setBackgroundColor(Qt::transparent);
            cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
        }
        // A single header view is shared; it is moved into whichever cell shows it now, placed at
        // the cell's origin with its size unchanged.
        if (m_userCellView && m_userCellView->headerView().superview() != &cell->contentView()) {
            kit::View& header = m_userCellView->headerView();
            header.removeFromSuperview();
            cell->contentView().addSubview(header.shared_from_this());
            header.setFrame(QRectF(QPointF(), header.frame().size()));
        }
        return cell;
    }
    if (sectionId == SectionLoading) {
        auto cell = table.dequeueReusableCellWithIdentifier(QStringLiteral("LoadingCell"));
        // The label and spinner are built only when a new loading cell is made; reused cells
        // already carry them under tags 2 and 3.
        if (!cell) {
            cell = kit::TableViewCell::make(kit::TableViewCell::Style::Default, QStringLiteral("LoadingCell"));
            cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
            auto label = kit::Label::make(QRectF(0, 0, view()->frame().width(), 44));
            label->setTag(2);
            label->setText(QStringLiteral("Loading cines..."));
            label->setFont(MivoGetMediumFont(15));
            label->setTextColor(MivoGetGreyColor());
            label->setTextAlignment(kit::TextAlignment::Center);
            const QSizeF fitted = label->sizeThatFits(QSizeF(200, 44));
            // The label is sized to its text, with the fit measured against a width of at most 200
            // points, and rounded up to a whole point.
            label->setFrame(QRectF(0, 0, std::ceil(fitted.width()), 44));
            cell->contentView().addSubview(label);
            auto spinner = kit::ActivityIndicatorView::make(kit::ActivityIndicatorView::Style::Gray);
            spinner->setTag(3);
            spinner->startAnimating();
            cell->contentView().addSubview(spinner);
        }
        kit::View* label = nullptr;
        kit::View* spinner = nullptr;
        for (const auto& sub : cell->contentView().subviews()) {
            if (sub->tag() == 2)
                label = sub.get();
            else if (sub->tag() == 3)
                spinner = sub.get();
        }
        if (label && spinner) {
            const double width = view()->frame().width();
            // The label and spinner, with a 10-point gap between them, are centred together. In a
            // 320-point view with a 120-point label and a 20-point spinner, left is 160 - 75 = 85,
            // and the spinner starts at 215, centred on y = 22.
            const double left = width / 2 - (spinner->frame().width() + label->frame().width() + 10) / 2;
            label->setFrame(QRectF(left, 0, label->frame().width(), 44));
            spinner->setFrame(QRectF(label->frame().right() + 10, 22 - spinner->frame().height() / 2,
                                     spinner->frame().width(), spinner->frame().height()));
        }
        cell->setBackgroundColor(Qt::transparent);
        return cell;
    }
    if (sectionId == SectionError) {
        // A fresh cell and error view are made each time; the view is kept in m_currentErrorView
        // so the nav bar update and the layout pass can reach it.
        auto cell = kit::TableViewCell::make();
        cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
        const double height = m_sections.at(size_t(path.section))->userData().toDouble();
        m_currentErrorView = ErrorView::loadFromNibWithHeight(float(height));
        m_currentErrorView->setDelegate(std::weak_ptr<ErrorViewDelegate>(self()));
        // Retry is shown only while the data source's state is 0.
        m_currentErrorView->retryButton().setAlpha((m_dataSource && m_dataSource->state() == 0) ? 1 : 0);
        cell->contentView().addSubview(m_currentErrorView);
        return cell;
    }
    // Any other section gets a blank transparent cell; its height comes from
    // heightForRowAtIndexPath.
    auto filler = kit::TableViewCell::make();
    filler->setBackgroundColor(Qt::transparent);
    filler->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
    return filler;
}

void RezuravizizTableController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    // The row is deselected with animation on every tap; only the found-friends row acts on it.
    table.deselectRowAtIndexPath(path, true);
    if (path.section >= 0 && path.section < int(m_sections.size()) && m_sections[size_t(path.section)]->objId() == SectionFoundFriends)
        openFoundFriends();
}

void RezuravizizTableController::didChangeForAppUser(AppUser&)
{
    if (isViewLoaded())
        updateTitle();
}

void RezuravizizTableController::didUpdateFromServerForAppUser(AppUser& user)
{
    // An update from the server retitles the screen the same way as a local change.
    didChangeForAppUser(user);
}

void RezuravizizTableController::updateTitle()
{
    const QString text = currentTitle();
    setTitle(text.isEmpty() ? QString() : text);
    navigationItem().setBackBarButtonItem(kit::BarButtonItem::make(QStringLiteral("H"), kit::BarButtonItem::Style::Bordered));
}

// The first matching rule wins: import mode, signed out, a tag, a profile, a tagged feed with a
// user, the fixed feed types, a place, a local list and finally explore; otherwise the title is
// empty.
QString RezuravizizTableController::currentTitle() const
{
    if (m_behaviour == 1)
        return QStringLiteral("IMPORT CINES");
    if (!isSignedIn())
        return QStringLiteral("Kelmora");
    if (!m_tagName.isEmpty())
        return m_tagName;
    if (m_user)
        return m_user->isCurrentUser() ? QStringLiteral("You") : m_user->name();
    // The type is 0 only when there is no data source, so the branches that test for a nonzero
    // type below can dereference m_dataSource.
    const int type = m_dataSource ? m_dataSource->type() : 0;
    if (type == RezuravizizFeedTypeTagged && m_dataSource->user())
        return QStringLiteral("Cines with %1").arg(m_dataSource->user()->name());
    switch (type) {
    case RezuravizizFeedTypeInspire:
        return MivoGetLocalizedText(264);
    case RezuravizizFeedTypeNewAndNoteworthy:
        return MivoGetLocalizedText(263);
    case RezuravizizFeedTypeStumble:
        return MivoGetLocalizedText(265);
    case RezuravizizFeedTypeHome:
        return QStringLiteral("Home");
    case RezuravizizFeedTypeEntertainment:
        return QStringLiteral("Entertainment");
    default:
        break;
    }
    if (type == RezuravizizFeedTypeAroundCine && m_dataSource->rezuraviziz() && m_dataSource->rezuraviziz()->place()) {
        const auto& place = m_dataSource->rezuraviziz()->place();
        // A place without a venue name is shown as "city, country".
        return place->venueName().isEmpty() ? QStringLiteral("%1, %2").arg(place->city(), place->country()) : place->venueName();
    }
    if (type == RezuravizizFeedTypeLocal && m_dataSource) {
        const auto& cines = m_dataSource->cinemagraphs();
        // A local list holding exactly one cine takes that cine's name as the title.
        return cines.size() == 1 ? cines.front()->name() : QStringLiteral("Liked cines");
    }
    if (type == RezuravizizFeedTypeExplore && m_dataSource->feedInfo())
        return m_dataSource->feedInfo()->feedDisplayName();
    return {};
}

bool RezuravizizTableController::canLoadNext() const
{
    const int type = m_dataSource ? m_dataSource->type() : 0;
    // Local and featured feeds never load further pages.
    return type != RezuravizizFeedTypeLocal && type != RezuravizizFeedTypeFeatured;
}

void RezuravizizTableController::pauseAutoLoadNext(double seconds)
{
    // The last pause set ends the loading by itself, whether longer or shorter than one still running: an
    // 8-second pause is cut short by the 1-second one of a navigation update made after it. An end set before a
    // pause began never ends it: at the end of a finished list every load leaves such ends behind, and each would
    // let the next throw ask for the same empty page again at once, more often with every load.
    m_autoLoadPauseEnd = base::now() + seconds;
}

bool RezuravizizTableController::temporarilyDisableAutoLoadNext() const
{
    // Auto-loading stays paused until the end time set by the last pause.
    return base::now() < m_autoLoadPauseEnd;
}

// Pauses auto-loading for eight seconds.
void RezuravizizTableController::disableAutoLoadNext() { pauseAutoLoadNext(8.0); }

void RezuravizizTableController::setShowDoneButton(bool show)
{
    m_showDoneButton = show;
    updateNavBarButtons();
}

void RezuravizizTableController::setDoneAction(std::function<void()> action)
{
    // Setting an action also shows the done button.
    m_doneAction = std::move(action);
    setShowDoneButton(true);
}

void RezuravizizTableController::updateNavBarButtons()
{
    // Retry is hidden while the bar is rebuilt; it is shown again below unless the screen is in
    // import mode.
    if (m_currentErrorView)
        m_currentErrorView->retryButton().setAlpha(0);
    // Each nav bar update pauses auto-loading for one second.
    pauseAutoLoadNext(1.0);
    auto& item = navigationItem();
    std::weak_ptr<RezuravizizTableController> weak = self();
    // Both helpers wrap an action in a closure that holds the controller weakly, so the bar
    // buttons do nothing once it is gone.
    const auto call = [weak](void (RezuravizizTableController::*fn)()) {
        return [weak, fn] {
            if (auto s = weak.lock())
                (s.get()->*fn)();
        };
    };
    const auto tellDelegate = [weak](void (RezuravizizTableControllerDelegate::*fn)(RezuravizizTableController&)) {
        return [weak, fn] {
            auto s = weak.lock();
            if (auto d = s ? s->delegate() : nullptr)
                (d.get()->*fn)(*s);
        };
    };
    // In import mode, Cancel and Next both go to the delegate; Next reports itself as the done
    // button.
    if (m_behaviour == 1) {
        item.setLeftBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(
            QStringLiteral("Cancel"), false, tellDelegate(&RezuravizizTableControllerDelegate::rezuravizizTableControllerDidTapCancelButton)));
        item.setRightBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(
            QStringLiteral("Next"), true, tellDelegate(&RezuravizizTableControllerDelegate::rezuravizizTableControllerDidTapDoneButton)));
        updateLoadingIndicator();
        return;
    }
    if (m_currentErrorView)
        m_currentErrorView->retryButton().setAlpha((m_dataSource && m_dataSource->state() == 0) ? 1 : 0);
    updateLoadingIndicator();
    // The sound button is shown only at the root of navigation, or when there is no navigation
    // controller.
    if (!navigationController() || navigationController()->viewControllers().size() <= 1)
        updateSoundButton();
    if (!isSignedIn())
        return;
    // The icon shows the style a tap switches to: the list icon in grid style.
    const QString switchImage = m_style == 1 ? QStringLiteral("ToolbarAssets/BtnViewList.png") : QStringLiteral("ToolbarAssets/BtnViewGrid.png");
    // The done button tells the delegate first, then runs m_doneAction if one is set.
    const auto doneItem = [weak] {
        return MivoCreateOrangeBarButtonItem(MivoGetLocalizedText(61), false, [weak] {
            auto s = weak.lock();
            if (!s)
                return;
            if (auto d = s->delegate())
                d->rezuravizizTableControllerDidTapDoneButton(*s);
            if (s->m_doneAction)
                s->m_doneAction();
        });
    };
    if (m_showDoneButton)
        item.setRightBarButtonItem(doneItem());
    // On another user's profile, block takes the right slot; a done button already placed there
    // moves to the left slot.
    if (m_user && !m_user->isCurrentUser()) {
        item.setRightBarButtonItem(MivoCreateImageBarButtonItem(kit::Image::named(QStringLiteral("ToolbarAssets/BtnBlock.png")),
                                                                call(&RezuravizizTableController::handleDidTapBlockUserButton)));
        // A profile shown over everything (a link or a notification opened it) keeps its way back on the left.
        if (m_showDoneButton)
            item.setLeftBarButtonItem(doneItem());
        return;
    }
    // On the user's own profile, settings and add-friends replace whatever is in both slots,
    // including sound and done.
    if (isOwnProfile() && m_showSettingsButton) {
        item.setLeftBarButtonItem(MivoCreateImageBarButtonItem(
            kit::Image::named(QStringLiteral("ToolbarAssets/BtnSettings.png")),
            tellDelegate(&RezuravizizTableControllerDelegate::didTapSettingsForTableController)));
        item.setRightBarButtonItem(MivoCreateImageBarButtonItem(kit::Image::named(QStringLiteral("ToolbarAssets/btn_addfriends.png")), [weak] {
            auto s = weak.lock();
            const auto& factory = MivoFeedsHooks().findFriendsScreen;
            if (s && factory)
                if (auto screen = factory()) {
                    screen->setTitle(QStringLiteral("Find & Invite Friends"));
                    if (auto nav = s->navigationController())
                        nav->pushViewController(screen, true);
                }
        }));
        return;
    }
    const int type = m_dataSource ? m_dataSource->type() : 0;
    // A local list can switch style only when it holds more than one cine.
    const bool switchable = (type == RezuravizizFeedTypeLocal && m_dataSource->cinemagraphs().size() > 1)
                            || type == RezuravizizFeedTypeAroundCine || type == RezuravizizFeedTypeSearch
                            || type == RezuravizizFeedTypeLikes || type == RezuravizizFeedTypeExplore;
    if (switchable)
        item.setRightBarButtonItem(MivoCreateImageBarButtonItem(kit::Image::named(switchImage),
                                                                call(&RezuravizizTableController::handleDidTapSwitchStyle)));
}

void RezuravizizTableController::updateSoundButton()
{
    if (!m_showSoundButton)
        return;
    std::weak_ptr<RezuravizizTableController> weak = self();
    const bool on = MivoPlaybackIsSoundActive();
    // The sound button takes the left slot, so left items set after it in updateNavBarButtons
    // replace it.
    navigationItem().setLeftBarButtonItem(MivoCreateImageBarButtonItem(
        kit::Image::named(on ? QStringLiteral("ToolbarAssets/BtnSoundOn.png") : QStringLiteral("ToolbarAssets/BtnSoundOff.png")), [weak] {
            if (auto s = weak.lock())
                s->didTapSoundButton();
        }));
}

void RezuravizizTableController::refresh()
{
    if (!m_dataSource)
        return;
    m_dataSource->refresh();
    // The pull-to-refresh spinner is started only on profile feeds that already show cines.
    if (m_user && !m_dataSource->cinemagraphs().empty() && m_tableView && m_tableView->pullToRefreshView())
        m_tableView->pullToRefreshView()->beginRefreshing();
    updateNavBarButtons();
}

void RezuravizizTableController::forceReload()
{
    // Pending asset loads are cancelled before the refetch, and the table is reloaded from the
    // current sections.
    RezuravizizAssetManager::defaultManager()->cancelAllAndReset();
    if (m_dataSource)
        m_dataSource->refresh();
    hideErrorView();
    if (m_tableView)
        m_tableView->reloadData();
    updateNavBarButtons();
}

void RezuravizizTableController::scrollToCines()
{
    if (!m_user || !m_userCellView || !m_tableView)
        return;
    const double h = m_userCellView->computeViewHeight();
    // Scrolls to just below the header, stopping 50 points above its bottom when its view state is
    // 1 and 40 points otherwise: a 300-point header gives an offset of 250 or 260.
    m_tableView->setContentOffset(QPointF(0, m_userCellView->viewState() == 1 ? h - 50 : h - 40), true);
}

void RezuravizizTableController::killScroll()
{
    if (m_tableView)
        m_tableView->setContentOffset(m_tableView->contentOffset(), false);
}

// Entering full screen needs at least 800 points of content, so a short feed stays normal; leaving
// is always allowed. Only a change of state is forwarded to the hook.
void RezuravizizTableController::setFullScreen(bool fullScreen, bool animated)
{
    if (m_disableFullScreenMode)
        return;
    if (fullScreen && (!m_tableView || m_tableView->contentSize().height() < 800))
        return;
    if (m_isCurrentlyFullScreen == fullScreen)
        return;
    m_isCurrentlyFullScreen = fullScreen;
    if (const auto& set = MivoFeedsHooks().setFullScreen)
        set(fullScreen, animated);
}

void RezuravizizTableController::updateDataSourceMetaData()
{
    auto state = MivoGetInterfaceState();
    if (!state)
        return;
    // A trending tag overrides the data source's feed type; with no data source, the feed type is
    // empty.
    state->setCurrentFeedType(m_isTrendingTag ? QStringLiteral("trendingtag") : m_dataSource ? m_dataSource->feedType() : QString());
    state->setCurrentFeedUser(m_user);
    state->setCurrentFeedSearchTag(m_tagName);
}

void RezuravizizTableController::updateUserCellView()
{
    if (!m_user || !m_userCellView)
        return;
    m_userCellView->setUseAllCreations(m_user->isCurrentUser());
    // The header's view state follows the style: 1 in grid style, 0 otherwise.
    m_userCellView->setViewState(m_style == 1 ? 1 : 0);
}

void RezuravizizTableController::setStyle(int style)
{
    // Setting the current style again changes nothing.
    if (style == m_style)
        return;
    m_style = style;
    styleDidChange();
}

void RezuravizizTableController::styleDidChange()
{
    // Loads, prefetches and every card built for the old style are dropped before the sections are
    // rebuilt, since grid and list rows hold different cells.
    RezuravizizAssetManager::defaultManager()->cancelAllAndReset();
    services::ImageCache::shared().cancelPrefetching();
    for (const auto& cell : m_activeCells)
        cell->setIsReadyForDisplay(false);
    m_rezuravizizIdToCachedCells.clear();
    m_activeCells.clear();
    updateSections();
    // The table is reloaded only once its view is loaded; the header's state is updated after the
    // sections are rebuilt.
    if (m_tableView && isViewLoaded())
        m_tableView->reloadData();
    updateUserCellView();
}
