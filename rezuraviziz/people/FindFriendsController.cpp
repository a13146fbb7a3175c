/*
 * Shows the find-friends menu, with an "Invite Friends" row followed by the Facebook, Twitter and
 * contacts sources. Choosing a source records the row in m_selectedRow, signs in or asks for
 * permission if needed, then runs a FriendsFinder. Its result goes to a PeopleController, which
 * the delegate presents or the navigation controller pushes. The screen listens to the current
 * user for sign-in failures, and when destroyed it unregisters and cancels any search still
 * running. When the list closes, it reports what was found and followed.
 */
#include "rezuraviziz/people/FindFriendsController.h"

#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/NibCellFactory.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/foundation/SettingsSimpleCell.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/people/FriendSources.h"
#include "rezuraviziz/people/PeopleScreens.h"

namespace {

// Section ids are stored in the sections and checked by id, not by position. The invite section
// (id 1) is shown first.
enum SectionId { SectionSources = 0, SectionInvite = 1 };

}

std::shared_ptr<FindFriendsController> FindFriendsController::findFriendsController()
{
    std::shared_ptr<FindFriendsController> screen(new FindFriendsController());
    // The screen registers with the user weakly and keeps a weak pointer to that user, so the
    // destructor can unregister from the same user.
    if (auto user = MivoGetCurrentUser()) {
        user->addDelegate(std::weak_ptr<AppUserDelegate>(screen));
        screen->m_joinedUser = user;
    }
    screen->updateSections();
    return screen;
}

FindFriendsController::~FindFriendsController()
{
    if (auto user = m_joinedUser.lock())
        user->removeDelegate(this);
    if (m_friendsFinder)
        m_friendsFinder->cancelFindFriends();
}

void FindFriendsController::loadView()
{
    // The outlet table is built once and inherits the base controller's outlets, so the nib's
    // "view" outlet still connects.
    static const auto table = kit::NibOwnerClass<FindFriendsController>(QStringLiteral("FindFriendsController"))
                                  .inherit(kit::ViewController::nibOwnerClass())
                                  .outlet(QStringLiteral("tableView"), &FindFriendsController::m_tableView);
    QString error;
    if (!loadViewFromNib(QStringLiteral("FindFriendsController"), table, &error)) {
        qWarning("FindFriendsController: %s", qPrintable(error));
        // If the nib fails to load, the warning is logged and a plain 320×416 view is used, so the
        // rest of setup still has a view.
        setView(kit::View::make(QRectF(0, 0, 320, 416)));
    }
    if (!m_tableView) {
        m_tableView = kit::TableView::make(view()->bounds());
        view()->addSubview(m_tableView);
    }
    // The list is placed at every size the screen takes (a tab's area under its navigation bar, or a whole
    // presented screen): 20 narrower than the view, centred, as high as the view.
    MivoLayOutScreenInItsRoot<FindFriendsController>(*this, [](FindFriendsController& screen) {
        // For a 320-wide view, the table spans x = 10 to 310.
        screen.m_tableView->setFrame(screen.view()->bounds().adjusted(10, 0, -10, 0));
    });
}

void FindFriendsController::viewDidLoad()
{
    auto self = std::static_pointer_cast<FindFriendsController>(shared_from_this());
    view()->setBackgroundColor(QColor(234, 234, 234));
    navigationItem().setRightBarButtonItem(nullptr);
    navigationItem().setBackBarButtonItem(MivoCreateOrangeBarButtonItem(QStringLiteral("H"), true, {}));
    const double width = view()->bounds().width();
    auto footer = kit::Label::make(QRectF(0, 0, width, 45));
    footer->setTextAlignment(kit::TextAlignment::Center);
    footer->setFont(MivoGetMediumFont(14));
    footer->setTextColor(MivoGetMidGreyColor());
    footer->setBackgroundColor(Qt::transparent);
    footer->setText(QStringLiteral("Search for users in the Explore tab."));
    m_tableView->setTableFooterView(footer);
    m_tableView->setSeparatorStyle(kit::TableView::SeparatorStyle::None);
    m_tableView->setBackgroundColor(Qt::transparent);
    m_tableView->setBackgroundView(nullptr);
    m_tableView->setDelegate(std::weak_ptr<kit::TableViewDelegate>(self));
    m_tableView->setDataSource(std::weak_ptr<kit::TableViewDataSource>(self));
    m_tableView->setContentInset({0, 0, 15, 0});
    // The sections are rebuilt here as well. updateSections clears the list first, so a second
    // call does not add rows twice.
    updateSections();
}

