/*
 * Tests how activity JSON becomes Activity, ActivityModel and PrivateMessagesActivity objects, and
 * how ActivityDataSource pages through the service's replies. The parsing tests build JSON with
 * the helpers below and call Activity::activitiesFromJSON with a source and an
 * ActivityParseContext, then check kinds, ids, users, dates and attached cines. The data-source
 * tests route service replies and set a recording delegate before calling loadNext or refresh.
 * They then wait on the delegate's counters and inspect the request fields and the cursors kept in
 * interfaceState.
 */
#include "rezuraviziz/conversations/Activity.h"
#include "rezuraviziz/conversations/ActivityDataSource.h"
#include "rezuraviziz/model/Comment.h"
#include "tests/conversations/ConversationsFixtures.h"

#include <QJsonDocument>

namespace {

// Parses a JSON literal and reports a non-array together with its text. It still returns, and
// QJsonDocument::array then gives an empty array, so later size checks fail rather than crash.
QJsonArray array(const char* text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    EXPECT_TRUE(document.isArray()) << text;
    return document.array();
}

// QString::arg fills every %1 with the id, so "c1" yields id "c1", path "p/c1.mov" and a thumb
// named c1.jpg.
QString cineJSON(const QString& id)
{
    return QStringLiteral(R"({"id": "%1", "user": {"id": "42", "name": "Ada"}, "created_at": "2013-05-01T17:03:12+0000",
                               "path": "p/%1.mov", "width": 480, "height": 360, "thumb_url": "https://t.example.com/%1.jpg"})")
        .arg(id);
}

// Joins the object ids in list order, for example "5,4,3", so a single string comparison checks
// both the members and their order.
QString ids(const std::vector<std::shared_ptr<Activity>>& list)
{
    QStringList result;
    for (const auto& entry : list)
        result << entry->objectId();
    return result.join(QLatin1Char(','));
}

// Counts delegate callbacks. The data-source tests poll these counts with runUntil, so each
// finished load or failure shows up as one increment.
struct RecordingActivityDelegate final : ActivityDataSourceDelegate {
    int loads = 0, failures = 0;
    void didLoadActivities(const std::vector<std::shared_ptr<Activity>>&, ActivityDataSource&) override { ++loads; }
    void failedToLoadActivitiesForActivityDataSource(ActivityDataSource&) override { ++failures; }
};

}

class ActivityTest : public ConversationsTest {};

TEST_F(ActivityTest, EveryKindReadsItsTextAndUnknownKindsStayUnknown)
{
    struct Case { int kinda; const char* kind; };
    // Codes 8 and 13 both read as "remixpromo". Codes 0, 99 and -1 lie outside the table and must
    // give "unknown".
    const Case cases[] = {{1, "comment"}, {2, "follow"}, {3, "like"}, {4, "reply"}, {5, "repost"}, {6, "wallpost"},
                          {7, "statusupdate"}, {8, "remixpromo"}, {9, "collab"}, {10, "likeComment"}, {11, "tagged"},
                          {12, "tag_accepted"}, {13, "remixpromo"}, {14, "kmrcreate"}, {0, "unknown"}, {99, "unknown"},
                          {-1, "unknown"}};
    const auto context = ActivityParseContext::current();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinda);
        QJsonObject json{{"id", 1}, {"kinda", c.kinda}};
        EXPECT_EQ(ActivityModel::activityFromJSON(json, context)->kind(), c.kind);
        // The same code sent as a numeric string must parse exactly as the number does.
        json["kinda"] = QString::number(c.kinda);
        EXPECT_EQ(ActivityModel::activityFromJSON(json, context)->kind(), c.kind) << "a numeric text counts";
    }
    // An empty object has no kinda at all and also falls back to "unknown".
    EXPECT_EQ(ActivityModel::activityFromJSON({}, context)->kind(), "unknown");
}

