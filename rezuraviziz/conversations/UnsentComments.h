#pragma once

#include "rezuraviziz/model/AppDataDelegate.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class Comment;
class KeyboardHeaderView;
class Rezuraviziz;

// Comments on a cine still on their way when their comments screen closed. Their answer comes here, as it would to
// the screen: one that arrived counts as posted; one that did not is told and goes back into the bar of a comments
// screen of that cine open by then, or else is kept as the unsent text of its cine (for the user who wrote it)
// until that cine's comments open again. In memory, for this run of the app.
class UnsentComments final : public AppDataDelegate, public std::enable_shared_from_this<UnsentComments> {
public:
    static UnsentComments& shared();

    // Listens for the answer to the share that carries the comment.
    void watch(const std::shared_ptr<Rezuraviziz>& share, const std::shared_ptr<Comment>& comment);
    // The kept comment of the cine for the signed-in user, taken away; null when there is none.
    std::shared_ptr<Comment> takeUnsentComment(const QString& cineId);
    // The input bar of an open comments screen of the cine, which takes a failed comment back while it lives.
    void addBar(const QString& cineId, const std::shared_ptr<KeyboardHeaderView>& bar);

    void didShareRezuravizizOnKelmora(const Cine& cine, AppData&) override;
    void failedToShareRezuravizizOnKelmora(const Cine& cine, AppData&) override;

private:
    struct Watched {
        std::shared_ptr<Rezuraviziz> share;
        std::shared_ptr<Comment> comment;
        QString userId;
    };
    // The watched comment of this share, taken off the list; null for another share.
    std::shared_ptr<Comment> take(const Cine& share, QString* userId);

    // Gives the comment to an open bar of the cine; false when none takes it.
    bool restoreInOpenBar(const QString& cineId, const Comment& comment);

    std::vector<Watched> m_watched;
    std::vector<std::pair<QString, std::weak_ptr<KeyboardHeaderView>>> m_bars;
    QHash<QString, std::shared_ptr<Comment>> m_unsent;   // by user id and cine id
};
