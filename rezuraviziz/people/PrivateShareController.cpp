/*
 * Picks friends and address-book contacts to share privately, to start a conversation or to add
 * people to one; the mode sets the title, prompt, done button and top rows. Friends are copied
 * from FriendsCache, loaded asynchronously when it holds none, and the name search filters them
 * into m_friendsFound, the table's second section. Choices are held three ways that each change
 * keeps in step: chosen users by id and in a list, chosen contacts, and m_bubbles, one per choice
 * in the order made, which the bubble picker shows. Done hands the chosen users and contacts to
 * the delegate.
 */
#include "rezuraviziz/people/PrivateShareController.h"

#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/services/ImageCache.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/people/PeopleController.h"
#include "rezuraviziz/people/PeopleScreens.h"

namespace {

// Height of the bubble picker when created; the To label matches it and the separator sits on its
// last point.
constexpr double pickerHeight = 100;

struct ModeLook {
    const char* title;
    const char* prompt;
};

// Any mode other than conversation and add gets the send look.
ModeLook modeLookFor(int mode)
{
    switch (mode) {
    case PrivateShareConversation: return {"New Conversation", "Who do you want to send a message?"};
    case PrivateShareAdd: return {"Add Friends", "Who do you want to add to the conversation?"};
    default: return {"Send Privately", "Who do you want to share with?"};
    }
}

}

std::shared_ptr<PrivateShareController> PrivateShareController::privateShareController()
{
    // The picker becomes the cache's delegate. It copies the friends at once if the cache holds
    // them, and otherwise takes them in friendsCacheDidLoadFriends. The title set here is replaced
    // by the mode's title when the view appears.
    std::shared_ptr<PrivateShareController> picker(new PrivateShareController());
    auto cache = FriendsCache::defaultCache();
    cache->setDelegate(std::weak_ptr<FriendsCacheDelegate>(picker));
    if (cache->isLoaded())
        picker->copyCache();
    picker->setTitle(QStringLiteral("Send Privately"));
    return picker;
}

void PrivateShareController::copyCache()
{
    auto cache = FriendsCache::defaultCache();
    if (!cache->isLoaded())
        return;
    // The copy replaces rather than merges, so users added with addUsersToFriends, or the current
    // user put in front, are dropped. ensureSelfIsIncluded follows each copy to put the current
    // user back. A value the cache lacks becomes an empty list.
    m_friends = cache->friends().value_or(std::vector<std::shared_ptr<AppUser>>());
    m_friendsIds = cache->friendIds().value_or(QSet<QString>());
    m_friendsInfo.clear();
    for (const auto& entry : cache->friendsInfo().value_or(FriendsCache::Entries()))
        m_friendsInfo.push_back(entry);
}

void PrivateShareController::setMode(int mode)
{
    // Once the view is loaded, viewWillAppear runs again so the new mode's title, buttons and rows
    // show at once. Before that, the mode takes effect when the view appears.
    m_mode = mode;
    if (isViewLoaded())
        viewWillAppear(false);
}

void PrivateShareController::loadView()
{
    // Built once for all instances: the nib owner table, whose only own outlet is tableView.
    static const auto table = kit::NibOwnerClass<PrivateShareController>(QStringLiteral("PrivateShareController"))
                                  .inherit(kit::ViewController::nibOwnerClass())
                                  .outlet(QStringLiteral("tableView"), &PrivateShareController::m_tableView);
    QString error;
    if (!loadViewFromNib(QStringLiteral("PrivateShareController"), table, &error)) {
        // On a nib failure a bare 320 by 416 view stands in and the table is made in code below,
        // so the screen still works.
        qWarning("PrivateShareController: %s", qPrintable(error));
        setView(kit::View::make(QRectF(0, 0, 320, 416)));
    }
    if (!m_tableView) {
        m_tableView = kit::TableView::make(view()->bounds());
        view()->addSubview(m_tableView);
    }
    // The picker and the list follow every size the screen takes, not only the one it had as it was about to appear.
    MivoLayOutScreenInItsRoot<PrivateShareController>(*this, [](PrivateShareController& picker) { picker.layout(); });
}

