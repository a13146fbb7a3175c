/*
 * A screen listing users of one kind (friends, followers, likers, reposters, a search, a category
 * or a given list) with a follow button per row. A PeopleDataSource fetches the list and reports
 * back as its delegate, and AppData supplies follow state and the suggested users shown in view
 * state 1. Data goes from users() into m_usersInfo search entries, then updateSections builds
 * m_sections and m_usersFound, filtered by the local search term, and the table methods read those
 * two. Follow All and Unfollow All run through AppData callbacks that swap the right bar button
 * and restyle the visible follow buttons. Screens must be built with make, because setUp needs the
 * shared_ptr.
 */
#include "rezuraviziz/people/PeopleController.h"

#include "platform/base/NotificationCenter.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Animation.h"
#include "platform/kit/BarButtonItem.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/services/ImageCache.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/people/PeopleScreens.h"
#include "rezuraviziz/people/PrivateShareController.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Tags let a reused user cell find its follow button, picture and name again through viewWithTag
// when it is filled for another row.
constexpr int followButtonTag = 11;
constexpr int pictureTag = 12;
constexpr int nameTag = 13;

// Kinds not listed here, such as friends or a given list, take the default title.
QString titleForKind(int kind)
{
    switch (kind) {
    case PeopleKindSearch: return MivoGetLocalizedText(133);
    case PeopleKindFollowers: return MivoGetLocalizedText(179);
    case PeopleKindLikers: return MivoGetLocalizedText(256);
    case PeopleKindReposters: return QStringLiteral("Reposted by");
    case PeopleKindCategory: return QStringLiteral("Creators");
    default: return MivoGetLocalizedText(57);
    }
}

// The location reported with analytics events; the given and category kinds report "local".
QString eventLocationForKind(int kind)
{
    switch (kind) {
    case PeopleKindFriends: return QStringLiteral("friends");
    case PeopleKindSearch: return QStringLiteral("search");
    case PeopleKindFollowers: return QStringLiteral("followers");
    case PeopleKindLikers: return QStringLiteral("likers");
    case PeopleKindReposters: return QStringLiteral("reposters");
    default: return QStringLiteral("local");
    }
}

}

// Construction and setup are split because setUp hands out weak pointers to this screen through
// shared_from_this, which cannot work inside the constructor.
std::shared_ptr<PeopleController> PeopleController::make(int kind, std::shared_ptr<AppUser> user, Users users,
                                                         std::shared_ptr<Rezuraviziz> cine, QString category)
{
    std::shared_ptr<PeopleController> screen(
        new PeopleController(kind, std::move(user), std::move(users), std::move(cine), std::move(category)));
    screen->setUp();
    return screen;
}

std::shared_ptr<PeopleController> PeopleController::controllerWithKind(int kind, std::shared_ptr<AppUser> user)
{
    return make(kind, std::move(user), {}, nullptr, {});
}

std::shared_ptr<PeopleController> PeopleController::likersControllerWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine)
{
    return make(PeopleKindLikers, nullptr, {}, std::move(cine), {});
}

std::shared_ptr<PeopleController> PeopleController::repostersControllerWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine)
{
    return make(PeopleKindReposters, nullptr, {}, std::move(cine), {});
}

std::shared_ptr<PeopleController> PeopleController::controllerWithUsers(Users users)
{
    // Given and search lists start from the caller's users with the current user; the other
    // factories start empty and rely on the data source's refresh.
    return make(PeopleKindGiven, MivoGetCurrentUser(), std::move(users), nullptr, {});
}

std::shared_ptr<PeopleController> PeopleController::searchControllerWithUsers(Users users)
{
    return make(PeopleKindSearch, MivoGetCurrentUser(), std::move(users), nullptr, {});
}

std::shared_ptr<PeopleController> PeopleController::categoryControllerWithCategory(const QString& category)
{
    return make(PeopleKindCategory, nullptr, {}, nullptr, category);
}

PeopleController::PeopleController(int kind, std::shared_ptr<AppUser> user, Users users, std::shared_ptr<Rezuraviziz> cine,
                                   QString category)
    : m_kind(kind)
{
    // Category lists offer Follow All; every other kind starts with Done.
    m_rightButtonType = kind == PeopleKindCategory ? RightButtonFollowAll : RightButtonDone;
    m_peopleDataSource = PeopleDataSource::peopleDataSourceWithKind(kind, std::move(user), std::move(users), std::move(cine),
                                                                    std::move(category));
}