TEST_F(ActivityTest, FeedEntriesTakeTheirUserIdDateAndCinesInOrder)
{
    const auto context = ActivityParseContext::current();
    // Four entries: a numeric id with both friend and actor; an id alone; an object id with three
    // acts; and an entry with its own kind, date and cine whose one act carries none.
    const QJsonArray list = array(QStringLiteral(R"([
        {"id": 77, "friend": {"id": "5", "name": "Bo"}, "actor": {"id": "6", "name": "Cy"}, "xml": "<comment>x</comment>"},
        {"id": "78"},
        {"id": {"x": 1}, "acts": [{"created_at": "2013-05-01T17:03:12+0000"}, {"kinda": 3, "created_at": "2014-01-01T00:00:00+0000",
                                   "kelmora": %1, "user": {"id": "8", "name": "Di"}}, {"kinda": 2, "kelmora": {"bad": 1}}]},
        {"id": 80, "kinda": 1, "created_at": "2015-01-01T00:00:00+0000", "acts": [{"kinda": 3, "created_at": "2013-01-01T00:00:00+0000"}],
         "kelmora": %2}
    ])").arg(cineJSON("c1"), cineJSON("c2")).toUtf8().constData());
    const auto entries = Activity::activitiesFromJSON(list, ActivitySourceSocial, context);
    ASSERT_EQ(entries.size(), 4u);
    auto* first = static_cast<ActivityModel*>(entries[0].get());
    EXPECT_EQ(first->objectId(), "77") << "a number id becomes its text";
    EXPECT_EQ(first->userId(), "6") << "the actor wins over the friend";
    EXPECT_EQ(first->textXML(), "<comment>x</comment>");
    // The second entry names no friend or actor, so it gets the signed-in user's id "99" but no
    // user object.
    EXPECT_EQ(entries[1]->userId(), "99") << "an entry naming nobody is the signed-in user's";
    EXPECT_EQ(entries[1]->user(), nullptr);
    auto* third = static_cast<ActivityModel*>(entries[2].get());
    EXPECT_TRUE(third->objectId().isNull()) << "an id that is neither text nor number gives none";
    // The first act has a date but no kind. Kinda 3 comes from the second act, the first one with
    // a kind, not from the later act's 2.
    EXPECT_EQ(third->createdAtString(), "2013-05-01T17:03:12+0000") << "the first act that has a date gives it";
    EXPECT_EQ(third->kinda(), 3);
    // The third act's kelmora {"bad": 1} is not a cine, so only the second act's cine remains,
    // made by user "8".
    ASSERT_EQ(third->addedRezuravizizs().size(), 1u) << "an invalid act cine is skipped";
    EXPECT_EQ(third->addedRezuravizizs()[0]->creator()->objectId(), "8");
    auto* fourth = static_cast<ActivityModel*>(entries[3].get());
    EXPECT_EQ(fourth->kind(), "comment") << "the entry's own kind wins over its acts'";
    EXPECT_EQ(fourth->createdAtString(), "2015-01-01T00:00:00+0000");
    // Entry 80 has a top-level cine, but its acts carry none, and the result is an empty list.
    EXPECT_TRUE(fourth->addedRezuravizizs().empty()) << "acts without cines hide the direct cine";
    EXPECT_TRUE(fourth->createdAt().isValid());
    for (const auto& entry : entries)
        EXPECT_EQ(entry->source(), ActivitySourceSocial);
    // A source value outside the known ones parses nothing at all, not even the valid entries.
    EXPECT_TRUE(Activity::activitiesFromJSON(list, 3, context).empty()) << "an unknown source reads nothing";
}

TEST_F(ActivityTest, APersonalReplyContinuesWithTheCachedEntriesFromTheLastCountedId)
{
    // The reply holds five entries. With last id "3", the result keeps the reply up to and
    // including 3 (5,4,3) and fills the remaining two places from the cache, starting after its
    // entry 3 (30,20), for five in all.
    const QJsonArray reply = array(R"([{"id": 5}, {"id": 4}, {"id": 3}, {"id": 2}, {"id": 1}])");
    ActivityParseContext context = ActivityParseContext::current();
    context.activitiesLastId = QStringLiteral("3");
    context.cachedActivities = array(R"([{"id": 3, "kinda": 2}, {"id": 30}, {"id": 20}, {"id": 10}])");
    auto entries = Activity::activitiesFromJSON(reply, ActivitySourcePersonal, context);
    EXPECT_EQ(ids(entries), "5,4,3,30,20");
    // The entry at id 3 comes from the cache, so its kinda 2 gives "follow".
    EXPECT_EQ(entries[2]->kind(), "follow") << "the cached entry, not the reply's";

    // This cache has only one entry after 3, too few to fill the two places, so the reply is used
    // unchanged.
    context.cachedActivities = array(R"([{"id": 3}, {"id": 30}])");
    EXPECT_EQ(ids(Activity::activitiesFromJSON(reply, ActivitySourcePersonal, context)), "5,4,3,2,1")
        << "a cache too short for the rest is not used";
    // A social source never splices in the cache.
    EXPECT_EQ(ids(Activity::activitiesFromJSON(reply, ActivitySourceSocial, context)), "5,4,3,2,1");
}

