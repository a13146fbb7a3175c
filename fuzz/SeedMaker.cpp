/*
 * Builds a seed corpus for the fuzz targets by producing real inputs with the project's own GIF
 * encoder and writer, movie writer, comment markup converter, JSON-shaped model data and keyed
 * archiver, plus copies of shipped resources. Each seed goes through put(), which files it under
 * root/target/name, so main must set root before any of the producers run. GIF and movie output is
 * first written to a scratch file in the temp folder, read back and then removed. Every read,
 * write or encode failure sets the shared failed flag, and the run still goes on to write the
 * other seeds; only the exit code reports it.
 */
#include "fuzz/FuzzTarget.h"

#include "platform/base/KeyedArchive.h"
#include "platform/base/Paths.h"
#include "platform/graphics/GifEncoder.h"
#include "platform/graphics/GifWriter.h"
#include "platform/media/MovieWriter.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/CommentXMLParser.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cstdio>

// Writes every target's seed corpus with the project's own writers into <folder>/<target>/:
//   kelmora-fuzz-seeds fuzz/corpus
namespace {

// Set once by main from its argument; put() joins it with the target folder and the file name.
QString root;
// Sticky: set by any failed read, write, encoder or writer creation, and never cleared, so main
// returns 1 even when later seeds were written.
bool failed = false;

// Creates the target folder on demand and truncates, so a rerun replaces an older seed of the same
// name; a short write counts as a failure just as a failed open does.
void put(const QString& target, const QString& name, const QByteArray& data)
{
    QDir().mkpath(root + QLatin1Char('/') + target);
    QFile file(root + QLatin1Char('/') + target + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        failed = true;
    }
}

// An unreadable scratch file or resource is reported and marks the run failed, so it shows in the
// exit code.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        failed = true;
    }
    return file.readAll();
}

// The same name always gives the same temp path, so movies() reuses one clip.mov for both passes
// and removes it after each.
QString scratch(const QString& name)
{
    return QDir::temp().filePath(QStringLiteral("kelmora-fuzz-seed-") + name);
}

// Each step gives a different frame: hue (step * 40) % 360 (step 0 → 0, 1 → 40, 2 → 80), and a 4x4
// black square at x = (step * 2) % width (width 12, step 2 → 4), over a fixed white bar across
// half the width at mid height.
QImage pattern(QSize size, int step)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv((step * 40) % 360, 200, 220));
    QPainter painter(&image);
    painter.fillRect(QRect(step * 2 % size.width(), 1, 4, 4), Qt::black);
    painter.fillRect(QRect(1, size.height() / 2, size.width() / 2, 3), Qt::white);
    return image;
}

// Two GIFs from two writers; both go to the gif_parser and gif_reader corpora, and the encoded one
// also goes to the movie corpus, whose target reads GIFs where allowed.
void gifs()
{
    // Encoded frames with transparency between frames and a loop extension.
    graphics::GifEncoder encoder;
    for (int i = 0; i < 3; ++i)
        encoder.addFrame(pattern(QSize(12, 10), i));
    // One delay for each of the three frames added above; distinct values give the seeds distinct
    // timing fields.
    const int delays[] = {5, 10, 20};
    const QString encoded = scratch(QStringLiteral("encoded.gif"));
    if (!encoder.write(encoded, delays, 0))
        failed = true;

    // Written frame by frame: offset frames, local colour tables, each disposal, no loop extension.
    const QString written = scratch(QStringLiteral("written.gif"));
    // Both tables hold 256 colours on different ramps, so the local table differs from the global
    // one: entry 0 is (0, 255, 0) globally and (255, 0, 0) locally.
    graphics::Palette global;
    graphics::Palette local;
    for (int i = 0; i < 256; ++i) {
        global.colors.push_back(qRgb(i, 255 - i, i / 2));
        local.colors.push_back(qRgb(255 - i, i / 3, i));
    }
    // The writer may be null; the frame loop checks it and the check after the loop counts a null
    // writer as a failure.
    auto writer = graphics::GifWriter::create(written, QSize(9, 7), global, -1);
    // A 5 x 4 block of indices, matching the frame rectangles below; i * 13 stays within a byte
    // (19 * 13 = 247), so the indices spread over the palette.
    std::uint8_t indices[5 * 4];
    for (int i = 0; i < 20; ++i)
        indices[i] = std::uint8_t(i * 13);
    // One frame for each disposal value 0 to 3.
    for (int disposal = 0; disposal < 4 && writer; ++disposal) {
        graphics::GifWriter::FrameOptions options;
        options.delayCentiseconds = 4;
        options.disposal = disposal;
        // Only disposal 1 gets a transparent index, and only disposal 2 a local colour table, so
        // each option shows up in exactly one frame.
        options.transparentIndex = disposal == 1 ? 0 : -1;
        options.localColors = disposal == 2 ? &local : nullptr;
        // The origins are (0,0), (1,1), (2,2) and (3,0); a 5 x 4 frame then reaches at most x 8
        // and y 6, so every frame lies inside the 9 x 7 screen.
        writer->addFrame(indices, QRect(disposal, disposal % 3, 5, 4), options);
    }
    if (!writer || !writer->finish())
        failed = true;

    // The same two files seed both GIF targets.
    for (const QString& target : {QStringLiteral("gif_parser"), QStringLiteral("gif_reader")}) {
        put(target, QStringLiteral("encoded.gif"), readAll(encoded));
        put(target, QStringLiteral("written.gif"), readAll(written));
    }
    put(QStringLiteral("movie"), QStringLiteral("encoded.gif"), readAll(encoded));
    QFile::remove(encoded);
    QFile::remove(written);
}