void PeopleController::setUp()
{
    auto self = std::static_pointer_cast<PeopleController>(shared_from_this());
    // Both registrations are weak. recacheFeaturedUsers asks for the suggested list, which arrives
    // later through didUpdateFeaturedUsers. A search screen starts in view state 1, showing the
    // suggested users until its first search. The sections are built now, before any view exists,
    // and updateSections skips reloadData until the view is loaded.
    m_peopleDataSource->setDelegate(std::weak_ptr<PeopleDataSourceDelegate>(self));
    if (auto appData = MivoGetAppData()) {
        appData->addDelegate(std::weak_ptr<AppDataDelegate>(self));
        appData->recacheFeaturedUsers();
    }
    if (m_kind == PeopleKindSearch)
        m_viewState = 1;
    updateUsersInfo();
    updateSections();
    // The keyboard coming up stops the list where it is.
    std::weak_ptr<PeopleController> weak = self;
    // The observer may fire before the view exists, hence the isViewLoaded check. Setting the
    // offset to its current value halts any scrolling that is still decelerating.
    base::NotificationCenter::defaultCenter().addObserver(self, kit::Keyboard::willShowNotification(), nullptr,
                                                          [weak](const base::Notification&) {
                                                              if (auto screen = weak.lock(); screen && screen->isViewLoaded())
                                                                  screen->m_tableView->setContentOffset(screen->m_tableView->contentOffset());
                                                          });
}

PeopleController::~PeopleController()
{
    // Detaching from both sources keeps a late answer from reaching a destroyed screen; AppData is
    // left by raw pointer because no shared_ptr exists during destruction.
    m_peopleDataSource->setDelegate({});
    if (auto appData = MivoGetAppData())
        appData->removeDelegate(this);
}

void PeopleController::loadView()
{
    static const auto table = kit::NibOwnerClass<PeopleController>(QStringLiteral("PeopleController"))
                                  .inherit(kit::ViewController::nibOwnerClass())
                                  .outlet(QStringLiteral("tableView"), &PeopleController::m_tableView)
                                  .outlet(QStringLiteral("searchBar"), &PeopleController::m_searchBar)
                                  .outlet(QStringLiteral("searchSeparator"), &PeopleController::m_searchSeparator);
    QString error;
    // A failed nib still yields a blank 320×416 view, so the screen can show.
    if (!loadViewFromNib(QStringLiteral("PeopleController"), table, &error)) {
        qWarning("PeopleController: %s", qPrintable(error));
        setView(kit::View::make(QRectF(0, 0, 320, 416)));
    }
    // The table and search bar are created when the nib did not provide them, so later code uses
    // both without checks; only m_searchSeparator is optional.
    if (!m_tableView) {
        m_tableView = kit::TableView::make(view()->bounds());
        view()->addSubview(m_tableView);
    }
    if (!m_searchBar) {
        m_searchBar = kit::SearchBar::make(QRectF(0, 0, 320, 44));
        view()->addSubview(m_searchBar);
    }
    // The table follows every size whoever shows the list gives it (the explore screen moves its search a row down
    // as the search opens), not only the one it had when it appeared.
    std::weak_ptr<PeopleController> weak = std::static_pointer_cast<PeopleController>(shared_from_this());
    const auto content = view();
    setView(MivoMakeRootLaidOutBy(*content, content->subviews(), [weak] {
        if (auto self = weak.lock())
            self->layout();
    }));
}

void PeopleController::viewDidLoad()
{
    auto self = std::static_pointer_cast<PeopleController>(shared_from_this());
    const double width = view()->bounds().width();
    // The separator is one point high at y 43, the bottom line of the 44-high bar.
    m_searchBar->setBarTintColor(MivoGetGreyColorWithAlpha(249, 1.0));
    m_searchBar->setTintColor(MivoGetOrangeColor());
    m_searchBar->setSearchFieldBackgroundColor(Qt::transparent);
    m_searchBar->setPlaceholder(QStringLiteral("search"));
    m_searchBar->setFont(MivoGetBookFont(14));
    m_searchBar->setFrame(QRectF(0, 0, width, 44));
    m_searchBar->setDelegate(std::weak_ptr<kit::SearchBarDelegate>(self));
    if (m_searchSeparator) {
        m_searchSeparator->setImage(kit::Image::named(QStringLiteral("CineCellAssets/Divider.png")).resizable({0, 1, 0, 1}));
        m_searchSeparator->setFrame(QRectF(0, 43, width, 1));
    }
    m_tableView->setDelegate(std::weak_ptr<kit::TableViewDelegate>(self));
    m_tableView->setDataSource(std::weak_ptr<kit::TableViewDataSource>(self));
    m_tableView->setSeparatorStyle(kit::TableView::SeparatorStyle::None);
    m_tableView->setBackgroundColor(Qt::white);
    // A title set by the host before the view loads is kept.
    if (title().isEmpty())
        setTitle(titleForKind(m_kind));
    navigationItem().setBackBarButtonItem(MivoCreateOrangeBarButtonItem(QStringLiteral("H"), true, {}));
    updateRightButton();
    layout();
    // The busy overlay is hidden again by didInsertPeople or failedToInsertPeople when refresh
    // answers.
    if (m_kind >= PeopleKindFriends && m_kind <= PeopleKindCategory) {
        MivoShowBusyOverlay();
        m_peopleDataSource->refresh();
    }
}

void PeopleController::layout()
{
    // Called from the root view's layout pass too, which can come when the view is not loaded.
    if (!isViewLoaded())
        return;
    const QRectF bounds = view()->bounds();
    m_searchBar->setHidden(!m_showSearch);
    if (m_searchSeparator)
        m_searchSeparator->setHidden(!m_showSearch);
    // With the search bar shown the table starts below it, at y 44 with a height of the bounds'
    // height minus 44; hidden, the table fills the whole view.
    const double top = m_showSearch ? m_searchBar->frame().height() : 0;
    m_tableView->setFrame(QRectF(0, top, bounds.width(), bounds.height() - top));
}

