#include "tests/service/ServiceClient.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"

#include "platform/graphics/GifReader.h"
#include "platform/media/MovieWriter.h"
#include "rezuraviziz/engine/CineGenerator.h"
#include "rezuraviziz/engine/MivoRealTimeVideoRecorder.h"
#include "service/MovieGif.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace {

// A new cine of owner's, as the app makes one before its upload; its id.
std::string newCine(const ServiceClient& client, const Account& owner)
{
    const std::string cine =
        client.call("new", {{"kmr_token", owner.token}}).json.value("kelmora").toObject().value("id").toString().toStdString();
    EXPECT_FALSE(cine.empty());
    return cine;
}

// The answer to an upload of movie to the cine, as the app sends it.
ServiceReply upload(const ServiceClient& client, const Account& owner, const std::string& cine, const std::string& movie)
{
    return client.call("upload", Form{{"kmr_token", owner.token}, {"id", cine}, {"numFrames", "15"}, {"fps", "30"},
                                      {"displayRotation", "0"}, {"rect_x", "10"}, {"rect_y", "20"}, {"rect_width", "300"},
                                      {"rect_height", "200"}},
                       {{"upload", movie}});
}

// The answer to an upload of movie to a new cine of owner's (whose id goes to id).
ServiceReply uploadToNewCine(const ServiceClient& client, const Account& owner, const std::string& movie,
                             std::string* id = nullptr)
{
    const std::string cine = newCine(client, owner);
    if (id)
        *id = cine;
    return upload(client, owner, cine, movie);
}

// The answer to the update that publishes a cine, as the app sends it on the share screen's Done.
ServiceReply update(const ServiceClient& client, const Account& owner, const std::string& cine)
{
    return client.call("update", owner.auth() + Form{{"id", cine}, {"name", "Tide"}, {"name_xml", "<comment>Tide</comment>"},
                                                     {"description", ""}, {"private_cine", "0"}, {"location", "{}"}});
}

// The answer to the update that publishes a cine whose movie (its file name) was uploaded: sent as the app sends it,
// and, while it is answered 503 with a wait, sent again once the service has checked the movie (the app sends it again
// once the wait has passed, and would be answered the same until then).
ServiceReply updateOnceChecked(const ServiceClient& client, const Account& owner, const std::string& cine,
                               const std::string& movie)
{
    ServiceReply updated = update(client, owner, cine);
    if (updated.status == 503) {
        EXPECT_GE(std::atoi(updated.retryAfter.c_str()), 1) << updated.body;
        EXPECT_TRUE(client.awaitCheck(owner, cine, movie));
        updated = update(client, owner, cine);
    }
    return updated;
}

// Whether the cine is in the feed every public cine is in, as another person reads it.
bool inEveryonesFeed(const ServiceClient& client, const std::string& cine)
{
    const QJsonArray latest = client.call("latest", {{"limit", "100"}}).list("kelmoraList");
    return std::any_of(latest.begin(), latest.end(), [&](const QJsonValue& entry) {
        return text(entry.toObject().value("id")).toStdString() == cine;
    });
}

// The movie files in the service's uploads folder.
QStringList storedMovies(const ServiceProcess& service)
{
    return QDir(service.dataDir() + "/uploads").entryList({"*.mov"}, QDir::Files | QDir::Hidden);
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

// The bit rate the app's final render gives a movie of `frames` frames (with a painted region of 256 x 256: that of
// a large region), in bit/s; 0 for the encoder's own.
std::int64_t renderBitRate(int frames, bool largeRegion)
{
    const QRectF region = largeRegion ? QRectF(0, 0, 256, 256) : QRectF();
    const auto compression = MivoRealTimeVideoRecorder::compressionPropertiesForQuality(
        CineGenerator::internalGetQualityLevel(frames, region));
    return compression ? compression->averageBitRate : 0;
}

// The bytes a movie the app renders over `seconds` has at least (of its bit rate for `frames` frames, all but a
// twentieth, and its sound).
std::int64_t bytesAtRenderRate(int frames, int seconds, bool largeRegion)
{
    return (renderBitRate(frames, largeRegion) + 64000) * seconds / 8 * 19 / 20;
}

// The bits of a frame's index that an app movie's pictures show, each a square of black or white along their top.
constexpr int indexBits = 13, indexSquare = 48;

// A final movie as the app renders it, written by the app's own movie writer at the render's settings: `frames`
// pictures of 640 x 480 over `seconds`, H.264 at the render's bit rate for them, a key frame every second of its
// frames (or every 30), and 64 kbit/s AAC sound all along. Each picture shows its index in the movie along its top,
// so that a GIF's pictures tell where in the movie they come from, and a square of noise in its middle, the painted
// region: it moves as the encoder cannot foresee, which spends all of its bit rate there as on a filmed scene, so the
// movie is as large as the app's. (The fastest preset keeps the test short: the bit rate, not the preset, makes the
// size.) Made once per shape and process; its bytes, or nothing (and a test failure).
std::string appMovie(int frames, int seconds, bool largeRegion = false)
{
    const QString path = fixtureFolder() + QStringLiteral("/app-movie-%1-%2%3.mov").arg(frames).arg(seconds).arg(largeRegion ? "-region" : "");
    if (QFile::exists(path))
        return fileBytes(path);
    constexpr int width = 640, height = 480, side = 256;
    media::WriterSettings settings;
    settings.size = QSize(width, height);
    settings.videoBitRate = renderBitRate(frames, largeRegion);
    settings.keyFrameInterval = appKeyFrameInterval(frames, seconds);
    settings.preset = QStringLiteral("ultrafast");
    media::MediaError error;
    const auto writer = media::MovieWriter::create(path, settings, &error);
    if (!writer) {
        ADD_FAILURE() << qPrintable(error.description);
        return {};
    }
    writer->startSession(media::MediaTime::zero());
    // The region's rows are taken from a pool of noise at places that change from frame to frame as no motion does.
    static const std::vector<std::uint8_t> pool = [] {
        std::vector<std::uint8_t> bytes(std::size_t(4) << 20);
        std::uint64_t state = 0x9e3779b97f4a7c15ull;
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            std::memcpy(bytes.data() + i, &state, 8);
        }
        return bytes;
    }();
    std::uint64_t place = 0x2545f4914f6cdd1dull;
    for (int k = 0; k < frames; ++k) {
        media::WriterPicture picture = media::WriterPicture::allocate(width, height);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = picture.plane(0) + std::ptrdiff_t(y) * picture.stride(0);
            std::memset(row, 128, width);
            for (int bit = 0; y < indexSquare && bit < indexBits; ++bit)
                std::memset(row + 8 + bit * indexSquare, (k >> (indexBits - 1 - bit)) & 1 ? 235 : 16, indexSquare);
        }
        for (int y = (height - side) / 2; y < (height + side) / 2; ++y) {
            place ^= place << 13, place ^= place >> 7, place ^= place << 17;
            std::memcpy(picture.plane(0) + std::ptrdiff_t(y) * picture.stride(0) + (width - side) / 2,
                        pool.data() + place % (pool.size() - side), side);
        }
        for (int plane = 1; plane < 3; ++plane) {
            for (int y = 0; y < height / 2; ++y)
                std::memset(picture.plane(plane) + std::ptrdiff_t(y) * picture.stride(plane), 128, width / 2);
        }
        if (!writer->appendPicture(picture, media::MediaTime::make(std::int64_t(k) * seconds, frames)))
            break;
    }
    // A tone, a second of it at a time.
    static const std::vector<std::int16_t> second = [] {
        std::vector<std::int16_t> samples(media::SampleBuffer::sampleRate);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / media::SampleBuffer::sampleRate));
        return samples;
    }();
    for (int at = 0; at < seconds && !writer->error(); ++at)
        writer->appendSamples(media::SampleBuffer(media::MediaTime::make(at, 1), second));
    if (!writer->finish()) {
        ADD_FAILURE() << qPrintable(writer->error().description);
        QFile::remove(path);
        return {};
    }
    return fileBytes(path);
}

