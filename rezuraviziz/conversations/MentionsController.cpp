/*
 * Keeps a snapshot of the signed-in user's friends and, as the host passes in the text and caret
 * through updateCommentString, finds an unfinished "@word" just before the caret, filters the
 * candidates into m_friendsFound and asks the delegate to show the list. The table's data source
 * and delegate read m_friendsFound, and a tap goes through selectFriendAtIndex, which rebuilds the
 * text around the chosen name and hands it back with autoCompleteWithString. The text before and
 * after the caret is stored by updateCommentString and read by selectFriendAtIndex, so a selection
 * uses whatever text was passed in last.
 */
#include "rezuraviziz/conversations/MentionsController.h"

#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/services/ImageCache.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/FriendsCache.h"

#include <QRegularExpression>

std::shared_ptr<MentionsController> MentionsController::controller()
{
    auto controller = std::shared_ptr<MentionsController>(new MentionsController());
    controller->takeFriendsFromCache();
    return controller;
}

void MentionsController::takeFriendsFromCache()
{
    auto cache = FriendsCache::defaultCache();
    if (cache && cache->isLoaded()) {
        m_friends = *cache->friends();
        // When the cache is missing or not loaded, the lists stay empty; updateSections still runs
        // so m_friendsFound matches them.
        m_friendsIds = cache->friendIds().value_or(QSet<QString>());
        m_friendsInfo = cache->friendsInfo().value_or(FriendsCache::Entries());
    }
    updateSections();
}

void MentionsController::loadView()
{
    static const auto table = kit::NibOwnerClass<MentionsController>(QStringLiteral("MentionsController"))
                                  .inherit(kit::ViewController::nibOwnerClass())
                                  .outlet(QStringLiteral("tableView"), &MentionsController::m_tableView);
    QString error;
    if (!loadViewFromNib(QStringLiteral("MentionsController"), table, &error)) {
        qWarning("MentionsController: %s", qPrintable(error));
        // A failed nib load still leaves a view, and the block below gives it a table filling its
        // bounds.
        setView(kit::View::make(QRectF(0, 0, 320, 200)));
    }
    if (!m_tableView) {
        m_tableView = kit::TableView::make(view()->bounds());
        view()->addSubview(m_tableView);
    }
}

void MentionsController::viewDidLoad()
{
    // shared_from_this needs the controller to be owned by a shared_ptr, which controller()
    // ensures.
    m_tableView->setDataSource(std::static_pointer_cast<MentionsController>(shared_from_this()));
    m_tableView->setDelegate(std::static_pointer_cast<MentionsController>(shared_from_this()));
    m_tableView->reloadData();
}

void MentionsController::addUsersToFriends(const std::vector<std::shared_ptr<AppUser>>& users)
{
    for (const auto& user : users) {
        // Null users, users without an id and ids already known are skipped, so adding the same
        // users twice changes nothing.
        if (!user || user->objectId().isEmpty() || m_friendsIds.contains(user->objectId()))
            continue;
        m_friends.push_back(user);
        m_friendsIds.insert(user->objectId());
        // m_friends, m_friendsIds and m_friendsInfo grow together and stay in step.
        m_friendsInfo.push_back(FriendsCache::searchDictionaryForUser(user));
    }
    updateSections();
}

void MentionsController::hide()
{
    auto delegate = m_delegate.lock();
    // The controller removes its own view only when there is no delegate or the delegate returns
    // false; it counts as hidden either way.
    if (!delegate || !delegate->mentionsControllerNeedsHiding()) {
        if (isViewLoaded())
            view()->removeFromSuperview();
    }
    m_isVisible = false;
}

void MentionsController::updateCommentString(const QString& text, int cursorPosition)
{
    // The caret is clamped into 0..text length, so an out-of-range position cannot break left()
    // and mid().
    const int cursor = std::clamp(cursorPosition, 0, int(text.size()));
    m_commentStringBeforeCursor = text.left(cursor);
    m_commentStringAfterCursor = text.mid(cursor);
    // A line break ends the word as a blank does: a caption's own line of tags follows a mention typed before it.
    static const QRegularExpression wordEnd(QStringLiteral("[ \\n\\r\\x{2028}\\x{2029}]"));
    // Example: "hi @an" with the caret at 6 splits into "hi " and "an"; "an" holds no blank or
    // line break, so the search term is "an". With "hi @an bo" the last piece has two words and
    // the list hides; with no "@" there is only one piece.
    const QStringList pieces = m_commentStringBeforeCursor.split(QLatin1Char('@'));
    const QStringList words = pieces.last().split(wordEnd);
    if (pieces.size() > 1 && words.size() == 1) {
        m_nameSearchTerm = words.first().toLower();
        // The delegate is asked to show the list only once per showing, and not at all while there
        // are no friends.
        if (!m_isVisible && !m_friends.empty()) {
            if (auto delegate = m_delegate.lock())
                delegate->mentionsControllerNeedsDisplay();
            m_isVisible = true;
        }
        updateSections();
        // Dropping the partial word leaves the before-caret text ending in "@", e.g. "hi @", so a
        // chosen name replaces what was typed.
        m_commentStringBeforeCursor.chop(words.first().size());
    } else if (m_isVisible) {
        hide();
    }
}

