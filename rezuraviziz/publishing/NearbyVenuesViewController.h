#pragma once

#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"
#include "platform/services/Location.h"

#include <QJsonArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// Where a venue is, as the venue search reports it.
struct FSLocation {
    services::Coordinate coordinate;
    QString address;          // null when the search gives none
    double distance = 0;      // metres from the search point
};

// A venue of the venue search.
struct FSVenue {
    QString name;
    QString venueId;
    FSLocation location;

    const services::Coordinate& coordinate() const { return location.coordinate; }
    const QString& title() const { return name; }
};

// Turns the search's venue dictionaries into venues, in order.
class FSConverter {
public:
    static std::vector<std::shared_ptr<FSVenue>> convertToObjects(const QJsonArray& venues);
};

// What the picker hands back, on the main thread. The picker pops itself afterwards.
class NearbyVenuesViewControllerDelegate {
public:
    virtual ~NearbyVenuesViewControllerDelegate() = default;
    virtual void userDidSelectVenue(const std::shared_ptr<FSVenue>& venue) = 0;
    // The picker's location fix, or none when no fix came.
    virtual void nearbyVenuesDidCancelWithLocation(const std::optional<services::LocationFix>& location) = 0;
};

// The venue picker: takes one location fix, asks the venue search for the venues within 500 m and lists them
// with their distance and address. Choosing a venue or going Back tells the delegate and pops the picker. Its
// view loads once, so it takes one fix and makes one search in its life. Main thread only.
class NearbyVenuesViewController final : public kit::ViewController,
                                         public kit::TableViewDataSource,
                                         public kit::TableViewDelegate,
                                         public services::LocationManagerDelegate {
public:
    static constexpr int kSearchRadius = 500;

    static std::shared_ptr<NearbyVenuesViewController> make();

    void setDelegate(std::weak_ptr<NearbyVenuesViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    const std::optional<services::LocationFix>& location() const { return m_location; }
    const std::vector<std::shared_ptr<FSVenue>>& nearbyVenues() const { return m_nearbyVenues; }
    const std::shared_ptr<FSVenue>& selected() const { return m_selected; }
    kit::TableView* tableView() const { return m_tableView.get(); }
    kit::ActivityIndicatorView* activityIndicator() const { return m_activityIndicator.get(); }

    // The subtitle of a venue's row: "<distance>m, <address>" or "<distance>m".
    static QString subtitleForVenue(const FSVenue& venue);

    // Back.
    void didTapBack();

    int numberOfSectionsInTableView(kit::TableView&) override;
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;

    void didUpdateToLocation(services::LocationManager&, const services::LocationFix& fix) override;
    void didFailWithError(services::LocationManager&, int code) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    NearbyVenuesViewController() = default;
    static const kit::NibOwnerClass<NearbyVenuesViewController>& nibOwnerClass();
    void layoutScreen();
    void searchDidFinish(bool succeeded, const QJsonObject& reply);
    void popSelf();

    std::weak_ptr<NearbyVenuesViewControllerDelegate> m_delegate;
    std::optional<services::LocationFix> m_location;
    std::vector<std::shared_ptr<FSVenue>> m_nearbyVenues;
    std::shared_ptr<FSVenue> m_selected;
    std::shared_ptr<kit::TableView> m_tableView;
    std::shared_ptr<kit::View> m_footer;
    std::shared_ptr<kit::ActivityIndicatorView> m_activityIndicator;
    std::shared_ptr<services::LocationManager> m_locationManager;
    std::shared_ptr<services::VenueSearch> m_search;
};