// A black movie of `frames` pictures of width x height over `seconds`.
std::string blackMovie(int width, int height, int frames, int seconds)
{
    return ffmpegMovie(QStringLiteral("black-%1x%2-%3-%4").arg(width).arg(height).arg(frames).arg(seconds),
                       {"-f", "lavfi", "-i", QStringLiteral("color=c=black:s=%1x%2:r=%3/%4").arg(width).arg(height).arg(frames).arg(seconds),
                        "-frames:v", QString::number(frames), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// A second of the app's pictures (640 x 480) with a sound that lasts `seconds`.
std::string withSoundOf(int seconds)
{
    return ffmpegMovie(QStringLiteral("sound-of-%1").arg(seconds),
                       {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30:duration=1", "-f", "lavfi", "-i",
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

// A service whose movie program notes each check it starts (a line of `checks` in its folder: the movie's path, the
// check's priority and its scheduling class) and holds it while the file `held` is in that folder, with `movieWork` turns of movie work
// however many processors this machine has; Ada and Ben signed up to it, and a short movie. Its GIFs are noted too (a
// line of `gifs`: the movie's file name), held while `held-gifs` is there, and fail as a movie's of which no GIF can be
// made while `no-gifs` is; a GIF begun while `stopped-gifs` is there stops (as a program that waits for what never comes),
// noted first (a line of `stops`).
struct HeldChecks {
    QTemporaryDir bin;
    QDir dir{bin.path()};
    std::optional<ServiceProcess> service;
    std::optional<ServiceClient> client;
    std::string movie;
    Account ada, ben;

    [[nodiscard]] bool start(int movieWork = 3, const QStringList& arguments = {})
    {
        const QString script = movieProgramAfter(
            bin.path(), QStringLiteral("if [ \"$1\" = check ]; then\n"
                                       "  echo \"$2 $(nice) $(cut -d ' ' -f 41 /proc/$$/stat) $(cut -d ' ' -f 19 /proc/$PPID/stat)\" "
                                       ">> '%1/checks'\n"
                                       "  while [ -e '%1/held' ]; do sleep 0.01; done\nfi\n"
                                       "if [ \"$1\" = gif ]; then\n"
                                       "  echo \"$3\" >> '%1/gifs'\n"
                                       "  if [ -e '%1/stopped-gifs' ]; then echo \"$3\" >> '%1/stops'; kill -STOP $$; fi\n"
                                       "  while [ -e '%1/held-gifs' ]; do sleep 0.01; done\n"
                                       "  if [ -e '%1/no-gifs' ]; then exit 1; fi\nfi\n")
                            .arg(dir.path()));
        EXPECT_FALSE(script.isEmpty());
        ServiceProcess::Options options;
        options.dataDir = dir.filePath(QStringLiteral("service"));
        options.extraArguments = QStringList{"--movie-program", script, "--movie-work", QString::number(movieWork)} + arguments;
        service.emplace(options);
        if (script.isEmpty() || !service->start()) {
            ADD_FAILURE() << qPrintable(service->log());
            return false;
        }
        movie = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));
        client.emplace(*service);
        ada = client->signUp("ada@example.com", "Ada");
        ben = client->signUp("ben@example.com", "Ben");
        return !movie.empty();
    }

    ~HeldChecks() { letGo(); letGifsGo(); }   // before the service is stopped, whatever failed

    void hold() { QFile(dir.filePath(QStringLiteral("held"))).open(QIODevice::WriteOnly); }
    void letGo() { QFile::remove(dir.filePath(QStringLiteral("held"))); }
    void holdGifs() { QFile(dir.filePath(QStringLiteral("held-gifs"))).open(QIODevice::WriteOnly); }
    void failGifs() { QFile(dir.filePath(QStringLiteral("no-gifs"))).open(QIODevice::WriteOnly); }
    void stopGifs() { QFile(dir.filePath(QStringLiteral("stopped-gifs"))).open(QIODevice::WriteOnly); }
    void letGifsGo()
    {
        QFile::remove(dir.filePath(QStringLiteral("stopped-gifs")));
        QFile::remove(dir.filePath(QStringLiteral("no-gifs")));
        QFile::remove(dir.filePath(QStringLiteral("held-gifs")));
    }
    // How many GIFs of the movie (its file name) have begun (of `noted`: "gifs") or stopped ("stops").
    qsizetype gifsOf(const std::string& movie, const char* noted = "gifs") const
    {
        QFile file(dir.filePath(QLatin1String(noted)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n').count(QString::fromStdString(movie))
                                              : qsizetype(0);
    }
    // Waits until `begun` GIFs of the movie have begun (or, of `noted` "stops", stopped).
    [[nodiscard]] bool awaitGifs(const std::string& movie, qsizetype begun = 1, const char* noted = "gifs") const
    {
        return awaitFolder(dir.path(), [&] { return gifsOf(movie, noted) >= begun; },
                           QStringLiteral("%1 GIFs of %2 noted in %3").arg(begun).arg(QString::fromStdString(movie), noted));
    }
    // The checks begun, in order: "<movie's path> <priority> <scheduling class> <the service's own priority>".
    QStringList checks() const
    {
        QFile file(dir.filePath(QStringLiteral("checks")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
    }
    // How many checks of the movie (its file name) have begun.
    qsizetype checksOf(const std::string& movie) const
    {
        return checks().filter(QStringLiteral("/") + QString::fromStdString(movie) + QStringLiteral(" ")).size();
    }
    [[nodiscard]] bool awaitChecks(qsizetype begun) const
    {
        return awaitFolder(dir.path(), [&] { return checks().size() >= begun; }, QStringLiteral("%1 checks begun").arg(begun));
    }
};

// An upload is answered once its movie is stored, before its check, which a busy machine may give little of its
// time: the answer names the movie's address (where its GIF and still will be) and what the upload said of it, not yet
// its picture's size, which only the check finds. Until the check has passed, the update that publishes the cine is
// answered 503, with the reason and a wait of the check's expected end: the checks before it of the person's own
// (made one at a time) and what checks take. Once the movie has passed, the update publishes the cine with its
// movie and its picture's size, and its GIF is made.
TEST(ServiceUploadCheck, AnUploadIsAnsweredBeforeItsCheckAndItsCineIsPublishedOnceTheMoviePasses)
{
    HeldChecks held;
    ASSERT_TRUE(held.start());
    const ServiceClient& client = *held.client;
    const Account& ada = held.ada;
    const std::string movie = fileBytes(syntheticClip({.width = 640, .height = 480, .seconds = 2.0}));
    ASSERT_FALSE(movie.empty());

    held.hold();
    std::vector<std::string> cines;
    std::vector<ServiceReply> uploads;
    for (int i = 0; i < 3; ++i) {
        cines.push_back(newCine(client, ada));
        uploads.push_back(upload(client, ada, cines.back(), movie));
        ASSERT_EQ(uploads.back().status, 200) << uploads.back().body;
    }
    ASSERT_TRUE(held.awaitChecks(1));
    const QJsonObject answered = uploads[0].json.value("kelmora").toObject();
    EXPECT_EQ(text(answered.value("id")).toStdString(), cines[0]);
    const std::string name = uploadedMovie(uploads[0]);
    ASSERT_FALSE(name.empty()) << uploads[0].body;
    EXPECT_EQ(text(answered.value("thumb_url")).section(QLatin1Char('/'), -1).toStdString(),
              name.substr(0, name.size() - 4) + ".jpg");
    EXPECT_EQ(answered.value("rect_width").toInt(), 300);
    EXPECT_EQ(answered.value("displayRotation").toInt(), 0);
    EXPECT_FALSE(answered.contains("width")) << "the picture's size before the check found it";
    EXPECT_EQ(held.checks().size(), 1) << "two checks of one person's at once";
    EXPECT_EQ(storedMovies(*held.service).size(), 3);

    // Each update waits for its own check, which comes after the person's earlier ones (a wait past four seconds is
    // told four at a time).
    std::vector<int> waits;
    for (const std::string& cine : cines) {
        const ServiceReply updated = update(client, ada, cine);
        EXPECT_EQ(updated.status, 503) << updated.body;
        EXPECT_EQ(text(updated.json.value("error")), "the cine's movie is still being checked");
        waits.push_back(std::atoi(updated.retryAfter.c_str()));
    }
    EXPECT_GE(waits[0], 1);
    EXPECT_LT(waits[0], waits[1]);
    EXPECT_LE(waits[1], waits[2]);
    EXPECT_LE(waits[2], 4);
    EXPECT_FALSE(inEveryonesFeed(ServiceClient(*held.service), cines[0]));
    EXPECT_EQ(client.movieFate(ada, cines[0], name), ServiceClient::MovieFate::Waiting);

    held.letGo();
    ASSERT_TRUE(client.awaitCheck(ada, cines[0], name));
    const ServiceReply published = update(client, ada, cines[0]);
    ASSERT_EQ(published.status, 200) << published.body;
    const QJsonObject cine = published.json.value("kelmora").toObject();
    EXPECT_EQ(uploadedMovie(published), name);
    EXPECT_EQ(cine.value("width").toInt(), 640);
    EXPECT_EQ(cine.value("height").toInt(), 480);
    EXPECT_EQ(cine.value("rect_width").toInt(), 300);
    EXPECT_TRUE(inEveryonesFeed(ServiceClient(*held.service), cines[0]));
    const auto gif = gifOf(*held.service, client, uploads[0]);
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->screen, QSize(320, 240));
    for (size_t i = 1; i < cines.size(); ++i)
        EXPECT_EQ(updateOnceChecked(client, ada, cines[i], uploadedMovie(uploads[i])).status, 200);
}

// Every check runs 5 nice steps below the service's own priority (which is the suite's, niced or not), whatever the
// movie's size: below answering cheap calls, never at the lowest or in the system's idle class, where a machine that
// other programs keep busy would hold it.
TEST(ServiceUploadCheck, ChecksRunBelowAnsweringCheapCallsButNeverOnlyInLeftoverTime)
{
    HeldChecks held;
    ASSERT_TRUE(held.start());
    const std::string large = ffmpegMovie(QStringLiteral("noise-640x480-30"),
                                          {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "640x480", "-r", "30", "-i",
                                           "/dev/urandom", "-frames:v", "30", "-c:v", "libx264", "-preset", "ultrafast",
                                           "-qp", "0", "-pix_fmt", "yuv420p"});
    ASSERT_GT(large.size(), size_t(5 << 20));
    struct Case {
        const char* name;
        std::string movie;
    };
    const Case cases[] = {
        {"the app's movie", held.movie},
        {"a movie past 5 MB", large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cine;
        const ServiceReply uploaded = uploadToNewCine(*held.client, held.ada, c.movie, &cine);
        ASSERT_EQ(uploaded.status, 200) << uploaded.body;
        ASSERT_TRUE(held.client->awaitCheck(held.ada, cine, uploadedMovie(uploaded)));
        const QStringList checks = held.checks().filter(QString::fromStdString("/" + uploadedMovie(uploaded) + " "));
        ASSERT_EQ(checks.size(), 1);
        const QStringList fields = checks.first().split(QLatin1Char(' '));
        ASSERT_EQ(fields.size(), 4) << checks.first().toStdString();
        const int own = fields[3].toInt();
        constexpr int lowest = 19;
        EXPECT_EQ(fields[1].toInt(), std::min(own + 5, std::max(own, lowest - 1))) << "the service's own: " << own;
        EXPECT_EQ(fields[2], QStringLiteral("0")) << "not in the ordinary scheduling class (5: the idle class)";
    }
}

// A movie its check refuses (what does not decode within the memory and processor time a check has, and a picture
// larger than a cine's, refused from its headers before any frame is decoded) is removed, and its cine's update is
// refused with the reason, as often as it is sent, until a new upload, with the status that says the movie is refused
// (415: the app then tells it and sends nothing again); the cine stays unpublished, without a movie.
// What a check refuses is what the movie is: the same movie always for the same reason, and a movie as large as a
// cine's either way up passes. A new upload of a movie that reads publishes the cine.
TEST(ServiceUploadCheck, AMovieItsCheckRefusesLeavesItsCinesUpdateRefusedWithTheReasonUntilANewUpload)
{
    const auto tooLarge = [](const char* size) {
        return std::string("the movie's picture of ") + size + " is larger than a cine's (at most 800 x 600, either way up)";
    };
    const std::string unreadable = "the upload is not a movie this service can read (it must decode within 640 MB and 10 s)";
    struct Case {
        const char* name;
        std::string upload;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {"the app's own movie", fileBytes(syntheticClip({.width = 640, .height = 480, .seconds = 6.0})), 200, ""},
        {"bytes that are no movie", std::string(64 * 1024, 'x'), 415, unreadable},
        {"4096 x 4096", blackMovie(4096, 4096, 2, 1), 415, tooLarge("4096 x 4096")},
        {"1922 x 1080", blackMovie(1922, 1080, 30, 1), 415, tooLarge("1922 x 1080")},
        {"4096 x 4096 for 600 s", blackMovie(4096, 4096, 10, 600), 415, tooLarge("4096 x 4096")},
        {"802 x 600", blackMovie(802, 600, 2, 1), 415, tooLarge("802 x 600")},
        {"600 x 802", blackMovie(600, 802, 2, 1), 415, tooLarge("600 x 802")},
        {"800 x 600", blackMovie(800, 600, 2, 1), 200, ""},
        {"600 x 800", blackMovie(600, 800, 2, 1), 200, ""},
    };
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service);
    const Account ada = client.signUp("ada@example.com", "Ada");
    const std::string good = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.upload.empty());
        std::string cine;
        const ServiceReply uploaded = uploadToNewCine(client, ada, c.upload, &cine);
        ASSERT_EQ(uploaded.status, 200) << uploaded.body;
        const std::string name = uploadedMovie(uploaded);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const ServiceReply updated = updateOnceChecked(client, ada, cine, name);
            EXPECT_EQ(updated.status, c.status) << updated.body;
            EXPECT_EQ(updated.json.value("error").toString().toStdString(), c.error);
        }
        EXPECT_EQ(client.movieFate(ada, cine, name),
                  c.status == 200 ? ServiceClient::MovieFate::Attached : ServiceClient::MovieFate::Gone);
        EXPECT_EQ(inEveryonesFeed(client, cine), c.status == 200);
        if (c.status == 200)
            continue;
        EXPECT_FALSE(storedMovies(service).contains(QString::fromStdString(name))) << "the refused movie was kept";
        const ServiceReply again = upload(client, ada, cine, good);
        ASSERT_EQ(again.status, 200) << again.body;
        EXPECT_EQ(updateOnceChecked(client, ada, cine, uploadedMovie(again)).status, 200);
        EXPECT_TRUE(inEveryonesFeed(client, cine));
    }
}

// A published cine keeps its movie, its GIF and its still while a new movie of it waits for its check, and changes
// to the new one once that passes: the old one is removed then. A new movie the check refuses leaves it the one it
// has (and its update refused with the reason until a new upload).
TEST(ServiceUploadCheck, APublishedCineKeepsItsMovieUntilTheNewOnePasses)
{
    HeldChecks held;
    ASSERT_TRUE(held.start());
    const ServiceClient& client = *held.client;
    const Account& ada = held.ada;
    const ServiceClient reader(*held.service);
    const std::string cine = newCine(client, ada);
    const ServiceReply first = upload(client, ada, cine, held.movie);
    ASSERT_EQ(updateOnceChecked(client, ada, cine, uploadedMovie(first)).status, 200);
    ASSERT_TRUE(gifOf(*held.service, client, first));
    const std::string old = uploadedMovie(first), oldGif = "/uploads/" + old.substr(0, old.size() - 4) + ".gif";
    const auto shownMovie = [&] { return uploadedMovie(reader.call("show", {{"kelmora_id", cine}})); };

    held.hold();
    const ServiceReply second = upload(client, ada, cine, fileBytes(syntheticClip({.width = 640, .height = 480, .seconds = 1.0})));
    ASSERT_EQ(second.status, 200) << second.body;
    ASSERT_TRUE(held.awaitChecks(2));
    EXPECT_EQ(shownMovie(), old);
    EXPECT_EQ(reader.get(oldGif).status, 200);
    EXPECT_EQ(update(client, ada, cine).status, 200) << "the update of a published cine waits for no check";

    held.letGo();
    ASSERT_TRUE(client.awaitCheck(ada, cine, uploadedMovie(second)));
    EXPECT_EQ(shownMovie(), uploadedMovie(second));
    // Removed once the new one is the cine's.
    EXPECT_TRUE(held.service->awaitUploads(
        [&] { return reader.get("/uploads/" + old).status == 404 && reader.get(oldGif).status == 404; },
        QStringLiteral("the old movie and its GIF removed")));
    ASSERT_TRUE(gifOf(*held.service, client, second));

    const ServiceReply refused = upload(client, ada, cine, std::string(64 * 1024, 'x'));
    ASSERT_EQ(refused.status, 200) << refused.body;
    ASSERT_TRUE(client.awaitCheck(ada, cine, uploadedMovie(refused)));
    EXPECT_EQ(shownMovie(), uploadedMovie(second));
    const ServiceReply updated = update(client, ada, cine);
    EXPECT_EQ(updated.status, 415);
    EXPECT_EQ(text(updated.json.value("error")),
              "the upload is not a movie this service can read (it must decode within 640 MB and 10 s)");
}

// A movie stored and not yet checked when the service stops, even in the middle of its check (killed, as a crash
// or a power cut would), is checked again when the service starts, and its cine published once it passes; one waiting
// behind it too. Nothing of either is lost as a file no cine holds.
TEST(ServiceUploadCheck, AMovieInItsCheckWhenTheServiceStopsIsCheckedAgainAtTheNextStart)
{
    HeldChecks held;
    ASSERT_TRUE(held.start());
    ServiceProcess& service = *held.service;
    const Account& ada = held.ada;
    std::vector<std::string> cines, movies;
    held.hold();
    for (int i = 0; i < 2; ++i) {
        cines.push_back(newCine(*held.client, ada));
        const ServiceReply uploaded = upload(*held.client, ada, cines.back(), held.movie);
        ASSERT_EQ(uploaded.status, 200) << uploaded.body;
        movies.push_back(uploadedMovie(uploaded));
    }
    ASSERT_TRUE(held.awaitChecks(1));
    ASSERT_EQ(held.checksOf(movies[0]), 1);

    service.kill();
    held.letGo();
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service);
    for (size_t i = 0; i < cines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(updateOnceChecked(client, ada, cines[i], movies[i]).status, 200);
        EXPECT_EQ(client.movieFate(ada, cines[i], movies[i]), ServiceClient::MovieFate::Attached);
        EXPECT_TRUE(inEveryonesFeed(client, cines[i]));
    }
    EXPECT_EQ(held.checksOf(movies[0]), 2) << "the check the stop cut short was made again";
    EXPECT_EQ(held.checksOf(movies[1]), 1);
    EXPECT_EQ(storedMovies(service).size(), 2);
}

// A service that cannot run its movie program cannot check a movie, which is its own fault, never the movie's: the
// upload is still answered once its movie is stored, and its cine's update 503 with the reason and a wait, while the
// check is tried again now and then; the cause is logged once, not at every try. Once the program can be run the
// movie is checked, and the cine published; should it go missing again the cause is told again.
TEST(ServiceUploadCheck, AServiceThatCannotRunItsMovieProgramChecksTheMovieOnceItCan)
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
    const ServiceClient client(service);
    const Account ada = client.signUp("ada@example.com", "Ada");
    const std::string movie = fileBytes(syntheticClip({.seconds = 0.5, .sound = false}));
    const QString told = QStringLiteral("the movie program %1 cannot be run (No such file or directory)").arg(missing);
    const auto published = [&] {
        std::string cine;
        const ServiceReply uploaded = uploadToNewCine(client, ada, movie, &cine);
        EXPECT_EQ(uploaded.status, 200) << uploaded.body;
        // Held until the check has been tried and could not be made.
        ServiceReply updated;
        EXPECT_TRUE(service.awaitUploads([&] { return (updated = update(client, ada, cine)).status != 503
                                                  || text(updated.json.value("error")) != "the cine's movie is still being checked"; },
                                         "the first try of the check"));
        EXPECT_EQ(updated.status, 503) << updated.body;
        EXPECT_EQ(text(updated.json.value("error")), "the service cannot check movies now");
        EXPECT_GE(std::atoi(updated.retryAfter.c_str()), 1) << updated.body;
        return std::pair(cine, uploadedMovie(uploaded));
    };
    const auto [first, firstMovie] = published();
    EXPECT_EQ(storedMovies(service).size(), 1) << "the movie is kept for its check";

    ASSERT_TRUE(QFile::link(program, missing));
    EXPECT_EQ(updateOnceChecked(client, ada, first, firstMovie).status, 200);
    EXPECT_TRUE(inEveryonesFeed(client, first));
    ASSERT_TRUE(QFile::remove(missing));
    published();
    service.stop();   // all it wrote is in the log
    EXPECT_EQ(service.log().count(told), 2) << qPrintable(service.log());
}

// Every movie the app makes is taken, whatever its length or number of frames, and its GIF spans all of it evenly:
// the GIF lasts as long as the movie, and each of its pictures shows from the time the movie shows it, exactly for a
// movie read whole (of up to 600 frames in 12 MB), and at most a second of the movie's frames later for a longer one
// (read from its key frames, a second apart as the app writes them). The app keeps a library movie's frames for its
// 15 s, another app's movie whole, and the clip selector's time-lapse switch lets the selection cover all of either;
// the final render keeps every frame (forwards then backwards keeps three in four of more than 120, and the last one
// twice, then plays them back) and its slowest speed lasts ten times as long; its pictures are 640 x 480, turned by
// the track's transform when filmed upright, at the render's bit rates, which are per second of movie: the longest
// movies are the largest, up to the slowest forwards-then-backwards library movie with a large painted region.
TEST(ServiceUploadCheck, EveryMovieTheAppMakesIsTakenWithAGifOverAllOfIt)
{
    struct Case {
        const char* name;
        std::function<std::string()> movie;   // made as its turn comes: the largest are tens of MB
        double seconds;
        QSize gif;
        int frames;   // of a movie whose pictures show their index; 0: they do not
        std::int64_t atLeast = 0;   // the bytes it has at least, for one whose size its bit rate makes
    };
    const Case cases[] = {
        {"a 6 s clip of a movie of 60 frames a second, forwards then backwards (543 frames, 18 s)",
         [] { return appMovie(543, 18); }, 18, {320, 240}, 543},
        {"a 15 s library movie of 60 frames a second, time-lapse on, forwards then backwards (1,353 frames)",
         [] { return appMovie(1353, 30); }, 30, {320, 240}, 1353},
        {"a 6 s clip of a movie of 240 frames a second (1,440 frames)", [] { return appMovie(1440, 6); }, 6, {320, 240}, 1440},
        {"another app's 2-minute movie, time-lapse on (3,600 frames)", [] { return appMovie(3600, 120); }, 120, {320, 240}, 3600},
        {"150 frames at 2 a second at the slowest speed (750 s)", [] { return appMovie(150, 750); }, 750, {320, 240}, 150},
        {"a 15 s library movie of 60 frames a second, time-lapse on, forwards then backwards at the slowest speed "
         "(1,349 frames, 300 s)", [] { return appMovie(1349, 300); }, 300, {320, 240}, 1349, bytesAtRenderRate(1349, 300, false)},
        {"the same with a large painted region", [] { return appMovie(1349, 300, true); }, 300, {320, 240}, 1349,
         bytesAtRenderRate(1349, 300, true)},
        {"another app's 2-minute movie, time-lapse on, forwards then backwards with a large painted region (5,399 "
         "frames, 240 s)", [] { return appMovie(5399, 240, true); }, 240, {320, 240}, 5399, bytesAtRenderRate(5399, 240, true)},
        {"the app's largest picture", [] { return fileBytes(syntheticClip({.width = 640, .height = 480, .seconds = 6.0})); }, 6, {320, 240}, 0},
        {"the app's largest picture, filmed upright", [] { return fileBytes(syntheticClip({.width = 640, .height = 480, .seconds = 6.0, .rotation = 90})); },
         6, {240, 320}, 0},
        {"a sound that outlasts its pictures", [] { return withSoundOf(601); }, 601, {320, 240}, 0},
    };
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service);
    const Account ada = client.signUp("ada@example.com", "Ada");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string movie = c.movie();
        ASSERT_FALSE(movie.empty());
        ASSERT_GE(std::int64_t(movie.size()), c.atLeast) << "the movie is smaller than its bit rate makes it";
        const ServiceReply uploaded = uploadToNewCine(client, ada, movie);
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
        if (!c.frames)
            continue;
        // Where in the movie each picture comes from, by the index it shows (with a centisecond for the GIF's
        // delays), and how much later than that it may show in the GIF.
        const auto shownFrame = [&](size_t i) {
            int index = 0;
            for (int bit = 0; bit < indexBits; ++bit)
                index = 2 * index + (qGray(gif->frames[i].image.pixel((8 + bit * indexSquare + indexSquare / 2) / 2, indexSquare / 4)) > 128);
            return index;
        };
        const double frameSeconds = c.seconds / c.frames;
        const bool whole = c.frames <= service::kMostFramesDecoded && std::int64_t(movie.size()) <= service::kMostBytesDecoded;
        const double late = whole ? 0 : appKeyFrameInterval(c.frames, int(c.seconds)) * frameSeconds;
        EXPECT_EQ(shownFrame(0), 0) << "the GIF starts with another than the movie's first picture";
        if (whole)
            EXPECT_EQ(gif->frames.size(), size_t(std::min(150, c.frames))) << "a time without its picture";
        double shown = 0;
        for (size_t i = 0; i < gif->frames.size(); ++i) {
            if (i > 0)
                ASSERT_GE(shownFrame(i), shownFrame(i - 1)) << "picture " << i << " comes from earlier in the movie than the one before";
            const double from = shownFrame(i) * frameSeconds;
            EXPECT_GE(shown, from - 0.01) << "picture " << i << " shows before the movie shows it";
            EXPECT_LE(shown, from + frameSeconds + late + 0.01) << "picture " << i << " shows later than the movie shows it";
            shown += gif->frames[i].delayCentiseconds / 100.0;
        }
        EXPECT_GE(shownFrame(gif->frames.size() - 1), 3 * (c.frames - 1) / 4) << "the GIF ends before the movie's last quarter";
    }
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

// A person has at most four movies stored and waiting for their checks, what the app's own pace never meets (three
// uploads in flight and one more answered): one more is answered 429 with the reason and the wait until the first of
// theirs is checked, as soon as its token has come (the app sends its fields before the movie): its answer comes
// while almost none of the movie has been sent, and the connection closes after it (a form with its movie before its
// token is refused, told that the token comes first: no movie is written before its token is known); a token of
// theirs first seen on a refused upload is refused so from then on. Another person's upload is taken meanwhile, and
// the person's own once one of theirs is checked.
TEST(ServiceUploadCheck, AnUploadPastThoseWaitingForTheirChecksIsRefusedBeforeItsMovieIsRead)
{
    HeldChecks held;
    ASSERT_TRUE(held.start());
    const std::string& movie = held.movie;
    const ServiceClient& client = *held.client;
    const ServiceProcess& service = *held.service;
    const Account &ada = held.ada, &ben = held.ben;
    held.hold();
    std::string first;
    const ServiceReply firstUpload = uploadToNewCine(client, ada, movie, &first);
    ASSERT_EQ(firstUpload.status, 200) << firstUpload.body;
    for (int i = 1; i < 4; ++i)
        ASSERT_EQ(uploadToNewCine(client, ada, movie).status, 200) << i;

    // The next: a body of 40 MB, of which the fields and the movie's first kilobyte are sent.
    const std::string next = newCine(client, ada);
    RawConnection early(service.port());
    const std::string start = rawUpload(ada, next, movie, false, 40 << 20);
    ASSERT_TRUE(early.send(start.substr(0, start.find("movie.mov") + 1024)));
    const std::string earlyReply = early.receive(waitLimitMs);
    EXPECT_EQ(RawConnection::status(earlyReply), 429) << earlyReply;
    EXPECT_TRUE(early.receive(waitLimitMs).empty());
    EXPECT_TRUE(early.closedByService()) << "the connection stays open after the answer";

    // With the wait until her first check is expected to end.
    const size_t waitAt = earlyReply.find("\r\nRetry-After: ");
    EXPECT_GE(waitAt == std::string::npos ? 0 : std::atoi(earlyReply.c_str() + waitAt + 15), 1) << earlyReply;
    EXPECT_NE(earlyReply.find("{\"error\":\"this person's earlier movies are still being checked; send it again once one is "
                              "done\"}"),
              std::string::npos) << earlyReply;

    // The same upload with its movie before its token: no movie is written before its token is known, so it is
    // refused as it begins, told that the token comes first.
    RawConnection late(service.port());
    ASSERT_TRUE(late.send(rawUpload(ada, next, movie, true)));
    const std::string lateReply = late.receive(waitLimitMs);
    EXPECT_EQ(RawConnection::status(lateReply), 401) << lateReply;
    EXPECT_NE(lateReply.find("{\"error\":\"this call needs the user's token before the movie\"}"), std::string::npos)
        << lateReply;

    // Signed in on another device, her new token is not yet known: its first upload is read whole and refused, and
    // from then on one with it is refused from its token too.
    const ServiceReply signedIn =
        client.call("loginAccountEmailWithMoreErrorCodes", {{"email", "ada@example.com"}, {"password", "pass-word-1"}});
    const Account otherDevice{ada.id, signedIn.json.value("kmr_token").toString().toStdString()};
    ASSERT_FALSE(otherDevice.token.empty()) << signedIn.body;
    ASSERT_NE(otherDevice.token, ada.token);
    RawConnection whole(service.port());
    ASSERT_TRUE(whole.send(rawUpload(otherDevice, next, movie)));
    EXPECT_EQ(RawConnection::status(whole.receive(waitLimitMs)), 429);
    RawConnection known(service.port());
    const std::string fromOtherDevice = rawUpload(otherDevice, next, movie, false, 40 << 20);
    ASSERT_TRUE(known.send(fromOtherDevice.substr(0, fromOtherDevice.find("movie.mov") + 1024)));
    EXPECT_EQ(RawConnection::status(known.receive(waitLimitMs)), 429);
    EXPECT_TRUE(known.receive(waitLimitMs).empty());
    EXPECT_TRUE(known.closedByService()) << "the upload was read whole";

    EXPECT_EQ(uploadToNewCine(client, ben, movie).status, 200) << "Ben's upload is taken beside Ada's four";

    held.letGo();
    ASSERT_TRUE(client.awaitCheck(ada, first, uploadedMovie(firstUpload)));
    RawConnection again(service.port());
    ASSERT_TRUE(again.send(rawUpload(ada, next, movie)));
    EXPECT_EQ(RawConnection::status(again.receive(waitLimitMs)), 200);
}

// A person's checks are made one at a time, and another person's movie waits only for the checks being made: ten
// people each have two uploads of small movies waiting for their checks, two checks at a time (the one turn, and the
// one kept for small movies), the first two held by the test. Another person's upload is answered at once, and, her
// movies having cost nothing yet, is checked among the next two, before the rest of the twenty (whose people's earlier
// movies cost their checks' processor time).
TEST(ServiceUploadCheck, AnotherPersonsUploadIsCheckedNextHoweverManyWait)
{
    HeldChecks held;
    ASSERT_TRUE(held.start(1));
    ServiceProcess& service = *held.service;
    const std::string& movie = held.movie;

    // Each of the ten, from an address of its own, has had a movie checked.
    constexpr int people = 10;
    std::vector<ServiceClient> clients;
    std::vector<Account> uploaders;
    std::vector<std::pair<std::string, std::string>> uploaded;   // cine and movie
    for (int p = 0; p < people; ++p) {
        clients.emplace_back(service, "127.0.0." + std::to_string(10 + p));
        uploaders.push_back(clients.back().signUp("uploader" + std::to_string(p) + "@example.com", "Uploader"));
        std::string cine;
        const ServiceReply first = uploadToNewCine(clients.back(), uploaders.back(), movie, &cine);
        ASSERT_EQ(first.status, 200) << first.body;
        ASSERT_TRUE(clients.back().awaitCheck(uploaders.back(), cine, uploadedMovie(first)));
    }
    const qsizetype before = held.checks().size();

    held.hold();
    for (int p = 0; p < people; ++p) {
        for (int i = 0; i < 2; ++i) {
            std::string cine;
            const ServiceReply answered = uploadToNewCine(clients[size_t(p)], uploaders[size_t(p)], movie, &cine);
            ASSERT_EQ(answered.status, 200) << answered.body;
            uploaded.emplace_back(cine, uploadedMovie(answered));
        }
    }
    ASSERT_TRUE(held.awaitChecks(before + 2));
    const ServiceClient other(service, "127.0.0.2");
    const Account eve = other.signUp("eve@example.com", "Eve");
    std::string eves;
    const ServiceReply evesUpload = uploadToNewCine(other, eve, movie, &eves);
    ASSERT_EQ(evesUpload.status, 200) << evesUpload.body;

    held.letGo();
    EXPECT_EQ(updateOnceChecked(other, eve, eves, uploadedMovie(evesUpload)).status, 200);
    for (size_t i = 0; i < uploaded.size(); ++i)
        EXPECT_TRUE(clients[i / 2].awaitCheck(uploaders[i / 2], uploaded[i].first, uploaded[i].second));
    const QStringList order = held.checks();
    ASSERT_EQ(order.size(), before + 2 * people + 1);
    const QString evesMovie = QString::fromStdString("/" + uploadedMovie(evesUpload) + " ");
    EXPECT_TRUE(order[before + 2].contains(evesMovie) || order[before + 3].contains(evesMovie)) << qPrintable(order.join('\n'));
}


// Whether a list of cines (a feed's "kelmoraList") names the cine.
bool lists(const QJsonArray& cines, const std::string& cine)
{
    return std::any_of(cines.begin(), cines.end(), [&](const QJsonValue& entry) {
        return text(entry.toObject().value("id")).toStdString() == cine;
    });
}

// The roads by which the viewer (who follows the creator) is shown the cine of that caption: its own call, signed in
// and out; the public feed (a page kept for everyone signed out); the viewer's home feed; the creator's public cines
// and posts; a search of its caption; the viewer's messages; and its web page.
std::set<std::string> roadsShowing(const ServiceClient& client, const Account& viewer, const Account& creator,
                                   const std::string& cine, const std::string& caption)
{
    std::set<std::string> showing;
    const auto note = [&](const char* road, bool shown) {
        if (shown)
            showing.insert(road);
    };
    const auto listed = [&](const char* feed, const Form& form) {
        return lists(client.call(feed, form + Form{{"limit", "100"}}).list("kelmoraList"), cine);
    };
    note("show", client.call("show", viewer.auth() + Form{{"kelmora_id", cine}}).status == 200);
    note("show signed out", client.call("show", {{"kelmora_id", cine}}).status == 200);
    note("latest", listed("latest", {}));
    note("home", listed("homeNoFollow", {{"kmr_token", viewer.token}}));
    note("creations", listed("publicCreations", {{"user_id", creator.id}}));
    note("posts", listed("personal", {{"kmr_token", viewer.token}, {"user_id", creator.id}}));
    note("search", listed("search", {{"tagName", caption}}));
    const QJsonArray messages = client.call("getMessages", viewer.auth()).list("direct_messages");
    // A message that only sends a cine is given as the cine; one with words names it.
    note("messages", std::any_of(messages.begin(), messages.end(), [&](const QJsonValue& message) {
             const QJsonObject sent = message.toObject();
             return text(sent.value("cine_id")).toStdString() == cine
                 || text(sent.value("kelmora").toObject().value("id")).toStdString() == cine;
         }));
    note("web page", client.get("/show/" + cine).status == 200);
    return showing;
}

// The update that publishes a cine as the app sends it, with its caption and privacy.
ServiceReply updateAs(const ServiceClient& client, const Account& owner, const std::string& cine, const std::string& caption,
                      bool isPrivate)
{
    return client.call("update", owner.auth() + Form{{"id", cine}, {"name", caption},
                                                     {"name_xml", "<comment>" + caption + "</comment>"}, {"description", ""},
                                                     {"private_cine", isPrivate ? "1" : "0"}, {"location", "{}"}});
}

// Others are shown a cine only once its GIF and still are made, by every road a cine reaches them, however it was
// published: a public cine updated before its upload, a private one sent to the viewer, and one whose update came
// after its upload, which is answered 503 with the wait for them (a restart that finds them not made yet makes them
// then, and the cine waits for them again). Its owner is shown it all the while; once they are made, every road
// shows it, and its GIF and still answer.
TEST(ServiceUploadCheck, OthersAreShownACineOnlyOnceItsGifAndStillAreMade)
{
    HeldChecks held;
    ASSERT_TRUE(held.start(4));
    const ServiceClient* client = &*held.client;
    const Account& ben = held.ben;
    struct Case {
        const char* what;
        Account creator;
        std::string caption;
        bool isPrivate;
        bool updateFirst;
        std::set<std::string> roads;   // those that show it once it is published
        std::string cine, movie;
    };
    const std::set<std::string> everyPublicRoad = {"show", "show signed out", "latest", "home", "creations", "posts",
                                                   "search", "web page"};
    std::vector<Case> cases = {
        {"a public cine updated before its upload", held.ada, "harbour", false, true, everyPublicRoad},
        {"a private cine sent to the viewer", client->signUp("cy@example.com", "Cy"), "lantern", true, true,
         {"show", "posts", "messages"}},
        {"a public cine updated after its upload", client->signUp("dee@example.com", "Dee"), "meadow", false, false,
         everyPublicRoad},
    };
    held.holdGifs();
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(client->call("follow", ben.auth() + Form{{"other_user_id", c.creator.id}}).status, 200);
        c.cine = newCine(*client, c.creator);
        if (c.updateFirst)
            ASSERT_EQ(updateAs(*client, c.creator, c.cine, c.caption, c.isPrivate).status, 200);
        const ServiceReply uploaded = upload(*client, c.creator, c.cine, held.movie);
        ASSERT_EQ(uploaded.status, 200) << uploaded.body;
        c.movie = uploadedMovie(uploaded);
        if (c.isPrivate) {
            ASSERT_EQ(client->call("addManyWallposts", Form{{"kmr_token", c.creator.token}, {"cine_id", c.cine},
                                                            {"wall_ids", "[\"" + ben.id + "\"]"}}).status, 200);
        }
        ASSERT_TRUE(held.awaitGifs(c.movie));
    }
    const auto checkHidden = [&](const ServiceClient& reader, qsizetype gifsBegun) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(held.awaitGifs(c.movie, gifsBegun));
            EXPECT_EQ(roadsShowing(reader, ben, c.creator, c.cine, c.caption), std::set<std::string>{});
            EXPECT_EQ(reader.call("show", c.creator.auth() + Form{{"kelmora_id", c.cine}}).status, 200)
                << "the owner is shown the cine";
            if (!c.updateFirst) {
                const ServiceReply waiting = updateAs(reader, c.creator, c.cine, c.caption, c.isPrivate);
                EXPECT_EQ(waiting.status, 503) << waiting.body;
                EXPECT_EQ(text(waiting.json.value("error")), "the cine's GIF and still are still being made");
                EXPECT_GE(std::atoi(waiting.retryAfter.c_str()), 1);
            }
        }
    };
    checkHidden(*client, 1);

    held.service->kill();
    ASSERT_TRUE(held.service->start()) << qPrintable(held.service->log());
    const ServiceClient restarted(*held.service);
    client = &restarted;
    checkHidden(restarted, 2);

    held.letGifsGo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(client->awaitCheck(c.creator, c.cine, c.movie));
        if (!c.updateFirst)
            ASSERT_EQ(updateAs(*client, c.creator, c.cine, c.caption, c.isPrivate).status, 200);
        EXPECT_EQ(roadsShowing(*client, ben, c.creator, c.cine, c.caption), c.roads);
        const QJsonObject shown = client->call("show", ben.auth() + Form{{"kelmora_id", c.cine}}).json.value("kelmora").toObject();
        const std::string gif = c.movie.substr(0, c.movie.size() - 4) + ".gif";
        EXPECT_EQ(client->get("/uploads/" + gif).status, 200);
        const QString thumb = text(shown.value("thumb_url"));
        EXPECT_EQ(client->get(thumb.mid(held.service->baseUrl().size()).toStdString()).status, 200) << qPrintable(thumb);
    }
}

