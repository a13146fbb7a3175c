/*
 * Finds the signed-in user's friends on the home feed and shows them as a banner in table section
 * 0. findFriendsIfDue runs after a page has arrived and asks the bridge that makeServiceBridge set
 * up. The success answer parses the users into m_foundFriends. If any id is not yet viewed, it
 * records the ids as viewed, sets m_confirmationViewState to 1 and rebuilds the sections.
 * foundFriendsCell draws the banner from m_foundFriends. A tap pushes the list screen that a hook
 * builds. When that screen goes away, its willDisappear reports the follows and clears the banner,
 * so the state returns to 0.
 */
#include "rezuraviziz/feeds/RezuravizizTableController.h"

#include "platform/kit/NavigationController.h"
#include "platform/kit/TableViewCell.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/foundation/NibCellFactory.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/MivoModelHooks.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace {

// The friends of a "findFriends" answer: the answer itself when it is a list, or the list the service puts every
// answer of users under ("friends").
QJsonValue foundFriendsList(const QVariantMap& userData)
{
    // A reply that is missing or is not an array ends up as a value that is not an array, so the
    // success handler returns before touching m_foundFriends.
    const QJsonValue reply = userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue();
    return reply.isObject() ? reply.toObject().value(QStringLiteral("friends")) : reply;
}

bool foundFriendsHooksInstalled()
{
    const FeedsHooks& hooks = MivoFeedsHooks();
    // The banner's nib class and both hooks must all be present. Without them, no search is
    // started for a banner that could not be drawn or opened. openFoundFriends relies on
    // foundFriendsList.
    return NibCellFactory::hostsClass(QStringLiteral("NewFriendsCellView")) && hooks.newFriendsRowHeight && hooks.foundFriendsList;
}

}

void RezuravizizTableController::makeServiceBridge()
{
    m_bridge = AppDataServerBridge::bridge();
    // The delegate is held weakly, so the bridge does not keep the controller alive.
    m_bridge->setDelegate(std::weak_ptr<AppDataServerBridgeDelegate>(self()));
    answer(ServerCallback::findFriendsDidSucceedForUserData,
           [this](const QVariantMap& userData) { findFriendsDidSucceedForUserData(userData); });
    // A failed call changes nothing: the next activation asks again.
    answer(ServerCallback::findFriendsDidFailForUserData, [](const QVariantMap&) {});
}

// After a page of the home feed: the signed-in user's friends on Kelmora, asked once since the app last became
// active, while no banner shows.
void RezuravizizTableController::findFriendsIfDue()
{
    // Returns on profiles (m_user set), on any feed but home, when signed out, after a search was
    // already asked, while any banner state other than 0 is set, or when the bridge or hooks are
    // missing.
    if (m_user || !m_dataSource || m_dataSource->type() != RezuravizizFeedTypeHome || !isSignedIn() || m_didFindFriends
        || m_confirmationViewState != 0 || !m_bridge || !foundFriendsHooksInstalled())
        return;
    m_bridge->findFriendsForUser(MivoGetCurrentUser());
    // The flag is set when the request goes out, not on its answer. Later pages therefore do not
    // ask again while the request is pending or after it fails.
    m_didFindFriends = true;
}

void RezuravizizTableController::findFriendsDidSucceedForUserData(const QVariantMap& userData)
{
    const QJsonValue list = foundFriendsList(userData);
    if (!list.isArray())
        return;
    // The list is replaced on every success, even when nothing is new, so a later tap opens the
    // latest list.
    m_foundFriends = AppUser::usersFromJSON(list.toArray());
    const auto state = MivoGetInterfaceState();
    if (!state)
        return;
    const QSet<QString> viewed = state->foundFriendsIdsViewed();
    const bool anyNew = std::any_of(m_foundFriends.begin(), m_foundFriends.end(),
                                    [&viewed](const std::shared_ptr<AppUser>& user) { return !viewed.contains(user->objectId()); });
    // If every found id was already viewed, no banner appears. For example, found {a,b} with
    // viewed {a,b,c} gives anyNew false.
    if (!anyNew)
        return;
    QSet<QString> ids;
    for (const auto& user : m_foundFriends)
        ids.insert(user->objectId());
    // The viewed set becomes exactly the ids just found, and older ids drop out. A later answer
    // counts as new whenever it holds an id outside this set.
    state->setFoundFriendsIdsViewed(ids);
    // The old state is read before it is overwritten. It decides between reloading a banner
    // already in section 0 and inserting a new section 0, which keeps the table's section count in
    // step with updateSections.
    const bool shown = m_confirmationViewState == 1;
    m_confirmationViewState = 1;
    updateSections();
    if (m_tableView && isViewLoaded()) {
        if (shown) {
            m_tableView->reloadData();   // a banner already there shows the new friends
        } else {
            m_tableView->beginUpdates();
            m_tableView->insertSections({0}, kit::TableView::RowAnimation::Right);
            m_tableView->endUpdates();
        }
    }
    MivoTrackEvent(QStringLiteral("didShowContinuousFriendsView"));
}

