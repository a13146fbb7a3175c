/*
 * Builds the per-network settings screens: the base controller lays out section 0 with the single
 * connected row and, only while isLinked() answers true, a second section whose rows the subclass
 * adds, then sets each row's switch from isLinked() or optionState(). Instances must come from the
 * static factories, which wrap them in a shared_ptr before join() registers them as a delegate of
 * the current user; the destructor unregisters them through a weak reference. The Facebook variant
 * links and unlinks from its connected row and keeps three timeline flags in the interface state,
 * while the repost variant, shared by two networks through its tumblr flag, only unlinks and
 * toggles one repost flag.
 */
#include "rezuraviziz/onboarding/NetworkSettingsControllers.h"

#include "platform/kit/NavigationController.h"
#include "platform/kit/TableViewCell.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/appstate/InterfaceState.h"

NetworkSettingsController::NetworkSettingsController(QString nibName, QString title, int connectedRowId, QString connectedTitle,
                                                     QString icon, int switchLook)
    : SettingsListController(std::move(nibName)), m_connectedRowId(connectedRowId), m_connectedTitle(std::move(connectedTitle)),
      m_icon(std::move(icon)), m_switchLook(switchLook)
{
    setTitle(title);
}

NetworkSettingsController::~NetworkSettingsController()
{
    // The user is held weakly, so when it has already been released there is nothing to
    // unregister.
    if (auto user = m_listenedUser.lock())
        user->removeDelegate(this);
}

void NetworkSettingsController::join()
{
    updateSections();
    // With no signed-in user the screen is still laid out but listens to nothing.
    if (auto user = MivoGetCurrentUser()) {
        // shared_from_this() needs the object to be owned by a shared_ptr already, which is why
        // join() is called only from the factories after wrapping.
        user->addDelegate(std::dynamic_pointer_cast<AppUserDelegate>(shared_from_this()));
        m_listenedUser = user;
    }
}

void NetworkSettingsController::updateSections()
{
    // Rebuilt from scratch on each call, so the options section appears or disappears with the
    // link state; section 0 always holds exactly one row, which configureRow relies on.
    m_sections.clear();
    auto connected = MivoTableSection::sectionWithTitle(QString(), 0);
    connected->rows().push_back(MivoTableRow::rowWithId(m_connectedRowId, m_connectedTitle));
    m_sections.push_back(connected);
    if (isLinked()) {
        auto options = MivoTableSection::sectionWithTitle(MivoGetLocalizedText(193), 1);
        addOptionRows(*options);
        m_sections.push_back(options);
    }
}

void NetworkSettingsController::configureRow(SettingsSimpleCell& row, kit::TableViewCell&, const MivoTableRow& data)
{
    row.setCustomSwitchViewType(m_switchLook);
    // The connected row is recognised by identity with the only row of section 0, not by its id.
    const bool connectedRow = m_sections.front()->rows().front().get() == &data;
    if (connectedRow) {
        setIcon(row, m_icon);
        row.customSwitchView().setOn(isLinked());
    } else {
        // Every other row asks the subclass for the stored flag behind its row id.
        row.customSwitchView().setOn(optionState(data.objId()));
    }
}

