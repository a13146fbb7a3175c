/*
 * LocationManager turns position reports into delegate calls. On start it picks one source: a test
 * source when one is installed, otherwise the "locationFix" setting, otherwise Qt Positioning.
 * Each source calls reportFix or reportError, which drop anything that arrives while updates are
 * stopped and apply the distance filter before reaching the delegate. Geocoder and VenueSearch
 * each hold at most one GET request to a configured endpoint and finish through complete(), which
 * takes the stored completion out before calling it. Reply bodies larger than kMaxReplyBytes are
 * not parsed.
 */
#include "platform/services/Location.h"

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Settings.h"
#include "platform/net/Loopback.h"
#include "platform/net/MethodRequest.h"

#include <QGeoPositionInfoSource>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace services {

namespace {

Q_LOGGING_CATEGORY(lcLocation, "kelmora.services.location")

constexpr qsizetype kMaxReplyBytes = 1 << 20;

// An empty Source means no test source is installed, so startUpdatingLocation falls through to the
// setting or to Qt Positioning.
LocationManager::Source& installedSource()
{
    static LocationManager::Source source;
    return source;
}

// Holds weak pointers so the list never keeps a manager alive; expired entries are pruned on each
// start.
std::vector<std::weak_ptr<LocationManager>>& updating()
{
    static std::vector<std::weak_ptr<LocationManager>> managers;
    return managers;
}

// The configured endpoint, https unless loopback; empty when not set.
QUrl configuredEndpoint(const char* key)
{
    const QString text = base::setting(QString::fromLatin1(key)).trimmed();
    if (text.isEmpty())
        return {};
    const QUrl url(text);
    // A URL without a host, such as a bare path, counts as not set.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return net::requireHttpsUnlessLoopback(url);
}

// The setting's source: one fix (or one error) per start.
void settingSource(LocationManager& manager)
{
    const QString text = base::setting(QStringLiteral("locationFix")).trimmed();
    // The posted task holds only a weak pointer, so a manager destroyed before the task runs is
    // skipped.
    std::weak_ptr<LocationManager> weak = manager.shared_from_this();
    // The setting is read at start but delivered on a later turn of the main loop, so
    // startUpdatingLocation returns before any delegate call.
    base::dispatchMain([weak, text] {
        auto self = weak.lock();
        if (!self)
            return;
        if (text.compare(QLatin1String("denied"), Qt::CaseInsensitive) == 0) {
            self->reportError(LocationManager::kErrorDenied);
            return;
        }
        const QStringList parts = text.split(QLatin1Char(','));
        bool latOk = false, lngOk = false;
        // For "48.85, 2.35" there are two parts, both parse and both are in range, so it gives a
        // fix. For "48.85" there is one part, latOk stays false, and it reports error 0.
        const double lat = parts.size() == 2 ? parts[0].trimmed().toDouble(&latOk) : 0;
        const double lng = parts.size() == 2 ? parts[1].trimmed().toDouble(&lngOk) : 0;
        if (!latOk || !lngOk || std::abs(lat) > 90 || std::abs(lng) > 180) {
            self->reportError(LocationManager::kErrorLocationUnknown);
            return;
        }
        self->reportFix({{lat, lng}, base::currentDateTime()});
    });
}

// The desktop's positioning service through Qt Positioning, for as long as the manager keeps it.
void positioningSource(LocationManager& manager)
{
    const QString nmea = base::setting(QStringLiteral("nmeaSource")).trimmed();
    // The source has no QObject parent and is owned by this shared_ptr. Its deleter calls
    // deleteLater, so releasing it from inside one of its own signals defers the deletion to the
    // event loop.
    std::shared_ptr<QGeoPositionInfoSource> source(
        nmea.isEmpty() ? QGeoPositionInfoSource::createDefaultSource(nullptr)
                       : QGeoPositionInfoSource::createSource(QStringLiteral("nmea"), {{QStringLiteral("nmea.source"), nmea}}, nullptr),
        [](QGeoPositionInfoSource* s) {
            if (s)
                s->deleteLater();
        });
    std::weak_ptr<LocationManager> weak = manager.shared_from_this();
    // When no positioning plugin can be created, error 0 is still delivered asynchronously,
    // matching the other paths.
    if (!source) {
        qCInfo(lcLocation) << "no positioning service on this desktop" << (nmea.isEmpty() ? QString() : nmea);
        base::dispatchMain([weak] {
            if (auto self = weak.lock())
                self->reportError(LocationManager::kErrorLocationUnknown);
        });
        return;
    }
    // Using the source as the connection context ties both connections to the source's lifetime.
    // Invalid updates are dropped, and a fix without a valid timestamp is stamped with the current
    // time.
    QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated, source.get(), [weak](const QGeoPositionInfo& info) {
        auto self = weak.lock();
        if (!self || !info.isValid())
            return;
        const QGeoCoordinate at = info.coordinate();
        self->reportFix({{at.latitude(), at.longitude()}, info.timestamp().isValid() ? info.timestamp() : base::currentDateTime()});
    });
    // AccessError maps to denied; every other error except NoError maps to location unknown.
    QObject::connect(source.get(), &QGeoPositionInfoSource::errorOccurred, source.get(), [weak](QGeoPositionInfoSource::Error error) {
        auto self = weak.lock();
        if (!self || error == QGeoPositionInfoSource::NoError)
            return;
        const bool denied = error == QGeoPositionInfoSource::AccessError;
        qCInfo(lcLocation) << "positioning failed:" << (denied ? "access refused" : "service unavailable") << int(error);
        self->reportError(denied ? LocationManager::kErrorDenied : LocationManager::kErrorLocationUnknown);
    });
    source->startUpdates();
    // The manager keeps the source alive from here on; stopUpdatingLocation releases it, which
    // ends the updates.
    manager.keepSource(source);
}

