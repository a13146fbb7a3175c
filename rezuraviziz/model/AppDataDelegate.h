#pragma once

#include <memory>
#include <vector>

class AppData;
class AppUser;
class Comment;
class Rezuraviziz;
class Source;

// What AppData reports to the screens, always on the main thread; a delegate overrides the callbacks it
// answers. The cine, user or comment named comes first and AppData last.
class AppDataDelegate {
public:
    using Cine = std::shared_ptr<Rezuraviziz>;
    using User = std::shared_ptr<AppUser>;
    using Users = std::vector<std::shared_ptr<AppUser>>;

    virtual ~AppDataDelegate() = default;

    // Publishing of an own cine after its sync.
    virtual void didShareRezuraviziz(const Cine&, AppData&) {}
    virtual void failedToShareRezuraviziz(const Cine&, AppData&) {}
    virtual void didShareRezuravizizOnTumblr(const Cine&, AppData&) {}
    virtual void failedToShareRezuravizizOnTumblr(const Cine&, AppData&) {}
    virtual void didShareRezuravizizOnTwitter(const Cine&, AppData&) {}
    virtual void failedToShareRezuravizizOnTwitter(const Cine&, AppData&) {}
    virtual void didShareRezuravizizOnSinaWeibo(const Cine&, AppData&) {}
    virtual void failedToShareRezuravizizOnSinaWeibo(const Cine&, AppData&) {}
    virtual void didShareRezuravizizOnFacebook(const Cine&, AppData&) {}
    virtual void failedToShareRezuravizizOnFacebook(const Cine&, AppData&) {}
    virtual void didShareRezuravizizOnKelmora(const Cine&, AppData&) {}
    virtual void failedToShareRezuravizizOnKelmora(const Cine&, AppData&) {}

    // Likes and reposts: on a failure the cine's flag and count are already restored.
    virtual void didLikeRezuraviziz(const Cine&, AppData&) {}
    virtual void failedToLikeRezuraviziz(const Cine&, AppData&) {}
    virtual void didUnlikeRezuraviziz(const Cine&, AppData&) {}
    virtual void failedToUnlikeRezuraviziz(const Cine&, AppData&) {}
    virtual void didRepostRezuraviziz(const Cine&, AppData&) {}
    virtual void failedToRepostRezuraviziz(const Cine&, AppData&) {}
    virtual void didUnrepostRezuraviziz(const Cine&, AppData&) {}
    virtual void failedToUnrepostRezuraviziz(const Cine&, AppData&) {}

    // A cine refreshed from the service.
    virtual void willUpdateRezuraviziz(const Cine&, AppData&) {}
    virtual void didUpdateRezuraviziz(const Cine&, AppData&) {}
    virtual void failedToUpdateRezuraviziz(const Cine&, AppData&) {}

    // The server sync of an own cine; progress of its movie upload from 0.0 to 1.0.
    virtual void didSyncRezuraviziz(const Cine&, AppData&) {}
    virtual void failedToSyncRezuraviziz(const Cine&, AppData&) {}
    virtual void didUploadProgress(float /*progress*/, const Cine&, AppData&) {}

    // Follows, friends and categories.
    virtual void didFollowUser(const User&, AppData&) {}
    virtual void failedToFollowUser(const User&, AppData&) {}
    virtual void didUnfollowUser(const User&, AppData&) {}
    virtual void failedToUnfollowUser(const User&, AppData&) {}
    virtual void didFollowUsers(const Users&, AppData&) {}
    virtual void failedToFollowUsers(const Users&, AppData&) {}
    virtual void didUnfollowUsers(const Users&, AppData&) {}
    virtual void failedToUnfollowUsers(const Users&, AppData&) {}
    virtual void didUpdateFriendsForAppData(AppData&) {}
    virtual void failedToUpdateFriendsForAppData(AppData&) {}
    virtual void didFinishSendingCategoriesForAppData(AppData&, const Users&) {}

    // Moderation and comments.
    virtual void didBlockUser(const User&, AppData&) {}
    virtual void failedToBlockUser(const User&, AppData&) {}
    virtual void didDeleteComment(const std::shared_ptr<Comment>&, const Cine&, AppData&) {}
    virtual void failedToDeleteComment(const std::shared_ptr<Comment>&, const Cine&, AppData&) {}
    virtual void didLikeComment(const std::shared_ptr<Comment>&, AppData&) {}
    // Declared for listeners that answer it; never sent (a failed comment like is silent).
    virtual void failedToLikeComment(const std::shared_ptr<Comment>&, AppData&) {}

    // Featured users and sources. failedToUpdateFeaturedUsers carries the list kept from before.
    virtual void didUpdateFeaturedUsers(const Users&, AppData&) {}
    virtual void failedToUpdateFeaturedUsers(const Users&, AppData&) {}
    virtual void didLoadFeaturedSources(const std::vector<std::shared_ptr<Source>>&, AppData&) {}
    virtual void failedToLoadFeaturedSourcesForAppData(AppData&) {}
};