void PrivateShareController::viewDidLoad()
{
    // The picker, the table delegate and the data source all hold this controller only weakly.
    auto self = std::static_pointer_cast<PrivateShareController>(shared_from_this());
    const double width = view()->bounds().width();
    m_contactPickerView = kit::BubblePicker::make(QRectF(0, 0, width, pickerHeight));
    m_contactPickerView->setBackgroundColor(QColor(248, 248, 248));
    m_contactPickerView->setFont(MivoGetBookFont(15));
    m_contactPickerView->setBubbleStyles({QColor(221, 231, 245), QColor(192, 207, 235), QColor(164, 185, 224)},
                                         {MivoGetGreyColor(), MivoGetMidGreyColor(), MivoGetOrangeColor(), Qt::white});
    m_contactPickerView->setDelegate(std::weak_ptr<kit::BubblePickerDelegate>(self));
    view()->addSubview(m_contactPickerView);
    m_toLabel = kit::Label::make(QRectF(5, 0, 30, pickerHeight));
    m_toLabel->setText(QStringLiteral("To :"));
    m_toLabel->setFont(MivoGetMediumFont(15));
    m_toLabel->setTextColor(MivoGetGreyColor());
    // The To label and separator stay invisible until viewWillAppear finds conversation mode.
    m_toLabel->setAlpha(0);
    view()->addSubview(m_toLabel);
    m_separator = kit::View::make(QRectF(0, pickerHeight - 1, width, 1));
    m_separator->setBackgroundColor(MivoGetGreyColorWithAlpha(236, 1.0));
    m_separator->setAlpha(0);
    view()->addSubview(m_separator);
    m_tableView->setDelegate(std::weak_ptr<kit::TableViewDelegate>(self));
    m_tableView->setDataSource(std::weak_ptr<kit::TableViewDataSource>(self));
    m_tableView->setSeparatorStyle(kit::TableView::SeparatorStyle::None);
    rebuildBubbles();   // choices made before the view loaded
    layout();
}

void PrivateShareController::viewWillAppear(bool)
{
    const ModeLook look = modeLookFor(m_mode);
    setTitle(QString::fromLatin1(look.title));
    m_contactPickerView->setPrompt(QString::fromLatin1(look.prompt));
    // Conversation takes localized text 92, add the word "add", and every other mode localized
    // text 61.
    m_doneButtonText = m_mode == PrivateShareConversation ? MivoGetLocalizedText(92)
                       : m_mode == PrivateShareAdd        ? QStringLiteral("add")
                                                          : MivoGetLocalizedText(61);
    const bool conversation = m_mode == PrivateShareConversation;
    m_toLabel->setAlpha(conversation ? 1.0 : 0);
    m_separator->setAlpha(conversation ? 1.0 : 0);
    // Only the add mode keeps the back button.
    navigationItem().setHidesBackButton(m_mode != PrivateShareAdd);
    // Only conversation gets a left Cancel button, which reports to the delegate through
    // didTapCancel.
    if (conversation) {
        std::weak_ptr<PrivateShareController> weak = std::static_pointer_cast<PrivateShareController>(shared_from_this());
        navigationItem().setLeftBarButtonItem(MivoCreateOrangeBarButtonItem(MivoGetLocalizedText(60), false, [weak] {
            if (auto picker = weak.lock())
                picker->didTapCancel();
        }));
    }
    updateNavBarButtons();
    // With no friends yet, copy what the cache has. If that is still nothing, register for and
    // start an asynchronous load, whose end comes to friendsCacheDidLoadFriends.
    if (m_friends.empty()) {
        auto cache = FriendsCache::defaultCache();
        copyCache();
        if (m_friends.empty()) {
            cache->setDelegate(std::weak_ptr<FriendsCacheDelegate>(std::static_pointer_cast<PrivateShareController>(shared_from_this())));
            cache->asyncLoadFriends();
        }
    }
    ensureSelfIsIncluded();
    layout();
    updateSections();
}

