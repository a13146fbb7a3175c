#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// Every test binary runs inside one offscreen GUI application, like the app's own main thread.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelmora-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
