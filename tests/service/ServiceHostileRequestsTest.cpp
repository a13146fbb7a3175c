#include "tests/service/ServiceClient.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"

#include "service/KelmoraService.h"
#include "service/ServiceStore.h"
#include "tests/support/WaitLimit.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>

namespace {

// A movie whose sample-size table claims fifty million samples of one byte: a few KB on disk, an index of over a
// GB once a demuxer believes it.
std::string withHugeIndex(std::string movie)
{
    const size_t box = movie.find("stsz");
    if (box == std::string::npos || box + 16 > movie.size())
        return {};
    const auto put = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            movie[at + size_t(i)] = char((value >> (24 - 8 * i)) & 0xff);
    };
    put(box + 8, 1);            // every sample one byte
    put(box + 12, 50000000);    // sample count
    return movie;
}

// What the service holds for a few people and a cine, read through its own calls.
std::string snapshot(const ServiceClient& client, const Account& ada, const Account& bo, const std::string& cineId)
{
    std::string all;
    for (const ServiceReply& reply : {
             client.call("show", {{"kelmora_id", cineId}}),
             client.call("userInfo", {{"user_id", ada.id}}),
             client.call("userInfo", {{"user_id", bo.id}}),
             client.call("latest", {{"limit", "100"}}),
             client.call("getMessages", ada.auth()),
             client.call("activity_personal", {{"user_id", ada.id}}),
             client.call("showPushSettings", ada.auth()),
             client.call("friends", {{"user_id", bo.id}}),
         }) {
        all += std::to_string(reply.status) + " " + reply.body + "\n";
    }
    return all;
}