// A missing or non-string value gives an empty string rather than a converted number.
QString stringOf(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

}

std::shared_ptr<LocationManager> LocationManager::make()
{
    // Built with new because the constructor is private; the shared_ptr ownership is what lets
    // shared_from_this work in the sources.
    return std::shared_ptr<LocationManager>(new LocationManager());
}

void LocationManager::setSourceForTesting(Source source)
{
    installedSource() = std::move(source);
}

std::vector<std::shared_ptr<LocationManager>> LocationManager::updatingManagers()
{
    std::vector<std::shared_ptr<LocationManager>> list;
    for (const auto& weak : updating()) {
        if (auto manager = weak.lock(); manager && manager->m_updating)
            list.push_back(manager);
    }
    return list;
}

void LocationManager::startUpdatingLocation()
{
    // A second start while updating is ignored, so no source is started twice.
    if (m_updating)
        return;
    m_updating = true;
    auto& list = updating();
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& weak) { return weak.expired(); }), list.end());
    list.push_back(weak_from_this());
    // Precedence: an installed test source, then a non-empty "locationFix" setting, then the
    // desktop positioning service.
    if (installedSource())
        installedSource()(*this);
    else if (!base::setting(QStringLiteral("locationFix")).trimmed().isEmpty())
        settingSource(*this);
    else
        positioningSource(*this);
}

void LocationManager::stopUpdatingLocation()
{
    // Tasks already posted are not cancelled; reportFix and reportError drop them through
    // m_updating. m_lastReported is kept, so after a restart the filter still measures from the
    // previous run's last fix.
    m_updating = false;
    m_runningSource.reset();
}

void LocationManager::reportFix(const LocationFix& fix)
{
    if (!m_updating)
        return;
    // With a 100 m filter and a last fix at (0,0), a fix at (0,0.0005) is about 55.6 m away and is
    // dropped. m_lastReported does not move, so slow drift is reported once it has gone 100 m from
    // the last reported point.
    if (m_lastReported && m_distanceFilter > 0 && distanceBetween(*m_lastReported, fix.coordinate) < m_distanceFilter)
        return;
    m_lastReported = fix.coordinate;
    // Keeps the manager alive while the delegate runs, in case the delegate drops its last
    // reference.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->didUpdateToLocation(*this, fix);
}

void LocationManager::reportError(int code)
{
    if (!m_updating)
        return;
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->didFailWithError(*this, code);
}

