/*
 * Runs one table screen in two kinds: the profile editor (picture, name, website, description) and
 * the settings list (screens, sharing networks, camera-roll switch, about pages, logout). The
 * factory builds the sections by kind and subscribes the controller to the current user, to
 * keyboard hiding and, for the profile kind, to app delegate events. configureRow() dresses each
 * reused cell and records switch cells in m_sectionsUserData; taps then reach the screen or
 * account action through selectRow() and didTapSwitchForSettingsSimpleCell(). Text editing goes
 * through beginEditing(), which saves the table offset, and postEditingActions(), which commits
 * the text to the user and saves. Reloads that arrive during editing wait in m_reloadAfterEditing.
 * The delegate hears Done and a confirmed logout.
 */
#include "rezuraviziz/onboarding/SettingsController.h"

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Settings.h"
#include "platform/kit/Keyboard.h"
#include "platform/base/UserDefaults.h"
#include "platform/kit/Button.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/TableViewCell.h"
#include "platform/services/ImageCache.h"
#include "platform/services/MailComposer.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/MivoWebPages.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/onboarding/NetworkSettingsControllers.h"
#include "rezuraviziz/onboarding/NotificationsSettingsController.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/onboarding/ProfilePictureChooser.h"
#include "rezuraviziz/onboarding/PushSettingsSync.h"
#include "rezuraviziz/appstate/InterfaceState.h"

#include <QCoreApplication>

namespace {

// These are the objIds of the sections. Header heights check SectionLogout, and rowView() lookups
// use SectionProfile. The order on screen comes from updateSections(), not from these values.
enum SectionId { SectionMain = 0, SectionProfile = 1, SectionSharing = 2, SectionAbout = 3, SectionLogout = 4, SectionCameraRoll = 5 };

// The row ids given here are what rowHeight(), configureRow() and selectRow() switch on.
std::shared_ptr<MivoTableSection> section(int id, const QString& title, std::initializer_list<std::pair<int, QString>> rows)
{
    auto made = MivoTableSection::sectionWithTitle(title, id);
    for (const auto& [rowId, rowTitle] : rows)
        made->rows().push_back(MivoTableRow::rowWithId(rowId, rowTitle));
    return made;
}

// Unlinked network rows and the Sina Weibo row all pass the Tumblr icon's size, so their icons
// line up beside the switches.
QSizeF iconSize(const char* name)
{
    return kit::Image::named(QString::fromLatin1(name)).size();
}

// The version this program is, as the rating remembers it.
QString currentVersion()
{
    // With no interface-state records, the application's own version is used instead.
    auto state = MivoGetInterfaceStateRecords();
    return state ? state->currentAppVersion() : QCoreApplication::applicationVersion();
}

}

std::shared_ptr<SettingsController> SettingsController::settingsController(int kind)
{
    auto controller = std::shared_ptr<SettingsController>(new SettingsController(kind));
    // The user is kept weakly in m_listenedUser, so the destructor removes the delegate from the
    // same user even if the current user has changed since.
    if (auto user = MivoGetCurrentUser()) {
        user->addDelegate(std::static_pointer_cast<AppUserDelegate>(controller));
        controller->m_listenedUser = user;
    }
    // The sections exist before any view loads. Each row's id decides its height, its look and
    // what a tap on it does.
    controller->updateSections();
    controller->updateTitle();
    // The editor hears the app going to the background or ending, so a field being edited is committed before the
    // model is saved.
    if (kind == SettingsControllerKindProfile)
        MivoAddAppDelegateListener(std::static_pointer_cast<AppDelegateListener>(controller));
    // The table returns to where it was once the keyboard goes.
    std::weak_ptr<SettingsController> weak = controller;
    // The closure holds only a weak pointer, so the observer does not keep the controller alive.
    // Restoring does nothing unless beginEditing() has saved an offset.
    base::NotificationCenter::defaultCenter().addObserver(controller, kit::Keyboard::willHideNotification(), nullptr,
                                                          [weak](const base::Notification&) {
                                                              if (auto self = weak.lock(); self && self->isViewLoaded())
                                                                  self->restoreTableViewPostEdit();
                                                          });
    return controller;
}

SettingsController::SettingsController(int kind) : SettingsListController(QStringLiteral("SettingsController")), m_kind(kind)
{
    m_backgroundColor = QColor(234, 234, 234);
}

SettingsController::~SettingsController()
{
    // The user may already be gone, in which case there is no delegate left to remove. The
    // listener removal covers both ways it was added: the profile kind at creation, and a Facebook
    // login in progress.
    if (auto user = m_listenedUser.lock())
        user->removeDelegate(this);
    MivoRemoveAppDelegateListener(this);
}

void SettingsController::viewDidLoad()
{
    SettingsListController::viewDidLoad();
    updateTitle();
    // The 15-point bottom inset leaves room below the last row. beginEditing() raises it to 300
    // while a field is being edited.
    m_tableView->setContentInset(kit::EdgeInsets{0, 0, 15, 0});
    updateNavigationBar();
}

// Leaving with a field still being edited commits it now, before the screen below appears and shows the profile.
void SettingsController::viewWillDisappear(bool animated)
{
    if (m_isEditing && m_editingView)
        m_editingView->resignFirstResponder();
    SettingsListController::viewWillDisappear(animated);
}

