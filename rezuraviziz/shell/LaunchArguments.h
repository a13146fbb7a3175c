#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class SingleInstance;

// What a start of the program was given on its command line.
struct LaunchArguments {
    bool headless = false;
    QString screenshot;
    QString push;
    QStringList openUrls;   // links and movie files, as URL texts
    QStringList albumFiles; // files to add to the photo album (after --add-to-album), as absolute paths
    QStringList problems;   // what cannot be used as given, one sentence each
};

// A push payload given on the command line: a JSON object, or nothing.
std::optional<QJsonObject> MivoParseLaunchPush(const QString& text);
LaunchArguments MivoParseLaunchArguments(const QStringList& list);
// Prints each problem of the arguments on the terminal.
void MivoReportLaunchProblems(const LaunchArguments& arguments);

// Files for the album that cannot go there, each as "<path>: <why>"; the others stay in `files`. Each is
// printed on the terminal.
QStringList MivoTakeUnusableAlbumFiles(QStringList& files);

// Copies the files into the album off the main thread and says in the app which ones it left out, those known
// already (`knownProblems`, as MivoTakeUnusableAlbumFiles gives them) with them, in a "Not added to the album"
// alert.
void MivoAddLaunchFilesToAlbum(const QStringList& files, const QStringList& knownProblems = {});

// A start while another Kelmora runs hands it its arguments, the album files whole: the running program checks
// them again and says in its window which it could not add, while this start names them on the terminal. Returns
// the exit status of this start (0 handed over; 1 a file the album cannot take, or the hand-over failed; 2 an
// argument that cannot be used, or too large to hand over), or nothing when no Kelmora runs and this start goes on.
std::optional<int> MivoHandOverLaunch(SingleInstance& instance, const LaunchArguments& arguments);
