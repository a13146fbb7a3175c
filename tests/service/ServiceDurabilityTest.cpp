/*
 * Checks that the service keeps what it acknowledged across kills, and that its movie GIFs and
 * stills come out right. The first test kills the service while an upload is half sent, then
 * restarts it and checks that the published cines, their movies and a like are still there and
 * that the cut-off upload left no movie behind. The second runs six writer threads doing comments,
 * messages, follows and uploads through two kills. After each restart it checks that every
 * acknowledged write is stored once, that no write is stored twice, and that each stored movie
 * file gets its GIF and is one the store lists. The last two tests call writeMovieGif directly on
 * synthetic clips, checking GIF length and last frame, then orientation for rotated movies.
 */
#include "tests/service/ServiceClient.h"
#include "platform/graphics/GifReader.h"
#include "platform/media/MovieReader.h"
#include "service/MovieGif.h"
#include "service/ServiceStore.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Sends the head of a multipart upload and the first part of its movie, leaving the rest unsent.
int startUploadHalfway(int port, const std::string& token, const std::string& cineId, const std::string& movie)
{
    // The socket is not bound, so the system picks the source address; on any failure the
    // descriptor is closed and -1 returned.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The boundary must not occur inside the movie bytes, or the service would end the part there.
    const std::string boundary = "----kelmora-test";
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"kmr_token\"\r\n\r\n" + token + "\r\n" +
                       "--" + boundary + "\r\nContent-Disposition: form-data; name=\"id\"\r\n\r\n" + cineId + "\r\n" +
                       "--" + boundary + "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"m.mov\"\r\n" +
                       "Content-Type: video/quicktime\r\n\r\n" + movie + "\r\n--" + boundary + "--\r\n";
    // Content-Length announces the whole body, so after the half below the service is still
    // waiting for the rest of the upload.
    const std::string head = "POST /upload.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
                             boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // Half of the body: the token and id parts are short, so with a 4 MiB movie the cut falls
    // about 2 MiB into the movie part.
    const std::string sent = head + body.substr(0, body.size() / 2);
    if (::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) != ssize_t(sent.size())) {
        ::close(fd);
        return -1;
    }
    // The caller owns the returned descriptor; while it stays open the upload stays in progress on
    // the service's side.
    return fd;
}

// Three publishes and a like are acknowledged, then the service is killed mid-upload; after a
// restart everything acknowledged is there and the cut-off upload left nothing.
TEST(ServiceDurability, KillingTheServiceDuringAnUploadLosesNothingAcknowledged)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service);
    // The one clip every publish uploads, and the exact bytes each stored movie must come back as.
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
    // The like goes on the middle cine only, so after the restart like_count must be 1 there and 0
    // on the other two.
    ASSERT_EQ(client.call("like", bo.auth() + Form{{"id", acknowledged[1]}}).status, 200);

    const std::string pending =
        client.call("new", {{"kmr_token", ada.token}}).json.value("kelmora").toObject().value("id").toString().toStdString();
    // 4 MiB of filler makes the half sent large, so the service is well inside the movie part when
    // it is killed.
    const int connection = startUploadHalfway(service.port(), ada.token, pending, std::string(4 * 1024 * 1024, 'p'));
    ASSERT_GE(connection, 0);
    // Killed before the client closes, so the service dies with the body still arriving instead of
    // seeing the stream end.
    service.kill();
    ::close(connection);

    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient again(service);
    const ServiceReply feed = again.call("homeNoFollow", bo.auth() + Form{{"limit", "40"}});
    ASSERT_EQ(feed.status, 200) << feed.body;
    std::vector<std::string> ids;
    for (const QJsonValue& cine : feed.list("kelmoraList"))
        ids.push_back(cine.toObject().value("id").toString().toStdString());
    // Newest first, and only the three published cines: the pending one has no movie and must not
    // be listed.
    EXPECT_EQ(ids, (std::vector<std::string>{acknowledged[2], acknowledged[1], acknowledged[0]}));
    for (const QJsonValue& value : feed.list("kelmoraList")) {
        const QJsonObject cine = value.toObject();
        // mid(6) drops the leading "public" of the path, so "public/uploads/c1-ab.mov" is fetched
        // as "/uploads/c1-ab.mov".
        EXPECT_EQ(again.get(cine.value("path").toString().mid(6).toStdString()).body, movie);
        EXPECT_EQ(cine.value("like_count").toInt(), cine.value("id").toString().toStdString() == acknowledged[1] ? 1 : 0);
    }
    // The interrupted upload left its cine without a movie and no file behind.
    const ServiceReply interrupted = again.call("show", {{"kmr_token", ada.token}, {"kelmora_id", pending}});
    EXPECT_EQ(interrupted.status, 200);
    EXPECT_FALSE(interrupted.json.value("kelmora").toObject().contains("path"));
    // Exactly the three published movies; hidden files are counted too, so a leftover partial file
    // would change the count.
    EXPECT_EQ(QDir(service.dataDir() + "/uploads").entryList({"*.mov"}, QDir::Files | QDir::Hidden).size(), 3);

    // The token still works after the restart: uploads go on.
    EXPECT_FALSE(again.publish(ada, "after the restart", movie).empty());
    // Stopped first so the database is opened only after the service has let go of it.
    service.stop();
    std::string error;
    auto store = service::ServiceStore::open((service.dataDir() + "/kelmora.db").toStdString(), &error);
    ASSERT_TRUE(store) << error;
    // Both signups survived the kill and neither was stored twice.
    EXPECT_EQ(store->userCount(), 2);
}

}