void SettingsController::viewWillAppear(bool animated)
{
    SettingsListController::viewWillAppear(animated);
    updateTitle();
    // reload() shows the values kept locally straight away. The success callback reloads again
    // once the service's copy has arrived. If a sync is already running, this request and its
    // callback are dropped.
    std::weak_ptr<SettingsController> weak = strongSelf();
    PushSettingsSync::shared().syncWithServer([weak](PushSettings&) {
        if (auto self = weak.lock())
            self->reloadWhenNotEditing();
    });
    reload();
}

void SettingsController::updateTitle()
{
    setTitle(m_kind == SettingsControllerKindProfile ? QStringLiteral("Edit Profile") : QStringLiteral("Settings"));
}

void SettingsController::updateNavigationBar()
{
    // Only the Settings kind gets Done and Contact Us; the Profile kind leaves the navigation bar
    // as it is.
    if (m_kind != SettingsControllerKindSettings)
        return;
    std::weak_ptr<SettingsController> weak = strongSelf();
    // Both buttons hold a weak pointer, so the navigation item does not keep the controller alive.
    navigationItem().setRightBarButtonItem(MivoCreateOrangeBarButtonItem(MivoGetLocalizedText(61), false, [weak] {
        if (auto self = weak.lock())
            self->didTapDoneButton();
    }));
    navigationItem().setLeftBarButtonItem(MivoCreateOrangeBarButtonItem(QStringLiteral("Contact Us"), false, [weak] {
        if (auto self = weak.lock())
            self->didTapContactUs();
    }));
}

// Rows -------------------------------------------------------------------------------------------------------

void SettingsController::updateSections()
{
    // m_sectionsUserData maps row cells to row ids, as recorded by configureRow(). Rebuilding the
    // rows drops those mappings, and configureRow() records them again as cells are configured.
    m_sections.clear();
    m_sectionsUserData.clear();
    // The Profile kind has exactly one section of four rows and nothing else.
    if (m_kind == SettingsControllerKindProfile) {
        m_sections.push_back(section(SectionProfile, QString(), {{SettingsRowPicture, MivoGetLocalizedText(46)},
                                                                 {SettingsRowName, MivoGetLocalizedText(44)},
                                                                 {SettingsRowWebsite, QStringLiteral("Website")},
                                                                 {SettingsRowDescription, QStringLiteral("Description")}}));
        return;
    }
    m_sections.push_back(section(SectionMain, QString(), {{SettingsRowFindFriends, QStringLiteral("Find & Invite Friends")},
                                                          {SettingsRowLikedCines, QStringLiteral("Cines You've Liked")},
                                                          {SettingsRowNotifications, QStringLiteral("Notifications Settings")}}));
    auto sharing = section(SectionSharing, QStringLiteral("Sharing"), {});
    // The Sina Weibo row is added first, and only when both checks pass. Otherwise the sharing
    // section has just the three other networks.
    if (MivoIsIOS6OrLater() && AppUser::canAuthorizeSinaWeibo())
        sharing->rows().push_back(MivoTableRow::rowWithId(SettingsRowSinaWeibo, QString::fromUtf8("新浪微博")));
    for (const auto& [id, title] : {std::pair{SettingsRowFacebook, "Facebook"}, std::pair{SettingsRowTwitter, "Twitter"},
                                    std::pair{SettingsRowTumblr, "Tumblr"}})
        sharing->rows().push_back(MivoTableRow::rowWithId(id, QString::fromLatin1(title)));
    m_sections.push_back(sharing);
    m_sections.push_back(section(SectionCameraRoll, QStringLiteral("Save to Camera Roll"),
                                 {{SettingsRowSaveOriginals, QStringLiteral("Save Original Cines")}}));
    m_sections.push_back(section(SectionAbout, MivoGetLocalizedText(184), {{SettingsRowTerms, QStringLiteral("Terms Of Service")},
                                                                           {SettingsRowPrivacy, MivoGetLocalizedText(182)},
                                                                           {SettingsRowRate, MivoGetLocalizedText(49)}}));
    m_sections.push_back(section(SectionLogout, QString(), {{SettingsRowLogout, QStringLiteral("Logout")}}));
}

double SettingsController::rowHeight(const MivoTableSection& section, const kit::IndexPath& path) const
{
    // at() throws when path.row is past the end of the section's rows.
    const int rowId = section.rows().at(size_t(path.row))->objId();
    if (rowId == SettingsRowLogout)
        return 41;
    if (rowId == SettingsRowPicture && m_kind == SettingsControllerKindProfile)
        return 300;
    if (rowId == SettingsRowDescription && m_kind == SettingsControllerKindProfile)
        return 120;
    // Profile rows are 300 for the picture, 120 for the description and 41 otherwise. Settings
    // rows are 42 when first, 43 when last and 41 between. A three-row section gives 42, 41, 43. A
    // single row gives 42, because the first-row check wins. Logout is always 41.
    if (m_kind == SettingsControllerKindProfile)
        return 41;
    const int count = int(section.rows().size());
    if (path.row == 0)
        return 42;
    return path.row == count - 1 ? 43 : 41;
}

