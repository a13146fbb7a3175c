#pragma once

#include <QString>

#include <optional>

namespace services {

// A position on the earth in degrees.
struct Coordinate {
    double latitude = 0;
    double longitude = 0;
};

// What reverse geocoding tells of a position: the address parts that are known (null strings for the others)
// and the position itself when the geocoder had one.
struct Placemark {
    QString name;
    QString locality;
    QString country;
    QString postalCode;
    QString subAdministrativeArea;
    QString subLocality;
    QString subThoroughfare;
    QString thoroughfare;
    std::optional<Coordinate> location;
};

}