void PeopleController::viewWillAppear(bool)
{
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(false, true);
    // Follow state may have changed on a screen pushed from here, so the visible buttons are
    // restyled; a Follow All or Add button is rebuilt from m_rightButtonType, which also restores
    // Follow All after an earlier Unfollow All swap.
    slideSeparator(0);
    refreshFollowButtons();
    layout();
    if (m_rightButtonType == RightButtonFollowAll || m_rightButtonType == RightButtonAdd)
        updateRightButton();
}

// The line under the search bar slides out while a person's cines are pushed, and back in when the list shows again.
void PeopleController::slideSeparator(double x)
{
    if (!m_searchSeparator || !m_searchSeparator->superview())
        return;
    auto separator = m_searchSeparator;
    kit::animate(0.35, [separator, x] { separator->setOrigin(QPointF(x, separator->frame().y())); });
}

void PeopleController::viewWillDisappear(bool)
{
    // Only a push to a user's screen slides the separator out of view, to x −320.
    if (m_pushingController)
        slideSeparator(-320);
    auto* navigation = navigationController();
    // The screen is leaving when no navigation controller holds it any more; a push keeps it in
    // the stack, so the analytics event and the delegate call come only on a real exit.
    const bool leaving = !navigation
                         || std::none_of(navigation->viewControllers().begin(), navigation->viewControllers().end(),
                                         [this](const auto& controller) { return controller.get() == this; });
    if (!leaving)
        return;
    const auto listed = m_peopleDataSource->users();
    MivoTrackEvent(QStringLiteral("GenericFollowEvent"),
                   {{QStringLiteral("numUsersInList"), listed ? int(listed->size()) : 0},
                    {QStringLiteral("numFollowed"), m_performedFollows},
                    {QStringLiteral("category"), title()},
                    {QStringLiteral("followAllTapped"), m_followAllTapped},
                    {QStringLiteral("type"), m_peopleDataSource->dataSourceType()}});
    if (auto delegate = m_delegate.lock())
        delegate->peopleControllerWillDisappear(*this);
}

void PeopleController::viewDidDisappear(bool)
{
    // Clearing this lets selectUser push again once the pushed screen is gone; until then extra
    // taps are ignored.
    m_pushingController = false;
}

PeopleController::Users PeopleController::users() const
{
    // View state 1 shows AppData's suggested users; otherwise the data source's list. A missing
    // list of either kind yields no users.
    if (m_viewState == 1) {
        const auto appData = MivoGetAppData();
        return appData && appData->featuredUsers() ? *appData->featuredUsers() : Users();
    }
    return m_peopleDataSource->users().value_or(Users());
}

int PeopleController::totalFollowing() const
{
    const auto appData = MivoGetAppData();
    const auto listed = m_peopleDataSource->users().value_or(Users());
    // Counts only the data source's users, never the suggested ones; without AppData the count is
    // 0.
    return appData ? int(std::count_if(listed.begin(), listed.end(), [&](const auto& u) { return appData->isFollowingUser(u); }))
                   : 0;
}

void PeopleController::setViewState(int state)
{
    // Search entries are rebuilt before the sections because updateSections filters them.
    m_viewState = state;
    updateUsersInfo();
    updateSections();
}

void PeopleController::setRightButtonType(int type)
{
    m_rightButtonType = type;
    updateRightButton();
}

void PeopleController::setShowSearch(bool show)
{
    m_showSearch = show;
    layout();
}

void PeopleController::setShowFindMoreFriends(bool show)
{
    m_showFindMoreFriends = show;
    updateSections();
}

void PeopleController::updateUsersInfo()
{
    // Each user gets one search entry; filterUsers reads their searchStrings.
    m_usersInfo.clear();
    for (const auto& user : users())
        m_usersInfo.push_back(FriendSearchEntry::entryForUser(user));
}

PeopleController::Users PeopleController::filterUsers(const std::vector<std::shared_ptr<FriendSearchEntry>>& usersInfo,
                                                      const QString& typed)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // Whitespace is removed and the term lowercased: "A n" becomes "an".
    const QString term = QString(typed).remove(spaces).toLower();
    Users found;
    // Each entry counts once, decided by the first of its strings that contains the term. A prefix
    // match goes to the front, so later prefix matches come before earlier ones; other matches go
    // to the back. For "an" over Ann, Dan, Anya the result is Anya, Ann, Dan.
    for (const auto& entry : usersInfo) {
        for (const auto& text : entry->searchStrings()) {
            if (!text.contains(term))
                continue;
            if (text.startsWith(term))
                found.insert(found.begin(), entry->user());
            else
                found.push_back(entry->user());
            break;
        }
    }
    return found;
}

