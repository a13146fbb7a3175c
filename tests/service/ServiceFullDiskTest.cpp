#include "service/KelmoraService.h"
#include "service/MovieChecks.h"
#include "service/MovieGif.h"
#include "tests/service/ServiceClient.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/WaitLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

// Waits until the in-process service has checked every movie and made every GIF queued; false (and a test failure
// saying what was waited for) when the wait limit passes first.
[[nodiscard]] bool awaitMovieWork(service::KelmoraService& service, const QString& what)
{
    const std::chrono::milliseconds limit(waitLimitMs);
    if (service.movieChecks().waitUntilIdle(limit) && service.gifs().waitUntilIdle(limit))
        return true;
    ADD_FAILURE() << "waited " << waitLimitSeconds << " s for " << qPrintable(what)
                  << ": the service's checks and GIFs did not all end";
    return false;
}

// Fills the disk, then writes until the service has no room left either (its log cannot grow): a write answers 507.
// The filler is a message to the writer's own wall: a comment would also take pages of the search index, and once
// one is refused a smaller write could still find room. False when none was refused.
bool fillUp(SmallFileSystem& disk, const ServiceClient& client, const Account& writer)
{
    for (int i = 0; i < 200; ++i) {
        disk.fill();
        const Form padding{{"wall_id", writer.id}, {"comment_string", std::string(900, char('a' + i % 26))}};
        if (client.call("addWallpost", writer.auth() + padding).status == 507)
            return true;
    }
    return false;
}

// The service with its data on a small file system of its own, which the tests fill.
class ServiceFullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!disk.mounted())
            GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.error() << "); the full-disk test needs it";
        options.dataDir = disk.path() + "/service";
        service.emplace(options);
        ASSERT_TRUE(service->start()) << qPrintable(service->log());
        movie = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));
        ASSERT_FALSE(movie.empty());
    }

    // The service makes each cine's GIF and still on a thread of its own. A GIF being written while the disk fills
    // holds room that comes free again when its write fails, and a write that then finds that room is stored: the
    // tests that count refusals wait for every GIF and still before they fill the disk.
    bool gifsAndStillsMade(int cines) const
    {
        const QDir uploads(options.dataDir + "/uploads");
        return uploads.entryList({QStringLiteral("*.gif")}, QDir::Files).size() == cines
            && uploads.entryList({QStringLiteral("*.jpg")}, QDir::Files).size() == cines;
    }

    SmallFileSystem disk{16};
    ServiceProcess::Options options;
    std::optional<ServiceProcess> service;
    std::string movie;
};

bool isFullDiskRefusal(const ServiceReply& reply)
{
    return reply.status == 507 && reply.json.value("error").toString().contains(QLatin1String("disk is full"));
}

TEST_F(ServiceFullDisk, AnswersWithAReasonWhileFullRecoversAndStartsOnAFullDisk)
{
    ServiceProcess& service = *this->service;
    const ServiceClient client(service);
    const Account ada = client.signUp("ada@example.com", "Ada");
    const std::string kept = client.publish(ada, "kept", movie);
    const std::string doomed = client.publish(ada, "doomed", movie);
    ASSERT_FALSE(kept.empty());
    ASSERT_FALSE(doomed.empty());

    disk.fill();
    // A write either lands whole or is refused with the reason, and then nothing of it is kept.
    for (int i = 0; i < 20; ++i) {
        const std::string text(1000, char('a' + i));   // as long as a comment may be
        const ServiceReply reply = client.call("addComment", ada.auth() + Form{{"id", kept}, {"comment_string", text}});
        if (reply.status != 200) {
            EXPECT_EQ(reply.status, 507) << reply.body;
            EXPECT_NE(reply.json.value("error").toString().indexOf("disk is full"), -1) << reply.body;
        }
        const std::string shown = client.call("show", {{"kelmora_id", kept}}).body;
        EXPECT_EQ(shown.find(text) != std::string::npos, reply.status == 200) << i;
    }
    const std::string fresh =
        client.call("new", {{"kmr_token", ada.token}}).json.value("kelmora").toObject().value("id").toString().toStdString();
    if (!fresh.empty()) {
        disk.fill();   // the service may have given some of the disk back meanwhile (its log starting over)
        const ServiceReply upload = client.call("upload", Form{{"kmr_token", ada.token}, {"id", fresh}}, {{"upload", movie}});
        EXPECT_EQ(upload.status, 507) << upload.body;
        EXPECT_NE(upload.json.value("error").toString().indexOf("disk is full"), -1) << upload.body;
    }
    // Reads go on, and a delete, which frees space, works.
    EXPECT_EQ(client.call("creations", ada.auth()).status, 200);
    EXPECT_EQ(client.call("delete", ada.auth() + Form{{"kelmora_id", doomed}}).status, 200);
    EXPECT_EQ(client.call("show", {{"kelmora_id", doomed}}).status, 404);

    // Once there is room again, writes work again without a restart.
    disk.makeRoom();
    EXPECT_EQ(client.call("addComment", ada.auth() + Form{{"id", kept}, {"comment_string", "room again"}}).status, 200);
    EXPECT_FALSE(client.publish(ada, "after", movie).empty());

    // A service stopped and started on a full disk starts, answers reads, and refuses writes with the reason.
    service.stop();
    disk.fill();
    // Even with the service's own reserve already spent.
    QFile::remove(options.dataDir + "/.space-reserve");
    disk.fill();
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient again(service);
    const ServiceReply shown = again.call("show", {{"kelmora_id", kept}});
    EXPECT_EQ(shown.status, 200);
    EXPECT_NE(shown.body.find("room again"), std::string::npos);
    for (int i = 0; i < 10; ++i) {
        const ServiceReply reply = again.call("addComment", ada.auth() + Form{{"id", kept}, {"comment_string", std::string(1000, 'z')}});
        EXPECT_TRUE(reply.status == 200 || reply.status == 507) << reply.body;
    }
    disk.makeRoom();
    EXPECT_EQ(again.call("addComment", ada.auth() + Form{{"id", kept}, {"comment_string", "and again"}}).status, 200);
}

