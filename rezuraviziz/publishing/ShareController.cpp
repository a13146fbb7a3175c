/*
 * Drives the screen where a new creation gets its caption, location and sharing choices before it
 * is published. The factory builds the controller and only then registers it as delegate of the
 * current user, the mentions list and the venue picker, since these registrations need shared
 * ownership. The caption text, the three network switches and the chosen place live on the
 * controller, so Done can read them whether or not their rows are on screen. Done writes them into
 * the creation and its sharing options, then tells the delegate. Network logins, GIF building for
 * e-mail, geocoding and location fixes all finish in callbacks that check the controller still
 * exists.
 */
#include "rezuraviziz/publishing/ShareController.h"

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/kit/Animation.h"
#include "platform/kit/Image.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/TableViewCell.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/NibCellFactory.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/foundationkit/MivoSharing.h"
#include "rezuraviziz/model/CommentXMLParser.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "rezuraviziz/publishing/PublishingServices.h"
#include "rezuraviziz/appstate/InterfaceState.h"

#include <QFile>
#include <QLoggingCategory>
#include <QUrl>

#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcShareScreen, "kelmora.publishing.sharescreen")

constexpr double kCaptionRowHeight = 120;
// Seconds before a Twitter or Tumblr login starts after its switch is turned on.
constexpr double kLoginDelay = 1.0;

// Gives the network name passed to publishing::authorize for a sharing row, or an empty string for
// any other row.
QString networkOfRow(int rowId)
{
    switch (rowId) {
    case ShareController::RowFacebook: return QStringLiteral("facebook");
    case ShareController::RowTwitter: return QStringLiteral("twitter");
    case ShareController::RowTumblr: return QStringLiteral("tumblr");
    default: return {};
    }
}

// False with no user or for a row that is not one of the three networks.
bool isAuthorized(const AppUser* user, int rowId)
{
    if (!user)
        return false;
    switch (rowId) {
    case ShareController::RowFacebook: return user->isAuthorizedWithFacebook();
    case ShareController::RowTwitter: return user->isAuthorizedWithTwitter();
    case ShareController::RowTumblr: return user->isAuthorizedWithTumblr();
    default: return false;
    }
}

// Shows the icon centred in a frame of the given size (the icon's own size when empty).
void setIcon(SettingsSimpleCell& cell, const QString& name, QSizeF frameSize = {})
{
    const kit::Image image = kit::Image::named(name);
    auto& icon = cell.imageView();
    icon.setCornerRadius(0);
    icon.setContentMode(kit::ContentMode::Center);
    icon.setSize(frameSize.isEmpty() ? image.size() : frameSize);
    cell.setImage(image);
}

// Natural size of a bundled image, used so icons of different sizes sit in frames of one common
// size.
QSizeF iconSize(const char* name)
{
    return kit::Image::named(QString::fromLatin1(name)).size();
}

}

// Delegate registrations happen here rather than in the constructor, because they need a shared
// pointer to the controller, which only exists once construction is done. The switches start from
// the user's current authorizations; with no user, all three keep their initial values.
std::shared_ptr<ShareController> ShareController::shareControllerWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine)
{
    auto controller = std::shared_ptr<ShareController>(new ShareController(std::move(cine)));
    if (auto user = MivoGetCurrentUser()) {
        user->addDelegate(std::static_pointer_cast<AppUserDelegate>(controller));
        controller->m_facebookOn = user->isAuthorizedWithFacebook();
        controller->m_twitterOn = user->isAuthorizedWithTwitter();
        controller->m_tumblrOn = user->isAuthorizedWithTumblr();
    }
    controller->m_mentionsController = MentionsController::controller();
    controller->m_mentionsController->setDelegate(std::static_pointer_cast<MentionsControllerDelegate>(controller));
    controller->m_nearbyVenuesViewController = NearbyVenuesViewController::make();
    controller->m_nearbyVenuesViewController->setDelegate(std::static_pointer_cast<NearbyVenuesViewControllerDelegate>(controller));
    return controller;
}

// An unset caption means no caption yet, so the placeholder with the creator tags is shown. A name
// that is only the default caption is treated the same way.
ShareController::ShareController(std::shared_ptr<Rezuraviziz> cine) : m_rezuraviziz(std::move(cine))
{
    m_rezuraviziz->setIsPrivateCine(false);
    if (!MivoIsDefaultCaption(m_rezuraviziz->name()))
        m_currentCaptionString = m_rezuraviziz->name();
    updateSections();
    m_captionMentions.clear();
}

// Cancels every pending timer, the geocode and the delegate registrations, so no callback reaches
// the controller after it is gone.
ShareController::~ShareController()
{
    for (auto& [row, timer] : m_loginTimers)
        timer.cancel();
    m_ownFixTimeout.cancel();
    if (m_geocoder)
        m_geocoder->cancelGeocode();
    if (auto user = MivoGetCurrentUser())
        user->removeDelegate(this);
    MivoRemoveAppDelegateListener(this);
}

// Valid only on a controller owned by a shared_ptr, which the factory guarantees.
std::shared_ptr<ShareController> ShareController::strongSelf()
{
    return std::static_pointer_cast<ShareController>(shared_from_this());
}

std::weak_ptr<ShareController> ShareController::weakSelf()
{
    return strongSelf();
}