// A movie that passes its check but of which no GIF can be made is refused as the check refuses one: the update that
// would publish its cine is answered 415 with the reason, no one else is shown the cine, and its files are removed.
TEST(ServiceUploadCheck, AMovieOfWhichNoGifCanBeMadeIsRefusedWithTheReason)
{
    HeldChecks held;
    ASSERT_TRUE(held.start());
    const ServiceClient& client = *held.client;
    held.failGifs();
    std::string cine;
    const ServiceReply uploaded = uploadToNewCine(client, held.ada, held.movie, &cine);
    ASSERT_EQ(uploaded.status, 200) << uploaded.body;
    ASSERT_TRUE(client.awaitCheck(held.ada, cine, uploadedMovie(uploaded)));
    EXPECT_EQ(client.movieFate(held.ada, cine, uploadedMovie(uploaded)), ServiceClient::MovieFate::Gone);
    const ServiceReply updated = update(client, held.ada, cine);
    EXPECT_EQ(updated.status, 415) << updated.body;
    EXPECT_EQ(text(updated.json.value("error")), "no GIF can be made of the movie (it must decode within 640 MB and 60 s)");
    EXPECT_FALSE(inEveryonesFeed(client, cine));
    EXPECT_EQ(client.call("show", held.ben.auth() + Form{{"kelmora_id", cine}}).status, 404);
    EXPECT_TRUE(storedMovies(*held.service).isEmpty());
}

