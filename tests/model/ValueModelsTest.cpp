/*
 * Covers the plain value models (sharing options, push settings and places) through copying,
 * archiving round trips and the JSON form exchanged with the service, plus the fallback of model
 * hooks that were never installed. roundTrip archives an object under a root key and unarchives
 * it, casting back to the original type; a mismatch gives a null pointer, which the tests assert
 * against. MivoRegisterModelClasses runs once for the suite, before any test archives. The hooks
 * test stands outside the fixture and swaps the Qt message handler to count the warnings it logs.
 */
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/PushSettings.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "tests/model/QtPrinters.h"

#include "rezuraviziz/AppUtils/MivoJSON.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

template<class T>
std::shared_ptr<T> roundTrip(const T& object)
{
    // dynamic_pointer_cast gives null when the unarchived object is of another class, so a
    // caller's ASSERT_TRUE catches a type mismatch as well as a failed unarchive.
    return std::dynamic_pointer_cast<T>(base::unarchiveData(base::archivedData("RootObject", object), "RootObject"));
}

QJsonObject parsedObject(const char* text)
{
    // Text that does not parse as a JSON object gives an empty QJsonObject.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

class ValueModels : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MivoRegisterModelClasses(); }
};

TEST_F(ValueModels, SharingIsOnOnlyWhileSomeNetworkIsSwitchedOn)
{
    using Setter = void (SharingOptions::*)(bool);
    // Pointers to the four setters, so each switch can be turned on alone on a fresh object.
    const Setter setters[] = {&SharingOptions::setSharingOnFacebook, &SharingOptions::setSharingOnTumblr,
                              &SharingOptions::setSharingOnTwitter, &SharingOptions::setSharingOnSinaWeibo};
    SharingOptions fresh;
    // A Facebook action alone does not turn sharing on; only the switches do.
    fresh.setFacebookActionToShare(FacebookGraphAction::deleteActionWithActionId("1"));
    EXPECT_FALSE(fresh.isSharing());
    for (Setter set : setters) {
        SharingOptions options;
        (options.*set)(true);
        EXPECT_TRUE(options.isSharing());
    }
}

TEST_F(ValueModels, SharingOptionsCopyAndArchiveTheirSwitchesAndAction)
{
    auto creator = AppUser::userWithId("7");
    SharingOptions options;
    options.setObjectId("s1");
    options.setSharingOnTumblr(true);
    options.setSharingOnSinaWeibo(true);
    options.setFacebookActionToShare(FacebookGraphAction::followActionWithUser(creator));
    options.facebookActionToShare()->setMessage("hello");

    const auto copy = options.copy();
    EXPECT_EQ(copy->objectId(), "s1");
    EXPECT_TRUE(copy->sharingOnTumblr() && copy->sharingOnSinaWeibo());
    EXPECT_FALSE(copy->sharingOnFacebook() || copy->sharingOnTwitter());
    // The action pointers compare equal, so the copy refers to the same action object as the
    // original.
    EXPECT_EQ(copy->facebookActionToShare(), options.facebookActionToShare());

    const auto restored = roundTrip(options);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->sharingOnTumblr() && restored->sharingOnSinaWeibo());
    EXPECT_FALSE(restored->sharingOnFacebook() || restored->sharingOnTwitter());
    const auto& action = restored->facebookActionToShare();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->kind(), FacebookGraphActionKind::Follow);
    EXPECT_EQ(action->message(), "hello");
    ASSERT_TRUE(action->user());
    EXPECT_EQ(action->user()->objectId(), "7");
    // The serialized property list is checked in exact order, with objectId first.
    EXPECT_EQ(options.baseObjectPropertiesToSerialize(),
              QStringList({"objectId", "sharingOnFacebook", "sharingOnTumblr", "sharingOnTwitter", "sharingOnSinaWeibo",
                           "facebookActionToShare"}));
}

