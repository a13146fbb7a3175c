#include "tests/service/ServiceClient.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/SmallFileSystem.h"

#include <QDir>
#include <QFile>

#include <optional>

#include <gtest/gtest.h>

namespace {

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
    }

    SmallFileSystem disk{16};
    ServiceProcess::Options options;
    std::optional<ServiceProcess> service;
};

TEST_F(ServiceFullDisk, AnswersWithAReasonWhileFullRecoversAndStartsOnAFullDisk)
{
    ServiceProcess& service = *this->service;
    const ServiceClient client(service.port());
    const std::string movie = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));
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
    const ServiceClient again(service.port());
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

// A GIF and still that could not be written while the disk was full are made once it has room again, without
// waiting for the next start.
TEST_F(ServiceFullDisk, GifsThatFoundTheDiskFullAreMadeOnceThereIsRoom)
{
    ServiceProcess& service = *this->service;
    const std::string movie = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));
    std::string cineId;
    {
        const ServiceClient client(service.port());
        const Account ada = client.signUp("ada@example.com", "Ada");
        cineId = client.publish(ada, "cine", movie);
        ASSERT_FALSE(cineId.empty());
    }
    QDir uploads(options.dataDir + "/uploads");
    const auto made = [&] {
        return uploads.entryList({QStringLiteral("*.gif")}, QDir::Files).size() == 1
            && uploads.entryList({QStringLiteral("*.jpg")}, QDir::Files).size() == 1;
    };
    ASSERT_TRUE(runUntil(made, 60));

    // Stopped, its GIF and still lost, and started on a full disk (its reserve spent): the GIF cannot be made.
    service.stop();
    for (const QString& file : uploads.entryList({QStringLiteral("*.gif"), QStringLiteral("*.jpg")}, QDir::Files))
        ASSERT_TRUE(uploads.remove(file));
    disk.fill();
    QFile::remove(options.dataDir + "/.space-reserve");
    disk.fill();
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    ASSERT_TRUE(runUntil([&] { return service.log().contains(QStringLiteral("no GIF for")); }, 60)) << qPrintable(service.log());
    EXPECT_FALSE(made());

    disk.makeRoom();
    EXPECT_TRUE(runUntil(made, 60)) << qPrintable(service.log());
    EXPECT_TRUE(service.isRunning());
}

}
