/*
 * Checks the single-instance hand-over, where a first SingleInstance listens under a test-only
 * name and a second one, on its own thread, sends it launch arguments. The main thread waits in
 * runUntil for the listener's callback or the thread's flag, then joins the sender and reads its
 * result. The cases are a delivered hand-over, nobody listening, a message over the size limit,
 * malformed bytes on the socket, and an album file that the running program rejects and reports
 * through an alert.
 */
#include "rezuraviziz/shell/LaunchArguments.h"
#include "rezuraviziz/shell/SingleInstance.h"
#include "tests/support/RecordingAlertPresenter.h"
#include "tests/support/AppTest.h"

#include <QFile>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace {

class SingleInstanceTest : public AppTest {};

}

TEST_F(SingleInstanceTest, ASecondStartHandsItsArgumentsToTheFirst)
{
    // Each test adds its own suffix to the default name, so the tests listen on separate names.
    const QString name = SingleInstance::defaultName() + QStringLiteral("-test");
    SingleInstance first(name);
    QStringList received;
    ASSERT_TRUE(first.listen([&](const QStringList& arguments) { received = arguments; }));

    // Starting at Failed means the Delivered check proves that the sender thread wrote its result.
    SingleInstance::HandOver sent = SingleInstance::HandOver::Failed;
    std::thread second([&] {
        SingleInstance other(name);
        sent = other.sendToRunningInstance({QStringLiteral("kelmora"), QStringLiteral("ruvareduzov://cine_id=5")});
    });
    ASSERT_TRUE(runUntil([&] { return !received.isEmpty(); }));
    // The result is read only after join, so the thread's write to it has completed.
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
    // The second argument alone is maxMessageSize characters long, so the whole message with the
    // first argument is over the limit.
    const QStringList large{QStringLiteral("kelmora"), QString(int(SingleInstance::maxMessageSize), QLatin1Char('x'))};
    // Starting at Delivered means TooLarge can only come from the send.
    SingleInstance::HandOver result = SingleInstance::HandOver::Delivered;
    // Atomic because the sender thread writes it while the main thread polls it.
    std::atomic<bool> finished = false;
    std::thread second([&] {
        result = SingleInstance(name).sendToRunningInstance(large);
        finished = true;
    });
    ASSERT_TRUE(runUntil([&] { return finished.load(); }));
    second.join();
    // Any message that did arrive gets to run its callback before calls is checked, so zero is
    // meaningful.
    processEvents();
    EXPECT_EQ(result, SingleInstance::HandOver::TooLarge);
    EXPECT_EQ(calls, 0);
}

TEST_F(SingleInstanceTest, GarbageOnTheSocketIsIgnored)
{
    const QString name = SingleInstance::defaultName() + QStringLiteral("-garbage");
    SingleInstance first(name);
    QList<QStringList> received;
    ASSERT_TRUE(first.listen([&](const QStringList& arguments) { received << arguments; }));
    std::atomic<bool> sent = false;
    std::thread sender([&] {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(waitLimitMs)) {
            // Bytes that do not form a valid message.
            socket.write("{not json");
            socket.waitForBytesWritten(waitLimitMs);
            socket.disconnectFromServer();
        }
        // A proper hand-over after the garbage has gone: once it arrives, the garbage was read before it.
        SingleInstance(name).sendToRunningInstance({QStringLiteral("kelmora")});
        sent = true;
    });
    ASSERT_TRUE(runUntil([&] { return sent && !received.isEmpty(); }));
    sender.join();
    processEvents();
    // Exactly one list arrived, so the garbage produced no callback.
    EXPECT_EQ(received, QList<QStringList>({{QStringLiteral("kelmora")}}));
}

TEST_F(SingleInstanceTest, AnAlbumFileASecondStartCannotUseReachesTheRunningProgramWhichSaysSo)
{
    auto alerts = std::make_shared<RecordingAlertPresenter>();
    kit::AlertPresenter::setShared(alerts);
    // The guard clears the shared presenter even when an assertion ends the test early.
    const auto restore = qScopeGuard([] { kit::AlertPresenter::setShared(nullptr); });
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists but its content is not an image.
    file.write("not a picture");
    file.close();

    // The running program reads what it is handed as it reads a start's arguments, and adds the album files.
    const QString name = SingleInstance::defaultName() + QStringLiteral("-album");
    SingleInstance first(name);
    QStringList handedFiles;
    // The callback parses what it is handed as launch arguments and adds the parsed album files.
    ASSERT_TRUE(first.listen([&](const QStringList& arguments) {
        handedFiles = MivoParseLaunchArguments(arguments).albumFiles;
        MivoAddLaunchFilesToAlbum(handedFiles);
    }));
    std::optional<int> status;
    std::thread second([&] {
        SingleInstance other(name);
        status = MivoHandOverLaunch(other, MivoParseLaunchArguments(
                                               {QStringLiteral("kelmora"), QStringLiteral("--add-to-album"), broken}));
    });
    // The wait's result is kept and asserted only after join, so the thread is joined even when no
    // alert ever shows.
    const bool told = runUntil([&] { return alerts->top() != nullptr; });
    second.join();
    // A status of 1 is expected even though the hand-over reached the running program.
    EXPECT_EQ(status, std::optional<int>(1)) << "a script cannot tell that the file was not added";
    EXPECT_EQ(handedFiles, QStringList({broken})) << "the file the second start could not use never reached the running program";
    ASSERT_TRUE(told) << "the running program said nothing";
    EXPECT_EQ(alerts->top()->title(), "Not added to the album");
    EXPECT_TRUE(alerts->top()->message().startsWith(QStringLiteral("broken.png: it is not a photo"))) << alerts->top()->message().toStdString();
}
