#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// Every test binary runs inside one offscreen GUI application, like the app's own main thread.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelmora-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The verdict is in. Leave without the process's exit handlers: the software GL driver's own exit
    // handlers race with its rasteriser threads and can abort a binary whose tests all passed.
    std::fflush(nullptr);
    std::_Exit(result);
}
