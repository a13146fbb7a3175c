// The road a new user takes, in real windows: the kelmora program itself, two users in two processes (each with a
// home of its own and an X display of its own), against the local service started with --seed. Only real pointer
// and key events reach the programs; what they show is read back from the screens, and what they did from the
// service's store.
//
// The programs run on their own clocks, so every step waits for what it needs with a bounded poll of the screen
// or of the store. A failed step keeps every screenshot of the run in the build tree (tests/road/shots); so does
// every run with KELMORA_ROAD_KEEP_SHOTS set.

#include "tests/road/XScreen.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/WaitLimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <optional>

namespace {

constexpr int kScale = 2;                      // the window is drawn at scale 2: a point is two pixels
const QSize kWindowPixels(320 * kScale, 480 * kScale);

QPoint px(double x, double y)
{
    return QPoint(int(x * kScale), int(y * kScale));
}

// The share of pixels in a region (points) that differ by more than a small amount between two pictures.
double changedShare(const QImage& a, const QImage& b, QRectF pointRegion, int threshold = 24)
{
    const QRect region = QRect(px(pointRegion.left(), pointRegion.top()), px(pointRegion.right(), pointRegion.bottom()))
                             .intersected(a.rect()).intersected(b.rect());
    if (region.isEmpty())
        return 0;
    int changed = 0, total = 0;
    for (int y = region.top(); y <= region.bottom(); y += 2) {
        for (int x = region.left(); x <= region.right(); x += 2) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > threshold)
                ++changed;
            ++total;
        }
    }
    return double(changed) / total;
}

// The mean colour of a region (points).
QColor meanColour(const QImage& image, QRectF pointRegion)
{
    const QRect region = QRect(px(pointRegion.left(), pointRegion.top()), px(pointRegion.right(), pointRegion.bottom()))
                             .intersected(image.rect());
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); y += 2) {
        for (int x = region.left(); x <= region.right(); x += 2) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
        }
    }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

// What the screens show, read from a few pixels (window points).
bool isOrange(const QColor& c)
{
    return c.red() > 200 && c.green() > 80 && c.green() < 160 && c.blue() < 80;
}
bool showsTabBar(const QImage& image)
{
    return isOrange(meanColour(image, QRectF(130, 440, 8, 35))) && meanColour(image, QRectF(2, 440, 10, 10)).value() < 60;
}
bool showsNextButton(const QImage& image)
{
    return isOrange(meanColour(image, QRectF(265, 9, 5, 24)));
}
// The white card of a first-run tutorial in the middle of the screen.
bool showsTutorialCard(const QImage& image)
{
    return meanColour(image, QRectF(14, 60, 20, 20)).value() > 235 && meanColour(image, QRectF(286, 60, 20, 20)).value() > 235;
}
// The "Are you sure?" alert of a skipped find-friends step.
bool showsSkipAlert(const QImage& image)
{
    const QColor c = meanColour(image, QRectF(25, 165, 10, 10));
    return c.blue() > 80 && c.blue() > c.red() + 40;
}

// How many pixels of a region (points) are of a colour.
int pixelsOf(const QImage& image, QRectF pointRegion, bool (*colour)(QRgb))
{
    const QRect region = QRect(px(pointRegion.left(), pointRegion.top()), px(pointRegion.right(), pointRegion.bottom()))
                             .intersected(image.rect());
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x)
            count += colour(image.pixel(x, y));
    }
    return count;
}

// The first row of an activity list, which names its user in orange.
bool showsActivityRow(const QImage& image)
{
    return pixelsOf(image, QRectF(58, 56, 60, 14), [](QRgb p) { return isOrange(QColor(p)); }) > 100;
}

// How many pixels of a region (points) are badge red.
int redPixels(const QImage& image, QRectF pointRegion)
{
    return pixelsOf(image, pointRegion, [](QRgb p) { return qRed(p) > 190 && qGreen(p) < 80 && qBlue(p) < 80; });
}