void PrivateShareController::layout()
{
    // loadView makes this run on every size change, which can come before viewDidLoad has built
    // the picker.
    if (!isViewLoaded() || !m_contactPickerView)
        return;
    const double width = view()->bounds().width();
    // In conversation mode the picker starts where the To label ends. A label at x 5 that is 30
    // wide gives 35, so on a 320-wide screen the picker is 285 wide. The picker's height is read
    // back because bubbles can change it, and the table fills what is left below.
    const double left = m_mode == PrivateShareConversation ? m_toLabel->frame().right() : 0;
    m_contactPickerView->setFrame(QRectF(left, 0, width - left, m_contactPickerView->frame().height()));
    const double top = m_contactPickerView->frame().bottom();
    m_separator->setFrame(QRectF(0, top - 1, width, 1));
    m_tableView->setFrame(QRectF(0, top, width, view()->bounds().height() - top));
}

void PrivateShareController::friendsCacheDidLoadFriends()
{
    copyCache();
    ensureSelfIsIncluded();
    updateSections();
}

void PrivateShareController::ensureSelfIsIncluded()
{
    // Only a new conversation lists the current user, placed first. An empty id, or one already
    // listed, leaves the list as it is, so repeated calls add nothing.
    if (m_mode != PrivateShareConversation)
        return;
    const auto current = MivoGetCurrentUser();
    if (!current || current->objectId().isEmpty() || m_friendsIds.contains(current->objectId()))
        return;
    m_friends.insert(m_friends.begin(), current);
    m_friendsIds.insert(current->objectId());
    m_friendsInfo.push_back(FriendSearchEntry::entryForUser(current));
}

void PrivateShareController::addUsersToFriends(const std::vector<std::shared_ptr<AppUser>>& users)
{
    for (const auto& user : users) {
        // Null users and users already listed by id are skipped. New ones go at the end and show
        // at the next updateSections.
        if (!user || m_friendsIds.contains(user->objectId()))
            continue;
        m_friends.push_back(user);
        m_friendsIds.insert(user->objectId());
        m_friendsInfo.push_back(FriendSearchEntry::entryForUser(user));
    }
}

// Marks each user as chosen and adds a bubble for each, after any bubbles already there.
void PrivateShareController::setAlreadySelectedFriends(const std::vector<std::shared_ptr<AppUser>>& users)
{
    for (const auto& user : users) {
        m_selectedFriendsIds.insert(user->objectId());
        m_selectedFriends.push_back(user);
        m_bubbles.push_back({user, std::nullopt, user->name()});
    }
    rebuildBubbles();
}

void PrivateShareController::setAlreadySelectedContacts(const std::vector<ServerFriendData>& contacts)
{
    // The contacts list is replaced, while their bubbles are appended to the existing ones.
    m_selectedContacts = contacts;
    for (const auto& contact : contacts)
        m_bubbles.push_back({nullptr, contact, QStringLiteral("%1 %2").arg(contact.firstName, contact.lastName)});
    rebuildBubbles();
}

std::vector<int> PrivateShareController::sectionZeroRows() const
{
    std::vector<int> rows;
    // Send shows the contacts and Facebook rows, send-contacts only the contacts row, and
    // conversation and add neither. The invite row goes last when m_showInviteFriends is set. Row
    // count, cells and taps all read this one list, so row indexes match.
    if (m_mode == PrivateShareSend)
        rows = {RowContacts, RowFacebook};
    else if (m_mode == PrivateShareSendContacts)
        rows = {RowContacts};
    if (m_showInviteFriends)
        rows.push_back(RowInvite);
    return rows;
}