double LocationManager::distanceBetween(const Coordinate& a, const Coordinate& b)
{
    // Haversine formula. From (0,0) to (0,1), h = sin²(0.0087266) ≈ 7.615e-5, and 2 × 6371000 ×
    // asin(√h) ≈ 111195 m. std::min guards asin against rounding just above 1 for nearly antipodal
    // points.
    constexpr double earthRadius = 6371000.0;
    constexpr double toRadians = M_PI / 180.0;
    const double dLat = (b.latitude - a.latitude) * toRadians;
    const double dLng = (b.longitude - a.longitude) * toRadians;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2)
                     + std::cos(a.latitude * toRadians) * std::cos(b.latitude * toRadians) * std::sin(dLng / 2) * std::sin(dLng / 2);
    return 2 * earthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

std::shared_ptr<Geocoder> Geocoder::make()
{
    return std::shared_ptr<Geocoder>(new Geocoder());
}

Geocoder::~Geocoder()
{
    if (m_request)
        m_request->cancel();
}

void Geocoder::reverseGeocodeLocation(const Coordinate& coordinate, Completion completion)
{
    // A new lookup replaces any earlier one, whose completion then never runs.
    cancelGeocode();
    m_completion = std::move(completion);
    QUrl url = configuredEndpoint("reverseGeocodeUrl");
    if (url.isEmpty()) {
        std::weak_ptr<Geocoder> weak = shared_from_this();
        base::dispatchMain([weak] {
            if (auto self = weak.lock())
                self->complete({}, QStringLiteral("not configured"));
        });
        return;
    }
    QUrlQuery query(url);
    // Six decimals locate the point to roughly a tenth of a metre.
    query.addQueryItem(QStringLiteral("lat"), QString::number(coordinate.latitude, 'f', 6));
    query.addQueryItem(QStringLiteral("lng"), QString::number(coordinate.longitude, 'f', 6));
    url.setQuery(query);
    m_request = net::MethodRequest::make("GET", url);
    m_request->setDelegate(std::static_pointer_cast<net::HttpRequestDelegate>(shared_from_this()));
    m_request->start();
}

void Geocoder::cancelGeocode()
{
    if (m_request) {
        // The delegate is cleared first, so the cancelled request no longer has this object to
        // report to.
        m_request->setDelegate({});
        m_request->cancel();
        m_request.reset();
    }
    m_completion = {};
}

std::vector<Placemark> Geocoder::placemarksFromJSON(const QByteArray& body)
{
    std::vector<Placemark> placemarks;
    if (body.size() > kMaxReplyBytes)
        return placemarks;
    // A non-object document or a missing "placemarks" key gives an empty array, and so no
    // placemarks.
    const QJsonArray list = QJsonDocument::fromJson(body).object().value(QStringLiteral("placemarks")).toArray();
    for (const QJsonValue& item : list) {
        // The loop keeps going past the sixteenth item but only skips, so at most 16 placemarks
        // are returned.
        if (!item.isObject() || placemarks.size() >= 16)
            continue;
        const QJsonObject object = item.toObject();
        Placemark placemark;
        placemark.name = stringOf(object, "name");
        placemark.locality = stringOf(object, "locality");
        placemark.country = stringOf(object, "country");
        placemark.postalCode = stringOf(object, "postalCode");
        placemark.subAdministrativeArea = stringOf(object, "subAdministrativeArea");
        placemark.subLocality = stringOf(object, "subLocality");
        placemark.thoroughfare = stringOf(object, "thoroughfare");
        placemark.subThoroughfare = stringOf(object, "subThoroughfare");
        // A location is set only when both latitude and longitude are JSON numbers.
        if (object.value(QStringLiteral("latitude")).isDouble() && object.value(QStringLiteral("longitude")).isDouble())
            placemark.location = Coordinate{object.value(QStringLiteral("latitude")).toDouble(),
                                            object.value(QStringLiteral("longitude")).toDouble()};
        placemarks.push_back(std::move(placemark));
    }
    return placemarks;
}