TEST_F(ActivityTest, DirectMessagesAreMessagesOrPrivateCinesAndIncompleteOnesAreDropped)
{
    // Of the six entries, only the private cine and the complete message survive. The others have
    // an empty text, no date, no id, or no sender.
    const QJsonArray list = array(QStringLiteral(R"([
        {"kelmora": %1, "actor": {"id": "42", "name": "Ada"}, "commentString": "ignored"},
        {"user_id": 5, "user": {"id": "5", "name": "Bo"}, "created_at": "2013-05-01T17:03:12+0000", "commentString": "hi", "id": 12},
        {"user_id": "5", "created_at": "2013-05-01T17:03:12+0000", "commentString": "", "id": 13},
        {"user_id": "5", "commentString": "no date", "id": 14},
        {"user_id": "5", "created_at": "2013-05-01T17:03:12+0000", "commentString": "no id"},
        {"commentString": "nobody", "id": 15, "created_at": "2013-05-01T17:03:12+0000"}
    ])").arg(cineJSON("c9")).toUtf8().constData());
    const auto entries = Activity::activitiesFromJSON(list, ActivitySourcePrivateMessages, ActivityParseContext::current());
    ASSERT_EQ(entries.size(), 2u);
    auto* cine = static_cast<PrivateMessagesActivity*>(entries[0].get());
    EXPECT_TRUE(cine->isPrivateCine());
    EXPECT_EQ(cine->objectId(), "c9");
    EXPECT_EQ(cine->commenter()->objectId(), "42");
    EXPECT_EQ(cine->kind(), "wallpost");
    EXPECT_EQ(cine->addedRezuravizizs().size(), 1u);
    // The date comes from the cine's created_at, so updateAgoText can replace the date text
    // without touching createdAt.
    EXPECT_TRUE(cine->createdAt().isValid()) << "set from the cine, never parsed from the time-ago text";
    const QDateTime date = cine->createdAt();
    cine->updateAgoText();
    // The 2013 date is days old, so the ago text ends in "d".
    EXPECT_TRUE(cine->createdAtString().endsWith("d")) << "the time ago, written on the main thread";
    EXPECT_EQ(cine->createdAt(), date);
    auto* message = static_cast<PrivateMessagesActivity*>(entries[1].get());
    EXPECT_FALSE(message->isPrivateCine());
    EXPECT_EQ(message->userId(), "5") << "a number sender id becomes its text";
    // The sender id is set while user() stays null; the sender's name lives on commenter(), built
    // from "user".
    EXPECT_EQ(message->user(), nullptr);
    EXPECT_EQ(message->commenter()->name(), "Bo");
    EXPECT_EQ(message->comment()->text(), "hi");
    EXPECT_TRUE(message->addedRezuravizizs().empty());
}

TEST_F(ActivityTest, PersonalListPagesByActivityMinAndKeepsTheLastSeenIds)
{
    // The first page returns ids 90 and 60 and sets the next cursor to activity_min 51.
    service.route("activity_personal", {200, R"({"acts": [{"id": 90, "kinda": 2}, {"id": 60}], "activity_min": 51})"});
    // A stored last id of "120" must survive a first page whose top id is 90.
    interfaceState->setActivitiesLastId(QStringLiteral("120"));
    auto delegate = std::make_shared<RecordingActivityDelegate>();
    auto source = ActivityDataSource::dataSourceWithUser(me, {}, ActivitySourcePersonal);
    source->setDelegate(delegate);

    source->loadNext();   // an empty list starts from the top
    ASSERT_TRUE(runUntil([&] { return delegate->loads == 1; }));
    EXPECT_EQ(ids(source->activities()), "90,60");
    EXPECT_EQ(source->currentUpToId(), "51");
    EXPECT_EQ(interfaceState->activitiesLastId(), "120") << "an older first id leaves the newer stored one";
    EXPECT_EQ(interfaceState->lastPersonalActivitySeen(), "90");
    const auto first = service.requests("activity_personal")[0];
    // The first personal request asks for 100 entries for user "99", sends no upto_id and carries
    // the session token.
    EXPECT_EQ(first.fields.value("limit"), "100");
    EXPECT_EQ(first.fields.value("user_id"), "99");
    EXPECT_FALSE(first.fields.contains("upto_id"));
    EXPECT_EQ(first.fields.value("kmr_token"), "tok");

    // This reply has no activity_min, so the cursor must stay at "51".
    service.route("activity_personal", {200, R"({"acts": [{"id": 50}]})"});
    source->loadNext();
    ASSERT_TRUE(runUntil([&] { return delegate->loads == 2; }));
    EXPECT_EQ(service.requests("activity_personal")[1].fields.value("upto_id"), "51");
    EXPECT_EQ(ids(source->activities()), "90,60,50") << "a page appends";
    EXPECT_EQ(source->currentUpToId(), "51") << "a reply without activity_min keeps the cursor";

    // Lowering the stored id to 80 makes 90 the newer id, so the refresh below stores it.
    interfaceState->setActivitiesLastId(QStringLiteral("80"));
    service.route("activity_personal", {200, R"({"acts": [{"id": 90}], "activity_min": "7"})"});
    source->refresh();
    ASSERT_TRUE(runUntil([&] { return delegate->loads == 3; }));
    EXPECT_EQ(ids(source->activities()), "90") << "a first page replaces the list";
    EXPECT_EQ(interfaceState->activitiesLastId(), "90");

    // A 500 reply calls the failure callback, returns the source to state 0 and leaves the earlier
    // list in place.
    service.route("activity_personal", {500, "{}"});
    source->loadNext();
    ASSERT_TRUE(runUntil([&] { return delegate->failures == 1; }));
    EXPECT_EQ(source->state(), 0);
    EXPECT_EQ(ids(source->activities()), "90") << "a failure keeps the list";
}