TEST(ServiceHostileRequests, GetClearErrorsAndChangeNothing)
{
    ServiceProcess::Options options;
    options.testMode = false;
    ServiceProcess service(options);
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service);
    const std::string movie = fileBytes(syntheticClip({.seconds = 1.0, .sound = false}));

    const Account ada = client.signUp("ada@example.com", "Ada");
    const Account bo = client.signUp("bo@example.com", "Bo");
    const Account cy = client.signUp("cy@example.com", "Cy");
    const std::string cineId = client.publish(ada, "Ada's cine", movie);
    ASSERT_FALSE(cineId.empty());
    const ServiceReply commented = client.call("addComment", ada.auth() + Form{{"id", cineId}, {"comment_string", "mine"},
                                                                                {"comment_string_xml", ""}});
    const std::string commentId =
        text(commented.json.value("kelmora").toObject().value("comments").toArray().at(0).toObject().value("id")).toStdString();
    const ServiceReply message = client.call("addWallpost", ada.auth() + Form{{"wall_id", bo.id}, {"comment_string", "hi"}});
    const std::string messageId = text(message.json.value("wallpost").toObject().value("id")).toStdString();
    // Bo's own cine, made but not uploaded, for the oversize upload.
    const std::string boCine =
        text(client.call("new", {{"kmr_token", bo.token}}).json.value("kelmora").toObject().value("id")).toStdString();
    ASSERT_FALSE(commentId.empty());
    ASSERT_FALSE(messageId.empty());
    ASSERT_FALSE(boCine.empty());
    ASSERT_FALSE(withHugeIndex(movie).empty());

    const std::string before = snapshot(client, ada, bo, cineId);
    const Form boActsAsAda{{"user_id", ada.id}, {"kmr_token", bo.token}};
    const Form wrongToken{{"user_id", ada.id}, {"kmr_token", std::string(64, 'a')}};

    struct Case {
        const char* what;
        std::string callId;
        Form fields;
        Form files;
        int status;
    };
    const Case cases[] = {
        {"like without a token", "like", {{"id", cineId}, {"user_id", bo.id}}, {}, 401},
        {"like with a made-up token", "like", wrongToken + Form{{"id", cineId}}, {}, 401},
        {"like with an empty token", "like", {{"id", cineId}, {"user_id", bo.id}, {"kmr_token", ""}}, {}, 401},
        {"like for someone else", "like", boActsAsAda + Form{{"id", cineId}}, {}, 403},
        {"follow for someone else", "follow", boActsAsAda + Form{{"other_user_id", bo.id}}, {}, 403},
        {"profile of someone else", "updateAccount", Form{{"id", ada.id}, {"kmr_token", bo.token}, {"name", "Mallory"}}, {}, 403},
        {"privacy of someone else", "setPrivacy", boActsAsAda + Form{{"privacy", "1"}}, {}, 403},
        {"push settings of someone else", "updatePushSettings", boActsAsAda + Form{{"likes_enabled", "0"}}, {}, 403},
        {"someone else's messages", "getMessages", boActsAsAda, {}, 403},
        {"someone else's private cines", "personalprivate", {{"user_id", ada.id}}, {}, 401},
        {"delete someone else's cine", "delete", bo.auth() + Form{{"kelmora_id", cineId}}, {}, 404},
        {"caption someone else's cine", "update", bo.auth() + Form{{"id", cineId}, {"name", "mine now"}}, {}, 404},
        {"movie of someone else's cine", "upload", Form{{"kmr_token", bo.token}, {"id", cineId}}, {{"upload", movie}}, 404},
        {"delete someone else's comment", "deleteComment",
         bo.auth() + Form{{"cinnie_id", cineId}, {"comment_id", commentId}}, {}, 404},
        {"delete a message of someone else's dialog", "deleteWallpost", cy.auth() + Form{{"wallpost_id", messageId}}, {}, 404},
        {"SQL in an id", "like", bo.auth() + Form{{"id", cineId + " OR 1=1"}}, {}, 400},
        {"statement in an id", "delete", ada.auth() + Form{{"kelmora_id", cineId + "; DROP TABLE cines"}}, {}, 400},
        {"quote in an id", "show", {{"kelmora_id", "1' OR '1'='1"}}, {}, 400},
        {"path in an id", "show", {{"kelmora_id", "../kelmora.db"}}, {}, 400},
        {"path in a user id", "follow", bo.auth() + Form{{"other_user_id", "1/../2"}}, {}, 400},
        {"negative id", "userInfo", {{"user_id", "-1"}}, {}, 400},
        {"huge id", "userInfo", {{"user_id", "99999999999999999999999"}}, {}, 400},
        {"unknown call", "dropEverything", bo.auth(), {}, 404},
        {"oversize field", "addComment",
         bo.auth() + Form{{"id", cineId}, {"comment_string", std::string(300 * 1024, 'x')}}, {}, 413},
        {"oversize upload", "upload", Form{{"kmr_token", bo.token}, {"id", boCine}},
         {{"upload", std::string(std::size_t(service::ServiceOptions{}.maxUploadBytes) + 1, 'm')}}, 413},
        {"social sign-up outside test mode", "createAccountTwitter", {{"tw_id", "5"}, {"name", "x"}}, {}, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ServiceReply reply = client.call(c.callId, c.fields, c.files);
        EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 200);
        if (reply.status != 413 || !reply.json.isEmpty()) {
            EXPECT_FALSE(reply.json.value("error").toString().isEmpty()) << reply.body.substr(0, 200);
        }
    }

    // A movie that does not read is taken, then refused by its check: its cine keeps no movie, and its update is
    // refused with the reason.
    const struct { const char* what; std::string bytes; } movies[] = {
        {"not a movie", "<html>not a movie</html>"},
        {"a movie with a broken stream", movie.substr(0, 40) + std::string(movie.size(), '\x17')},
        {"a movie whose index would take a GB", withHugeIndex(movie)},
    };
    for (const auto& hostile : movies) {
        SCOPED_TRACE(hostile.what);
        const ServiceReply uploaded = client.call("upload", Form{{"kmr_token", bo.token}, {"id", boCine}}, {{"upload", hostile.bytes}});
        ASSERT_EQ(uploaded.status, 200) << uploaded.body;
        ASSERT_TRUE(client.awaitCheck(bo, boCine, uploadedMovie(uploaded)));
        EXPECT_EQ(client.movieFate(bo, boCine, uploadedMovie(uploaded)), ServiceClient::MovieFate::Gone);
        const ServiceReply updated = client.call("update", bo.auth() + Form{{"id", boCine}});
        EXPECT_EQ(updated.status, 415) << updated.body;
        EXPECT_EQ(text(updated.json.value("error")),
                  "the upload is not a movie this service can read (it must decode within 640 MB and 10 s)");
    }

    // SQL metacharacters in texts are only texts.
    EXPECT_EQ(client.call("searchUser", {{"tagName", "%' OR '1'='1"}}).list("friends").size(), 0);
    EXPECT_EQ(client.call("searchUser", {{"tagName", "%"}}).list("friends").size(), 0);
    EXPECT_EQ(client.call("search", {{"tagName", "_"}}).list("kelmoraList").size(), 0);

    // Paths outside the stored files are never served.
    for (const char* path : {"/uploads/..%2Fkelmora.db.mov", "/uploads/../kelmora.db", "/pictures/..%2F..%2Fkelmora.db.jpg",
                             "/uploads/%2e%2e%2fkelmora.mov"}) {
        SCOPED_TRACE(path);
        const ServiceReply reply = client.get(path);
        EXPECT_NE(reply.status, 200);
        EXPECT_EQ(reply.body.find("SQLite"), std::string::npos);
    }

    EXPECT_EQ(snapshot(client, ada, bo, cineId), before);
}

}