std::optional<double> SettingsController::heightForHeaderInSection(kit::TableView&, int index)
{
    const MivoTableSection& section = *m_sections.at(size_t(index));
    // Titled sections get the default header height. Untitled ones get 6 for logout, which sits
    // close to the section above, and the top height otherwise.
    if (!section.title().isEmpty())
        return SettingsListController::defaultHeaderHeight;
    return section.objId() == SectionLogout ? 6.0 : SettingsListController::defaultTopHeaderHeight;
}

std::shared_ptr<kit::TableViewCell> SettingsController::customCell(kit::TableView& table, const MivoTableRow& row)
{
    // Only the Settings kind's logout row gets a custom cell; every other row gets none from here.
    if (row.objId() != SettingsRowLogout || m_kind != SettingsControllerKindSettings)
        return nullptr;
    auto cell = table.dequeueReusableCellWithIdentifier(QStringLiteral("LogoutCell"));
    // A reused cell already carries its button from when it was created, so it comes back
    // untouched.
    if (cell)
        return cell;
    cell = kit::TableViewCell::make(kit::TableViewCell::Style::Default, QStringLiteral("LogoutCell"));
    cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
    cell->setBackgroundColor(Qt::transparent);
    cell->contentView().setBackgroundColor(Qt::transparent);
    // An empty background of its own keeps the grouped table from boxing the row: the button is the only box.
    auto background = kit::View::make();
    background->setBackgroundColor(Qt::transparent);
    cell->setBackgroundView(background);
    // The 280×41 button centred at (150, 20.5) spans x 10 to 290 and y 0 to 41, filling the
    // 41-point height that rowHeight() gives logout.
    auto button = kit::Button::make(QRectF(0, 0, 280, 41));
    button->setCenter(QPointF(150, 20.5));
    // The 5-point caps keep the corners intact as the image stretches. The highlighted state uses
    // the same image darkened with grey at alpha 77.
    const kit::Image base = kit::Image::named(QStringLiteral("SettingsAssets/BtnLogout.png")).resizable(kit::EdgeInsets{5, 5, 5, 5});
    button->setBackgroundImage(base);
    button->setBackgroundImage(MivoImageByDarkeningWithColor(base, QColor(128, 128, 128, 77)).resizable(kit::EdgeInsets{5, 5, 5, 5}),
                               kit::ControlState::Highlighted);
    button->setTitle(row.title());
    button->setTitleColor(QColor(181, 181, 181));
    button->setTitleShadowColor(QColor(255, 255, 255, 191));
    button->titleLabel().setTextShadowOffset(QPointF(0, 1));
    button->titleLabel().setFont(MivoGetBoldFont(18));
    button->addTarget(strongSelf(), &SettingsController::didTapLogoutButton, kit::ControlEvent::TouchUpInside);
    cell->contentView().addSubview(button);
    return cell;
}

