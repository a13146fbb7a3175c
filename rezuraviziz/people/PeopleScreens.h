#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class AppUser;

namespace kit {
class ViewController;
}

struct RootScreens;

// The people area's screens as other screens open them. MivoConnectPeopleScreens installs them at launch:
// the feeds' people lists, search list and find-friends screen, and the conversations' user, find-friends and
// invitation links.
struct PeopleScreenHooks {
    // The picker of users to add to a list (the private-send recipient picker); chosen hears the users picked.
    std::function<void(kit::ViewController& from, std::function<void(const std::vector<std::shared_ptr<AppUser>>& chosen)> chosen)>
        addPeople;
};
void MivoSetPeopleScreenHooks(PeopleScreenHooks hooks);
const PeopleScreenHooks& MivoPeopleScreenHooks();

// The find-friends screen titled "Find & Invite Friends", opened from trackingSource ("Settings", "Explore",
// "ContinuousFindMoreFriends").
std::shared_ptr<kit::ViewController> MivoMakeFindFriendsScreen(const QString& trackingSource);

// Starts the invitation flow over the screen (the text-message invitation of the address book's mobile
// numbers); the returned object keeps the flow alive while it runs.
std::shared_ptr<void> MivoStartInviteFriends(kit::ViewController& from);

// Connects the people area to the feeds, the conversations and the root.
void MivoConnectPeopleScreens(RootScreens& screens);
