#include "tests/support/FakePactl.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The gate and the event stream are fifos the fixture keeps open for writing, so the script's reads block on
// them until the test writes, and end when the fixture goes.
const char* script = R"(#!/bin/sh
dir=$(dirname "$0")
case "$1" in
subscribe) exec cat "$dir/events" ;;
list) read -r _ < "$dir/gate"; cat "$dir/sinks" ;;
get-default-sink) echo chosen ;;
*) exit 1 ;;
esac
)";

int openFifo(const QString& path)
{
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        return -1;
    // Read and write: opening does not wait for a reader, and a reader that comes finds a writer.
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
}

}

FakePactl::FakePactl()
    : m_oldPath(qgetenv("PATH"))
{
    QFile program(m_dir.filePath(QStringLiteral("pactl")));
    EXPECT_TRUE(program.open(QIODevice::WriteOnly));
    program.write(script);
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_gate = openFifo(m_dir.filePath(QStringLiteral("gate")));
    m_events = openFifo(m_dir.filePath(QStringLiteral("events")));
    EXPECT_GE(m_gate, 0);
    EXPECT_GE(m_events, 0);
    setActivePort(QStringLiteral("analog-output-speaker"));
    qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
}

FakePactl::~FakePactl()
{
    qputenv("PATH", m_oldPath);
    if (m_gate >= 0)
        ::close(m_gate);
    if (m_events >= 0)
        ::close(m_events);
}

void FakePactl::setActivePort(const QString& port)
{
    QFile sinks(m_dir.filePath(QStringLiteral("sinks")));
    ASSERT_TRUE(sinks.open(QIODevice::WriteOnly | QIODevice::Truncate));
    sinks.write("Sink #1\n\tName: other\n\tActive Port: analog-output-lineout\n"
                "Sink #2\n\tName: chosen\n\tActive Port: " + port.toUtf8() + "\n");
}

void FakePactl::release()
{
    write(m_gate, "go\n");
}

void FakePactl::sendEvent(const QString& line)
{
    write(m_events, line.toUtf8() + '\n');
}

void FakePactl::write(int fd, const QByteArray& bytes)
{
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
}