void SettingsController::configureRow(SettingsSimpleCell& row, kit::TableViewCell& cell, const MivoTableRow& data)
{
    const int rowId = data.objId();
    auto user = MivoGetCurrentUser();
    if (m_kind == SettingsControllerKindProfile) {
        // A reused row drops the picture it was loading for the picture row.
        services::ImageCache::shared().cancelImageLoad(row.imageView());
        switch (rowId) {
        case SettingsRowPicture:
            row.setHorizontalPadding(13);
            row.setImageType(1);
            row.label().setText(QString());
            if (user) {
                auto& area = row.imageView();
                area.setContentMode(kit::ContentMode::ScaleAspectFill);
                area.setClipsToBounds(true);
                area.setCornerRadius(3);
                // The 272-point square sits at y (300 − 272) / 2 = 14, which centres it in the
                // 300-point picture row. x 13 matches the row's padding.
                area.setFrame(QRectF(13, (300 - 272) / 2.0, 272, 272));
                // The picture kept here shows until the large one from the service comes.
                // The row shows its picture only while it has one, so it looks again once a picture is set.
                const QImage picture = user->profilePicture();
                // The completion holds the row weakly, so a load that finishes after the cell is
                // gone, or reused, does not keep the cell alive.
                std::weak_ptr<SettingsSimpleCell> weakRow = std::static_pointer_cast<SettingsSimpleCell>(row.shared_from_this());
                services::ImageCache::shared().setImageWithURL(std::static_pointer_cast<kit::ImageView>(area.shared_from_this()),
                                                               user->largeProfilePictureUrl(),
                                                               picture.isNull() ? kit::Image() : kit::Image(picture),
                                                               [weakRow](const QImage&, const QString&) {
                                                                   if (auto shown = weakRow.lock())
                                                                       shown->updateAppearance();
                                                               });
                row.updateAppearance();
                // The caption starts transparent in the row; this screen shows it over the default picture.
                row.infoLabel().setText(QStringLiteral("Tap to set photo"));
                row.infoLabel().setHidden(false);
                // The caption is fully shown only while the user still has the default image;
                // otherwise it is invisible.
                row.infoLabel().setAlpha(user->usingDefaultProfileImage() ? 1 : 0);
            }
            break;
        case SettingsRowName:
        case SettingsRowWebsite: {
            row.setTextEntryType(1);
            row.setHorizontalPadding(21);
            row.label().setText(QString());
            auto& text = row.textField();
            // The row's title becomes the placeholder, e.g. "Website" gives "Website...".
            text.setPlaceholder(MivoFormatText(QStringLiteral("%@..."), {data.title()}));
            text.setAutocorrectionType(kit::AutocorrectionType::No);
            text.setTextAlignment(kit::TextAlignment::Left);
            text.setAutocapitalizationType(rowId == SettingsRowName ? kit::AutocapitalizationType::Words
                                                                    : kit::AutocapitalizationType::None);
            // A reload must not overwrite the field that has the keyboard, or the text being typed
            // would be lost.
            if (!m_isEditing || m_editingView != &text)
                text.setText(user ? (rowId == SettingsRowName ? user->name() : user->website()) : QString());
            text.setDelegate(std::static_pointer_cast<kit::TextFieldDelegate>(strongSelf()));
            // Removing before adding keeps a reused cell from collecting handlers, so
            // profileFieldDidChange() runs once per change.
            text.removeTarget(this, kit::ControlEvent::EditingChanged);
            text.addTarget(strongSelf(), &SettingsController::profileFieldDidChange, kit::ControlEvent::EditingChanged);
            // The toolbar flags follow the Name, Website, Description order. Name cannot go back,
            // Website can go both ways, and Description (further down) cannot go forward. A field
            // holding the keyboard keeps the toolbar it already has.
            if (!text.isFirstResponder())
                text.setInputAccessoryView(MivoCreateKeyboardToolbar(strongSelf(), rowId != SettingsRowName, true));
            break;
        }
        case SettingsRowDescription: {
            row.setTextEntryType(2);
            row.setHorizontalPadding(13);
            row.label().setText(QString());
            auto& text = row.textView();
            text.setTextAlignment(kit::TextAlignment::Left);
            row.placeHolderLabel().setText(MivoFormatText(QStringLiteral("%@..."), {data.title()}));
            if (!m_isEditing || m_editingView != &text)
                text.setText(user ? user->description() : QString());
            text.setDelegate(std::static_pointer_cast<kit::TextViewDelegate>(strongSelf()));
            if (!text.isFirstResponder())
                text.setInputAccessoryView(MivoCreateKeyboardToolbar(strongSelf(), true, false));
            // Called after the text is set, so the placeholder matches the value just shown.
            row.updatePlaceholder();
            break;
        }
        default:
            break;
        }
        return;
    }

    // Rows that open another screen or page get the arrow accessory and a grey selection.
    const auto arrowRow = [&] {
        row.setAccessoryType(1);
        cell.setSelectionStyle(kit::TableViewCell::SelectionStyle::Gray);
    };
    switch (rowId) {
    case SettingsRowFindFriends:
    case SettingsRowLikedCines:
    case SettingsRowTerms:
    case SettingsRowPrivacy:
    case SettingsRowNotifications:
        arrowRow();
        break;
    case SettingsRowFacebook:
    case SettingsRowTwitter:
    case SettingsRowTumblr: {
        const char* icon = rowId == SettingsRowFacebook ? "SettingsAssets/IconFacebook.png"
                           : rowId == SettingsRowTwitter ? "SettingsAssets/IconTwitter.png"
                                                         : "SettingsAssets/IconTumblr.png";
        // With nobody signed in, every network counts as unlinked.
        const bool linked = user && (rowId == SettingsRowFacebook ? user->isAuthorizedWithFacebook()
                                     : rowId == SettingsRowTwitter ? user->isAuthorizedWithTwitter()
                                                                   : user->isAuthorizedWithTumblr());
        // A linked network shows an arrow and opens its screen through selectRow(). An unlinked
        // one shows an off switch with type 1, 2 or 3 for Facebook, Twitter or Tumblr. The cell is
        // recorded so a switch tap can find its network.
        if (linked) {
            setIcon(row, QString::fromLatin1(icon));
            arrowRow();
        } else {
            setIcon(row, QString::fromLatin1(icon), iconSize("SettingsAssets/IconTumblr.png"));
            row.setCustomSwitchViewType(rowId == SettingsRowFacebook ? 1 : rowId == SettingsRowTwitter ? 2 : 3);
            row.customSwitchView().setOn(false);
            m_sectionsUserData.insert(&row, rowId);
        }
        break;
    }
    case SettingsRowSinaWeibo:
        // Sina Weibo always shows a switch, on while authorized. Tapping it logs out or authorizes
        // through didTapSinaWeiboButton().
        setIcon(row, QStringLiteral("SettingsAssets/IconSinaWeibo.png"), iconSize("SettingsAssets/IconTumblr.png"));
        row.setCustomSwitchViewType(1);
        row.customSwitchView().setOn(user && user->isAuthorizedWithSinaWeibo());
        m_sectionsUserData.insert(&row, rowId);
        break;
    case SettingsRowSaveOriginals: {
        row.setCustomSwitchViewType(4);
        auto state = MivoGetInterfaceState();
        // With no interface state the switch shows off.
        row.customSwitchView().setOn(state && state->saveOriginalCinesToCamera());
        cell.setSelectionStyle(kit::TableViewCell::SelectionStyle::Gray);
        m_sectionsUserData.insert(&row, rowId);
        break;
    }
    case SettingsRowRate:
        row.setButtonType(1);
        cell.setSelectionStyle(kit::TableViewCell::SelectionStyle::Gray);
        break;
    default:
        break;
    }
}

