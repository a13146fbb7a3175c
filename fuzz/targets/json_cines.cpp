#include "fuzz/FuzzTarget.h"

#include "platform/base/KeyedArchive.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Cines from the service's JSON: a list, or one cine object with or without a separate creator (its
// "creator" member), each written to an archive as the app keeps them.
KELMORA_FUZZ_TARGET(json_cines)
{
    const QJsonDocument json = QJsonDocument::fromJson(fuzz::bytes(data, size));
    std::vector<std::shared_ptr<Rezuraviziz>> cines = Rezuraviziz::cinemagraphsFromJSONList(json.array());
    if (json.isObject()) {
        const QJsonObject object = json.object();
        cines.push_back(Rezuraviziz::rezuravizizFromJSON(object));
        cines.push_back(Rezuraviziz::rezuravizizFromJSON(object, object.value(QStringLiteral("creator"))));
    }
    for (const auto& cine : cines) {
        if (cine)
            base::archivedData(QStringLiteral("RootObject"), *cine);
    }
}
