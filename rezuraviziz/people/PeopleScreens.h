#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class AppUser;
class FindFriendsWorkflowController;
class Rezuraviziz;

namespace kit {
class ViewController;
}

struct RootScreens;

// The find-friends screen titled "Find & Invite Friends", opened from trackingSource ("Settings", "Explore",
// "ContinuousFindMoreFriends").
std::shared_ptr<kit::ViewController> MivoMakeFindFriendsScreen(const QString& trackingSource);

// A people list for the feeds: kind 2 users followed and 3 followers of the user, 4 likers and 5 reposters of
// the cine; nullptr for other kinds.
std::shared_ptr<kit::ViewController> MivoMakePeopleScreen(int kind, const std::shared_ptr<AppUser>& user,
                                                          const std::shared_ptr<Rezuraviziz>& cine);

// The find-friends flow (contacts, Facebook, Twitter) pushed on the navigation controller of `from`. When its
// last step is done the navigation pops back to `from` and finished runs. autoFollow follows the friends found
// (for a new user; each step's "Unfollow All" undoes it). Returns the first step.
std::shared_ptr<FindFriendsWorkflowController> MivoStartFindFriendsFlow(kit::ViewController& from, bool autoFollow,
                                                                        std::function<void()> finished);

// Starts the invitation flow over the screen (the text-message invitation of the address book's mobile
// numbers); the returned object keeps the flow alive while it runs.
std::shared_ptr<void> MivoStartInviteFriends(kit::ViewController& from);

// Connects the people area to the feeds, the conversations and the root.
void MivoConnectPeopleScreens(RootScreens& screens);

// The own profile header's Edit Profile opens the screen this makes (the settings area installs it); unset,
// nothing opens.
void MivoSetEditProfileScreenFactory(std::function<std::shared_ptr<kit::ViewController>()> factory);
std::shared_ptr<kit::ViewController> MivoMakeEditProfileScreen();