// Selection --------------------------------------------------------------------------------------------------

void SettingsController::push(std::shared_ptr<kit::ViewController> screen)
{
    // A null screen, such as one a hook failed to make, is ignored, and so is a push when there is
    // no navigation controller.
    if (!screen)
        return;
    if (auto* navigation = navigationController())
        navigation->pushViewController(std::move(screen), true);
}

void SettingsController::selectRow(int rowId)
{
    // The friends and liked-cines screens come from optional hooks. When a hook is unset, tapping
    // its row does nothing.
    const auto& hooks = MivoGetOnboardingHooks();
    switch (rowId) {
    case SettingsRowFindFriends:
        if (hooks.findFriendsScreen)
            push(hooks.findFriendsScreen());
        break;
    case SettingsRowLikedCines:
        if (hooks.likedCinesScreen)
            push(hooks.likedCinesScreen());
        break;
    case SettingsRowNotifications:
        push(NotificationsSettingsController::notificationsSettingsController());
        break;
    case SettingsRowFacebook:
        push(FacebookSettingsController::facebookSettingsController());
        break;
    case SettingsRowTwitter:
        push(TwitterSettingsController::twitterSettingsController());
        break;
    case SettingsRowTumblr:
        push(TumblrSettingsController::tumblrSettingsController());
        break;
    case SettingsRowTerms:
        showTerms();
        break;
    case SettingsRowPrivacy:
        MivoOpenWebPage(MivoServiceWebPageUrl(QStringLiteral("/privacy")));
        break;
    case SettingsRowRate:
        rateNow();
        break;
    case SettingsRowPicture:
        if (m_kind == SettingsControllerKindProfile)
            showPictureSheet();
        break;
    default:
        break;
    }
}

void SettingsController::rateNow()
{
    // The version is recorded when the user goes to rate. The address comes from the "ratingUrl"
    // setting, with the built-in address as the fallback.
    base::UserDefaults::standard().setString(QStringLiteral("KelmoraRatedVersion"), currentVersion());
    const QUrl address(base::setting(QStringLiteral("ratingUrl"), QStringLiteral("https://www.kelmora.com/rate")));
    MivoOpenWebPage(address);
}

void SettingsController::didTapSwitchForSettingsSimpleCell(SettingsSimpleCell& row)
{
    // Only cells that configureRow() recorded respond; a switch on any other cell is ignored.
    const auto found = m_sectionsUserData.constFind(&row);
    if (found == m_sectionsUserData.constEnd())
        return;
    switch (*found) {
    case SettingsRowFacebook: didTapFacebookButton(); break;
    case SettingsRowTwitter: didTapTwitterButton(); break;
    case SettingsRowTumblr: didTapTumblrButton(); break;
    case SettingsRowSinaWeibo: didTapSinaWeiboButton(); break;
    case SettingsRowSaveOriginals:
        // The switch has already flipped, so its new value is what gets stored.
        if (auto state = MivoGetInterfaceState())
            state->setSaveOriginalCinesToCamera(row.customSwitchView().on());
        break;
    default:
        break;
    }
}

void SettingsController::didTapFacebookButton()
{
    auto user = MivoGetCurrentUser();
    if (!user)
        return;
    // A linked network is unlinked, saved and redrawn at once. An unlinked one starts an
    // authorization that finishes later, behind the busy overlay that networkAnswered() hides.
    if (user->isAuthorizedWithFacebook()) {
        user->logoutFromFacebook();
        if (auto appData = MivoGetAppData())
            appData->save();
        reload();
        return;
    }
    MivoShowBusyOverlay();
    // The login may pass through the browser: coming back to the app redraws the rows.
    m_listening = true;
    // m_listening makes sure only one path removes this listener: whichever of networkAnswered()
    // and applicationDidBecomeActive() comes first.
    MivoAddAppDelegateListener(std::static_pointer_cast<AppDelegateListener>(strongSelf()));
    user->authorizeWithFacebook();
}

void SettingsController::didTapTwitterButton()
{
    auto user = MivoGetCurrentUser();
    if (!user)
        return;
    if (user->isAuthorizedWithTwitter()) {
        user->logoutFromTwitter();
        if (auto appData = MivoGetAppData())
            appData->save();
        reload();
        return;
    }
    MivoShowBusyOverlay();
    // Twitter, Tumblr and Sina Weibo logins do not listen for the app coming back; only
    // networkAnswered() ends their overlay.
    user->authorizeWithTwitter();
}

void SettingsController::didTapTumblrButton()
{
    auto user = MivoGetCurrentUser();
    if (!user)
        return;
    if (user->isAuthorizedWithTumblr()) {
        user->logoutFromTumblr();
        if (auto appData = MivoGetAppData())
            appData->save();
        reload();
        return;
    }
    MivoShowBusyOverlay();
    user->authorizeWithTumblr();
}

