/*
 * Shows one thread as a table: either the comments on a cine, or the messages with another user.
 * An optional private-cine row comes first, then the comments, with an input bar pinned below the
 * table. Lists from the data source arrive through its delegate callbacks. updateSections copies
 * the source's list into m_comments and appends any comments that are sent but not yet listed. A
 * comment written in the bar is kept as pending, handed to the source and shown at once. On
 * success it leaves the pending list. On failure its row goes, and its text goes back to the bar
 * or is quoted through UnsentComments. Controllers must come from the factories, which wire the
 * delegates, load the view and then set the mode, the flags and the unsent text.
 */
#include "rezuraviziz/conversations/CommentsController.h"

#include "platform/kit/Animation.h"
#include "platform/kit/BarButtonItem.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/ProgressHud.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/conversations/PrivateCineCellView.h"
#include "rezuraviziz/conversations/UnsentComments.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/feeds/RezuravizizAssetManager.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/NibCellFactory.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <algorithm>

namespace {

// A thread counts as a conversation only when its source is a UserCommentsDataSource. This decides
// the title, the loading text, the block button and when the loading note shows.
bool isConversation(const CommentsDataSource& source)
{
    return dynamic_cast<const UserCommentsDataSource*>(&source) != nullptr;
}

QString loadingText(const CommentsDataSource& source)
{
    return isConversation(source) ? QStringLiteral("Loading messages") : QStringLiteral("Loading comments");
}

}

std::shared_ptr<CommentsController> CommentsController::commentsControllerWithCommentsDataSource(std::shared_ptr<CommentsDataSource> dataSource)
{
    // The default constructor is reached only through this factory, and the object is owned by a
    // shared pointer from the start, since later steps call shared_from_this.
    auto controller = std::shared_ptr<CommentsController>(new CommentsController());
    controller->m_dataSource = std::move(dataSource);
    controller->m_dataSource->setDelegate(controller);
    controller->m_keyboardPlaceholderString = MivoGetLocalizedText(169);
    controller->updateAppearance();   // loads the view
    controller->updateSections();
    if (auto appData = MivoGetAppData())
        appData->addDelegate(controller);
    // Set after updateSections has already run, so the comments mode affects only the next
    // rebuild.
    controller->m_mode = CommentsControllerModeComments;
    controller->m_mentionsController = MentionsController::controller();
    controller->m_mentionsController->setDelegate(controller);
    controller->m_keyboardHeaderView->setMentionsController(controller->m_mentionsController);
    controller->sendCommentersToMentionsController();
    return controller;
}

std::shared_ptr<CommentsController> CommentsController::controllerForRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, bool editMode)
{
    return controllerForCine(cine, editMode, CommentsControllerModeComments);
}

std::shared_ptr<CommentsController> CommentsController::controllerForCine(const std::shared_ptr<Rezuraviziz>& cine, bool editMode, int mode)
{
    // The mode is set after the factory's first rebuild. A private-cine section therefore appears
    // only when the list is next rebuilt.
    auto controller = commentsControllerWithCommentsDataSource(RezuravizizCommentsDataSource::dataSourceWithRezuraviziz(cine));
    controller->setMode(mode);
    controller->setShouldPopAfterCommenting(true);
    controller->setEditMode(editMode);
    // With no cine there is no thread key to look up unsent text under.
    if (cine)
        controller->takeBackUnsentText();
    return controller;
}

std::shared_ptr<CommentsController> CommentsController::controllerForPrivateCine(const std::shared_ptr<Rezuraviziz>& cine)
{
    auto controller = controllerForCine(cine, false, CommentsControllerModePrivateCine);
    // Also asks the app data for fresh server data for the cine, so a cine known only by its id
    // can be replaced by the full one.
    if (auto appData = MivoGetAppData(); appData && cine)
        appData->updateRezuravizizFromServerData(cine);
    return controller;
}

std::shared_ptr<CommentsController> CommentsController::controllerForConversationWithUser(const std::shared_ptr<AppUser>& user,
                                                                                       bool editMode)
{
    auto controller = controllerForMessagesWithUser(user);
    controller->setTitle(MivoGetLocalizedText(226));
    // The localized text's "%@" becomes the other user's name. With no user it is simply removed.
    controller->setKeyboardPlaceholderString(MivoGetLocalizedText(219).replace(QStringLiteral("%@"), user ? user->name() : QString()));
    controller->setEditMode(editMode);
    return controller;
}

