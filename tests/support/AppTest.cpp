#include "tests/support/AppTest.h"

#include "platform/base/ArchiveWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.nsecsElapsed() > qint64(timeoutSeconds * 1e9))
            return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::yieldCurrentThread();
    }
    return true;
}

void processEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void AppTest::SetUp()
{
    ASSERT_TRUE(m_home.isValid());
    m_homeSetting.emplace(QStringLiteral("home"), m_home.path());
    m_clock = std::make_shared<base::FakeClock>();
    base::setClock(m_clock);
}

void AppTest::TearDown()
{
    base::ArchiveWriter::waitForWrites();
    processEvents();
    base::setClock(nullptr);
    m_homeSetting.reset();
}

void AppTest::advance(double seconds)
{
    m_clock->advance(seconds);
    processEvents();
}
