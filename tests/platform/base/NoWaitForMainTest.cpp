// The app's background work runs on its own pools and never waits for the main thread (see Dispatch.h). A
// blocking hand-over is easy to bring back without noticing, and it only freezes the app on a machine with few
// cores, so the sources of the app are checked for every form of it.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

struct Finding {
    QString file;
    int line;
    QString text;
};

// Code lines (comments left out) of the app's C++ sources that match pattern.
std::vector<Finding> codeMatching(const QRegularExpression& pattern)
{
    std::vector<Finding> found;
    for (const char* folder : {"platform", "rezuraviziz"}) {
        QDirIterator it(QStringLiteral(KELMORA_SOURCE_DIR "/") + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            int number = 0;
            while (!file.atEnd()) {
                ++number;
                QString line = QString::fromUtf8(file.readLine());
                if (const qsizetype comment = line.indexOf(QLatin1String("//")); comment >= 0)
                    line.truncate(comment);
                if (pattern.match(line).hasMatch())
                    found.push_back({file.fileName(), number, line.trimmed()});
            }
        }
    }
    return found;
}

}

TEST(NoWaitForMain, NoSourceWaitsForTheMainThreadOrUsesQtsGlobalPool)
{
    const QRegularExpression blocking(QStringLiteral(
        R"(dispatchMainSync|BlockingQueuedConnection|QThreadPool::globalInstance|QtConcurrent::)"));
    const std::vector<Finding> found = codeMatching(blocking);
    for (const Finding& f : found)
        ADD_FAILURE() << qPrintable(f.file) << ":" << f.line << ": " << qPrintable(f.text);
    EXPECT_TRUE(found.empty());
}