void SettingsController::didTapSinaWeiboButton()
{
    auto user = MivoGetCurrentUser();
    if (!user)
        return;
    if (user->isAuthorizedWithSinaWeibo()) {
        user->logoutFromSinaWeibo();
        if (auto appData = MivoGetAppData())
            appData->save();
        reload();
        return;
    }
    MivoShowBusyOverlay();
    user->authorizeWithSinaWeibo();
}

void SettingsController::networkAnswered(bool facebook)
{
    // Whatever the outcome, the rows are redrawn and the overlay goes. The Facebook listener is
    // removed here only if the app has not already become active.
    reload();
    MivoHideBusyOverlay();
    if (facebook && m_listening) {
        m_listening = false;
        MivoRemoveAppDelegateListener(this);
    }
}

void SettingsController::applicationDidBecomeActive()
{
    // For the profile kind, or with no Facebook login pending, this returns straight away.
    if (!m_listening)
        return;
    m_listening = false;
    MivoRemoveAppDelegateListener(this);
    reload();
}

void SettingsController::applicationDidEnterBackground()
{
    if (m_isEditing && m_editingView)
        m_editingView->resignFirstResponder();
}

// Logout, Done, Contact Us, Terms ----------------------------------------------------------------------------

void SettingsController::didTapLogoutButton()
{
    // Without a delegate there is nobody to carry out a logout, so the button does nothing.
    if (!m_delegate.lock())
        return;
    // The sheet's title is the list of unsent work, which is empty when nothing is pending. The
    // sheet shows over the superview when there is one.
    m_logoutActionSheet = kit::ActionSheet::make(workLostByLogout(), std::static_pointer_cast<kit::ActionSheetDelegate>(strongSelf()),
                                                 MivoGetLocalizedText(60), MivoGetLocalizedText(55));
    m_logoutActionSheet->showInView(view()->superview() ? view()->superview() : view().get());
}

QString SettingsController::workLostByLogout()
{
    // Logout deletes the account's files and forgets what was not on the service yet: the sheet says what that is
    // before the user confirms.
    const auto appData = MivoGetAppData();
    const auto user = MivoGetCurrentUser();
    // Without app data nothing is listed. Without a user, profile changes are left out.
    if (!appData)
        return {};
    QStringList pending;
    const auto addCines = [&](size_t count, const QString& one, const QString& several) {
        if (count > 0)
            pending << (count == 1 ? one : several.arg(count));
    };
    // Example: 3 unsynced cines, a profile with syncState 1 and 1 pending delete make ["3 cines",
    // "your profile changes", "the delete of 1 cine"]. The last item is taken off, giving "3
    // cines, your profile changes and the delete of 1 cine". A single item stands alone.
    addCines(appData->unsyncedRezuravizizs().size(), QStringLiteral("1 cine"), QStringLiteral("%1 cines"));
    if (user && user->syncState() == 1)
        pending << QStringLiteral("your profile changes");
    addCines(appData->cinemagraphsToDelete().size(), QStringLiteral("the delete of 1 cine"), QStringLiteral("the delete of %1 cines"));
    addCines(appData->cinemagraphsToSendPrivately().size(), QStringLiteral("the private send of 1 cine"),
             QStringLiteral("the private sends of %1 cines"));
    if (pending.isEmpty())
        return {};
    const QString last = pending.takeLast();
    const QString list = pending.isEmpty() ? last : pending.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    return QStringLiteral("Not on Kelmora yet: %1. If you log out now, this is lost.").arg(list);
}

void SettingsController::clickedButtonAtIndex(kit::ActionSheet& sheet, int index)
{
    // Only the logout sheet's confirm button reaches the delegate; any other sheet or button is
    // ignored.
    if (&sheet != m_logoutActionSheet.get() || index == sheet.cancelButtonIndex())
        return;
    if (auto delegate = m_delegate.lock())
        delegate->didLogoutFromKelmoraForSettingsController(*this);
}

void SettingsController::didTapDoneButton()
{
    if (auto delegate = m_delegate.lock())
        delegate->didCompleteSettingsController(*this);
}

void SettingsController::didTapContactUs()
{
    services::MailMessage message;
    // The recipient comes from the "feedbackEmail" setting, with the built-in address as the
    // fallback.
    message.recipients << base::setting(QStringLiteral("feedbackEmail"), QStringLiteral("feedback@kelmora.com"));
    // The mail program finishes the message; nothing is left open here, and a refusal is said.
    auto& composer = services::MailComposer::shared();
    if (!composer.canSendMail()) {
        services::presentCannotSendMail();
        return;
    }
    // Only a failed result is reported to the user. Any other result passes without a message.
    composer.compose(message, [](services::MailResult result) {
        if (result == services::MailResult::Failed)
            services::presentMailFailed();
    });
}

void SettingsController::showTerms()
{
    // The terms controller is kept while it is presented. didCompleteTermsController() clears its
    // delegate and releases it.
    m_termsController = TermsController::termsController();
    m_termsController->setDelegate(std::static_pointer_cast<TermsControllerDelegate>(strongSelf()));
    if (auto presenting = MivoOnboardingPresentingController())
        presenting->presentViewController(MivoCreateNavigationController(m_termsController), true);
}