TEST_F(ValueModels, PushSettingsStartOnAndKeepEachSwitch)
{
    PushSettings settings;
    // Every switch starts on; the two turned off must come back off after the round trip while the
    // rest stay on.
    EXPECT_TRUE(settings.fbCreationsEnabled() && settings.likesEnabled() && settings.repostsEnabled()
                && settings.commentsEnabled() && settings.followsEnabled());
    settings.setLikesEnabled(false);
    settings.setFollowsEnabled(false);
    const auto restored = roundTrip(settings);
    ASSERT_TRUE(restored);
    EXPECT_FALSE(restored->likesEnabled());
    EXPECT_FALSE(restored->followsEnabled());
    EXPECT_TRUE(restored->fbCreationsEnabled() && restored->repostsEnabled() && restored->commentsEnabled());
}

TEST_F(ValueModels, PlaceTakesThePlacemarkWithAnEmptyVenue)
{
    services::Placemark placemark;
    placemark.name = "Tour Eiffel";
    placemark.locality = "Paris";
    placemark.country = "France";
    placemark.postalCode = "75007";
    placemark.subAdministrativeArea = "Paris";
    placemark.subLocality = "Gros-Caillou";
    placemark.subThoroughfare = "5";
    placemark.thoroughfare = "Avenue Anatole France";
    // location is optional; it is reset below to show the fallback coordinates.
    placemark.location = services::Coordinate {48.8584, 2.2945};

    const auto place = Place::placeWithPlacemark(placemark);
    EXPECT_EQ(place->name(), "Tour Eiffel");
    EXPECT_EQ(place->city(), "Paris");
    EXPECT_EQ(place->country(), "France");
    EXPECT_EQ(place->postalCode(), "75007");
    EXPECT_EQ(place->subAdministrativeArea(), "Paris");
    EXPECT_EQ(place->subLocality(), "Gros-Caillou");
    EXPECT_EQ(place->subThoroughfare(), "5");
    EXPECT_EQ(place->thoroughfare(), "Avenue Anatole France");
    EXPECT_EQ(place->latitude(), 48.8584);
    EXPECT_EQ(place->longitude(), 2.2945);
    // The venue fields are set to empty but non-null strings while objectId stays null; the checks
    // tell the two apart.
    EXPECT_TRUE(place->venueName().isEmpty() && !place->venueName().isNull());
    EXPECT_TRUE(place->venueId().isEmpty() && !place->venueId().isNull());
    EXPECT_TRUE(place->objectId().isNull());

    // Without a location the coordinates fall back to 0, and a default placemark gives a place
    // whose city is null.
    placemark.location.reset();
    const auto places = Place::placesWithPlacemarks({placemark, services::Placemark {}});
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0]->latitude(), 0);
    EXPECT_EQ(places[0]->longitude(), 0);
    EXPECT_EQ(places[0]->city(), "Paris");
    EXPECT_TRUE(places[1]->city().isNull());
}

TEST_F(ValueModels, PlaceArchivesEveryField)
{
    Place place;
    place.setObjectId("p9");
    place.setName("n");
    place.setCity("c");
    place.setCountry("k");
    place.setPostalCode("pc");
    place.setSubAdministrativeArea("sa");
    place.setSubLocality("sl");
    place.setSubThoroughfare("st");
    place.setThoroughfare("t");
    place.setLatitude(-33.868820);
    place.setLongitude(151.209296);
    place.setVenueName("Opera");
    place.setVenueId("4b05");

    const auto restored = roundTrip(place);
    ASSERT_TRUE(restored);
    // Every serialized key must survive the archive unchanged when read through valueForKey.
    for (const QString& key : place.baseObjectPropertiesToSerialize()) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(restored->valueForKey(key), place.valueForKey(key));
    }
    EXPECT_EQ(place.baseObjectPropertiesToSerialize(),
              QStringList({"objectId", "name", "city", "country", "postalCode", "subAdministrativeArea", "subLocality",
                           "subThoroughfare", "thoroughfare", "latitude", "longitude", "venueName", "venueId"}));
}