void NetworkSettingsController::unlinkAndLeave()
{
    reload();
    // Without a navigation controller the screen is only reloaded and stays shown.
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// Facebook ---------------------------------------------------------------------------------------------------

FacebookSettingsController::FacebookSettingsController()
    : NetworkSettingsController(QStringLiteral("FacebookSettingsController"), QStringLiteral("Facebook"), 0, MivoGetLocalizedText(191),
                                QStringLiteral("SettingsAssets/IconFacebook.png"), 1)
{
}

std::shared_ptr<FacebookSettingsController> FacebookSettingsController::facebookSettingsController()
{
    // The constructor is private and join() needs shared ownership, so the object is wrapped
    // before join() runs.
    auto controller = std::shared_ptr<FacebookSettingsController>(new FacebookSettingsController());
    controller->join();
    return controller;
}

bool FacebookSettingsController::isLinked() const
{
    auto user = MivoGetCurrentUser();
    // False when nobody is signed in.
    return user && user->isAuthorizedWithFacebook();
}

void FacebookSettingsController::addOptionRows(MivoTableSection& options)
{
    // Row ids 1 to 3 are what optionState and the likes, follow and comments cell accessors look
    // up in section 1.
    options.rows().push_back(MivoTableRow::rowWithId(1, MivoGetLocalizedText(192)));
    options.rows().push_back(MivoTableRow::rowWithId(2, MivoGetLocalizedText(205)));
    options.rows().push_back(MivoTableRow::rowWithId(3, QStringLiteral("Send Comments")));
}

bool FacebookSettingsController::optionState(int rowId) const
{
    auto state = MivoGetInterfaceState();
    // Without an interface state every option shows off.
    if (!state)
        return false;
    switch (rowId) {
    case 1: return state->sendingLikesToTimeline();
    case 2: return state->sendingFollowsToTimeline();
    case 3: return state->sendingCommentsToTimeline();
    default: return false;
    }
}

void FacebookSettingsController::didTapSwitchForSettingsSimpleCell(SettingsSimpleCell& row)
{
    auto state = MivoGetInterfaceState();
    auto user = MivoGetCurrentUser();
    // Read up front but used only by the option rows, each storing the switch's new position.
    const bool on = row.customSwitchView().on();
    // Connected row: unlink when linked, otherwise start an authorization whose outcome arrives
    // through the login delegate callbacks, which call loginAnswered to hide the overlay shown
    // here; with no user the tap does nothing.
    if (&row == timelineCellView().get()) {
        if (user && user->isAuthorizedWithFacebook()) {
            user->logoutFromFacebook();
            unlinkAndLeave();
        } else if (user) {
            MivoShowBusyOverlay();
            user->authorizeWithFacebook();
        }
    } else if (state && &row == likesCellView().get()) {
        state->setSendingLikesToTimeline(on);
    } else if (state && &row == followCellView().get()) {
        state->setSendingFollowsToTimeline(on);
    } else if (state && &row == commentsCellView().get()) {
        state->setSendingCommentsToTimeline(on);
    }
    // Saved after every tap whenever an interface state exists, including a tap on the connected
    // row.
    if (state)
        state->save();
}

void FacebookSettingsController::loginAnswered(bool linked)
{
    if (auto row = timelineCellView())
        row->customSwitchView().setOn(linked);
    reload();
    // The overlay is hidden on both outcomes, since success and failure both end here.
    MivoHideBusyOverlay();
}

// Tumblr and Twitter -----------------------------------------------------------------------------------------

RepostNetworkSettingsController::RepostNetworkSettingsController(bool tumblr)
    : NetworkSettingsController(tumblr ? QStringLiteral("TumblrSettingsController") : QStringLiteral("TwitterSettingsController"),
                                tumblr ? QStringLiteral("Tumblr") : QStringLiteral("Twitter"), 1,
                                tumblr ? QStringLiteral("Connected to Tumblr") : QStringLiteral("Connected to Twitter"),
                                tumblr ? QStringLiteral("SettingsAssets/IconTumblr.png") : QStringLiteral("SettingsAssets/IconTwitter.png"),
                                tumblr ? 1 : 2),
      m_tumblr(tumblr)
{
}

std::shared_ptr<RepostNetworkSettingsController> TumblrSettingsController::tumblrSettingsController()
{
    // true selects the first network's nib, title, icon, switch look 1 and link flag; false
    // selects the other network's, with switch look 2.
    auto controller = std::shared_ptr<RepostNetworkSettingsController>(new RepostNetworkSettingsController(true));
    controller->join();
    return controller;
}

std::shared_ptr<RepostNetworkSettingsController> TwitterSettingsController::twitterSettingsController()
{
    auto controller = std::shared_ptr<RepostNetworkSettingsController>(new RepostNetworkSettingsController(false));
    controller->join();
    return controller;
}

bool RepostNetworkSettingsController::isLinked() const
{
    auto user = MivoGetCurrentUser();
    return user && (m_tumblr ? user->isAuthorizedWithTumblr() : user->isAuthorizedWithTwitter());
}

void RepostNetworkSettingsController::addOptionRows(MivoTableSection& options)
{
    // The single option row has id 0, matching shareCellView's rowView(1, 0), while the connected
    // row uses id 1.
    options.rows().push_back(MivoTableRow::rowWithId(0, m_tumblr ? QStringLiteral("Send Reposts to Tumblr") : QStringLiteral("Tweet Reposts")));
}

// The row id is ignored because the screen has only one option row.
bool RepostNetworkSettingsController::optionState(int) const
{
    auto state = MivoGetInterfaceState();
    return state && (m_tumblr ? state->linkWithTumblr() : state->linkWithTwitter());
}

void RepostNetworkSettingsController::didTapSwitchForSettingsSimpleCell(SettingsSimpleCell& row)
{
    auto state = MivoGetInterfaceState();
    // The option row flips the stored flag instead of reading the switch position, and nothing is
    // saved here.
    if (state && &row == shareCellView().get()) {
        if (m_tumblr)
            state->setLinkWithTumblr(!state->linkWithTumblr());
        else
            state->setLinkWithTwitter(!state->linkWithTwitter());
        // Re-reading the flag makes the switch show the stored value after the flip.
        row.customSwitchView().setOn(optionState(0));
        return;
    }
    // Any tap on the connected row unlinks and leaves; without a signed-in user it only leaves.
    if (&row == connectedCellView().get()) {
        if (auto user = MivoGetCurrentUser())
            m_tumblr ? user->logoutFromTumblr() : user->logoutFromTwitter();
        unlinkAndLeave();
    }
}
