/*
 * Builds the screen where the user picks one place to find friends. sourceController makes the
 * controller, joins it to the current user as a login delegate, and fills two table sections: the
 * three sources, then the search row. A row tap goes through selectRowWithId, which records the
 * chosen source in the three finding flags. It then asks for contact access or starts a network
 * login when needed; otherwise it reports completion to the delegate at once. A login started here
 * ends in the user delegate calls, which clear the busy overlay and, on success, complete the
 * choice. The joined user is held weakly and is left in the destructor.
 */
#include "rezuraviziz/people/FindFriendsSourceController.h"

#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/Switch.h"
#include "platform/services/AddressBook.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/CellViews.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/MivoSmallViews.h"
#include "rezuraviziz/foundation/NibCellFactory.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/people/FriendSources.h"
#include "rezuraviziz/people/PeopleController.h"

std::shared_ptr<FindFriendsSourceController> FindFriendsSourceController::sourceController()
{
    // The constructor is private, so the shared_ptr is built from new here. It must own the screen
    // before the weak delegate pointer below can be taken from it.
    std::shared_ptr<FindFriendsSourceController> screen(new FindFriendsSourceController());
    auto user = MivoGetCurrentUser();
    if (user) {
        // Joined as a delegate so that logins started from this screen report back here. The flags
        // then start from the networks the user is already signed in to.
        user->addDelegate(std::weak_ptr<AppUserDelegate>(screen));
        // Kept weakly so that the destructor can remove this delegate without keeping the user
        // alive.
        screen->m_joinedUser = user;
        screen->m_findingOnTwitter = user->isAuthorizedWithTwitter();
        screen->m_findingOnFB = user->isAuthorizedWithFacebook();
    }
    // The sources section has an empty title, so heightForHeaderInSection gives it 0 and
    // viewForHeaderInSection gives it no header.
    auto sources = MivoTableSection::sectionWithTitle({}, 0);
    sources->rows().push_back(MivoTableRow::rowWithId(RowFacebook, QStringLiteral("Facebook")));
    sources->rows().push_back(MivoTableRow::rowWithId(RowTwitter, QStringLiteral("Twitter")));
    sources->rows().push_back(MivoTableRow::rowWithId(RowContacts, MivoGetLocalizedText(136)));
    auto search = MivoTableSection::sectionWithTitle(MivoGetLocalizedText(165), 1);
    search->rows().push_back(MivoTableRow::rowWithId(RowSearch, MivoGetLocalizedText(135)));
    // Section 0 holds the sources and section 1 the search row. Cells and taps are told apart by
    // row id, not by section.
    screen->m_sections = {sources, search};
    // The featured users are recached each time this screen is made; this step is skipped when
    // there is no app data.
    if (auto appData = MivoGetAppData())
        appData->recacheFeaturedUsers();
    return screen;
}

FindFriendsSourceController::~FindFriendsSourceController()
{
    // A user that is already gone needs nothing, because the link is weak.
    if (auto user = m_joinedUser.lock())
        user->removeDelegate(this);
}

void FindFriendsSourceController::loadView()
{
    // Built once and shared by every instance; it binds the nib's tableView outlet to m_tableView.
    static const auto table = kit::NibOwnerClass<FindFriendsSourceController>(QStringLiteral("FindFriendsSourceController"))
                                  .inherit(kit::ViewController::nibOwnerClass())
                                  .outlet(QStringLiteral("tableView"), &FindFriendsSourceController::m_tableView);
    QString error;
    // When the nib fails to load, a plain 320 by 416 view is used, and the table is then made at
    // that view's bounds.
    if (!loadViewFromNib(QStringLiteral("FindFriendsSourceController"), table, &error))
        setView(kit::View::make(QRectF(0, 0, 320, 416)));
    // The nib may load without the outlet. In that case a table the size of the view is made here.
    if (!m_tableView)
        m_tableView = kit::TableView::make(view()->bounds());
    // The list fills the screen at every size it takes (the window's, the navigation bar's), not the nib's.
    setView(MivoMakeRootFilledBy(*view(), m_tableView));
}

void FindFriendsSourceController::viewDidLoad()
{
    // shared_from_this needs the screen to be owned by a shared_ptr, which sourceController
    // guarantees.
    auto self = std::static_pointer_cast<FindFriendsSourceController>(shared_from_this());
    setTitle(QStringLiteral("Find Friends"));
    view()->setBackgroundColor(MivoGetOffWhiteColor());
    m_tableView->setBackgroundColor(Qt::transparent);
    m_tableView->setBackgroundView(nullptr);
    m_tableView->setDelegate(std::weak_ptr<kit::TableViewDelegate>(self));
    m_tableView->setDataSource(std::weak_ptr<kit::TableViewDataSource>(self));
    auto* navigation = navigationController();
    // A Cancel button appears only when there is no navigation stack or this screen is its root.
    // When pushed on top of another screen, the back button is kept instead.
    if (!navigation || navigation->viewControllers().size() <= 1) {
        std::weak_ptr<FindFriendsSourceController> weak = self;
        // The button captures a weak pointer, so it never keeps the screen alive and does nothing
        // once the screen is gone.
        navigationItem().setLeftBarButtonItem(MivoCreateOrangeBarButtonItem(MivoGetLocalizedText(60), false, [weak] {
            if (auto screen = weak.lock())
                screen->didTapCancelButton();
        }));
    }
}

