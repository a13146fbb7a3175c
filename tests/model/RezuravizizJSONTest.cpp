/*
 * Checks how cines are read from the service's JSON: which records yield a cine at all, how
 * fields, nested users, comments, places, short-cine parts and reposts are taken over, and which
 * movie addresses and cache paths follow from the server path. Most tests start from the one feed
 * record and change keys through feedCineWith, so each expectation is a difference from that
 * record. The fixture holds a service address setting for each test. setOwnCines installs the
 * model hooks that parsing consults for Wi-Fi and for whether a cine counts as the app's own. The
 * last test parses on a worker thread with a context taken on the main thread.
 */
#include "rezuraviziz/model/Rezuraviziz.h"

#include "platform/base/Dispatch.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Place.h"
#include "tests/model/ModelFixtures.h"
#include "tests/model/QtPrinters.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <atomic>
#include <thread>

namespace {

// One complete feed record. Among its keys are a rect_y sent as text, a numeric tline and two
// recent likers of which only one has an id. Its path under public/uploads is the source of every
// movie, 3G, gif and cache path the tests expect.
const char* const feedCine = R"({
    "id": 151408758, "user": {"id": "42", "name": "Ada"}, "created_at": "2013-05-01T17:03:12+0000",
    "like_count": 3, "repost_count": 2, "is_liked": true, "is_reposted": false,
    "displayRotation": 90, "name": "Sea #sun", "name_xml": "<comment>Sea #sun</comment>", "desc": "waves",
    "path": "public/uploads/151408758.mov", "width": 360, "height": 480, "thumb_url": "https://files.example.com/t.jpg",
    "private_cine": true, "comment_count": 12,
    "comments": [{"user": {"id": "5", "name": "Bo"}, "id": 1, "created_at": "2013-05-01T17:04:00+0000", "commentString": "#wow"}],
    "location": {"city": "Oslo", "country": "Norway", "latitude": 59.9, "longitude": 10.7, "id": 3,
                 "venue_name": "Pier", "venue_id": "v9"},
    "rect_x": 10, "rect_y": "20", "rect_width": 100.5, "rect_height": 50,
    "third_party_app_id": "app-1", "third_party_app_name": "Other", "tline": 1367428992,
    "recent_likers": [{"id": "6", "name": "Cy"}, {"name": "no id"}]
})";

class RezuravizizJSONTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // The movie, 3G and gif addresses expected below are built on this service address, so it
        // must be set before any cine is parsed.
        serviceUrl.emplace("serviceUrl", "https://svc.example.com");
    }
    void TearDown() override
    {
        // The setting is dropped before the base fixture's teardown, the reverse of the order in
        // SetUp.
        serviceUrl.reset();
        ModelTest::TearDown();
    }

    // isOwnCine compares object addresses, so only the exact objects passed count as own. A second
    // cine parsed from the same record is not own, even with the same id. The pointers are only
    // compared, never dereferenced.
    static void setOwnCines(std::vector<const Rezuraviziz*> own, bool wifi = false)
    {
        MivoModelHooks hooks;
        hooks.isWIFI = [wifi] { return wifi; };
        hooks.isOwnCine = [own](const Rezuraviziz& cine) { return std::count(own.begin(), own.end(), &cine) > 0; };
        MivoSetModelHooks(std::move(hooks));
    }

    std::optional<ScopedSetting> serviceUrl;
};

// The feed cine with its keys changed: a null value removes the key.
QJsonObject feedCineWith(const QJsonObject& changes)
{
    // A null value in changes means remove the key, so this helper cannot send an explicit JSON
    // null. CountsJSONNullAsAbsent inserts nulls directly for that.
    QJsonObject json = parseObject(feedCine);
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isNull())
            json.remove(it.key());
        else
            json.insert(it.key(), it.value());
    }
    return json;
}

}

