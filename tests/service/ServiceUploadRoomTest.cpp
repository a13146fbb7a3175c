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
#include <cstdlib>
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

// A service answering in `data`, whose uploads being received hold roomBytes, with movies of at most movieCap; the
// uploads a test holds open are not cut off meanwhile, however long it takes here. Null, with the failure, when it
// could not start.
std::unique_ptr<service::KelmoraService> roomService(const QTemporaryDir& data, std::uint64_t roomBytes)
{
    service::ServiceOptions options;
    options.dataDir = data.path().toStdString();
    options.maxUploadBytes = movieCap;
    options.uploadRoomBytes = roomBytes;
    options.requestDeadline = std::chrono::hours(1);
    options.idleTimeout = std::chrono::hours(1);
    std::string error;
    auto service = service::KelmoraService::create(options, &error);
    if (!service || !service->bind(&error)) {
        ADD_FAILURE() << "the service did not start: " << error;
        return nullptr;
    }
    return service;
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

int retryAfterOf(const std::string& reply)
{
    const std::size_t at = reply.find("\r\nRetry-After: ");
    return at == std::string::npos ? 0 : std::atoi(reply.c_str() + at + 15);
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
        // Room for the crowd's movies as their heads claim them, and not for another person's besides.
        const auto service = roomService(data, crowdSize * (movieCap + 64) + 64 * 1024);
        ASSERT_TRUE(service);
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

// People signed in behind one address (an office's) each start an upload of a movie at once, more than the address's
// share of the room holds together (here a quarter of 8 MiB: room for 11 of 20 movies of 176 KiB). Each upload is
// taken whole or refused at its start: one refused is told so (429, with a wait of at most a minute) before more
// than its first piece of movie came, and none is refused once it has begun, however the others' bytes come after.
// Sent again once those taken are done, every refused one is taken.
TEST(ServiceUploadRoom, PeopleBehindOneAddressAreRefusedAtTheStartOrNotAtAll)
{
    constexpr int people = 20;
    constexpr std::size_t movieBytes = 176 * 1024, firstPiece = 16 * 1024;
    const std::string office = "127.0.0.7";
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const auto service = roomService(data, 8 << 20);
    ASSERT_TRUE(service);

    const ServiceClient client(service->port(), office);
    std::vector<std::pair<std::string, std::string>> uploaders;   // token, cine
    for (int i = 0; i < people; ++i) {
        const Account person = client.signUp("o" + std::to_string(i) + "@example.com", "O" + std::to_string(i));
        ASSERT_FALSE(person.token.empty()) << i;
        const std::string cine = roomCine(client, person);
        ASSERT_FALSE(cine.empty()) << i;
        uploaders.emplace_back(person.token, cine);
    }
    const std::string rest = std::string(movieBytes - firstPiece, 'm') + "\r\n--u--\r\n";
    const auto whole = [&](const std::pair<std::string, std::string>& uploader) {
        return uploadStart(uploader.first, uploader.second, movieBytes, firstPiece) + rest;
    };

    // All start together: each sends its fields and the first piece of its movie.
    std::vector<std::unique_ptr<RawConnection>> uploads;
    for (const auto& [token, cine] : uploaders) {
        uploads.push_back(std::make_unique<RawConnection>(service->port(), office));
        ASSERT_TRUE(uploads.back()->send(uploadStart(token, cine, movieBytes, firstPiece))) << uploads.size();
    }
    // Each is refused, or its first piece taken.
    std::vector<bool> refused(people, false);
    const auto settled = [&] {
        int answered = 0;
        for (int i = 0; i < people; ++i)
            answered += refused[std::size_t(i)] || (refused[std::size_t(i)] = uploads[std::size_t(i)]->awaitData(0));
        return service->uploadBytesReceiving() == std::uint64_t(people - answered) * firstPiece;
    };
    ASSERT_TRUE(awaitRoom(settled)) << "the uploads' first pieces were neither refused nor taken: "
                                    << service->uploadBytesReceiving() << " bytes being received";
    std::vector<std::unique_ptr<RawConnection>> refusedAtStart, taken;
    for (int i = 0; i < people; ++i)
        (refused[std::size_t(i)] ? refusedAtStart : taken).push_back(std::move(uploads[std::size_t(i)]));
    const std::vector<std::string> refusals = repliesOf(refusedAtStart, "the upload refused at its start");
    for (const std::string& reply : refusals) {
        EXPECT_EQ(RawConnection::status(reply), 429) << reply.substr(0, 300);
        EXPECT_NE(reply.find("too many uploads from this address at once"), std::string::npos) << reply.substr(0, 300);
        EXPECT_GE(retryAfterOf(reply), 1) << reply.substr(0, 300);
        EXPECT_LE(retryAfterOf(reply), 60) << reply.substr(0, 300);
    }
    // As many are taken as the address's share holds, and no more.
    EXPECT_EQ(taken.size(), 11u);

    // The rest of each movie taken comes, and every one of them is taken whole.
    for (std::size_t i = 0; i < taken.size(); ++i)
        taken[i]->send(rest);
    for (const std::string& reply : repliesOf(taken, "the upload taken at its start")) {
        EXPECT_EQ(RawConnection::status(reply), 200) << "refused once its first piece was taken: " << reply.substr(0, 300);
    }
    ASSERT_TRUE(awaitRoom([&] { return service->uploadBytesReceiving() == 0; }))
        << "the uploads answered still hold " << service->uploadBytesReceiving() << " bytes of the room";

    // Those refused are sent again, together, and taken.
    std::vector<std::unique_ptr<RawConnection>> again;
    for (int i = 0; i < people; ++i) {
        if (!refused[std::size_t(i)])
            continue;
        again.push_back(std::make_unique<RawConnection>(service->port(), office));
        ASSERT_TRUE(again.back()->send(whole(uploaders[std::size_t(i)]))) << i;
    }
    for (const std::string& reply : repliesOf(again, "the upload sent again"))
        EXPECT_EQ(RawConnection::status(reply), 200) << reply.substr(0, 300);
    service->stop();
}