std::shared_ptr<CommentsController> CommentsController::controllerForMessagesWithUser(const std::shared_ptr<AppUser>& user)
{
    auto controller = commentsControllerWithCommentsDataSource(UserCommentsDataSource::commentsDataSourceWithOtherUser(user));
    if (user)
        controller->takeBackUnsentText();
    return controller;
}

// The key of the thread: the cine's objectId if there is a cine, else the conversation key of the
// other user, else an empty string. It keys both the unsent texts and the registered bar.
QString CommentsController::threadKey() const
{
    if (const auto cine = rezuraviziz())
        return cine->objectId();
    const auto other = m_dataSource ? m_dataSource->otherUser() : nullptr;
    return other ? UnsentComments::conversationKey(*other) : QString();
}

void CommentsController::takeBackUnsentText()
{
    // Needs m_keyboardHeaderView, which exists only after viewDidLoad. The factories call this
    // after the view is loaded.
    const QString threadKey = this->threadKey();
    // A text of this thread that failed after its screen closed is back in the bar, now or when it fails; the bar
    // holds one, and any others kept are quoted to their writer.
    for (const auto& unsent : UnsentComments::shared().takeUnsentComments(threadKey)) {
        if (!m_keyboardHeaderView->restoreUnsentComment(*unsent))
            UnsentComments::quoteUnsentComment(*unsent);
    }
    UnsentComments::shared().addBar(threadKey, m_keyboardHeaderView);
}

// Detaches from the app data and clears the bar's delegate, so that nothing calls back into a
// destroyed controller.
CommentsController::~CommentsController()
{
    if (auto appData = MivoGetAppData())
        appData->removeDelegate(this);
    if (m_keyboardHeaderView)
        m_keyboardHeaderView->setDelegate({});
}

std::shared_ptr<Rezuraviziz> CommentsController::rezuraviziz() const
{
    return m_dataSource ? m_dataSource->rezuraviziz() : nullptr;
}

void CommentsController::setKeyboardPlaceholderString(const QString& text)
{
    m_keyboardPlaceholderString = text;
    updateAppearance();
}

void CommentsController::loadView()
{
    // Built once for all instances: it maps the nib outlet "tableView" onto m_tableView.
    static const auto table = kit::NibOwnerClass<CommentsController>(QStringLiteral("CommentsController"))
                                  .inherit(kit::ViewController::nibOwnerClass())
                                  .outlet(QStringLiteral("tableView"), &CommentsController::m_tableView);
    QString error;
    const bool loaded = loadViewFromNib(QStringLiteral("CommentsController"), table, &error);
    if (!loaded)
        qWarning("CommentsController: %s", qPrintable(error));
    // From the nib's view, only its frame is kept. If the nib fails to load, a 320 by 416 plain
    // view supplies that frame instead.
    auto content = loaded ? view() : kit::View::make(QRectF(0, 0, 320, 416));
    // The root view's layout callback holds the controller weakly, so the view does not keep its
    // controller alive.
    std::weak_ptr<CommentsController> weak = std::static_pointer_cast<CommentsController>(shared_from_this());
    auto root = std::make_shared<ScreenRootView>(content->frame(), [weak] {
        if (auto screen = weak.lock())
            screen->layoutSubviews();
    });
    // With no outlet filled, a plain table fills the root. Either way the table is moved out of
    // the nib view and into the root, which then becomes the screen's view.
    if (!m_tableView)
        m_tableView = kit::TableView::make(root->bounds());
    m_tableView->removeFromSuperview();
    root->addSubview(m_tableView);
    setView(root);
}