namespace {

// A request that stops after its first header line, as a slow client leaves it.
const std::string unfinishedRequest = "POST /userInfo.json HTTP/1.1\r\nHost: 127.0.0.1\r\n";

// A chunked body has no size up front: it is cut off at the upload cap, not read to its end. The client can send
// past the cap only what the connection's buffers on both sides take, tens of MiB at most, so a body several times
// the cap ends in a closed connection long before its end. The request's deadline is far beyond the test, so that
// however slowly this machine moves the bytes, only the cap can be what closed it.
TEST(ServiceHostileRequests, AChunkedBodyIsCutOffAtTheUploadCap)
{
    ServiceProcess::Options options;
    options.extraArguments = {"--request-deadline", "3600"};
    ServiceProcess service(options);
    ASSERT_TRUE(service.start()) << qPrintable(service.log());

    RawConnection chunked(service.port());
    ASSERT_TRUE(chunked.send("POST /addComment.json HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                             "Content-Type: multipart/form-data; boundary=x\r\n\r\n"));
    const std::string chunk = "100000\r\n" + std::string(1 << 20, 'c') + "\r\n";
    constexpr int bodyMiB = 512;
    int sent = 0;
    while (sent < bodyMiB && chunked.send(chunk))
        ++sent;
    EXPECT_LT(sent, bodyMiB) << "a body of " << bodyMiB << " MiB was read to its end";
    EXPECT_TRUE(runUntil([&] { return service.log().contains(QLatin1String("a request body passed")); }))
        << qPrintable(service.log().right(2000));
}

TEST(ServiceHostileRequests, AbusiveConnectionsAreCutOffWhileOthersAreServed)
{
    ServiceProcess::Options options;
    options.extraArguments = {"--request-deadline", "1"};
    ServiceProcess service(options);
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service);
    const Account ada = client.signUp("ada@example.com", "Ada");
    const std::string cineId = client.publish(ada, "Ada's cine", fileBytes(syntheticClip({.seconds = 0.5, .sound = false})));
    ASSERT_FALSE(cineId.empty());
    const auto stillServes = [&] { return client.call("userInfo", {{"user_id", ada.id}}).status == 200; };

    // A mention tag followed by a long run of spaces once overflowed the stack of a backtracking matcher. (Markup
    // as long as the longest a comment may have.)
    const size_t most = service::CommentRecord::maxMarkupBytes;
    for (const std::string& markup : {"<user" + std::string(most - 5, ' '), std::string(most - 10, '<') + "user id='",
                                      "<user id='" + std::string(most - 10, '1')}) {
        const ServiceReply reply = client.call("addComment", ada.auth() + Form{{"id", cineId}, {"comment_string", "hi"},
                                                                                {"comment_string_xml", markup}});
        EXPECT_EQ(reply.status, 200) << reply.body.substr(0, 200);
    }
    // Mentions are still found in ordinary markup.
    const Account bo = client.signUp("bo@example.com", "Bo");
    ASSERT_EQ(client.call("addComment", ada.auth() + Form{{"id", cineId}, {"comment_string", "@Bo look"},
                                                          {"comment_string_xml", "<comment><user id='" + bo.id +
                                                                                     "'>Bo</user> look</comment>"}}).status,
              200);
    EXPECT_EQ(client.call("activity_personal", {{"user_id", bo.id}}).list("acts").size(), 1);

    {
        // A declared size over the cap is refused before any of the body is read.
        RawConnection sized(service.port());
        ASSERT_TRUE(sized.send("POST /addComment.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 107374182400\r\n"
                               "Content-Type: multipart/form-data; boundary=x\r\n\r\n"));
        EXPECT_EQ(RawConnection::status(sized.receive(waitLimitMs)), 413);
    }
    {
        // Ten thousand header lines overflow the connection's fixed buffer: refused, never stored.
        std::string headers;
        for (int i = 0; i < 10000; ++i)
            headers += "X-Filler-" + std::to_string(i) + ": " + std::string(20, 'h') + "\r\n";
        RawConnection many(service.port());
        many.send(rawFormRequest("userInfo", {{"user_id", ada.id}}, headers));
        const int status = RawConnection::status(many.receive(waitLimitMs));
        EXPECT_TRUE(status == 0 || status == 431 || status == 413) << status;
    }

    // A thousand clients that never finish their request hold no worker: a normal call is answered meanwhile, and
    // the stalled ones are closed once their deadline passes.
    // A thousand connections need as many descriptors here as in the service (which raises its own limit).
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 2048));
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 1100)
        GTEST_SKIP() << "only " << files.rlim_cur << " descriptors may be open here; a thousand clients need more";
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 1000; ++i) {
        // From ten computers, each within its bound of connections.
        slow.push_back(std::make_unique<RawConnection>(service.port(), "127.0.0." + std::to_string(2 + i % 10)));
        ASSERT_TRUE(slow.back()->isOpen());
        ASSERT_TRUE(slow.back()->send(unfinishedRequest));
    }
    EXPECT_TRUE(stillServes());
    for (const auto& connection : {slow.front().get(), slow.back().get()}) {
        connection->send("X");
        const std::string reply = connection->receive(waitLimitMs);
        EXPECT_TRUE(connection->closedByService());
        EXPECT_NE(RawConnection::status(reply), 200);
    }
    slow.clear();
    EXPECT_TRUE(stillServes());
}