int FindFriendsSourceController::numberOfRowsInSection(kit::TableView&, int section)
{
    // A section index out of range gives 0 rows instead of throwing. The header methods below use
    // at() and do throw.
    return size_t(section) < m_sections.size() ? int(m_sections[size_t(section)]->rows().size()) : 0;
}

std::optional<double> FindFriendsSourceController::heightForHeaderInSection(kit::TableView&, int section)
{
    // A titled section gets a 40-point header and an untitled one none. Here that means 0 for the
    // sources section and 40 for the search section.
    return m_sections.at(size_t(section))->title().isEmpty() ? 0.0 : 40.0;
}

std::shared_ptr<kit::View> FindFriendsSourceController::viewForHeaderInSection(kit::TableView&, int section)
{
    const QString title = m_sections.at(size_t(section))->title();
    if (title.isEmpty())
        return nullptr;
    // A 200 by 40 header; its label sits 10 points in from the left.
    auto header = kit::View::make(QRectF(0, 0, 200, 40));
    header->setBackgroundColor(Qt::transparent);
    auto label = kit::Label::make(QRectF(10, 0, 160, 40));
    label->setText(title);
    label->setFont(MivoGetMediumFont(17));
    label->setTextColor(QColor(80, 80, 80));
    label->setTextShadowColor(Qt::white);
    label->setTextShadowOffset(QPointF(1, 1));
    label->setBackgroundColor(Qt::transparent);
    header->addSubview(label);
    return header;
}

std::shared_ptr<kit::TableViewCell> FindFriendsSourceController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    // at() throws on a path outside the sections, so the table must only ask for rows that
    // numberOfRowsInSection reported.
    const auto& row = *m_sections.at(size_t(path.section))->rows().at(size_t(path.row));
    // The search row is a plain label cell with a grey group icon. Its text is set from the same
    // localized string as the row title.
    if (row.objId() == RowSearch) {
        auto cell = NibCellFactory::labelCellForTable(table);
        cell->setAccessoryType(kit::TableViewCell::AccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::Blue);
        if (auto search = std::dynamic_pointer_cast<LabelCellView>(MivoNibView(*cell))) {
            search->label().setText(MivoGetLocalizedText(135));
            if (auto* image = search->accessoryImageView())
                image->setImage(MivoImageNamedWithColor(QStringLiteral("108-Group"), MivoGetGreyColor()));
        }
        return cell;
    }
    // A source row is a switch row whose switch stays transparent: the row's tap is the choice.
    auto cell = NibCellFactory::switchCellForTable(table);
    cell->setAccessoryType(kit::TableViewCell::AccessoryType::DisclosureIndicator);
    cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::Blue);
    if (auto source = std::dynamic_pointer_cast<SwitchCellView>(MivoNibView(*cell))) {
        source->label().setText(row.title());
        auto& sourceSwitch = source->switchView();
        // The Facebook row shows m_findingOnFB and the Twitter row shows m_findingOnTwitter. Any
        // other row, including contacts, always starts with its switch off.
        sourceSwitch.setOn(row.objId() == RowFacebook ? m_findingOnFB : row.objId() == RowTwitter && m_findingOnTwitter);
        // At alpha 0 the switch is invisible, so what the user sees is a plain row with a
        // disclosure arrow.
        sourceSwitch.setAlpha(0);
        auto self = std::static_pointer_cast<FindFriendsSourceController>(shared_from_this());
        std::weak_ptr<FindFriendsSourceController> weak = self;
        sourceSwitch.removeTarget(this);   // a reused row served another source
        // The row id is captured by value, so a reused cell's action reports the row it was last
        // built for.
        sourceSwitch.addAction(kit::ControlEvent::ValueChanged, [weak, rowId = row.objId()](kit::Control& control) {
            if (auto screen = weak.lock())
                screen->didTapSwitch(static_cast<kit::Switch&>(control), rowId);
        }, self);
    }
    return cell;
}