// Built once. Loading the nib binds its "tableView" outlet to m_tableView.
const kit::NibOwnerClass<ShareController>& ShareController::nibOwnerClass()
{
    static const kit::NibOwnerClass<ShareController> table =
        kit::NibOwnerClass<ShareController>(QStringLiteral("ShareController"))
            .inherit(kit::ViewController::nibOwnerClass())
            .outlet(QStringLiteral("tableView"), &ShareController::m_tableView);
    return table;
}

// Rows carry ids, not positions. Every lookup goes through these ids, so the Email row can be
// missing without other rows shifting meaning.
void ShareController::updateSections()
{
    m_sections.clear();
    auto caption = MivoTableSection::sectionWithTitle(QString(), SectionCaption);
    caption->rows().push_back(MivoTableRow::rowWithId(RowCaption, QStringLiteral("Add a caption")));
    caption->rows().push_back(MivoTableRow::rowWithId(RowLocation));
    m_sections.push_back(caption);
    auto sharing = MivoTableSection::sectionWithTitle(QStringLiteral("SHARING"), SectionSharing);
    sharing->rows().push_back(MivoTableRow::rowWithId(RowFacebook, QStringLiteral("Facebook")));
    sharing->rows().push_back(MivoTableRow::rowWithId(RowTwitter, QStringLiteral("Twitter")));
    sharing->rows().push_back(MivoTableRow::rowWithId(RowTumblr, QStringLiteral("Tumblr")));
    // The Email row only exists when the device can send mail, so settingsCell finds no Email cell
    // otherwise.
    if (MivoCanSendMail())
        sharing->rows().push_back(MivoTableRow::rowWithId(RowEmail, QStringLiteral("Email")));
    m_sections.push_back(sharing);
}

void ShareController::loadView()
{
    QString error;
    // If the nib fails, a 320 by 416 view with a bare table is built, so the rest of the
    // controller always has a table.
    if (!loadViewFromNib(QStringLiteral("ShareController"), nibOwnerClass(), &error)) {
        qCWarning(lcShareScreen) << "ShareController:" << error;
        setView(kit::View::make(QRectF(0, 0, 320, 416)));
        m_tableView = kit::TableView::make(QRectF(0, 0, 320, 416));
        view()->addSubview(m_tableView);
    }
    // The table ends on the screen's bottom at every size the screen takes (the window's, the navigation bar's),
    // not the nib's; its top stays where the mention list's animations leave it.
    MivoLayOutScreenInItsRoot<ShareController>(*this, [](ShareController& screen) {
        const QRectF bounds = screen.view()->bounds();
        const double top = screen.m_tableView->frame().top();
        screen.m_tableView->setFrame(QRectF(0, top, bounds.width(), bounds.height() - top));
    });
}

void ShareController::viewDidLoad()
{
    auto weak = weakSelf();
    // The Done button holds only a weak pointer, so it does not keep the controller alive.
    navigationItem().setRightBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(MivoGetLocalizedText(61), true, [weak] {
        if (auto self = weak.lock())
            self->finishedShareController();
    }));
    setTitle(QStringLiteral("Share"));
    navigationItem().setHidesBackButton(true);
    view()->setBackgroundColor(QColor(197, 197, 197));
    m_tableView->setBackgroundColor(Qt::transparent);
    m_tableView->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(weak.lock()));
    m_tableView->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(weak.lock()));
    addGeoCodingInfo();
    const auto state = MivoGetInterfaceState();
    // The tutorial appears only when there is an interface state and its tutorial is not
    // completed.
    if (state && !state->hasCompletedTutorial()) {
        auto content = kit::View::make(view()->bounds());
        m_tutorialManager = CaptureTutorialManager::shareTutorialManagerWithContentView(content);
        m_tutorialManager->setDelegate(std::static_pointer_cast<CaptureTutorialManagerDelegate>(strongSelf()));
    }
}

// The 45-point top inset, scrolled into view by the negative offset, leaves room above the rows
// for the help label.
void ShareController::didDismissTutorial(CaptureTutorialManager&)
{
    showTutorialHelpLabelForState(TutorialHelpLabelFinish);
    m_tableView->setContentInset(kit::EdgeInsets{45, 0, 0, 0});
    m_tableView->setContentOffset(QPointF(0, -45));
}

// Removes any earlier label first, so at most one help label is on screen.
void ShareController::showTutorialHelpLabelForState(int type)
{
    if (m_tutorialHelpLabel)
        m_tutorialHelpLabel->removeFromSuperview();
    m_tutorialHelpLabel = TutorialHelpLabel::loadFromNib();
    if (m_tutorialHelpLabel)
        m_tutorialHelpLabel->showInView(*view(), type);
}

// Tracked on every appearance, not just the first.
void ShareController::viewWillAppear(bool)
{
    MivoTrackEvent(MivoEventNewCreationShareScreen());
}

// Table -----------------------------------------------------------------------------------------------------

int ShareController::numberOfSectionsInTableView(kit::TableView&)
{
    return int(m_sections.size());
}

int ShareController::numberOfRowsInSection(kit::TableView&, int section)
{
    return int(m_sections.at(size_t(section))->rows().size());
}

// The caption row is checked first, so it is always 120 high even as the first row. Otherwise the
// first row gets 42, the last 43 and the rest 41. With Email shown, the sharing rows are 42, 41,
// 41 and 43, and the location row, last of its section, is 43.
double ShareController::heightForRow(int rowId, bool first, bool last)
{
    if (rowId == RowCaption)
        return kCaptionRowHeight;
    if (first)
        return 42;
    return last ? 43 : 41;
}

