#include "rezuraviziz/people/PeopleScreens.h"

#include "platform/kit/ViewController.h"
#include "rezuraviziz/people/FindFriendsController.h"

namespace {

PeopleScreenHooks& hooks()
{
    static PeopleScreenHooks instance;
    return instance;
}

}

void MivoSetPeopleScreenHooks(PeopleScreenHooks h)
{
    hooks() = std::move(h);
}

const PeopleScreenHooks& MivoPeopleScreenHooks()
{
    return hooks();
}

std::shared_ptr<kit::ViewController> MivoMakeFindFriendsScreen(const QString& trackingSource)
{
    auto screen = FindFriendsController::findFriendsController();
    screen->setTrackingSource(trackingSource);
    screen->setTitle(QStringLiteral("Find & Invite Friends"));
    return screen;
}

std::shared_ptr<void> MivoStartInviteFriends(kit::ViewController&)
{
    return nullptr;   // filled in with the invitation screen
}

void MivoConnectPeopleScreens(RootScreens&)
{
}
