/*
 * Registers each archived model class with the archive reader under the name it is archived with,
 * so archives can recreate the objects by name.
 */
#include "rezuraviziz/model/ModelClasses.h"

#include "rezuraviziz/model/ABExperimentsManager.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/FaceTagInfo.h"
#include "rezuraviziz/model/FacebookGraphAction.h"
#include "rezuraviziz/model/FeedInfo.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/PushSettings.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "rezuraviziz/model/Source.h"

namespace {

template<class T>
void registerModelClass()
{
    // A temporary T is made and discarded only to ask its name, so the registered name always
    // matches what archiveClassName returns.
    base::ArchiveClassRegistry::registerClass<T>(T().archiveClassName());
}

}

void MivoRegisterModelClasses()
{
    registerModelClass<AppUser>();
    registerModelClass<Comment>();
    registerModelClass<FaceTagInfo>();
    registerModelClass<FacebookGraphAction>();
    registerModelClass<Place>();
    registerModelClass<PushSettings>();
    registerModelClass<Rezuraviziz>();
    registerModelClass<SharingOptions>();
    // Making one of these to ask its name would make its service client and share pipeline too.
    base::ArchiveClassRegistry::registerClass<ABExperimentsManager>(QStringLiteral("ABExperimentsManager"));
    // These names are written out by hand and must stay equal to each class's archiveClassName, as
    // FriendsCache's "FriendsCache" is, or the registered name would differ from the archived one.
    base::ArchiveClassRegistry::registerClass<AppData>(QStringLiteral("AppData"));
    base::ArchiveClassRegistry::registerClass<FriendsCache>(QStringLiteral("FriendsCache"));
    registerModelClass<FeedInfo>();
    registerModelClass<FriendSearchEntry>();
    registerModelClass<Source>();
}