namespace {

// One write a client sent, and whether the service acknowledged it.
struct Write {
    // Each writer cycles through the kinds by its counter n % 4.
    enum Kind { Comment, Message, Follow, Upload } kind;
    // Index into people.
    int writer;
    std::string target;     // the cine, the person written to or followed
    std::string text;       // the comment or message, unique to this write
    std::string movie;      // the cine's movie, as its upload was answered
    // Set only when the service answered 200; a write cut off by the kill stays false but may
    // still have been stored.
    bool acknowledged = false;
};

// Two rounds each kill the service after at least 80 acknowledged writes from six threads, then
// restart it; all recorded writes are checked against what survived.
TEST(ServiceDurability, KillsDuringMixedWritesLoseNoAcknowledgedWriteAndLeaveNoGifOrOrphanBehind)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const std::string movie = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));
    std::vector<Account> people;
    std::vector<std::string> cines;
    {
        const ServiceClient client(service);
        for (int i = 0; i < 6; ++i)
            people.push_back(client.signUp(std::string("p").append(std::to_string(i)).append("@example.com"),
                                           std::string("P").append(std::to_string(i))));
        for (int i = 0; i < 2; ++i) {
            // Cines by p0 and p1, the targets of every comment.
            cines.push_back(client.publish(people[size_t(i)], std::string("cine ").append(std::to_string(i)), movie));
            ASSERT_FALSE(cines.back().empty());
        }
    }

    std::mutex mutex;
    std::vector<Write> writes;
    for (int round = 0; round < 2; ++round) {
        // A new client each round, made after the previous restart, so it uses the service as it
        // was started last.
        const ServiceClient client(service);
        int acknowledged = 0;   // guarded by mutex
        std::condition_variable enough;
        // Set only after the kill, so requests in flight at that moment fail and are recorded
        // unacknowledged.
        std::atomic<bool> killed{false};
        std::vector<std::thread> writers;
        for (int w = 0; w < 6; ++w) {
            writers.emplace_back([&, w] {
                const Account& me = people[size_t(w)];
                for (int n = 0; !killed; ++n) {
                    // The text is unique per round, writer and count: round 1, writer 3, n = 7
                    // gives "r1w3n7", and 7 % 4 = 3 makes it an Upload.
                    Write write{Write::Kind(n % 4), w, {}, std::string("r").append(std::to_string(round)).append("w").append(std::to_string(w)).append("n").append(std::to_string(n)), {}};
                    ServiceReply reply;
                    std::string failure;   // a publish the kill cut short is not acknowledged, and that is all
                    switch (write.kind) {
                    case Write::Comment:
                        write.target = cines[size_t(n) % cines.size()];
                        reply = client.call("addComment", me.auth() + Form{{"id", write.target}, {"comment_string", write.text}});
                        break;
                    case Write::Message:
                        // The offset 1 + n % 5 runs from 1 to 5, so the target is never the
                        // writer: writer 5 with n = 0 gives (5 + 1) % 6 = 0.
                        write.target = people[size_t(w + 1 + n % 5) % people.size()].id;
                        reply = client.call("addWallpost", me.auth() + Form{{"wall_id", write.target}, {"comment_string", write.text}});
                        break;
                    case Write::Follow:
                        write.target = people[size_t(w + 1 + n % 5) % people.size()].id;
                        reply = client.call("follow", me.auth() + Form{{"other_user_id", write.target}});
                        break;
                    case Write::Upload:
                        write.target = client.tryPublish(me, write.text, movie, &failure, &write.movie);
                        // tryPublish's empty id stands for a failed publish, mapped to status 0 so
                        // the check below treats it as unacknowledged.
                        reply.status = write.target.empty() ? 0 : 200;
                        break;
                    }
                    write.acknowledged = reply.status == 200;
                    // The lock covers only the recording, so the six threads' requests still reach
                    // the service at once.
                    std::lock_guard lock(mutex);
                    writes.push_back(write);
                    if (write.acknowledged) {
                        ++acknowledged;
                        enough.notify_all();
                    }
                }
            });
        }
        {
            // Waited for asleep: the uploads' checks run at the lowest priority, and a spinning test would starve
            // them on a single core. The wait gives up only once no write has been acknowledged for a minute: on one
            // slow core the eighty may take several.
            std::unique_lock lock(mutex);
            // seen starts at -1 so the first wait runs; the loop ends at 80, or when a full 60 s
            // wait brought no new acknowledgement.
            for (int seen = -1; acknowledged < 80 && acknowledged != seen;) {
                seen = acknowledged;
                enough.wait_for(lock, std::chrono::seconds(60), [&] { return acknowledged >= 80 || acknowledged != seen; });
            }
        }
        // Kill before setting killed, so writers are still sending when the service dies.
        service.kill();
        killed = true;
        for (std::thread& thread : writers)
            thread.join();
        // All writers are joined, so the count is final here.
        ASSERT_GE(acknowledged, 80) << qPrintable(service.log());
        // The next round, or the final checks, run on the data the killed service left.
        ASSERT_TRUE(service.start()) << qPrintable(service.log());
    }

    const ServiceClient client(service);
    // Multisets, so a write stored twice shows up as two copies.
    std::map<std::string, std::multiset<std::string>> comments;   // cine -> comment texts
    for (const std::string& cine : cines) {
        for (const QJsonValue& comment : client.call("show", {{"kelmora_id", cine}}).json.value("kelmora").toObject().value("comments").toArray())
            comments[cine].insert(comment.toObject().value("commentString").toString().toStdString());
    }
    std::map<std::string, std::multiset<std::string>> dialogs;   // "writer>wall" -> message texts
    for (size_t a = 0; a < people.size(); ++a) {
        for (size_t b = 0; b < people.size(); ++b) {
            if (a == b)
                continue;
            // A dialog holds both sides' posts; only those whose user_id is a are counted as a's
            // messages to b.
            for (const QJsonValue& post : client.call("getDialog", people[a].auth() + Form{{"to_id", people[b].id}}).list("comments")) {
                if (post.toObject().value("user_id").toString().toStdString() == people[a].id)
                    dialogs[people[a].id + ">" + people[b].id].insert(post.toObject().value("commentString").toString().toStdString());
            }
        }
    }
    int checked = 0;
    for (const Write& write : writes) {
        SCOPED_TRACE(write.text);
        const Account& me = people[size_t(write.writer)];
        switch (write.kind) {
        case Write::Comment: {
            // At most one copy in any case; an unacknowledged comment may or may not have been
            // stored, but an acknowledged one must be there exactly once.
            const size_t copies = comments[write.target].count(write.text);
            EXPECT_LE(copies, 1u);
            if (write.acknowledged) {
                EXPECT_EQ(copies, 1u);
            }
            break;
        }
        case Write::Message: {
            const size_t copies = dialogs[me.id + ">" + write.target].count(write.text);
            EXPECT_LE(copies, 1u);
            if (write.acknowledged) {
                EXPECT_EQ(copies, 1u);
            }
            break;
        }
        case Write::Follow:
            if (write.acknowledged) {
                // The service answers isFollowing with the bare body "true".
                EXPECT_EQ(client.call("isFollowing", {{"user_id", me.id}, {"other_user_id", write.target}}).body, "true");
            }
            break;
        case Write::Upload:
            // An upload is answered once its movie is stored; its check, which a kill may have cut short, is made
            // again at the start.
            if (write.acknowledged && client.awaitCheck(me, write.target, write.movie)) {
                const QJsonObject cine = client.call("show", {{"kelmora_id", write.target}}).json.value("kelmora").toObject();
                EXPECT_EQ(cine.value("name").toString().toStdString(), write.text);
                EXPECT_EQ(client.get(cine.value("path").toString().mid(6).toStdString()).body, movie);
            }
            break;
        }
        checked += write.acknowledged;
    }
    // Counts the acknowledged writes checked over both rounds.
    EXPECT_GE(checked, 120);

    // Every stored movie gets its GIF after the restart, and no movie file is left that no cine holds.
    QDir uploads(service.dataDir() + "/uploads");
    // Hidden files are not listed here, unlike the first test.
    const QStringList stored = uploads.entryList({"*.mov"}, QDir::Files);
    for (const QString& name : stored) {
        SCOPED_TRACE(name.toStdString());
        // chopped(4) drops ".mov", so "c3-ab.mov" looks for "c3-ab.gif".
        const QString gifName = name.chopped(4) + QStringLiteral(".gif");
        EXPECT_TRUE(service.awaitUploads([&] { return service.hasUpload(gifName); }, "the GIF " + gifName));
        // A GIF file begins with the six bytes "GIF89a".
        EXPECT_EQ(client.get("/uploads/" + gifName.toStdString()).body.substr(0, 6), "GIF89a");
    }
    service.stop();
    std::string error;
    auto store = service::ServiceStore::open((service.dataDir() + "/kelmora.db").toStdString(), &error);
    ASSERT_TRUE(store) << error;
    // The store's movie count must equal the files on disk, so every file left is one the store
    // holds.
    EXPECT_EQ(store->storedMovies().size(), size_t(stored.size()));
    EXPECT_TRUE(store->integrityCheck());
}

}

