#include "fuzz/FuzzTarget.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The memory an input may take, as libFuzzer's -rss_limit_mb stops the fuzzers at.
constexpr long rssLimitMegabytes = 2048;

long peakRssMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}

// Runs a fuzz target on every file of the given files and folders (their kept corpora) and fails when there
// is nothing to run, an input takes more memory than the fuzzers allow or (when given) more CPU seconds than the
// target's budget, past which fuzzing it hardly gets anywhere: a sanitizer ends the process at the first fault,
// naming the input.
//   kelmora-fuzz-replay [--cpu-seconds-per-input <s>] <target> <file or folder>...
int main(int argc, char** argv)
{
    double budget = 0;
    if (argc > 2 && std::string(argv[1]) == "--cpu-seconds-per-input") {
        budget = std::atof(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s [--cpu-seconds-per-input <s>] <target> <file or folder>...\n", argv[0]);
        return 2;
    }
    fuzz::prepare();
    const fuzz::TargetFunction target = fuzz::findTarget(QString::fromLocal8Bit(argv[1]));
    if (!target) {
        std::fprintf(stderr, "no fuzz target %s\n", argv[1]);
        return 2;
    }

    QStringList inputs;
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(path).isDir()) {
            QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                inputs.append(it.next());
        } else if (QFileInfo(path).isFile()) {
            inputs.append(path);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.isEmpty()) {
        std::fprintf(stderr, "no inputs for %s\n", argv[1]);
        return 1;
    }

    for (const QString& path : inputs) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        const QByteArray data = file.readAll();
        std::fprintf(stderr, "%s\n", qPrintable(path));
        // A copy of exactly the file's size, so a read past the end shows as one under the address sanitizer.
        std::vector<std::uint8_t> buffer(data.begin(), data.end());
        const double started = cpuSeconds();
        target(buffer.data(), buffer.size());
        if (const double spent = cpuSeconds() - started; budget > 0 && spent > budget) {
            std::fprintf(stderr, "%s took %.2f CPU seconds, above the target's budget of %.2f\n", qPrintable(path), spent,
                         budget);
            return 1;
        }
        if (peakRssMegabytes() > rssLimitMegabytes) {
            std::fprintf(stderr, "%s took %ld MB, above the limit of %ld MB\n", qPrintable(path), peakRssMegabytes(),
                         rssLimitMegabytes);
            return 1;
        }
    }
    std::fprintf(stderr, "%s: %lld inputs\n", argv[1], static_cast<long long>(inputs.size()));
    return 0;
}