// More connections held open than the service takes do not keep a new client waiting for one of them to time out:
// the longest-waiting idle one makes room, and the new client is answered at once.
TEST(ServiceHostileRequests, ConnectionsHeldPastTheLimitLeaveRoomForANewClient)
{
    constexpr int held = 4200;
    // The service takes the descriptors the system allows it, less some for its own files: allowed a few more than
    // this test opens (the service inherits this process's allowance), it takes fewer connections than that.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max = std::min<rlim_t>(files.rlim_max, held + 64);
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < held + 64)
        GTEST_SKIP() << "only " << files.rlim_cur << " descriptors may be open here";
    // Nothing times out while the test runs, however slowly this machine opens the connections: a held connection
    // that is closed was closed to make room.
    ServiceProcess::Options options;
    options.extraArguments = {"--idle-timeout", "3600", "--request-deadline", "3600"};
    ServiceProcess service(options);
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service);
    const Account ada = client.signUp("ada@example.com", "Ada");

    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < held; ++i) {
        // From fifty computers, each within its bound of connections.
        idle.push_back(std::make_unique<RawConnection>(service.port(), "127.0.0." + std::to_string(2 + i % 50)));
        ASSERT_TRUE(idle.back()->isOpen()) << i;
        if (i % 2)
            idle.back()->send(unfinishedRequest);   // half of them stalled in a request, half silent
    }
    // As the service takes the last of them, the longest waiting ones are closed to make room: the first, silent
    // since it was opened, is closed; the newest is still open. A new client is answered, and so is an ordinary
    // call.
    EXPECT_TRUE(idle.front()->receive(waitLimitMs).empty());
    EXPECT_TRUE(idle.front()->closedByService()) << "the longest waiting held connection was left open";
    EXPECT_FALSE(idle.back()->awaitData(0)) << "the newest held connection was closed";
    RawConnection last(service.port());
    ASSERT_TRUE(last.send(rawFormRequest("userInfo", {{"user_id", ada.id}})));
    EXPECT_EQ(RawConnection::status(last.receive(waitLimitMs)), 200);
    EXPECT_EQ(client.call("userInfo", {{"user_id", ada.id}}).status, 200);
    EXPECT_TRUE(service.isRunning());
}