void CommentsController::viewDidLoad()
{
    auto self = std::static_pointer_cast<CommentsController>(shared_from_this());
    view()->setBackgroundColor(QColor(240, 241, 243));
    m_tableView->setBackgroundColor(Qt::transparent);
    m_tableView->setSeparatorStyle(kit::TableView::SeparatorStyle::None);
    // The bar and the loading label must exist before updateAppearance, which does nothing without
    // them.
    m_keyboardHeaderView = KeyboardHeaderView::loadFromNib();
    m_keyboardHeaderView->setDelegate(self);
    m_keyboardHeaderView->setPlaceHolderText(m_keyboardPlaceholderString);
    m_keyboardHeaderView->setDisableMentions(!m_dataSource->supportsReplies());
    if (m_mentionsController)
        m_keyboardHeaderView->setMentionsController(m_mentionsController);
    view()->addSubview(m_keyboardHeaderView);
    m_tableView->setDelegate(self);
    m_tableView->setDataSource(self);
    m_loadingLabel = MivoCreateAlbumLabel();
    m_loadingLabel->setText(loadingText(*m_dataSource));
    m_loadingLabel->setTextColor(MivoGetGreyColor());
    m_loadingLabel->setFont(MivoGetMediumFont(16));
    m_loadingLabel->setAlpha(0);
    m_loadingLabel->setTextShadowColor(Qt::transparent);
    MivoSizeLabelToFit(*m_loadingLabel, 200, 16);
    m_loadingIndicator = kit::ActivityIndicatorView::make(kit::ActivityIndicatorView::Style::Gray);
    m_loadingIndicator->setHidesWhenStopped(true);
    // The note and the spinner are subviews of the table, so they scroll with its rows.
    // updateAppearance places them.
    m_tableView->addSubview(m_loadingLabel);
    m_tableView->addSubview(m_loadingIndicator);
    if (isConversation(*m_dataSource)) {
        std::weak_ptr<CommentsController> weak = self;
        navigationItem().setRightBarButtonItem(MivoCreateImageBarButtonItem(kit::Image::named(QStringLiteral("ToolbarAssets/BtnBlock.png")), [weak] {
            if (auto screen = weak.lock())
                screen->didTapBlockButton();
        }));
    }
    updateAppearance();
    updateSections();
    m_tableView->reloadData();
    // In edit mode the list opens at its end. If the rows have not loaded yet, the scroll waits
    // for the first list.
    if (m_editMode)
        scrollToLastCommentNowOrAfterLoad();
}

void CommentsController::scrollToLastCommentNowOrAfterLoad()
{
    // When the list is empty the scroll is deferred: didUpdateComments performs it once rows
    // arrive.
    if (!m_comments.empty())
        scrollToLastComment();
    else
        m_needsToScrollToBottomAfterLoad = true;
}

void CommentsController::scrollToLastComment()
{
    if (m_comments.empty() || !m_tableView)
        return;
    // Jumps to the last row without animation and clears the deferred request.
    m_tableView->scrollToRowAtIndexPath(kit::IndexPath{commentsSection(), int(m_comments.size()) - 1},
                                        kit::TableView::ScrollPosition::Bottom, false);
    m_needsToScrollToBottomAfterLoad = false;
}

void CommentsController::viewWillAppear(bool)
{
    // Allows one tag or user tap to open a screen again, now that the user is back on this one.
    m_pushingController = false;
    // The thread is read again each time the screen appears.
    m_dataSource->refresh();
    const QString title = isConversation(*m_dataSource) ? QStringLiteral("Messages") : MivoGetLocalizedText(225);
    setTitle(title);
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(false, true);
    layoutSubviews();
    if (m_editMode)
        m_keyboardHeaderView->becomeFirstResponderAnimated(true);
}

void CommentsController::viewWillDisappear(bool)
{
    // Ends any writing, stops loading the cine's asset and releases the player when the screen
    // goes away.
    m_keyboardHeaderView->cancelCommentEditing();
    // A comment sent after the user moved on never closes the screen.
    m_shouldPopAfterCommenting = false;
    if (auto cine = rezuraviziz())
        RezuravizizAssetManager::defaultManager()->cancelRequestForRezuraviziz(cine);
    dropCinePlayer();
}

void CommentsController::dropCinePlayer()
{
    if (!m_cinePlayer)
        return;
    // The player stops observing and cleans up its current playback before the last reference is
    // dropped.
    m_cinePlayer->stopObserving();
    m_cinePlayer->cleanCurrentPlayer();
    m_cinePlayer.reset();
}

