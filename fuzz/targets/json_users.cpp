#include "fuzz/FuzzTarget.h"

#include "platform/base/KeyedArchive.h"
#include "rezuraviziz/model/AppUser.h"

#include <QJsonArray>
#include <QJsonDocument>

// Users from the service's JSON: one user object or a list of them, each written to an archive as the app
// keeps them.
KELMORA_FUZZ_TARGET(json_users)
{
    const QJsonDocument json = QJsonDocument::fromJson(fuzz::bytes(data, size));
    std::vector<std::shared_ptr<AppUser>> users = AppUser::usersFromJSON(json.array());
    if (json.isObject()) {
        users.push_back(AppUser::userFromJSON(json.object()));
        users.push_back(AppUser::userFromJSON(json.object(), false));
    }
    for (const auto& user : users) {
        if (user)
            base::archivedData(QStringLiteral("RootObject"), *user);
    }
}
