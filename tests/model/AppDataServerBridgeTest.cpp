/*
 * Tests AppDataServerBridge against FakeService. The fixture points the "serviceUrl" setting at
 * the fake service and installs a RecordingDelegate. At teardown it cancels the bridge's calls,
 * releases held replies and drains the reported unknown answers. The tests cover form and file
 * encoding, auth fields, scheme choice, time-outs, which replies count as success, callback
 * naming, cancellation, concurrency, upload progress, bridge lifetime and log contents. Each test
 * sends calls through perform or asyncPerformRequest and then runs the event loop with runUntil
 * until enough answers have reached the delegate.
 */
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "platform/net/Loopback.h"
#include "tests/support/AppTest.h"
#include "tests/support/FakeService.h"

#include <QFile>
#include <QJsonObject>
#include <QLoggingCategory>

#include <mutex>
#include <vector>

namespace {

// Returns a fixed token and phone id so insertAuthId has known values to copy.
struct Credentials final : AppUserCredentials {
    QString token, phone;
    Credentials(QString t, QString p) : token(std::move(t)), phone(std::move(p)) {}
    QString authId() const override { return token; }
    QString phoneId() const override { return phone; }
};

// Records the callbacks it is told to answer, in the order they arrive.
struct RecordingDelegate final : AppDataServerBridgeDelegate {
    struct Call {
        QString name;
        QVariantMap userData;
    };
    std::vector<Call> calls;
    std::vector<float> progress;

    // By default only the two generic callbacks are registered, so one request gives exactly one
    // recorded call. Each handler captures this, so it appends to this delegate's calls along with
    // the userData the bridge passed.
    explicit RecordingDelegate(std::initializer_list<QString> names = {ServerCallback::genericCallDidSucceedForUserData,
                                                                       ServerCallback::genericCallDidFailForUserData})
    {
        for (const QString& name : names)
            answer(name, [this, name](const QVariantMap& userData) { calls.push_back({name, userData}); });
    }
    // Records every fraction in order; the progress test expects the sequence 0.5 then 0.0.
    void didUploadProgressForRequest(const std::shared_ptr<net::FormRequest>&, float fraction) override
    {
        progress.push_back(fraction);
    }
    // Only the names, for checking the order in which callbacks were answered.
    QStringList names() const
    {
        QStringList list;
        for (const Call& call : calls)
            list.append(call.name);
        return list;
    }
};

class AppDataServerBridgeTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The setting is put in place before any request is sent, because apiUrl reads
        // "serviceUrl" when a URL is built.
        url.emplace("serviceUrl", service.baseUrl());
        bridge->setDelegate(delegate);
    }

    void TearDown() override
    {
        // Cancel first so no answer reaches the delegate during teardown, then release the replies
        // the service is holding so nothing stays waiting.
        bridge->cancellAll();
        service.release();
        url.reset();
        AppDataServerBridgeDelegate::takeUnknownAnswers();   // these tests make up call ids of their own
        AppTest::TearDown();
    }

    // The fixture's pointer is the last owner of the old delegate. The bridge does not keep a
    // delegate alive (the gone-delegate test shows its delegate() turning null), so the old one is
    // destroyed here.
    void useDelegate(std::shared_ptr<RecordingDelegate> recording)
    {
        delegate = std::move(recording);
        bridge->setDelegate(delegate);
    }

    AppDataServerBridge::Request perform(const QString& callId, const QVariantMap& args = {},
                                         const QVariantMap& userData = {}, int timeoutSeconds = 0, bool secure = false)
    {
        // No file parts are sent. Timeout 0 becomes 10 seconds according to the time-out table
        // below, and secure defaults to false.
        return bridge->asyncPerformRequest(callId, args, {}, userData, true, timeoutSeconds, secure);
    }

    // Counts every recorded call, including specific and generic callbacks for the same request.
    // Returns false if runUntil gives up first.
    bool waitForCalls(size_t count) { return runUntil([&] { return delegate->calls.size() >= count; }); }

    // Sends one more call and checks that its answer is the only one delivered: nothing earlier came late.
    void expectOnlyTheNextCallAnswered(const QString& callId)
    {
        // Must be called while delegate->calls is empty. A late answer from an earlier call would
        // either make the size 2 or deliver a request whose path differs. For example, "unlike"
        // must answer with the path "/unlike.json".
        service.route(callId, {200, "{}"});
        perform(callId);
        ASSERT_TRUE(waitForCalls(1));
        ASSERT_EQ(delegate->calls.size(), 1u);
        const auto answered = delegate->calls[0].userData.value("request").value<AppDataServerBridge::Request>();
        EXPECT_EQ(answered->url().path(), "/" + callId + ".json");
    }

    FakeService service;
    std::optional<ScopedSetting> url;
    // Each fixture gets its own bridge from the factory, so queues and request lists are not
    // shared between tests.
    std::shared_ptr<AppDataServerBridge> bridge = AppDataServerBridge::bridge();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

}

