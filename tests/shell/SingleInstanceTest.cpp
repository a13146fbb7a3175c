#include "rezuraviziz/shell/SingleInstance.h"
#include "tests/support/AppTest.h"

#include <QLocalSocket>

#include <thread>

namespace {

class SingleInstanceTest : public AppTest {};

}

TEST_F(SingleInstanceTest, ASecondStartHandsItsArgumentsToTheFirst)
{
    const QString name = SingleInstance::defaultName() + QStringLiteral("-test");
    SingleInstance first(name);
    QStringList received;
    ASSERT_TRUE(first.listen([&](const QStringList& arguments) { received = arguments; }));

    bool sent = false;
    std::thread second([&] {
        SingleInstance other(name);
        sent = other.sendToRunningInstance({QStringLiteral("kelmora"), QStringLiteral("ruvareduzov://cine_id=5")});
    });
    ASSERT_TRUE(runUntil([&] { return !received.isEmpty(); }));
    second.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(received, QStringList({QStringLiteral("kelmora"), QStringLiteral("ruvareduzov://cine_id=5")}));
}

TEST_F(SingleInstanceTest, NobodyListeningMeansThisStartRuns)
{
    SingleInstance lone(SingleInstance::defaultName() + QStringLiteral("-nobody"));
    EXPECT_FALSE(lone.sendToRunningInstance({QStringLiteral("kelmora")}, 200));
}

TEST_F(SingleInstanceTest, GarbageOnTheSocketIsIgnored)
{
    const QString name = SingleInstance::defaultName() + QStringLiteral("-garbage");
    SingleInstance first(name);
    int calls = 0;
    ASSERT_TRUE(first.listen([&](const QStringList&) { ++calls; }));
    std::thread sender([&] {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(2000)) {
            socket.write("{not json");
            socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
        }
    });
    runUntil([] { return false; }, 0.3);
    sender.join();
    processEvents();
    EXPECT_EQ(calls, 0);
}