// A silent clip and a clip with sound; if the writer can't be created the function returns at
// once, so the sound clip is skipped too.
void movies()
{
    for (const bool sound : {false, true}) {
        const QString path = scratch(QStringLiteral("clip.mov"));
        media::WriterSettings settings;
        settings.size = QSize(32, 16);
        settings.frameRate = 10;
        settings.videoBitRate = 20000;
        settings.audioBitRate = 16000;
        settings.threads = 1;
        // The sound clip carries a quarter-turn rotation with a shift of 16, mapping (x, y) to (16
        // - y, x), so one seed has a transform other than the identity.
        settings.transform = sound ? QTransform(0, 1, -1, 0, 16, 0) : QTransform();
        media::MediaError error;
        auto writer = media::MovieWriter::create(path, settings, &error);
        if (!writer) {
            failed = true;
            return;
        }
        writer->startSession(media::MediaTime::zero());
        for (int i = 0; i < 3; ++i)
            writer->appendFrame(media::Frame::fromImage(pattern(settings.size, i)), media::MediaTime::make(i, 10));
        if (sound) {
            // A sawtooth of 4410 samples between -1000 and 999: i = 0 gives -1000, i = 10 gives
            // -30 and i = 11 gives 67.
            std::vector<std::int16_t> samples(4410);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = std::int16_t((i * 97) % 2000 - 1000);
            writer->appendSamples(media::SampleBuffer(media::MediaTime::zero(), std::move(samples)));
        }
        if (!writer->finish())
            failed = true;
        // The clip is kept as a seed even when finish() failed.
        put(QStringLiteral("movie"), sound ? QStringLiteral("sound.mov") : QStringLiteral("silent.mov"), readAll(path));
        QFile::remove(path);
    }
}

std::shared_ptr<AppUser> user(const QString& id, const QString& name)
{
    auto user = AppUser::userWithId(id);
    user->setName(name);
    return user;
}

// Counts come both as a number (followers_count) and as a string (friends_count), so the seeds
// hold both forms.
QJsonObject userJSON(const QString& id, const QString& name)
{
    return {{"id", id}, {"name", name}, {"description", "loops"}, {"followers_count", 5}, {"friends_count", "3"},
            {"created_at", "2013-05-01T17:03:12+0000"}, {"thumb_url", "https://cdn.example.com/u/1"},
            {"verified_user", true}};
}

// Every comment built here has user 5, "Bo", as its author.
QJsonObject commentJSON(int id, const QString& text, const QString& xml)
{
    return {{"user", userJSON("5", "Bo")}, {"id", id}, {"created_at", "2013-05-01T17:04:00+0000"},
            {"commentString", text}, {"comment_string_xml", xml}};
}

