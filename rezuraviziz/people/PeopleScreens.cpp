#include "rezuraviziz/people/PeopleScreens.h"

#include "platform/kit/ViewController.h"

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

std::shared_ptr<kit::ViewController> MivoMakeFindFriendsScreen(const QString&)
{
    return nullptr;   // filled in with the find-friends screen
}

void MivoConnectPeopleScreens(RootScreens&)
{
}