void CommentsController::layoutSubviews()
{
    if (!isViewLoaded() || !m_keyboardHeaderView)
        return;
    // Example: with bounds 320 by 480 and a bar 44 high, an idle bar sits at y 436, and the table
    // spans 0 to 436. The max keeps the table's height from going negative when the bar is taller
    // than the view.
    const QRectF bounds = view()->bounds();
    const double barHeight = m_keyboardHeaderView->frame().height();
    if (m_keyboardHeaderView->layoutState() == KeyboardHeaderLayoutIdle)
        m_keyboardHeaderView->setFrame(QRectF(0, bounds.height() - barHeight, bounds.width(), barHeight));
    // While writing, the bar places itself on the keyboard; a drag of the list ends writing and brings it down.
    m_tableView->setFrame(QRectF(0, 0, bounds.width(), std::max(0.0, bounds.height() - barHeight)));
}

void CommentsController::keyboardHeaderViewDidMove(KeyboardHeaderView&)
{
    // A view here is not laid out again when one of its subviews changes size: the screen takes in the bar's new
    // height and place at once.
    layoutSubviews();
}

void CommentsController::updateSections()
{
    // The cine's section follows the mode as it was at the last rebuild: a mode set later shows with the next list.
    m_hasCineSection = m_mode == CommentsControllerModePrivateCine;
    m_hasCommentsSection = true;
    // Example: the source lists [a, b] and [b, c] are pending, so the list becomes [a, b, c]. A
    // source with no list yet gives just the pending comments.
    m_comments = m_dataSource && m_dataSource->comments() ? *m_dataSource->comments() : std::vector<std::shared_ptr<Comment>>();
    for (const auto& pending : m_pendingComments) {
        if (std::find(m_comments.begin(), m_comments.end(), pending) == m_comments.end())
            m_comments.push_back(pending);
    }
}

void CommentsController::updateAppearance()
{
    // Calling view() loads the view on first use, which the factory relies on. The early return
    // then skips the layout until viewDidLoad has made the label and the bar.
    const auto& root = view();
    if (!m_loadingLabel || !m_keyboardHeaderView) {
        (void)root;
        return;
    }
    const auto& list = m_dataSource->comments();
    double y = 30;
    // Example: no more than 3 comments listed, with shown rows 60 and 80 high: the note goes at y
    // = 15 + 60 + 80 = 155. With more than 3 it stays at 30.
    if (!list || list->size() <= 3) {
        // Below the rows shown, which include those sent while the list loads: the note is not written over them.
        y = 15;
        for (const auto& c : m_comments)
            y += CommentReduxCellView::heightForComment(*c);
    }
    m_keyboardHeaderView->setPlaceHolderText(m_keyboardPlaceholderString);
    // The label is moved 15 points left of centre, so the label and the spinner 10 points to its
    // right sit roughly centred together.
    m_loadingLabel->setOrigin(QPointF(root->bounds().width() / 2 - m_loadingLabel->frame().width() / 2 - 5 - 10, y));
    m_loadingIndicator->setCenter(QPointF(m_loadingLabel->frame().right() + 10 + m_loadingIndicator->frame().width() / 2,
                                          m_loadingLabel->frame().center().y()));
    bool loading = false;
    if (auto cine = rezuraviziz()) {
        auto appData = MivoGetAppData();
        // For a cine, the note shows while the app data is updating it, unless more than 3
        // comments are already listed. For a conversation, it shows only while no list has
        // arrived.
        loading = !(list && list->size() > 3) && appData && appData->isUpdatingRezuraviziz(cine);
    } else {
        loading = !list && isConversation(*m_dataSource);
    }
    m_loadingLabel->setAlpha(loading ? 1 : 0);
    if (loading)
        m_loadingIndicator->startAnimating();
    else
        m_loadingIndicator->stopAnimating();
}

int CommentsController::numberOfSectionsInTableView(kit::TableView&)
{
    // Gives 0, 1 or 2 sections. Without a comments section, any cine section is the only one.
    return (hasPrivateCineSection() ? 1 : 0) + (m_hasCommentsSection ? 1 : 0);
}

int CommentsController::numberOfRowsInSection(kit::TableView&, int section)
{
    if (hasPrivateCineSection() && section == 0)
        return rezuraviziz() ? 1 : 0;
    return m_hasCommentsSection ? int(m_comments.size()) : 0;
}