void PeopleController::updateSections()
{
    m_sections.clear();
    // Sections come in a fixed order: suggested header (state 1 only), users, Find More (when
    // asked for), Load More. Load More is always last, which lastSectionIsLoadMore relies on.
    if (m_viewState == 1) {
        auto header = MivoTableSection::sectionWithTitle({}, SectionSuggestedHeader);
        header->rows().push_back(MivoTableRow::rowWithId(0, MivoGetLocalizedText(201)));
        m_sections.push_back(header);
    }
    // A non-empty term filters the entries locally; without one every user of users() shows.
    if (!m_searchTerm.isEmpty())
        m_usersFound = filterUsers(m_usersInfo, m_searchTerm);
    else
        m_usersFound = users();
    m_sections.push_back(MivoTableSection::sectionWithTitle({}, SectionUsers));
    if (m_showFindMoreFriends) {
        auto more = MivoTableSection::sectionWithTitle({}, SectionFindMore);
        more->rows().push_back(MivoTableRow::rowWithId(1, QStringLiteral("Find More Friends !")));
        m_sections.push_back(more);
    }
    // Load More goes with the data source's own rows, unfiltered, while its last slice was full: the suggested users
    // and a filtered list show no row that would load the next page of a list they do not show.
    if (m_viewState == 0 && m_searchTerm.isEmpty() && m_hasMorePages)
        m_sections.push_back(MivoTableSection::sectionWithTitle({}, SectionLoadMore));
    if (isViewLoaded())
        m_tableView->reloadData();
}

bool PeopleController::lastSectionIsLoadMore() const
{
    // Holds only because Load More is always pushed as the last section.
    return !m_sections.empty() && m_sections.back()->objId() == SectionLoadMore;
}

void PeopleController::updateRightButton()
{
    // Does nothing before the view loads; viewDidLoad calls it again once it has.
    if (!isViewLoaded())
        return;
    std::weak_ptr<PeopleController> weak = std::static_pointer_cast<PeopleController>(shared_from_this());
    const auto action = [weak] {
        if (auto screen = weak.lock())
            screen->tapRightButton();
    };
    QString title;
    switch (m_rightButtonType) {
    case RightButtonDone: title = MivoGetLocalizedText(61); break;
    case RightButtonFollowAll: title = QStringLiteral("Follow All"); break;
    case RightButtonAdd: title = QStringLiteral("+"); break;
    default: break;
    }
    // A type with no title, or an unknown type, removes the right button.
    navigationItem().setRightBarButtonItem(title.isEmpty() ? nullptr : MivoCreateOrangeBarButtonItem(title, false, action));
}

QString PeopleController::rightButtonTitle() const
{
    // navigationItem() is non-const, hence the cast. The title is read from the button itself,
    // because Follow All and Unfollow All swap it without changing m_rightButtonType.
    auto* self = const_cast<PeopleController*>(this);
    const auto& item = self->navigationItem().rightBarButtonItem();
    if (!item)
        return {};
    auto* button = MivoBarButtonItemButton(*item);
    return button ? button->titleForState(kit::ControlState::Normal) : QString();
}

void PeopleController::tapRightButton()
{
    const QString title = rightButtonTitle();
    // Dispatch goes by the shown title first, so after didFollowUsers puts up Unfollow All the
    // same action unfollows.
    if (title == QLatin1String("Follow All")) {
        didTapFollowAll();
    } else if (title == QLatin1String("Unfollow All")) {
        didTapUnfollowAll();
    } else if (m_rightButtonType == RightButtonDone) {
        // A host that takes Done hears it with the next search already cancelled; without one Done does nothing.
        const bool cancelledBefore = m_searchCancelled;
        // The flag makes the next searchFor return at once; it is restored when there is no
        // delegate or the delegate declines.
        m_searchCancelled = true;
        auto delegate = m_delegate.lock();
        if (!delegate || !delegate->didCompletePeopleController(*this))
            m_searchCancelled = cancelledBefore;
    } else if (m_rightButtonType == RightButtonAdd) {
        // The selector is kept in m_friendSelector; its choice comes back through
        // privateShareControllerDone.
        m_friendSelector = PrivateShareController::privateShareController();
        m_friendSelector->setDelegate(
            std::weak_ptr<PrivateShareControllerDelegate>(std::static_pointer_cast<PeopleController>(shared_from_this())));
        m_friendSelector->setMode(PrivateShareAdd);
        if (auto* navigation = navigationController())
            navigation->pushViewController(m_friendSelector, true);
    }
}

void PeopleController::privateShareControllerDone(PrivateShareController&, const Users& friends, const std::vector<ServerFriendData>&)
{
    // Only the chosen users are passed on; the server data is not used.
    if (auto delegate = m_delegate.lock())
        delegate->didSelectUsersToAdd(friends);
}

void PeopleController::searchFor(const QString& term)
{
    // The cancelled flag swallows exactly one call and is then cleared.
    if (m_searchCancelled) {
        m_searchCancelled = false;
        return;
    }
    if (term.isEmpty())
        return;
    // Load More stays off until the answer shows a full slice; the overlay is hidden when the data
    // source answers.
    m_hasMorePages = false;
    setViewState(0);
    MivoShowBusyOverlay();
    m_peopleDataSource->search(term);
}