void SettingsController::didCompleteTermsController(TermsController& terms)
{
    terms.setDelegate(nullptr);
    // The delegate is cleared first. Dismissing happens only while something is presented, and the
    // terms controller is released last.
    if (auto presenting = MivoOnboardingPresentingController(); presenting && presenting->presentedViewController())
        presenting->dismissViewController(true);
    m_termsController.reset();
}

// Profile editing --------------------------------------------------------------------------------------------

void SettingsController::showPictureSheet()
{
    // A field being edited is committed before the sheet covers it.
    if (m_isEditing && m_editingView)
        m_editingView->resignFirstResponder();
    std::weak_ptr<SettingsController> weak = strongSelf();
    // The chooser is kept in a member so it lives while its sheet and picker are up; each showing
    // replaces the previous chooser. The callback holds the controller weakly.
    m_pictureChooser = ProfilePictureChooser::make([weak](const QImage& picture) {
        auto self = weak.lock();
        auto user = MivoGetCurrentUser();
        if (!self || !user)
            return;
        // A picture that could not be stored leaves the old one, which the reload shows, and nothing to send.
        if (user->updateProfilePicture(picture)) {
            if (auto appData = MivoGetAppData())
                appData->updateUser(user);
        }
        self->reload();
    });
    m_pictureChooser->show(view()->superview() ? view()->superview() : view().get());
}

void SettingsController::beginEditing(kit::View* editing, int rowId, const QString& property)
{
    // postEditingActions() reads these fields to know which user property to write and which row
    // to update.
    m_isEditing = true;
    m_editingView = editing;
    m_editingProperty = property;
    m_editingRowId = rowId;
    // Moving from field to field keeps the offset from before the first one.
    if (m_previousTableOffset < 0 && m_tableView)
        m_previousTableOffset = m_tableView->contentOffset().y();
    if (m_tableView) {
        // The 300-point bottom inset lets the lower rows scroll up to the middle of the table.
        m_tableView->setContentInset(kit::EdgeInsets{0, 0, 300, 0});
        if (const auto path = indexPathForRowId(rowId))
            m_tableView->scrollToRowAtIndexPath(*path, kit::TableView::ScrollPosition::Middle, true);
    }
}

void SettingsController::keyboardAccessoryNextPrevious(int segment)
{
    // Segment 0 means Previous; any other value means Next. Example: editing Website, Previous
    // moves to Name and Next moves to Description. Next from Description or Previous from Name
    // ends at std::end(order), and nothing happens.
    static const int order[] = {SettingsRowName, SettingsRowWebsite, SettingsRowDescription};
    const auto at = std::find(std::begin(order), std::end(order), m_editingRowId);
    if (at == std::end(order))
        return;
    const auto next = segment == 0 ? (at == std::begin(order) ? std::end(order) : at - 1) : at + 1;
    if (next == std::end(order))
        return;
    // A row out of sight has no field to take the keyboard: it is brought just inside the table's edge. Scrolling
    // any further could take the row being edited off the table, and its field with the keyboard, which would
    // then hide between the two rows and take the table's earlier offset with it.
    auto row = rowView(SectionProfile, *next);
    if (const auto path = indexPathForRowId(*next); !row && path && m_tableView) {
        const QRectF rect = m_tableView->rectForRowAtIndexPath(*path);
        const double height = m_tableView->bounds().height();
        const double y = m_tableView->contentOffset().y();
        // Example: the row spans 400 to 520, the table is 300 high and the offset is 100. The row
        // is below, so the offset becomes max(100, 520 − 300) = 220 and the row's bottom meets the
        // table's bottom. A row starting at 50, above the offset, sets the offset to 50.
        m_tableView->setContentOffset(QPointF(m_tableView->contentOffset().x(),
                                              rect.top() < y ? rect.top() : std::max(y, rect.bottom() - height)),
                                      false);
        // The layout pass creates the cell at the new offset, so the second rowView() call can
        // find it.
        m_tableView->layoutIfNeeded();
        row = rowView(SectionProfile, *next);
    }
    if (row)
        row->triggerBecomeFirstResponder();
}

void SettingsController::keyboardAccessoryDismissKeyboard()
{
    if (m_editingView)
        m_editingView->resignFirstResponder();
}

void SettingsController::restoreTableViewPostEdit()
{
    // −1 means no offset was saved. Resetting to −1 after restoring lets the next editing session
    // save its own offset.
    if (m_previousTableOffset < 0 || !m_tableView)
        return;
    m_tableView->setContentOffset(QPointF(m_tableView->contentOffset().x(), m_previousTableOffset), true);
    m_previousTableOffset = -1;
    std::weak_ptr<SettingsController> weak = strongSelf();
    // The inset is cleared 0.4 seconds later, so the enlarged inset is still there while the table
    // scrolls back.
    base::after(0.4, [weak] {
        if (auto self = weak.lock(); self && self->m_tableView)
            self->m_tableView->setContentInset(kit::EdgeInsets{});
    });
}

