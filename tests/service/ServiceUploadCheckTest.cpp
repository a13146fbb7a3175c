#include "tests/service/ServiceClient.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"

#include "platform/graphics/GifReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Makes a movie with the ffmpeg command (its arguments between "-y" and the path) once per name and process; its
// bytes, or nothing (and a test failure) when it cannot be made.
std::string ffmpegMovie(const QString& name, const QStringList& arguments)
{
    const QString path = fixtureFolder() + QStringLiteral("/") + name + QStringLiteral(".mov");
    if (!QFile::exists(path)) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y", "-filter_threads", "1"} + arguments + QStringList{path});
        EXPECT_TRUE(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();
    }
    return fileBytes(path);
}

// The frames between the key frames of the app's final movies: a second of them, or 30 when a second holds fewer.
int appKeyFrameInterval(int frames, int seconds)
{
    return std::max(30, int(std::lround(double(frames) / seconds)));
}

// A movie of `frames` pictures of `size` over `seconds`, each one grey, from black at the first to white at the last,
// so that a GIF's pictures tell where in the movie they come from; encoded as the app's renderer does (H.264 with
// frames reordered, a key frame every second of its frames or every 30 frames).
std::string brighteningMovie(int frames, int seconds, QSize size = QSize(16, 16))
{
    return ffmpegMovie(QStringLiteral("brightening-%1x%2-%3-%4").arg(size.width()).arg(size.height()).arg(frames).arg(seconds),
                       {"-f", "lavfi", "-i",
                        QStringLiteral("color=c=black:s=%1x%2:r=%3/%4").arg(size.width()).arg(size.height()).arg(frames).arg(seconds),
                        "-vf", QStringLiteral("geq=lum='16+219*N/%1':cb=128:cr=128").arg(std::max(1, frames - 1)),
                        "-frames:v", QString::number(frames), "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1",
                        "-x264-params",
                        QStringLiteral("bframes=2:b-pyramid=normal:keyint=%1").arg(appKeyFrameInterval(frames, seconds)),
                        "-pix_fmt", "yuv420p"});
}

