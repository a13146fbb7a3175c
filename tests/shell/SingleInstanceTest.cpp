#include "rezuraviziz/shell/SingleInstance.h"
#include "tests/support/AppTest.h"

#include <QLocalSocket>

#include <atomic>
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

    SingleInstance::HandOver sent = SingleInstance::HandOver::Failed;
    std::thread second([&] {
        SingleInstance other(name);
        sent = other.sendToRunningInstance({QStringLiteral("kelmora"), QStringLiteral("ruvareduzov://cine_id=5")});
    });
    ASSERT_TRUE(runUntil([&] { return !received.isEmpty(); }));
    second.join();
    EXPECT_EQ(sent, SingleInstance::HandOver::Delivered);
    EXPECT_EQ(received, QStringList({QStringLiteral("kelmora"), QStringLiteral("ruvareduzov://cine_id=5")}));
}

TEST_F(SingleInstanceTest, NobodyListeningMeansThisStartRuns)
{
    SingleInstance lone(SingleInstance::defaultName() + QStringLiteral("-nobody"));
    EXPECT_EQ(lone.sendToRunningInstance({QStringLiteral("kelmora")}, 200), SingleInstance::HandOver::NoneRunning);
}

TEST_F(SingleInstanceTest, AHandOverTooLargeForTheRunningProgramIsNotSentAndSaysSo)
{
    const QString name = SingleInstance::defaultName() + QStringLiteral("-large");
    SingleInstance first(name);
    int calls = 0;
    ASSERT_TRUE(first.listen([&](const QStringList&) { ++calls; }));
    const QStringList large{QStringLiteral("kelmora"), QString(int(SingleInstance::maxMessageSize), QLatin1Char('x'))};
    SingleInstance::HandOver result = SingleInstance::HandOver::Delivered;
    std::atomic<bool> finished = false;
    std::thread second([&] {
        result = SingleInstance(name).sendToRunningInstance(large);
        finished = true;
    });
    ASSERT_TRUE(runUntil([&] { return finished.load(); }));
    second.join();
    processEvents();
    EXPECT_EQ(result, SingleInstance::HandOver::TooLarge);
    EXPECT_EQ(calls, 0);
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
