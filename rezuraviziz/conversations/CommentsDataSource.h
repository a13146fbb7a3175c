#pragma once

#include "rezuraviziz/model/AppDataDelegate.h"
#include "rezuraviziz/model/AppDataServerBridge.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class AppUser;
class Comment;
class CommentsDataSource;
class Rezuraviziz;
class SharingOptions;

// What a comments data source tells its screen. Comments are matched by object identity.
class CommentsDataSourceDelegate {
public:
    virtual ~CommentsDataSourceDelegate() = default;
    virtual void didUpdateComments(const std::vector<std::shared_ptr<Comment>>&, CommentsDataSource&) {}
    virtual void failedToUpdateCommentsForCommentDataSource(CommentsDataSource&) {}
    virtual void didSendComment(const std::shared_ptr<Comment>&, CommentsDataSource&) {}
    virtual void failedToSendComment(const std::shared_ptr<Comment>&, CommentsDataSource&) {}
    virtual void didDeleteComment(const std::shared_ptr<Comment>&, CommentsDataSource&) {}
    virtual void failedToDeleteComment(const std::shared_ptr<Comment>&, CommentsDataSource&) {}
};

// One list of comments the comments screen shows, adds to, deletes from and likes in.
class CommentsDataSource {
public:
    virtual ~CommentsDataSource() = default;

    // Unset until known.
    const std::optional<std::vector<std::shared_ptr<Comment>>>& comments() const { return m_comments; }
    void setDelegate(std::weak_ptr<CommentsDataSourceDelegate> delegate) { m_delegate = std::move(delegate); }

    virtual void addComment(const std::shared_ptr<Comment>&, const std::shared_ptr<SharingOptions>&) {}
    virtual void removeComment(const std::shared_ptr<Comment>&) {}
    virtual bool canRemoveComment(const std::shared_ptr<Comment>&) const { return false; }
    virtual void refresh() {}
    virtual bool supportsReplies() const { return true; }
    virtual void likeComment(const std::shared_ptr<Comment>&) {}

    // The cine whose comments these are; none for a conversation.
    virtual std::shared_ptr<Rezuraviziz> rezuraviziz() const { return nullptr; }
    // The other party of a conversation; none for a cine's comments.
    virtual std::shared_ptr<AppUser> otherUser() const { return nullptr; }

protected:
    template<class Fn>
    void tell(Fn&& fn)
    {
        if (auto delegate = m_delegate.lock())
            fn(*delegate);
    }

    std::optional<std::vector<std::shared_ptr<Comment>>> m_comments;
    std::weak_ptr<CommentsDataSourceDelegate> m_delegate;
};

// The comments of one cine. A new comment goes through the share path with a copy of the cine of its own; a
// result names that copy, so it reports its own comment, whoever else comments on the cine meanwhile (another
// screen on the same cine too). A comment the share path would refuse (the cine is not synced or has no page
// yet) fails at once.
class RezuravizizCommentsDataSource final : public CommentsDataSource,
                                            public AppDataDelegate,
                                            public std::enable_shared_from_this<RezuravizizCommentsDataSource> {
public:
    static std::shared_ptr<RezuravizizCommentsDataSource> dataSourceWithRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine);
    ~RezuravizizCommentsDataSource() override;

    std::shared_ptr<Rezuraviziz> rezuraviziz() const override { return m_rezuraviziz; }
    // The comments sent and not yet answered, oldest first.
    std::vector<std::shared_ptr<Comment>> sentComments() const;

    void addComment(const std::shared_ptr<Comment>& comment, const std::shared_ptr<SharingOptions>& options) override;
    void removeComment(const std::shared_ptr<Comment>& comment) override;
    bool canRemoveComment(const std::shared_ptr<Comment>& comment) const override;

    void didUpdateRezuraviziz(const Cine& cine, AppData&) override;
    void didShareRezuravizizOnKelmora(const Cine& cine, AppData&) override;
    void failedToShareRezuravizizOnKelmora(const Cine& cine, AppData&) override;
    void didDeleteComment(const std::shared_ptr<Comment>& comment, const Cine& cine, AppData&) override;
    void failedToDeleteComment(const std::shared_ptr<Comment>& comment, const Cine& cine, AppData&) override;

    // The owner of a cine: the creator of the reposted cine for a repost, else its creator.
    static std::shared_ptr<AppUser> ownerOfRezuraviziz(const Rezuraviziz* cine);

private:
    RezuravizizCommentsDataSource() = default;
    bool isSameCine(const Cine& cine) const;
    // The comment whose share the result names, taken off the sent list; null for another share.
    std::shared_ptr<Comment> takeSentComment(const Cine& share);

    struct SentComment {
        std::shared_ptr<Rezuraviziz> share;   // the copy of the cine the share path was given
        std::shared_ptr<Comment> comment;
    };
    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
    std::deque<SentComment> m_sentComments;
};

// The conversation of the signed-in user with one other user, kept by the service as wall posts. Messages sent or
// deleted and still on their way when it is freed (its screen closed) are left going; UnsentComments hears how
// the sent ones end.
class UserCommentsDataSource final : public CommentsDataSource,
                                     public AppDataServerBridgeDelegate,
                                     public std::enable_shared_from_this<UserCommentsDataSource> {
public:
    static std::shared_ptr<UserCommentsDataSource> commentsDataSourceWithOtherUser(std::shared_ptr<AppUser> user);
    ~UserCommentsDataSource() override;

    std::shared_ptr<AppUser> otherUser() const override { return m_otherUser; }
    const AppDataServerBridge::Request& currentRequest() const { return m_currentRequest; }

    void addComment(const std::shared_ptr<Comment>& comment, const std::shared_ptr<SharingOptions>& options) override;
    void removeComment(const std::shared_ptr<Comment>& comment) override;
    bool canRemoveComment(const std::shared_ptr<Comment>& comment) const override;
    void refresh() override;
    bool supportsReplies() const override { return false; }

private:
    UserCommentsDataSource() = default;
    void answerCallbacks();

    // The message the answer names, taken off the list of those on their way (sent or deleted).
    static std::shared_ptr<Comment> takeMessage(std::vector<std::shared_ptr<Comment>>& onTheirWay, const QVariantMap& userData);

    std::shared_ptr<AppUser> m_otherUser;
    std::shared_ptr<AppDataServerBridge> m_bridge;
    AppDataServerBridge::Request m_currentRequest;
    // Messages sent and not yet answered: closing the conversation leaves them going.
    std::vector<std::shared_ptr<Comment>> m_sentMessages;
    // Messages whose delete is not yet answered, likewise left going.
    std::vector<std::shared_ptr<Comment>> m_deletedMessages;
    // The thread changed here (a message sent or deleted) while a fetch was on its way: that fetch's answer may not
    // have the change, so it is not shown and the thread is read again.
    bool m_fetchAgain = false;
};
