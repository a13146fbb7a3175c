#include "fuzz/FuzzTarget.h"

#include "rezuraviziz/model/Place.h"

#include <QJsonDocument>
#include <QJsonObject>

// A cine's "location" from the service, and the location text the app sends back for it, which must read
// again as the same place.
KELMORA_FUZZ_TARGET(json_places)
{
    const QJsonDocument json = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (!json.isObject())
        return;
    const auto place = Place::placeFromJSON(json.object());
    if (!place)
        return;
    const QString sent = Place::locationJSONString(place.get());
    if (QJsonDocument::fromJson(sent.toUtf8()).isNull())
        std::abort();   // the app would send text that is not JSON
}