// A black movie of `frames` pictures of width x height over `seconds`.
std::string blackMovie(int width, int height, int frames, int seconds)
{
    return ffmpegMovie(QStringLiteral("black-%1x%2-%3-%4").arg(width).arg(height).arg(frames).arg(seconds),
                       {"-f", "lavfi", "-i", QStringLiteral("color=c=black:s=%1x%2:r=%3/%4").arg(width).arg(height).arg(frames).arg(seconds),
                        "-frames:v", QString::number(frames), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// A second of 16 x 16 pictures with a sound that lasts `seconds`.
std::string withSoundOf(int seconds)
{
    return ffmpegMovie(QStringLiteral("sound-of-%1").arg(seconds),
                       {"-f", "lavfi", "-i", "testsrc2=size=16x16:rate=30:duration=1", "-f", "lavfi", "-i",
                        QStringLiteral("sine=sample_rate=8000:duration=%1").arg(seconds), "-c:v", "libx264", "-preset",
                        "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "16k"});
}

// The GIF of an uploaded cine's movie (whose upload answered `uploaded`), once the service has made it.
std::optional<graphics::GifAnimation> gifOf(const ServiceProcess& service, const ServiceClient& client,
                                            const ServiceReply& uploaded)
{
    const QString movie = text(uploaded.json.value("kelmora").toObject().value("path")).section(QLatin1Char('/'), -1);
    if (!movie.endsWith(QLatin1String(".mov")))
        return std::nullopt;
    const QString name = movie.chopped(4) + QStringLiteral(".gif");
    if (!service.awaitUploads([&] { return service.hasUpload(name); }, "the GIF " + name))
        return std::nullopt;
    const ServiceReply gif = client.get("/uploads/" + name.toStdString());
    if (gif.status != 200) {
        ADD_FAILURE() << "the GIF was answered " << gif.status;
        return std::nullopt;
    }
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("made.gif")));
    if (!file.open(QIODevice::WriteOnly) || file.write(gif.body.data(), qint64(gif.body.size())) != qint64(gif.body.size()))
        return std::nullopt;
    file.close();
    auto read = graphics::readGif(file.fileName());
    if (!read)
        ADD_FAILURE() << "the GIF of " << gif.body.size() << " bytes could not be read";
    return read;
}

// The movie program the service runs unless told otherwise: kelmora-movie beside kelmora-service.
QString realMovieProgram()
{
    return QFileInfo(ServiceProcess::program()).dir().filePath(QStringLiteral("kelmora-movie"));
}

// A movie program in `folder` that runs the shell commands `first` and then the real one, for a test that watches or
// holds its runs; its path, empty when it cannot be made.
QString movieProgramAfter(const QString& folder, const QString& first)
{
    QFile script(QDir(folder).filePath(QStringLiteral("kelmora-movie")));
    if (!QFileInfo(realMovieProgram()).isExecutable() || !script.open(QIODevice::WriteOnly))
        return {};
    script.write(QStringLiteral("#!/bin/sh\n%1exec '%2' \"$@\"\n").arg(first, realMovieProgram()).toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return script.fileName();
}

// A service whose movie program runs `first` (shell commands, "%1" their folder) before each of its runs, with room
// for three checks at once however many processors this machine has; Ada and Ben signed up to it, and a short movie.
struct HeldChecks {
    QTemporaryDir bin;
    QDir dir{bin.path()};
    std::optional<ServiceProcess> service;
    std::optional<ServiceClient> client;
    std::string movie;
    Account ada, ben;

    [[nodiscard]] bool start(const QString& first)
    {
        const QString script = movieProgramAfter(bin.path(), first.arg(dir.path()));
        EXPECT_FALSE(script.isEmpty());
        ServiceProcess::Options options;
        options.extraArguments = {"--movie-program", script, "--movie-work", "3"};
        service.emplace(options);
        if (script.isEmpty() || !service->start()) {
            ADD_FAILURE() << qPrintable(service->log());
            return false;
        }
        movie = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));
        client.emplace(service->port());
        ada = client->signUp("ada@example.com", "Ada");
        ben = client->signUp("ben@example.com", "Ben");
        return true;
    }
};

// An upload's check is judged by the processor time and memory it uses. A service whose check may wait no time at
// all stands for a machine too busy to give the check any: the movie is not refused for it but answered 503 with
// Retry-After, and taken once the check can run. What does not decode is still refused with the reason.
TEST(ServiceUploadCheck, AMovieIsRefusedForWhatItIsNeverForHowBusyTheMachineIs)
{
    // What the app renders: 6 s of 640 x 480 H.264 with AAC sound.
    const std::string movie = fileBytes(syntheticClip({.width = 640, .height = 480, .seconds = 6.0}));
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

// A service that cannot run its movie program cannot check a movie, which is its own fault, never the movie's: the
// upload is answered 503 with Retry-After (which the app waits out and sends again) and nothing is kept, and the
// cause is logged once, not at every upload. Once the program can be run the same movie is taken, and should it go
// missing again the cause is told again.
TEST(ServiceUploadCheck, AServiceThatCannotRunItsMovieProgramAsksForTheMovieAgain)
{
    const QString program = realMovieProgram();
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << qPrintable(program);
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString missing = QDir(bin.path()).filePath(QStringLiteral("kelmora-movie"));
    ServiceProcess::Options options;
    options.extraArguments = {"--movie-program", missing};
    ServiceProcess service(options);
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port());
    const Account ada = client.signUp("ada@example.com", "Ada");
    const std::string movie = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));
    const QString told = QStringLiteral("the movie program %1 cannot be run (No such file or directory)").arg(missing);
    const auto uploadsUnchecked = [&] {
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string id;
            const ServiceReply uploaded = uploadToNewCine(client, ada, movie, &id);
            EXPECT_EQ(uploaded.status, 503) << uploaded.body;
            EXPECT_EQ(uploaded.json.value("error").toString().toStdString(), "the service cannot check movies now");
            EXPECT_EQ(uploaded.retryAfter, "1");
            const ServiceReply shown = client.call("show", ada.auth() + Form{{"kelmora_id", id}});
            EXPECT_FALSE(shown.json.value("kelmora").toObject().contains("path"));
        }
    };
    uploadsUnchecked();
    EXPECT_TRUE(QDir(service.dataDir() + "/uploads").entryList({"*.mov"}, QDir::Files | QDir::Hidden).isEmpty());

    ASSERT_TRUE(QFile::link(program, missing));
    EXPECT_EQ(uploadToNewCine(client, ada, movie).status, 200);
    ASSERT_TRUE(QFile::remove(missing));
    uploadsUnchecked();
    service.stop();   // all it wrote is in the log
    EXPECT_EQ(service.log().count(told), 2) << qPrintable(service.log());
}

