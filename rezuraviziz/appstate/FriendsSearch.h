#pragma once

#include <memory>
#include <vector>

class AppUser;
class FriendsFinder;

// Told how a friend search ended; both calls come on the main thread, once per search.
class FriendsFinderDelegate {
public:
    virtual ~FriendsFinderDelegate() = default;
    virtual void didFindFriends(const std::vector<std::shared_ptr<AppUser>>& friends, FriendsFinder&) = 0;
    virtual void failedToFindFriends(FriendsFinder&) = 0;
};

// A search for the signed-in user's friends among the service's users, as the app's shared state starts and
// stops one. The people area's FriendsFinder is the search; it installs how one is made
// (InterfaceState::setFriendsFinderFactory).
class FriendsSearch {
public:
    virtual ~FriendsSearch() = default;
    virtual void setDelegate(std::weak_ptr<FriendsFinderDelegate> delegate) = 0;
    virtual void findFriends() = 0;
    virtual void cancelFindFriends() = 0;
};