// The service's store, read as it is now (the service keeps writing it; reads see the last commit).
class Store {
public:
    explicit Store(const QString& dataDir) : m_path(QDir(dataDir).filePath(QStringLiteral("kelmora.db"))) {}

    std::optional<qint64> number(const QString& sql) const
    {
        sqlite3* db = nullptr;
        std::optional<qint64> result;
        if (sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW)
                result = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return result;
    }
    qint64 count(const QString& sql) const { return number(sql).value_or(-1); }

private:
    QString m_path;
};

// One user: the kelmora program with a home of its own, on a display of its own.
class User {
public:
    explicit User(QString label) : label(std::move(label)), screen(kWindowPixels) {}
    ~User() { stop(); }

    bool start(const QString& serviceUrl)
    {
        if (!screen.start())
            return false;
        program = std::make_unique<QProcess>();
        program->setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), screen.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("KELMORA_HOME"), home.path());
        environment.insert(QStringLiteral("KELMORA_SERVICE_URL"), serviceUrl);
        environment.insert(QStringLiteral("KELMORA_CAMERA"), QStringLiteral("synthetic"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program->setProcessEnvironment(environment);
        program->start(QStringLiteral(KELMORA_PROGRAM), {});
        return program->waitForStarted(waitLimitMs);
    }
    void stop()
    {
        if (program && program->state() != QProcess::NotRunning) {
            program->terminate();
            if (!program->waitForFinished(5000))
                program->kill();
            program->waitForFinished(2000);
        }
        screen.stop();
    }
    bool running() const { return program && program->state() == QProcess::Running; }
    QString log() const
    {
        if (program)
            output += program->readAll();
        return QString::fromLocal8Bit(output.right(4000));
    }

    QString label;
    QTemporaryDir home;
    XScreen screen;
    std::unique_ptr<QProcess> program;
    mutable QByteArray output;
};

class RoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
        QDir(shotsDir()).removeRecursively();
        QDir().mkpath(shotsDir());
        clock.start();
    }
    void TearDown() override
    {
        a.stop();
        b.stop();
        service.stop();
        if (!HasFailure() && qEnvironmentVariableIsEmpty("KELMORA_ROAD_KEEP_SHOTS"))
            QDir(shotsDir()).removeRecursively();
    }

    static QString shotsDir() { return QStringLiteral(KELMORA_ROAD_SHOTS); }

    // Keeps a screenshot of a user's screen under the build tree, numbered in the order taken.
    QImage shot(User& user, const QString& name)
    {
        std::fprintf(stderr, "road: %6.1f s %s %s\n", clock.elapsed() / 1000.0, qPrintable(user.label), qPrintable(name));
        const QImage image = user.screen.grab();
        image.save(QStringLiteral("%1/%2-%3-%4.png").arg(shotsDir()).arg(++shots, 3, 10, QLatin1Char('0'))
                       .arg(user.label, name));
        return image;
    }
    // Polls the user's screen until test holds for a screenshot; the last one is kept either way.
    bool waitForScreen(User& user, const QString& step, const std::function<bool(const QImage&)>& test, double timeout = waitLimitSeconds)
    {
        QImage last;
        const bool ok = pollUntil([&] {
            last = user.screen.grab();
            return !last.isNull() && test(last);
        }, timeout, 200);
        last.save(QStringLiteral("%1/%2-%3-%4.png").arg(shotsDir()).arg(++shots, 3, 10, QLatin1Char('0'))
                      .arg(user.label, step));
        std::fprintf(stderr, "road: %6.1f s %s %s%s\n", clock.elapsed() / 1000.0, qPrintable(user.label), qPrintable(step),
                     ok ? "" : " (not reached)");
        return ok;
    }
    // Taps a place until the screen shows that it took the tap: a screen that is still moving in takes none. A tap
    // is given again only after a while, as a second tap that lands can change what the first did.
    bool tapUntil(User& user, const QString& step, QPoint at, const std::function<bool(const QImage&)>& test,
                  double timeout = waitLimitSeconds)
    {
        QElapsedTimer waited;
        waited.start();
        user.screen.click(at);
        // Not a bound on the work: how long a tap is given to show before another is given.
        constexpr double retapAfterSeconds = 5;
        while (!waitForScreen(user, step, test, retapAfterSeconds)) {
            if (waited.elapsed() > timeout * 1000)
                return false;
            user.screen.click(at);
        }
        return true;
    }
    bool waitForStore(const QString& sql, qint64 atLeast, double timeout = waitLimitSeconds)
    {
        return pollUntil([&] { return store->count(sql) >= atLeast; }, timeout, 250);
    }
    // Two screenshots some time apart: does the region (points) change between them?
    bool moves(User& user, QRectF region, int apartMs = 400)
    {
        const QImage first = user.screen.grab();
        pause(apartMs);
        return changedShare(first, user.screen.grab(), region) > 0.05;
    }
    // Screens grabbed a little apart.
    std::vector<QImage> grabs(User& user, int frames = 6, int apartMs = 150)
    {
        std::vector<QImage> images;
        for (int i = 0; i < frames; ++i) {
            images.push_back(user.screen.grab());
            pause(apartMs);
        }
        return images;
    }
    // The largest share of a region that changed from the first of some screens to a later one.
    static double movedShare(const std::vector<QImage>& images, QRectF region)
    {
        double most = 0;
        for (std::size_t i = 1; i < images.size(); ++i)
            most = std::max(most, changedShare(images.front(), images[i], region));
        return most;
    }
    // Frames some time apart: the share of pixels of the region (points) that changed at least once.
    double movingShare(User& user, QRectF region, int frames = 6, int apartMs = 150)
    {
        return movedShare(grabs(user, frames, apartMs), region);
    }
    // The intro's e-mail sign-up through the form, then every find-friends step skipped, up to the tabs.
    void signUp(User& user, const QString& name, const QString& email)
    {
        ASSERT_TRUE(waitForScreen(user, QStringLiteral("intro"), [](const QImage& image) {
            return isOrange(meanColour(image, QRectF(107, 440, 6, 25)));   // "Get Started"
        }, 60)) << qPrintable(why(user));
        user.screen.click(px(160, 455));
        ASSERT_TRUE(waitForScreen(user, QStringLiteral("connect"), [](const QImage& image) {
            return isOrange(meanColour(image, QRectF(16, 395, 12, 30)));   // "Sign up with Email"
        })) << qPrintable(why(user));
        user.screen.click(px(160, 410));
        ASSERT_TRUE(waitForScreen(user, QStringLiteral("form"), [](const QImage& image) {
            return meanColour(image, QRectF(70, 90, 180, 15)).value() > 230 && isOrange(meanColour(image, QRectF(167, 218, 10, 30)));
        })) << qPrintable(why(user));
        user.screen.click(px(160, 104));
        user.screen.type(name);
        user.screen.click(px(160, 145));
        user.screen.type(email);
        user.screen.click(px(160, 184));
        user.screen.type(QStringLiteral("a long secret"));
        shot(user, QStringLiteral("form-filled"));
        user.screen.click(px(214, 235));   // Sign up
        ASSERT_TRUE(waitForStore(QStringLiteral("SELECT count(*) FROM users WHERE email = '%1' AND name = '%2'").arg(email, name), 1))
            << "the service has no account for " << qPrintable(user.label) << "; " << qPrintable(why(user));
        // "Next", then "Yes, Skip", until the tabs show.
        ASSERT_TRUE(pollUntil([&] {
            const QImage image = user.screen.grab();
            if (showsTabBar(image))
                return true;
            if (showsSkipAlert(image))
                user.screen.click(px(226, 292));
            else if (showsNextButton(image))
                user.screen.click(px(286, 22));
            return false;
        }, 60, 700)) << qPrintable(why(user));
        shot(user, QStringLiteral("home"));
    }
    // A call to the service as any other client makes it: its status and its JSON answer.
    std::pair<int, QJsonObject> serviceCall(const QString& callId, const QList<std::pair<QString, QString>>& fields)
    {
        QUrlQuery form;
        for (const auto& [name, value] : fields)
            form.addQueryItem(name, QString::fromUtf8(QUrl::toPercentEncoding(value)));
        QNetworkRequest request(QUrl(service.baseUrl() + QStringLiteral("/%1.json").arg(callId)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.post(request, form.toString(QUrl::FullyEncoded).toUtf8()));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(waitLimitMs, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                QJsonDocument::fromJson(reply->readAll()).object()};
    }
    // Where a cine shows to someone (a token, or no one's), as the service answers: in which of the feeds and
    // profiles that list new cines, and whether it is shown at all ("show").
    std::string whereShown(qint64 cineId, qint64 creatorId, const QString& token)
    {
        const QString id = QString::number(cineId);
        const auto auth = [&](QList<std::pair<QString, QString>> fields) {
            if (!token.isEmpty())
                fields.append({QStringLiteral("kmr_token"), token});
            return fields;
        };
        QStringList shown;
        for (const QString& feed : {QStringLiteral("homeNoFollow"), QStringLiteral("latest"), QStringLiteral("personal"),
                                    QStringLiteral("creations")}) {
            const auto [status, answer] = serviceCall(feed, auth({{QStringLiteral("user_id"), QString::number(creatorId)},
                                                                  {QStringLiteral("limit"), QStringLiteral("40")}}));
            EXPECT_EQ(status, 200) << qPrintable(feed);
            for (const QJsonValue& cine : answer.value(QStringLiteral("kelmoraList")).toArray()) {
                if (cine.toObject().value(QStringLiteral("id")).toVariant().toString() == id)
                    shown << feed;
            }
        }
        if (serviceCall(QStringLiteral("show"), auth({{QStringLiteral("kelmora_id"), id}})).first == 200)
            shown << QStringLiteral("show");
        return shown.join(QStringLiteral(", ")).toStdString();
    }
    qint64 userId(const QString& email) const
    {
        return store->count(QStringLiteral("SELECT id FROM users WHERE email = '%1'").arg(email));
    }

    QString why(User& user) const
    {
        return QStringLiteral("after %1 s; %2's program: %3\nservice: %4")
            .arg(clock.elapsed() / 1000.0).arg(user.label, user.log(), service.log().right(2000));
    }

    static ServiceProcess::Options seeded()
    {
        ServiceProcess::Options options;
        options.seed = true;
        return options;
    }

    ServiceProcess service{seeded()};
    std::optional<Store> store;
    User a{QStringLiteral("A")};
    User b{QStringLiteral("B")};
    int shots = 0;
    QElapsedTimer clock;
};

}