// The update of an unpublished cine is told the wait for what runs now: while its movie is being checked, the check's
// expected end (the check may refuse the movie, which its update then tells at once), not the check's and the GIF's
// together; once the check has passed, the GIF's and still's. Before any movie work has been timed, each is expected
// to take two seconds.
TEST(ServiceUploadCheck, TheUpdateOfAnUnpublishedCineIsToldTheWaitForWhatRunsNow)
{
    HeldChecks held;
    ASSERT_TRUE(held.start());
    const ServiceClient& client = *held.client;
    const auto toldWait = [&](const Account& owner, const std::string& cine, const char* error) {
        const ServiceReply updated = update(client, owner, cine);
        EXPECT_EQ(updated.status, 503) << updated.body;
        EXPECT_EQ(text(updated.json.value("error")), error);
        return std::atoi(updated.retryAfter.c_str());
    };
    held.hold();
    held.holdGifs();
    std::string refused, passed;
    const ServiceReply notAMovie = uploadToNewCine(client, held.ada, std::string(64 * 1024, 'x'), &refused);
    const ServiceReply aMovie = uploadToNewCine(client, held.ben, held.movie, &passed);
    ASSERT_EQ(notAMovie.status, 200) << notAMovie.body;
    ASSERT_EQ(aMovie.status, 200) << aMovie.body;
    ASSERT_TRUE(held.awaitChecks(2));
    for (const auto& [owner, cine] : {std::pair(held.ada, refused), std::pair(held.ben, passed)}) {
        const int wait = toldWait(owner, cine, "the cine's movie is still being checked");
        EXPECT_GE(wait, 1);
        EXPECT_LE(wait, 2) << "told the wait for the check and the GIF";
    }

    held.letGo();
    ASSERT_TRUE(client.awaitCheck(held.ada, refused, uploadedMovie(notAMovie)));
    EXPECT_EQ(update(client, held.ada, refused).status, 415);
    ASSERT_TRUE(held.awaitGifs(uploadedMovie(aMovie)));
    const int wait = toldWait(held.ben, passed, "the cine's GIF and still are still being made");
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 2);
    held.letGifsGo();
    EXPECT_EQ(updateOnceChecked(client, held.ben, passed, uploadedMovie(aMovie)).status, 200);
}