// Reused cells carry their row view as the subview with tag 1 of their content view. Each use sets
// every field again, so nothing from an earlier row shows through.
std::shared_ptr<kit::TableViewCell> CommentsController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    auto self = std::static_pointer_cast<CommentsController>(shared_from_this());
    if (hasPrivateCineSection() && path.section == 0) {
        const auto cine = rezuraviziz();
        // A cine opened from a message carries only its id: the fresh cine replaces it once fetched, and the
        // player plays that one.
        if (m_cinePlayer && m_cinePlayer->rezuraviziz() != cine)
            dropCinePlayer();
        if (!m_cinePlayer)
            m_cinePlayer = CinePlayer::playerWithRezuraviziz(cine);
        auto cell = NibCellFactory::createOrReuseCellForTable<PrivateCineCellView>(table);
        cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
        if (auto row = std::dynamic_pointer_cast<PrivateCineCellView>(cell->contentView().viewWithTag(1))) {
            row->setRezuraviziz(cine);
            row->initializePlayer(m_cinePlayer);
        }
        // Asks for the cine's asset each time its row is built.
        RezuravizizAssetManager::defaultManager()->asyncLoadAssetForRezuraviziz(cine, false);
        return cell;
    }
    auto cell = NibCellFactory::createOrReuseCellForTable<CommentReduxCellView>(table);
    cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
    // Throws if the row is past the list, so m_comments must match what the table last loaded.
    const auto& comment = m_comments.at(size_t(path.row));
    if (auto row = std::dynamic_pointer_cast<CommentReduxCellView>(cell->contentView().viewWithTag(1))) {
        row->setComment(comment);
        row->setRezuraviziz(rezuraviziz());
        row->setDelegate(self);
        if (row->deleteButton())
            row->deleteButton()->setAlpha(m_dataSource->canRemoveComment(comment) ? 1 : 0);
        row->setSupportsReplies(m_dataSource->supportsReplies());
    }
    return cell;
}

std::optional<double> CommentsController::heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path)
{
    if (hasPrivateCineSection() && path.section == 0)
        return PrivateCineCellView::heightForRezuraviziz(rezuraviziz().get());
    return CommentReduxCellView::heightForComment(*m_comments.at(size_t(path.row)));
}

// Only comments the source can remove, in the comments section, can be swiped to delete. The
// bounds check covers a table that is behind the list.
std::optional<bool> CommentsController::canEditRowAtIndexPath(kit::TableView&, const kit::IndexPath& path)
{
    return path.section == commentsSection() && size_t(path.row) < m_comments.size()
        && m_dataSource->canRemoveComment(m_comments[size_t(path.row)]);
}

void CommentsController::commitEditingStyle(kit::TableView&, kit::TableViewCellEditingStyle style, const kit::IndexPath& path)
{
    if (style != kit::TableViewCellEditingStyle::Delete || path.section != commentsSection() || size_t(path.row) >= m_comments.size())
        return;
    const auto comment = m_comments[size_t(path.row)];
    // A comment with an empty objectId is left in place.
    if (!comment->objectId().isEmpty())
        deleteRowOfComment(comment);
}

void CommentsController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    table.deselectRowAtIndexPath(path, true);
}

void CommentsController::willBeginEditingRowAtIndexPath(kit::TableView&, const kit::IndexPath&)
{
    // Opening one row's system delete closes every slid comment row.
    closeCommentRows();
}

void CommentsController::scrollViewWillBeginDragging(kit::ScrollView&)
{
    if (m_keyboardHeaderView)
        m_keyboardHeaderView->cancelCommentEditing();
}

// Lists and results from the data source

void CommentsController::failedToUpdateCommentsForCommentDataSource(CommentsDataSource&)
{
    // The loading note stays until a list arrives: the next appearance or sent message reads the thread again.
    qWarning("CommentsController: the thread could not be loaded");
}

// Rebuilds the list, moves or hides the note, updates the mention candidates and reloads the
// table. Then it makes any scroll that was deferred until load.
void CommentsController::didUpdateComments(const std::vector<std::shared_ptr<Comment>>&, CommentsDataSource&)
{
    updateSections();
    updateAppearance();
    sendCommentersToMentionsController();
    m_tableView->reloadData();
    if (m_needsToScrollToBottomAfterLoad && !m_comments.empty())
        scrollToLastComment();
}

