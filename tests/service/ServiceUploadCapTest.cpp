#include "tests/service/ServiceClient.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/WaitLimit.h"

#include "service/KelmoraService.h"

#include <QDir>

#include <gtest/gtest.h>

#include <string>

// A movie larger than the upload cap (the app's largest in ordinary use, with room to spare) is refused with the
// bound: an upload whose size says so before any of its movie is read, here with only the start of it sent; one whose
// size is within the room for its fields once its movie has come. Nothing of either is kept.
TEST(ServiceUploadCap, AMovieLargerThanTheCapIsRefusedWithTheBound)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port());
    const Account ada = client.signUp("ada@example.com", "Ada");
    const std::string cine =
        client.call("new", {{"kmr_token", ada.token}}).json.value("kelmora").toObject().value("id").toString().toStdString();
    ASSERT_FALSE(cine.empty());
    const std::size_t cap = std::size_t(service::ServiceOptions{}.maxUploadBytes);
    const std::string reason = "the movie is larger than a cine's (at most 100 MiB)";

    // Its size says it: the answer comes with a megabyte of a movie of 101 MiB sent.
    const std::string fields = "--b\r\nContent-Disposition: form-data; name=\"kmr_token\"\r\n\r\n" + ada.token +
                               "\r\n--b\r\nContent-Disposition: form-data; name=\"id\"\r\n\r\n" + cine +
                               "\r\n--b\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"m.mov\"\r\n\r\n";
    const std::size_t declared = fields.size() + cap + (1 << 20) + 8;
    RawConnection sized(service.port());
    ASSERT_TRUE(sized.send("POST /upload.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                           "Content-Length: " + std::to_string(declared) + "\r\n\r\n" + fields + std::string(1 << 20, 'm')));
    const std::string reply = sized.receive(waitLimitMs);
    EXPECT_EQ(RawConnection::status(reply), 413) << reply.substr(0, 300);
    EXPECT_NE(reply.find(reason), std::string::npos) << reply.substr(0, 300);

    // Its size is within the room for its fields: refused once its movie, one byte past the cap, has come.
    const ServiceReply whole = client.call("upload", Form{{"kmr_token", ada.token}, {"id", cine}}, {{"upload", std::string(cap + 1, 'm')}});
    EXPECT_EQ(whole.status, 413) << whole.body;
    EXPECT_EQ(whole.json.value("error").toString().toStdString(), reason);

    const ServiceReply shown = client.call("show", ada.auth() + Form{{"kelmora_id", cine}});
    EXPECT_FALSE(shown.json.value("kelmora").toObject().contains("path"));
    // The files they were received into go once their requests have ended.
    const auto uploads = [&] { return QDir(service.dataDir() + "/uploads").entryList(QDir::Files | QDir::Hidden); };
    EXPECT_TRUE(service.awaitUploads([&] { return uploads().isEmpty(); }, QStringLiteral("the refused movies' files to go")))
        << qPrintable(uploads().join(' '));
}