// Passes the row's position within its section so heightForRow can tell first and last rows.
std::optional<double> ShareController::heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path)
{
    const auto& rows = m_sections.at(size_t(path.section))->rows();
    return heightForRow(rows.at(size_t(path.row))->objId(), path.row == 0, path.row == int(rows.size()) - 1);
}

// The caption section has an empty title and gets 14; the SHARING section gets 34.
std::optional<double> ShareController::heightForHeaderInSection(kit::TableView&, int section)
{
    return m_sections.at(size_t(section))->title().isEmpty() ? 14 : 34;
}

std::optional<double> ShareController::heightForFooterInSection(kit::TableView&, int)
{
    return 1;
}

// Built at the height the table uses, so the label sits correctly.
std::shared_ptr<kit::View> ShareController::viewForHeaderInSection(kit::TableView& table, int section)
{
    return createDefaultHeaderView(m_sections.at(size_t(section))->title(), *heightForHeaderInSection(table, section));
}

std::shared_ptr<kit::View> ShareController::viewForFooterInSection(kit::TableView&, int)
{
    auto footer = kit::View::make(QRectF(0, 0, 200, 1));
    footer->setBackgroundColor(Qt::transparent);
    return footer;
}

// An empty title gives a blank spacer. Otherwise the label is shrunk to its text and placed with
// its bottom 7 above the header's bottom; for height 34 its bottom is at 27.
std::shared_ptr<kit::View> ShareController::createDefaultHeaderView(const QString& title, double height)
{
    auto header = kit::View::make(QRectF(0, 0, 200, height));
    header->setBackgroundColor(Qt::transparent);
    if (title.isEmpty())
        return header;
    auto label = kit::Label::make(QRectF(18, 0, 200 - 18, height));
    label->setFont(MivoGetBoldFont(14));
    label->setText(title.toUpper());
    label->setTextColor(MivoGetGreyColorWithAlpha(81, 1));
    label->setTextAlignment(kit::TextAlignment::Left);
    label->setShadowColor(Qt::white);
    label->setShadowOffset(QPointF(0, 1));
    label->setBackgroundColor(Qt::transparent);
    MivoSizeLabelToFit(*label, float(200 - 18), float(height));
    QRectF frame = label->frame();
    frame.moveBottom(height - 7);
    label->setFrame(frame);
    header->addSubview(label);
    return header;
}

// The row's view is the subview tagged 1 in the cell's content. A cell without one is returned as
// it comes. A reused cell gets its size, delegate, title and row-specific setup reapplied each
// time.
std::shared_ptr<kit::TableViewCell> ShareController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    const auto& section = *m_sections.at(size_t(path.section));
    const auto& row = *section.rows().at(size_t(path.row));
    const double height = *heightForRowAtIndexPath(table, path);
    auto cell = NibCellFactory::settingsSimpleCellForTable(table, section, path, QSizeF(table.bounds().width() - 20, height));
    auto rowView = std::dynamic_pointer_cast<SettingsSimpleCell>(cell->contentView().viewWithTag(1));
    if (!rowView)
        return cell;
    rowView->setSize(QSizeF(table.bounds().width() - 20, height));
    rowView->setDelegate(std::static_pointer_cast<SettingsSimpleCellDelegate>(strongSelf()));
    rowView->label().setText(row.title());
    switch (row.objId()) {
    case RowCaption: {
        cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
        rowView->label().setText(QString());
        rowView->setAccessoryType(0);
        rowView->setTextEntryType(2);
        auto& textView = rowView->textView();
        textView.setTextAlignment(kit::TextAlignment::Left);
        textView.setAutocorrectionType(kit::AutocorrectionType::Yes);
        // One keyboard bar is made on first need and reused for every caption cell.
        if (!m_shareKeyboardHeaderView) {
            m_shareKeyboardHeaderView = ShareKeyboardHeaderView::loadFromNib();
            m_shareKeyboardHeaderView->setDelegate(std::static_pointer_cast<ShareKeyboardHeaderViewDelegate>(strongSelf()));
        }
        textView.setInputAccessoryView(m_shareKeyboardHeaderView);
        textView.setDelegate(std::static_pointer_cast<kit::TextViewDelegate>(strongSelf()));
        rowView->setTextEntryOffset(QPointF(-8, 0));
        rowView->setHorizontalPadding(13);
        auto& placeholder = rowView->placeHolderLabel();
        placeholder.setNumberOfLines(0);
        // The placeholder is sized to its text within the cell less a 10 margin, grown by 20, then
        // moved to 5 below the text view's top.
        placeholder.setSize(QSizeF(rowView->bounds().width() - 10, height - 10));
        updateCaptionCell(*rowView);
        MivoSizeLabelToFit(placeholder, float(rowView->bounds().width() - 10), float(height - 10));
        placeholder.setSize(QSizeF(placeholder.frame().width(), placeholder.frame().height() + 20));
        QRectF frame = placeholder.frame();
        frame.moveTop(textView.frame().top() + 5);
        placeholder.setFrame(frame);
        break;
    }
    case RowLocation:
        cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::Gray);
        rowView->accessoryView().setUserInteractionEnabled(true);
        updateLocationCell(*rowView);
        break;
    case RowFacebook:
    case RowTwitter:
    case RowTumblr:
        configureNetworkCell(*rowView, row.objId());
        cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
        break;
    case RowEmail: {
        cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::Gray);
        rowView->setAccessoryType(1);
        rowView->setLabelOffset(QPointF(0, -1.5));
        // Framed at the Facebook icon's size, so the e-mail icon lines up with the network icons.
        setIcon(*rowView, QStringLiteral("SettingsAssets/IconEmail.png"), iconSize("SettingsAssets/IconFacebook.png"));
        break;
    }
    default:
        break;
    }
    return cell;
}

