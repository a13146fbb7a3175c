/*
 * Runs the venue picker. viewDidLoad wires the table, the Back button and a location manager to
 * this controller, then starts location updates under a spinner. The first fix is kept, updates
 * stop, and a venue search within kSearchRadius starts. FSConverter turns its reply into
 * m_nearbyVenues, which feeds the table's single section. Choosing a row or tapping Back reports
 * to the delegate, then pops the picker if it is still on top. Layout is redone from the root
 * view's bounds, so the table fills the view and the spinner stays centred.
 */
#include "rezuraviziz/publishing/NearbyVenuesViewController.h"

#include "platform/kit/Fonts.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/TableViewCell.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/ScreenRootView.h"

#include <QJsonObject>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcVenues, "kelmora.publishing.venues")

double numberOf(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    return value.toString().toDouble();
}

}

// Builds one venue per array element, in order, and skips none. A non-object element becomes a
// venue with an empty name and id, zero distance and coordinate (0, 0).
std::vector<std::shared_ptr<FSVenue>> FSConverter::convertToObjects(const QJsonArray& venues)
{
    std::vector<std::shared_ptr<FSVenue>> list;
    for (const QJsonValue& item : venues) {
        const QJsonObject object = item.toObject();
        auto venue = std::make_shared<FSVenue>();
        venue->name = object.value(QStringLiteral("name")).toString();
        venue->venueId = object.value(QStringLiteral("id")).toString();
        const QJsonObject location = object.value(QStringLiteral("location")).toObject();
        // The address is set only when it is a JSON string. A venue without one keeps a null
        // QString, which subtitleForVenue tests with isNull.
        if (location.value(QStringLiteral("address")).isString())
            venue->location.address = location.value(QStringLiteral("address")).toString();
        venue->location.distance = numberOf(location.value(QStringLiteral("distance")));
        // The coordinate is built as (lat, lng), in that order; a missing component becomes 0.
        venue->location.coordinate = {numberOf(location.value(QStringLiteral("lat"))), numberOf(location.value(QStringLiteral("lng")))};
        list.push_back(std::move(venue));
    }
    return list;
}

std::shared_ptr<NearbyVenuesViewController> NearbyVenuesViewController::make()
{
    // The constructor is private, so std::make_shared cannot call it. Wrapping new in a shared_ptr
    // gives the shared ownership that the later shared_from_this calls need.
    return std::shared_ptr<NearbyVenuesViewController>(new NearbyVenuesViewController());
}

const kit::NibOwnerClass<NearbyVenuesViewController>& NearbyVenuesViewController::nibOwnerClass()
{
    // Built once on first use and reused. It maps the nib's tableView and footer outlets onto the
    // members, after the base controller's outlets.
    static const kit::NibOwnerClass<NearbyVenuesViewController> table =
        kit::NibOwnerClass<NearbyVenuesViewController>(QStringLiteral("NearbyVenuesViewController"))
            .inherit(kit::ViewController::nibOwnerClass())
            .outlet(QStringLiteral("tableView"), &NearbyVenuesViewController::m_tableView)
            .outlet(QStringLiteral("footer"), &NearbyVenuesViewController::m_footer);
    return table;
}

void NearbyVenuesViewController::loadView()
{
    QString error;
    // If the nib cannot load, a 320×416 view with a bare table is made instead. m_footer then
    // stays null, which viewDidLoad checks.
    if (!loadViewFromNib(QStringLiteral("NearbyVenuesViewController"), nibOwnerClass(), &error)) {
        qCWarning(lcVenues) << "NearbyVenuesViewController:" << error;
        setView(kit::View::make(QRectF(0, 0, 320, 416)));
        m_tableView = kit::TableView::make(QRectF(0, 0, 320, 416));
        view()->addSubview(m_tableView);
    }
    // The list fills, and the spinner stays centred on, whatever size the navigation controller shows the picker at.
    MivoLayOutScreenInItsRoot<NearbyVenuesViewController>(*this, [](NearbyVenuesViewController& picker) { picker.layoutScreen(); });
}

void NearbyVenuesViewController::layoutScreen()
{
    // Both views are null-checked because layout can run from the root hook before viewDidLoad has
    // made the spinner.
    const QRectF bounds = view()->bounds();
    if (m_tableView)
        m_tableView->setFrame(bounds);
    if (m_activityIndicator)
        m_activityIndicator->setCenter(bounds.center());
}

QString NearbyVenuesViewController::subtitleForVenue(const FSVenue& venue)
{
    // For example, distance 120 with address "1 Main St" gives "120m, 1 Main St"; a null address
    // gives "120m".
    const QString distance = QString::number(venue.location.distance);
    if (!venue.location.address.isNull())
        return QStringLiteral("%1m, %2").arg(distance, venue.location.address);
    return QStringLiteral("%1m").arg(distance);
}

