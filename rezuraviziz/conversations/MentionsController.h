#pragma once

#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"

#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class AppUser;
class FriendSearchEntry;

class MentionsControllerDelegate {
public:
    virtual ~MentionsControllerDelegate() = default;
    virtual void mentionsControllerNeedsDisplay() = 0;
    virtual void autoCompleteWithString(const QString& text, int cursorPosition, const std::shared_ptr<AppUser>& user) = 0;
    // Unanswered (false): the controller removes its own view.
    virtual bool mentionsControllerNeedsHiding() { return false; }
};

// Completes an @-mention while the user types: when the word before the cursor starts with "@", it shows the
// candidates whose name matches the word (accent-folded, prefix matches first) and a choice writes the whole
// name after the "@". Candidates: the friends cache as loaded when the controller is made, plus the users its host
// adds (the signed-in user too, when they are among them).
class MentionsController final : public kit::ViewController,
                                 public kit::TableViewDataSource,
                                 public kit::TableViewDelegate {
public:
    static std::shared_ptr<MentionsController> controller();

    void setDelegate(std::weak_ptr<MentionsControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    void addUsersToFriends(const std::vector<std::shared_ptr<AppUser>>& users);
    void updateCommentString(const QString& text, int cursorPosition);
    void updateSections();
    // Completes with the candidate at that row of the list, as a tap on it does.
    void selectFriendAtIndex(int index);
    // Places the list; the host decides where it stands.
    void setViewFrame(const QRectF& frame);

    const std::vector<std::shared_ptr<AppUser>>& friends() const { return m_friends; }
    const std::vector<std::shared_ptr<AppUser>>& friendsFound() const { return m_friendsFound; }
    const QString& nameSearchTerm() const { return m_nameSearchTerm; }
    bool isVisible() const { return m_isVisible; }
    const std::shared_ptr<kit::TableView>& tableView() const { return m_tableView; }

    int numberOfRowsInSection(kit::TableView&, int) override { return int(m_friendsFound.size()); }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return 64; }
    void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    MentionsController() = default;
    // The friends cache's lists as they are when the controller is made; it does not follow the cache afterwards.
    void takeFriendsFromCache();
    void hide();

    std::vector<std::shared_ptr<AppUser>> m_friends;
    std::vector<std::shared_ptr<AppUser>> m_friendsFound;
    std::weak_ptr<MentionsControllerDelegate> m_delegate;
    QSet<QString> m_friendsIds;
    std::vector<std::shared_ptr<FriendSearchEntry>> m_friendsInfo;
    QString m_nameSearchTerm;
    QString m_commentStringAfterCursor;
    std::shared_ptr<kit::TableView> m_tableView;
    QString m_commentStringBeforeCursor;
    bool m_isVisible = false;
};