void MentionsController::updateSections()
{
    std::vector<std::shared_ptr<AppUser>> found;
    // A bare "@" with nothing after it lists every friend.
    if (!m_nameSearchTerm.isEmpty()) {
        QSet<const AppUser*> taken;
        std::vector<std::shared_ptr<AppUser>> front, back;
        for (const auto& entry : m_friendsInfo) {
            if (!entry || !entry->user() || taken.contains(entry->user().get()))
                continue;
            // A user's first matching search string decides their place: a match at index 0 goes
            // to the front, so prefix matches come out in reverse order of m_friendsInfo, the
            // others after them in order; taken keeps a user from appearing twice.
            for (const QString& form : entry->searchStrings()) {
                const qsizetype at = form.indexOf(m_nameSearchTerm);
                if (at < 0)
                    continue;
                taken.insert(entry->user().get());
                if (at == 0)
                    front.insert(front.begin(), entry->user());
                else
                    back.push_back(entry->user());
                break;
            }
        }
        found = std::move(front);
        found.insert(found.end(), back.begin(), back.end());
    } else {
        found = m_friends;
    }
    m_friendsFound = std::move(found);
    if (isViewLoaded() && m_tableView)
        m_tableView->reloadData();
}

std::shared_ptr<kit::TableViewCell> MentionsController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    // Cells are reused by identifier; the picture and name views are built once and found again by
    // tags 1 and 2.
    const QString identifier = QStringLiteral("MentionCell");
    auto cell = table.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = kit::TableViewCell::make(kit::TableViewCell::Style::Default, identifier);
        cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::Gray);
        auto picture = kit::ImageView::make(QRectF(10, 10, 44, 44));
        picture->setCornerRadius(3);
        picture->setClipsToBounds(true);
        picture->setBackgroundColor(MivoGetLightGreyColor());
        picture->setTag(1);
        cell->contentView().addSubview(picture);
        auto name = kit::Label::make(QRectF(64, 0, 140, 64));
        name->setNumberOfLines(2);
        name->setFont(MivoGetBoldFont(14));
        name->setTextColor(MivoGetGreyColor());
        name->setTag(2);
        cell->contentView().addSubview(name);
    }
    // at() throws if the row is past the list.
    const auto& user = m_friendsFound.at(size_t(path.row));
    if (auto name = std::dynamic_pointer_cast<kit::Label>(cell->contentView().viewWithTag(2)))
        name->setText(user->name());   // drawn as plain text
    if (auto picture = std::dynamic_pointer_cast<kit::ImageView>(cell->contentView().viewWithTag(1)))
        services::ImageCache::shared().setImageWithURL(picture, user->profilePictureDisplayUrl(), {});
    return cell;
}

void MentionsController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    table.deselectRowAtIndexPath(path, true);
    selectFriendAtIndex(path.row);
}

void MentionsController::selectFriendAtIndex(int index)
{
    if (index < 0 || size_t(index) >= m_friendsFound.size())
        return;
    const auto user = m_friendsFound[size_t(index)];
    const QString name = user->name();
    QString text;
    int cursor = 0;
    // With text after the caret the name goes in with no blank and the caret right after it;
    // otherwise a blank follows. Example: "hi @" and "Ana" give "hi @Ana " with the caret at 8.
    if (!m_commentStringAfterCursor.isEmpty()) {
        text = m_commentStringBeforeCursor + name + m_commentStringAfterCursor;
        cursor = int(m_commentStringBeforeCursor.size() + name.size());
    } else {
        text = m_commentStringBeforeCursor + name + QLatin1Char(' ');
        cursor = int(text.size());
    }
    if (auto delegate = m_delegate.lock())
        delegate->autoCompleteWithString(text, cursor, user);
    // The view is removed directly, without asking the delegate as hide() does.
    if (isViewLoaded())
        view()->removeFromSuperview();
    m_isVisible = false;
}

void MentionsController::setViewFrame(const QRectF& frame)
{
    view()->setFrame(frame);
    if (m_tableView)
        m_tableView->setFrame(QRectF(QPointF(0, 0), frame.size()));
}
