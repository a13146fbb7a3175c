#pragma once

#include "platform/services/Placemark.h"
#include "rezuraviziz/foundation/SerializableObject.h"

#include <QJsonValue>
#include <QString>

#include <memory>
#include <vector>

// Where a cine was made: the address parts of a geocoded position, its coordinates and the venue the user
// checked in at. The object id is the place's id on the service; a place made on the device has none.
class Place final : public SerializableObject {
public:
    QString archiveClassName() const override { return QStringLiteral("Place"); }

    // A place with the placemark's address and position (0, 0 without one) and an empty venue.
    static std::shared_ptr<Place> placeWithPlacemark(const services::Placemark& placemark);
    static std::vector<std::shared_ptr<Place>> placesWithPlacemarks(const std::vector<services::Placemark>& placemarks);

    // The "location" member of a cine from the service; null unless it gives a city, a country and an id.
    static std::shared_ptr<Place> placeFromJSON(const QJsonValue& location);
    // The "location" field sent with a cine: the place as JSON text when it has a city and a country, else "{}".
    static QString locationJSONString(const Place* place);

    const QString& name() const { return m_name; }
    void setName(QString name) { m_name = std::move(name); }
    const QString& city() const { return m_city; }
    void setCity(QString city) { m_city = std::move(city); }
    const QString& country() const { return m_country; }
    void setCountry(QString country) { m_country = std::move(country); }
    const QString& postalCode() const { return m_postalCode; }
    void setPostalCode(QString code) { m_postalCode = std::move(code); }
    const QString& subAdministrativeArea() const { return m_subAdministrativeArea; }
    void setSubAdministrativeArea(QString area) { m_subAdministrativeArea = std::move(area); }
    const QString& subLocality() const { return m_subLocality; }
    void setSubLocality(QString locality) { m_subLocality = std::move(locality); }
    const QString& subThoroughfare() const { return m_subThoroughfare; }
    void setSubThoroughfare(QString number) { m_subThoroughfare = std::move(number); }
    const QString& thoroughfare() const { return m_thoroughfare; }
    void setThoroughfare(QString street) { m_thoroughfare = std::move(street); }
    double latitude() const { return m_latitude; }
    void setLatitude(double degrees) { m_latitude = degrees; }
    double longitude() const { return m_longitude; }
    void setLongitude(double degrees) { m_longitude = degrees; }

    // The checked-in venue and its id in the venue search; empty when there is none.
    const QString& venueName() const { return m_venueName; }
    void setVenueName(QString name) { m_venueName = std::move(name); }
    const QString& venueId() const { return m_venueId; }
    void setVenueId(QString venueId) { m_venueId = std::move(venueId); }

protected:
    const PropertyTable& objectPropertiesToSerialize() const override;

private:
    QString m_name;
    QString m_city;
    QString m_country;
    QString m_postalCode;
    QString m_subAdministrativeArea;
    QString m_subLocality;
    QString m_subThoroughfare;
    QString m_thoroughfare;
    double m_latitude = 0;
    double m_longitude = 0;
    QString m_venueName;
    QString m_venueId;
};