void CommentsController::didSendComment(const std::shared_ptr<Comment>& comment, CommentsDataSource&)
{
    // Removes every pending entry of this comment, so it now counts only if the source lists it.
    std::erase(m_pendingComments, comment);
    // Tells UnsentComments the comment arrived, so its kept text is not brought back later.
    if (comment)
        UnsentComments::shared().arrived(*comment);
    m_tableView->reloadData();
    // Leaving would throw away a next comment the user is writing meanwhile; the screen stays for it.
    const bool writing = m_keyboardHeaderView && !m_keyboardHeaderView->currentCommentString().isEmpty();
    if (m_shouldPopAfterCommenting && !writing) {
        if (auto* navigation = navigationController())
            navigation->popViewControllerAnimated(true);
    } else {
        // When the screen stays, the thread is read again to pick up the sent comment as the
        // server lists it.
        m_dataSource->refresh();
    }
}

void CommentsController::failedToSendComment(const std::shared_ptr<Comment>& comment, CommentsDataSource&)
{
    std::erase(m_pendingComments, comment);
    // The bar emptied itself when the comment left: the text goes back so that nothing typed is lost. While a new
    // one is being written the alert quotes it instead. The row going away says it was not sent.
    if (comment && !(m_keyboardHeaderView && m_keyboardHeaderView->restoreUnsentComment(*comment)))
        UnsentComments::quoteUnsentComment(*comment);
    // A comment no longer shown needs no row removed.
    const auto it = std::find(m_comments.begin(), m_comments.end(), comment);
    if (it == m_comments.end())
        return;
    const int row = int(it - m_comments.begin());
    m_comments.erase(it);
    m_tableView->deleteRowsAtIndexPaths({kit::IndexPath{commentsSection(), row}}, kit::TableView::RowAnimation::Automatic);
    // Moves the loading note to fit the shorter list.
    updateAppearance();
}

void CommentsController::didDeleteComment(const std::shared_ptr<Comment>&, CommentsDataSource&)
{
    // Rebuilds from the source after a delete, whether it worked or not. A row removed locally by
    // deleteRowOfComment comes back if the source still lists it.
    updateSections();
    m_tableView->reloadData();
}

void CommentsController::failedToDeleteComment(const std::shared_ptr<Comment>&, CommentsDataSource&)
{
    updateSections();
    m_tableView->reloadData();
}

// The input bar

void CommentsController::keyboardHeaderViewWillBecomeFirstResponder(KeyboardHeaderView&)
{
    m_tableView->setContentOffset(m_tableView->contentOffset(), false);
}

void CommentsController::didSendComment(const std::shared_ptr<Comment>& comment, const std::shared_ptr<SharingOptions>& options,
                                        KeyboardHeaderView&)
{
    // Kept as pending first, so that any rebuild before the source lists it still shows the row.
    m_pendingComments.push_back(comment);
    // Registered under the thread key, so its text can return if sending fails after this screen
    // has closed.
    if (comment)
        UnsentComments::shared().keyComment(threadKey(), *comment);
    m_dataSource->addComment(comment, options);
    m_comments.push_back(comment);
    // The new row is always the last one of the comments section.
    const kit::IndexPath path{commentsSection(), int(m_comments.size()) - 1};
    if (m_hasCommentsSection) {
        m_tableView->insertRowsAtIndexPaths({path}, kit::TableView::RowAnimation::Automatic);
    } else {
        // The last comment was deleted and the list not rebuilt yet: the section comes back with this row.
        m_hasCommentsSection = true;
        m_tableView->insertSections({path.section}, kit::TableView::RowAnimation::Automatic);
    }
    m_tableView->scrollToRowAtIndexPath(path, kit::TableView::ScrollPosition::Bottom, false);
    updateAppearance();
}

// Rows

void CommentsController::didTapTag(const QString& tag, CommentReduxCellView&)
{
    // A tap that opens nothing leaves the next one free.
    const auto& open = MivoGetConversationLinkHooks().openTag;
    // m_pushingController lets only one tap open a screen until viewWillAppear clears it. An empty
    // tag or a missing hook opens nothing and leaves the flag clear.
    if (tag.isEmpty() || m_pushingController || !open)
        return;
    m_pushingController = true;
    open(*this, tag);
    MivoTrackEvent(QStringLiteral("TagViewed"));
}