TEST_F(ValueModels, PlaceIsWrittenForTheServiceOnlyWithCityAndCountry)
{
    // Null city or country skips its setter, leaving the field null; the venue fields are always
    // set.
    const auto place = [](const char* city, const char* country, const char* venueName, const char* venueId) {
        auto p = std::make_shared<Place>();
        if (city)
            p->setCity(city);
        if (country)
            p->setCountry(country);
        p->setLatitude(48.8566);
        p->setLongitude(2.3522);
        p->setVenueName(venueName);
        p->setVenueId(venueId);
        return p;
    };
    struct Case { std::shared_ptr<Place> place; const char* json; };
    // A null place, or one missing city or country, encodes to {}. Coordinates are written as
    // strings with six decimals (48.8566 becomes "48.856600"), and the venue fields appear only
    // when they are non-empty.
    const Case cases[] = {
        {nullptr, "{}"},
        {place("Paris", nullptr, "", ""), "{}"},
        {place(nullptr, "France", "", ""), "{}"},
        {place("Paris", "France", "", ""),
         R"({"city":"Paris","country":"France","latitude":"48.856600","longitude":"2.352200"})"},
        {place("Paris", "France", "Louvre", "4adc"),
         R"({"city":"Paris","country":"France","latitude":"48.856600","longitude":"2.352200","venueId":"4adc","venueName":"Louvre"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Both sides are decoded before comparing, so the check does not rest on the JSON text as
        // written.
        EXPECT_EQ(MivoDecodeJSONData(Place::locationJSONString(c.place.get()).toUtf8()), MivoDecodeJSONData(c.json));
    }
}

TEST_F(ValueModels, PlaceIsReadFromTheServiceOnlyWithCityCountryAndId)
{
    // A numeric id becomes its decimal string with every digit kept, and venue_id 42 becomes "42".
    const auto full = Place::placeFromJSON(parsedObject(
        R"({"city":"Oslo","country":"Norway","latitude":59.9139,"longitude":10.7522,"id":1234567890123456789,
            "venue_name":"Opera","venue_id":42})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->city(), "Oslo");
    EXPECT_EQ(full->country(), "Norway");
    EXPECT_EQ(full->latitude(), 59.9139);
    EXPECT_EQ(full->longitude(), 10.7522);
    EXPECT_EQ(full->objectId(), "1234567890123456789");
    EXPECT_EQ(full->venueName(), "Opera");
    EXPECT_EQ(full->venueId(), "42");

    const auto sparse =
        Place::placeFromJSON(parsedObject(R"({"city":"Oslo","country":"Norway","id":"8","venue_name":null})"));
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->latitude(), 0);
    EXPECT_TRUE(sparse->venueName().isNull());

    // A place needs city, country and id; missing any of them, or a null city, gives no place.
    const char* unattached[] = {
        R"({"city":"Oslo","country":"Norway","venue_name":"Opera"})",
        R"({"city":"Oslo","id":"8"})",
        R"({"country":"Norway","id":"8"})",
        R"({"city":null,"country":"Norway","id":"8"})",
    };
    for (const char* json : unattached) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(Place::placeFromJSON(parsedObject(json)));
    }
    // A JSON value that is not an object also gives no place.
    EXPECT_FALSE(Place::placeFromJSON(QJsonValue("Oslo")));
}

}

TEST(ModelHooks, AHookUsedBeforeItWasInstalledIsLoggedOnceAndAnswersItsDefault)
{
    // Static, so the capture-free lambda below, which must convert to a plain QtMessageHandler
    // function pointer, can still append to it.
    static QStringList warnings;
    warnings.clear();
    // Clears every hook, so both calls below fall back to their defaults.
    MivoSetModelHooks({});
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg)
            warnings.append(text);
    });
    // Three rounds of calls, yet each hook is expected to warn only once.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(MivoIsWIFI());
        EXPECT_EQ(MivoGetStartedCount(), 0);
    }
    MivoModelHooks hooks;
    hooks.isWIFI = [] { return true; };
    // Only isWIFI is installed, so startedCount is still unset, answers 0 again and warns again.
    MivoSetModelHooks(hooks);
    EXPECT_TRUE(MivoIsWIFI());
    EXPECT_EQ(MivoGetStartedCount(), 0);
    // Hooks and the previous handler are restored before the counts are checked, so later tests
    // start from no hooks and the usual handler.
    MivoSetModelHooks({});
    qInstallMessageHandler(previous);

    const auto count = [](const char* name) {
        // Counts the warnings that mention the given hook name.
        return std::count_if(warnings.begin(), warnings.end(), [name](const QString& m) { return m.contains(name); });
    };
    EXPECT_EQ(count("isWIFI"), 1);
    EXPECT_EQ(count("startedCount"), 2);   // once before the hooks were installed and once after
}