void NearbyVenuesViewController::viewDidLoad()
{
    setTitle(QStringLiteral("Select Location"));
    // The nib's footer is taken out of its superview before it becomes the table's footer view, so
    // that it sits only in the table.
    if (m_footer) {
        m_footer->removeFromSuperview();
        m_tableView->setTableFooterView(m_footer);
    }
    // The Back button's closure captures only this weak pointer. The button therefore does not
    // keep the picker alive, and a tap after the picker is gone does nothing.
    std::weak_ptr<NearbyVenuesViewController> weak =
        std::static_pointer_cast<NearbyVenuesViewController>(shared_from_this());
    navigationItem().setLeftBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(QStringLiteral("Back"), false, [weak] {
        if (auto self = weak.lock())
            self->didTapBack();
    }));
    m_tableView->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(weak.lock()));
    m_tableView->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(weak.lock()));

    m_locationManager = services::LocationManager::make();
    m_locationManager->setDelegate(std::static_pointer_cast<services::LocationManagerDelegate>(weak.lock()));

    m_activityIndicator = kit::ActivityIndicatorView::make(kit::ActivityIndicatorView::Style::Gray);
    m_activityIndicator->setHidesWhenStopped(true);
    view()->addSubview(m_activityIndicator);
    // Laid out once before animating so the spinner starts centred; later layouts come through the
    // root hook.
    layoutScreen();
    m_activityIndicator->startAnimating();

    // Updates start last, so any fix that arrives finds the spinner and the delegate wiring
    // already in place.
    m_locationManager->startUpdatingLocation();
}

void NearbyVenuesViewController::didUpdateToLocation(services::LocationManager& manager, const services::LocationFix& fix)
{
    // Only the first fix counts: later ones are ignored, and stopping updates here ends them.
    // m_location stays set so Back can report it.
    if (m_location)
        return;
    m_location = fix;
    manager.stopUpdatingLocation();
    m_search = services::VenueSearch::make();
    std::weak_ptr<NearbyVenuesViewController> weak = std::static_pointer_cast<NearbyVenuesViewController>(shared_from_this());
    // m_search keeps the search alive while the picker lives. The closure holds the picker weakly,
    // so a reply that comes after the picker is gone is dropped.
    m_search->searchVenuesNear(fix.coordinate, kSearchRadius, [weak](bool succeeded, const QJsonObject& reply) {
        if (auto self = weak.lock())
            self->searchDidFinish(succeeded, reply);
    });
}

// A location error takes away the busy overlay and nothing more: the updates go on, and Back hands over no
// location, for which the share screen offers its own retry.
void NearbyVenuesViewController::didFailWithError(services::LocationManager&, int code)
{
    qCInfo(lcVenues) << "no location for the venue search, error" << code;
    MivoHideBusyOverlay();
}

void NearbyVenuesViewController::searchDidFinish(bool succeeded, const QJsonObject& reply)
{
    // The spinner stops whatever the outcome. On failure the list stays empty, with no section and
    // no message.
    m_activityIndicator->stopAnimating();
    if (!succeeded)
        return;
    const QJsonArray venues = reply.value(QStringLiteral("response")).toObject().value(QStringLiteral("venues")).toArray();
    m_nearbyVenues = FSConverter::convertToObjects(venues);
    // A section is inserted only when there are rows. This matches numberOfSectionsInTableView,
    // which reports 0 sections for an empty list and 1 otherwise.
    if (!m_nearbyVenues.empty())
        m_tableView->insertSections({0}, kit::TableView::RowAnimation::Top);
}

int NearbyVenuesViewController::numberOfSectionsInTableView(kit::TableView&)
{
    return m_nearbyVenues.empty() ? 0 : 1;
}

int NearbyVenuesViewController::numberOfRowsInSection(kit::TableView&, int)
{
    // Only section 0 can exist, so the section index is not needed.
    return int(m_nearbyVenues.size());
}

std::shared_ptr<kit::TableViewCell> NearbyVenuesViewController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    // Cells are reused under the "Cell" identifier. A fresh cell uses the subtitle style so it has
    // a detail label, and the detail label is still null-checked.
    auto cell = table.dequeueReusableCellWithIdentifier(QStringLiteral("Cell"));
    if (!cell)
        cell = kit::TableViewCell::make(kit::TableViewCell::Style::Subtitle, QStringLiteral("Cell"));
    cell->setAccessoryType(kit::TableViewCell::AccessoryType::DisclosureIndicator);
    // at() throws for a row outside the list instead of reading past its end.
    const auto& venue = *m_nearbyVenues.at(size_t(path.row));
    cell->textLabel().setFont(kit::Fonts::bold(12));
    cell->textLabel().setText(venue.name);
    if (auto* detail = cell->detailTextLabel()) {
        detail->setFont(kit::Fonts::system(12));
        detail->setTextColor(QColor(170, 170, 170));
        detail->setText(subtitleForVenue(venue));
    }
    return cell;
}

void NearbyVenuesViewController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    table.deselectRowAtIndexPath(path, true);
    // A tap on a row the list no longer has is ignored after the row is deselected.
    if (size_t(path.row) >= m_nearbyVenues.size())
        return;
    m_selected = m_nearbyVenues[size_t(path.row)];
    // The strong self keeps the picker alive while the delegate runs, since the delegate may
    // release its last reference before popSelf.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->userDidSelectVenue(m_selected);
    popSelf();
}

void NearbyVenuesViewController::didTapBack()
{
    // Updates stop so no fix arrives after the picker has reported back. m_location is the first
    // fix, or none.
    if (m_locationManager)
        m_locationManager->stopUpdatingLocation();
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->nearbyVenuesDidCancelWithLocation(m_location);
    popSelf();
}

void NearbyVenuesViewController::popSelf()
{
    // Pops only when the picker is the top controller, so a screen the delegate has already pushed
    // or shown is not popped instead.
    if (auto* navigation = navigationController(); navigation && navigation->topViewController() == this)
        navigation->popViewControllerAnimated(true);
}