TEST_F(AppDataServerBridgeTest, PostsTheFieldsAsAMultipartFormToTheCallUrl)
{
    service.route("like", {200, R"({"likes":3})"});
    // Values of mixed types: the expected fields show a bool sent as "1", a float as "29.97" and
    // an int as "120".
    QVariantMap args = {{"id", "c1"}, {"private_cine", true}, {"fps", 29.97f}, {"numFrames", 120}, {"name", "Zoë"}};
    const Credentials user("secret-token", "device-1");
    // The auth values are added into args before the call, so they travel as ordinary form fields
    // next to the others.
    AppDataServerBridge::insertAuthId(args, &user);
    perform("like", args);
    // A call with no args still produces a valid multipart body with no fields or files.
    perform("new");
    ASSERT_TRUE(waitForCalls(2));

    const auto likes = service.requests("like");
    ASSERT_EQ(likes.size(), 1);
    EXPECT_EQ(likes[0].method, "POST");
    EXPECT_EQ(likes[0].path, "/like.json");
    EXPECT_TRUE(likes[0].multipartValid);
    EXPECT_EQ(likes[0].header("User-Agent"), "gzip");
    const QMap<QString, QString> fields = {{"id", "c1"},      {"private_cine", "1"}, {"fps", "29.97"},
                                           {"numFrames", "120"}, {"name", "Zoë"},      {"kmr_token", "secret-token"},
                                           {"phoneId", "device-1"}};
    EXPECT_EQ(likes[0].fields, fields);

    const auto empty = service.requests("new");
    ASSERT_EQ(empty.size(), 1);
    EXPECT_TRUE(empty[0].multipartValid);
    EXPECT_TRUE(empty[0].fields.isEmpty());
    EXPECT_TRUE(empty[0].files.isEmpty());
    EXPECT_EQ(empty[0].header("User-Agent"), "gzip");
}

TEST_F(AppDataServerBridgeTest, SendsFilePartsNamedByTheirField)
{
    service.route("upload", {200, "{}"});
    QFile movie(home() + "/final.mov");
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    movie.write(QByteArray(4096, 'm'));
    movie.close();
    // The file map's key names the part. The part carries only the file name, not the home path,
    // with a content type taken from the .mov extension. The asked 40 seconds becomes 20.
    bridge->asyncPerformRequest("upload", {{"id", "c1"}}, {{"upload", movie.fileName()}}, {}, true, 40);
    ASSERT_TRUE(waitForCalls(1));
    const RecordedRequest sent = service.requests("upload").value(0);
    EXPECT_EQ(sent.fields.value("id"), "c1");
    EXPECT_EQ(sent.files.value("upload").fileName, "final.mov");
    EXPECT_EQ(sent.files.value("upload").contentType, "video/quicktime");
    EXPECT_EQ(sent.files.value("upload").data, QByteArray(4096, 'm'));
    ASSERT_FALSE(delegate->progress.empty());
    // The last progress report covers the whole body.
    EXPECT_FLOAT_EQ(delegate->progress.back(), 1.0f);
}