void Geocoder::requestFinished(const std::shared_ptr<net::HttpRequest>& request)
{
    // Replies from a request that was replaced or cancelled are ignored.
    if (request != m_request)
        return;
    m_request.reset();
    // Any status other than 200 fails with the code in the error, for example "status 404".
    if (request->responseStatusCode() != 200) {
        complete({}, QStringLiteral("status %1").arg(request->responseStatusCode()));
        return;
    }
    complete(placemarksFromJSON(request->responseData()), {});
}

void Geocoder::requestFailed(const std::shared_ptr<net::HttpRequest>& request)
{
    if (request != m_request)
        return;
    m_request.reset();
    complete({}, QStringLiteral("network error"));
}

void Geocoder::complete(const std::vector<Placemark>& placemarks, const QString& error)
{
    if (!error.isEmpty())
        qCInfo(lcLocation) << "reverse geocoding found nothing:" << error;
    // The stored completion is taken out before it is called, so it runs at most once and can
    // start a new lookup without being overwritten. self keeps the geocoder alive through the
    // call.
    auto completion = std::exchange(m_completion, {});
    auto self = shared_from_this();
    if (completion)
        completion(placemarks, error);
}

std::shared_ptr<VenueSearch> VenueSearch::make()
{
    return std::shared_ptr<VenueSearch>(new VenueSearch());
}

VenueSearch::~VenueSearch()
{
    if (m_request)
        m_request->cancel();
}

void VenueSearch::searchVenuesNear(const Coordinate& coordinate, int radiusMetres, Completion completion)
{
    cancel();
    m_completion = std::move(completion);
    QUrl url = configuredEndpoint("venueSearchUrl");
    const QString clientId = base::setting(QStringLiteral("venueClientId"));
    const QString clientSecret = base::setting(QStringLiteral("venueClientSecret"));
    // All three settings must be non-empty; unlike the endpoint, the client id and secret are not
    // trimmed.
    if (url.isEmpty() || clientId.isEmpty() || clientSecret.isEmpty()) {
        std::weak_ptr<VenueSearch> weak = shared_from_this();
        base::dispatchMain([weak] {
            if (auto self = weak.lock()) {
                qCWarning(lcLocation) << "venue search not configured";
                self->complete(false, {});
            }
        });
        return;
    }
    QUrlQuery query(url);
    // Produces, for example, "ll=48.856600,2.352200".
    query.addQueryItem(QStringLiteral("ll"), QStringLiteral("%1,%2").arg(coordinate.latitude, 0, 'f', 6).arg(coordinate.longitude, 0, 'f', 6));
    query.addQueryItem(QStringLiteral("radius"), QString::number(radiusMetres));
    query.addQueryItem(QStringLiteral("client_id"), clientId);
    query.addQueryItem(QStringLiteral("client_secret"), clientSecret);
    url.setQuery(query);
    m_request = net::MethodRequest::make("GET", url);
    m_request->setDelegate(std::static_pointer_cast<net::HttpRequestDelegate>(shared_from_this()));
    m_request->start();
}

void VenueSearch::cancel()
{
    if (m_request) {
        m_request->setDelegate({});
        m_request->cancel();
        m_request.reset();
    }
    m_completion = {};
}

void VenueSearch::requestFinished(const std::shared_ptr<net::HttpRequest>& request)
{
    if (request != m_request)
        return;
    m_request.reset();
    const QByteArray body = request->responseData();
    // Success needs status 200 and a JSON object. An oversized or invalid body gives a null
    // document, whose object() is empty.
    const QJsonDocument document = body.size() <= kMaxReplyBytes ? QJsonDocument::fromJson(body) : QJsonDocument();
    complete(request->responseStatusCode() == 200 && document.isObject(), document.object());
}

void VenueSearch::requestFailed(const std::shared_ptr<net::HttpRequest>& request)
{
    if (request != m_request)
        return;
    m_request.reset();
    complete(false, {});
}

void VenueSearch::complete(bool succeeded, const QJsonObject& reply)
{
    // Same single-run rule as Geocoder::complete: take the completion out first, then call it
    // while self holds this object alive.
    auto completion = std::exchange(m_completion, {});
    auto self = shared_from_this();
    if (completion)
        completion(succeeded, reply);
}

}
