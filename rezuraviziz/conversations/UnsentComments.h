#pragma once

#include "rezuraviziz/model/AppDataDelegate.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppDataServerBridge;
class AppUser;
class Comment;
class KeyboardHeaderView;
class Rezuraviziz;

// Comments on a cine and messages to a user still on their way when their screen closed. Their answer comes here,
// as it would to the screen: one that arrived counts as posted; one that did not goes back into the bar of a
// screen of that thread open by then, is quoted to its writer when that bar already holds a new text, or else is
// kept as an unsent text of its thread (for the user who wrote it) until that thread opens again; its writer sees
// the "Connection Error" alert, as the row they left showed it sent. A thread is a cine's comments (keyed by the
// cine's id) or the conversation with one user (conversationKey). It also keeps the key of each text posted and not
// known to have arrived, which the same text posted again in its thread carries. In memory, for this run of the app.
class UnsentComments final : public AppDataDelegate,
                             public AppDataServerBridgeDelegate,
                             public std::enable_shared_from_this<UnsentComments> {
public:
    static UnsentComments& shared();
    // The key of the conversation with a user.
    static QString conversationKey(const AppUser& otherUser);

    // Listens for the answer to the share that carries the comment.
    void watch(const std::shared_ptr<Rezuraviziz>& share, const std::shared_ptr<Comment>& comment);
    // Listens, in place of a closed conversation, for the answers to its messages still being sent on its bridge.
    void watchMessages(const std::shared_ptr<AppDataServerBridge>& bridge, const std::shared_ptr<AppUser>& otherUser,
                       const std::vector<std::shared_ptr<Comment>>& sent);
    // The kept texts of the thread for the signed-in user, oldest first, taken away.
    std::vector<std::shared_ptr<Comment>> takeUnsentComments(const QString& threadKey);
    // Tells the writer that a text could not be sent, quoting it, when it cannot go back into a bar (one already
    // holding a new text): the alert is where the writer finds it again.
    static void quoteUnsentComment(const Comment& comment);
    // The input bar of an open screen of the thread, which takes a failed comment back while it lives.
    void addBar(const QString& threadKey, const std::shared_ptr<KeyboardHeaderView>& bar);

    // Gives a text the signed-in user posts in the thread its key: the key of the same text (and attached cine)
    // posted there before and not known to have arrived, so that a text sent again after a failure (back in the bar
    // or quoted, and typed again) is the same comment on the service; else a new key. An edited text is a new one.
    void keyComment(const QString& threadKey, Comment& comment);
    // A text that reached the service: it counts for the repeat check, and its key is done with.
    void arrived(const Comment& comment);

    void didShareRezuravizizOnKelmora(const Cine& cine, AppData&) override;
    void failedToShareRezuravizizOnKelmora(const Cine& cine, AppData&) override;

private:
    struct Watched {
        std::shared_ptr<Rezuraviziz> share;      // a comment's share; none for a message
        std::shared_ptr<AppUser> otherUser;      // a message's addressee; none for a comment
        std::shared_ptr<Comment> comment;
        QString userId;
    };
    void answerMessages();
    // The watched entry that matches, taken off the list.
    std::optional<Watched> take(const std::function<bool(const Watched&)>& matches);
    // Gives the text back to the thread when it can hold it, and tells its writer the send failed.
    void keepOrTell(const Watched& failed, const QString& threadKey);

    enum class Restored { InBar, BarBusy, NoBar };
    // Gives the comment to an open bar of the thread.
    Restored restoreInOpenBar(const QString& threadKey, const Comment& comment);

    std::vector<Watched> m_watched;
    std::vector<std::pair<QString, std::weak_ptr<KeyboardHeaderView>>> m_bars;
    QHash<QString, std::vector<std::shared_ptr<Comment>>> m_unsent;   // by user id and thread key, oldest first
    // The texts posted and not known to have arrived, with their keys, by user id and thread key.
    struct Keyed {
        QString text;
        QString attachedCineId;
        QString key;
    };
    QHash<QString, std::vector<Keyed>> m_unconfirmed;
    bool m_answersMessages = false;
};
