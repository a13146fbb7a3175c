#pragma once

#include "platform/kit/ActionSheet.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Label.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/conversations/CommentReduxCellView.h"
#include "rezuraviziz/conversations/CommentsDataSource.h"
#include "rezuraviziz/conversations/KeyboardHeaderView.h"
#include "rezuraviziz/conversations/MentionsController.h"
#include "rezuraviziz/model/AppDataDelegate.h"

#include <memory>
#include <vector>

class CinePlayer;
class CommentsController;

class CommentsControllerDelegate {
public:
    virtual ~CommentsControllerDelegate() = default;
    virtual void didCompleteCommentsController(CommentsController&) {}
};

enum CommentsControllerMode : int { CommentsControllerModeComments = 0, CommentsControllerModePrivateCine = 1 };

// The screen for reading and writing comments: the comments of a cine, or the conversation with one user
// (direct messages), with the input bar at its foot and mention completion over the list.
//
// Openers: the feed's comment button uses controllerForRezuraviziz and asks the data model for the fresh cine itself,
// the profile header's message button controllerForConversationWithUser, the activity's direct messages
// controllerForMessagesWithUser and controllerForPrivateCine; they push the result.
class CommentsController final : public kit::ViewController,
                                 public kit::TableViewDataSource,
                                 public kit::TableViewDelegate,
                                 public CommentsDataSourceDelegate,
                                 public KeyboardHeaderViewDelegate,
                                 public CommentReduxCellViewDelegate,
                                 public MentionsControllerDelegate,
                                 public AppDataDelegate,
                                 public kit::ActionSheetDelegate {
public:
    static std::shared_ptr<CommentsController> commentsControllerWithCommentsDataSource(std::shared_ptr<CommentsDataSource> dataSource);
    // The comments of a cine, set up as the feed opens them; the opener asks the data model for the fresh cine.
    static std::shared_ptr<CommentsController> controllerForRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, bool editMode);
    // The conversation with a user, titled "Direct Messages", its field asking for a message to the user; ready to
    // write (the keyboard up) in edit mode, as the profile's message button opens it.
    static std::shared_ptr<CommentsController> controllerForConversationWithUser(const std::shared_ptr<AppUser>& user,
                                                                                 bool editMode = true);
    // The conversation with a user as it is, without a title or field text of its own, as the activity's direct
    // messages open it.
    static std::shared_ptr<CommentsController> controllerForMessagesWithUser(const std::shared_ptr<AppUser>& user);
    // A private cine at the head of its comments, as the activity's direct messages open it: it asks the data model
    // for the fresh cine, and leaves once a comment has been sent.
    static std::shared_ptr<CommentsController> controllerForPrivateCine(const std::shared_ptr<Rezuraviziz>& cine);
    ~CommentsController() override;

    const std::shared_ptr<CommentsDataSource>& dataSource() const { return m_dataSource; }
    std::shared_ptr<Rezuraviziz> rezuraviziz() const;
    int mode() const { return m_mode; }
    // The cine's section of the private-cine mode is added when the next list arrives.
    void setMode(int mode) { m_mode = mode; }
    bool shouldPopAfterCommenting() const { return m_shouldPopAfterCommenting; }
    void setShouldPopAfterCommenting(bool pop) { m_shouldPopAfterCommenting = pop; }
    bool editMode() const { return m_editMode; }
    // Read when the view loads (to open on the newest comment) and at each appearance (to bring the keyboard up);
    // the view loads while the screen is made, so an opener's setting takes effect at appearance only.
    void setEditMode(bool edit) { m_editMode = edit; }
    const QString& keyboardPlaceholderString() const { return m_keyboardPlaceholderString; }
    void setKeyboardPlaceholderString(const QString& text);
    void setDelegate(std::weak_ptr<CommentsControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    bool pushingController() const { return m_pushingController; }

    const std::shared_ptr<kit::TableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<KeyboardHeaderView>& keyboardHeaderView() const { return m_keyboardHeaderView; }
    const std::shared_ptr<MentionsController>& mentionsController() const { return m_mentionsController; }
    const std::shared_ptr<kit::Label>& loadingLabel() const { return m_loadingLabel; }
    const std::shared_ptr<kit::ActivityIndicatorView>& loadingIndicator() const { return m_loadingIndicator; }
    // The rows of the comments section.
    const std::vector<std::shared_ptr<Comment>>& shownComments() const { return m_comments; }
    bool hasPrivateCineSection() const { return m_hasCineSection; }

    void layoutSubviews();
    void updateSections();
    void updateAppearance();
    void didTapDoneButton();
    void didTapBlockButton();

    // kit::TableViewDataSource / Delegate
    int numberOfSectionsInTableView(kit::TableView&) override;
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    // The source's removable comments can be swiped away; a confirmed delete removes one with an id.
    std::optional<bool> canEditRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    void commitEditingStyle(kit::TableView&, kit::TableViewCellEditingStyle style, const kit::IndexPath& path) override;
    void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    // One row open at a time: a row's delete button coming in closes the rows slid open for their buttons.
    void willBeginEditingRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override;
    void scrollViewWillBeginDragging(kit::ScrollView&) override;

    // CommentsDataSourceDelegate
    void didUpdateComments(const std::vector<std::shared_ptr<Comment>>&, CommentsDataSource&) override;
    void failedToUpdateCommentsForCommentDataSource(CommentsDataSource&) override;
    void didSendComment(const std::shared_ptr<Comment>& comment, CommentsDataSource&) override;
    void failedToSendComment(const std::shared_ptr<Comment>& comment, CommentsDataSource&) override;
    void didDeleteComment(const std::shared_ptr<Comment>&, CommentsDataSource&) override;
    void failedToDeleteComment(const std::shared_ptr<Comment>&, CommentsDataSource&) override;
    // The root model's callbacks of the same names stay in reach beside these.
    using AppDataDelegate::didDeleteComment;
    using AppDataDelegate::failedToDeleteComment;

    // KeyboardHeaderViewDelegate
    void keyboardHeaderViewWillBecomeFirstResponder(KeyboardHeaderView&) override;
    void keyboardHeaderViewDidMove(KeyboardHeaderView&) override;
    void didSendComment(const std::shared_ptr<Comment>& comment, const std::shared_ptr<SharingOptions>& options, KeyboardHeaderView&) override;

    // CommentReduxCellViewDelegate
    void didTapTag(const QString& tag, CommentReduxCellView&) override;
    void didTapUser(const std::shared_ptr<AppUser>& user, CommentReduxCellView&) override;
    void didTapReplyButtonForCommentReduxCellView(CommentReduxCellView& row) override;
    void didTapDeleteButtonForCommentReduxCellView(CommentReduxCellView& row) override;
    void didTapLikeButtonForCommentReduxCellView(CommentReduxCellView& row) override;
    void didSwipeCommentReduxCellView(CommentReduxCellView& row) override;

    // MentionsControllerDelegate
    void mentionsControllerNeedsDisplay() override;
    void autoCompleteWithString(const QString& text, int cursorPosition, const std::shared_ptr<AppUser>& user) override;

    // AppDataDelegate
    void didBlockUser(const User& user, AppData&) override;
    void willUpdateRezuraviziz(const Cine& cine, AppData&) override;
    void didUpdateRezuraviziz(const Cine& cine, AppData&) override;
    void failedToUpdateRezuraviziz(const Cine& cine, AppData&) override;

    // kit::ActionSheetDelegate
    void clickedButtonAtIndex(kit::ActionSheet& sheet, int index) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    static std::shared_ptr<CommentsController> controllerForCine(const std::shared_ptr<Rezuraviziz>& cine, bool editMode, int mode);
    // Slides shut every comment row in sight but `except`.
    void closeCommentRows(const CommentReduxCellView* except = nullptr);
    CommentsController() = default;
    // Puts back in the bar a text of the thread that could not be sent after an earlier screen of it closed, and lets
    // the bar take one that fails while it is open.
    void takeBackUnsentText();
    // The thread the screen shows, as UnsentComments keys it: the cine's id, or UnsentComments::conversationKey.
    QString threadKey() const;
    int commentsSection() const { return hasPrivateCineSection() ? 1 : 0; }
    void sendCommentersToMentionsController();
    void deleteRowOfComment(const std::shared_ptr<Comment>& comment);
    void showLikedNote();
    void cineChanged(const Cine& cine);
    void dropCinePlayer();
    void scrollToLastComment();
    void scrollToLastCommentNowOrAfterLoad();

    std::shared_ptr<kit::TableView> m_tableView;
    std::weak_ptr<CommentsControllerDelegate> m_delegate;
    QString m_keyboardPlaceholderString;
    int m_mode = CommentsControllerModeComments;
    bool m_hasCineSection = false;
    bool m_shouldPopAfterCommenting = false;
    bool m_editMode = false;
    std::shared_ptr<KeyboardHeaderView> m_keyboardHeaderView;
    std::vector<std::shared_ptr<Comment>> m_comments;   // the comments section's rows
    bool m_hasCommentsSection = true;   // false once its last comment was deleted, until the next rebuild
    // Comments sent from this screen and not yet answered: they stay at the end of the rows through any
    // rebuild until the service takes or refuses them.
    std::vector<std::shared_ptr<Comment>> m_pendingComments;
    bool m_pushingController = false;
    std::shared_ptr<Comment> m_deletedComment;
    std::shared_ptr<kit::ActionSheet> m_deleteCommentActionSheet;
    std::shared_ptr<CommentsDataSource> m_dataSource;
    std::shared_ptr<kit::Label> m_loadingLabel;
    std::shared_ptr<kit::ActivityIndicatorView> m_loadingIndicator;
    std::shared_ptr<MentionsController> m_mentionsController;
    std::shared_ptr<kit::ActionSheet> m_blockUserActionSheet;
    bool m_needsToScrollToBottomAfterLoad = false;
    std::shared_ptr<CinePlayer> m_cinePlayer;
};