// The switch is set from the controller's flags, not the user's authorization, so a switch waiting
// on a login keeps its state when its cell is reused.
void ShareController::configureNetworkCell(SettingsSimpleCell& cell, int rowId)
{
    cell.setAccessoryType(0);
    const QString icon = rowId == RowFacebook ? QStringLiteral("SettingsAssets/IconFacebook.png")
                         : rowId == RowTwitter ? QStringLiteral("SettingsAssets/IconTwitter.png")
                                               : QStringLiteral("SettingsAssets/IconTumblr.png");
    setIcon(cell, icon, iconSize("SettingsAssets/IconTumblr.png"));
    cell.setCustomSwitchViewType(rowId == RowFacebook ? 1 : rowId == RowTwitter ? 2 : 3);
    cell.customSwitchView().setOn(rowId == RowFacebook ? m_facebookOn : rowId == RowTwitter ? m_twitterOn : m_tumblrOn);
}

// Once a caption exists it is shown as is. Otherwise the placeholder lists the creator tags; with
// tags "a" and "b" it reads "Add a caption...\n #a #b".
void ShareController::updateCaptionCell(SettingsSimpleCell& cell)
{
    if (m_currentCaptionString) {
        cell.updateText(*m_currentCaptionString);
        return;
    }
    QString placeholder = QStringLiteral("Add a caption...\n");
    for (const QString& tag : m_rezuraviziz->creatorTags())
        placeholder = QStringLiteral("%1 #%2").arg(placeholder, tag);
    cell.placeHolderLabel().setText(placeholder);
    cell.updatePlaceholder();
}

// Null when there is no table, when the ids are not in the sections (for example Email without
// mail), or when the table returns no cell for that path.
std::shared_ptr<SettingsSimpleCell> ShareController::settingsCell(int sectionId, int rowId) const
{
    if (!m_tableView)
        return nullptr;
    const auto path = MivoTableSection::indexPathForSectionId(sectionId, rowId, m_sections);
    if (!path)
        return nullptr;
    auto cell = m_tableView->cellForRowAtIndexPath(*path);
    return cell ? std::dynamic_pointer_cast<SettingsSimpleCell>(cell->contentView().viewWithTag(1)) : nullptr;
}

kit::TextView* ShareController::captionTextView() const
{
    auto cell = settingsCell(SectionCaption, RowCaption);
    return cell ? &cell->textView() : nullptr;
}

// The location row opens the venue picker only while no place is set. With a place, it is cleared
// through the accessory instead.
void ShareController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    table.deselectRowAtIndexPath(path, true);
    const int rowId = m_sections.at(size_t(path.section))->rows().at(size_t(path.row))->objId();
    if (rowId == RowLocation) {
        if (!m_rezuraviziz->place() && navigationController())
            navigationController()->pushViewController(m_nearbyVenuesViewController, true);
    } else if (rowId == RowEmail) {
        emailRezuraviziz();
    }
}

// Any scroll of the table ends caption editing and gives the mention list an empty string at
// position 0.
void ShareController::scrollViewDidScroll(kit::ScrollView& scrollView)
{
    if (&scrollView != m_tableView.get())
        return;
    if (auto* textView = captionTextView(); textView && textView->isEditing())
        textView->resignFirstResponder();
    if (m_mentionsController->isVisible())
        m_mentionsController->updateCommentString(QString(), 0);
}

// Caption ---------------------------------------------------------------------------------------------------

void ShareController::textViewDidBeginEditing(kit::TextView& textView)
{
    // When editing starts on a creation with no caption yet, the text is seeded with a newline and
    // the creator tags. With tags "a" and "b" it becomes "\n#a #b ". Without tags it is empty.
    m_isEditing = true;
    if (m_currentCaptionString)
        return;
    QString text;
    if (!m_rezuraviziz->creatorTags().isEmpty()) {
        text = QStringLiteral("\n");
        for (const QString& tag : m_rezuraviziz->creatorTags())
            text = QStringLiteral("%1#%2 ").arg(text, tag);
    }
    textView.setText(text);
    m_currentCaptionString = text;
    if (auto cell = settingsCell(SectionCaption, RowCaption))
        cell->updatePlaceholder();
    // Shortly after, the cursor is put at position 0, in front of the seeded tags, if the caption
    // view still exists.
    std::weak_ptr<ShareController> weak = weakSelf();
    base::after(0.01, [weak] {
        auto self = weak.lock();
        if (auto* view = self ? self->captionTextView() : nullptr)
            view->setSelectedRange(kit::TextRange{0, 0});
    });
}

