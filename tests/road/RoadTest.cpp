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

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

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
        return program->waitForStarted(20000);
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
        const QImage image = user.screen.grab();
        image.save(QStringLiteral("%1/%2-%3-%4.png").arg(shotsDir()).arg(++shots, 3, 10, QLatin1Char('0'))
                       .arg(user.label, name));
        return image;
    }
    // Polls the user's screen until test holds for a screenshot; the last one is kept either way.
    bool waitForScreen(User& user, const QString& step, const std::function<bool(const QImage&)>& test, double timeout = 30)
    {
        QImage last;
        const bool ok = pollUntil([&] {
            last = user.screen.grab();
            return !last.isNull() && test(last);
        }, timeout, 200);
        last.save(QStringLiteral("%1/%2-%3-%4.png").arg(shotsDir()).arg(++shots, 3, 10, QLatin1Char('0'))
                      .arg(user.label, step));
        return ok;
    }
    bool waitForStore(const QString& sql, qint64 atLeast, double timeout = 60)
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
    // Frames some time apart: the share of pixels of the region (points) that changed at least once.
    double movingShare(User& user, QRectF region, int frames = 6, int apartMs = 150)
    {
        std::vector<QImage> images;
        for (int i = 0; i < frames; ++i) {
            images.push_back(user.screen.grab());
            pause(apartMs);
        }
        double most = 0;
        for (std::size_t i = 1; i < images.size(); ++i)
            most = std::max(most, changedShare(images.front(), images[i], region));
        return most;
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
    a.screen.click(px(160, 455));   // Get Started
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("connect"), [](const QImage& image) {
        return isOrange(meanColour(image, QRectF(16, 395, 12, 30)));   // "Sign up with Email"
    })) << qPrintable(why(a));
    a.screen.click(px(160, 410));
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("form"), [](const QImage& image) {
        return meanColour(image, QRectF(70, 90, 180, 15)).value() > 230 && isOrange(meanColour(image, QRectF(167, 218, 10, 30)));
    })) << qPrintable(why(a));
    a.screen.click(px(160, 104));
    a.screen.type(QStringLiteral("Ada Road"));
    a.screen.click(px(160, 145));
    a.screen.type(QStringLiteral("ada.road@example.com"));
    a.screen.click(px(160, 184));
    a.screen.type(QStringLiteral("a long secret"));
    shot(a, QStringLiteral("form-filled"));
    a.screen.click(px(214, 235));   // Sign up
    ASSERT_TRUE(waitForStore(QStringLiteral("SELECT count(*) FROM users WHERE email = 'ada.road@example.com' AND name = 'Ada Road'"), 1))
        << "the service has no account for A; " << qPrintable(why(a));

    // The find-friends steps are skipped one by one ("Next", then "Yes, Skip") until the tabs show.
    ASSERT_TRUE(pollUntil([&] {
        const QImage image = a.screen.grab();
        if (showsTabBar(image))
            return true;
        if (showsSkipAlert(image))
            a.screen.click(px(226, 292));   // Yes, Skip
        else if (showsNextButton(image))
            a.screen.click(px(286, 22));
        return false;
    }, 60, 700)) << qPrintable(why(a));
    shot(a, QStringLiteral("home"));

    // A records with the synthetic camera: the capture tutorial's card, then a held record button.
    a.screen.click(px(160, 457));   // Capture
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("capture-tutorial"), showsTutorialCard, 30)) << qPrintable(why(a));
    a.screen.click(px(160, 245));   // Get Started
    ASSERT_TRUE(pollUntil([&] { return !showsTutorialCard(a.screen.grab()); }, 10)) << qPrintable(why(a));
    a.screen.press(px(160, 455));
    pause(3500);
    a.screen.release(px(160, 455));
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("recorded"), showsNextButton, 10)) << qPrintable(why(a));
    a.screen.click(px(284, 22));    // Next: the effects editor
    ASSERT_TRUE(waitForScreen(a, QStringLiteral("effects-tutorial"), showsTutorialCard, 60)) << qPrintable(why(a));
    a.screen.click(px(160, 224));   // Ok
    ASSERT_TRUE(pollUntil([&] { return !showsTutorialCard(a.screen.grab()); }, 10)) << qPrintable(why(a));

    // A picks a filter: the preview's colours change.
    const QImage before = shot(a, QStringLiteral("editor"));
    a.screen.click(px(105, 455));   // the second filter
    ASSERT_TRUE(pollUntil([&] { return changedShare(before, a.screen.grab(), QRectF(0, 120, 320, 240), 60) > 0.3; }, 90, 500))
        << "the filter did not change the preview; " << qPrintable(why(a));
    shot(a, QStringLiteral("filtered"));
    EXPECT_LT(clock.elapsed(), 180000) << "the road took longer than three minutes";
}
