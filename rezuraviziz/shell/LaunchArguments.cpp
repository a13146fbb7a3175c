/*
 * Turns the command line into LaunchArguments and collects the problems found in it, then either
 * hands the arguments to an already running program through SingleInstance or adds the album files
 * itself, with one alert for the refused files. MivoParseLaunchArguments makes file paths absolute
 * while parsing, so handOverArguments can send them as they are; MivoHandOverLaunch answers
 * nullopt when no program runs and otherwise an exit code.
 */
#include "rezuraviziz/shell/LaunchArguments.h"

#include "platform/kit/AlertView.h"
#include "rezuraviziz/creation/AlbumFiles.h"
#include "rezuraviziz/shell/ShellLinks.h"
#include "rezuraviziz/shell/SingleInstance.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>

#include <cstdio>

namespace {

// The arguments as a running program reads them: files are already absolute URLs, so they do not depend on the
// folder this start was made in.
QStringList handOverArguments(const LaunchArguments& arguments)
{
    // The first entry takes the program name's place, which the parser skips; --headless and
    // --screenshot are not handed over.
    QStringList list{QStringLiteral("kelmora")};
    if (!arguments.push.isEmpty())
        list << QStringLiteral("--push") << arguments.push;
    list << arguments.openUrls;
    if (!arguments.albumFiles.isEmpty())
        list << QStringLiteral("--add-to-album") << arguments.albumFiles;
    return list;
}

}

std::optional<QJsonObject> MivoParseLaunchPush(const QString& text)
{
    // Texts longer than 65536 characters are refused before parsing; valid JSON that is not an
    // object, such as an array, is refused too.
    if (text.size() > 65536)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return document.isObject() ? std::optional<QJsonObject>(document.object()) : std::nullopt;
}

LaunchArguments MivoParseLaunchArguments(const QStringList& list)
{
    LaunchArguments arguments;
    bool toAlbum = false;
    // Once --add-to-album is seen, every later argument not starting with -- becomes an album file
    // rather than something to open, while flags after it are still read. For kelmora a.mov
    // --add-to-album b.jpg --headless c.jpg, a.mov is opened, b.jpg and c.jpg go to the album and
    // headless is set. A --screenshot with nothing after it is dropped without a problem, and
    // unknown flags are ignored.
    for (int i = 1; i < list.size(); ++i) {
        const QString& a = list[i];
        if (a == QLatin1String("--add-to-album")) {
            toAlbum = true;
        } else if (toAlbum && !a.startsWith(QLatin1String("--"))) {
            arguments.albumFiles << QFileInfo(a).absoluteFilePath();
        } else if (a == QLatin1String("--headless")) {
            arguments.headless = true;
        } else if (a == QLatin1String("--screenshot") && i + 1 < list.size()) {
            arguments.screenshot = list[++i];
        } else if (a == QLatin1String("--push") && i + 1 < list.size()) {
            arguments.push = list[++i];
        } else if (a == QLatin1String("--push")) {
            arguments.problems << QStringLiteral("--push needs a JSON object after it.");
        } else if (!a.startsWith(QLatin1String("--"))) {
            // A link in the app's own scheme (or any URL) stays as it is; anything else names a file.
            const bool link = a.contains(QLatin1String("://"));
            arguments.openUrls << (link ? a : QUrl::fromLocalFile(QFileInfo(a).absoluteFilePath()).toString());
            if (const QString problem = link ? albumLinkProblem(a) : QString(); !problem.isEmpty())
                arguments.problems << problem;
        }
    }
    // Checked after the loop, so only the last --push given is kept and checked.
    if (!arguments.push.isEmpty() && !MivoParseLaunchPush(arguments.push))
        arguments.problems << QStringLiteral("The --push value is not a JSON object of at most 64 KiB, such as "
                                             "'{\"aps\":{\"alert\":\"Hello\"}}'.");
    return arguments;
}

void MivoReportLaunchProblems(const LaunchArguments& arguments)
{
    for (const QString& problem : arguments.problems)
        std::fprintf(stderr, "kelmora: %s\n", qPrintable(problem));
}

QStringList MivoTakeUnusableAlbumFiles(QStringList& files)
{
    // Leaves only the usable paths in files and returns the others as the path, a colon and the
    // reason.
    QStringList problems, usable;
    for (const QString& path : files) {
        if (const QString problem = MivoAlbumFileProblem(path); problem.isEmpty())
            usable << path;
        else
            problems << QStringLiteral("%1: %2").arg(path, problem);
    }
    files = usable;
    for (const QString& problem : problems)
        std::fprintf(stderr, "kelmora: not added to the photo album: %s\n", qPrintable(problem));
    return problems;
}

void MivoAddLaunchFilesToAlbum(const QStringList& files, const QStringList& knownProblems)
{
    // Each problem is shown with its path cut to the file name: /home/a/b.png: reason becomes
    // b.png: reason.
    const auto tell = [](const QStringList& problems) {
        if (problems.isEmpty())
            return;
        QStringList lines;
        for (const QString& problem : problems)
            lines << QFileInfo(problem.section(QStringLiteral(": "), 0, 0)).fileName() + QStringLiteral(": ")
                         + problem.section(QStringLiteral(": "), 1);
        kit::AlertView::make(QStringLiteral("Not added to the album"), lines.join(QLatin1Char('\n')), {}, QStringLiteral("OK"))->show();
    };
    // With no usable files nothing is added and only the known problems are shown.
    if (files.isEmpty()) {
        tell(knownProblems);
        return;
    }
    // The alert waits for the background add, so the known problems and the refused files appear
    // together in one alert.
    MivoAddFilesToPhotoAlbumInBackground(files, [tell, knownProblems](const QStringList&, const QStringList& refused) {
        tell(knownProblems + refused);
    });
}

std::optional<int> MivoHandOverLaunch(SingleInstance& instance, const LaunchArguments& arguments)
{
    // Every album file goes over, also one this start cannot use: the running program is where the person looks.
    switch (instance.sendToRunningInstance(handOverArguments(arguments))) {
    case SingleInstance::HandOver::NoneRunning:
        return std::nullopt;
    case SingleInstance::HandOver::Delivered: {
        // A second start says what it could not use and ends with a failure, so a script can tell.
        if (!arguments.problems.isEmpty()) {
            MivoReportLaunchProblems(arguments);
            return 2;
        }
        // The album files are checked here only to choose the exit code: 1 when any is unusable, 0
        // otherwise.
        QStringList files = arguments.albumFiles;
        return MivoTakeUnusableAlbumFiles(files).isEmpty() ? 0 : 1;
    }
    case SingleInstance::HandOver::TooLarge:
        std::fprintf(stderr, "kelmora: the arguments are too large to hand to the running Kelmora (at most %lld bytes); "
                             "nothing was handed over\n",
                     static_cast<long long>(SingleInstance::maxMessageSize));
        return 2;
    case SingleInstance::HandOver::Failed:
        std::fprintf(stderr, "kelmora: the running Kelmora did not take the arguments\n");
        return 1;
    }
    // Reached only by a result outside the four listed.
    return 1;
}