TEST_F(AppDataServerBridgeTest, InsertsOnlyTheAuthFieldsThatAreSet)
{
    struct Case { const char* token; const char* phone; QVariantMap expected; };
    // Each field is inserted only when its value is non-empty, so an empty token or phone leaves
    // that key out; null credentials leave args unchanged.
    const Case cases[] = {
        {"t", "p", {{"kmr_token", "t"}, {"phoneId", "p"}}},
        {"", "p", {{"phoneId", "p"}}},
        {"t", "", {{"kmr_token", "t"}}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        const Credentials user(c.token, c.phone);
        QVariantMap args;
        AppDataServerBridge::insertAuthId(args, &user);
        EXPECT_EQ(args, c.expected) << c.token << "/" << c.phone;
    }
    QVariantMap args = {{"id", "1"}};
    AppDataServerBridge::insertAuthId(args, nullptr);
    EXPECT_EQ(args, QVariantMap({{"id", "1"}}));
}

TEST_F(AppDataServerBridgeTest, SecureCallsAndRemoteHostsUseHttps)
{
    struct Case { const char* base; bool secure; const char* expected; };
    // Loopback bases keep http even for secure calls. Any other http base is upgraded to https
    // whether or not the call is secure. A trailing slash in the base is not doubled, and a path
    // in the base stays in front of "<call>.json".
    const Case cases[] = {
        {"http://127.0.0.1:8080", false, "http://127.0.0.1:8080/addFriends.json"},
        {"http://127.0.0.1:8080", true, "http://127.0.0.1:8080/addFriends.json"},   // never leaves the machine
        {"https://api.kelmora.test", true, "https://api.kelmora.test/addFriends.json"},
        {"https://api.kelmora.test/", false, "https://api.kelmora.test/addFriends.json"},
        {"http://api.kelmora.test", false, "https://api.kelmora.test/addFriends.json"},
        {"http://api.kelmora.test", true, "https://api.kelmora.test/addFriends.json"},
        // Only the scheme changes; "http" inside the host or path is part of the name.
        {"http://myhttpserver.lan", true, "https://myhttpserver.lan/addFriends.json"},
        {"http://myhttpserver.lan", false, "https://myhttpserver.lan/addFriends.json"},
        {"http://api.kelmora.test/http-api", true, "https://api.kelmora.test/http-api/addFriends.json"},
    };
    for (const Case& c : cases) {
        ScopedSetting base("serviceUrl", c.base);
        EXPECT_EQ(AppDataServerBridge::apiUrl("addFriends", c.secure).toString(), c.expected) << c.base;
    }
}

TEST_F(AppDataServerBridgeTest, ASecureCallReachesTheLocalServiceOnlyOverLoopback)
{
    // The local service and the test servers speak plain HTTP on loopback, which never leaves the machine; a
    // secure call to any other host goes over https (the table above).
    service.route("addFriends", {200, "{}"});
    // The call is secure and carries a token field, yet the expected scheme is still http, because
    // the host is loopback.
    auto request = perform("addFriends", {{"friends", "[]"}, {"kmr_token", "secret"}}, {}, 0, true);
    EXPECT_EQ(request->url().scheme(), "http");
    EXPECT_TRUE(net::isLoopbackHost(request->url().host()));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(delegate->calls[0].userData.value("responseStatusCode").toInt(), 200);
    EXPECT_EQ(service.requests("addFriends").size(), 1);
}

TEST_F(AppDataServerBridgeTest, AskedTimeOutsBecomeTwentySeconds)
{
    service.route("slow", FakeReply::hold());
    struct Case { int asked; double expected; };
    // Any positive request becomes 20 seconds, while zero or a negative value becomes 10: 3 gives
    // 20, 40 gives 20 and -5 gives 10.
    const Case cases[] = {{3, 20}, {40, 20}, {1, 20}, {0, 10}, {-5, 10}};
    for (const Case& c : cases) {
        auto request = perform("slow", {}, {}, c.asked);
        EXPECT_EQ(request->timeOutSeconds(), c.expected) << c.asked;
        // Each held request is cancelled before the next case, so they do not accumulate on the
        // queue.
        bridge->cancelRequest(request);
    }
}

TEST_F(AppDataServerBridgeTest, ATimedOutCallFailsWithoutStatus)
{
    service.route("getActiveExperiments", FakeReply::hold());
    perform("getActiveExperiments", {}, {}, 3);
    // The time-out runs from the last report of the body sent, which the network thread may give after the service
    // has the request: the clock moves only once the whole body is reported.
    ASSERT_TRUE(runUntil([&] {
        return service.pending() == 1 && !delegate->progress.empty() && delegate->progress.back() == 1.0f;
    }));
    // The asked 3 seconds becomes 20. After 19 seconds nothing has fired; 2 more seconds makes 21,
    // past the limit, so a single failure arrives with status 0 and the request is removed.
    advance(19);
    EXPECT_TRUE(delegate->calls.empty());
    advance(2);
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].name, ServerCallback::genericCallDidFailForUserData);
    EXPECT_EQ(delegate->calls[0].userData.value("responseStatusCode").toInt(), 0);
    EXPECT_TRUE(bridge->allRequests().empty());
}