void FindFriendsController::viewWillAppear(bool)
{
    if (isViewLoaded())
        m_tableView->reloadData();
}

void FindFriendsController::updateSections()
{
    m_sections.clear();
    auto invite = MivoTableSection::sectionWithTitle(QStringLiteral(" "), SectionInvite);
    invite->rows().push_back(MivoTableRow::rowWithId(RowInvite, QStringLiteral("Invite Friends")));
    m_sections.push_back(invite);
    auto sources = MivoTableSection::sectionWithTitle({}, SectionSources);
    sources->rows().push_back(MivoTableRow::rowWithId(RowFacebook, QStringLiteral("Facebook Friends")));
    sources->rows().push_back(MivoTableRow::rowWithId(RowTwitter, QStringLiteral("Twitter Friends")));
    sources->rows().push_back(MivoTableRow::rowWithId(RowContacts, QStringLiteral("From My Contact List")));
    m_sections.push_back(sources);
}

int FindFriendsController::numberOfRowsInSection(kit::TableView&, int section)
{
    // Out-of-range sections report 0 rows, but the header and cell methods use at() and throw on a
    // bad index.
    return size_t(section) < m_sections.size() ? int(m_sections[size_t(section)]->rows().size()) : 0;
}

std::optional<double> FindFriendsController::heightForHeaderInSection(kit::TableView&, int section)
{
    // Only the invite section gets a 15-point gap above it, and every other section gets none.
    return m_sections.at(size_t(section))->objId() == SectionInvite ? 15.0 : 0.0;
}

std::shared_ptr<kit::View> FindFriendsController::viewForHeaderInSection(kit::TableView& table, int section)
{
    // The header's height is taken from heightForHeaderInSection, so the empty spacer always
    // matches the height the table was given.
    auto header = kit::View::make(QRectF(0, 0, table.bounds().width(), *heightForHeaderInSection(table, section)));
    header->setBackgroundColor(Qt::transparent);
    return header;
}

std::shared_ptr<kit::TableViewCell> FindFriendsController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    const auto& section = *m_sections.at(size_t(path.section));
    const auto& row = *section.rows().at(size_t(path.row));
    auto cell = NibCellFactory::settingsSimpleCellForTable(table, section, path, QSizeF(view()->bounds().width() - 20, 45));
    cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::Gray);
    // The content view comes from the settings cell factory, which puts it at tag 1. If no view of
    // that type is there, the row shows no title.
    if (auto settings = std::dynamic_pointer_cast<SettingsSimpleCell>(cell->contentView().viewWithTag(1))) {
        settings->setAccessoryType(0);
        settings->setButtonType(0);
        settings->label().setText(row.title());
        settings->label().setTextColor(row.objId() == RowInvite ? MivoGetOrangeColor() : MivoGetGreyColorWithAlpha(66, 1));
    }
    return cell;
}

void FindFriendsController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    table.deselectRowAtIndexPath(path, true);
    selectRowWithId(m_sections.at(size_t(path.section))->rows().at(size_t(path.row))->objId());
}

void FindFriendsController::selectRowWithId(int rowId)
{
    // findFriends and didFindFriends read m_selectedRow to choose the source and the title, so it
    // must be set before any search starts.
    m_selectedRow = rowId;
    auto user = MivoGetCurrentUser();
    std::weak_ptr<FindFriendsController> weak = std::static_pointer_cast<FindFriendsController>(shared_from_this());
    switch (rowId) {
    case RowFacebook:
        // If signed in to the network, the search runs now. Otherwise sign-in is requested and
        // this tap starts no search. Without a current user, nothing happens.
        if (user && user->isAuthorizedWithFacebook())
            findFriends();
        else if (user)
            user->authorizeWithFacebook();
        break;
    case RowTwitter:
        if (user && user->isAuthorizedWithTwitter())
            findFriends();
        else if (user)
            user->authorizeWithTwitter();
        break;
    case RowContacts: {
        // Whatever the answer to the prompt, the search runs; refused, it has no source and says so.
        const auto search = [weak] {
            if (auto screen = weak.lock())
                screen->findFriends();
        };
        // The same closure serves as both the granted and refused callback. It holds the screen
        // weakly, so an answer that arrives after the screen has gone does nothing.
        MivoWithContactsPermission(search, search);
        break;
    }
    case RowInvite:
        // The returned controller is kept so the invite flow stays alive while it runs.
        m_inviteFriendsController = MivoStartInviteFriends(*this);
        break;
    default:
        break;
    }
}