std::shared_ptr<kit::TableViewCell> RezuravizizTableController::foundFriendsCell()
{
    auto cell = NibCellFactory::newFriendsCellViewForTable(*m_tableView);
    cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
    cell->setBackgroundColor(Qt::white);
    // The controller's self is set as delegate only when the hosted view really is a
    // NewFriendsRow. Otherwise the cell is returned empty.
    const auto hosted = MivoNibView(*cell);
    if (auto row = std::dynamic_pointer_cast<NewFriendsRow>(hosted)) {
        row->setDelegate(std::weak_ptr<NewFriendsCellViewDelegate>(self()));
        row->setFriends(m_foundFriends);
        row->updateAppearance();
        // The hosted view takes the controller's width and keeps its own height.
        hosted->setFrame(QRectF(0, 0, view()->frame().width(), hosted->frame().height()));
    }
    return cell;
}

void RezuravizizTableController::didTapOnCellForNewFriendsCellView(NewFriendsCellView&)
{
    openFoundFriends();
}

void RezuravizizTableController::didTapOnUserForNewFriendsCellView(const std::shared_ptr<AppUser>&)
{
    openFoundFriends();
}

void RezuravizizTableController::openFoundFriends()
{
    const auto& make = MivoFeedsHooks().foundFriendsList;
    auto list = make ? make(m_foundFriends) : nullptr;
    auto* navigation = navigationController();
    // With no hook, no screen or no navigation controller, nothing is pushed, no event is sent and
    // m_friendsController stays as it was.
    if (!list || !list->viewController() || !navigation)
        return;
    m_friendsController = list;
    std::weak_ptr<RezuravizizTableController> weak = self();
    std::weak_ptr<FoundFriendsList> weakList = list;
    // Weak captures avoid a cycle between the list, which holds this closure, and the controller,
    // which holds the list. The identity check ignores a list that a later tap has replaced.
    list->willDisappear = [weak, weakList] {
        auto self = weak.lock();
        if (!self || self->m_friendsController != weakList.lock())
            return;
        self->trackFoundFriends();
        self->clearFoundFriendsConfirmationView();
    };
    navigation->pushViewController(list->viewController(), true);
    MivoTrackEvent(QStringLiteral("AutoFindFriendsRedux"), {{QStringLiteral("didAcceptToSeeFriends"), true}});
}

void RezuravizizTableController::trackFoundFriends()
{
    // Without a list controller, the follow count is 0 and followedAll is false.
    MivoTrackEvent(QStringLiteral("ContinuousFoundFriendsEvent"),
                   {{QStringLiteral("numFriendsFollowed"), m_friendsController ? m_friendsController->performedFollows() : 0},
                    {QStringLiteral("numFriendsFound"), int(m_foundFriends.size())},
                    {QStringLiteral("followedAll"), m_friendsController && m_friendsController->followAllTapped()}});
}

void RezuravizizTableController::clearFoundFriendsConfirmationView()
{
    // Only a banner in state 1 is cleared. Any other state leaves the friends and list controller
    // untouched.
    if (m_confirmationViewState != 1)
        return;
    m_foundFriends.clear();
    m_friendsController.reset();
    m_confirmationViewState = 0;
    // A table rebuilt without the banner meanwhile (the error placeholder shown) stays as it is.
    if (sectionIndexForSectionId(SectionFoundFriends) != 0)
        return;
    // updateSections runs before deleteSections, so the data source already reports one section
    // fewer when the table asks during the update.
    updateSections();
    if (m_tableView && isViewLoaded()) {
        m_tableView->beginUpdates();
        m_tableView->deleteSections({0}, kit::TableView::RowAnimation::Left);
        m_tableView->endUpdates();
    }
}