// Every write a full disk keeps from being stored is refused with the reason and leaves nothing of itself: never
// answered as done, as a missing user or as a failure of the service, and a token that was not forgotten is never
// said to be signed out.
TEST_F(ServiceFullDisk, EveryWriteThatCannotBeStoredIsRefusedWithTheReasonAndChangesNothing)
{
    ServiceProcess& service = *this->service;
    const ServiceClient client(service);
    const Account ada = client.signUp("ada@example.com", "Ada");
    const Account bo = client.signUp("bo@example.com", "Bo");
    const Account cy = client.signUp("cy@example.com", "Cy");
    const Account dee = client.signUp("dee@example.com", "Dee");
    const Account eve = client.signUp("eve@example.com", "Eve");
    const std::string cine = client.publish(ada, "kept", movie);
    ASSERT_FALSE(cine.empty());
    ASSERT_TRUE(service.awaitUploads([&] { return gifsAndStillsMade(1); }, "the GIF and still"));
    ASSERT_EQ(client.call("follow", ada.auth() + Form{{"other_user_id", dee.id}}).status, 200);
    const ServiceReply again =
        client.call("loginAccountEmailWithMoreErrorCodes", {{"email", "ada@example.com"}, {"password", "pass-word-1"}});
    const Account adaElsewhere{ada.id, again.json.value("kmr_token").toString().toStdString()};
    ASSERT_FALSE(adaElsewhere.token.empty());

    const auto follows = [&](const Account& who, const Account& other) {
        return client.call("isFollowing", {{"user_id", who.id}, {"other_user_id", other.id}}).body == "true";
    };
    const auto messages = [&](const Account& who) { return client.call("getMessages", who.auth()).body; };
    const auto tokenWorks = [&](const std::string& token) {
        return client.call("getMessages", {{"kmr_token", token}}).status == 200;
    };
    const auto json = [](const ServiceReply& reply, const char* key) { return reply.json.value(key).toString().toStdString(); };
    struct Case {
        const char* what;
        std::function<ServiceReply()> write;
        std::function<bool(const ServiceReply&)> stored;
    };
    const Case cases[] = {
        {"followUsers",
         [&] { return client.call("followUsers", ada.auth() + Form{{"friend_ids", "[\"" + bo.id + "\",\"" + cy.id + "\"]"}}); },
         [&](const ServiceReply&) { return follows(ada, bo) && follows(ada, cy); }},
        {"unfollowUsers",
         [&] { return client.call("unfollowUsers", ada.auth() + Form{{"friend_ids", "[\"" + dee.id + "\"]"}}); },
         [&](const ServiceReply&) { return !follows(ada, dee); }},
        {"updatePushSettings",
         [&] { return client.call("updatePushSettings", ada.auth() + Form{{"likes_enabled", "0"}}); },
         [&](const ServiceReply&) { return !client.call("showPushSettings", ada.auth()).json.value("likes_enabled").toBool(true); }},
        {"allEmailFriends, following those found",
         [&] { return client.call("allEmailFriends", bo.auth() + Form{{"email_ids", "eve@example.com"}, {"auto_follow", "1"}}); },
         [&](const ServiceReply&) { return follows(bo, eve); }},
        {"logout",
         [&] { return client.call("logout", adaElsewhere.auth()); },
         [&](const ServiceReply&) { return !tokenWorks(adaElsewhere.token); }},
        {"addWallpost",
         [&] { return client.call("addWallpost", ada.auth() + Form{{"wall_id", bo.id}, {"comment_string", "a word to Bo"}}); },
         [&](const ServiceReply&) { return messages(bo).find("a word to Bo") != std::string::npos; }},
        {"addManyWallposts",
         [&] {
             return client.call("addManyWallposts", ada.auth() + Form{{"cine_id", cine}, {"wall_contacts", "[]"},
                                                                      {"wall_ids", "[\"" + cy.id + "\",\"" + eve.id + "\"]"}});
         },
         [&](const ServiceReply&) {
             return messages(cy).find(cine) != std::string::npos && messages(eve).find(cine) != std::string::npos;
         }},
        {"new",
         [&] { return client.call("new", {{"kmr_token", ada.token}, {"local_id", "made-while-full"}}); },
         [&](const ServiceReply& reply) { return !text(reply.json.value("kelmora").toObject().value("id")).isEmpty(); }},
        {"createAccount",
         [&] { return client.call("createAccount", {{"phoneId", "a-phone"}}); },
         [&](const ServiceReply& reply) { return !json(reply, "kmr_token").empty() && tokenWorks(json(reply, "kmr_token")); }},
        {"createAccountEmail",
         [&] { return client.call("createAccountEmail", {{"email", "fay@example.com"}, {"password", "fay-password"}}); },
         [&](const ServiceReply& reply) { return !json(reply, "kmr_token").empty() && tokenWorks(json(reply, "kmr_token")); }},
    };
    int refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fillUp(disk, client, ada)) << qPrintable(service.log());
        const ServiceReply reply = c.write();
        if (reply.status == 200) {
            EXPECT_TRUE(c.stored(reply)) << "answered as done but not stored";
        } else {
            EXPECT_TRUE(isFullDiskRefusal(reply)) << reply.status << " " << reply.body;
            EXPECT_FALSE(c.stored(reply)) << "refused but stored (or half stored)";
            ++refused;
        }
    }
    EXPECT_GE(refused, 8) << "the disk left room for most writes; the test checked little";

    // A sign-out holds after a restart too, and a refused one still does not.
    const bool signedOut = !tokenWorks(adaElsewhere.token);
    service.stop();
    disk.makeRoom();
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient restarted(service);
    EXPECT_EQ(restarted.call("getMessages", {{"kmr_token", adaElsewhere.token}}).status, signedOut ? 401 : 200);
}