// Every movie the app makes is taken, whatever its length or number of frames, and its GIF spans all of it evenly:
// the GIF lasts as long as the movie, and each of its pictures shows from the time the movie shows it, exactly for a
// movie of up to 600 frames (read whole), and at most a second of the movie's frames later for a longer one (read
// from its key frames, a second apart as the app writes them). The app keeps a library movie's frames for its 15 s,
// another app's movie whole, and the clip selector's time-lapse switch lets the selection cover all of either; the
// final render keeps every frame (forwards then backwards keeps three in four of more than 120, and the last one
// twice, then plays them back) and its slowest speed lasts ten times as long; its pictures are 640 x 480, turned by
// the track's transform when filmed upright. (Tiny pictures where their size does not matter keep the long movies
// small and quick.)
TEST(ServiceUploadCheck, EveryMovieTheAppMakesIsTakenWithAGifOverAllOfIt)
{
    struct Case {
        const char* name;
        std::string upload;
        double seconds;
        QSize gif;
        int brightening;   // its frames, when its pictures brighten from the first to the last; 0: they do not
    };
    const Case cases[] = {
        {"a 6 s clip of a movie of 60 frames a second, forwards then backwards (543 frames, 18 s)",
         brighteningMovie(543, 18), 18, {16, 16}, 543},
        {"a 15 s library movie of 60 frames a second, time-lapse on, forwards then backwards (1,353 frames)",
         brighteningMovie(1353, 30), 30, {16, 16}, 1353},
        {"a 6 s clip of a movie of 240 frames a second (1,440 frames)", brighteningMovie(1440, 6), 6, {16, 16}, 1440},
        {"another app's 2-minute movie, time-lapse on (3,600 frames)", brighteningMovie(3600, 120), 120, {16, 16}, 3600},
        {"150 frames at 2 a second at the slowest speed (750 s)", brighteningMovie(150, 750), 750, {16, 16}, 150},
        {"another app's 10-minute movie, time-lapse on, forwards then backwards at the slowest speed (27,001 frames, "
         "3 h 20 min)", brighteningMovie(27001, 12000), 12000, {16, 16}, 27001},
        {"the app's largest picture", fileBytes(syntheticClip({.width = 640, .height = 480, .seconds = 6.0})), 6, {320, 240}, 0},
        {"the app's largest picture, filmed upright", fileBytes(syntheticClip({.width = 640, .height = 480, .seconds = 6.0, .rotation = 90})),
         6, {240, 320}, 0},
        {"a sound that outlasts its pictures", withSoundOf(601), 601, {16, 16}, 0},
    };
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port());
    const Account ada = client.signUp("ada@example.com", "Ada");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.upload.empty());
        const ServiceReply uploaded = uploadToNewCine(client, ada, c.upload);
        ASSERT_EQ(uploaded.status, 200) << uploaded.body;
        const auto gif = gifOf(service, client, uploaded);
        ASSERT_TRUE(gif) << qPrintable(service.log());
        ASSERT_FALSE(gif->frames.empty());
        EXPECT_LE(gif->frames.size(), 150u);
        EXPECT_EQ(gif->screen, c.gif);
        double total = 0;
        for (const auto& frame : gif->frames)
            total += frame.delayCentiseconds / 100.0;
        EXPECT_NEAR(total, c.seconds, std::max(0.02, c.seconds / 1000));
        if (!c.brightening)
            continue;
        // Where in the movie each picture comes from, by its grey (white is the last frame), give or take the
        // greys of two frames each side and a centisecond; how much later than that it may show in the GIF.
        const double frameSeconds = c.seconds / c.brightening;
        const double slack = std::max(2.0, 2.0 * (c.brightening - 1) / 255) * frameSeconds + 0.01;
        const bool whole = c.brightening <= 600;
        const double late = whole ? 0 : appKeyFrameInterval(c.brightening, int(c.seconds)) * frameSeconds;
        const auto grey = [&](size_t i) { return qGray(gif->frames[i].image.pixel(8, 8)); };
        EXPECT_LE(grey(0), 8) << "the GIF starts with the movie's first picture";
        if (whole)
            EXPECT_EQ(gif->frames.size(), size_t(std::min(150, c.brightening))) << "a time without its picture";
        double shown = 0;
        for (size_t i = 0; i < gif->frames.size(); ++i) {
            if (i > 0)
                ASSERT_GE(grey(i), grey(i - 1)) << "picture " << i << " comes from earlier in the movie than the one before";
            const double from = grey(i) / 255.0 * (c.brightening - 1) * frameSeconds;
            EXPECT_GE(shown, from - slack) << "picture " << i << " shows before the movie shows it";
            EXPECT_LE(shown, from + late + slack) << "picture " << i << " shows later than the movie shows it";
            shown += gif->frames[i].delayCentiseconds / 100.0;
        }
        EXPECT_GE(grey(gif->frames.size() - 1), 3 * 255 / 4) << "the GIF ends before the movie's last quarter";
    }
}

