#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class AppUser;
class FeedInfo;
class FoundFriendsList;
class ProfileHeader;
class Rezuraviziz;

namespace kit {
class View;
class ViewController;
}

// What the feed screens need of the app shell's interface state and application delegate: flagged cines, the
// last like and repost times, the home feed's repost share and the trending tags. The shell installs the hooks
// at launch; a hook not installed answers the default noted beside it. Main thread only.
class PeopleSearchList;

struct FeedsHooks {
    std::function<QSet<QString>()> flaggedRezuravizizIds;                 // empty
    std::function<void(QSet<QString>)> setFlaggedRezuravizizIds;          // nothing
    std::function<void(const QDateTime&)> setLastLikeDate;                // nothing
    std::function<void(const QDateTime&)> setLastRepostDate;              // nothing
    std::function<void(float)> setFeedPollutionFactor;                    // nothing
    std::function<void()> updateSuperProperties;                          // nothing
    std::function<void(bool)> setSoundActive;                             // nothing
    std::function<QStringList()> trendingTags;                            // empty
    std::function<void()> updateTrendingTags;                             // nothing
    // Calls back on the main thread each time the trending tags were answered or their request failed. The
    // returned object unsubscribes when it is dropped.
    std::function<std::shared_ptr<void>(std::function<void()>)> observeTrendingTags;   // null
    // The custom explore feeds and the one last used (none when there are none).
    std::function<std::vector<std::shared_ptr<FeedInfo>>()> customFeeds;   // empty
    std::function<std::shared_ptr<FeedInfo>()> defaultCustomFeed;          // none
    // The root screen's full-screen feed mode.
    std::function<void(bool fullScreen, bool animated)> setFullScreen;   // nothing
    // A people list: kind 2 users followed and 3 followers of the user, 4 likers and 5 reposters of the cine.
    // Unset (the people area is not connected): nothing opens.
    std::function<std::shared_ptr<kit::ViewController>(int kind, const std::shared_ptr<AppUser>& user,
                                                       const std::shared_ptr<Rezuraviziz>& cine)>
        peopleScreen;
    // The people search list of the explore screen; unset: the explore screen shows an empty list.
    std::function<std::shared_ptr<PeopleSearchList>()> peopleSearchList;
    // The blog share form for a cine ("Post to Tumblr"); it calls close after Cancel or Post. Unset: nothing opens.
    std::function<std::shared_ptr<kit::ViewController>(const std::shared_ptr<Rezuraviziz>& cine, std::function<void()> close)>
        blogShareForm;
    // The find-friends screen; unset: nothing opens.
    std::function<std::shared_ptr<kit::ViewController>()> findFriendsScreen;
    // The header on top of a user's profile feed; unset or null: the feed screen's own small header.
    std::function<std::shared_ptr<ProfileHeader>(const std::shared_ptr<AppUser>& user)> profileHeader;
    // The height of the home feed's found-friends banner (the row NibCellFactory::newFriendsCellViewForTable hosts)
    // for its users, and the list of those users it opens. Unset, or without the row (the people area is not
    // connected): the home feed asks the service for no found friends.
    std::function<double(const std::vector<std::shared_ptr<AppUser>>& friends)> newFriendsRowHeight;
    std::function<std::shared_ptr<FoundFriendsList>(const std::vector<std::shared_ptr<AppUser>>& friends)> foundFriendsList;
};

// The people search that the explore screen embeds; the people area provides it through
// FeedsHooks::peopleSearchList. The explore screen sets the two callbacks.
class PeopleSearchList {
public:
    virtual ~PeopleSearchList() = default;
    virtual std::shared_ptr<kit::ViewController> viewController() = 0;
    // Starts a user search for a non-empty text.
    virtual void searchFor(const QString& text) = 0;
    virtual void showFeaturedUsers() = 0;

    std::function<void(const std::shared_ptr<AppUser>&)> didSelectUser;
    std::function<void()> didScroll;
};

// The list of found friends that the home feed's banner opens (with its "Find More Friends !" row); the people area
// provides it through FeedsHooks::foundFriendsList. The feed screen sets willDisappear.
class FoundFriendsList {
public:
    virtual ~FoundFriendsList() = default;
    virtual std::shared_ptr<kit::ViewController> viewController() = 0;
    // What the user did in the list: the follows made there, and whether Follow All was tapped.
    virtual int performedFollows() const = 0;
    virtual bool followAllTapped() const = 0;

    // The list is leaving its navigation stack.
    std::function<void()> willDisappear;
};

void MivoSetFeedsHooks(FeedsHooks hooks);
const FeedsHooks& MivoFeedsHooks();

QSet<QString> MivoFeedsFlaggedIds();
void MivoFeedsAddFlaggedId(const QString& key);

// Opens the comments of a cine: the comments area installs a factory that makes its screen. editMode opens it
// ready for writing; the screen pops itself after a comment is sent (shouldPopAfterCommenting) and calls done
// when its Done button is tapped. Without a factory no comments screen exists and nothing opens.
struct CommentsScreenRequest {
    std::shared_ptr<Rezuraviziz> cine;
    bool editMode = false;
    bool shouldPopAfterCommenting = true;
    std::function<void()> done;
};
using CommentsScreenFactory = std::function<std::shared_ptr<kit::ViewController>(const CommentsScreenRequest&)>;
void MivoSetCommentsScreenFactory(CommentsScreenFactory factory);
std::shared_ptr<kit::ViewController> MivoMakeCommentsScreen(const CommentsScreenRequest& request);