void ShareController::textViewDidChange(kit::TextView& textView)
{
    // The controller keeps the caption as typed, so Done reads it even when its row is off screen. A caption the
    // service would not keep (with what follows it) is cut where it stops, as a comment is, while the user sees it.
    if (textView.text().size() > captionRoom())
        textView.setText(MivoCutToLength(textView.text(), captionRoom()));
    // Kept as typed, whitespace included; trimming waits for the end of editing.
    m_currentCaptionString = textView.text();
    if (auto cell = settingsCell(SectionCaption, RowCaption))
        cell->updatePlaceholder();
    // The cursor position lets the mentions controller pick the word being typed.
    m_mentionsController->updateCommentString(textView.text(), textView.selectedRange().location);
}

// The list starts just above the view, at y = -height, and slides down to y = 0 while the table's
// top moves down by the same height. The height is 192 on tall screens and 110 otherwise.
void ShareController::mentionsControllerNeedsDisplay()
{
    auto& list = *m_mentionsController->view();
    const double height = MivoIsTallScreenDevice() ? 192 : 110;
    const double width = view()->bounds().width();
    m_mentionsController->setViewFrame(QRectF(0, -height, width, height));
    if (list.superview() != view().get())
        view()->addSubview(m_mentionsController->view());
    auto table = m_tableView;
    auto listView = m_mentionsController->view();
    kit::animate(0.3, kit::AnimationOptions{}, [listView, table, height, width] {
        listView->setFrame(QRectF(0, 0, width, height));
        QRectF frame = table->frame();
        frame.setTop(height);
        table->setFrame(frame);
    });
}

// Reverses the slide: the list goes back above the view and the table's top returns to 0. The list
// is removed from its superview only after the animation ends. Always returns true.
bool ShareController::mentionsControllerNeedsHiding()
{
    auto listView = m_mentionsController->view();
    auto table = m_tableView;
    const double height = listView->frame().height();
    kit::animate(0.3, kit::AnimationOptions{}, [listView, table, height] {
        QRectF list = listView->frame();
        list.moveTop(-height);
        listView->setFrame(list);
        QRectF frame = table->frame();
        frame.setTop(0);
        table->setFrame(frame);
    }, [listView](bool) { listView->removeFromSuperview(); });
    return true;
}

// Calls textViewDidChange so the stored caption and the mention filter follow the completed text
// before the cursor is moved. Each chosen user is appended, even if already present, and the list
// is handed to CommentXMLParser at Done.
void ShareController::autoCompleteWithString(const QString& text, int cursorPosition, const std::shared_ptr<AppUser>& user)
{
    auto* textView = captionTextView();
    if (!textView)
        return;
    textView->setText(text);
    textViewDidChange(*textView);
    textView->setSelectedRange(kit::TextRange{cursorPosition, 0});
    if (user)
        m_captionMentions.push_back(user);
}

// Leading and trailing whitespace is trimmed, so a seeded "\n#a #b " that was left as is is stored
// as "#a #b".
void ShareController::textViewDidEndEditing(kit::TextView& textView)
{
    textView.resignFirstResponder();
    if (!m_isEditing)
        return;
    const QString trimmed = textView.text().trimmed();
    textView.setText(trimmed);
    m_currentCaptionString = trimmed;
    if (auto cell = settingsCell(SectionCaption, RowCaption))
        cell->updatePlaceholder();
    m_isEditing = false;
}

// The "@" and "#" of the bar over the keyboard go in at the start of the selection, which moves on by one.
void ShareController::insertIntoCaption(const QString& sign)
{
    auto* textView = captionTextView();
    if (!textView || !textView->isEditing())
        return;
    // With "hi" and the cursor at 2, "@" gives "hi@" with the cursor at 3. A selection keeps its
    // length and moves on by one rather than being replaced.
    const kit::TextRange selection = textView->selectedRange();
    QString text = textView->text();
    text.insert(selection.location, sign);
    textView->setText(text);
    textView->setSelectedRange(kit::TextRange{selection.location + int(sign.size()), selection.length});
    textViewDidChange(*textView);
}

void ShareController::keyboardAccessoryAtClicked()
{
    insertIntoCaption(QStringLiteral("@"));
}

void ShareController::keyboardAccessoryHashtagClicked()
{
    insertIntoCaption(QStringLiteral("#"));
}

void ShareController::keyboardAccessoryDismissKeyboard()
{
    if (auto* textView = captionTextView(); textView && textView->isEditing())
        textView->resignFirstResponder();
}

// Done and cancel -------------------------------------------------------------------------------------------

void ShareController::finishedShareController()
{
    // While editing, the text view's live text is taken so Done never misses the latest typing.
    if (auto* textView = captionTextView(); textView && m_isEditing)
        m_currentCaptionString = textView->text();
    const QString caption = m_currentCaptionString.value_or(QString());
    QString name = caption;
    // Only a caption the user wrote is remembered as the last title.
    if (!MivoIsDefaultCaption(name)) {
        if (auto state = MivoGetInterfaceState()) {
            state->setLastRezuravizizTitle(name);
            state->save();
        }
    }
    // An empty caption becomes the default caption followed by " #tag" for each creator tag.
    if (name.isEmpty()) {
        name = QStringLiteral("%1").arg(MivoGetDefaultCaption());
        for (const QString& tag : m_rezuraviziz->creatorTags())
            name = QStringLiteral("%1 #%2").arg(name, tag);
    }
    m_rezuraviziz->setName(name);

    // Existing sharing options are updated in place; a new set is made only when the creation has
    // none.
    auto options = m_rezuraviziz->sharingOptions() ? m_rezuraviziz->sharingOptions() : std::make_shared<SharingOptions>();
    const auto user = MivoGetCurrentUser();
    options->setSharingOnTwitter(m_twitterOn);
    options->setSharingOnTumblr(m_tumblrOn);
    // Facebook is shared only with a switch on and a user already authorized with it. Twitter and
    // Tumblr take the switch state alone.
    options->setSharingOnFacebook(m_facebookOn && user && user->isAuthorizedWithFacebook());
    m_rezuraviziz->setSharingOptions(options);

    m_rezuraviziz->setNameWithoutTags(name);
    m_rezuraviziz->setNameXML(CommentXMLParser::convertString(name, m_captionMentions));
    // Holds the controller alive while the delegate handles it, even if the delegate drops its
    // last reference.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->didShareDone(*this);
}

