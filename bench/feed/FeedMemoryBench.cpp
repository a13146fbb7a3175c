// Scrolls a feed of cines whose 1280 x 720 movies (3 s, 30 fps, with sound) are in the movie cache, with real
// cards, players and the real clock, as a user does: a drag of a screen's height, then a rest while the cards in
// view play, the window painted 30 times a second. It samples the process's resident memory and thread count on
// every painted frame and prints their peaks and their values at the end, beside the memory of the app before the
// feed was shown and the bytes of the frames the players in view need to show (one frame each). Then how many
// movie frames the cards in view put on show (smoothness) and the time to paint a frame of the feed.
// FEED_BENCH_TRACE=1 prints the memory and threads after each scroll.
//
//   feed_memory_bench [cines] [seconds at rest] [sound 0/1]     defaults: 30 cines, 1.5 s, sound on

#include "bench/feed/Stats.h"
#include "platform/base/Settings.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/feeds/CineCell.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/feeds/PlaybackServices.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// VmRSS, VmHWM (kB) and Threads of this process.
struct ProcessFigures {
    long rssKb = 0;
    long peakRssKb = 0;
    int threads = 0;
};

ProcessFigures sample()
{
    ProcessFigures figures;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return figures;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0] == "VmRSS:")
            figures.rssKb = parts[1].toLong();
        else if (parts[0] == "VmHWM:")
            figures.peakRssKb = parts[1].toLong();
        else if (parts[0] == "Threads:")
            figures.threads = parts[1].toInt();
    }
    return figures;
}