// A picture larger than a cine's (the app's 640 x 480, either way up, with room to spare: 800 x 600) is refused
// with the reason from the movie's headers, before any of its frames is decoded, however many frames or pixels
// it has: the same movie always for the same reason.
TEST(ServiceUploadCheck, APictureLargerThanACinesIsRefusedWithItsReason)
{
    const auto tooLarge = [](const char* size) {
        return std::string("the movie's picture of ") + size + " is larger than a cine's (at most 800 x 600, either way up)";
    };
    struct Case {
        const char* name;
        std::string upload;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {"4096 x 4096", blackMovie(4096, 4096, 2, 1), 400, tooLarge("4096 x 4096")},
        {"1922 x 1080", blackMovie(1922, 1080, 30, 1), 400, tooLarge("1922 x 1080")},
        {"4096 x 4096 for 600 s", blackMovie(4096, 4096, 10, 600), 400, tooLarge("4096 x 4096")},
        {"802 x 600", blackMovie(802, 600, 2, 1), 400, tooLarge("802 x 600")},
        {"600 x 802", blackMovie(600, 802, 2, 1), 400, tooLarge("600 x 802")},
        {"800 x 600", blackMovie(800, 600, 2, 1), 200, ""},
        {"600 x 800", blackMovie(600, 800, 2, 1), 200, ""},
    };
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port());
    const Account ada = client.signUp("ada@example.com", "Ada");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.upload.empty());
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string id;
            const ServiceReply uploaded = uploadToNewCine(client, ada, c.upload, &id);
            EXPECT_EQ(uploaded.status, c.status) << uploaded.body;
            EXPECT_EQ(uploaded.json.value("error").toString().toStdString(), c.error);
            const ServiceReply shown = client.call("show", ada.auth() + Form{{"kelmora_id", id}});
            EXPECT_EQ(shown.json.value("kelmora").toObject().contains("path"), c.status == 200);
        }
    }
}