void ShareController::didTapCancelButton()
{
    // Keeps the controller alive through the delegate call, as Done does.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->didShareCancel(*this);
}

// Networks --------------------------------------------------------------------------------------------------

void ShareController::setNetworkSwitch(int rowId, bool on)
{
    (rowId == RowFacebook ? m_facebookOn : rowId == RowTwitter ? m_twitterOn : m_tumblrOn) = on;
    // Updates the flag first, then the visible switch if its cell exists.
    if (auto cell = settingsCell(SectionSharing, rowId))
        cell->customSwitchView().setOn(on);
}

// The tapped cell is matched against the visible Facebook, Twitter and Tumblr cells. A tap from
// any other cell is ignored.
void ShareController::didTapSwitchForSettingsSimpleCell(SettingsSimpleCell& cell)
{
    int rowId = 0;
    for (int candidate : {int(RowFacebook), int(RowTwitter), int(RowTumblr)}) {
        if (settingsCell(SectionSharing, candidate).get() == &cell)
            rowId = candidate;
    }
    if (!rowId)
        return;
    // The flag follows the switch at once. A login is only started when a switch is turned on for
    // a user not yet authorized with that network.
    const bool on = cell.customSwitchView().on();
    (rowId == RowFacebook ? m_facebookOn : rowId == RowTwitter ? m_twitterOn : m_tumblrOn) = on;
    const auto user = MivoGetCurrentUser();
    if (!on || !user || isAuthorized(user.get(), rowId))
        return;
    // The overlay stays up until a login callback or a failed authorize hides it.
    MivoShowBusyOverlay();
    const QString network = networkOfRow(rowId);
    auto start = [weak = weakSelf(), network, rowId] {
        auto self = weak.lock();
        const auto user = MivoGetCurrentUser();
        if (!self || !user)
            return;
        if (!publishing::authorize(*user, network)) {
            qCWarning(lcShareScreen) << "no login for" << network << "is available";
            MivoHideBusyOverlay();
            if (rowId == RowFacebook)
                MivoRemoveAppDelegateListener(self.get());
            self->setNetworkSwitch(rowId, false);
        }
    };
    // The Facebook listener is registered before the login starts, so its results arrive; each
    // Facebook outcome removes it again.
    if (rowId == RowFacebook) {
        MivoAddAppDelegateListener(std::static_pointer_cast<AppDelegateListener>(strongSelf()));
        start();
    } else {
        // Each network's own: a second switch turned on meanwhile must not call off the first one's login.
        auto& timer = m_loginTimers[rowId];
        timer.cancel();
        timer = base::after(kLoginDelay, start);
    }
}

// Called when the Facebook login succeeds: the overlay comes down and the switch stays on.
void ShareController::didGetFacebookDataForAppUser(AppUser&)
{
    MivoHideBusyOverlay();
    MivoRemoveAppDelegateListener(this);
    setNetworkSwitch(RowFacebook, true);
}

// The switch is turned back off, so Done will not share to Facebook.
void ShareController::failedToGetFacebookDataForAppUser(AppUser&)
{
    MivoHideBusyOverlay();
    MivoRemoveAppDelegateListener(this);
    setNetworkSwitch(RowFacebook, false);
}

// Handled the same as failing to get Facebook data.
void ShareController::failedToLoginFacebookForAppUser(AppUser& user)
{
    failedToGetFacebookDataForAppUser(user);
}

void ShareController::didLoginTumblrForAppUser(AppUser&)
{
    MivoHideBusyOverlay();
    setNetworkSwitch(RowTumblr, true);
}

void ShareController::failedToLoginTumblrForAppUser(AppUser&)
{
    MivoHideBusyOverlay();
    setNetworkSwitch(RowTumblr, false);
}

void ShareController::didLoginTwitterForAppUser(AppUser&)
{
    MivoHideBusyOverlay();
    setNetworkSwitch(RowTwitter, true);
}

void ShareController::failedToLoginTwitterForAppUser(AppUser&)
{
    MivoHideBusyOverlay();
    setNetworkSwitch(RowTwitter, false);
}

// E-mail ----------------------------------------------------------------------------------------------------

void ShareController::emailRezuraviziz()
{
    // A locally cached final GIF is sent at once. Otherwise one is built in the background, with
    // the overlay shown until it is done.
    if (m_rezuraviziz->isFinalGifCachedLocally()) {
        internalEmailRezuraviziz(m_rezuraviziz->finalGifCachePath());
        return;
    }
    MivoShowBusyOverlay();
    m_gifGenerator = GifGenerator::generatorWithRezuraviziz(m_rezuraviziz->gifGeneratorCine());
    m_gifGenerator->setDelegate(std::static_pointer_cast<GifGeneratorDelegate>(strongSelf()));
    // Quality 1 is requested unless the device is very slow.
    if (!MivoIsVerySlowDevice())
        m_gifGenerator->setQuality(1);
    m_gifGenerator->asyncGenerateGif();
}

