#include "rezuraviziz/model/ModelClasses.h"

#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/FacebookGraphAction.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/PushSettings.h"
#include "rezuraviziz/model/SharingOptions.h"

namespace {

template<class T>
void registerModelClass()
{
    base::ArchiveClassRegistry::registerClass<T>(T().archiveClassName());
}

}

void MivoRegisterModelClasses()
{
    registerModelClass<AppUser>();
    registerModelClass<FacebookGraphAction>();
    registerModelClass<Place>();
    registerModelClass<PushSettings>();
    registerModelClass<SharingOptions>();
}
