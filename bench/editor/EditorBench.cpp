#include "platform/base/Settings.h"
#include "platform/kit/Window.h"
#include "platform/media/AudioSink.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/creation/SoundFilterController.h"
#include "rezuraviziz/engine/CineGenerator.h"
#include "rezuraviziz/engine/MivoCGPath.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

// How long the effects editor takes from an edit to the first frame of the new movie in its preview, for two mask
// changes (the first painted mask: stabilisation, mask effects and the final render; a stroke added to it: mask
// effects and the final render) and for a filter change (only the final render runs again), against a full render
// of the same cine with the same strokes by the generator alone (every stage from the recorded movie), in the same
// run and on the same machine. The reference has to paint the same mask: a whole-frame selection needs neither
// stabilisation nor mask effects, and would make the editor's mask change look twice as slow as it is.
//
//   bench_editor [movie] [--filter Moscow]
//
// Without a movie a 3-second 480 x 360 clip at 30 fps with a tone is made.

namespace {

bool waitFor(const std::function<bool()>& done, double seconds = 600)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class FinalMovie final : public CineGeneratorDelegate {
public:
    void didGenerateFinalMovie(CineGenerator&, const QString& path) override { delivered = true, this->path = path; }
    bool delivered = false;
    QString path;
};

std::shared_ptr<Rezuraviziz> makeCine(const QString& movie, QSizeF size)
{
    auto cine = Rezuraviziz::rezuravizizWithTmpMovieFilePath(movie, nullptr, nullptr, 1, 0, 0, QTransform());
    if (cine)
        cine->setMovieResolution(size);
    return cine;
}

// Seconds a generator alone takes to render a new cine of the movie with the strokes and filter; -1 when it fails.
double fullRender(const QString& moviePath, QSizeF size, const FilterData& filter,
                  const std::vector<std::shared_ptr<MivoCGPath>>& strokes, const QTransform& maskTransform)
{
    auto cine = makeCine(moviePath, size);
    QElapsedTimer timer;
    timer.start();
    auto generator = CineGenerator::generatorWithRezuraviziz(cine);
    auto delegate = std::make_shared<FinalMovie>();
    generator->addDelegate(delegate);
    generator->generateFinalMovie(filter, strokes, maskTransform);
    if (!waitFor([&] { return delegate->delivered && !generator->finalMoviePath().isEmpty(); }))
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

// A stroke across the picture at `y` (a fraction of its height), drawn with touches in the window.
void paintStroke(kit::Window& window, SoundFilterController& editor, double y)
{
    const auto& painter = editor.maskPaintView();
    const QRectF area = painter->bounds();
    auto at = [&](double fx, double fy) {
        return painter->convertPointToView(QPointF(area.width() * fx, area.height() * fy), &window);
    };
    window.touchBegan(1, at(0.2, y));
    for (int i = 1; i <= 30; ++i)
        window.touchMoved(1, at(0.2 + 0.6 * i / 30, y + 0.1 * ((i % 2) ? 1 : -1)));
    window.touchEnded(1, at(0.8, y));
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("movie"), QStringLiteral("The input movie."));
    const QCommandLineOption filterOption(QStringLiteral("filter"), QStringLiteral("Filter of the filter change."),
                                          QStringLiteral("name"), QStringLiteral("Moscow"));
    parser.addOption(filterOption);
    const QCommandLineOption secondFilterOption(QStringLiteral("second-filter"),
                                                QStringLiteral("Filter of a second filter change, over the first one's movie."),
                                                QStringLiteral("name"), QStringLiteral("Paris"));
    parser.addOption(secondFilterOption);
    parser.addHelpOption();
    parser.process(app);

    QTemporaryDir home;
    base::setSettingOverride(QStringLiteral("home"), home.path());
    MivoRecacheTempPath();
    MivoDetectDeviceClass();
    media::setAudioSinkFactory([] { return std::make_unique<media::NullAudioSink>(); });

    QString moviePath = parser.positionalArguments().value(0);
    if (moviePath.isEmpty()) {
        moviePath = home.filePath(QStringLiteral("input.mov"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=480x360:rate=30:duration=3", "-f",
                      "lavfi", "-i", "sine=frequency=440:duration=3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                      "-ac", "1", "-shortest", "file:" + moviePath});
        if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg could not make the clip: %s\n", ffmpeg.readAllStandardError().constData());
            return 1;
        }
    } else {
        moviePath = QFileInfo(moviePath).absoluteFilePath();
    }
    const QSizeF size(480, 360);

    // The editor on a new cine of the same movie, its first movie on show and its sound off.
    auto window = kit::Window::make(QRectF(0, 0, 320, 504));
    window->makeKeyWindow();
    auto cine = makeCine(moviePath, size);
    auto generator = CineGenerator::generatorWithRezuraviziz(cine);
    auto editor = SoundFilterController::controllerWithAnchorFrame(QImage(), QTransform(), size);
    window->setRootViewController(editor);
    window->layoutIfNeeded();
    editor->notifyMovieIsReadyForRezuraviziz(cine, generator);
    // Also notes when the final movie arrived, to tell the render from the preview's start.
    QElapsedTimer timer;
    timer.start();
    double deliveredSeconds = -1;
    auto previewShowsFinalMovie = [&] {
        const bool delivered = editor->isFinalMovieReady() && !editor->isBusy();
        if (delivered && deliveredSeconds < 0)
            deliveredSeconds = double(timer.nsecsElapsed()) / 1e9;
        return delivered && editor->shownPreviewPath() == editor->generator()->finalMoviePath();
    };
    editor->updateSoundEnabled(1);
    if (!waitFor(previewShowsFinalMovie)) {
        std::fprintf(stderr, "the editor's first movie did not show\n");
        return 1;
    }
    editor->didSelectTool(EditToolMask, EditToolSpeed);
    waitFor([&] { return !editor->isAnimatingInterface(); });
    editor->maskPaintView()->cancelDemoAnimation();

    // A mask change: from the end of the stroke's delayed check to its movie on show. The first painted mask waits
    // for stabilisation; a second stroke finds the stabilised movie there.
    struct MaskChange {
        double shown = 0;
        double delivered = 0;
    };
    const auto maskChange = [&](double y) -> std::optional<MaskChange> {
        paintStroke(*window, *editor, y);
        timer.start();
        deliveredSeconds = -1;
        MaskChange change;
        editor->removeMaskAndPlay();
        if (!waitFor(previewShowsFinalMovie))
            return std::nullopt;
        change.shown = double(timer.nsecsElapsed()) / 1e9;
        change.delivered = deliveredSeconds;
        return change;
    };
    const std::optional<MaskChange> firstMask = maskChange(0.5);
    const std::optional<MaskChange> secondMask = firstMask ? maskChange(0.8) : std::nullopt;
    if (!secondMask) {
        std::fprintf(stderr, "the mask change did not show\n");
        return 1;
    }

    // A filter change on the same mask: only the final render runs again.
    timer.restart();
    deliveredSeconds = -1;
    editor->filterToolbarDidSelectFilter(FilterData(parser.value(filterOption)));
    if (!waitFor(previewShowsFinalMovie)) {
        std::fprintf(stderr, "the filter change did not show\n");
        return 1;
    }
    const double filterSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double filterDelivered = deliveredSeconds;

    // A second filter change, over the movie rendered with the first.
    timer.restart();
    deliveredSeconds = -1;
    editor->filterToolbarDidSelectFilter(FilterData(parser.value(secondFilterOption)));
    if (!waitFor(previewShowsFinalMovie)) {
        std::fprintf(stderr, "the second filter change did not show\n");
        return 1;
    }
    const double secondSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double secondDelivered = deliveredSeconds;
    editor->handleAppEnteredBackground();

    // Reference: a full render by the generator alone of a new cine of the same movie, with the strokes painted in the
    // editor and the filter of the mask change, every stage from the recorded movie (stabilisation, mask effects and
    // the final render).
    const double fullSeconds = fullRender(moviePath, size, FilterData(QStringLiteral("Raw")), editor->generator()->maskPaths(),
                                          editor->generator()->maskTransform());
    if (fullSeconds < 0) {
        std::fprintf(stderr, "the full render did not finish\n");
        return 1;
    }

    std::printf("movie: %s\n", qPrintable(moviePath));
    std::printf("full render of the cine (generator alone, every stage, same mask): %8.3f s\n", fullSeconds);
    const auto printChange = [&](const char* which, double shown, double delivered) {
        std::printf("editor, %-21s to its movie on show: %8.3f s  (%.2f of the full render; movie rendered after %.3f s)\n",
                    which, shown, shown / fullSeconds, delivered);
    };
    printChange("first mask change", firstMask->shown, firstMask->delivered);
    printChange("second mask change", secondMask->shown, secondMask->delivered);
    printChange("filter change", filterSeconds, filterDelivered);
    printChange("second filter change", secondSeconds, secondDelivered);
    return 0;
}
