#pragma once

#include <QVariantMap>

class Rezuraviziz;

// The analytics properties of a cine for its creation and sharing events: "feed" (the screen the user is in),
// the four networks its sharing options publish to and "sharingOnSomeNetwork", "isCreation", "isPrivateCine",
// "isGeoLocated" and "hasPlace". Only "feed" for nullptr.
QVariantMap MivoGetTrackingPropertiesForCine(const Rezuraviziz* cine);