void CommentsController::didTapUser(const std::shared_ptr<AppUser>& user, CommentReduxCellView&)
{
    const auto& open = MivoGetConversationLinkHooks().openUser;
    if (!user || m_pushingController || !open)
        return;
    m_pushingController = true;
    open(*this, user, QString::fromLatin1(MivoLinkSourceComment));
    MivoTrackEvent(QStringLiteral("CheckUser"), {{QStringLiteral("eventLocation"), QStringLiteral("comments")}});
}

void CommentsController::didTapReplyButtonForCommentReduxCellView(CommentReduxCellView& row)
{
    if (!row.comment())
        return;
    // The bar is set to reply to the commenter and takes focus animated.
    m_keyboardHeaderView->replyTo(row.comment()->commenter());
    m_keyboardHeaderView->becomeFirstResponderAnimated(true);
}

void CommentsController::didTapDeleteButtonForCommentReduxCellView(CommentReduxCellView& row)
{
    // The comment is remembered until the sheet answers, since the sheet's reply names only a
    // button index.
    m_deletedComment = row.comment();
    m_deleteCommentActionSheet = kit::ActionSheet::make(QString(), std::static_pointer_cast<CommentsController>(shared_from_this()),
                                                        MivoGetLocalizedText(60), MivoGetLocalizedText(96));
    // The sheet goes in the superview when there is one, so it can cover more than this screen.
    m_deleteCommentActionSheet->showInView(view()->superview() ? view()->superview() : view().get());
}

void CommentsController::didTapLikeButtonForCommentReduxCellView(CommentReduxCellView& row)
{
    MivoTrackEvent(QStringLiteral("commentLike"));
    showLikedNote();
    if (auto appData = MivoGetAppData(); appData && row.comment())
        appData->likeComment(row.comment());
}

// "liked" in the middle of the screen, 80 points wide: it fades in over 0.3 s, stays half a second and fades out
// over 0.3 s.
void CommentsController::showLikedNote()
{
    // Each tap adds its own note, and each is removed at the end of its own fade-out. The closures
    // hold the note, which keeps it alive through both animations.
    auto note = HelpLabel::loadFromNib();
    note->label().setText(QStringLiteral("liked"));
    note->sizeToFitText();
    note->setSize(QSizeF(80, note->frame().height()));
    note->setCenter(view()->bounds().center());
    note->setAlpha(0);
    view()->addSubview(note);
    kit::animate(0.3, [note] { note->setAlpha(1); }, [note](bool) {
        kit::AnimationOptions afterAPause;
        afterAPause.delay = 0.5;
        kit::animate(0.3, afterAPause, [note] { note->setAlpha(0); }, [note](bool) { note->removeFromSuperview(); });
    });
}

void CommentsController::didSwipeCommentReduxCellView(CommentReduxCellView& swiped)
{
    closeCommentRows(&swiped);
}

void CommentsController::closeCommentRows(const CommentReduxCellView* except)
{
    // Only visible rows are closed. With no exception given, every one of them is unswiped.
    for (const auto& cell : m_tableView->visibleCells()) {
        auto row = std::dynamic_pointer_cast<CommentReduxCellView>(cell->contentView().viewWithTag(1));
        if (row && row.get() != except)
            row->unSwipe();
    }
}

// The row is removed locally at once, and the source is asked to remove the comment after the
// table update. The source's callback later rebuilds the list.
void CommentsController::deleteRowOfComment(const std::shared_ptr<Comment>& comment)
{
    const auto it = std::find(m_comments.begin(), m_comments.end(), comment);
    if (it == m_comments.end())
        return;
    const int row = int(it - m_comments.begin());
    m_comments.erase(it);
    const int section = commentsSection();
    m_tableView->beginUpdates();
    m_tableView->deleteRowsAtIndexPaths({kit::IndexPath{section, row}}, kit::TableView::RowAnimation::Automatic);
    // Removing the section together with its last row keeps the table's section count equal to
    // what numberOfSectionsInTableView returns.
    if (m_comments.empty()) {
        // An emptied section leaves with its last row; the next rebuild brings it back, empty.
        m_hasCommentsSection = false;
        m_tableView->deleteSections({section}, kit::TableView::RowAnimation::Automatic);
    }
    m_tableView->endUpdates();
    m_dataSource->removeComment(comment);
}