TEST_F(RoadTest, TwoNewUsersMakeFollowWatchAndTalkAboutACineThroughTheWindow)
{
    ASSERT_TRUE(service.start(120)) << qPrintable(service.log());
    store.emplace(service.dataDir());
    ASSERT_TRUE(a.start(service.baseUrl())) << qPrintable(a.screen.log());

    // First start: the intro shows its feed of sample cines, and they move.
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("intro"), [](const QImage& image) {
        return isOrange(meanColour(image, QRectF(107, 440, 6, 25)));   // "Get Started"
    }, 60)) << qPrintable(why(a));
    ASSERT_TRUE(pollUntil([&] { return movingShare(a, QRectF(10, 55, 300, 225)) > 0.02; }, 60, 200))
        << "the intro's cines do not move; " << qPrintable(why(a));
    shot(a, QStringLiteral("intro-moving"));

    // A signs up with e-mail through the form.
    signUp(a, QStringLiteral("Ada Road"), QStringLiteral("ada.road@example.com"));
    if (HasFatalFailure())
        return;
    const qint64 ada = userId(QStringLiteral("ada.road@example.com"));

    // A records with the synthetic camera: the capture tutorial's card, then a held record button.
    a.screen.click(px(160, 457));   // Capture
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("capture-tutorial"), showsTutorialCard)) << qPrintable(why(a));
    a.screen.click(px(160, 245));   // Get Started
    ASSERT_TRUE(pollUntil([&] { return !showsTutorialCard(a.screen.grab()); }, waitLimitSeconds)) << qPrintable(why(a));
    a.screen.press(px(160, 455));
    pause(3500);
    a.screen.release(px(160, 455));
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("recorded"), showsNextButton)) << qPrintable(why(a));
    a.screen.click(px(284, 22));    // Next: the effects editor
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("effects-tutorial"), showsTutorialCard, 60)) << qPrintable(why(a));
    a.screen.click(px(160, 224));   // Ok
    ASSERT_TRUE(pollUntil([&] { return !showsTutorialCard(a.screen.grab()); }, waitLimitSeconds)) << qPrintable(why(a));

    // The editor shows the recorded still and takes no tap until the recording is finished (a clear overlay holds
    // the screen meanwhile); then its preview plays the movie. The picture below the card moving while the sound
    // button stays as it is shows that, and that the card's dimming has gone, so the shot before the filter is of
    // the picture alone.
    ASSERT_TRUE(pollUntil([&] {
        const std::vector<QImage> images = grabs(a);
        return movedShare(images, QRectF(0, 296, 320, 60)) > 0.01 && movedShare(images, QRectF(30, 372, 35, 28)) < 0.01;
    }, 90, 200)) << "the editor's preview does not play; " << qPrintable(why(a));

    // A picks a filter: the preview's colours change.
    const QImage unfiltered = shot(a, QStringLiteral("editor"));
    a.screen.click(px(105, 455));   // the second filter
    ASSERT_TRUE(pollUntil([&] { return changedShare(unfiltered, a.screen.grab(), QRectF(0, 120, 320, 240), 60) > 0.3; }, 90, 500))
        << "the filter did not change the preview; " << qPrintable(why(a));
    shot(a, QStringLiteral("filtered"));

    // FX, the brush, and the left part of the picture painted. The brush shows how it works first, and a stroke
    // during that show is not taken: the same stroke is given a few times, which paints the same region.
    const QImage effects = a.screen.grab();
    a.screen.click(px(44, 93));     // FX
    // The effects panel slides in, and its tabs take a tap once it rests: two grabs in a row show it in place.
    QImage panel = effects;
    ASSERT_TRUE(pollUntil([&] {
        const QImage now = a.screen.grab();
        const bool resting = changedShare(effects, now, QRectF(0, 365, 320, 115)) > 0.2
                             && changedShare(panel, now, QRectF(0, 365, 320, 115)) < 0.01;
        panel = now;
        return resting;
    }, waitLimitSeconds)) << "FX opened no tool bar; " << qPrintable(why(a));
    // The brush, until its panel shows (its tool bar slides in first): the brush button is marked orange.
    // The chosen tool's icon is orange. A second tap on it changes its panel, so a tap is given again only after a
    // long wait.
    const auto brushPanel = [](const QImage& image) {
        return pixelsOf(image, QRectF(186, 445, 20, 20), [](QRgb p) { return isOrange(QColor(p)); }) > 20;
    };
    a.screen.click(px(196, 455));
    if (!waitForScreen(a, QStringLiteral("brush"), brushPanel, 6))
        a.screen.click(px(196, 455));
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("brush"), brushPanel)) << "the brush panel did not open; " << qPrintable(why(a));
    std::vector<QPoint> zigzag;
    for (double y = 160; y <= 330; y += 14) {
        zigzag.push_back(px(18, y));
        zigzag.push_back(px(140, y + 7));
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        pause(1500);
        a.screen.stroke(zigzag);
        shot(a, QStringLiteral("stroke"));
    }
    shot(a, QStringLiteral("painted"));

    // Next renders the cine; the share screen (its tutorial card first) takes a caption with a #tag; Done.
    a.screen.click(px(284, 22));
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("share-tutorial"), showsTutorialCard, 120)) << qPrintable(why(a));
    a.screen.click(px(160, 231));   // Ok
    ASSERT_TRUE(pollUntil([&] { return !showsTutorialCard(a.screen.grab()); }, waitLimitSeconds)) << qPrintable(why(a));
    // The card shows while the share screen still slides in, and the screen takes no tap until it rests: the
    // caption is tapped once the screen's grey shows beside its rows, without the card's dimming, and again until
    // its field is being edited (the keyboard is up, with the caption bar's orange Done); Done waits until the
    // typed words are drawn in the field.
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("share"), [](const QImage& image) {
        return pixelsOf(image, QRectF(1, 60, 7, 380), [](QRgb p) {
            return std::abs(qRed(p) - 197) + std::abs(qGreen(p) - 197) + std::abs(qBlue(p) - 197) > 12;
        }) == 0;
    })) << "the share screen does not come to rest; " << qPrintable(why(a));
    ASSERT_TRUE(tapUntil(a, QStringLiteral("caption-editing"), px(150, 135), [](const QImage& image) {
        return isOrange(meanColour(image, QRectF(250, 232, 50, 20)));
    })) << "the caption did not take the tap; " << qPrintable(why(a));
    const QImage emptyCaption = a.screen.grab();
    a.screen.type(QStringLiteral("Sunny bars #roadtrip"));
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("caption"), [&](const QImage& image) {
        return changedShare(emptyCaption, image, QRectF(18, 120, 200, 18)) > 0.04;
    })) << "the typed caption does not show; " << qPrintable(why(a));
    // The share screen is open and the service has the movie (its upload starts with the screen), yet no one but A
    // sees the cine: neither someone signed in nor anyone signed out finds it in a feed or on A's profile, nor
    // can have it shown.
    const QString uploaded = QStringLiteral("SELECT %2 FROM cines WHERE user_id = %1 AND movie != ''").arg(ada);
    ASSERT_TRUE(waitForStore(uploaded.arg(QStringLiteral("count(*)")), 1)) << "A's movie did not reach the service; " << qPrintable(why(a));
    const qint64 draft = store->count(uploaded.arg(QStringLiteral("id")));
    const auto [signedUp, stranger] = serviceCall(QStringLiteral("createAccountEmail"),
                                                  {{QStringLiteral("email"), QStringLiteral("cy.road@example.com")},
                                                   {QStringLiteral("name"), QStringLiteral("Cy Road")},
                                                   {QStringLiteral("password"), QStringLiteral("a long secret")}});
    ASSERT_EQ(signedUp, 200);
    const QString strangersToken = stranger.value(QStringLiteral("kmr_token")).toString();
    EXPECT_EQ(whereShown(draft, ada, strangersToken), "") << "seen by someone signed in while A is on the share screen";
    EXPECT_EQ(whereShown(draft, ada, QString()), "") << "seen signed out while A is on the share screen";
    a.screen.click(px(282, 22));    // Done
    const QString adasCine = QStringLiteral("SELECT %2 FROM cines WHERE user_id = %1 AND name LIKE '%Sunny bars #roadtrip%' AND movie != ''")
                                 .arg(ada);
    ASSERT_TRUE(waitForStore(adasCine.arg(QStringLiteral("count(*)")), 1, 120))
        << "A's cine did not reach the service; " << qPrintable(why(a));
    // Done publishes it, as A chose: public.
    EXPECT_EQ(store->count(adasCine.arg(QStringLiteral("id"))), draft);
    EXPECT_EQ(whereShown(draft, ada, strangersToken), "homeNoFollow, latest, personal, creations, show");
    // Only the painted part moves: the cine's moving rectangle keeps to the left of the picture.
    const qint64 width = store->count(adasCine.arg(QStringLiteral("width")));
    EXPECT_EQ(store->count(adasCine.arg(QStringLiteral("has_rect"))), 1);
    EXPECT_LT(store->count(adasCine.arg(QStringLiteral("rect_x + rect_w"))), width * 6 / 10) << "the painted region is not what moves";
    EXPECT_EQ(store->count(adasCine.arg(QStringLiteral("rotation"))), 0);
    // The first creation ends with the feed tutorial's card.
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("congratulations"), showsTutorialCard)) << qPrintable(why(a));
    a.screen.click(px(160, 245));   // Ok

    // B signs up, finds A by a search on Explore and follows A.
    ASSERT_TRUE(b.start(service.baseUrl())) << qPrintable(b.screen.log());
    signUp(b, QStringLiteral("Bea Road"), QStringLiteral("bea.road@example.com"));
    if (HasFatalFailure())
        return;
    const qint64 bea = userId(QStringLiteral("bea.road@example.com"));
    b.screen.click(px(96, 457));    // Explore
    ASSERT_TRUE(waitForScreen(b, QStringLiteral("explore"), [](const QImage& image) {
        return meanColour(image, QRectF(200, 55, 100, 20)).value() > 220;   // the search field
    })) << qPrintable(why(b));
    b.screen.click(px(160, 66));
    // The search takes the top of the screen, with a Cancel beside its field.
    ASSERT_TRUE(waitForScreen(b, QStringLiteral("search"), [](const QImage& image) {
        return meanColour(image, QRectF(0, 0, 320, 40)).value() > 200;
    })) << qPrintable(why(b));
    // The name typed into the field, and Return: the found person comes first, with a Follow button. The field
    // takes the keys once its move to the top is over, so a search that shows nothing is typed again.
    ASSERT_TRUE(waitForScreen(b, QStringLiteral("found"), [&](const QImage& image) {
        if (isOrange(meanColour(image, QRectF(214, 101, 6, 25))))   // the first person's Follow
            return true;
        b.screen.click(px(120, 22));
        pause(400);
        for (int i = 0; i < 12; ++i)
            b.screen.key("BackSpace");
        b.screen.type(QStringLiteral("Ada Road"));
        b.screen.key("Return");
        pause(2500);
        return false;
    }, waitLimitSeconds)) << "the search found nobody; " << qPrintable(why(b));
    b.screen.click(px(260, 115));   // Follow
    ASSERT_TRUE(waitForStore(QStringLiteral("SELECT count(*) FROM follows WHERE follower = %1 AND followee = %2").arg(bea).arg(ada), 1))
        << "the follow did not reach the service; " << qPrintable(why(b));

    // A looks at the Activity tab once (it lists the new follower): from then on A's badge counts what is new.
    const QImage beforeActivity = a.screen.grab();
    a.screen.click(px(224, 457));   // Activity
    ASSERT_TRUE(pollUntil([&] { return changedShare(beforeActivity, a.screen.grab(), QRectF(0, 45, 320, 60)) > 0.05; }, waitLimitSeconds))
        << qPrintable(why(a));
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("activity-follow"), showsActivityRow)) << "the follow is not listed; " << qPrintable(why(a));
    a.screen.click(px(32, 457));    // back to Home

    // B's Home shows A's cine: its painted (left) part moves and the rest stays still. Home is pulled to refresh
    // until it does.
    b.screen.click(px(279, 22));    // Cancel the search
    b.screen.click(px(32, 457));    // Friends: Home
    double painted = 0, rest = 1;
    ASSERT_TRUE(pollUntil([&] {
        painted = movingShare(b, QRectF(20, 85, 110, 160), 8, 120);
        rest = movingShare(b, QRectF(180, 60, 125, 210), 8, 120);
        if (painted > 0.03 && rest < 0.01)
            return true;
        b.screen.drag(px(160, 120), px(160, 330), 16, 20);   // pull to refresh
        pause(1500);
        return false;
    }, 90, 500)) << "B's Home does not show A's cine moving only where it was painted (painted part changed "
                 << painted << ", the rest " << rest << "); " << qPrintable(why(b));
    shot(b, QStringLiteral("home-with-ada"));

    // B comments with an @-mention of A through the comment screen's input bar.
    b.screen.click(px(267, 420));   // the cine's comment button
    ASSERT_TRUE(waitForScreen(b, QStringLiteral("comments"), [](const QImage& image) {
        return isOrange(meanColour(image, QRectF(254, 196, 6, 18)));   // Post
    })) << qPrintable(why(b));
    // The people B follows are offered once an @ is typed: A, the only one, is taken from the list. (Typing a
    // name after the @ finds no one just followed until the friends list is read again: the search keeps to the
    // names read with that list.)
    const QImage untyped = b.screen.grab();
    b.screen.type(QStringLiteral("Lovely, @"));
    ASSERT_TRUE(waitForScreen(b, QStringLiteral("mentions"), [&](const QImage& image) {
        return changedShare(untyped, image, QRectF(0, 45, 320, 140)) > 0.05;
    })) << "no one is offered for the mention; " << qPrintable(why(b));
    b.screen.click(px(160, 67));
    shot(b, QStringLiteral("comment-typed"));
    b.screen.click(px(280, 208));   // Post
    ASSERT_TRUE(waitForStore(QStringLiteral("SELECT count(*) FROM comments WHERE user_id = %1 AND text LIKE '%Lovely, @Ada Road%'").arg(bea), 1))
        << "B's comment did not reach the service; " << qPrintable(why(b));
    EXPECT_EQ(store->count(QStringLiteral("SELECT count(*) FROM comments WHERE user_id = %1 AND (text_xml LIKE '%<user id=''%2''%' "
                                          "OR text_xml LIKE '%<user id=\"%2\"%')").arg(bea).arg(ada)), 1)
        << "the comment does not mention A";
    ASSERT_TRUE(waitForStore(QStringLiteral("SELECT count(*) FROM activities WHERE recipient_id = %1 AND actor_id = %2").arg(ada).arg(bea), 1))
        << "the service made no activity for A; " << qPrintable(why(b));

    // The service tells A's program through a push (on the desktop, a push reaches a running program as a second
    // start's --push hands it over), and A's activity badge appears on the Activity tab.
    {
        QProcess push;
        push.setProcessEnvironment(a.program->processEnvironment());
        push.start(QStringLiteral(KELMORA_PROGRAM),
                   {QStringLiteral("--push"), QStringLiteral(R"({"aps":{"kinda":"comment","alert":"Bea Road commented"}})")});
        ASSERT_TRUE(push.waitForFinished(waitLimitMs)) << "the hand-over did not end";
    }
    const QRectF activityTab(192, 436, 64, 44);
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("badge"), [&](const QImage& image) { return redPixels(image, activityTab) > 30; }))
        << "A's activity badge did not appear; " << qPrintable(why(a));
    const QImage withBadge = a.screen.grab();
    a.screen.click(px(224, 457));   // Activity
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("activity"), [&](const QImage& image) {
        return redPixels(image, activityTab) < 10 && changedShare(withBadge, image, QRectF(0, 45, 320, 60)) > 0.05;
    })) << "the badge stays or the activity list does not show; " << qPrintable(why(a));
    // The list's reload puts B's comment above the follow.
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("activity-comment"), [](const QImage& image) {
        return showsActivityRow(image) && meanColour(image, QRectF(0, 150, 320, 20)).value() > 225;   // a second row
    })) << "the comment is not listed; " << qPrintable(why(a));
    const QImage list = a.screen.grab();
    a.screen.click(px(160, 70));    // the newest row: B's comment
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("comment-opened"), [&](const QImage& image) {
        return changedShare(list, image, QRectF(0, 45, 320, 380)) > 0.3 && meanColour(image, QRectF(6, 12, 10, 20)).value() > 90;
    })) << "the activity row opened nothing; " << qPrintable(why(a));
}