void FindFriendsController::findFriends()
{
    const auto user = MivoGetCurrentUser();
    // Only the flag for the selected row can be true. For example, Twitter selected and authorised
    // gives (true, false, false), and Contacts without permission gives all false.
    const bool twitter = m_selectedRow == RowTwitter && user && user->isAuthorizedWithTwitter();
    const bool facebook = m_selectedRow == RowFacebook && user && user->isAuthorizedWithFacebook();
    const bool contacts = m_selectedRow == RowContacts && MivoContactsAuthorized();
    // Any earlier search is cancelled before its finder is replaced.
    if (m_friendsFinder)
        m_friendsFinder->cancelFindFriends();
    m_friendsFinder = FriendsFinder::finderWithFindingOnTwitter(twitter, facebook, contacts);
    m_friendsFinder->setDelegate(std::weak_ptr<FriendsFinderDelegate>(std::static_pointer_cast<FindFriendsController>(shared_from_this())));
    m_friendsFinder->setAutoFollowFriends(false);
    // The overlay is hidden again by didFindFriends or failedToFindFriends.
    MivoShowBusyOverlay();
    // The local copy keeps the finder alive for the whole call, even if m_friendsFinder is
    // reassigned meanwhile.
    auto finder = m_friendsFinder;
    finder->findFriends();
}

void FindFriendsController::didFindFriends(const std::vector<std::shared_ptr<AppUser>>& friends, FriendsFinder&)
{
    MivoHideBusyOverlay();
    m_peopleController = PeopleController::controllerWithUsers(friends);
    m_peopleController->setDelegate(std::weak_ptr<PeopleControllerDelegate>(std::static_pointer_cast<FindFriendsController>(shared_from_this())));
    m_peopleController->setRightButtonType(PeopleController::RightButtonFollowAll);
    // Any row other than Facebook or Twitter titles the list "Contacts".
    m_peopleController->setTitle(m_selectedRow == RowFacebook ? QStringLiteral("Facebook")
                                 : m_selectedRow == RowTwitter ? QStringLiteral("Twitter")
                                                               : QStringLiteral("Contacts"));
    // If a delegate exists, it takes over presenting the list and nothing is pushed. Otherwise the
    // list is pushed only when there is a navigation controller.
    if (auto delegate = m_delegate.lock()) {
        delegate->findFriendsControllerDidFindFriends(*this, m_peopleController);
        return;
    }
    if (auto* navigation = navigationController())
        navigation->pushViewController(m_peopleController, true);
}

void FindFriendsController::failedToFindFriends(FriendsFinder&)
{
    HelpLabel::showHelpLabelWithText(QStringLiteral("No friends were found"));
    MivoHideBusyOverlay();
    if (isViewLoaded())
        m_tableView->reloadData();
}

void FindFriendsController::failedToLoginFacebookForAppUser(AppUser&)
{
    HelpLabel::showHelpLabelWithText(QStringLiteral("Failed to login with Facebook"));
}

void FindFriendsController::failedToLoginTwitterForAppUser(AppUser&)
{
    HelpLabel::showHelpLabelWithText(QStringLiteral("Failed to login with Twitter"));
}

void FindFriendsController::peopleControllerWillDisappear(PeopleController& list)
{
    // Defaults are set before logging, so the event never carries an empty source or network name.
    if (m_trackingSource.isEmpty())
        m_trackingSource = QStringLiteral("unknown");
    if (list.title().isEmpty())
        list.setTitle(QStringLiteral("Unknown"));
    const auto listed = list.peopleDataSource()->users();
    // numFriendsFound is 0 when the list has no users vector.
    MivoTrackEvent(QStringLiteral("AppFoundFriendsEvent"),
                   {{QStringLiteral("trackingSource"), m_trackingSource},
                    {QStringLiteral("sourceNetwork"), list.title()},
                    {QStringLiteral("numFriendsFollowed"), list.performedFollows()},
                    {QStringLiteral("numFriendsFound"), listed ? int(listed->size()) : 0},
                    {QStringLiteral("followedAll"), list.followAllTapped()}});
}