void PeopleController::showFeaturedUsers()
{
    // The suggested users take the place of a search still waiting: its answer is for a list no longer shown.
    m_peopleDataSource->cancel();
    // Returns to the suggested users and scrolls them to the top.
    setViewState(1);
    if (isViewLoaded())
        m_tableView->setContentOffset(QPointF(0, 0));
}

void PeopleController::didTapFollowAll()
{
    auto appData = MivoGetAppData();
    if (!appData)
        return;
    m_followAllTapped = true;
    MivoShowBusyOverlay();
    const Users listed = m_peopleDataSource->users().value_or(Users());
    // Counted before following, so only new follows are added: 10 listed with 3 already followed
    // adds 7.
    const int newOnes = int(std::count_if(listed.begin(), listed.end(), [&](const auto& u) { return !appData->isFollowingUser(u); }));
    appData->followUsers(listed);
    if (isViewLoaded())
        navigationItem().setRightBarButtonItem(nullptr);
    m_performedFollows += newOnes;
}

void PeopleController::didTapUnfollowAll()
{
    auto appData = MivoGetAppData();
    if (!appData)
        return;
    MivoShowBusyOverlay();
    m_followAllTapped = false;
    // Unfollowing all resets the session's follow counters to none.
    m_performedFollows = 0;
    appData->unfollowUsers(m_peopleDataSource->users().value_or(Users()));
    if (isViewLoaded())
        navigationItem().setRightBarButtonItem(nullptr);
}

void PeopleController::didFollowUsers(const Users&, AppData&)
{
    MivoHideBusyOverlay();
    if (isViewLoaded()) {
        std::weak_ptr<PeopleController> weak = std::static_pointer_cast<PeopleController>(shared_from_this());
        // The new button calls tapRightButton, which reads the title Unfollow All and unfollows.
        navigationItem().setRightBarButtonItem(MivoCreateOrangeBarButtonItem(QStringLiteral("Unfollow All"), false, [weak] {
            if (auto screen = weak.lock())
                screen->tapRightButton();
        }));
    }
    refreshFollowButtons();
}

void PeopleController::failedToFollowUsers(const Users&, AppData&)
{
    MivoHideBusyOverlay();
    // Rebuilt from m_rightButtonType, so Follow All returns for another try.
    updateRightButton();
    HelpLabel::showHelpLabelWithText(QStringLiteral("Failed to Follow All"));
}

void PeopleController::didUnfollowUsers(const Users&, AppData&)
{
    MivoHideBusyOverlay();
    updateRightButton();
    refreshFollowButtons();
}

void PeopleController::failedToUnfollowUsers(const Users& users, AppData& appData)
{
    // Unfollow All is shown again so it can be retried.
    didFollowUsers(users, appData);   // the Unfollow All button comes back
    HelpLabel::showHelpLabelWithText(QStringLiteral("Failed to Unfollow All"));
}

void PeopleController::didFollowUser(const User&, AppData&)
{
    ++m_performedFollows;
    refreshFollowButtons();
}

void PeopleController::didUnfollowUser(const User&, AppData&)
{
    // Never goes below zero, for unfollows of users followed before this screen opened.
    if (m_performedFollows > 0)
        --m_performedFollows;
    refreshFollowButtons();
}

void PeopleController::didUpdateFeaturedUsers(const Users&, AppData&)
{
    // Suggested users only matter while they are shown.
    if (m_viewState != 1)
        return;
    updateUsersInfo();
    updateSections();
}

bool PeopleController::searchLeft()
{
    // A search screen whose view has been hidden by its host.
    return m_kind == PeopleKindSearch && isViewLoaded() && view()->isHidden();
}

void PeopleController::didInsertPeople(const Users&, int, int length, PeopleDataSource&)
{
    // The answer to a search the user has left (its list hidden, as the explore screen's Cancel leaves it) changes
    // nothing: the overlay up now is another wait's, and the rows are those of whatever comes next.
    if (searchLeft())
        return;
    MivoHideBusyOverlay();
    updateUsersInfo();
    if (m_loadMoreActivity)
        m_loadMoreActivity->stopAnimating();
    // A full slice of loadMoreSliceLength or more means more pages may follow; a shorter one ends
    // the list.
    m_hasMorePages = length >= loadMoreSliceLength;
    if (length > 0) {
        if (m_loadMoreButton)
            m_loadMoreButton->setHidden(false);
        // The Load More section is added or removed to match, without rebuilding the other
        // sections.
        if (length >= loadMoreSliceLength && !lastSectionIsLoadMore())
            m_sections.push_back(MivoTableSection::sectionWithTitle({}, SectionLoadMore));
        else if (length < loadMoreSliceLength && lastSectionIsLoadMore())
            m_sections.pop_back();
        m_usersFound = m_peopleDataSource->users().value_or(Users());
        if (isViewLoaded())
            m_tableView->reloadData();
    } else {
        if (m_loadMoreButton)
            m_loadMoreButton->setHidden(true);
        // An empty slice clears the rows only when the data source has no list at all; see
        // emptyListWhenNoneHandedOut.
        emptyListWhenNoneHandedOut();
    }
}