// One person has at most two uploads in their checks at once (a phone and another device): a third is answered 429
// with the reason, and is taken once one of them is done, while another person's upload is checked meanwhile. Every
// check runs at the lowest priority there is (nice 19), whatever the service's own, so that it takes only what
// answering calls leaves of the processors. The checks are held by a movie program that notes its priority and
// waits for the test before it runs.
TEST(ServiceUploadCheck, APersonHasAtMostTwoUploadsBeingCheckedAtOnce)
{
    HeldChecks checks;
    ASSERT_TRUE(checks.start(QStringLiteral("nice > '%1/started-'$$\nwhile [ ! -e '%1/go' ]; do sleep 0.01; done\n")));
    const QDir& held = checks.dir;
    const std::string& movie = checks.movie;
    const ServiceClient& client = *checks.client;
    const Account &ada = checks.ada, &ben = checks.ben;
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
    EXPECT_EQ(startChecked(ada), 19);
    EXPECT_EQ(startChecked(ada), 19);
    const ServiceReply third = uploadToNewCine(client, ada, movie);
    EXPECT_EQ(third.status, 429) << third.body;
    EXPECT_EQ(third.json.value("error").toString().toStdString(),
              "two uploads of this person are being checked; send it again once one is done");
    EXPECT_EQ(third.retryAfter, "1");
    EXPECT_EQ(startChecked(ben), 19) << "Ben's upload is checked beside Ada's two";

    letGo();
    for (auto& reply : checked)
        EXPECT_EQ(reply.get().status, 200);
    EXPECT_EQ(uploadToNewCine(client, ada, movie).status, 200);
}

// An upload as the app sends it, as raw text: its fields, then its movie (or the movie first); of a body of
// `claimedBytes` (its own length when 0), of which only `sentBytes` are given (all when 0).
std::string rawUpload(const Account& owner, const std::string& cine, const std::string& movie, bool movieFirst = false,
                      std::size_t claimedBytes = 0, std::size_t sentBytes = 0)
{
    const auto part = [](const std::string& name, const std::string& value, const char* filename = nullptr) {
        return "--u\r\nContent-Disposition: form-data; name=\"" + name + "\"" +
               (filename ? "; filename=\"" + std::string(filename) + "\"\r\nContent-Type: video/quicktime" : std::string()) +
               "\r\n\r\n" + value + "\r\n";
    };
    const std::string fields = part("kmr_token", owner.token) + part("id", cine) + part("numFrames", "15") + part("fps", "30");
    const std::string file = part("upload", movie, "movie.mov");
    std::string body = (movieFirst ? file + fields : fields + file) + "--u--\r\n";
    const std::size_t length = claimedBytes > 0 ? claimedBytes : body.size();
    if (sentBytes > 0)
        body.resize(sentBytes);
    return "POST /upload.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=u\r\n"
           "Content-Length: " + std::to_string(length) + "\r\n\r\n" + body;
}

// The body and the headers but Date and Connection of a raw reply.
std::string replyWithoutDate(const std::string& reply)
{
    std::string kept;
    size_t line = 0;
    for (size_t end; (end = reply.find("\r\n", line)) != std::string::npos; line = end + 2) {
        const std::string text = reply.substr(line, end - line);
        if (text.rfind("Date: ", 0) != 0 && text.rfind("Connection: ", 0) != 0)
            kept += text + "\n";
        if (text.empty())
            break;
    }
    return kept + reply.substr(std::min(reply.size(), line + 2));
}