// Results from a generator other than the current one are ignored.
void ShareController::didGenerateGif(const QString& gifPath, GifGenerator& generator)
{
    if (&generator != m_gifGenerator.get())
        return;
    MivoHideBusyOverlay();
    // Without mail, the overlay is hidden and nothing is sent.
    if (MivoCanSendMail())
        internalEmailRezuraviziz(gifPath);
}

void ShareController::failedToGenerateGifForGenerator(GifGenerator& generator)
{
    if (&generator == m_gifGenerator.get())
        MivoHideBusyOverlay();
}

// Checks mail again because the GIF may have taken a while. The whole file is read into memory as
// a single attachment.
void ShareController::internalEmailRezuraviziz(const QString& gifPath)
{
    if (!MivoCanSendMail()) {
        services::presentCannotSendMail();
        return;
    }
    QFile gif(gifPath);
    if (!gif.open(QIODevice::ReadOnly)) {
        qCWarning(lcShareScreen) << "the GIF to e-mail cannot be read";
        services::presentMailFailed();
        return;
    }
    services::MailMessage message;
    message.subject = m_rezuraviziz->name();
    message.attachments.push_back({QStringLiteral("kelmora.gif"), QStringLiteral("image/gif"), gif.readAll()});
    // The link's href is the service's scheme and host, and its text is the HTML-escaped host. It
    // replaces "%@" in the localized line.
    const QUrl root(MivoGetServiceBaseUrl());
    const QString host = root.host().toHtmlEscaped();
    const QString link = QStringLiteral(" <a href='%1://%2'>%2</a>").arg(root.scheme(), host);
    message.body = QStringLiteral("<div><br><span style='height:10px;max-width:300px'>(%1)</span></div>")
                       .arg(MivoGetLocalizedText(128).replace(QStringLiteral("%@"), link));
    message.bodyIsHtml = true;
    // The event is tracked for every outcome, with a flag telling whether the user cancelled.
    services::MailComposer::shared().compose(message, [](services::MailResult result) {
        if (result == services::MailResult::Failed)
            services::presentMailFailed();
        MivoTrackEvent(MivoEventEmailRezuravizizFromShare(),
                       {{QStringLiteral("emailWasCancelled"), result == services::MailResult::Cancelled}});
    });
}

// Location --------------------------------------------------------------------------------------------------

void ShareController::updateLocationCell(SettingsSimpleCell& cell)
{
    // The enclosing table cell is found by walking up the superviews, so its selection style can
    // follow the row's state.
    const auto& place = m_rezuraviziz->place();
    auto tableCell = [&]() -> kit::TableViewCell* {
        for (kit::View* v = cell.superview(); v; v = v->superview()) {
            if (auto* asCell = dynamic_cast<kit::TableViewCell*>(v))
                return asCell;
        }
        return nullptr;
    }();
    // With no place, the row invites a choice and can be selected. With a place, it shows the
    // venue name, or "city, country" when the venue name is empty, and is not selectable.
    if (!place) {
        cell.label().setText(QStringLiteral("Add location"));
        cell.label().setFont(MivoGetBookFont(17));
        cell.label().setTextColor(MivoGetGreyColorWithAlpha(163, 1));
        setIcon(cell, QStringLiteral("SettingsAssets/IconLocation.png"));
        cell.setAccessoryType(1);
        if (tableCell)
            tableCell->setSelectionStyle(kit::TableViewCell::SelectionStyle::Gray);
    } else {
        cell.label().setText(!place->venueName().isEmpty() ? place->venueName()
                                                           : QStringLiteral("%1, %2").arg(place->city(), place->country()));
        cell.label().setFont(MivoGetMediumFont(17));
        cell.label().setTextColor(MivoGetGreyColorWithAlpha(66, 1));
        setIcon(cell, QStringLiteral("SettingsAssets/IconLocationActive.png"));
        cell.setAccessoryType(2);
        if (tableCell)
            tableCell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
    }
}

void ShareController::reloadLocationRow()
{
    if (auto cell = settingsCell(SectionCaption, RowLocation))
        updateLocationCell(*cell);
}

// Shows a set place. With no place, removeGeoCodingInfo leaves it null.
void ShareController::addGeoCodingInfo()
{
    if (m_rezuraviziz->place())
        reloadLocationRow();
    else
        removeGeoCodingInfo();
}

void ShareController::removeGeoCodingInfo()
{
    m_rezuraviziz->setPlace(nullptr);
}

// Only the location row's accessory acts. It stops any location search in progress and clears the
// place.
void ShareController::didTapAccessoryViewForSettingsSimpleCell(SettingsSimpleCell& cell)
{
    if (settingsCell(SectionCaption, RowLocation).get() != &cell)
        return;
    stopLocating();
    removeGeoCodingInfo();
    updateLocationCell(cell);
}

// The venue is remembered so its name and id are added to the geocoded place.
void ShareController::userDidSelectVenue(const std::shared_ptr<FSVenue>& venue)
{
    m_venue = venue;
    setLocation(venue ? std::optional(venue->coordinate()) : std::nullopt);
}