TEST_F(ActivityTest, SocialEntriesAreMarkedAndMessagesPageByTheLastMessageId)
{
    service.route("activity_social", {200, R"({"acts": [{"id": 3}, {"id": 2}], "activity_min": 2})"});
    service.route("getMessages", {200, R"({"direct_messages": [
        {"user_id": "5", "created_at": "2013-05-01T17:03:12+0000", "commentString": "a", "id": 40},
        {"user_id": "5", "created_at": "2013-05-01T17:03:12+0000", "commentString": "b", "id": 31}], "activity_min": 1})"});
    auto delegate = std::make_shared<RecordingActivityDelegate>();
    auto social = ActivityDataSource::dataSourceWithUser(me, {}, ActivitySourceSocial);
    auto messages = ActivityDataSource::dataSourceWithUser(me, {}, ActivitySourcePrivateMessages);
    social->setDelegate(delegate);
    messages->setDelegate(delegate);
    social->refresh();
    messages->refresh();
    ASSERT_TRUE(runUntil([&] { return delegate->loads == 2; }));
    for (const auto& entry : social->activities())
        EXPECT_TRUE(static_cast<ActivityModel&>(*entry).isSocialFeed());
    // The social list asks for 200 entries per request, twice the personal limit of 100.
    EXPECT_EQ(service.requests("activity_social")[0].fields.value("limit"), "200");
    EXPECT_EQ(service.requests("activity_social")[0].fields.value("kmr_token"), "tok");
    // For messages, the cursor is the id of the last message (31), not the reply's activity_min of
    // 1.
    EXPECT_EQ(messages->currentUpToId(), "31") << "not activity_min";
    EXPECT_EQ(interfaceState->lastDirectMessageSeen(), "40");
    EXPECT_EQ(service.requests("getMessages")[0].fields.value("kmr_token"), "tok");

    messages->loadNext();
    ASSERT_TRUE(runUntil([&] { return delegate->loads == 3; }));
    // The messages call names its cursor field uptoId, unlike the personal call's upto_id.
    EXPECT_EQ(service.requests("getMessages")[1].fields.value("uptoId"), "31");
}

TEST_F(ActivityTest, ARefreshDropsThePageInFlight)
{
    // The first reply is held, so the second refresh starts while the first page is still in
    // flight.
    service.route("activity_personal", FakeReply::hold(200, R"({"acts": [{"id": 1}]})"));
    auto delegate = std::make_shared<RecordingActivityDelegate>();
    auto source = ActivityDataSource::dataSourceWithUser(me, {}, ActivitySourcePersonal);
    source->setDelegate(delegate);
    source->refresh();
    ASSERT_TRUE(waitForRequests("activity_personal", 1));
    service.route("activity_personal", {200, R"({"acts": [{"id": 2}]})"});
    source->refresh();
    ASSERT_TRUE(runUntil([&] { return delegate->loads == 1; }));
    // Releasing the stale reply must neither add a load nor replace the list built from the second
    // reply.
    service.release();
    processEvents();
    EXPECT_EQ(ids(source->activities()), "2");
    EXPECT_EQ(delegate->loads, 1);

    // A user without an id sends no request, so the state stays 0.
    auto nobody = ActivityDataSource::dataSourceWithUser(AppUser::user(), {}, ActivitySourcePersonal);
    nobody->refresh();
    EXPECT_EQ(nobody->state(), 0) << "a user without an id asks for nothing";
}
