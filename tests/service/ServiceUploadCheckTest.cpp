#include "tests/service/ServiceClient.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <vector>

namespace {

// The answer to an upload of movie to a new cine of owner's (whose id goes to id).
ServiceReply uploadToNewCine(const ServiceClient& client, const Account& owner, const std::string& movie,
                             std::string* id = nullptr)
{
    const std::string cine =
        client.call("new", {{"kmr_token", owner.token}}).json.value("kelmora").toObject().value("id").toString().toStdString();
    EXPECT_FALSE(cine.empty());
    if (id)
        *id = cine;
    return client.call("upload", Form{{"kmr_token", owner.token}, {"id", cine}}, {{"upload", movie}});
}

// A movie whose headers (the movie's and every track's) say it lasts `seconds`, whatever its frames' times say.
std::string statingSeconds(std::string movie, std::uint32_t seconds)
{
    const auto word = [&](size_t at) {
        return std::uint32_t(std::uint8_t(movie[at])) << 24 | std::uint32_t(std::uint8_t(movie[at + 1])) << 16
               | std::uint32_t(std::uint8_t(movie[at + 2])) << 8 | std::uint32_t(std::uint8_t(movie[at + 3]));
    };
    for (const char* box : {"mvhd", "mdhd"}) {
        for (size_t at = movie.find(box); at != std::string::npos; at = movie.find(box, at + 4)) {
            // Version 0: version and flags, creation and change times, the time scale, then the duration.
            EXPECT_EQ(movie[at + 4], 0) << box;
            const std::uint32_t duration = seconds * word(at + 16);
            for (int i = 0; i < 4; ++i)
                movie[at + 20 + size_t(i)] = char(duration >> (24 - 8 * i));
        }
    }
    return movie;
}

// A second of 16 x 16 pictures with a sound that lasts `seconds`.
std::string withSoundOf(int seconds)
{
    const QString path = fixtureFolder() + QStringLiteral("/sound-of-%1.mov").arg(seconds);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=16x16:rate=30:duration=1", "-f", "lavfi", "-i",
                  QStringLiteral("sine=sample_rate=8000:duration=%1").arg(seconds), "-c:v", "libx264", "-preset",
                  "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "16k", path});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    return fileBytes(path);
}

// An upload's check is judged by the processor time and memory it uses. A service whose check may wait no time at
// all stands for a machine too busy to give the check any: the movie is not refused for it but answered 503 with
// Retry-After, and taken once the check can run. What FFmpeg cannot decode is still refused with the reason.
TEST(ServiceUploadCheck, AMovieIsRefusedForWhatItIsNeverForHowBusyTheMachineIs)
{
    // What the app renders: 6 s of 640 x 640 H.264 with AAC sound.
    const std::string movie = fileBytes(syntheticClip({.width = 640, .height = 640, .seconds = 6.0}));
    ASSERT_FALSE(movie.empty());
    struct Case {
        const char* name;
        QStringList arguments;
        std::string upload;
        int status;
        const char* error;
        bool retryAfter;
    };
    const Case cases[] = {
        {"a movie", {}, movie, 200, "", false},
        {"a movie on a machine that leaves its check no time", {"--movie-check-wait", "0"}, movie, 503,
         "the service is too busy to check the movie now", true},
        {"bytes that are no movie", {}, std::string(64 * 1024, 'x'), 400,
         "the upload is not a movie this service can read (it must decode within 640 MB and 10 s)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceProcess::Options options;
        options.extraArguments = c.arguments;
        ServiceProcess service(options);
        ASSERT_TRUE(service.start()) << qPrintable(service.log());
        const ServiceClient client(service.port());
        const Account ada = client.signUp("ada@example.com", "Ada");
        std::string id;
        const ServiceReply uploaded = uploadToNewCine(client, ada, c.upload, &id);
        EXPECT_EQ(uploaded.status, c.status) << uploaded.body;
        EXPECT_EQ(uploaded.json.value("error").toString().toStdString(), c.error);
        EXPECT_EQ(uploaded.retryAfter, c.retryAfter ? "1" : "");
        // A refused upload leaves its cine without a movie and no file behind (as its creator, the one who may
        // see a cine not yet published, is shown it).
        const ServiceReply shown = client.call("show", ada.auth() + Form{{"kelmora_id", id}});
        EXPECT_EQ(shown.json.value("kelmora").toObject().contains("path"), c.status == 200);
        EXPECT_EQ(QDir(service.dataDir() + "/uploads").entryList({"*.mov"}, QDir::Files | QDir::Hidden).size(),
                  c.status == 200 ? 1 : 0);
    }
}

// A movie is taken only within what the app makes, with room to spare: at most 1200 frames, lasting at most 600 s,
// of at most 1920 x 1080's pixels; past any of them it is refused with the reason. Frames and their times are what
// decoding finds, so headers that say otherwise change nothing; a track longer than the pictures is a longer movie.
// (Tiny pictures keep the long movies small and quick.)
TEST(ServiceUploadCheck, AMovieIsTakenOnlyWithinWhatACineHolds)
{
    const auto clip = [](ClipShape shape) {
        shape.sound = false;
        return fileBytes(syntheticClip(shape));
    };
    const std::string tooLong = "the movie lasts 700.00 s (a cine lasts at most 600 s)";
    struct Case {
        const char* name;
        std::string upload;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {"the most frames a cine has", clip({16, 16, 100, 1, 12.0}), 200, ""},
        {"a frame more", clip({16, 16, 100, 1, 12.01}), 400, "the movie has more than 1200 frames (a cine has at most 1200)"},
        {"the longest a cine lasts", clip({16, 16, 1, 1, 600.0}), 200, ""},
        {"a second longer", clip({16, 16, 1, 1, 601.0}), 400, "the movie lasts 601.00 s (a cine lasts at most 600 s)"},
        {"headers that say it is shorter", statingSeconds(clip({16, 16, 1, 1, 700.0}), 5), 400, tooLong},
        {"headers that say it is longer", statingSeconds(clip({16, 16, 30, 1, 1.0}), 700), 200, ""},
        {"a sound that outlasts its pictures", withSoundOf(601), 400, "the movie lasts 601.00 s (a cine lasts at most 600 s)"},
        {"a picture of 1920 x 1080", clip({1920, 1080, 30, 1, 0.1}), 200, ""},
        {"a picture of more pixels", clip({1442, 1440, 30, 1, 0.1}), 400,
         "the movie's picture of 1442 x 1440 has more pixels than 1920 x 1080"},
    };
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port());
    const Account ada = client.signUp("ada@example.com", "Ada");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.upload.empty());
        const ServiceReply uploaded = uploadToNewCine(client, ada, c.upload);
        EXPECT_EQ(uploaded.status, c.status) << uploaded.body;
        EXPECT_EQ(uploaded.json.value("error").toString().toStdString(), c.error);
    }
}