void PeopleController::failedToInsertPeople(PeopleDataSource&)
{
    if (searchLeft())
        return;
    MivoHideBusyOverlay();
    // The Load More button reappears so the same request can be made again.
    if (m_loadMoreButton)
        m_loadMoreButton->setHidden(false);
    if (m_loadMoreActivity)
        m_loadMoreActivity->stopAnimating();
    emptyListWhenNoneHandedOut();
    // A list that could not be loaded (the service busy or away) is no list that found nobody: its Load More shows,
    // and a tap on it asks for the list again.
    if (m_viewState == 0 && !m_peopleDataSource->users() && !lastSectionIsLoadMore()) {
        m_hasMorePages = true;
        m_sections.push_back(MivoTableSection::sectionWithTitle({}, SectionLoadMore));
        if (isViewLoaded())
            m_tableView->reloadData();
    }
}

// A search (or a first fetch) that found nobody or failed leaves the list empty: the rows of an earlier search
// would pass for the answer to this one.
void PeopleController::emptyListWhenNoneHandedOut()
{
    // Acts only on the data source's own rows (state 0) and only when it holds no list; a list it
    // does hold, even an earlier one, stays shown.
    if (m_viewState != 0 || m_peopleDataSource->users())
        return;
    m_usersFound.clear();
    m_hasMorePages = false;
    if (lastSectionIsLoadMore())
        m_sections.pop_back();
    if (isViewLoaded())
        m_tableView->reloadData();
}

void PeopleController::didTapLoadMore()
{
    // The button and spinner are swapped only if loadNext actually started a request. The spinner
    // exists whenever the button does, as both are created together in cellForRowAtIndexPath.
    m_peopleDataSource->loadNext();
    if (m_loadMoreButton && m_peopleDataSource->isRefreshing()) {
        m_loadMoreButton->setHidden(true);
        m_loadMoreActivity->startAnimating();
    }
}

GradientButton* PeopleController::loadMoreButton() const
{
    // Null while the list has no Load More section, even if the button was created earlier.
    return lastSectionIsLoadMore() ? m_loadMoreButton.get() : nullptr;
}

int PeopleController::numberOfRowsInSection(kit::TableView&, int section)
{
    // Guards against a section index left over from before the sections were rebuilt.
    if (size_t(section) >= m_sections.size())
        return 0;
    const auto& s = *m_sections[size_t(section)];
    if (s.objId() == SectionUsers)
        return int(m_usersFound.size());
    if (s.objId() == SectionLoadMore)
        return 1;
    return int(s.rows().size());
}

std::optional<double> PeopleController::heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path)
{
    // Header 20, users 54, Find More 44, and Load More or anything else 70.
    switch (m_sections.at(size_t(path.section))->objId()) {
    case SectionSuggestedHeader: return 20.0;
    case SectionUsers: return 54.0;
    case SectionFindMore: return 44.0;
    default: return 70.0;
    }
}

void PeopleController::styleFollowButton(FollowButton& button, const std::shared_ptr<AppUser>& user, int row) const
{
    const auto appData = MivoGetAppData();
    const auto current = MivoGetCurrentUser();
    button.setUserToFollow(user);
    button.setIsSmall(true);
    // The activity style follows the row parity, matching the striped row backgrounds.
    button.setActivityStyle(row % 2 == 0 ? 1 : 0);
    button.setIsFollowing(appData && appData->isFollowingUser(user));
    // The button is invisible while AppData has not loaded friends (except for a given list) and
    // on the current user's own row; an empty id never counts as the current user.
    const bool hidden = (appData && !appData->didLoadFriends() && m_kind != PeopleKindGiven)
                        || (current && user && !current->objectId().isEmpty() && current->objectId() == user->objectId());
    button.setAlpha(hidden ? 0 : 1);
}