TEST_F(RezuravizizJSONTest, ReadsAFeedCine)
{
    // With no own cines the parsed cine is Synced, and with Wi-Fi on it should download high
    // quality.
    setOwnCines({}, true);
    const auto cine = Rezuraviziz::rezuravizizFromJSON(parseObject(feedCine));
    ASSERT_TRUE(cine);
    EXPECT_EQ(cine->objectId(), "151408758");
    EXPECT_EQ(cine->creator()->name(), "Ada");
    EXPECT_EQ(cine->syncState(), RezuravizizSyncState::Synced);
    EXPECT_EQ(cine->likes(), 3);
    EXPECT_EQ(cine->reposts(), 2);
    EXPECT_TRUE(cine->isLiked());
    EXPECT_FALSE(cine->isReposted());
    EXPECT_EQ(cine->createdAt(), QDateTime(QDate(2013, 5, 1), QTime(17, 3, 12), Qt::UTC));
    EXPECT_EQ(cine->movieRotationDegrees(), 90);
    EXPECT_EQ(cine->name(), "Sea #sun");
    EXPECT_EQ(cine->nameXML(), "<comment>Sea #sun</comment>");
    EXPECT_EQ(cine->description(), "waves");
    // displayRotation 90 with width 360 and height 480 is stored as 480 by 360, the larger side as
    // width.
    EXPECT_EQ(cine->movieResolution(), QSizeF(480, 360));
    EXPECT_EQ(cine->thumbUrl(), "https://files.example.com/t.jpg");
    EXPECT_EQ(cine->remotePath(), "public/uploads/151408758.mov");
    // The leading public segment of path is dropped and the rest is put on the service address.
    // The 3G address swaps .mov for .mp4 and the gif address swaps it for .gif.
    EXPECT_EQ(cine->finalMovieURL(), QUrl("https://svc.example.com/uploads/151408758.mov"));
    EXPECT_EQ(cine->finalMovieURL3G(), QUrl("https://svc.example.com/uploads/151408758.mp4"));
    EXPECT_EQ(cine->gifHtmlPath(), "https://svc.example.com/uploads/151408758.gif");
    EXPECT_TRUE(cine->shouldDownloadHighQuality());
    EXPECT_TRUE(cine->isPrivateCine());
    ASSERT_EQ(cine->comments().size(), 1u);
    EXPECT_EQ(cine->comments()[0]->text(), "#wow");
    // Only the comment's tag is gathered; the #sun in the name is not a tag here.
    EXPECT_EQ(cine->allTags(), QStringList {"#wow"});
    // comment_count 12 is kept even though the record carries only one comment.
    EXPECT_EQ(cine->commentsCount(), 12);
    ASSERT_TRUE(cine->place());
    EXPECT_EQ(cine->place()->city(), "Oslo");
    EXPECT_EQ(cine->place()->venueId(), "v9");
    // rect_y arrives as the text "20" and is still read as a number.
    EXPECT_EQ(cine->maskRegion(), QRectF(10, 20, 100.5, 50));
    EXPECT_EQ(cine->thirdPartyAppId(), "app-1");
    EXPECT_EQ(cine->thirdPartyAppName(), "Other");
    // The numeric tline is kept as text.
    EXPECT_EQ(cine->tline(), "1367428992");
    // The liker without an id is dropped, leaving one of the two.
    ASSERT_EQ(cine->likersUserObjects().size(), 1u);
    EXPECT_EQ(cine->likersUserObjects()[0]->name(), "Cy");
    // The cache name is the remote path with its slashes and dot turned into underscores, then a
    // hyphen and 16 lowercase hex digits, under the cine cache directory.
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(MivoGetCineCacheDirectory()) + "/public_uploads_151408758_mov-[0-9a-f]{16}.mov$")
                    .match(cine->finalMovieCachedHQ()).hasMatch()) << cine->finalMovieCachedHQ().toStdString();
    // The low-quality path is the high-quality one with its .mov cut off and LQ.mov appended.
    EXPECT_EQ(cine->finalMovieCachedLQ(), cine->finalMovieCachedHQ().chopped(4) + "LQ.mov");
}

