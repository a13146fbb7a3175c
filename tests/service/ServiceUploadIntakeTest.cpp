#include "tests/service/ServiceClient.h"
#include "tests/service/StoreFixtures.h"
#include "tests/support/WaitLimit.h"

#include "service/KelmoraService.h"
#include "service/ServiceSecurity.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A service of its own folder, answering, with Ada signed up (her token's last use as given, Unix seconds).
struct IntakeService {
    explicit IntakeService(std::int64_t tokenLastUsed = 0)
    {
        service::ServiceOptions options;
        options.dataDir = dir.path().toStdString();
        std::string error;
        service = service::KelmoraService::create(options, &error);
        if (!service || !service->bind(&error)) {
            ADD_FAILURE() << "the service did not start: " << error;
            return;
        }
        service->store().bulk([&](service::ServiceStore& store) {
            ada = newUser(store, "Ada");
            store.addToken(ada, service::tokenDigest(token), tokenLastUsed);
        });
    }
    // The files of its uploads folder, where uploads' movies are written as they come.
    QStringList uploadedFiles() const
    {
        return QDir(dir.filePath("uploads")).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir dir;
    std::unique_ptr<service::KelmoraService> service;
    const std::string token = service::newToken();
    service::Id ada = 0;
};

// An upload's form as raw text: its parts in the order given (a part named "upload" is the movie).
std::string rawUpload(const std::vector<std::pair<std::string, std::string>>& parts)
{
    std::string body;
    for (const auto& [name, value] : parts) {
        body += "--u\r\nContent-Disposition: form-data; name=\"" + name + "\"" +
                (name == "upload" ? "; filename=\"movie.mov\"\r\nContent-Type: video/quicktime" : "") + "\r\n\r\n" +
                value + "\r\n";
    }
    body += "--u--\r\n";
    return "POST /upload.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=u\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Waits until condition() holds, giving way to the service's threads meanwhile; false after the wait limit.
bool awaitUntil(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
    while (!condition() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return condition();
}

}

// Who sends an upload is learnt, and its movie taken, while the store's write turn is held by another: the intake
// never waits on a write. The token, last used minutes ago, is renewed all the same, by the upload's call once the
// body came.
TEST(ServiceUploadIntake, AnUploadIsTakenWhileTheStoreWriteTurnIsHeld)
{
    const std::int64_t lastUsed = std::int64_t(std::time(nullptr)) - 120;
    IntakeService intake(lastUsed);
    ASSERT_TRUE(intake.service && intake.ada);
    service::KelmoraService& service = *intake.service;

    auto turn = std::make_unique<HeldWriteTurn>(service.store());
    ASSERT_TRUE(turn->awaitHeld()) << "the test's thread did not get the write turn";
    RawConnection upload(service.port());
    ASSERT_TRUE(upload.send(rawUpload({{"kmr_token", intake.token}, {"id", "999"}, {"upload", std::string(64 * 1024, 'm')}})));
    // Whole and written, the upload goes to a worker, whose call waits for the turn to renew the token.
    EXPECT_TRUE(awaitUntil([&] { return service.requestsAnswering() == 1; }))
        << "the upload's sender was not learnt and its body taken while the store's write turn was held";
    turn.reset();
    const std::string reply = upload.receive(waitLimitMs);
    EXPECT_EQ(RawConnection::status(reply), 404) << reply;
    EXPECT_NE(reply.find("no such cine of this user"), std::string::npos) << reply;
    // Renewed: still valid past the lifetime counted from its last use before.
    EXPECT_EQ(service.store().userForTokenDigestUnrenewed(service::tokenDigest(intake.token),
                                                          lastUsed + service::ServiceStore::tokenLifetimeSeconds + 30),
              intake.ada)
        << "the upload did not renew its token";
}

// An upload whose movie comes before its token is refused 401 as the movie begins, saying that the token comes
// before it, and nothing of it is written; one without a token or movie is told the call needs the token.
TEST(ServiceUploadIntake, AnUploadIsToldItsTokenMustComeBeforeItsMovie)
{
    IntakeService intake;
    ASSERT_TRUE(intake.service && intake.ada);
    const std::string movie(256 * 1024, 'm');
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> parts;
        const char* reason;
    } cases[] = {
        {"the token after the movie", {{"id", "1"}, {"upload", movie}, {"kmr_token", intake.token}},
         "this call needs the user's token before the movie"},
        {"a movie and no token", {{"id", "1"}, {"upload", movie}}, "this call needs the user's token before the movie"},
        {"neither token nor movie", {{"id", "1"}}, "this call needs the user's token"},
        {"a token that is no one's before the movie", {{"kmr_token", service::newToken()}, {"id", "1"}, {"upload", movie}},
         "the token is not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection upload(intake.service->port());
        ASSERT_TRUE(upload.send(rawUpload(c.parts)));
        const std::string reply = upload.receive(waitLimitMs);
        EXPECT_EQ(RawConnection::status(reply), 401) << reply;
        EXPECT_NE(reply.find("{\"error\":\"" + std::string(c.reason) + "\"}"), std::string::npos) << reply;
        EXPECT_TRUE(intake.uploadedFiles().isEmpty()) << qPrintable(intake.uploadedFiles().join(' '));
    }
}