void CommentsController::clickedButtonAtIndex(kit::ActionSheet& sheet, int index)
{
    if (&sheet == m_deleteCommentActionSheet.get()) {
        if (index == sheet.destructiveButtonIndex()) {
            // Deletes only a comment that has an objectId and is still in the source's list. A
            // refresh while the sheet was open may have dropped it.
            if (m_deletedComment && !m_deletedComment->objectId().isEmpty() && m_dataSource->comments()) {
                const auto& list = *m_dataSource->comments();
                if (std::find(list.begin(), list.end(), m_deletedComment) != list.end())
                    deleteRowOfComment(m_deletedComment);
            }
            m_deletedComment.reset();
        } else if (index == sheet.cancelButtonIndex()) {
            // Cancel closes the slid rows but keeps m_deletedComment, which the next delete tap
            // replaces.
            closeCommentRows();
        } else {
            m_deletedComment.reset();
        }
    } else if (&sheet == m_blockUserActionSheet.get() && index == sheet.destructiveButtonIndex()) {
        // Blocks only in a conversation with a known other user. The event is tracked either way.
        if (auto appData = MivoGetAppData(); appData && m_dataSource->otherUser())
            appData->blockUser(m_dataSource->otherUser());
        MivoTrackEvent(QStringLiteral("BlockUserEvent"), {{QStringLiteral("isDirectMessage"), true}});
    }
}

void CommentsController::didTapBlockButton()
{
    m_blockUserActionSheet = kit::ActionSheet::make(QString(), std::static_pointer_cast<CommentsController>(shared_from_this()),
                                                    MivoGetLocalizedText(60), MivoGetLocalizedText(220));
    m_blockUserActionSheet->showInView(view()->superview() ? view()->superview() : view().get());
}

void CommentsController::didTapDoneButton()
{
    // The delegate is held weakly: if it is gone, the tap does nothing.
    if (auto delegate = m_delegate.lock())
        delegate->didCompleteCommentsController(*this);
}

// Mentions

void CommentsController::sendCommentersToMentionsController()
{
    if (!m_mentionsController || !m_dataSource->comments())
        return;
    // Every commenter in the list's order, then the creator of the first cine sent in a comment.
    std::vector<std::shared_ptr<AppUser>> users;
    std::shared_ptr<AppUser> creator;
    for (const auto& c : *m_dataSource->comments()) {
        if (c->commenter())
            users.push_back(c->commenter());
        if (!creator && c->attachedRezuraviziz())
            creator = c->attachedRezuraviziz()->creator();
    }
    if (creator)
        users.push_back(creator);
    m_mentionsController->addUsersToFriends(users);
}

void CommentsController::mentionsControllerNeedsDisplay()
{
    view()->addSubview(m_mentionsController->view());
    // The mention list covers the screen from the top down to the top of the bar.
    m_mentionsController->setViewFrame(QRectF(0, 0, view()->bounds().width(), m_keyboardHeaderView->frame().top()));
}

void CommentsController::autoCompleteWithString(const QString& text, int cursorPosition, const std::shared_ptr<AppUser>& user)
{
    // The chosen user joins the bar's mentions. The text and caret are then set, and the bar's own
    // change handler is run on the new text.
    m_keyboardHeaderView->commentMentions().push_back(user);
    if (auto* textView = m_keyboardHeaderView->textView()) {
        textView->setText(text);
        textView->setSelectedRange(kit::TextRange{cursorPosition, 0});
        m_keyboardHeaderView->textViewDidChange(*textView);
    }
}

// The data model

void CommentsController::didBlockUser(const User&, AppData&)
{
    // Shows a success message when a block goes through.
    kit::ProgressHud::showSuccess(MivoGetLocalizedText(224));
}

void CommentsController::cineChanged(const Cine& cine)
{
    const auto mine = rezuraviziz();
    // Compared by objectId, not by object, since a fetched cine can be a different object from the
    // one this screen holds.
    if (cine && mine && cine->objectId() == mine->objectId())
        updateAppearance();
}

void CommentsController::willUpdateRezuraviziz(const Cine& cine, AppData&)
{
    // Skipped before the view has loaded.
    if (isViewLoaded())
        cineChanged(cine);
}

void CommentsController::didUpdateRezuraviziz(const Cine& cine, AppData&)
{
    cineChanged(cine);
}

void CommentsController::failedToUpdateRezuraviziz(const Cine& cine, AppData&)
{
    cineChanged(cine);
}