// No call takes more than a dozen fields: a form of more than 64 is refused, whatever its kind, before the rest of
// it is read (a million empty parts once cost their request over four times its size).
TEST(ServiceHostileRequests, FormsOfMoreFieldsThanAnyCallTakesAreRefused)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const auto multipart = [](int fields, bool empty) {
        std::string body;
        for (int i = 0; i < fields; ++i)
            body += "--b\r\nContent-Disposition: form-data; name=\"" + (empty ? std::string("a") : "f" + std::to_string(i)) +
                    "\"\r\n\r\n" + (empty ? "" : "x") + "\r\n";
        return std::make_pair(std::string("multipart/form-data; boundary=b"), body + "--b--\r\n");
    };
    const auto urlEncoded = [](int fields, bool empty) {
        std::string body;
        for (int i = 0; i < fields; ++i)
            body += empty ? std::string("a&") : "f" + std::to_string(i) + "=x&";
        return std::make_pair(std::string("application/x-www-form-urlencoded"), body);
    };
    const struct {
        const char* what;
        std::pair<std::string, std::string> form;   // content type and body
        int status;
    } cases[] = {
        {"200,000 empty parts", multipart(200000, true), 413},
        {"65 fields", multipart(65, false), 413},
        {"64 fields", multipart(64, false), 200},
        {"200,000 empty url-encoded fields", urlEncoded(200000, true), 413},
        {"65 url-encoded fields", urlEncoded(65, false), 413},
        {"64 url-encoded fields", urlEncoded(64, false), 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection(service.port());
        ASSERT_TRUE(connection.send("POST /explore.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + c.form.first +
                                    "\r\nContent-Length: " + std::to_string(c.form.second.size()) + "\r\n\r\n" +
                                    c.form.second));
        const std::string reply = connection.receive(waitLimitMs);
        EXPECT_EQ(RawConnection::status(reply), c.status) << reply.substr(0, 300);
        if (c.status == 413)
            EXPECT_NE(reply.find("the form has more than 64 fields"), std::string::npos) << reply.substr(0, 300);
    }
}

// Every field is held to the field cap (16 MiB, the whole of the largest address book the app sends) whatever its
// encoding: a url-encoded one was decoded whole and never checked, so that a sign-up stored a device id of 53 MB. A
// query cannot carry one past the request's buffer.
TEST(ServiceHostileRequests, FieldsPastTheCapAreRefusedWhateverTheirEncoding)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service);
    const auto cap = size_t(service::ServiceOptions{}.maxFieldBytes);
    const std::string atCap(cap, 'x'), pastCap(cap + 1, 'x');
    const auto madeAccount = [&] { return text(client.call("createAccount", {}).json.value("id")).toLongLong(); };
    const qint64 before = madeAccount();
    const struct {
        const char* what;
        const char* call;
        Form form;
        Encoding encoding;
        int status;   // 0: any refusal
    } cases[] = {
        // A field no call reads (a call's own fields have bounds of their own, far below the cap).
        {"a field at the cap", "explore", {{"tagName", atCap}}, Encoding::Multipart, 200},
        {"a field past it", "explore", {{"tagName", pastCap}}, Encoding::Multipart, 413},
        {"a url-encoded field at the cap", "explore", {{"tagName", atCap}}, Encoding::UrlEncoded, 200},
        {"a url-encoded field past it", "explore", {{"tagName", pastCap}}, Encoding::UrlEncoded, 413},
        {"a url-encoded device id of 53 MB", "createAccount", {{"phoneId", std::string(53000000, 'p')}}, Encoding::UrlEncoded, 413},
        {"a url-encoded e-mail address of 20 MiB", "createAccountFacebook",
         {{"fb_id", "7"}, {"email", std::string(20 << 20, 'e') + "@example.com"}}, Encoding::UrlEncoded, 413},
        {"a search past the request's buffer in the query", "searchUser", {{"tagName", std::string(70 * 1024, 'x')}},
         Encoding::Query, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ServiceReply reply = client.call(c.call, c.form, c.encoding);
        if (c.status)
            EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 300);
        else
            EXPECT_TRUE(reply.status != 200 && reply.status < 500) << reply.status;
        if (c.status == 413)
            EXPECT_EQ(text(reply.json.value("error")), "a form field is too large");
    }
    EXPECT_EQ(madeAccount(), before + 1) << "a refused sign-up made an account";
    EXPECT_TRUE(service.isRunning());
}