TEST_F(AppDataServerBridgeTest, OnlyStatus200IsASuccess)
{
    struct Case { const char* callId; FakeReply reply; bool success; int status; };
    // 201 and 304 fail despite being 2xx or 3xx. A dropped connection reports status 0. A
    // truncated body keeps its 200 status but fails. A 200 HTML page fails and reports status 0,
    // as if there had been no answer.
    const Case cases[] = {
        {"ok", {200, R"({"likes":3})"}, true, 200},
        {"created", {201, "{}"}, false, 201},
        {"notModified", {304}, false, 304},
        {"missing", {404, "{}"}, false, 404},
        {"broken", {500, "oops"}, false, 500},
        {"dropped", FakeReply::drop(), false, 0},
        {"truncated", FakeReply::truncate(200, R"({"likes":3,"padding":"xxxxxxxx"})"), false, 200},
        // Not the service's JSON (a sign-in portal's page): no answer of the service.
        {"portal", {200, "<html><body>Sign in to this network</body></html>", "text/html"}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callId);
        service.route(c.callId, c.reply);
        // A fresh delegate per case keeps calls empty, so waitForCalls(2) counts only this case's
        // callbacks: first the call-specific one, then the generic one.
        useDelegate(std::make_shared<RecordingDelegate>(std::initializer_list<QString>{
            AppDataServerBridge::successCallbackSelectorWithCallId(c.callId),
            AppDataServerBridge::failureCallbackSelectorWithCallId(c.callId),
            ServerCallback::genericCallDidSucceedForUserData, ServerCallback::genericCallDidFailForUserData}));
        auto request = perform(c.callId, {}, {{"request", "mine"}, {"rezuraviziz", "cine-1"}});
        ASSERT_TRUE(waitForCalls(2));
        const QStringList expected = c.success
            ? QStringList{QString(c.callId) + "DidSucceedForUserData:", ServerCallback::genericCallDidSucceedForUserData}
            : QStringList{QString(c.callId) + "DidFailForUserData:", ServerCallback::genericCallDidFailForUserData};
        EXPECT_EQ(delegate->names(), expected);
        const QVariantMap& userData = delegate->calls[0].userData;
        // Only the first call's userData is checked here; the generic callback that follows is
        // expected to see the same request.
        EXPECT_EQ(userData.value("responseStatusCode").toInt(), c.status);
        // The caller's own "request" entry is replaced by the request object, while other caller
        // keys such as "rezuraviziz" pass through unchanged.
        EXPECT_EQ(userData.value("request").value<AppDataServerBridge::Request>(), request);
        EXPECT_EQ(userData.value("rezuraviziz").toString(), "cine-1");
        EXPECT_EQ(userData.contains("jsonObjectResponse"), c.success);
        EXPECT_TRUE(bridge->allRequests().empty());
    }
}

