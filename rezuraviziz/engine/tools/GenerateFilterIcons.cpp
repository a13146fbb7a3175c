#include "rezuraviziz/engine/FilterIconLoader.h"

#include <QCoreApplication>

#include <cstdio>

// Renders the filter tool bar's icons into the folder named by the only argument; the build runs it.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    return FilterIconLoader::sharedInstance()->generateIcons(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