// The reserve a delete on a full disk gives up is taken back at once, so that the next delete finds it too.
TEST_F(ServiceFullDisk, EachDeleteOnAFullDiskFindsTheReserve)
{
    ServiceProcess& service = *this->service;
    const ServiceClient client(service);
    const Account ada = client.signUp("ada@example.com", "Ada");
    const std::string kept = client.publish(ada, "kept", movie);
    ASSERT_FALSE(kept.empty());
    std::vector<std::string> doomed;
    for (int i = 0; i < 3; ++i)
        doomed.push_back(client.publish(ada, "doomed", movie));
    const std::string message = text(client.call("addWallpost", ada.auth() + Form{{"wall_id", ada.id}, {"comment_string", "note"}})
                                         .json.value("wallpost").toObject().value("id")).toStdString();
    ASSERT_FALSE(message.empty());
    ASSERT_TRUE(service.awaitUploads([&] { return gifsAndStillsMade(4); }, "the four GIFs and stills"));
    for (const std::string& id : doomed) {
        ASSERT_FALSE(id.empty());
        ASSERT_TRUE(fillUp(disk, client, ada)) << qPrintable(service.log());
        const ServiceReply deleted = client.call("delete", ada.auth() + Form{{"kelmora_id", id}});
        EXPECT_EQ(deleted.status, 200) << deleted.body;
    }
    ASSERT_TRUE(fillUp(disk, client, ada)) << qPrintable(service.log());
    const ServiceReply unsent = client.call("deleteWallpost", ada.auth() + Form{{"wallpost_id", message}});
    EXPECT_EQ(unsent.status, 200) << unsent.body;
}

