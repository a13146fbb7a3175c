#include "platform/kit/TableViewCell.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/publishing/NearbyVenuesViewController.h"
#include "tests/publishing/ScreenFixtures.h"
#include "tests/support/Tap.h"
#include "tests/support/WindowInput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const char* const kVenues = R"({"response":{"venues":[
    {"id":"v1","name":"Harbour Cafe","location":{"address":"1 Quay St","distance":120,"lat":38.71,"lng":-9.14}},
    {"id":"v2","name":"Old Lighthouse","location":{"distance":85,"lat":38.69,"lng":-9.42}}]}})";

struct RecordingVenueDelegate final : NearbyVenuesViewControllerDelegate {
    std::shared_ptr<FSVenue> venue;
    std::optional<std::optional<services::LocationFix>> cancelled;
    void userDidSelectVenue(const std::shared_ptr<FSVenue>& v) override { venue = v; }
    void nearbyVenuesDidCancelWithLocation(const std::optional<services::LocationFix>& location) override { cancelled = location; }
};

class VenuePickerTest : public ScreenTest {
public:
    void SetUp() override
    {
        ScreenTest::SetUp();
        show(kit::ViewController::make());
        picker = NearbyVenuesViewController::make();
        picker->setDelegate(delegate);
        navigation->pushViewController(picker, false);
        advance(1);
    }
    // Back, on the bar, tapped through the window.
    void tapBack()
    {
        auto back = picker->navigationItem().leftBarButtonItem()->view(navigation->navigationBar().tintColor());
        ASSERT_TRUE(back);
        tapCentreOf(*back);
    }
    // Back hands the share screen no location, stops the updates and leaves the picker.
    void expectBackHandsOverNoLocation()
    {
        tapBack();
        advance(1);
        ASSERT_TRUE(delegate->cancelled);
        EXPECT_FALSE(delegate->cancelled->has_value());
        EXPECT_TRUE(services::LocationManager::updatingManagers().empty());
        EXPECT_NE(navigation->topViewController(), picker.get());
    }

    std::shared_ptr<NearbyVenuesViewController> picker;
    std::shared_ptr<RecordingVenueDelegate> delegate = std::make_shared<RecordingVenueDelegate>();
};

TEST(FSConverter, ReadsVenuesAndTheirSubtitles)
{
    const auto venues = FSConverter::convertToObjects(
        QJsonDocument::fromJson(kVenues).object()["response"].toObject()["venues"].toArray());
    ASSERT_EQ(venues.size(), 2u);
    EXPECT_EQ(venues[0]->name, "Harbour Cafe");
    EXPECT_EQ(venues[0]->venueId, "v1");
    EXPECT_DOUBLE_EQ(venues[0]->coordinate().latitude, 38.71);
    EXPECT_DOUBLE_EQ(venues[0]->coordinate().longitude, -9.14);
    EXPECT_EQ(NearbyVenuesViewController::subtitleForVenue(*venues[0]), "120m, 1 Quay St");
    EXPECT_EQ(NearbyVenuesViewController::subtitleForVenue(*venues[1]), "85m");
}

TEST_F(VenuePickerTest, ListsTheVenuesNearTheFixAndHandsOverTheChosenOne)
{
    service.route("venues/search", {200, kVenues});
    EXPECT_EQ(picker->title(), "Select Location");
    ASSERT_TRUE(picker->activityIndicator()->isAnimating());
    reportFix(38.7, -9.1);
    ASSERT_TRUE(runUntil([&] { return picker->nearbyVenues().size() == 2; }));
    advance(1);
    EXPECT_FALSE(picker->activityIndicator()->isAnimating());

    const auto search = service.requests("venues/search");
    ASSERT_EQ(search.size(), 1);
    EXPECT_EQ(search[0].fields.value("ll"), "38.700000,-9.100000");
    EXPECT_EQ(search[0].fields.value("radius"), "500");
    EXPECT_EQ(search[0].fields.value("client_id"), "VENUEID");

    ASSERT_EQ(picker->tableView()->numberOfSections(), 1);
    auto cell = picker->tableView()->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel().text(), "Old Lighthouse");
    EXPECT_EQ(cell->detailTextLabel()->text(), "85m");
    EXPECT_EQ(picker->tableView()->cellForRowAtIndexPath({0, 0})->detailTextLabel()->text(), "120m, 1 Quay St");
    ASSERT_TRUE(window->renderToFile(pngPath("NearbyVenues.png")));

    tapCentreOf(*cell);
    advance(1);
    ASSERT_TRUE(delegate->venue);
    EXPECT_EQ(delegate->venue->venueId, "v2");
    // The venue's own position, not the device's fix.
    EXPECT_DOUBLE_EQ(delegate->venue->coordinate().latitude, 38.69);
    EXPECT_NE(navigation->topViewController(), picker.get());
}