TEST_F(AppDataServerBridgeTest, ASuccessCarriesTheBodyAndItsJson)
{
    struct Case { const char* callId; QByteArray body; bool hasData; bool hasJson; };
    // An array body also yields jsonObjectResponse. An empty body still succeeds but carries
    // neither responseData nor JSON; value() on the missing key gives an empty QByteArray, which
    // equals the empty body.
    const Case cases[] = {
        {"object", R"({"likes":3})", true, true},
        {"list", "[1,2]", true, true},
        {"empty", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callId);
        service.route(c.callId, {200, c.body});
        // Cleared per case, so calls[0] is this case's answer; the final size check confirms one
        // callback per request.
        delegate->calls.clear();
        perform(c.callId);
        ASSERT_TRUE(waitForCalls(1));
        const QVariantMap& userData = delegate->calls[0].userData;
        EXPECT_EQ(delegate->calls[0].name, ServerCallback::genericCallDidSucceedForUserData);
        EXPECT_EQ(userData.contains("responseData"), c.hasData);
        EXPECT_EQ(userData.value("responseData").toByteArray(), c.body);
        EXPECT_EQ(userData.contains("jsonObjectResponse"), c.hasJson);
    }
    EXPECT_EQ(delegate->calls.size(), 1u);
}

TEST_F(AppDataServerBridgeTest, DeliversTheJsonOfASuccess)
{
    service.route("like", {200, R"({"likes":3,"id":9007199254740993})"});
    perform("like");
    ASSERT_TRUE(waitForCalls(1));
    const QJsonObject json = delegate->calls[0].userData.value("jsonObjectResponse").toJsonValue().toObject();
    EXPECT_EQ(json.value("likes").toInt(), 3);
    // Read with toInteger rather than toInt, to check that the full integer arrives exactly.
    EXPECT_EQ(json.value("id").toInteger(), 9007199254740993);
}

TEST_F(AppDataServerBridgeTest, ACallIdWithASlashAnswersUnderscoreCallbacks)
{
    service.route("activity/personal", {200, "{}"});
    useDelegate(std::make_shared<RecordingDelegate>(std::initializer_list<QString>{
        ServerCallback::activity_personalDidSucceedForUserData, ServerCallback::genericCallDidSucceedForUserData}));
    perform("activity/personal");
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(service.requests("activity/personal").value(0).path, "/activity/personal.json");
    EXPECT_EQ(delegate->names(), (QStringList{ServerCallback::activity_personalDidSucceedForUserData,
                                              ServerCallback::genericCallDidSucceedForUserData}));
}

TEST_F(AppDataServerBridgeTest, NamesCallbacksAfterTheCallId)
{
    // A callback name is the call id with slashes turned into underscores, followed by
    // "DidSucceedForUserData:" or "DidFailForUserData:". For example, "convo/add/message" gives
    // convo_add_messageDidSucceedForUserData. The same rule covers ids without a ServerCallback
    // constant, such as "trendingTagsMore".
    EXPECT_EQ(AppDataServerBridge::successCallbackSelectorWithCallId("like"), ServerCallback::likeDidSucceedForUserData);
    EXPECT_EQ(AppDataServerBridge::failureCallbackSelectorWithCallId("like"), ServerCallback::likeDidFailForUserData);
    EXPECT_EQ(AppDataServerBridge::successCallbackSelectorWithCallId("convo/add/message"),
              ServerCallback::convo_add_messageDidSucceedForUserData);
    EXPECT_EQ(AppDataServerBridge::failureCallbackSelectorWithCallId("trendingTagsMore"),
              "trendingTagsMoreDidFailForUserData:");
    EXPECT_STREQ(ServerCallback::newDidFailForUserData, "newDidFailForUserData:");
}

TEST_F(AppDataServerBridgeTest, AHandlerNoCallSendsIsReported)
{
    // Drained first so that reports left by earlier delegates do not mix into the expected list.
    AppDataServerBridgeDelegate::takeUnknownAnswers();
    // The misspelled name and the name missing its trailing colon are reported; the two names in
    // the catalogue are not.
    RecordingDelegate recording({ServerCallback::likeDidSucceedForUserData, "likDidSucceedForUserData:",
                                 "privateMessageActivitiesDidSucceedForUserData:", "likeDidSucceedForUserData"});
    EXPECT_EQ(AppDataServerBridgeDelegate::takeUnknownAnswers(),
              QStringList({"likDidSucceedForUserData:", "likeDidSucceedForUserData"}));
    EXPECT_TRUE(AppDataServerBridgeDelegate::isCatalogueCallback(ServerCallback::genericCallDidFailForUserData));
    EXPECT_TRUE(AppDataServerBridgeDelegate::isCatalogueCallback("activity_personalDidFailForUserData:"));
}