std::shared_ptr<kit::TableViewCell> PeopleController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    auto self = std::static_pointer_cast<PeopleController>(shared_from_this());
    const int id = m_sections.at(size_t(path.section))->objId();
    const double width = table.bounds().width();
    // Header, Find More and Load More cells are built fresh on each call rather than dequeued.
    if (id == SectionSuggestedHeader) {
        auto cell = kit::TableViewCell::make(kit::TableViewCell::Style::Default, QStringLiteral("HeaderCell"));
        cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
        auto label = kit::Label::make(QRectF(10, 0, 300, 20));
        label->setFont(MivoGetBoldFont(14));
        label->setBackgroundColor(Qt::transparent);
        label->setText(MivoGetLocalizedText(201));
        cell->contentView().addSubview(label);
        return cell;
    }
    if (id == SectionFindMore) {
        auto cell = kit::TableViewCell::make(kit::TableViewCell::Style::Default, QStringLiteral("FindMoreCell"));
        cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
        cell->setBackgroundColor(MivoGetOrangeColor());
        cell->contentView().setBackgroundColor(MivoGetOrangeColor());
        auto label = kit::Label::make(QRectF(0, 0, width, 44));
        label->setText(m_sections.at(size_t(path.section))->rows().front()->title());
        label->setTextColor(Qt::white);
        label->setFont(MivoGetMediumFont(15));
        label->setTextAlignment(kit::TextAlignment::Center);
        label->setBackgroundColor(Qt::transparent);
        cell->contentView().addSubview(label);
        const kit::Image arrow = kit::Image::named(QStringLiteral("SettingsAssets/arrowhead.png"));
        auto arrowView = kit::ImageView::make(QRectF(width - 5 - arrow.size().width(), (44 - arrow.size().height()) / 2,
                                                     arrow.size().width(), arrow.size().height()));
        arrowView->setImage(arrow);
        cell->contentView().addSubview(arrowView);
        return cell;
    }
    if (id == SectionLoadMore) {
        auto cell = kit::TableViewCell::make(kit::TableViewCell::Style::Default, QStringLiteral("LoadMoreCell"));
        cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
        // A single Load More button and spinner are shared by every Load More cell and moved into
        // each new one.
        if (!m_loadMoreButton) {
            m_loadMoreButton = GradientButton::loadFromNib();
            m_loadMoreButton->setFrame(QRectF(0, 0, 120, 30));
            m_loadMoreButton->setTitle(MivoGetLocalizedText(85));
            m_loadMoreButton->setTitleColor(Qt::white);
            m_loadMoreButton->setTintColor(MivoGetOrangeColor());
            m_loadMoreButton->setBorderColor(MivoGetDarkOrangeColor());
            m_loadMoreActivity = kit::ActivityIndicatorView::make(kit::ActivityIndicatorView::Style::Gray);
            m_loadMoreActivity->setHidesWhenStopped(true);
        }
        std::weak_ptr<PeopleController> weak = self;
        // The earlier action is removed first, so one tap never fires didTapLoadMore more than
        // once.
        m_loadMoreButton->removeTarget(this);
        m_loadMoreButton->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
            if (auto screen = weak.lock())
                screen->didTapLoadMore();
        }, self);
        m_loadMoreButton->setCenter(QPointF(width / 2, 22));
        m_loadMoreActivity->setCenter(QPointF(width / 2, 22));
        cell->contentView().addSubview(m_loadMoreButton);
        cell->contentView().addSubview(m_loadMoreActivity);
        // The cell shows the spinner while the data source is fetching and the button otherwise.
        if (m_peopleDataSource->isRefreshing()) {
            m_loadMoreActivity->startAnimating();
            m_loadMoreButton->setHidden(true);
        } else {
            m_loadMoreActivity->stopAnimating();
            m_loadMoreButton->setHidden(false);
        }
        return cell;
    }

    const auto user = m_usersFound.at(size_t(path.row));
    auto cell = table.dequeueReusableCellWithIdentifier(QStringLiteral("UserCell"));
    // Subviews are made only for a new cell; a reused one keeps them and is refilled below through
    // the tags. At 320 wide the follow button sits at x 211, vertically centred on y 28.
    if (!cell) {
        cell = kit::TableViewCell::make(kit::TableViewCell::Style::Default, QStringLiteral("UserCell"));
        cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
        auto follow = FollowButton::followButtonWithUserToFollow(user, 1);
        follow->setIsSmall(true);
        follow->setFrame(QRectF(width - 10 - 99, 28 - 35.1 / 2, 99, 35.1));
        follow->setDelegate(std::weak_ptr<FollowButtonDelegate>(self));
        follow->setTag(followButtonTag);
        cell->contentView().addSubview(follow);
        auto picture = kit::ImageView::make(QRectF(10, 5, 42, 42));
        picture->setBackgroundColor(Qt::transparent);
        picture->setTag(pictureTag);
        cell->contentView().addSubview(picture);
        auto name = kit::Label::make(QRectF(57, 0, 130, 54));
        name->setFont(MivoGetMediumFont(14));
        name->setBackgroundColor(Qt::transparent);
        name->setTag(nameTag);
        cell->contentView().addSubview(name);
    }
    // Even rows are light grey, odd rows white.
    const QColor background = path.row % 2 == 0 ? QColor::fromRgbF(0.95, 0.95, 0.95) : QColor(Qt::white);
    cell->setBackgroundColor(background);
    cell->contentView().setBackgroundColor(background);
    if (auto follow = std::dynamic_pointer_cast<FollowButton>(cell->contentView().viewWithTag(followButtonTag)))
        styleFollowButton(*follow, user, path.row);
    if (auto name = std::dynamic_pointer_cast<kit::Label>(cell->contentView().viewWithTag(nameTag)))
        name->setText(user->name());
    if (auto picture = std::dynamic_pointer_cast<kit::ImageView>(cell->contentView().viewWithTag(pictureTag)))
        services::ImageCache::shared().setImageWithURL(picture, user->profilePictureDisplayUrl(), {});
    return cell;
}

