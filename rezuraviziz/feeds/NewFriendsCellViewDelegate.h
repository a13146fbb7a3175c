#pragma once

#include <memory>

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
