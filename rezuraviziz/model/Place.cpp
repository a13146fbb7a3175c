/*
 * Builds places from geocoder placemarks and from the service's location JSON, writes a place back
 * as location JSON text, and lists the fields its archive keeps. A place read from JSON must have
 * a city, a country and an id, while one written out needs only a city and a country.
 */
#include "rezuraviziz/model/Place.h"

#include "rezuraviziz/AppUtils/MivoJSON.h"

#include <QJsonObject>

#include <cmath>

namespace {

// A coordinate sent as a number or as text (the app itself writes them as text); 0 when absent or unreadable.
double coordinateValue(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    bool ok = false;
    // Text is trimmed and must parse to a finite number; anything else, including non-numeric
    // text, gives 0.
    const double number = value.isString() ? value.toString().trimmed().toDouble(&ok) : 0.0;
    return ok && std::isfinite(number) ? number : 0.0;
}

}

std::shared_ptr<Place> Place::placeWithPlacemark(const services::Placemark& placemark)
{
    auto place = std::make_shared<Place>();
    place->m_name = placemark.name;
    place->m_city = placemark.locality;
    place->m_country = placemark.country;
    place->m_postalCode = placemark.postalCode;
    place->m_subAdministrativeArea = placemark.subAdministrativeArea;
    place->m_subLocality = placemark.subLocality;
    place->m_subThoroughfare = placemark.subThoroughfare;
    place->m_thoroughfare = placemark.thoroughfare;
    // Without a location the coordinates keep their default values.
    if (placemark.location) {
        place->m_latitude = placemark.location->latitude;
        place->m_longitude = placemark.location->longitude;
    }
    // The venue is set to empty text, not null, so locationJSONString writes no venue keys for a
    // geocoded place.
    place->m_venueName = QStringLiteral("");
    place->m_venueId = QStringLiteral("");
    return place;
}

std::vector<std::shared_ptr<Place>> Place::placesWithPlacemarks(const std::vector<services::Placemark>& placemarks)
{
    std::vector<std::shared_ptr<Place>> places;
    // Reserved to the input size because each placemark gives exactly one place, in the same
    // order.
    places.reserve(placemarks.size());
    for (const services::Placemark& placemark : placemarks)
        places.push_back(placeWithPlacemark(placemark));
    return places;
}

std::shared_ptr<Place> Place::placeFromJSON(const QJsonValue& location)
{
    if (!location.isObject())
        return nullptr;
    const QJsonObject json = location.toObject();
    auto place = std::make_shared<Place>();
    const QJsonValue city = MivoGetJSONValue(json, QStringLiteral("city"));
    const QJsonValue country = MivoGetJSONValue(json, QStringLiteral("country"));
    // City and country stay null unless they are sent as text, so a numeric or missing one fails
    // the check below.
    if (city.isString())
        place->m_city = city.toString();
    if (country.isString())
        place->m_country = country.toString();
    place->m_latitude = coordinateValue(MivoGetJSONValue(json, QStringLiteral("latitude")));
    place->m_longitude = coordinateValue(MivoGetJSONValue(json, QStringLiteral("longitude")));
    place->setObjectId(MivoGetStringValue(MivoGetJSONValue(json, QStringLiteral("id"))));
    place->m_venueName = MivoGetStringValue(MivoGetJSONValue(json, QStringLiteral("venue_name")));
    place->m_venueId = MivoGetStringValue(MivoGetJSONValue(json, QStringLiteral("venue_id")));
    // A place missing its city, its country or its id is dropped rather than returned half-built.
    if (place->m_city.isNull() || place->m_country.isNull() || place->objectId().isNull())
        return nullptr;
    return place;
}

QString Place::locationJSONString(const Place* place)
{
    QJsonObject json;
    // Without a place, a city or a country, nothing is inserted and the result is an empty object.
    if (place && !place->m_city.isNull() && !place->m_country.isNull()) {
        json.insert(QStringLiteral("city"), place->m_city);
        json.insert(QStringLiteral("country"), place->m_country);
        // Coordinates go out as text with six decimals, 48.8566 as "48.856600", which
        // coordinateValue reads back.
        json.insert(QStringLiteral("latitude"), QString::number(place->m_latitude, 'f', 6));
        json.insert(QStringLiteral("longitude"), QString::number(place->m_longitude, 'f', 6));
        // Empty venue fields are left out of the object.
        if (!place->m_venueName.isEmpty())
            json.insert(QStringLiteral("venueName"), place->m_venueName);
        if (!place->m_venueId.isEmpty())
            json.insert(QStringLiteral("venueId"), place->m_venueId);
    }
    return MivoEncodeJSONString(json);
}

const SerializableObject::PropertyTable& Place::objectPropertiesToSerialize() const
{
    // Built once on first call and shared by every Place; each entry ties an archive key to one
    // field.
    static const PropertyTable table = {
        property("name", &Place::m_name),
        property("city", &Place::m_city),
        property("country", &Place::m_country),
        property("postalCode", &Place::m_postalCode),
        property("subAdministrativeArea", &Place::m_subAdministrativeArea),
        property("subLocality", &Place::m_subLocality),
        property("subThoroughfare", &Place::m_subThoroughfare),
        property("thoroughfare", &Place::m_thoroughfare),
        property("latitude", &Place::m_latitude),
        property("longitude", &Place::m_longitude),
        property("venueName", &Place::m_venueName),
        property("venueId", &Place::m_venueId),
    };
    return table;
}