// Anything that is not an array goes through toObject(), so a scalar value would give an empty
// object.
QByteArray compact(const QJsonValue& value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Markup, places, users, comments and cines as the service sends them, then a cine rebuilt from
// that JSON and archived as the app keeps it.
void model()
{
    const auto ada = user(QStringLiteral("42"), QStringLiteral("Ada"));
    const auto bo = user(QStringLiteral("5"), QStringLiteral("Bo_2"));
    const QString text = QStringLiteral("@Ada & @Bo_2 <look> at #sea #sun");
    // Converted with both users known, so the mentions resolve; the same markup is reused as the
    // comment's XML below.
    const QString markup = CommentXMLParser::convertString(text, {ada, bo});
    put(QStringLiteral("comment_markup"), QStringLiteral("mentions.xml"), markup.toUtf8());
    // No known users and quoted text: markup with no mentions.
    put(QStringLiteral("comment_markup"), QStringLiteral("plain.xml"),
        CommentXMLParser::convertString(QStringLiteral("no one \"here\""), {}).toUtf8());

    auto place = std::make_shared<Place>();
    place->setCity(QStringLiteral("Oslo"));
    place->setCountry(QStringLiteral("Norway"));
    place->setLatitude(59.9139);
    place->setLongitude(10.7522);
    place->setVenueName(QStringLiteral("Opera"));
    place->setVenueId(QStringLiteral("v9"));
    // The app's own location text, and the service's object for the same place.
    put(QStringLiteral("json_places"), QStringLiteral("sent.json"), Place::locationJSONString(place.get()).toUtf8());
    // Latitude is a number and longitude a string, so the place seeds hold both forms.
    const QJsonObject location{{"city", "Oslo"}, {"country", "Norway"}, {"latitude", 59.9}, {"longitude", "10.7"},
                               {"id", 3}, {"venue_name", "Pier"}, {"venue_id", "v9"}};
    put(QStringLiteral("json_places"), QStringLiteral("service.json"), compact(location));

    put(QStringLiteral("json_users"), QStringLiteral("user.json"), compact(QJsonObject{{"user", userJSON("42", "Ada")}}));
    // The second id, 2^53 + 1, can't be held exactly by a double, and the third entry has no id at
    // all.
    put(QStringLiteral("json_users"), QStringLiteral("users.json"),
        compact(QJsonArray{userJSON("42", "Ada"), userJSON("9007199254740993", "Bo"), QJsonObject{{"name", "no id"}}}));

    const QJsonObject comment = commentJSON(1, text, markup);
    put(QStringLiteral("json_comments"), QStringLiteral("comment.json"), compact(comment));
    // The second comment has a string id, a cine_id and empty text.
    put(QStringLiteral("json_comments"), QStringLiteral("comments.json"),
        compact(QJsonArray{comment, QJsonObject{{"user", userJSON("6", "Cy")}, {"id", "2"}, {"cine_id", 77},
                                                {"created_at", "2013-05-01T17:05:00+0000"}, {"commentString", ""}}}));

    // Counts, sizes and flags mix numbers and strings; the cine nests the comment, the location,
    // likers (one without an id) and a separate creator.
    const QJsonObject cine{
        {"id", 151408758}, {"user", userJSON("42", "Ada")}, {"created_at", "2013-05-01T17:03:12+0000"},
        {"like_count", 3}, {"repost_count", "2"}, {"is_liked", true}, {"is_reposted", "0"}, {"displayRotation", 90},
        {"name", "Sea #sun"}, {"name_xml", "<comment>Sea #sun</comment> #firstcine"}, {"desc", "waves"},
        {"path", "public/uploads/151408758.mov"}, {"width", 360}, {"height", "480"},
        {"thumb_url", "https://files.example.com/t.jpg"}, {"private_cine", true}, {"comment_count", 12},
        {"comments", QJsonArray{comment}}, {"location", location}, {"rect_x", 10}, {"rect_y", "20"},
        {"rect_width", 100.5}, {"rect_height", 50}, {"third_party_app_id", "app-1"},
        {"third_party_app_name", "Other"}, {"tline", 1367428992},
        {"recent_likers", QJsonArray{userJSON("6", "Cy"), QJsonObject{{"name", "no id"}}}},
        {"creator", userJSON("7", "Di")}};
    put(QStringLiteral("json_cines"), QStringLiteral("cine.json"), compact(cine));
    // A feed with the full cine and one object that has only a string id.
    put(QStringLiteral("json_cines"), QStringLiteral("feed.json"), compact(QJsonArray{cine, QJsonObject{{"id", "1"}}}));

    // A cine as the app keeps it: creator, place, comments with mentions and a reply.
    auto kept = Rezuraviziz::rezuravizizFromJSON(cine);
    auto first = Comment::commentFromJSON(comment);
    auto reply = Comment::commentFromJSON(commentJSON(3, QStringLiteral("@Bo_2 yes"), QString()));
    if (!kept || !first || !reply) {
        failed = true;
        return;
    }
    // The reply's JSON has no XML, so its mentions are built from Bo; it then points back at the
    // first comment.
    reply->setXMLWithMentions({bo});
    reply->setRepliedComment(first);
    kept->setComments({first, reply});
    kept->setPlace(place);
    kept->setSelectedUsers({ada, bo});
    // The keys match the two that the keyed_archive target tries: RootObject for the cine and the
    // comment, AppData for the user.
    put(QStringLiteral("keyed_archive"), QStringLiteral("cine.archive"), base::archivedData(QStringLiteral("RootObject"), *kept));
    put(QStringLiteral("keyed_archive"), QStringLiteral("comment.archive"), base::archivedData(QStringLiteral("RootObject"), *reply));
    put(QStringLiteral("keyed_archive"), QStringLiteral("user.archive"), base::archivedData(QStringLiteral("AppData"), *ada));
}

// Spaces in the shipped names become underscores in the seed names: "New York" gives New_York.acv.
void resources()
{
    // The curve files and nibs the project ships were written by its own tools and hands.
    for (const char* name : {"Paris", "Baltimore", "New York"})
        put(QStringLiteral("tone_curve"), QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".acv"),
            readAll(base::resourcePath(QStringLiteral("Filters/%1.acv").arg(QString::fromLatin1(name)))));
    // Every .xml file in the nibs folder, whatever its name, becomes a nib seed.
    const QDir nibs(base::resourcePath(QStringLiteral("nibs")));
    for (const QString& name : nibs.entryList({QStringLiteral("*.xml")}, QDir::Files))
        put(QStringLiteral("nib"), name, readAll(nibs.filePath(name)));
}

}

// Exits with 2 on a wrong argument count, otherwise with 1 if any seed failed and 0 if none did.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Called before any model or writer code runs, as the replay tool also does.
    fuzz::prepare();
    root = QString::fromLocal8Bit(argv[1]);
    gifs();
    movies();
    model();
    resources();
    return failed ? 1 : 0;
}