TEST_F(AppDataServerBridgeTest, UnansweredCallbacksAndGoneDelegatesAreSkipped)
{
    service.route("like", {200, "{}"});
    useDelegate(std::make_shared<RecordingDelegate>(std::initializer_list<QString>{ServerCallback::unlikeDidSucceedForUserData}));
    // A delegate that answers only unlike receives nothing for like, and the request is still
    // removed from the bridge.
    perform("like");
    ASSERT_TRUE(runUntil([&] { return bridge->allRequests().empty(); }));
    EXPECT_TRUE(delegate->calls.empty());

    perform("like");
    // The fixture held the only reference, so the delegate is destroyed mid-flight and the
    // bridge's delegate() turns null instead of keeping it alive.
    delegate.reset();
    ASSERT_TRUE(runUntil([&] { return bridge->allRequests().empty(); }));
    EXPECT_EQ(bridge->delegate(), nullptr);
}

TEST_F(AppDataServerBridgeTest, ANullCallIdSendsNothing)
{
    // An empty call id returns a null request and does not even create the queue.
    EXPECT_EQ(perform(QString()), nullptr);
    EXPECT_TRUE(bridge->allRequests().empty());
    EXPECT_EQ(bridge->queue(), nullptr);
}

TEST_F(AppDataServerBridgeTest, CancellingAfterTheBodyArrivedDeliversNothing)
{
    // Stands between the HTTP client and the bridge and cancels right after the bridge took the response,
    // while the body is still being decoded.
    struct CancelOnArrival final : net::HttpRequestDelegate {
        std::shared_ptr<AppDataServerBridge> bridge;
        void requestFinished(const std::shared_ptr<net::HttpRequest>& request) override
        {
            auto form = std::static_pointer_cast<net::FormRequest>(request);
            bridge->appDataRequestDidSucceed(form);
            bridge->cancelRequest(form);
        }
    };
    service.route("like", {200, R"({"likes":3})"});
    auto interposer = std::make_shared<CancelOnArrival>();
    interposer->bridge = bridge;
    auto request = perform("like");
    // Replaces the bridge as the request's HTTP delegate, so the bridge sees the finish only
    // through the interposer, followed immediately by the cancel.
    request->setDelegate(interposer);
    ASSERT_TRUE(runUntil([&] { return request->isFinished(); }));
    EXPECT_TRUE(bridge->allRequests().empty());

    // Had the decoded like been delivered late, it would show up here as an extra call.
    expectOnlyTheNextCallAnswered("unlike");
}

TEST_F(AppDataServerBridgeTest, CancelledCallsReportNothingAndTheBridgeGoesOn)
{
    service.route("slow", FakeReply::hold(200, "{}"));
    auto first = perform("slow");
    perform("slow");
    ASSERT_TRUE(runUntil([&] { return service.pending("slow") == 2; }));
    bridge->cancelRequest(first);
    // A null request is ignored, and only the first slow call is gone.
    bridge->cancelRequest(nullptr);
    EXPECT_EQ(bridge->allRequests().size(), 1u);
    bridge->cancellAll();
    EXPECT_TRUE(bridge->allRequests().empty());
    // cancellAll empties both the bridge's request list and its queue.
    EXPECT_EQ(bridge->queue()->operationCount(), 0);
    service.release();
    // The released replies belong to cancelled requests; waiting for them to drain means any late
    // report would be caught by the next check.
    ASSERT_TRUE(runUntil([&] { return service.pending() == 0; }));

    expectOnlyTheNextCallAnswered("like");
}

TEST_F(AppDataServerBridgeTest, RunsAtMostThreeCallsAtOncePerBridge)
{
    service.route("slow", FakeReply::hold(200, "{}"));
    auto other = AppDataServerBridge::bridge();
    // Five calls on each of two bridges; the other bridge has no delegate, so its answers are
    // recorded nowhere.
    for (int i = 0; i < 5; ++i) {
        perform("slow");
        other->asyncPerformRequest("slow", {}, {}, {}, true);
    }
    // The bridge tracks all five of its requests, but only three run; the rest wait on its queue.
    ASSERT_TRUE(runUntil([&] { return service.pending() == 6; }));   // two bridges, three each
    EXPECT_EQ(bridge->queue()->runningCount(), 3);
    EXPECT_EQ(bridge->allRequests().size(), 5u);
    // Re-routed before release, so the waiting calls are answered at once. maxPending of 6 shows
    // that the service never saw more than three calls per bridge.
    service.route("slow", {200, "{}"});
    service.release();
    ASSERT_TRUE(waitForCalls(5));
    EXPECT_EQ(service.maxPending(), 6);
    other->cancellAll();
}