void PrivateShareController::updateSections()
{
    m_friendsFound.clear();
    if (!m_nameSearchTerm.isEmpty()) {
        // Each entry is listed once, on its first search string that holds the term. Entries whose
        // string starts with the term go to the front, so prefix matches end up in reverse order.
        // For "an" over Dana, Anna, Andy: Dana is appended, then Anna and Andy each go first,
        // giving Andy, Anna, Dana. The term is lowercased in searchTextChanged and compared
        // case-sensitively.
        for (const auto& entry : m_friendsInfo) {
            for (const auto& text : entry->searchStrings()) {
                if (!text.contains(m_nameSearchTerm))
                    continue;
                if (text.startsWith(m_nameSearchTerm))
                    m_friendsFound.insert(m_friendsFound.begin(), entry->user());
                else
                    m_friendsFound.push_back(entry->user());
                break;
            }
        }
    } else {
        m_friendsFound = m_friends;
    }
    // Before the view loads there is no table to reload, but the lists are still updated.
    if (isViewLoaded())
        m_tableView->reloadData();
}

QString PrivateShareController::doneButtonTitle()
{
    // Returns the title of the button behind the right bar item, or an empty string when there is
    // none.
    const auto& item = navigationItem().rightBarButtonItem();
    auto* button = item ? MivoBarButtonItemButton(*item) : nullptr;
    return button ? button->titleForState(kit::ControlState::Normal) : QString();
}

void PrivateShareController::setTitle(const QString& title, const QString& placeHolder)
{
    setTitle(title);
    // viewWillAppear sets the title and prompt from the mode again, so these last only until the
    // screen next appears.
    if (m_contactPickerView)
        m_contactPickerView->setPrompt(placeHolder);
}

void PrivateShareController::setHideBackButton(bool hide)
{
    navigationItem().setHidesBackButton(hide);
}

void PrivateShareController::setDoneButtonText(const QString& text)
{
    m_doneButtonText = text;
    updateNavBarButtons();
}

void PrivateShareController::updateNavBarButtons()
{
    if (!isViewLoaded())
        return;
    std::weak_ptr<PrivateShareController> weak = std::static_pointer_cast<PrivateShareController>(shared_from_this());
    // The button holds the picker only weakly.
    const auto done = [weak] {
        if (auto picker = weak.lock())
            picker->didTapDone();
    };
    // Send modes always show done, styled by m_isOrangeNavBar. Conversation and add show it only
    // once a friend is chosen; chosen contacts do not count.
    if (m_mode == PrivateShareSend || m_mode == PrivateShareSendContacts) {
        navigationItem().setRightBarButtonItem(m_isOrangeNavBar ? MivoCreateOrangeBarButtonItem(m_doneButtonText, false, done)
                                                                : MivoCreateGreenOrDarkBarButtonItem(m_doneButtonText, true, done));
    } else if (m_mode == PrivateShareConversation || m_mode == PrivateShareAdd) {
        navigationItem().setRightBarButtonItem(m_selectedFriends.empty() ? nullptr
                                                                         : MivoCreateOrangeBarButtonItem(m_doneButtonText, false, done));
    }
}

QString PrivateShareController::rowName(const AppUser& user)
{
    const auto current = MivoGetCurrentUser();
    // The current user's own row gets " (Me)"; an empty id never matches.
    if (current && !user.objectId().isEmpty() && user.objectId() == current->objectId())
        return QStringLiteral("%1 (Me)").arg(user.name());
    return user.name();
}

int PrivateShareController::numberOfRowsInSection(kit::TableView&, int section)
{
    return section == 0 ? int(sectionZeroRows().size()) : int(m_friendsFound.size());
}