TEST_F(VenuePickerTest, BackHandsOverTheFixOrNone)
{
    expectBackHandsOverNoLocation();
}

// A location error takes the busy overlay away and nothing else: the indicator goes on turning over the empty
// list, the updates go on (a fix that comes later still finds the venues), and Back hands over no location, for
// which the share screen offers its retry.
TEST_F(VenuePickerTest, ALocationErrorOnlyTakesTheBusyOverlayAway)
{
    service.route("venues/search", {200, kVenues});
    MivoShowBusyOverlay();
    reportLocationError(2);
    advance(1);
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_TRUE(picker->activityIndicator()->isAnimating());
    EXPECT_EQ(picker->tableView()->numberOfSections(), 0);
    EXPECT_FALSE(services::LocationManager::updatingManagers().empty());
    advance(60);
    EXPECT_TRUE(picker->activityIndicator()->isAnimating());
    reportFix(38.7, -9.1);
    ASSERT_TRUE(runUntil([&] { return picker->nearbyVenues().size() == 2; }));
    EXPECT_FALSE(picker->activityIndicator()->isAnimating());

    // A picker whose fix never comes: Back from its turning indicator hands over no location.
    picker = NearbyVenuesViewController::make();
    picker->setDelegate(delegate);
    navigation->pushViewController(picker, false);
    advance(1);
    reportLocationError(2);
    advance(60);
    ASSERT_TRUE(picker->activityIndicator()->isAnimating());
    expectBackHandsOverNoLocation();
}

TEST_F(VenuePickerTest, AnEmptyOrFailedSearchLeavesTheListEmpty)
{
    service.route("venues/search", {200, R"({"response":{"venues":[]}})"});
    reportFix(1, 2);
    ASSERT_TRUE(runUntil([&] { return !picker->activityIndicator()->isAnimating(); }));
    EXPECT_EQ(picker->tableView()->numberOfSections(), 0);
    tapBack();
    ASSERT_TRUE(delegate->cancelled && delegate->cancelled->has_value());
    EXPECT_DOUBLE_EQ((*delegate->cancelled)->coordinate.latitude, 1);
}

}

// The picker fills the place its navigation controller gives it under the bar, whatever size its nib was drawn at:
// the spinner turns in the middle of it while the venues are sought, and a list longer than the screen, dragged to
// its end, rests with its footer on the window's bottom, above no empty band.
TEST_F(VenuePickerTest, TheVenueListFillsThePlaceUnderTheNavigationBar)
{
    QJsonArray venues;
    for (int i = 0; i < 20; ++i)
        venues.append(QJsonObject{{"id", QStringLiteral("v%1").arg(i)},
                                  {"name", QStringLiteral("Venue %1").arg(i)},
                                  {"location", QJsonObject{{"distance", 10 * i}, {"lat", 38.7}, {"lng", -9.1}}}});
    service.route("venues/search",
                  {200, QJsonDocument(QJsonObject{{"response", QJsonObject{{"venues", venues}}}}).toJson(QJsonDocument::Compact)});
    window->layoutIfNeeded();
    const auto onWindow = [](const kit::View& view) { return view.convertRectToView(view.bounds(), nullptr); };
    const QRectF underBar = window->bounds().adjusted(0, kit::NavigationBar::defaultHeight, 0, 0);
    EXPECT_EQ(onWindow(*picker->activityIndicator()).center(), underBar.center());

    reportFix(38.7, -9.1);
    ASSERT_TRUE(runUntil([&] { return picker->nearbyVenues().size() == 20; }));
    advance(1);
    auto& list = *picker->tableView();
    EXPECT_EQ(onWindow(list), underBar);
    ASSERT_NO_FATAL_FAILURE(dragToTheEnd(list, [this](double s) { advance(s); }));
    ASSERT_TRUE(window->renderToFile(pngPath("NearbyVenuesEnd.png")));
    const auto footer = list.tableFooterView();
    ASSERT_TRUE(footer && footer->window());
    EXPECT_DOUBLE_EQ(onWindow(*footer).bottom(), window->bounds().bottom()) << "an empty band under the list";
}