// A GIF whose making stops without using the processor is ended once it has run for the GIF's wall-clock time, and
// made again; one that stops again leaves its cine's update refused with the reason, as a movie of which no GIF can be
// made, and its files removed. The person's next cine, whose GIF waited behind it, is then published.
TEST(ServiceUploadCheck, AGifThatNeverEndsIsMadeAgainOnceAndThenItsMovieRefused)
{
    HeldChecks held;
    // Long enough that the next cine's GIF, made by the real program on a loaded machine (a sanitized build among
    // other tests), never runs into it twice.
    ASSERT_TRUE(held.start(3, {"--gif-wall-time", "15"}));
    const ServiceClient& client = *held.client;
    const Account& ada = held.ada;
    held.stopGifs();
    std::string stopped, next;
    const ServiceReply first = uploadToNewCine(client, ada, held.movie, &stopped);
    ASSERT_EQ(first.status, 200) << first.body;
    const std::string movie = uploadedMovie(first);
    ASSERT_TRUE(held.awaitGifs(movie, 1, "stops"));
    const ServiceReply second = uploadToNewCine(client, ada, held.movie, &next);
    ASSERT_EQ(second.status, 200) << second.body;

    ASSERT_TRUE(held.awaitGifs(movie, 2, "stops")) << qPrintable(held.service->log());
    held.letGifsGo();   // the one made again stops all the same
    ASSERT_TRUE(client.awaitCheck(ada, stopped, movie));
    EXPECT_EQ(client.movieFate(ada, stopped, movie), ServiceClient::MovieFate::Gone);
    const ServiceReply refused = update(client, ada, stopped);
    EXPECT_EQ(refused.status, 415) << refused.body;
    EXPECT_EQ(text(refused.json.value("error")), "no GIF can be made of the movie (its making did not end within 15 s, twice)");
    EXPECT_FALSE(inEveryonesFeed(client, stopped));
    EXPECT_EQ(held.gifsOf(movie), 2);

    EXPECT_EQ(updateOnceChecked(client, ada, next, uploadedMovie(second)).status, 200);
    EXPECT_TRUE(inEveryonesFeed(client, next));
    EXPECT_EQ(storedMovies(*held.service), QStringList{QString::fromStdString(uploadedMovie(second))});
}

}