// Movies are read at most 800 x 600 (either way up), their GIFs and stills made too: a larger one is refused with the
// reason, where it was taken and then never had a GIF or a still.
TEST(ServiceHostileRequests, MoviesLargerThanAnyThatIsReadAreRefusedWithTheReason)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service);
    const Account ada = client.signUp("ada@example.com", "Ada");
    const struct { int width, height, status; } cases[] = {{8192, 16, 415}, {16, 8192, 415}, {800, 16, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string movie = fileBytes(syntheticClip({.width = c.width, .height = c.height, .seconds = 0.2, .sound = false}));
        ASSERT_FALSE(movie.empty());
        const std::string cineId =
            text(client.call("new", {{"kmr_token", ada.token}}).json.value("kelmora").toObject().value("id")).toStdString();
        const ServiceReply uploaded = client.call("upload", Form{{"kmr_token", ada.token}, {"id", cineId}}, {{"upload", movie}});
        ASSERT_EQ(uploaded.status, 200) << uploaded.body;
        ASSERT_TRUE(client.awaitCheck(ada, cineId, uploadedMovie(uploaded)));
        if (c.status != 200) {
            const ServiceReply updated = client.call("update", ada.auth() + Form{{"id", cineId}});
            EXPECT_EQ(updated.status, c.status) << updated.body;
            EXPECT_EQ(updated.json.value("error").toString(),
                      QString("the movie's picture of %1 x %2 is larger than a cine's (at most 800 x 600, either way up)")
                          .arg(c.width)
                          .arg(c.height));
            EXPECT_FALSE(client.call("show", ada.auth() + Form{{"kelmora_id", cineId}}).json.value("kelmora").toObject().contains("path"));
            continue;
        }
        const QUrl still(text(uploaded.json.value("kelmora").toObject().value("thumb_url")));
        EXPECT_TRUE(service.awaitUploads([&] { return service.hasUpload(still.path().section(QLatin1Char('/'), -1)); },
                                         "the still " + still.path()));
        EXPECT_EQ(client.get(still.path().toStdString()).status, 200) << "the largest movie read has its still";
    }
}

TEST(ServiceHostileRequests, SignedOutCallsWithAnEmptyFormAreAnswered)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    for (const char* call : {"explore", "trendingTagsMore", "getActiveExperiments"}) {
        SCOPED_TRACE(call);
        RawConnection noFields(service.port());
        noFields.send(rawFormRequest(call, {}));
        EXPECT_EQ(RawConnection::status(noFields.receive(waitLimitMs)), 200);
        RawConnection noBody(service.port());
        noBody.send(std::string("POST /") + call + ".json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
                    "Content-Type: multipart/form-data; boundary=x\r\n\r\n");
        EXPECT_EQ(RawConnection::status(noBody.receive(waitLimitMs)), 200);
    }
}