// Cancelling the picker forgets any venue and falls back to the fix it reports, if any.
void ShareController::nearbyVenuesDidCancelWithLocation(const std::optional<services::LocationFix>& location)
{
    m_venue.reset();
    setLocation(location ? std::optional(location->coordinate) : std::nullopt);
}

void ShareController::setLocation(const std::optional<services::Coordinate>& location)
{
    // Each call takes a new generation number. A reply is used only if no later call has come
    // since. Call 1 takes 1 and call 2 takes 2, so call 1's late reply finds 2 and is dropped.
    const int generation = ++m_geocodeGeneration;
    // The venue is captured now, so a later selection cannot rename this result.
    const auto venue = m_venue;
    auto finish = [weak = weakSelf(), generation, venue](const std::vector<services::Placemark>& placemarks) {
        auto self = weak.lock();
        // A newer location supersedes this one.
        if (!self || self->m_geocodeGeneration != generation)
            return;
        MivoHideBusyOverlay();
        self->m_geocoder.reset();
        // No placemark, including a missing location, leads to the retry alert.
        if (placemarks.empty()) {
            self->retryLocating();
            return;
        }
        // Only the first placemark is used.
        auto place = Place::placeWithPlacemark(placemarks.front());
        if (venue) {
            place->setVenueName(venue->name);
            place->setVenueId(venue->venueId);
        }
        self->m_rezuraviziz->setPlace(place);
        self->addGeoCodingInfo();
    };
    if (!location) {
        // No fix to geocode: as if nothing was found.
        base::dispatchMain([finish] { finish({}); });
        return;
    }
    // Replacing the geocoder drops the previous request; its reply, if any, is dropped by the
    // generation check.
    m_geocoder = services::Geocoder::make();
    m_geocoder->reverseGeocodeLocation(*location, [finish](const std::vector<services::Placemark>& placemarks, const QString&) {
        finish(placemarks);
    });
}

// The alert has a cancel button and one other; the choice comes back in clickedButtonAtIndex.
void ShareController::retryLocating()
{
    m_retryAlertView = kit::AlertView::make(MivoGetLocalizedText(81), MivoGetLocalizedText(82),
                                            std::static_pointer_cast<kit::AlertViewDelegate>(strongSelf()),
                                            MivoGetLocalizedText(60), {MivoGetLocalizedText(66)});
    m_retryAlertView->show();
}

// The location error alert only needs clearing. For any other alert the overlay is hidden, and a
// non-cancel button starts a new location search.
void ShareController::clickedButtonAtIndex(kit::AlertView& alert, int index)
{
    if (m_locationErrorAlertView && &alert == m_locationErrorAlertView.get()) {
        m_locationErrorAlertView.reset();
        return;
    }
    if (m_retryAlertView && &alert == m_retryAlertView.get())
        m_retryAlertView.reset();
    MivoHideBusyOverlay();
    if (index != alert.cancelButtonIndex())
        startLocating();
}

// Does nothing while a search runs, so a second tap cannot start a second manager.
void ShareController::startLocating()
{
    if (m_locationManager)
        return;
    m_locationManager = services::LocationManager::make();
    m_locationManager->setDelegate(std::static_pointer_cast<services::LocationManagerDelegate>(strongSelf()));
    // Location updates are requested with a distance filter of 100.
    m_locationManager->setDistanceFilter(100.0);
    m_locationManager->startUpdatingLocation();
    MivoShowBusyOverlay();
    // If no usable fix comes within kOwnFixTimeout, the search stops and the retry is offered
    // again.
    m_ownFixTimeout.cancel();
    m_ownFixTimeout = base::after(kOwnFixTimeout, [weak = weakSelf()] {
        auto self = weak.lock();
        if (!self || !self->m_locationManager)
            return;
        qCWarning(lcShareScreen) << "no location fix within" << kOwnFixTimeout << "s; offering the retry again";
        self->stopLocating();
        self->retryLocating();
    });
}

void ShareController::stopLocating()
{
    // The timeout is cancelled first, so it cannot fire for a search already stopped.
    m_ownFixTimeout.cancel();
    if (m_locationManager)
        m_locationManager->stopUpdatingLocation();
    m_locationManager.reset();
}

void ShareController::didUpdateToLocation(services::LocationManager&, const services::LocationFix& fix)
{
    // The age is in whole seconds, truncated toward zero, and fixes more than 14 seconds from now
    // either way are skipped. A fix 20 s old gives -20 and is skipped; one 14.9 s old gives -14
    // and is used.
    const qint64 age = std::trunc(double(base::currentDateTime().msecsTo(fix.timestamp)) / 1000.0);
    if (std::abs(age) > 14)
        return;
    stopLocating();
    setLocation(fix.coordinate);
}

void ShareController::didFailWithError(services::LocationManager&, int code)
{
    stopLocating();
    // Denied access clears the place and shows an alert with only a cancel button; no retry is
    // offered.
    if (code == services::LocationManager::kErrorDenied) {
        MivoHideBusyOverlay();
        m_rezuraviziz->setPlace(nullptr);
        reloadLocationRow();
        m_locationErrorAlertView = kit::AlertView::make(MivoGetLocalizedText(152), MivoGetLocalizedText(153),
                                                        std::static_pointer_cast<kit::AlertViewDelegate>(strongSelf()),
                                                        MivoGetLocalizedText(80));
        m_locationErrorAlertView->show();
        return;
    }
    // Any other error offers a retry, and the overlay stays until the alert is answered.
    retryLocating();
}