std::shared_ptr<FollowButton> PeopleController::followButtonForRow(int row) const
{
    if (!isViewLoaded())
        return nullptr;
    // Looks in the first users section only; null when the view is not loaded or the table gives
    // no cell for that row.
    for (size_t s = 0; s < m_sections.size(); ++s) {
        if (m_sections[s]->objId() != SectionUsers)
            continue;
        auto cell = m_tableView->cellForRowAtIndexPath(kit::IndexPath{int(s), row});
        return cell ? std::dynamic_pointer_cast<FollowButton>(cell->contentView().viewWithTag(followButtonTag)) : nullptr;
    }
    return nullptr;
}

void PeopleController::refreshFollowButtons()
{
    if (!isViewLoaded())
        return;
    // Only visible rows are restyled; paths that no longer fit the sections or the found users are
    // skipped.
    for (const auto& path : m_tableView->indexPathsForVisibleRows()) {
        if (size_t(path.section) >= m_sections.size() || m_sections[size_t(path.section)]->objId() != SectionUsers
            || size_t(path.row) >= m_usersFound.size())
            continue;
        auto cell = m_tableView->cellForRowAtIndexPath(path);
        if (!cell)
            continue;
        if (auto follow = std::dynamic_pointer_cast<FollowButton>(cell->contentView().viewWithTag(followButtonTag)))
            styleFollowButton(*follow, m_usersFound[size_t(path.row)], path.row);
    }
}

void PeopleController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    table.deselectRowAtIndexPath(path, true);
    const int id = m_sections.at(size_t(path.section))->objId();
    // Find More pushes the find-friends screen when one is made and a navigation controller is
    // present.
    if (id == SectionFindMore) {
        if (auto* navigation = navigationController()) {
            auto screen = MivoMakeFindFriendsScreen(QStringLiteral("ContinuousFindMoreFriends"));
            if (screen)
                navigation->pushViewController(screen, true);
        }
        return;
    }
    if (id == SectionUsers && size_t(path.row) < m_usersFound.size())
        selectUser(m_usersFound[size_t(path.row)]);
}

void PeopleController::selectUser(const std::shared_ptr<AppUser>& user)
{
    // Blocks a second push while one is under way; viewDidDisappear clears the flag.
    if (m_pushingController)
        return;
    auto delegate = m_delegate.lock();
    // A delegate that returns true handles the selection itself; otherwise the open-user hook
    // pushes the person's screen, if the hook is set.
    if (!delegate || !delegate->didSelectUser(user)) {
        m_pushingController = true;
        if (const auto& open = MivoGetConversationLinkHooks().openUser)
            open(*this, user, eventLocationForKind(m_kind));
    }
    // The event is sent in every case; hasUsedSearch is true with no search bar or with text in
    // it.
    MivoTrackEvent(MivoEventCheckUser(), {{QStringLiteral("eventLocation"), eventLocationForKind(m_kind)},
                                          {QStringLiteral("hasUsedSearch"), !m_searchBar || !m_searchBar->text().isEmpty()}});
}

void PeopleController::searchTextChanged(const QString& text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // Same normalising as filterUsers, so the term compares the same way; this filters locally and
    // asks the service for nothing.
    m_searchTerm = QString(text).remove(spaces).toLower();
    updateSections();
}

void PeopleController::searchBarTextDidBeginEditing(kit::SearchBar& bar)
{
    // The Cancel button is shown each time; the rest runs once per search session until
    // searchCancel clears m_searching.
    bar.setShowsCancelButton(true, true);
    if (m_searching)
        return;
    // Halts any scrolling in progress as editing begins.
    if (isViewLoaded())
        m_tableView->setContentOffset(m_tableView->contentOffset());
    m_searching = true;
    MivoTrackEvent(QStringLiteral("UsedSearchInPeopleList"));
}

void PeopleController::textDidChange(kit::SearchBar&, const QString& text)
{
    searchTextChanged(text);
}

void PeopleController::searchBarSearchButtonClicked(kit::SearchBar& bar)
{
    // Only dismisses the keyboard; the list is already filtered on each keystroke.
    bar.resignFirstResponder();
}

void PeopleController::searchBarCancelButtonClicked(kit::SearchBar&)
{
    searchCancel();
}

void PeopleController::searchCancel()
{
    m_searching = false;
    // The term is always cleared, but only a list with fewer than two sections (just the users)
    // also has its text, offset and sections reset here.
    m_searchTerm.clear();
    if (m_searchBar) {
        m_searchBar->setShowsCancelButton(false, true);
        m_searchBar->resignFirstResponder();
    }
    if (m_sections.size() < 2) {
        if (m_searchBar)
            m_searchBar->setText({});
        if (isViewLoaded())
            m_tableView->setContentOffset(QPointF(0, 0));
        updateSections();
    }
}

void PeopleController::scrollViewDidScroll(kit::ScrollView& scrollView)
{
    // A list that the filter shrank under its offset moves back without anyone scrolling it: the typing goes on.
    if (scrollView.isFollowingShrunkContent())
        return;
    // A real scroll dismisses the keyboard and tells the delegate.
    if (m_searchBar && m_searchBar->isEditing())
        m_searchBar->resignFirstResponder();
    if (auto delegate = m_delegate.lock())
        delegate->didScrollPeopleController(*this);
}