bool makeMovie(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=3", "-f",
                  "lavfi", "-i", "sine=frequency=440:duration=3", "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "main",
                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "1", "-ar", "44100", path});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return false;
    }
    return true;
}

}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("KELMORA_HOME", home.path().toUtf8());
    QGuiApplication application(argc, argv);
    base::setSettingOverride(QStringLiteral("audioOutput"), QStringLiteral("null"));   // no sound device needed
    const int count = argc > 1 ? std::max(4, atoi(argv[1])) : 30;
    const double rest = argc > 2 ? std::max(0.2, atof(argv[2])) : 1.5;
    const bool sound = argc > 3 ? atoi(argv[3]) != 0 : true;
    kit::Fonts::registerAppFonts();
    MivoRegisterModelClasses();
    PlaybackHooks hooks;
    hooks.isSoundActive = [sound] { return sound; };
    MivoSetPlaybackHooks(std::move(hooks));

    const QString movie = QDir(home.path()).filePath(QStringLiteral("cine720.mov"));
    if (!makeMovie(movie))
        return 1;
    QDir().mkpath(MivoGetCineCacheDirectory());
    std::vector<std::shared_ptr<Rezuraviziz>> cines;
    for (int i = 0; i < count; ++i) {
        auto cine = std::make_shared<Rezuraviziz>();
        cine->setObjectId(QStringLiteral("c%1").arg(i));
        auto creator = AppUser::userWithId(QString::number(1000 + i));
        creator->setName(QStringLiteral("user%1").arg(i));
        cine->setCreator(creator);
        cine->setName(QStringLiteral("Cine %1 by the water #loop").arg(i));
        cine->setRemotePath(QStringLiteral("public/uploads/%1.mov").arg(i));
        cine->setFinalMovieURL(QUrl(QStringLiteral("http://127.0.0.1:9/m/%1.mov").arg(i)));
        cine->setMovieResolution(QSizeF(1280, 720));
        cine->setMovieRotationDegrees(0);
        cine->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-60 * i));
        cine->setupCachedTempPaths();
        if (!QFile::copy(movie, cine->finalMovieCachePath())) {
            std::fprintf(stderr, "cannot copy the movie to %s\n", qPrintable(cine->finalMovieCachePath()));
            return 1;
        }
        cines.push_back(cine);
    }

    const ProcessFigures before = sample();
    std::vector<std::shared_ptr<Rezuraviziz>> reversed(cines.rbegin(), cines.rend());   // the local feed keeps its list reversed
    auto screen = RezuravizizTableController::controllerWithDataSource(RezuravizizDataSource::dataSourceWithRezuravizizs(reversed),
                                                                       std::shared_ptr<AppUser>());
    auto navigation = kit::NavigationController::make(screen);
    auto window = kit::Window::make(QRectF(0, 0, 320, 568));
    window->setRootViewController(navigation);
    window->render(2.0);
    auto* table = screen->tableView();

    ProcessFigures peak = sample();
    Stats frameTimes;
    size_t mostInView = 0;
    std::map<const media::PlayerItem*, int> presented;   // movie frames each item in view had shown when last painted
    long framesShownInView = 0;
    QElapsedTimer timer;
    const auto paint = [&] {
        window->layoutIfNeeded();
        timer.restart();
        QImage image = window->render(2.0);
        frameTimes.values.push_back(timer.nsecsElapsed() / 1e6);
        const ProcessFigures now = sample();
        peak.rssKb = std::max(peak.rssKb, now.rssKb);
        peak.threads = std::max(peak.threads, now.threads);
        mostInView = std::max(mostInView, screen->kelmoraViews().size());
        std::map<const media::PlayerItem*, int> inView;
        for (const auto& view : screen->kelmoraViews()) {
            const auto& item = view->player() ? view->player()->playerItem() : nullptr;
            if (!item)
                continue;
            const auto known = presented.find(item.get());
            if (known != presented.end())
                framesShownInView += item->presentedFrameCount() - known->second;
            inView[item.get()] = item->presentedFrameCount();
        }
        presented = std::move(inView);
    };
    QTimer frames;
    frames.setInterval(33);
    QObject::connect(&frames, &QTimer::timeout, paint);
    frames.start();
    const auto runFor = [](double seconds) {
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    };

    runFor(rest);
    const double dragLength = 380;
    int drags = 0;
    QElapsedTimer wall;
    wall.start();
    while (table->contentOffset().y() < table->maximumContentOffset().y() - 1) {
        // The table scrolls a screen's height, animated, and comes to rest; the cards play a while.
        const double target = std::min(table->maximumContentOffset().y(), table->contentOffset().y() + dragLength);
        table->setContentOffset(QPointF(0, target), true);
        runFor(0.5);
        runFor(rest);
        ++drags;
        if (qEnvironmentVariableIsSet("FEED_BENCH_TRACE"))
            std::fprintf(stderr, "scroll %d: offset %.0f of %.0f, %zu cards in view, %.0f MB, %d threads\n", drags,
                         table->contentOffset().y(), table->maximumContentOffset().y(), screen->kelmoraViews().size(),
                         sample().rssKb / 1024.0, sample().threads);
        if (drags > 4 * count) {
            std::fprintf(stderr, "the feed does not scroll to its end\n");
            return 1;
        }
    }
    const double scrolled = wall.nsecsElapsed() / 1e9;
    const ProcessFigures end = sample();
    frames.stop();

    const double frameMb = 1280.0 * 720 * 4 / (1024 * 1024);
    std::printf("feed of %d cines of 1280 x 720 (3 s, 30 fps, sound %s), %d scrolls of %.0f pt with %.1f s at rest, %.0f s\n", count,
                sound ? "on: the looped composition" : "off", drags, dragLength, rest, scrolled);
    std::printf("resident memory: before the feed %.0f MB, peak sampled %.0f MB, peak (VmHWM) %.0f MB, at the end %.0f MB\n",
                before.rssKb / 1024.0, peak.rssKb / 1024.0, end.peakRssKb / 1024.0, end.rssKb / 1024.0);
    std::printf("  grown by the feed: peak %.0f MB, at the end %.0f MB; the frames on show (%zu cards in view at most, one "
                "frame each): %.0f MB; ratio peak growth / frames on show %.1f\n",
                (peak.rssKb - before.rssKb) / 1024.0, (end.rssKb - before.rssKb) / 1024.0, mostInView, mostInView * frameMb,
                mostInView ? (peak.rssKb - before.rssKb) / 1024.0 / (mostInView * frameMb) : 0.0);
    std::printf("threads: before the feed %d, peak %d, at the end %d\n", before.threads, peak.threads, end.threads);
    std::printf("movie frames put on show by the cards in view: %ld (%.1f a second; 30 a second for each card playing)\n",
                framesShownInView, framesShownInView / scrolled);
    std::printf("painting a frame of the feed (640 x 1136 pixels): median %.2f ms, p99 %.2f ms over %zu frames\n",
                frameTimes.percentile(0.5), frameTimes.percentile(0.99), frameTimes.values.size());
    window->setRootViewController(nullptr);
    return 0;
}