// The GIF of a cine as long as the app allows (6 s at 30 frames a second, more frames than the GIF holds) and of a
// short one: each lasts as long as its movie and shows it to its end.
TEST(ServiceMovieGif, LastsAsLongAsItsMovieAndReachesItsEnd)
{
    // rateNum is the clip's frame rate in frames a second.
    struct Case { double seconds; int rateNum; };
    // 6 s at 30 frames a second is 180 frames, more than the 150 checked below.
    for (const Case c : {Case{6.0, 30}, Case{2.0, 30}, Case{1.0, 24}}) {
        SCOPED_TRACE(c.seconds);
        const QString clip = syntheticClip({.width = 96, .height = 64, .rateNum = c.rateNum, .seconds = c.seconds});
        ASSERT_FALSE(clip.isEmpty());
        // Each case gets its own folder, emptied first so a GIF from an earlier run cannot pass
        // the checks.
        const QString dir = QDir(fixtureFolder()).filePath(QStringLiteral("gif-%1").arg(c.seconds));
        QDir(dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(QFile::copy(clip, dir + QStringLiteral("/c1.mov")));
        // Writes c1.gif next to c1.mov in the same folder.
        ASSERT_TRUE(service::writeMovieGif(dir.toStdString(), "c1.mov"));
        const auto gif = graphics::readGif(dir + QStringLiteral("/c1.gif"));
        ASSERT_TRUE(gif);
        EXPECT_LE(gif->frames.size(), 150u);
        // A loop count of 0 makes a GIF repeat forever.
        EXPECT_EQ(gif->loopCount, 0);
        int total = 0;
        for (const auto& frame : gif->frames)
            total += frame.delayCentiseconds;
        // Delays are in hundredths of a second: a 6 s movie needs a total of 600, give or take 2.
        EXPECT_NEAR(total / 100.0, c.seconds, 0.02);
        // The frame shown at the end is from the last stretch of the movie: the pattern's moving parts sit where
        // they are in the movie's last frame, not where they were a second or more earlier.
        const QImage lastOfGif = gif->frames.back().image.convertToFormat(QImage::Format_RGB32);
        media::MediaError error;
        auto reader = media::MovieReader::open(media::MovieAsset::file(clip), {}, &error);
        ASSERT_TRUE(reader);
        std::vector<QImage> movie;
        for (media::Frame frame = reader->readFrame(); !frame.isNull(); frame = reader->readFrame())
            movie.push_back(frame.toImage().convertToFormat(QImage::Format_RGB32).scaled(lastOfGif.size()));
        ASSERT_FALSE(movie.empty());
        // Sum of per-pixel grey differences from the GIF's last frame.
        const auto difference = [&](const QImage& a) {
            long sum = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    sum += std::abs(qGray(a.pixel(x, y)) - qGray(lastOfGif.pixel(x, y)));
            return sum;
        };
        size_t closest = 0;
        for (size_t i = 1; i < movie.size(); ++i)
            if (difference(movie[i]) < difference(movie[closest]))
                closest = i;
        // The closest movie frame must lie within the last tenth of a second: for 180 frames read
        // at 30 a second, at or after frame 176.
        EXPECT_GE(double(closest), movie.size() - 1 - 0.1 * double(c.rateNum)) << "the GIF ends at frame " << closest
                                                                                  << " of " << movie.size();
    }
}

// A movie filmed upright stores its pictures on their side and a display transform that turns them: its GIF and its
// still (what grids and shared pages show) stand as the movie plays, not as the pictures are stored.
TEST(ServiceMovieGif, StandsAsTheMoviePlays)
{
    // Stored landscape; for 90 and 270 degrees the shown size becomes 64 by 96.
    const QSize stored(96, 64);
    for (const int degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        const QString clip = syntheticClip({.width = stored.width(), .height = stored.height(), .seconds = 1.0,
                                            .rotation = degrees, .sound = false});
        ASSERT_FALSE(clip.isEmpty());
        const QString dir = QDir(fixtureFolder()).filePath(QStringLiteral("gif-turned-%1").arg(degrees));
        QDir(dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(QFile::copy(clip, dir + QStringLiteral("/c1.mov")));
        ASSERT_TRUE(service::writeMovieGif(dir.toStdString(), "c1.mov"));

        // Where each stored pixel is seen: the camera's transform maps stored points onto the screen.
        media::MediaError error;
        auto reader = media::MovieReader::open(media::MovieAsset::file(clip), {}, &error);
        ASSERT_TRUE(reader);
        const QImage first = reader->readFrame().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(first.size(), stored);
        const QTransform display = rotationTransform(degrees, stored);
        const QSize shown = display.mapRect(QRect(QPoint(0, 0), stored)).size();
        QImage expected(shown, QImage::Format_RGB32);
        for (int y = 0; y < stored.height(); ++y)
            for (int x = 0; x < stored.width(); ++x) {
                // Each stored pixel's centre is mapped and floored, so it lands on exactly one
                // shown pixel.
                const QPointF at = display.map(QPointF(x + 0.5, y + 0.5));
                expected.setPixel(int(std::floor(at.x())), int(std::floor(at.y())), first.pixel(x, y));
            }
        const auto meanGreyDifference = [&](const QImage& image) {
            double sum = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    sum += std::abs(qGray(image.pixel(x, y)) - qGray(expected.pixel(x, y)));
            return sum / (shown.width() * shown.height());
        };

        const auto gif = graphics::readGif(dir + QStringLiteral("/c1.gif"));
        ASSERT_TRUE(gif);
        ASSERT_FALSE(gif->frames.empty());
        const QImage gifFirst = gif->frames.front().image.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(gifFirst.size(), shown);
        // Mean grey difference per pixel, on a 0 to 255 scale, must stay under 12.
        EXPECT_LT(meanGreyDifference(gifFirst), 12.0);
        // The still that writeMovieGif wrote next to the GIF must be turned the same way.
        const QImage still(dir + QStringLiteral("/c1.jpg"));
        ASSERT_EQ(still.size(), shown);
        EXPECT_LT(meanGreyDifference(still.convertToFormat(QImage::Format_RGB32)), 12.0);
    }
}