void SettingsController::textFieldDidBeginEditing(kit::TextField& text)
{
    // A text field that is not the name row's field is taken to be the website field.
    auto name = rowView(SectionProfile, SettingsRowName);
    const bool isName = name && &name->textField() == &text;
    beginEditing(&text, isName ? SettingsRowName : SettingsRowWebsite, isName ? QStringLiteral("name") : QStringLiteral("website"));
}

void SettingsController::textViewDidBeginEditing(kit::TextView& text)
{
    beginEditing(&text, SettingsRowDescription, QStringLiteral("description"));
}

// The description's placeholder is a label of its row, which goes as soon as the user types. A text the service
// would not keep is cut where it stops, as a caption is: a refused profile would be lost at the next refresh.
void SettingsController::textViewDidChange(kit::TextView& text)
{
    // The text is cut to maxDescriptionLength as it is typed, so the field never holds more than
    // the service keeps.
    if (text.text().size() > maxDescriptionLength)
        text.setText(MivoCutToLength(text.text(), maxDescriptionLength));
    if (auto row = rowView(SectionProfile, SettingsRowDescription))
        row->updatePlaceholder();
}

void SettingsController::profileFieldDidChange(kit::Control& field)
{
    auto* text = dynamic_cast<kit::TextField*>(&field);
    auto name = rowView(SectionProfile, SettingsRowName);
    // Name and website share this handler. The field itself picks the limit: maxNameLength for the
    // name field, maxWebsiteLength for any other.
    const int most = name && &name->textField() == text ? maxNameLength : maxWebsiteLength;
    if (text && text->text().size() > most)
        text->setText(MivoCutToLength(text->text(), most));
}

void SettingsController::textFieldDidEndEditing(kit::TextField& text)
{
    // postEditingActions() returns early once editing has been cleared, so a second end-of-editing
    // call commits nothing twice.
    text.resignFirstResponder();
    postEditingActions();
}

std::optional<bool> SettingsController::textFieldShouldReturn(kit::TextField& text)
{
    // Return ends editing, and the end-of-editing handler then commits the value.
    text.resignFirstResponder();
    return true;
}

void SettingsController::textViewDidEndEditing(kit::TextView& text)
{
    text.resignFirstResponder();
    postEditingActions();
}

void SettingsController::postEditingActions()
{
    // Nothing is committed unless an editing session is active.
    if (!m_isEditing || !m_editingView)
        return;
    QString value;
    SettingsSimpleCell* row = nullptr;
    if (auto* field = dynamic_cast<kit::TextField*>(m_editingView))
        value = field->text();
    else if (auto* textView = dynamic_cast<kit::TextView*>(m_editingView))
        value = textView->text();
    // The saved value is trimmed, cleaned for names and cut to its property's limit. The row is
    // then updated to show that exact value.
    value = value.trimmed();
    if (m_editingProperty == QLatin1String("name"))
        value = MivoCleanUserName(value);
    const int most = m_editingProperty == QLatin1String("name")      ? maxNameLength
                     : m_editingProperty == QLatin1String("website") ? maxWebsiteLength
                                                                     : maxDescriptionLength;
    value = MivoCutToLength(value, most);
    const int rowId = m_editingProperty == QLatin1String("name")      ? SettingsRowName
                      : m_editingProperty == QLatin1String("website") ? SettingsRowWebsite
                                                                      : SettingsRowDescription;
    if (auto view = rowView(SectionProfile, rowId)) {
        row = view.get();
        row->updateText(value);
    }
    auto user = MivoGetCurrentUser();
    if (user) {
        const QString current = m_editingProperty == QLatin1String("name")      ? user->name()
                                : m_editingProperty == QLatin1String("website") ? user->website()
                                                                                : user->description();
        // The user is written and the app data saved only when the value differs from the current
        // one, or the current one is null.
        if (current.isNull() || current != value) {
            if (m_editingProperty == QLatin1String("name"))
                user->setName(value);
            else if (m_editingProperty == QLatin1String("website"))
                user->setWebsite(value);
            else
                user->setDescription(value);
            if (auto appData = MivoGetAppData()) {
                appData->updateUser(user);
                appData->save();
            }
        }
    }
    // The editing state is cleared before the deferred reload is scheduled, so the reload's check
    // sees editing as over.
    m_editingView = nullptr;
    m_editingProperty.clear();
    m_editingRowId = -1;
    m_isEditing = false;
    if (m_reloadAfterEditing) {
        // After the keyboard has moved on: still editing (Previous, Next) keeps the reload waiting.
        std::weak_ptr<SettingsController> weak = strongSelf();
        // The reload is posted rather than run now. If Previous or Next starts another field
        // first, m_isEditing is set again and the reload keeps waiting for the next commit.
        base::dispatchMain([weak] {
            if (auto self = weak.lock(); self && self->m_reloadAfterEditing && !self->m_isEditing) {
                self->m_reloadAfterEditing = false;
                self->reload();
            }
        });
    }
}

void SettingsController::reloadWhenNotEditing()
{
    // A reload hands the rows' cells out anew, so the field with the keyboard could end up in another row (or
    // none): a change heard while editing waits until the editing ends.
    if (m_isEditing) {
        // postEditingActions() carries out the pending reload once editing ends.
        m_reloadAfterEditing = true;
        return;
    }
    reload();
}
