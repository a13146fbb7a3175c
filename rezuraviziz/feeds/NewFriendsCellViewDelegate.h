#pragma once

#include <memory>
#include <vector>

class AppUser;
class NewFriendsCellView;

// What the found-friends row (the people area's NewFriendsCellView) tells the feed screen that shows it; both
// are optional.
class NewFriendsCellViewDelegate {
public:
    virtual ~NewFriendsCellViewDelegate() = default;
    // The row: a picture or the count of the other friends.
    virtual void didTapOnCellForNewFriendsCellView(NewFriendsCellView&) {}
    // A name.
    virtual void didTapOnUserForNewFriendsCellView(const std::shared_ptr<AppUser>&) {}
};

// The found-friends row as the feed screen fills it, in the cell NibCellFactory::newFriendsCellViewForTable hosts
// (the people area registers its NewFriendsCellView there).
class NewFriendsRow {
public:
    virtual ~NewFriendsRow() = default;
    virtual void setFriends(std::vector<std::shared_ptr<AppUser>> friends) = 0;
    virtual void setDelegate(std::weak_ptr<NewFriendsCellViewDelegate> delegate) = 0;
    virtual void updateAppearance() = 0;
};
