// Transcodes a movie through the frame iterator and the recorder at quality 2, and the same movie with the
// ffmpeg command at the same settings, and prints both times and their ratio.
//
//   media_bench [movie]     without a movie, a 6 s 480 x 360 clip at 30 fps with sound is made first

#include "platform/base/Settings.h"
#include "rezuraviziz/engine/MivoRealTimeVideoRecorder.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Each side is timed this many times, and only the fastest run counts.
constexpr int runs = 3;

// The fixed flags keep ffmpeg quiet apart from errors and let it overwrite its output;
// waitForFinished(-1) waits with no time limit. A failure to start or a nonzero exit prints
// ffmpeg's error output and returns false.
bool runFfmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                                       QStringLiteral("error"), QStringLiteral("-y")}
                                               + arguments);
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Our transcode: every frame and all sound through the iterator into a quality 2 recording.
bool transcode(const QString& input, int* frames)
{
    const auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(input));
    if (iterator->error()) {
        std::fprintf(stderr, "cannot read %s: %s\n", qPrintable(input), qPrintable(iterator->error().description));
        return false;
    }
    // The 2 passed here and to startRecordingWithOrientation is the quality the report names and
    // that the ffmpeg arguments below are meant to match.
    MivoRealTimeVideoRecorder recorder(2);
    if (!recorder.startRecordingWithOrientation(0, 2, iterator->resolution(), iterator->transform()))
        return false;
    *frames = 0;
    // All video is pushed first, until the iterator returns an empty frame; the audio is drained
    // only after that.
    while (const media::Frame frame = iterator->copyNextSample()) {
        recorder.addVideoSample(frame);
        ++*frames;
    }
    while (const auto samples = iterator->copyNextAudioSample())
        recorder.addAudioSample(*samples);
    recorder.stopRecording();
    // A failure on either side makes the run fail, so a transcode that stopped early is never
    // timed as a fast one.
    if (recorder.error() || iterator->error()) {
        std::fprintf(stderr, "transcode failed: %s%s\n", qPrintable(recorder.error().description),
                     qPrintable(iterator->error().description));
        return false;
    }
    // Each run writes a new recording; removing it keeps earlier runs' files out of the work
    // directory.
    QFile::remove(recorder.outVideoPath());
    return true;
}

// The minimum of the runs, the one least disturbed by the rest of the machine.
double best(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    // The recorder's files go under the temporary directory, which is deleted when work goes out
    // of scope.
    base::setSettingOverride(QStringLiteral("home"), work.path());

    QString input = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (input.isEmpty()) {
        input = work.filePath(QStringLiteral("input.mov"));
        // Only when no movie was given: a synthetic picture and a sine tone, H.264 with mono AAC
        // sound.
        if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc2=size=480x360:rate=30:duration=6"), QStringLiteral("-f"),
                        QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:sample_rate=44100:duration=6"), QStringLiteral("-c:v"),
                        QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                        QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-ac"), QStringLiteral("1"), input}))
            return 1;
    }

    // The ffmpeg command with what the recorder uses at quality 2.
    const QString reference = work.filePath(QStringLiteral("reference.mov"));
    // The "?" on the audio map lets a movie without sound go through instead of failing.
    const QStringList ffmpegTranscode{
        QStringLiteral("-i"), input, QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-map"),
        QStringLiteral("0:a:0?"), QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
        QStringLiteral("veryfast"), QStringLiteral("-profile:v"), QStringLiteral("main"), QStringLiteral("-level"),
        QStringLiteral("4.1"), QStringLiteral("-b:v"), QStringLiteral("2400k"), QStringLiteral("-pix_fmt"),
        QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-ac"),
        QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-b:a"),
        QStringLiteral("64k"), QStringLiteral("-movflags"), QStringLiteral("+faststart"), reference};

    std::vector<double> ours, theirs;
    int frames = 0;
    // The two transcodes alternate within each run, so a slow stretch of the machine tends to
    // reach both sides rather than just one.
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!transcode(input, &frames))
            return 1;
        // Each run sets frames again; with the same input every run counts the same number.
        ours.push_back(timer.nsecsElapsed() / 1e9);

        timer.restart();
        if (!runFfmpeg(ffmpegTranscode))
            return 1;
        theirs.push_back(timer.nsecsElapsed() / 1e9);
    }

    std::printf("input: %s (%d frames)\n", qPrintable(input), frames);
    std::printf("iterator + recorder, quality 2: %.3f s (best of %d)\n", best(ours), runs);
    std::printf("ffmpeg command, same settings:   %.3f s (best of %d)\n", best(theirs), runs);
    // Above 1 means the iterator and recorder were slower than the ffmpeg command.
    std::printf("ratio ours / ffmpeg: %.2f\n", best(ours) / best(theirs));
    return 0;
}