// One person has at most two uploads in their checks at once (a phone and another device): a third is answered 429
// with the reason, and is taken once one of them is done, while another person's upload is checked meanwhile. The
// second of one person's checks yields the processor to others' (it runs at a lower priority); the first and
// another person's run at the service's own. The checks are held by an ffmpeg that notes its priority and waits for
// the test before it runs.
TEST(ServiceUploadCheck, APersonHasAtMostTwoUploadsBeingCheckedAtOnce)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    ASSERT_FALSE(ffmpeg.isEmpty());
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QDir held(bin.path());
    QFile script(held.filePath(QStringLiteral("ffmpeg")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nnice > '%1/started-'$$\nwhile [ ! -e '%1/go' ]; do sleep 0.01; done\nexec '%2' \"$@\"\n")
                     .arg(held.path(), ffmpeg)
                     .toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", held.path().toUtf8() + ':' + path);
    ServiceProcess service;
    const bool started = service.start();
    qputenv("PATH", path);
    ASSERT_TRUE(started) << qPrintable(service.log());

    const std::string movie = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));
    const ServiceClient client(service.port());
    const Account ada = client.signUp("ada@example.com", "Ada");
    const Account ben = client.signUp("ben@example.com", "Ben");
    // Starts an upload of owner's and gives the priority its check runs at, once it has started.
    std::vector<std::future<ServiceReply>> checked;
    const auto letGo = [&] { QFile(held.filePath(QStringLiteral("go"))).open(QIODevice::WriteOnly); };
    struct LetGo {
        std::function<void()> letGo;
        ~LetGo() { letGo(); }   // before the uploads are waited for, whatever failed
    } lettingGo{letGo};
    QStringList reports;
    const auto startChecked = [&](const Account& owner) -> std::optional<int> {
        checked.push_back(std::async(std::launch::async, [&, owner] { return uploadToNewCine(client, owner, movie); }));
        const auto newest = [&] { return held.entryList({QStringLiteral("started-*")}, QDir::Files); };
        if (!runUntil([&] { return newest().size() > reports.size(); }))
            return std::nullopt;
        const QStringList now = newest();
        const QString added = *std::find_if(now.begin(), now.end(), [&](const QString& name) { return !reports.contains(name); });
        reports = now;
        QFile report(held.filePath(added));
        if (!runUntil([&] { return report.size() > 0; }) || !report.open(QIODevice::ReadOnly))
            return std::nullopt;
        return report.readAll().trimmed().toInt();
    };
    const int own = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(startChecked(ada), own);
    EXPECT_EQ(startChecked(ada), std::min(own + 10, 19));
    const ServiceReply third = uploadToNewCine(client, ada, movie);
    EXPECT_EQ(third.status, 429) << third.body;
    EXPECT_EQ(third.json.value("error").toString().toStdString(),
              "two uploads of this person are being checked; send it again once one is done");
    EXPECT_EQ(third.retryAfter, "1");
    EXPECT_EQ(startChecked(ben), own) << "Ben's upload is checked beside Ada's two, at the service's own priority";

    letGo();
    for (auto& reply : checked)
        EXPECT_EQ(reply.get().status, 200);
    EXPECT_EQ(uploadToNewCine(client, ada, movie).status, 200);
}

}