std::shared_ptr<kit::TableViewCell> PrivateShareController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    const double width = table.bounds().width();
    // A fresh cell is built for every row, with no reuse.
    auto cell = kit::TableViewCell::make(kit::TableViewCell::Style::Default, {});
    cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::Gray);
    auto icon = kit::ImageView::make(QRectF(10, 10, 24, 24));
    icon->setCornerRadius(3);
    icon->setClipsToBounds(true);
    cell->contentView().addSubview(icon);
    // Top rows get wider labels (200) than friend rows (140).
    auto label = kit::Label::make(QRectF(41, 0, path.section == 0 ? 200 : 140, 44));
    label->setNumberOfLines(2);
    label->setFont(MivoGetBoldFont(14));
    cell->contentView().addSubview(label);
    const auto place = [&](const QString& image, bool shown) {
        const kit::Image picture = kit::Image::named(image);
        // The image sits 15 points from the right edge, centred on 22, half the 44-point row. A 20
        // by 20 image in a 320-wide table lands at x 285, y 12.
        auto view = kit::ImageView::make(QRectF(width - 15 - picture.size().width(), 22 - picture.size().height() / 2,
                                                picture.size().width(), picture.size().height()));
        view->setImage(picture);
        view->setHidden(!shown);
        cell->contentView().addSubview(view);
    };
    if (path.section == 0) {
        const int id = sectionZeroRows().at(size_t(path.row));
        if (id == RowFacebook) {
            label->setText(QStringLiteral("Tag from Facebook Friends"));
            label->setTextColor(MivoGetFacebookBlueColor());
            icon->setImage(kit::Image::named(QStringLiteral("SettingsAssets/IconFacebook.png")));
        } else {
            label->setText(id == RowInvite ? QStringLiteral("Invite Friends")
                           : m_mode == PrivateShareSendContacts ? QStringLiteral("Select from Contacts List")
                                                                : QStringLiteral("Tag from Contacts List"));
            label->setTextColor(MivoGetOrangeColor());
            icon->setImage(kit::Image::named(QStringLiteral("SettingsAssets/IconBook.png")));
            icon->setBackgroundColor(MivoGetOrangeColor());
        }
        place(QStringLiteral("IconArrow.png"), true);
        return cell;
    }
    const auto& user = m_friendsFound.at(size_t(path.row));
    label->setText(rowName(*user));
    label->setTextColor(MivoGetGreyColor());
    icon->setBackgroundColor(QColor(230, 230, 230));
    services::ImageCache::shared().setImageWithURL(icon, user->profilePictureDisplayUrl(), {});
    // Every friend row gets the check image, hidden unless the friend is chosen.
    place(QStringLiteral("SettingsAssets/IconCheck.png"), m_selectedFriendsIds.contains(user->objectId()));
    return cell;
}

void PrivateShareController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    table.deselectRowAtIndexPath(path, true);
    if (path.section == 0)
        selectSectionZeroRow(sectionZeroRows().at(size_t(path.row)));
    else
        toggleFriend(path.row);
}

void PrivateShareController::toggleFriend(int row)
{
    // A row past the end of the found list is ignored.
    if (row < 0 || size_t(row) >= m_friendsFound.size())
        return;
    const auto user = m_friendsFound[size_t(row)];
    // Unchoosing removes the user by id from the ids, the list and the bubbles; choosing appends
    // the user to all three.
    if (m_selectedFriendsIds.contains(user->objectId())) {
        m_selectedFriendsIds.remove(user->objectId());
        std::erase_if(m_selectedFriends, [&](const auto& u) { return u->objectId() == user->objectId(); });
        std::erase_if(m_bubbles, [&](const Bubble& b) { return b.user && b.user->objectId() == user->objectId(); });
    } else {
        m_selectedFriendsIds.insert(user->objectId());
        m_selectedFriends.push_back(user);
        m_bubbles.push_back({user, std::nullopt, user->name()});
    }
    rebuildBubbles();
    // The search is cleared after each toggle, so the full friends list shows again.
    m_nameSearchTerm.clear();
    if (m_contactPickerView)
        m_contactPickerView->setText({});
    updateSections();
    updateNavBarButtons();
}

void PrivateShareController::selectSectionZeroRow(int rowId)
{
    if (rowId == RowContacts) {
        // The contacts picker is kept in m_contactPicker and presented in its own navigation
        // controller; its choices arrive in didSelectContacts.
        m_contactPicker = SelectFriendsController::controller();
        m_contactPicker->setMode(SelectFriendsPick);
        m_contactPicker->setDelegate(std::weak_ptr<SelectFriendsControllerDelegate>(std::static_pointer_cast<PrivateShareController>(shared_from_this())));
        presentViewController(MivoCreateNavigationController(m_contactPicker), true);
    } else if (rowId == RowFacebook) {
        // Hides the keyboard before the delegate takes over for Facebook.
        if (m_contactPickerView)
            m_contactPickerView->resignFirstResponder();
        if (auto delegate = m_delegate.lock())
            delegate->didSelectTagFromFacebook();
    } else if (rowId == RowInvite) {
        // The returned object keeps the invitation flow alive while it runs.
        m_inviteController = MivoStartInviteFriends(*this);
    }
    updateNavBarButtons();
}