// A person's upload past the two being checked is refused from its token, which the app sends before the movie: its
// answer (the same 429 as when the whole upload is read, which a form with the movie before its token still gets)
// comes while almost none of the movie has been sent, and the connection closes after it; a token of theirs first
// seen on a refused upload is refused so from then on. Another person's upload is taken meanwhile, and the person's
// own once a check is done. The movie program holds the checks of the person's two
// cines while the test keeps a file for each.
TEST(ServiceUploadCheck, AnUploadPastTheTwoInCheckIsRefusedBeforeItsMovieIsRead)
{
    HeldChecks checks;
    ASSERT_TRUE(checks.start(QStringLiteral("if [ \"$1\" = check ]; then\n  c=$(basename \"$2\"); c=${c%%-*}\n"
                                            "  touch '%1/started-'$c\n  while [ -e '%1/hold-'$c ]; do sleep 0.01; done\nfi\n")));
    const QDir& dir = checks.dir;
    const std::string& movie = checks.movie;
    const ServiceClient& client = *checks.client;
    const ServiceProcess& service = *checks.service;
    const Account &ada = checks.ada, &ben = checks.ben;
    const auto newCine = [&](const Account& owner) {
        return client.call("new", {{"kmr_token", owner.token}}).json.value("kelmora").toObject().value("id").toString().toStdString();
    };
    std::vector<QString> holds;
    const auto letGo = [&] {
        for (const QString& hold : holds)
            QFile::remove(hold);
    };
    struct LetGo {
        std::function<void()> letGo;
        ~LetGo() { letGo(); }   // before the uploads are waited for, whatever failed
    } lettingGo{letGo};
    std::vector<std::future<ServiceReply>> held;
    for (int i = 0; i < 2; ++i) {
        const std::string cine = newCine(ada);
        holds.push_back(dir.filePath(QStringLiteral("hold-c%1").arg(QString::fromStdString(cine))));
        QFile(holds.back()).open(QIODevice::WriteOnly);
        held.push_back(std::async(std::launch::async, [&, cine] {
            return client.call("upload", Form{{"kmr_token", ada.token}, {"id", cine}}, {{"upload", movie}});
        }));
        ASSERT_TRUE(runUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("started-c%1").arg(QString::fromStdString(cine)))); }));
    }

    // The third: a body of 40 MB, of which the fields and the movie's first kilobyte are sent.
    const std::string third = newCine(ada);
    RawConnection early(service.port());
    const std::string start = rawUpload(ada, third, movie, false, 40 << 20);
    ASSERT_TRUE(early.send(start.substr(0, start.find("movie.mov") + 1024)));
    const std::string earlyReply = early.receive(waitLimitMs);
    EXPECT_EQ(RawConnection::status(earlyReply), 429) << earlyReply;
    EXPECT_TRUE(early.receive(waitLimitMs).empty());
    EXPECT_TRUE(early.closedByService()) << "the connection stays open after the answer";

    // The same upload with its movie before its token is read whole, and refused as the early one was.
    RawConnection late(service.port());
    ASSERT_TRUE(late.send(rawUpload(ada, third, movie, true)));
    const std::string lateReply = late.receive(waitLimitMs);
    EXPECT_EQ(RawConnection::status(lateReply), 429) << lateReply;
    EXPECT_EQ(replyWithoutDate(earlyReply), replyWithoutDate(lateReply));
    EXPECT_NE(lateReply.find("{\"error\":\"two uploads of this person are being checked; send it again once one is done\"}"),
              std::string::npos) << lateReply;
    EXPECT_NE(lateReply.find("\r\nRetry-After: 1\r\n"), std::string::npos) << lateReply;

    // Signed in on another device, her new token is not yet known: its first upload is read whole and refused, and
    // from then on one with it is refused from its token too.
    const ServiceReply signedIn =
        client.call("loginAccountEmailWithMoreErrorCodes", {{"email", "ada@example.com"}, {"password", "pass-word-1"}});
    const Account otherDevice{ada.id, signedIn.json.value("kmr_token").toString().toStdString()};
    ASSERT_FALSE(otherDevice.token.empty()) << signedIn.body;
    ASSERT_NE(otherDevice.token, ada.token);
    RawConnection whole(service.port());
    ASSERT_TRUE(whole.send(rawUpload(otherDevice, third, movie)));
    EXPECT_EQ(RawConnection::status(whole.receive(waitLimitMs)), 429);
    RawConnection known(service.port());
    const std::string fromOtherDevice = rawUpload(otherDevice, third, movie, false, 40 << 20);
    ASSERT_TRUE(known.send(fromOtherDevice.substr(0, fromOtherDevice.find("movie.mov") + 1024)));
    EXPECT_EQ(RawConnection::status(known.receive(waitLimitMs)), 429);
    EXPECT_TRUE(known.receive(waitLimitMs).empty());
    EXPECT_TRUE(known.closedByService()) << "the upload was read whole";

    EXPECT_EQ(client.call("upload", Form{{"kmr_token", ben.token}, {"id", newCine(ben)}}, {{"upload", movie}}).status, 200)
        << "Ben's upload is taken beside Ada's two";

    letGo();
    for (auto& reply : held)
        EXPECT_EQ(reply.get().status, 200);
    RawConnection again(service.port());
    ASSERT_TRUE(again.send(rawUpload(ada, third, movie)));
    EXPECT_EQ(RawConnection::status(again.receive(waitLimitMs)), 200);
}