TEST_F(RezuravizizJSONTest, YieldsOnlyValidCines)
{
    const auto current = makeUser("99", "Me");
    // The current user's id 99 is what the first case's user_id must match.
    setCurrentUser(current);
    struct Case {
        const char* name;
        QJsonObject changes;
        bool made;
    };
    const Case cases[] = {
        {"user_id without user", {{"user", QJsonValue::Null}, {"user_id", 99}}, true},
        {"neither user nor user_id", {{"user", QJsonValue::Null}}, false},
        {"user without id", {{"user", QJsonObject {{"name", "x"}}}}, false},
        {"no created_at", {{"created_at", QJsonValue::Null}}, false},
        {"no id", {{"id", QJsonValue::Null}}, false},
        {"no path but a url", {{"path", QJsonValue::Null}, {"url", "public/uploads/8.mov"}}, true},
        {"neither path nor url", {{"path", QJsonValue::Null}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes one key of the valid record, so a false here pins the rejection on
        // that key alone.
        EXPECT_EQ(Rezuraviziz::rezuravizizFromJSON(feedCineWith(c.changes)) != nullptr, c.made);
    }
    // A user_id matching the current user takes the current user object itself as creator.
    EXPECT_EQ(Rezuraviziz::rezuravizizFromJSON(feedCineWith(cases[0].changes))->creator(), current);
    EXPECT_FALSE(Rezuraviziz::rezuravizizFromJSON(QJsonValue("not an object")));

    const QJsonObject valid = parseObject(feedCine);
    // Of the four entries, the number and the record without created_at are skipped. The valid
    // record appears twice and both copies are kept, giving 2.
    const auto cines = Rezuraviziz::cinemagraphsFromJSONList(QJsonArray {valid, 5, feedCineWith({{"created_at", QJsonValue::Null}}), valid});
    EXPECT_EQ(cines.size(), 2u);
    // A single object where a list is expected yields nothing rather than one cine.
    EXPECT_TRUE(Rezuraviziz::cinemagraphsFromJSONList(valid).empty());

    // A separate creator object (the actor of a direct message) takes the place of "user".
    const auto fromActor = Rezuraviziz::rezuravizizFromJSON(feedCineWith({{"user", QJsonValue::Null}}),
                                                            QJsonObject {{"id", "7"}, {"name", "Actor"}});
    ASSERT_TRUE(fromActor);
    EXPECT_EQ(fromActor->creator()->name(), "Actor");
}

TEST_F(RezuravizizJSONTest, DerivesTheMovieAddressesFromTheServerPath)
{
    // When both path and url are present, path wins and url is ignored.
    const auto cine = Rezuraviziz::rezuravizizFromJSON(feedCineWith({{"path", "public/uploads/7.mov"}, {"url", "public/x/9.mov"}}));
    ASSERT_TRUE(cine);
    EXPECT_EQ(cine->remotePath(), "public/uploads/7.mov");
    EXPECT_EQ(cine->finalMovieURL().toString(), "https://svc.example.com/uploads/7.mov");
    EXPECT_EQ(cine->finalMovieURL3G().toString(), "https://svc.example.com/uploads/7.mp4");
    EXPECT_EQ(cine->gifHtmlPath(), "https://svc.example.com/uploads/7.gif");
}

TEST_F(RezuravizizJSONTest, TheDemonstrationCineHasTheAddressesTheServiceWouldGiveIt)
{
    setOwnCines({}, true);
    const auto demo = Rezuraviziz::dummieForCineMessage();
    ASSERT_TRUE(demo);
    // The demonstration cine carries the feed record's id and path. Its rotation is 0 and its
    // resolution 360 by 480, unlike the parsed record's 90 and 480 by 360.
    EXPECT_EQ(demo->objectId(), "151408758");
    EXPECT_EQ(demo->movieRotationDegrees(), 0);
    EXPECT_EQ(demo->movieResolution(), QSizeF(360, 480));
    EXPECT_EQ(demo->remotePath(), "public/uploads/151408758.mov");
    EXPECT_TRUE(demo->shouldDownloadHighQuality());
    // The same addresses as the service's own record of that cine gives.
    const auto read = Rezuraviziz::rezuravizizFromJSON(feedCineWith({{"thumb_url", QJsonValue::Null}}));
    ASSERT_TRUE(read);
    EXPECT_EQ(demo->finalMovieURL(), read->finalMovieURL());
    EXPECT_EQ(demo->finalMovieURL3G(), read->finalMovieURL3G());
    EXPECT_EQ(demo->gifHtmlPath(), read->gifHtmlPath());
    EXPECT_EQ(demo->thumbUrl(), read->thumbUrl());
    // Two separate objects get the same cache path, so the hex suffix depends only on the remote
    // path, not on the object.
    EXPECT_EQ(demo->finalMovieCachedHQ(), read->finalMovieCachedHQ());
    EXPECT_EQ(demo->gifHtmlPath(), "https://svc.example.com/uploads/151408758.gif");
}

TEST_F(RezuravizizJSONTest, StoresTheLargerSideOfATurnedMovieAsItsWidth)
{
    struct Case {
        QJsonValue rotation;
        QJsonValue width;
        QJsonValue height;
        QSizeF resolution;
    };
    // ±90 store the larger side as width; 0 and 180 keep width and height as sent. When width is
    // text, neither is read and the default 480 by 360 stays.
    const Case cases[] = {
        {90, 360, 480, {480, 360}},
        {0, 360, 480, {360, 480}},
        {-90, 480, 360, {480, 360}},
        {180, 360, 480, {360, 480}},
        {90, "360", 480, {480, 360}},   // not both numbers: the default stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation.toInt());
        const auto cine = Rezuraviziz::rezuravizizFromJSON(
            feedCineWith({{"displayRotation", c.rotation}, {"width", c.width}, {"height", c.height}}));
        ASSERT_TRUE(cine);
        EXPECT_EQ(cine->movieResolution(), c.resolution);
    }
}

TEST_F(RezuravizizJSONTest, ReadsShortCinesAndReposts)
{
    // A valid part with its own id, path, thumbnail and rotation, used both as a short-cine part
    // and as a repost's original.
    const QJsonObject part = feedCineWith({{"id", 501},
                                           {"path", "public/uploads/501.mov"},
                                           {"thumb_url", "https://files.example.com/501.jpg"},
                                           {"displayRotation", 180}});
    // The first part lacks created_at and is skipped. The second part supplies path, thumbnail and
    // rotation, while the id stays the outer record's.
    const auto shortCine = Rezuraviziz::rezuravizizFromJSON(feedCineWith(
        {{"cine_type", "short"}, {"short_cines", QJsonArray {feedCineWith({{"created_at", QJsonValue::Null}}), part}}}));
    ASSERT_TRUE(shortCine);
    EXPECT_EQ(shortCine->objectId(), "151408758");
    EXPECT_EQ(shortCine->remotePath(), "public/uploads/501.mov");
    EXPECT_EQ(shortCine->finalMovieURL().toString(), "https://svc.example.com/uploads/501.mov");
    EXPECT_EQ(shortCine->thumbUrl(), "https://files.example.com/501.jpg");
    EXPECT_EQ(shortCine->movieRotationDegrees(), 180);

    // With no valid part the outer record's path and rotation remain.
    const auto withoutParts = Rezuraviziz::rezuravizizFromJSON(
        feedCineWith({{"cine_type", "short"}, {"short_cines", QJsonArray {feedCineWith({{"created_at", QJsonValue::Null}})}}}));
    ASSERT_TRUE(withoutParts);
    EXPECT_EQ(withoutParts->remotePath(), "public/uploads/151408758.mov");
    EXPECT_EQ(withoutParts->movieRotationDegrees(), 90);

    // original_context is parsed as a cine of its own and held by the repost.
    const auto repost = Rezuraviziz::rezuravizizFromJSON(feedCineWith({{"id", 900}, {"original_context", part}}));
    ASSERT_TRUE(repost && repost->originalRezuravizizContext());
    EXPECT_EQ(repost->originalRezuravizizContext()->objectId(), "501");
    // An invalid original leaves the repost without one, but the repost itself is still made.
    const auto brokenRepost = Rezuraviziz::rezuravizizFromJSON(
        feedCineWith({{"original_context", feedCineWith({{"created_at", QJsonValue::Null}})}}));
    ASSERT_TRUE(brokenRepost);
    EXPECT_FALSE(brokenRepost->originalRezuravizizContext());
}

TEST_F(RezuravizizJSONTest, MovesTheFirstCineTagIntoTheMarkup)
{
    // A cine tag trailing the closing comment tag is moved inside it, just before the close.
    const auto cine = Rezuraviziz::rezuravizizFromJSON(feedCineWith({{"name_xml", "<comment>Hi</comment> #firstcine"}}));
    ASSERT_TRUE(cine);
    EXPECT_EQ(cine->nameXML(), "<comment>Hi #firstcine</comment>");
}

TEST_F(RezuravizizJSONTest, RefreshesAHeldCine)
{
    auto own = Rezuraviziz::rezuravizizFromJSON(parseObject(feedCine));
    auto other = Rezuraviziz::rezuravizizFromJSON(parseObject(feedCine));
    ASSERT_TRUE(own && other);
    // Both start Uploaded; only the hook's own check tells them apart when refreshed.
    own->setSyncState(RezuravizizSyncState::Uploaded);
    other->setSyncState(RezuravizizSyncState::Uploaded);
    setOwnCines({own.get()});
    const auto firstLikers = own->likersUserObjects();
    const auto place = own->place();

    // The refresh drops most optional keys, sets like_count above 10, sends a location without an
    // id and changes the path, so each rule of fromJSON is seen in one pass.
    const QJsonObject refresh = feedCineWith({{"name", QJsonValue::Null},
                                              {"desc", QJsonValue::Null},
                                              {"is_liked", QJsonValue::Null},
                                              {"third_party_app_id", QJsonValue::Null},
                                              {"like_count", 11},
                                              {"comment_count", QJsonValue::Null},
                                              {"comments", QJsonValue::Null},
                                              {"recent_likers", QJsonValue::Null},
                                              {"location", QJsonObject {{"city", "Bergen"}, {"country", "Norway"}}},
                                              {"thumb_url", QJsonValue::Null},
                                              {"path", "public/uploads/8.mov"}});
    own->fromJSON(refresh);
    other->fromJSON(refresh);
    // An own cine keeps its Uploaded state; any other cine becomes Synced.
    EXPECT_EQ(own->syncState(), RezuravizizSyncState::Uploaded);
    EXPECT_EQ(other->syncState(), RezuravizizSyncState::Synced);

    EXPECT_TRUE(own->name().isNull());                 // cleared when absent
    EXPECT_FALSE(own->hasCaption());
    EXPECT_TRUE(own->description().isNull());
    EXPECT_TRUE(own->thirdPartyAppId().isNull());
    EXPECT_TRUE(own->isLiked());                       // read only when present
    EXPECT_TRUE(own->comments().empty());
    EXPECT_EQ(own->commentsCount(), 12);               // the count stays
    EXPECT_EQ(own->likersUserObjects(), firstLikers);  // more than 10 likes keep the likers
    EXPECT_EQ(own->place(), place);                    // a location without an id changes nothing
    EXPECT_EQ(own->thumbUrl(), "https://svc.example.com/images/default_cine_thumb.png");   // the default still, on the service
    // The new path gives a new cache path built from it.
    EXPECT_TRUE(own->finalMovieCachedHQ().startsWith(MivoGetCineCacheDirectory() + "/public_uploads_8_mov-"));

    // At exactly 10 likes with recent_likers absent the likers are emptied, so the list is kept
    // only when like_count exceeds 10.
    own->fromJSON(feedCineWith({{"like_count", 10}, {"recent_likers", QJsonValue::Null}}));
    EXPECT_TRUE(own->likersUserObjects().empty());

    // An object without an id or a creator leaves the cine exactly as it was.
    own->fromJSON(feedCineWith({{"id", QJsonValue::Null}, {"name", "changed"}}));
    // Neither the record without an id nor the one without a creator has changed anything, so the
    // name set by the earlier full record remains.
    own->fromJSON(feedCineWith({{"user", QJsonValue::Null}, {"name", "changed"}}));
    EXPECT_EQ(own->name(), "Sea #sun");
}

TEST_F(RezuravizizJSONTest, CountsJSONNullAsAbsent)
{
    // Nulls are inserted directly here; feedCineWith would remove these keys instead.
    QJsonObject json = parseObject(feedCine);
    json.insert("is_liked", QJsonValue::Null);
    json.insert("desc", QJsonValue::Null);
    json.insert("displayRotation", QJsonValue::Null);
    json.insert("location", QJsonValue::Null);
    json.insert("rect_x", QJsonValue::Null);
    // A fresh cine is filled through fromJSON, so each value not read stays at its default.
    Rezuraviziz cine;
    cine.setIsLiked(true);
    cine.setDescription("kept?");
    cine.fromJSON(json);
    EXPECT_TRUE(cine.isLiked());
    EXPECT_TRUE(cine.description().isNull());
    // A null rotation leaves the default -1. A null rect_x leaves the mask unread, so it reads as
    // the whole movie.
    EXPECT_EQ(cine.movieRotationDegrees(), -1);
    EXPECT_FALSE(cine.place());
    EXPECT_EQ(cine.maskRegion(), QRectF(QPointF(0, 0), cine.movieResolution()));
}

TEST(PlaceJSON, ReadsCoordinatesSentAsNumbersOrAsText)
{
    struct Case { const char* name; QJsonValue latitude; QJsonValue longitude; double lat; double lon; };
    const Case cases[] = {
        {"numbers", 59.9, -10.75, 59.9, -10.75},
        {"texts as the app writes them", "59.900000", "-10.750000", 59.9, -10.75},
        {"unreadable text", "north", "", 0, 0},
        {"absent", QJsonValue::Null, QJsonValue::Undefined, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject json{{"city", "Oslo"}, {"country", "Norway"}, {"id", 3}, {"latitude", c.latitude}};
        // Undefined means leave longitude out. Null is inserted as an explicit JSON null, and both
        // read as 0.
        if (!c.longitude.isUndefined())
            json.insert("longitude", c.longitude);
        const auto place = Place::placeFromJSON(json);
        ASSERT_TRUE(place);
        EXPECT_DOUBLE_EQ(place->latitude(), c.lat);
        EXPECT_DOUBLE_EQ(place->longitude(), c.lon);
    }
    // What the app writes reads back the same.
    Place written;
    written.setCity("Oslo");
    written.setCountry("Norway");
    written.setLatitude(59.913868);
    written.setLongitude(10.752245);
    // Coordinates written by locationJSONString are read back through placeFromJSON.
    QJsonObject sent = MivoDecodeJSONData(Place::locationJSONString(&written).toUtf8()).toObject();
    // An id is inserted, as every other placeFromJSON input in this test has one.
    sent.insert("id", "3");
    const auto read = Place::placeFromJSON(sent);
    ASSERT_TRUE(read);
    // Six decimal places survive the round trip, matching the six-place texts in the second case.
    EXPECT_DOUBLE_EQ(read->latitude(), 59.913868);
    EXPECT_DOUBLE_EQ(read->longitude(), 10.752245);
}

TEST_F(RezuravizizJSONTest, ABackgroundParseUsesTheUserTakenBeforehand)
{
    const auto current = makeUser("99", "Me");
    std::atomic<int> offMainLookUps = 0;
    MivoAppAccessors accessors;
    // The accessor counts every call made off the main thread, so any lookup during the worker's
    // parse shows up.
    accessors.currentUser = [current, &offMainLookUps] {
        if (!base::isMainThread())
            ++offMainLookUps;
        return current;
    };
    MivoSetAppAccessors(std::move(accessors));

    // The context is taken on the main thread, where the current user can be looked up.
    const CineJSONContext context = CineJSONContext::current();
    const QJsonArray page{feedCineWith({{"user", QJsonValue::Null}, {"user_id", 99}}), parseObject(feedCine)};
    std::vector<std::shared_ptr<Rezuraviziz>> cines;
    // The worker writes cines by reference, and join comes before any read, so the vector is never
    // shared while written.
    std::thread worker([&] { cines = Rezuraviziz::cinemagraphsFromJSONList(context, page); });
    worker.join();
    EXPECT_EQ(offMainLookUps.load(), 0);
    ASSERT_EQ(cines.size(), 2u);
    // The first record has only user_id 99, so its creator comes from the context's user, with no
    // lookup off the main thread.
    EXPECT_EQ(cines[0]->creator(), current);
    EXPECT_EQ(cines[1]->creator()->name(), "Ada");
}
