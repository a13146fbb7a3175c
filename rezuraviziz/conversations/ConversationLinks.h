#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class AppUser;
class Rezuraviziz;

namespace kit {
class ViewController;
}

// Where the conversation screens send the user. The feeds and people areas fill these at launch; an unset
// hook does nothing. `from` is the screen the tap happened on (its navigation controller pushes).
struct ConversationLinkHooks {
    // A person's cines under their profile header. `source` names where the person was tapped and so how they show:
    // MivoLinkSourceComment, MivoLinkSourceActivity, MivoLinkSourceDirectMessage, or a people list's kind ("friends",
    // "followers", "search"...).
    std::function<void(kit::ViewController& from, const std::shared_ptr<AppUser>& user, const QString& source)> openUser;
    // The feed of a tag, given with its "#".
    std::function<void(kit::ViewController& from, const QString& tag)> openTag;
    // A local feed of these cines.
    std::function<void(kit::ViewController& from, const std::vector<std::shared_ptr<Rezuraviziz>>& cines)> openCines;
    // The find-friends flow and the invitation flow of the people area; `finished` runs when the find-friends
    // flow ends with `from` on top again.
    std::function<void(kit::ViewController& from, std::function<void()> finished)> findFriends;
    std::function<void(kit::ViewController& from)> inviteFriends;
};
void MivoSetConversationLinkHooks(ConversationLinkHooks hooks);
inline constexpr char MivoLinkSourceComment[] = "commentuser";
inline constexpr char MivoLinkSourceActivity[] = "activity";
inline constexpr char MivoLinkSourceDirectMessage[] = "directMessage";
const ConversationLinkHooks& MivoGetConversationLinkHooks();

// In-app links: "kelmora://user/<id>" and "kelmora://tag/<tag>", the id or tag percent-encoded so that no character
// of it can change the link's shape.
QUrl MivoUserLink(const QString& userId);
QUrl MivoTagLink(const QString& tagWithoutHash);

// What a tapped link names.
struct ConversationLink {
    enum class Kind { None, User, Tag, Web };
    Kind kind = Kind::None;
    QString value;   // the decoded user id, the tag without "#", or the web address
};
// Reads a link: the app's user and tag links (their last path part decoded), web links only over http(s);
// anything else is None.
ConversationLink MivoReadConversationLink(const QUrl& url);