// Ten people each have two uploads of small movies waiting on their checks, two checks at a time (the one turn, and
// the one kept for small movies), the first two held by the test: another person's upload still reaches its turn at
// once, and, her movies having cost nothing yet, is checked among the next two, before the rest of the twenty (whose
// people's earlier movies cost their checks' processor time). The movie program notes each check it starts, in
// order, and waits while the test holds checks; an upload in its check has its movie stored.
TEST(ServiceUploadCheck, AnotherPersonsUploadIsCheckedNextHoweverManyWait)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QDir dir(bin.path());
    const QString held = dir.filePath(QStringLiteral("held")), checks = dir.filePath(QStringLiteral("checks"));
    const QString script = movieProgramAfter(
        bin.path(), QStringLiteral("if [ \"$1\" = check ]; then\n  echo \"$2\" >> '%1'\n  while [ -e '%2' ]; do sleep 0.01; done\nfi\n")
                        .arg(checks, held));
    ASSERT_FALSE(script.isEmpty());
    ServiceProcess::Options options;
    options.extraArguments = {"--movie-program", script, "--movie-work", "1"};
    ServiceProcess service(options);
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const auto checked = [&] {
        QFile file(checks);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    };
    const auto movies = [&] { return QDir(service.dataDir() + "/uploads").entryList({"*.mov"}, QDir::Files).size(); };
    const std::string movie = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));

    // Each of the ten, from an address of its own, has had a movie checked.
    constexpr int people = 10;
    std::vector<ServiceClient> clients;
    std::vector<Account> uploaders;
    for (int p = 0; p < people; ++p) {
        clients.emplace_back(service.port(), "127.0.0." + std::to_string(10 + p));
        uploaders.push_back(clients.back().signUp("uploader" + std::to_string(p) + "@example.com", "Uploader"));
        ASSERT_EQ(uploadToNewCine(clients.back(), uploaders.back(), movie).status, 200);
    }
    const qsizetype before = checked().size();

    QFile(held).open(QIODevice::WriteOnly);
    struct LetGo {
        QString held;
        ~LetGo() { QFile::remove(held); }   // before the uploads are waited for, whatever failed
    } lettingGo{held};
    std::vector<std::future<ServiceReply>> uploads;
    for (int p = 0; p < people; ++p) {
        for (int i = 0; i < 2; ++i) {
            uploads.push_back(std::async(std::launch::async, [&, p] {
                return uploadToNewCine(clients[size_t(p)], uploaders[size_t(p)], movie);
            }));
        }
    }
    EXPECT_TRUE(runUntil([&] { return movies() == 3 * people && checked().size() == before + 2; }))
        << movies() << " movies stored";

    const ServiceClient other(service.port(), "127.0.0.2");
    const Account eve = other.signUp("eve@example.com", "Eve");
    std::string eves;
    auto evesUpload = std::async(std::launch::async, [&] { return uploadToNewCine(other, eve, movie, &eves); });
    // Her movie stored, her upload goes on to wait for its turn, which it has reached once the service sleeps.
    EXPECT_TRUE(runUntil([&] { return movies() == 3 * people + 1 && service.isAsleep(); })) << "her upload waits for a thread";

    QFile::remove(held);
    EXPECT_EQ(evesUpload.get().status, 200);
    for (auto& upload : uploads)
        EXPECT_EQ(upload.get().status, 200);
    const QStringList order = checked();
    ASSERT_EQ(order.size(), before + 2 * people + 1);
    const QString evesMovie = QStringLiteral("/c%1-").arg(QString::fromStdString(eves));
    EXPECT_TRUE(order[before + 2].contains(evesMovie) || order[before + 3].contains(evesMovie)) << qPrintable(order.join('\n'));
}

}
