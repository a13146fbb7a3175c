#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "rezuraviziz/shell/SingleInstance.h"
#include "tests/support/AppTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>

#include <csignal>

namespace {

class TerminationTest : public AppTest {};

}

// The desktop's ways to end a program from a terminal or a session are SIGINT (Ctrl+C) and SIGTERM: the
// program ends through its termination, which saves what the user made.
TEST_F(TerminationTest, EndingTheProgramBySignalSavesAsItsTerminationDoes)
{
    MivoRegisterModelClasses();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        const QString home = QDir(base::setting(QStringLiteral("home"))).filePath(QString::number(signal));
        ASSERT_TRUE(QDir().mkpath(home));
        ScopedSetting homeSetting(QStringLiteral("home"), home);

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KELMORA_HOME"), home);
        environment.insert(QStringLiteral("KELMORA_SERVICE_URL"), QStringLiteral("http://127.0.0.1:1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(KELMORA_PROGRAM), {QStringLiteral("--headless")});
        ASSERT_TRUE(program.waitForStarted(60000));

        // The program takes handed-over arguments once it runs, after its signal handlers are in place. Until it
        // listens, each try is answered at once; between tries the test waits on the program itself, so that it
        // sees the program end rather than spin against it on a busy machine.
        SingleInstance instance;
        bool running = false;
        for (QDeadlineTimer deadline(120000); !deadline.hasExpired() && program.state() == QProcess::Running;) {
            running = instance.sendToRunningInstance({QStringLiteral("kelmora")}, 5000) == SingleInstance::HandOver::Delivered;
            if (running || program.waitForFinished(50))
                break;
        }
        ASSERT_TRUE(running) << "the program did not come up";

        ASSERT_EQ(::kill(pid_t(program.processId()), signal), 0);
        ASSERT_TRUE(program.waitForFinished(120000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "the signal ended it at once";
        EXPECT_EQ(program.exitCode(), 0);

        // Entering the background on the way to the end marks the app as started and saves the root model.
        const auto saved = AppData::loadAppDataFromSaveFileName(QStringLiteral("AppData"));
        ASSERT_TRUE(saved);
        EXPECT_TRUE(saved->appHasStarted_V9());
    }
}
