/*
 * Runs services::PortalFileChooser against a fake desktop portal on a private bus. SetUp starts a
 * dbus-daemon, makes it this process's session bus and opens a second named connection for
 * FakeChooser, which is exported only when startPortal runs. The test first expects askIsAvailable
 * to answer false, asynchronously, while the portal name is unowned, and true once it is
 * registered. It then drives openFiles through accepted, cancelled and failed answers, checking
 * the paths handed back, the title and multiple flag the fake saw, and that the callback runs
 * once. Without dbus-daemon, or when the session bus does not connect, the test is skipped.
 */
#include "platform/services/PortalFileChooser.h"
#include "tests/support/AppTest.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

// A desktop portal's file chooser on a private bus: it answers OpenFile with the request object the caller asked
// for and then sends that object's Response with the files it was told to choose.
class FakeChooser final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    // The bus is kept so OpenFile can emit the Response signal on the same connection that exports
    // the object.
    explicit FakeChooser(QDBusConnection bus) : m_bus(std::move(bus)) {}
    // Response code sent back with the URIs; the cases below use 0 for chosen, 1 for cancelled and
    // 2 for failed.
    uint answer = 0;
    QStringList uris;
    QString lastTitle;
    bool lastMultiple = false;

public slots:
    // Exported through ExportAllSlots. Qt D-Bus fills the trailing QDBusMessage with the incoming
    // call, and it is not part of the method's D-Bus signature.
    QDBusObjectPath OpenFile(const QString& parent, const QString& title, const QVariantMap& options, const QDBusMessage& message)
    {
        (void)parent;
        lastTitle = title;
        lastMultiple = options.value(QStringLiteral("multiple")).toBool();
        // Builds the request path from the caller's unique name without its leading ':' and with
        // '.' turned into '_', so ':1.42' becomes '1_42'. The caller's handle_token then follows
        // as the last element.
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                   .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        QDBusMessage response = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << answer << QVariantMap{{QStringLiteral("uris"), uris}};
        // The Response signal goes out before the reply that carries the handle. The client must
        // therefore already be listening on that path when it calls OpenFile, or it misses the
        // answer.
        m_bus.send(response);
        return QDBusObjectPath(handle);
    }

private:
    QDBusConnection m_bus;
};

class PortalFileChooserTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted(waitLimitMs));
        ASSERT_TRUE(daemon.waitForReadyRead(waitLimitMs));
        // With --print-address=1 the daemon writes its address as one line on standard output,
        // which is read once that output is ready.
        const QByteArray address = daemon.readLine().trimmed();
        ASSERT_FALSE(address.isEmpty());
        // The chooser speaks on the session bus: this process's session bus is the private one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "the session bus was opened before this test";
        // A separate named connection makes the fake portal a different bus client from the code
        // under test; the name is what TearDown disconnects.
        portalBus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fake-portal"));
        ASSERT_TRUE(portalBus->isConnected());
        chooser = std::make_unique<FakeChooser>(*portalBus);
    }
    void TearDown() override
    {
        // portalBus stays empty when SetUp skipped or failed before connecting, so the service is
        // released and the bus is closed only when a connection exists.
        if (portalBus) {
            portalBus->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        }
        chooser.reset();
        // The daemon runs with --nofork, so killing the started process ends the bus; the state
        // check covers runs that skipped before starting it.
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
        AppTest::TearDown();
    }
    // Kept out of SetUp so the test can first see the portal absent and only then publish the
    // object and the service name.
    void startPortal()
    {
        ASSERT_TRUE(portalBus->registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), chooser.get(),
                                              QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(portalBus->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    QProcess daemon;
    std::optional<QDBusConnection> portalBus;
    std::unique_ptr<FakeChooser> chooser;
};

}

TEST_F(PortalFileChooserTest, ChosenFilesArriveAsLocalPathsAndOtherAnswersAsNone)
{
    // Asked without waiting: the answer comes through the event loop.
    const auto available = [] {
        std::optional<bool> answer;
        QObject context;
        // askIsAvailable must not call back synchronously: the expectation right after it requires
        // the answer to still be empty.
        services::PortalFileChooser::askIsAvailable(&context, [&](bool yes) { answer = yes; });
        EXPECT_FALSE(answer.has_value()) << "answered before the bus was heard";
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); })) << "never answered";
        return answer;
    };
    // Before startPortal the name org.freedesktop.portal.Desktop has no owner, so the answer must
    // be false.
    EXPECT_EQ(available(), std::optional<bool>(false)) << "no portal on the bus yet";
    startPortal();
    ASSERT_EQ(available(), std::optional<bool>(true));

    struct Case { uint answer; QStringList uris; QStringList expected; };
    // The accepted case mixes schemes: only file: URIs survive, with percent-escapes decoded
    // ('c%20d.mov' becomes 'c d.mov'), and the https entry is dropped. Cancelled and failed
    // answers both yield an empty list, even when URIs are sent.
    const Case cases[] = {
        {0, {QStringLiteral("file:///home/me/a.jpg"), QStringLiteral("https://example.org/b.jpg"), QStringLiteral("file:///home/me/c%20d.mov")},
         {QStringLiteral("/home/me/a.jpg"), QStringLiteral("/home/me/c d.mov")}},
        {1, {QStringLiteral("file:///home/me/a.jpg")}, {}},   // cancelled
        {2, {}, {}},                                            // failed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        chooser->answer = c.answer;
        chooser->uris = c.uris;
        std::optional<QStringList> chosen;
        int calls = 0;
        // openFiles returns whether the request went out; the chosen paths arrive later through
        // the callback.
        ASSERT_TRUE(services::PortalFileChooser::openFiles(QStringLiteral("Add"), [&](const QStringList& paths) {
            chosen = paths;
            ++calls;
        }));
        ASSERT_TRUE(runUntil([&] { return chosen.has_value(); }));
        EXPECT_EQ(*chosen, c.expected);
        EXPECT_EQ(chooser->lastTitle, QStringLiteral("Add"));
        EXPECT_TRUE(chooser->lastMultiple);
        // Events are pumped once more after the first callback so that a second call, which calls
        // must rule out, would have time to happen.
        processEvents();
        EXPECT_EQ(calls, 1);
    }
}

#include "PortalFileChooserTest.moc"