void FindFriendsSourceController::didTapSwitch(kit::Switch& sourceSwitch, int rowId)
{
    switch (rowId) {
    case RowFacebook:
        // When a login starts, the flag is left as it was; the login callbacks set it later. The
        // switch decides the flag only when no login is needed.
        if (!startLoginIfNeeded(rowId))
            m_findingOnFB = sourceSwitch.isOn();
        break;
    case RowTwitter:
        if (!startLoginIfNeeded(rowId))
            m_findingOnTwitter = sourceSwitch.isOn();
        break;
    case RowContacts:
        m_findingWithAddressBook = sourceSwitch.isOn();
        // Turning contacts on while access is denied undoes the change at once, moves the switch
        // back off with animation, and offers to allow access.
        if (m_findingWithAddressBook
            && services::AddressBook::shared().authorizationStatus() == services::ContactsAuthorization::Denied) {
            m_findingWithAddressBook = false;
            sourceSwitch.setOn(false, true);
            // Allowed from the alert, the switch goes on again.
            std::weak_ptr<FindFriendsSourceController> weak = std::static_pointer_cast<FindFriendsSourceController>(shared_from_this());
            // The switch is held weakly because its cell may be reused or freed before the alert
            // is answered.
            std::weak_ptr<kit::Switch> weakSwitch = std::static_pointer_cast<kit::Switch>(sourceSwitch.shared_from_this());
            MivoOfferToAllowContacts([weak, weakSwitch] {
                auto screen = weak.lock();
                if (!screen)
                    return;
                screen->m_findingWithAddressBook = true;
                if (auto allowedSwitch = weakSwitch.lock())
                    allowedSwitch->setOn(true, true);
            });
        }
        break;
    default:
        break;
    }
}

void FindFriendsSourceController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    // The row is deselected with animation so it does not stay highlighted after the tap.
    table.deselectRowAtIndexPath(path, true);
    selectRowWithId(m_sections.at(size_t(path.section))->rows().at(size_t(path.row))->objId());
}

void FindFriendsSourceController::selectRowWithId(int rowId)
{
    // The search row pushes an empty search list with no right button. The finding flags stay as
    // they were and the delegate is not told.
    if (rowId == RowSearch) {
        auto list = PeopleController::searchControllerWithUsers({});
        list->setRightButtonType(PeopleController::RightButtonNone);
        if (auto* navigation = navigationController())
            navigation->pushViewController(list, true);
        return;
    }
    // Exactly one flag ends up true. For example, RowTwitter gives FB false, Twitter true and
    // contacts false.
    m_findingOnFB = rowId == RowFacebook;
    m_findingOnTwitter = rowId == RowTwitter;
    m_findingWithAddressBook = rowId == RowContacts;
    // When access is denied, the flag is cleared and an alert is offered. Allowing access from it
    // calls selectRowWithId(RowContacts) again, which gets past this check once the status is no
    // longer Denied.
    if (rowId == RowContacts && services::AddressBook::shared().authorizationStatus() == services::ContactsAuthorization::Denied) {
        m_findingWithAddressBook = false;
        // Allowed from the alert, the contact list is chosen as it is when allowed.
        std::weak_ptr<FindFriendsSourceController> weak = std::static_pointer_cast<FindFriendsSourceController>(shared_from_this());
        MivoOfferToAllowContacts([weak] {
            if (auto screen = weak.lock())
                screen->selectRowWithId(RowContacts);
        });
        return;
    }
    // When a login starts, completion waits for didLogin…; a failed login only clears the flag and
    // leaves the screen open.
    if (startLoginIfNeeded(rowId))
        return;
    // Reached for contacts with access, for a network the user is already signed in to, or when
    // there is no current user. Each of these completes at once.
    didTapNextButton();
}

// The network's login, with the busy overlay, when the user is not signed in to it yet; false when there is
// nothing to log in to. The login's answer goes on from the user's delegate calls.
bool FindFriendsSourceController::startLoginIfNeeded(int rowId)
{
    // False when there is no current user, and for the contacts and search rows.
    auto user = MivoGetCurrentUser();
    if (!user || (rowId != RowFacebook && rowId != RowTwitter))
        return false;
    const bool facebook = rowId == RowFacebook;
    if (facebook ? user->isAuthorizedWithFacebook() : user->isAuthorizedWithTwitter())
        return false;
    // The overlay is shown before the authorize call, and each of the four login callbacks hides
    // it again.
    MivoShowBusyOverlay();
    if (facebook)
        user->authorizeWithFacebook();
    else
        user->authorizeWithTwitter();
    return true;
}

void FindFriendsSourceController::didTapNextButton()
{
    // The delegate is weak; when it is gone, nothing happens.
    if (auto delegate = m_delegate.lock())
        delegate->didCompleteFindFriendsSourceController(*this);
}

void FindFriendsSourceController::didTapCancelButton()
{
    if (auto delegate = m_delegate.lock())
        delegate->didCancelFindFriendsSourceController(*this);
}

void FindFriendsSourceController::didLoginFacebookForAppUser(AppUser&)
{
    // A successful login, whether started from a row or from a switch, sets this network's flag
    // and completes the choice. The other flags keep their values.
    m_findingOnFB = true;
    MivoHideBusyOverlay();
    didTapNextButton();
}

void FindFriendsSourceController::failedToLoginFacebookForAppUser(AppUser&)
{
    // On failure the flag is cleared and the screen stays, so the user can pick again.
    m_findingOnFB = false;
    MivoHideBusyOverlay();
}

void FindFriendsSourceController::didLoginTwitterForAppUser(AppUser&)
{
    m_findingOnTwitter = true;
    MivoHideBusyOverlay();
    didTapNextButton();
}

void FindFriendsSourceController::failedToLoginTwitterForAppUser(AppUser&)
{
    m_findingOnTwitter = false;
    MivoHideBusyOverlay();
}