// A write that lands on the disk while the service takes its reserve back after a delete (a GIF being made, another
// caller's upload) costs the reserve only the room that write holds: the next delete on a full disk finds the rest,
// and the whole reserve once that room is free again.
TEST(ServiceFullDiskReserve, AWriteWhileTheReserveIsTakenBackLeavesTheRestForTheNextDelete)
{
    struct Case {
        const char* what;
        std::function<qint64(qint64 room)> bytes;   // written meanwhile, of the room the service has measured
        bool goes;                                  // removed again before the next call
    };
    const Case cases[] = {
        {"a GIF made meanwhile", [](qint64) { return qint64(512 * 1024); }, false},
        {"an upload that holds most of the room for a moment", [](qint64 room) { return room - 300 * 1024; }, true},
    };
    const std::string movie = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));
    ASSERT_FALSE(movie.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallFileSystem disk{16};
        if (!disk.mounted())
            GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.error() << "); the full-disk test needs it";
        // In this process, for the hook that writes at that moment.
        service::ServiceOptions options;
        options.dataDir = (disk.path() + "/service").toStdString();
        std::string error;
        const auto service = service::KelmoraService::create(options, &error);
        ASSERT_TRUE(service) << error;
        ASSERT_TRUE(service->bind(&error)) << error;
        const ServiceClient client(service->port(), {}, [&](const std::function<bool()>& done, const QString& what) {
            return awaitMovieWork(*service, what) && done();
        });
        const Account ada = client.signUp("ada@example.com", "Ada");
        const std::string kept = client.publish(ada, "kept", movie), doomed = client.publish(ada, "doomed", movie);
        ASSERT_FALSE(kept.empty());
        ASSERT_FALSE(doomed.empty());
        const std::string message = text(client.call("addWallpost", ada.auth() + Form{{"wall_id", ada.id}, {"comment_string", "note"}})
                                             .json.value("wallpost").toObject().value("id")).toStdString();
        ASSERT_FALSE(message.empty());
        // The GIFs made first: nothing else writes while the disk fills.
        ASSERT_TRUE(awaitMovieWork(*service, QStringLiteral("the GIFs of the cines published")));

        const QString meanwhile = QString::fromStdString(options.dataDir) + QStringLiteral("/uploads/.incoming-meanwhile");
        std::atomic<bool> armed = true;
        service->setReserveHookForTesting([&] {
            if (!armed.exchange(false))
                return;
            QFile file(meanwhile);
            const QStorageInfo room(QString::fromStdString(options.dataDir));
            const qint64 bytes = c.bytes(room.bytesAvailable());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(QByteArray(bytes, 'w')), bytes);
        });
        ASSERT_TRUE(fillUp(disk, client, ada));
        const ServiceReply deleted = client.call("delete", ada.auth() + Form{{"kelmora_id", doomed}});
        EXPECT_EQ(deleted.status, 200) << deleted.body;
        EXPECT_FALSE(armed) << "nothing was written while the reserve was taken back";
        service->setReserveHookForTesting({});
        if (c.goes) {
            ASSERT_TRUE(QFile::remove(meanwhile));
            ASSERT_EQ(client.call("creations", ada.auth()).status, 200);
            EXPECT_EQ(QFileInfo(QString::fromStdString(options.dataDir) + QStringLiteral("/.space-reserve")).size(), 4 << 20)
                << "the reserve was not taken whole once the room was free";
        }

        ASSERT_TRUE(fillUp(disk, client, ada));
        const ServiceReply unsent = client.call("deleteWallpost", ada.auth() + Form{{"wallpost_id", message}});
        EXPECT_EQ(unsent.status, 200) << unsent.body;
        service->stop();
    }
}

// A GIF and still that could not be written while the disk was full are made once it has room again, without
// waiting for the next start.
TEST_F(ServiceFullDisk, GifsThatFoundTheDiskFullAreMadeOnceThereIsRoom)
{
    ServiceProcess& service = *this->service;
    std::string cineId;
    {
        const ServiceClient client(service);
        const Account ada = client.signUp("ada@example.com", "Ada");
        cineId = client.publish(ada, "cine", movie);
        ASSERT_FALSE(cineId.empty());
    }
    QDir uploads(options.dataDir + "/uploads");
    const auto made = [&] { return gifsAndStillsMade(1); };
    ASSERT_TRUE(service.awaitUploads(made, "the GIF and still"));

    // Stopped, its GIF and still lost, and started on a full disk (its reserve spent): the GIF cannot be made.
    service.stop();
    for (const QString& file : uploads.entryList({QStringLiteral("*.gif"), QStringLiteral("*.jpg")}, QDir::Files))
        ASSERT_TRUE(uploads.remove(file));
    disk.fill();
    QFile::remove(options.dataDir + "/.space-reserve");
    disk.fill();
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    ASSERT_TRUE(service.awaitUploads([&] { return service.log().contains(QStringLiteral("no GIF for")); },
                                     QStringLiteral("the service to tell that it has no GIF yet")));
    EXPECT_FALSE(made());

    disk.makeRoom();
    EXPECT_TRUE(service.awaitUploads(made, "the GIF and still once the disk has room"));
    EXPECT_TRUE(service.isRunning());
}

}