TEST(ServiceHostileRequests, PrivateCinesStayHiddenFromStrangersAndSignedOutCallers)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service);
    const Account ada = client.signUp("ada@example.com", "Ada");
    const Account bo = client.signUp("bo@example.com", "Bo");
    const Account cy = client.signUp("cy@example.com", "Cy");
    const std::string cineId = client.publish(ada, "secret garden", fileBytes(syntheticClip({.seconds = 0.5, .sound = false})));
    ASSERT_FALSE(cineId.empty());
    ASSERT_EQ(client.call("update", ada.auth() + Form{{"id", cineId}, {"name", "secret garden"}, {"private_cine", "1"},
                                                      {"location", "{}"}}).status, 200);
    ASSERT_EQ(client.call("addManyWallposts", ada.auth() + Form{{"cine_id", cineId}, {"wall_ids", "[\"" + bo.id + "\"]"}}).status,
              200);
    // The recipient may act on it; what he does must not reach anyone else.
    ASSERT_EQ(client.call("like", bo.auth() + Form{{"id", cineId}}).status, 200);
    const ServiceReply commented = client.call("addComment", bo.auth() + Form{{"id", cineId}, {"comment_string", "lovely"}});
    ASSERT_EQ(commented.status, 200);
    const std::string commentId =
        text(commented.json.value("kelmora").toObject().value("comments").toArray().at(0).toObject().value("id")).toStdString();
    ASSERT_EQ(client.call("follow", cy.auth() + Form{{"other_user_id", bo.id}}).status, 200);
    ASSERT_EQ(client.call("likers", bo.auth() + Form{{"kelmora_id", cineId}}).status, 200);
    ASSERT_EQ(client.call("show", bo.auth() + Form{{"kelmora_id", cineId}}).status, 200);

    const Form stranger = cy.auth();
    const Form signedOut{};
    struct Case {
        const char* what;
        std::string callId;
        Form fields;
        int status;
    };
    const std::vector<Case> cases = {
        {"stranger likes", "like", stranger + Form{{"id", cineId}}, 404},
        {"stranger unlikes", "unlike", stranger + Form{{"id", cineId}}, 404},
        {"stranger reposts", "repost", stranger + Form{{"id", cineId}}, 404},
        {"stranger comments", "addComment", stranger + Form{{"id", cineId}, {"comment_string", "hi"}}, 404},
        {"stranger attaches it to a comment", "addComment",
         stranger + Form{{"id", cineId}, {"comment_string", "hi"}, {"cine_id", cineId}}, 404},
        {"stranger likes its comment", "likeComment", stranger + Form{{"comment_id", commentId}}, 404},
        {"stranger lists its likers", "likers", stranger + Form{{"kelmora_id", cineId}}, 404},
        {"stranger lists its reposters", "reposters", stranger + Form{{"kelmora_id", cineId}}, 404},
        {"stranger shows it", "show", stranger + Form{{"kelmora_id", cineId}}, 404},
        {"stranger flags it", "flag", stranger + Form{{"kelmora_id", cineId}}, 404},
        {"stranger flags a cine that never was", "flag", stranger + Form{{"kelmora_id", "987654"}}, 404},
        {"signed out lists its likers", "likers", signedOut + Form{{"kelmora_id", cineId}}, 404},
        {"signed out shows it", "show", signedOut + Form{{"kelmora_id", cineId}}, 404},
        {"likes feed claiming to be the creator", "likes", Form{{"user_id", bo.id}, {"my_user_id", ada.id}}, 200},
        {"likes feed as a stranger", "likes", stranger + Form{{"user_id", bo.id}, {"my_user_id", cy.id}}, 200},
        {"creator's activity signed out", "activity_personal", Form{{"user_id", ada.id}}, 200},
        {"recipient's activity signed out", "activity_personal", Form{{"user_id", bo.id}}, 200},
        {"stranger's social activity", "activity_social", stranger, 200},
        {"creator's creations signed out", "creations", Form{{"user_id", ada.id}}, 200},
        {"recipient's likes signed out", "likes", Form{{"user_id", bo.id}}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ServiceReply reply = client.call(c.callId, c.fields);
        EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 200);
        EXPECT_EQ(reply.body.find("secret garden"), std::string::npos) << reply.body.substr(0, 300);
        EXPECT_EQ(reply.body.find("uploads/c" + cineId + "-"), std::string::npos) << reply.body.substr(0, 300);
        EXPECT_EQ(reply.body.find("\"id\":\"" + cineId + "\""), std::string::npos) << reply.body.substr(0, 300);
    }
    // Nothing the stranger tried was stored.
    const ServiceReply shown = client.call("show", ada.auth() + Form{{"kelmora_id", cineId}});
    EXPECT_EQ(shown.json.value("kelmora").toObject().value("like_count").toInt(), 1);
    EXPECT_EQ(shown.json.value("kelmora").toObject().value("comment_count").toInt(), 1);
    // With her token the creator hears of the like and the comment.
    EXPECT_EQ(client.call("activity_personal", ada.auth()).list("acts").size(), 2);
}

}