void PrivateShareController::didSelectContacts(SelectFriendsController&, const std::vector<ServerFriendData>& contacts)
{
    for (const auto& contact : contacts) {
        // Contacts already chosen are skipped, compared with ==, so choosing one twice gives one
        // bubble.
        if (std::find(m_selectedContacts.begin(), m_selectedContacts.end(), contact) != m_selectedContacts.end())
            continue;
        m_selectedContacts.push_back(contact);
        m_bubbles.push_back({nullptr, contact, QStringLiteral("%1 %2").arg(contact.firstName, contact.lastName)});
    }
    rebuildBubbles();
    dismissViewController(true);
}

void PrivateShareController::didDismissInviteFriendsController(SelectFriendsController&)
{
    dismissViewController(true);
}

// Drops a choice (the user took its bubble back).
void PrivateShareController::removeBubble(int index)
{
    if (index < 0 || size_t(index) >= m_bubbles.size())
        return;
    if (m_contactPickerView)
        m_contactPickerView->removeBubbleAtIndex(index);
    // Runs the same bookkeeping as when the user removes a bubble in the picker itself.
    bubblePickerDidRemoveBubble(*m_contactPickerView, index);
}

void PrivateShareController::bubblePickerDidRemoveBubble(kit::BubblePicker&, int index)
{
    // Indexes match m_bubbles because rebuildBubbles adds the picker's bubbles in that same order.
    if (index < 0 || size_t(index) >= m_bubbles.size())
        return;
    // Copied, because the erase below would leave a reference dangling.
    const Bubble bubble = m_bubbles[size_t(index)];
    m_bubbles.erase(m_bubbles.begin() + index);
    if (bubble.contact) {
        // A contact is removed by value and a user by id. Only the user case reloads the table,
        // which clears that user's check.
        std::erase(m_selectedContacts, *bubble.contact);
    } else if (bubble.user) {
        m_selectedFriendsIds.remove(bubble.user->objectId());
        std::erase_if(m_selectedFriends, [&](const auto& u) { return u->objectId() == bubble.user->objectId(); });
        if (isViewLoaded())
            m_tableView->reloadData();
    }
    updateNavBarButtons();
}

QStringList PrivateShareController::bubbleTitles() const
{
    QStringList titles;
    for (const auto& bubble : m_bubbles)
        titles << bubble.title;
    return titles;
}

// Shows the choices as the picker's bubbles, in the order they were made.
void PrivateShareController::rebuildBubbles()
{
    if (!m_contactPickerView)
        return;
    m_contactPickerView->removeAllBubbles();
    for (const auto& bubble : m_bubbles)
        m_contactPickerView->addBubble(bubble.title);
    // Bubbles can change the picker's height, so the table is laid out again.
    layout();
}

void PrivateShareController::searchTextChanged(const QString& text)
{
    // Lowercased so that updateSections matches against the lowercase term.
    m_nameSearchTerm = text.toLower();
    updateSections();
}

void PrivateShareController::didTapDone()
{
    // Sends both the chosen users and the chosen contacts to the delegate.
    if (auto delegate = m_delegate.lock())
        delegate->privateShareControllerDone(*this, m_selectedFriends, m_selectedContacts);
}

void PrivateShareController::didTapCancel()
{
    if (auto delegate = m_delegate.lock())
        delegate->didCancelPrivateShareController();
}

void PrivateShareController::scrollViewDidScroll(kit::ScrollView& scrollView)
{
    // The search shrinking the list under its offset is no scroll of the person typing it.
    if (m_contactPickerView && !scrollView.isFollowingShrunkContent())
        m_contactPickerView->resignFirstResponder();
}
