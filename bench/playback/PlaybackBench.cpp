// Plays 20 looping 480 x 360 cines at once, as a feed does (each the looped composition of its movie, one of
// them with sound), and reports the time to each player's first frame, the CPU time per player and the
// jitter of frames at the loop seams; then decodes the same movie as often with the ffmpeg command (one
// decoder thread, like each player) and prints its figures beside ours.
//
//   playback_bench [seconds] [players]     defaults: 10 s, 20 players

#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Settings.h"
#include "platform/media/Player.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// User plus system CPU time in seconds. RUSAGE_SELF counts all threads of this process;
// RUSAGE_CHILDREN counts only children that have been waited for, which runFfmpeg always does
// before it returns.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// wallSeconds, when given, is set only on success and includes starting the process.
bool runFfmpeg(const QStringList& arguments, double* wallSeconds = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                                       QStringLiteral("error"), QStringLiteral("-y")}
                                               + arguments);
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return false;
    }
    if (wallSeconds)
        *wallSeconds = timer.nsecsElapsed() / 1e9;
    return true;
}

struct Stats {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double mean() const
    {
        double sum = 0;
        for (double v : values)
            sum += v;
        // An empty set reports 0 instead of dividing by zero.
        return values.empty() ? 0 : sum / double(values.size());
    }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    double percentile(double p) const
    {
        if (values.empty())
            return 0;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        // The index is p times the count, rounded down and capped at the last element. With 50
        // values and p 0.99 it is 49.5, so element 49, which is the worst value; with 200 values
        // it is element 198.
        return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))];
    }
};

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    base::setSettingOverride(QStringLiteral("home"), work.path());
    base::setSettingOverride(QStringLiteral("audioOutput"), QStringLiteral("null"));   // no device needed
    // atof and atoi return 0 for text that is not a number.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int count = argc > 2 ? std::atoi(argv[2]) : 20;

    const QString movie = work.filePath(QStringLiteral("cine.mov"));
    const double movieSeconds = 2.0;
    if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=size=480x360:rate=30:duration=%1").arg(movieSeconds), QStringLiteral("-f"),
                    QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=%1").arg(movieSeconds),
                    QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-profile:v"), QStringLiteral("main"),
                    QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                    QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("44100"), movie}))
        return 1;

    const media::MovieAsset asset = media::MovieAsset::file(movie);
    // Frame times that fall on whole multiples of this step count as seams in the frame observer
    // below.
    const double step = asset.duration().seconds() - 0.06;   // where each copy of the loop begins

    struct Run {
        std::shared_ptr<media::Player> player;
        double firstFrameAt = -1;
        int frames = 0;
    };
    // Observers find their Run by index. The vector is sized before any observer exists and is
    // cleared only after the event loop has returned.
    std::vector<Run> runs(static_cast<std::size_t>(count));
    Stats firstFrame, seamLateness, otherLateness;
    // Serves only as the owner token for the notification observers registered below.
    auto owner = std::make_shared<int>();

    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    for (int i = 0; i < count; ++i) {
        Run& run = runs[std::size_t(i)];
        const double startedAt = clock.nsecsElapsed() / 1e9;
        MivoLoopedComposition looped = MivoCreateLoopedComposition(asset);
        auto item = media::PlayerItem::make(looped.composition);
        item->setAudioMix(looped.audioMix);
        run.player = media::Player::make(item);
        run.player->setActionAtItemEnd(media::Player::ActionAtItemEnd::None);
        // Sound is switched on only for player 0, and only once its tracks are known.
        item->addObserver([item = item.get(), audible = i == 0](media::PlayerItem::Change change) {
            if (change == media::PlayerItem::Change::Tracks)
                item->setAudioTracksEnabled(audible);   // one audible player, as in a feed
        });
        // The first frame records the time since this player's setup began and is not counted in
        // the lateness figures. For every later frame, a time within 1 ms of a whole multiple of
        // step, or near zero, is a seam. With a step of 1.94 s, a frame at 3.88 s gives copies 2.0
        // and counts as a seam.
        item->addFrameObserver([&, startedAt, i](const media::FramePresentation& p) {
            Run& r = runs[std::size_t(i)];
            if (r.firstFrameAt < 0) {
                r.firstFrameAt = clock.nsecsElapsed() / 1e9;
                firstFrame.add(r.firstFrameAt - startedAt);
                return;
            }
            ++r.frames;
            const double t = p.frame.time().seconds();
            const double copies = t / step;
            const bool seam = std::abs(copies - std::round(copies)) * step < 0.001 || t < 0.001;
            (seam ? seamLateness : otherLateness).add(std::abs(p.lateness) * 1000);
        });
        // With ActionAtItemEnd::None the player does nothing at the end of the item, so this seek
        // back to zero is what restarts it.
        base::NotificationCenter::defaultCenter().addObserver(owner, media::playerItemDidPlayToEndTimeNotification(), item.get(),
                                                              [item = item.get()](const base::Notification&) {
                                                                  item->seekToTime(media::MediaTime::zero());
                                                              });
        run.player->play();
    }
    // The players run only inside app.exec(); the timer ends the event loop after the requested
    // number of seconds.
    QTimer::singleShot(int(seconds * 1000), &app, &QCoreApplication::quit);
    app.exec();
    // This covers all of this process's threads, and the setup of the players as well.
    const double cpuOurs = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    int dropped = 0, shown = 0;
    for (const Run& run : runs) {
        dropped += run.player->currentItem()->droppedFrameCount();
        shown += run.player->currentItem()->presentedFrameCount();
    }
    // The players are destroyed here, before the ffmpeg reference runs, so they do not compete
    // with it for processors.
    runs.clear();

    // The reference: the same movie decoded by the ffmpeg command into BGRA pictures, as the players do, as
    // many seconds of it as all players played, one decoder thread each; sound only once, as in the players.
    const int loops = std::max(1, int(std::ceil(seconds / movieSeconds)));
    const double cpuChildrenBefore = cpuSeconds(RUSAGE_CHILDREN);
    for (int i = 0; i < count; ++i) {
        QStringList arguments{QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-stream_loop"), QString::number(loops - 1),
                              QStringLiteral("-i"), movie, QStringLiteral("-pix_fmt"), QStringLiteral("bgra")};
        // Only the first decode keeps its sound, like the single audible player.
        if (i > 0)
            arguments << QStringLiteral("-an");
        // The null output muxer with "-" decodes and converts every frame and then discards it.
        if (!runFfmpeg(arguments + QStringList{QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")}))
            return 1;
    }
    const double cpuFfmpeg = cpuSeconds(RUSAGE_CHILDREN) - cpuChildrenBefore;
    Stats ffmpegFirst;
    // Five single-frame runs give a mean that includes starting the process each time.
    for (int i = 0; i < 5; ++i) {
        double wall = 0;
        if (!runFfmpeg({QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-i"), movie,
                        QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("null"),
                        QStringLiteral("-")}, &wall))
            return 1;
        ffmpegFirst.add(wall * 1000);
    }

    // For example, 4 s of CPU for 20 players over 10 s comes to 20 ms of CPU per player for each
    // second played.
    const double oursPerPlayer = cpuOurs / count / seconds * 1000;             // ms of CPU per second of playback
    const double ffmpegPerStream = cpuFfmpeg / count / (loops * movieSeconds) * 1000;   // ms per second of movie
    std::printf("%d looping players of a %.0f s 480 x 360 cine (30 fps, the 11-fold loop, one with sound), %.0f s\n",
                count, movieSeconds, seconds);
    std::printf("time to first frame   ours: mean %.1f ms, worst %.1f ms (all %d started together)\n", firstFrame.mean() * 1000,
                firstFrame.max() * 1000, count);
    std::printf("                      ffmpeg command, first frame of one run: mean %.1f ms (process start included)\n",
                ffmpegFirst.mean());
    std::printf("CPU per player        ours: %.1f ms per second played; ffmpeg to BGRA: %.1f ms per second decoded; ratio %.2f\n",
                oursPerPlayer, ffmpegPerStream, ffmpegPerStream > 0 ? oursPerPlayer / ffmpegPerStream : 0.0);
    std::printf("seam jitter           at seams: mean %.2f ms, 99th %.2f ms, worst %.2f ms over %zu seams\n", seamLateness.mean(),
                seamLateness.percentile(0.99), seamLateness.max(), seamLateness.values.size());
    std::printf("                      elsewhere: mean %.2f ms, 99th %.2f ms, worst %.2f ms; frame period 33.3 ms\n",
                otherLateness.mean(), otherLateness.percentile(0.99), otherLateness.max());
    std::printf("frames shown %d, dropped %d\n", shown, dropped);
    return 0;
}
