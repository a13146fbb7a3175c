#include "tests/service/ServiceClient.h"
#include "service/ServiceStore.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"

#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Sends the head of a multipart upload and the first part of its movie, leaving the rest unsent.
int startUploadHalfway(int port, const std::string& token, const std::string& cineId, const std::string& movie)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const std::string boundary = "----kelmora-test";
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"kmr_token\"\r\n\r\n" + token + "\r\n" +
                       "--" + boundary + "\r\nContent-Disposition: form-data; name=\"id\"\r\n\r\n" + cineId + "\r\n" +
                       "--" + boundary + "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"m.mov\"\r\n" +
                       "Content-Type: video/quicktime\r\n\r\n" + movie + "\r\n--" + boundary + "--\r\n";
    const std::string head = "POST /upload.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
                             boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const std::string sent = head + body.substr(0, body.size() / 2);
    if (::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) != ssize_t(sent.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(ServiceDurability, KillingTheServiceDuringAnUploadLosesNothingAcknowledged)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port());
    const std::string movie = fileBytes(syntheticClip({.seconds = 1.0, .sound = false}));
    const Account ada = client.signUp("ada@example.com", "Ada");
    const Account bo = client.signUp("bo@example.com", "Bo");
    ASSERT_EQ(client.call("follow", bo.auth() + Form{{"other_user_id", ada.id}}).status, 200);

    std::vector<std::string> acknowledged;
    for (int i = 0; i < 3; ++i) {
        const std::string id = client.publish(ada, "kept " + std::to_string(i), movie);
        ASSERT_FALSE(id.empty());
        acknowledged.push_back(id);
    }
    ASSERT_EQ(client.call("like", bo.auth() + Form{{"id", acknowledged[1]}}).status, 200);

    const std::string pending =
        client.call("new", {{"kmr_token", ada.token}}).json.value("kelmora").toObject().value("id").toString().toStdString();
    const int connection = startUploadHalfway(service.port(), ada.token, pending, std::string(4 * 1024 * 1024, 'p'));
    ASSERT_GE(connection, 0);
    service.kill();
    ::close(connection);

    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient again(service.port());
    const ServiceReply feed = again.call("personal", bo.auth() + Form{{"limit", "40"}});
    ASSERT_EQ(feed.status, 200) << feed.body;
    std::vector<std::string> ids;
    for (const QJsonValue& cine : feed.list("kelmoraList"))
        ids.push_back(cine.toObject().value("id").toString().toStdString());
    EXPECT_EQ(ids, (std::vector<std::string>{acknowledged[2], acknowledged[1], acknowledged[0]}));
    for (const QJsonValue& value : feed.list("kelmoraList")) {
        const QJsonObject cine = value.toObject();
        EXPECT_EQ(again.get(cine.value("path").toString().mid(6).toStdString()).body, movie);
        EXPECT_EQ(cine.value("like_count").toInt(), cine.value("id").toString().toStdString() == acknowledged[1] ? 1 : 0);
    }
    // The interrupted upload left its cine without a movie and no file behind.
    const ServiceReply interrupted = again.call("show", {{"kelmora_id", pending}});
    EXPECT_EQ(interrupted.status, 200);
    EXPECT_FALSE(interrupted.json.value("kelmora").toObject().contains("path"));
    EXPECT_EQ(QDir(service.dataDir() + "/uploads").entryList({"*.mov"}, QDir::Files | QDir::Hidden).size(), 3);

    // The token still works after the restart: uploads go on.
    EXPECT_FALSE(again.publish(ada, "after the restart", movie).empty());
    service.stop();
    std::string error;
    auto store = service::ServiceStore::open((service.dataDir() + "/kelmora.db").toStdString(), &error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->userCount(), 2);
}

}
