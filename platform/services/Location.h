#pragma once

#include "platform/net/HttpRequest.h"
#include "platform/services/Placemark.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace services {

// One position fix and when it was taken.
struct LocationFix {
    Coordinate coordinate;
    QDateTime timestamp;
};

class LocationManager;

// What a location manager reports, on the main thread.
class LocationManagerDelegate {
public:
    virtual ~LocationManagerDelegate() = default;
    virtual void didUpdateToLocation(LocationManager&, const LocationFix& /*fix*/) {}
    // code 1: the person denied access to the location; 0: no position is known.
    virtual void didFailWithError(LocationManager&, int /*code*/) {}
};

// Position fixes for as long as updates run. The "locationFix" setting, when set, is the source:
// "<latitude>,<longitude>" gives that position, stamped now, once per start; "denied" reports error 1.
// Otherwise the desktop's positioning service answers through Qt Positioning (GeoClue where the desktop runs
// it, or an NMEA receiver or log named by the "nmeaSource" setting, e.g. "serial:ttyUSB0" or a file's
// address): refused access reports error 1, no service or a failed one error 0, each with its reason logged.
// Tests install a source of their own. A fix closer than the distance filter to the last one reported is not
// reported. Main thread only; made with make().
class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static constexpr int kErrorLocationUnknown = 0;
    static constexpr int kErrorDenied = 1;

    static std::shared_ptr<LocationManager> make();
    virtual ~LocationManager() = default;

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    // Metres; 0 reports every fix.
    void setDistanceFilter(double metres) { m_distanceFilter = metres; }
    double distanceFilter() const { return m_distanceFilter; }

    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdating() const { return m_updating; }

    // Called by a source: ignored while updates are stopped.
    void reportFix(const LocationFix& fix);
    void reportError(int code);
    // What a source keeps running for this manager; let go when updates stop.
    void keepSource(std::shared_ptr<void> running) { m_runningSource = std::move(running); }

    // A source starts delivering fixes to the manager (on a later turn of the main loop or at once).
    using Source = std::function<void(LocationManager&)>;
    static void setSourceForTesting(Source source);
    // Every manager that is updating now, oldest first (tests drive them).
    static std::vector<std::shared_ptr<LocationManager>> updatingManagers();

    // Great-circle distance in metres.
    static double distanceBetween(const Coordinate& a, const Coordinate& b);

private:
    LocationManager() = default;

    std::weak_ptr<LocationManagerDelegate> m_delegate;
    double m_distanceFilter = 0;
    bool m_updating = false;
    std::optional<Coordinate> m_lastReported;
    std::shared_ptr<void> m_runningSource;
};

// Reverse geocoding over an HTTP endpoint (the "reverseGeocodeUrl" setting, asked with GET ?lat=&lng= and
// answering {"placemarks":[{"name","locality","country","postalCode","subAdministrativeArea","subLocality",
// "thoroughfare","subThoroughfare","latitude","longitude"}]}). Without the setting it answers no placemark
// with the error "not configured". The completion runs once, on the main thread, unless cancelled.
class Geocoder : public net::HttpRequestDelegate, public std::enable_shared_from_this<Geocoder> {
public:
    using Completion = std::function<void(const std::vector<Placemark>& placemarks, const QString& error)>;

    static std::shared_ptr<Geocoder> make();
    ~Geocoder() override;

    void reverseGeocodeLocation(const Coordinate& coordinate, Completion completion);
    void cancelGeocode();

    void requestFinished(const std::shared_ptr<net::HttpRequest>& request) override;
    void requestFailed(const std::shared_ptr<net::HttpRequest>& request) override;

    // The placemarks of an endpoint reply (at most 16).
    static std::vector<Placemark> placemarksFromJSON(const QByteArray& body);

private:
    Geocoder() = default;
    void complete(const std::vector<Placemark>& placemarks, const QString& error);

    std::shared_ptr<net::HttpRequest> m_request;
    Completion m_completion;
};

// The venue search near a position, over an HTTP endpoint (the "venueSearchUrl" setting, with the application's
// "venueClientId" and "venueClientSecret"): GET with ll=<lat>,<lng>, radius, client_id and client_secret; the
// reply is the decoded JSON object. Without the settings it fails with "not configured". The completion runs
// once, on the main thread, unless cancelled.
class VenueSearch : public net::HttpRequestDelegate, public std::enable_shared_from_this<VenueSearch> {
public:
    using Completion = std::function<void(bool succeeded, const QJsonObject& reply)>;

    static std::shared_ptr<VenueSearch> make();
    ~VenueSearch() override;

    void searchVenuesNear(const Coordinate& coordinate, int radiusMetres, Completion completion);
    void cancel();

    void requestFinished(const std::shared_ptr<net::HttpRequest>& request) override;
    void requestFailed(const std::shared_ptr<net::HttpRequest>& request) override;

private:
    VenueSearch() = default;
    void complete(bool succeeded, const QJsonObject& reply);

    std::shared_ptr<net::HttpRequest> m_request;
    Completion m_completion;
};

}
