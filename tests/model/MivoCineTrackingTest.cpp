/*
 * Checks the map MivoGetTrackingPropertiesForCine builds for a cine, with the view-state hook
 * fixed so that the "feed" entry is known.
 */
#include "rezuraviziz/model/MivoCineTracking.h"

#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "tests/model/ModelFixtures.h"

namespace {

class MivoCineTrackingTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        MivoModelHooks hooks;
        hooks.viewStateAsString = [] { return QStringLiteral("friends"); };
        MivoSetModelHooks(std::move(hooks));
    }
};

}

TEST_F(MivoCineTrackingTest, DescribesACine)
{
    // A null cine gives the feed alone.
    EXPECT_EQ(MivoGetTrackingPropertiesForCine(nullptr), (QVariantMap {{"feed", "friends"}}));

    setCurrentUser(makeUser("99", "Me"));
    Rezuraviziz cine;
    // The creator has the current user's id but another name, and isCreation comes out true, so
    // the ids are what is compared.
    cine.setCreator(makeUser("99", "Me too"));
    cine.setIsPrivateCine(true);
    auto place = std::make_shared<Place>();
    cine.setPlace(place);
    // One network flag on is enough to make sharingOnSomeNetwork true; the place has no venue id
    // yet, so the cine counts as geolocated without a place.
    cine.sharingOptions()->setSharingOnSinaWeibo(true);
    EXPECT_EQ(MivoGetTrackingPropertiesForCine(&cine),
              (QVariantMap {{"feed", "friends"}, {"sharingOnFacebook", false}, {"sharingOnTwitter", false},
                            {"sharingOnTumblr", false}, {"sharingOnSinaWeibo", true}, {"sharingOnSomeNetwork", true},
                            {"isCreation", true}, {"isPrivateCine", true}, {"isGeoLocated", true}, {"hasPlace", false}}));

    // A venue id is what turns hasPlace on; with every network flag off, sharingOnSomeNetwork goes
    // false.
    place->setVenueId("v1");
    cine.sharingOptions()->setSharingOnSinaWeibo(false);
    const QVariantMap withVenue = MivoGetTrackingPropertiesForCine(&cine);
    EXPECT_TRUE(withVenue.value("hasPlace").toBool());
    EXPECT_FALSE(withVenue.value("sharingOnSomeNetwork").toBool());

    // Two missing ids are not the same creator.
    setCurrentUser(AppUser::user());
    cine.setCreator(AppUser::user());
    EXPECT_FALSE(MivoGetTrackingPropertiesForCine(&cine).value("isCreation").toBool());
}
