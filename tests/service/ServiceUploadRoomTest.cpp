#include "tests/service/ServiceClient.h"
#include "tests/support/WaitLimit.h"

#include "service/FileSpool.h"
#include "service/KelmoraService.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int crowdSize = 41;
constexpr std::size_t movieCap = 1 << 20;

std::string roomField(const std::string& name, const std::string& value)
{
    return "--u\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// The start of an upload as the app sends it (its fields, then its movie) of a movie of movieBytes: its head, its
// fields and the first `sent` bytes of the movie.
std::string uploadStart(const std::string& token, const std::string& cine, std::size_t movieBytes, std::size_t sent)
{
    const std::string fields = roomField("kmr_token", token) + roomField("id", cine) +
                               "--u\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"movie.mov\"\r\n"
                               "Content-Type: video/quicktime\r\n\r\n";
    const std::size_t length = fields.size() + movieBytes + std::string("\r\n--u--\r\n").size();
    return "POST /upload.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=u\r\n"
           "Content-Length: " + std::to_string(length) + "\r\n\r\n" + fields + std::string(sent, 'm');
}

std::string crowdAddress(int i)
{
    return "127.0.0." + std::to_string(10 + i);
}

// Waits, giving way to the service's threads, until done() holds; false after the wait limit.
bool awaitRoom(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return done();
}

std::string roomCine(const ServiceClient& client, const Account& owner)
{
    return client.call("new", {{"kmr_token", owner.token}}).json.value("kelmora").toObject().value("id").toString().toStdString();
}

// The replies on the connections, waited for together for at most the wait limit: one that has not come by then is
// empty, and named as `what` with its place.
std::vector<std::string> repliesOf(const std::vector<std::unique_ptr<RawConnection>>& connections, const std::string& what)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
    std::vector<std::string> replies;
    for (const auto& connection : connections) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        replies.push_back(connection->receive(int(std::max<std::int64_t>(1, left.count()))));
        if (RawConnection::status(replies.back()) == 0)
            ADD_FAILURE() << "no reply came within " << waitLimitSeconds << " s to " << what << " " << replies.size() - 1;
    }
    return replies;
}

}

// 41 uploads whose heads say each is a whole movie of the cap, and whose movies come slowly (here: their first
// quarter MiB, and nothing more while the case lasts), claim the whole of the room uploads being received may hold.
// Whoever sends them, from one address with a token that is no one's, from 41 addresses, or as 41 people signed in
// on their own addresses, another person's upload is taken meanwhile: the room counts what has come, not what heads
// claim, and the movie of a token that is no one's is refused before any of it is written (nothing of it reaches
// the disk).
TEST(ServiceUploadRoom, ACrowdOfSlowUploadsKeepsNoOtherPersonsUploadOut)
{
    enum class Crowd { OneAddressNoOnesToken, ManyAddressesNoOnesToken, ManySignedInPeople };
    const struct {
        const char* what;
        Crowd crowd;
    } cases[] = {
        {"one address, a token that is no one's", Crowd::OneAddressNoOnesToken},
        {"41 addresses, a token that is no one's", Crowd::ManyAddressesNoOnesToken},
        {"41 people signed in on their own addresses", Crowd::ManySignedInPeople},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        service::ServiceOptions options;
        options.dataDir = data.path().toStdString();
        options.maxUploadBytes = movieCap;
        // Room for the crowd's movies as their heads claim them, and not for another person's besides.
        options.uploadRoomBytes = crowdSize * (movieCap + 64) + 64 * 1024;
        // The crowd sends nothing more while the case lasts, however long that takes here: it is not cut off meanwhile.
        options.requestDeadline = std::chrono::hours(1);
        options.idleTimeout = std::chrono::hours(1);
        std::string error;
        const auto service = service::KelmoraService::create(options, &error);
        ASSERT_TRUE(service) << error;
        ASSERT_TRUE(service->bind(&error)) << error;
        const QString uploads = data.path() + QStringLiteral("/uploads");
        const auto incoming = [&] { return QDir(uploads).entryList({".incoming-*"}, QDir::Files | QDir::Hidden); };

        // Each upload's address, token and cine.
        std::vector<std::array<std::string, 3>> uploaders;
        for (int i = 0; i < crowdSize; ++i) {
            const std::string from = c.crowd == Crowd::OneAddressNoOnesToken ? "127.0.0.2" : crowdAddress(i);
            std::string token = "no-ones-token", cine = "1";
            if (c.crowd == Crowd::ManySignedInPeople) {
                const ServiceClient client(service->port(), from);
                const Account person = client.signUp("p" + std::to_string(i) + "@example.com", "P" + std::to_string(i));
                ASSERT_FALSE(person.token.empty()) << i;
                token = person.token;
                cine = roomCine(client, person);
                ASSERT_FALSE(cine.empty()) << i;
            }
            uploaders.push_back({from, token, cine});
        }
        std::vector<std::unique_ptr<RawConnection>> crowd;
        const std::size_t sent = service::FileSpool::bufferBytes + 1024;
        for (const auto& [from, token, cine] : uploaders) {
            crowd.push_back(std::make_unique<RawConnection>(service->port(), from));
            ASSERT_TRUE(crowd.back()->send(uploadStart(token, cine, movieCap, sent))) << crowd.size();
        }
        if (c.crowd == Crowd::ManySignedInPeople) {
            // Each person's movie is written as it comes.
            ASSERT_TRUE(awaitRoom([&] { return incoming().size() == crowdSize; })) << "the crowd's movies were not written: "
                << qPrintable(incoming().join(' '));
        } else {
            const std::vector<std::string> replies = repliesOf(crowd, "the crowd's upload");
            for (std::size_t i = 0; i < replies.size(); ++i) {
                EXPECT_EQ(RawConnection::status(replies[i]), 401) << i << ": " << replies[i].substr(0, 300);
                EXPECT_NE(replies[i].find("the token is not valid"), std::string::npos) << i << ": " << replies[i].substr(0, 300);
            }
            EXPECT_TRUE(incoming().isEmpty()) << "a movie of no one's was written: " << qPrintable(incoming().join(' '));
        }

        const ServiceClient client(service->port(), "127.0.0.200");
        const Account ada = client.signUp("ada@example.com", "Ada");
        const std::string cine = roomCine(client, ada);
        ASSERT_FALSE(cine.empty());
        const ServiceReply uploaded = client.call("upload", Form{{"kmr_token", ada.token}, {"id", cine}, {"numFrames", "15"},
                                                                 {"fps", "30"}},
                                                  {{"upload", std::string(300 * 1024, 'm')}});
        EXPECT_EQ(uploaded.status, 200) << uploaded.body << " Retry-After: " << uploaded.retryAfter;
        crowd.clear();
        service->stop();
    }
}