TEST_F(AppDataServerBridgeTest, ReportsUploadProgressOnlyOnceTheSizeIsKnown)
{
    service.route("slow", FakeReply::hold());
    auto request = perform("slow");
    // Bytes sent before the size is known are still counted, but no fraction is reported. After
    // the size reaches 300 + 100 = 400, sending 100 more gives 200/400 = 0.5. Then -200 brings the
    // count back to 0/400 = 0.0, which is also what progressInfo keeps.
    bridge->didSendBytes(request, 100);
    EXPECT_TRUE(delegate->progress.empty());
    bridge->incrementUploadSizeBy(request, 300);
    bridge->incrementUploadSizeBy(request, 100);
    bridge->didSendBytes(request, 100);
    bridge->didSendBytes(request, -200);
    EXPECT_EQ(delegate->progress, (std::vector<float>{0.5f, 0.0f}));
    const QVariantMap progress = request->userInfo().value("progressInfo").toMap();
    EXPECT_EQ(progress.value("uploadSize").toLongLong(), 400);
    EXPECT_EQ(progress.value("sentBytes").toLongLong(), 0);
}

TEST_F(AppDataServerBridgeTest, ARequestKeepsItsBridgeUntilItIsAnswered)
{
    service.route("like", {200, "{}"});
    std::weak_ptr<AppDataServerBridge> weak;
    {
        auto owned = AppDataServerBridge::bridge();
        owned->setDelegate(delegate);
        owned->asyncPerformRequest("like", {}, {}, {}, true);
        weak = owned;
    }
    // The local owner is gone at the end of the block, but the request in flight still holds its
    // bridge.
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(waitForCalls(1));
    delegate->calls.clear();   // the callback's userData holds the request
    // The last references to the request (which holds its bridge) go with events after the answer's; on a busy
    // machine they can come a few events later.
    EXPECT_TRUE(runUntil([&] { return weak.expired(); }));
}

TEST_F(AppDataServerBridgeTest, LogsNoFieldTokenOrPassword)
{
    // The handler is a captureless lambda so that it converts to a QtMessageHandler function
    // pointer, which is why the buffer is static. The mutex is needed because messages can come
    // from the network thread.
    static std::mutex mutex;
    static QStringList messages;
    messages.clear();
    QLoggingCategory::setFilterRules("*.debug=true");
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        std::lock_guard lock(mutex);
        messages.append(text);
    });

    service.route("createAccountEmail", {200, "{}"});
    service.route("loginAccountEmailWithMoreErrorCodes", {500, "{}"});
    const QVariantMap args = {{"email", "zoe@example.org"}, {"password", "hunter2-secret"}, {"kmr_token", "tok-secret"}};
    perform("createAccountEmail", args);
    perform("loginAccountEmailWithMoreErrorCodes", args);
    // A secure call is logged as well, so all three request paths are checked.
    perform("addFriends", args, {}, 0, true);
    const bool answered = waitForCalls(3);

    // The handler and filter rules are restored before the first ASSERT, because a failing ASSERT
    // returns from the test and would otherwise leave them installed for later tests.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    ASSERT_TRUE(answered);
    std::lock_guard lock(mutex);
    EXPECT_FALSE(messages.isEmpty());
    // No captured message may contain the email, password or token values from args.
    for (const QString& message : messages) {
        for (const char* secret : {"zoe@example.org", "hunter2-secret", "tok-secret"})
            EXPECT_FALSE(message.contains(secret)) << message.toStdString();
    }
    // A failure names the call and the status.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const QString& message) {
        return message.contains("loginAccountEmailWithMoreErrorCodes") && message.contains("500");
    })) << messages.join('\n').toStdString();
}
