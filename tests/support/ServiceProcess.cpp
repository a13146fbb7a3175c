#include "tests/support/ServiceProcess.h"
#include "tests/support/WaitLimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef KELMORA_SERVICE_PROGRAM
#define KELMORA_SERVICE_PROGRAM ""
#endif

// What the process wrote, as the reader thread takes it from the pipe.
struct ServiceProcess::Output {
    std::mutex mutex;
    std::condition_variable grew;
    QByteArray bytes;
    bool ended = false;   // the pipe's end was read, or the reader was stopped
};

namespace {

// The fields of a /proc stat file that follow the command's name: state, ppid, ..., utime, stime, cutime, cstime;
// none when it cannot be read (the process or thread is gone).
QList<QByteArray> statFields(const QString& path)
{
    QByteArray stat;
    if (QFile file(path); file.open(QIODevice::ReadOnly))
        stat = file.readAll();
    const qsizetype nameEnd = stat.lastIndexOf(')');
    return nameEnd < 0 ? QList<QByteArray>() : stat.mid(nameEnd + 2).split(' ');
}

// How far the movie work of the service (process `pid`) has gone: the processor time, in clock ticks, of the
// programs it runs (with what their own ended children used) and of those it has reaped, and which of them run. Each
// program is held to a bound of processor time, so a program that runs uses some, however little of a busy core its
// lowest priority gives it; one that uses none (stuck) does not move the work. Only the service's own /proc entries
// and those of its children are read.
struct MovieWorkProgress {
    long long ticks = 0;
    QStringList running;
    bool operator==(const MovieWorkProgress&) const = default;
};

MovieWorkProgress movieWorkProgress(pid_t pid)
{
    MovieWorkProgress progress;
    const QString own = QStringLiteral("/proc/%1").arg(pid);
    const auto ticksOf = [](const QList<QByteArray>& fields, int from, int to) {
        long long ticks = 0;
        for (int i = from; i <= to && i < fields.size(); ++i)
            ticks += fields[i].toLongLong();
        return ticks;
    };
    progress.ticks = ticksOf(statFields(own + QStringLiteral("/stat")), 13, 14);   // cutime, cstime
    for (const QString& thread : QDir(own + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(own + QStringLiteral("/task/") + thread + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().split(' ')) {
            if (child.trimmed().isEmpty())
                continue;
            progress.running << QString::fromLatin1(child.trimmed());
            // utime, stime, cutime, cstime
            progress.ticks += ticksOf(statFields(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(child.trimmed()))), 11, 14);
        }
    }
    progress.running.sort();
    return progress;
}

// Watches folders with inotify and waits for what changes in them.
class FolderWatch {
public:
    FolderWatch() : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {}
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Why the watch could not be made; empty when it was.
    QString error() const { return m_fd >= 0 ? QString() : QString::fromLocal8Bit(std::strerror(m_error)); }
    // Watches the folder (again: a folder made since is watched from now on) for files made, written, renamed into it,
    // removed, and changed (a database's log) when `changes`.
    void watch(const QString& folder, bool changes = false)
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, folder.toLocal8Bit().constData(),
                                IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | (changes ? IN_MODIFY : 0));
    }
    // Sleeps until something changes in a folder watched or `milliseconds` pass; true when something changed.
    bool wait(qint64 milliseconds)
    {
        pollfd polled{m_fd, POLLIN, 0};
        const int ready = ::poll(&polled, 1, int(std::clamp<qint64>(milliseconds, 0, 60000)));
        char events[4096];
        bool changed = false;
        while (::read(m_fd, events, sizeof events) > 0)
            changed = true;
        return ready > 0 && changed;
    }

private:
    int m_fd;
    int m_error = errno;
};

// Reads from until its end or until a byte comes on stop, appending what it reads to output; then drains what is
// left without waiting and closes from.
void readOutput(int from, int stop, const std::shared_ptr<ServiceProcess::Output>& output)
{
    char buffer[16384];
    const auto take = [&](ssize_t n) {
        std::lock_guard lock(output->mutex);
        output->bytes.append(buffer, qsizetype(n));
        output->grew.notify_all();
    };
    for (;;) {
        pollfd polled[2] = {{from, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(polled, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (polled[1].revents)
            break;
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n > 0)
            take(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::fcntl(from, F_SETFL, ::fcntl(from, F_GETFL) | O_NONBLOCK);
    for (ssize_t n; (n = ::read(from, buffer, sizeof buffer)) > 0;)
        take(n);
    ::close(from);
    std::lock_guard lock(output->mutex);
    output->ended = true;
    output->grew.notify_all();
}

}

ServiceProcess::ServiceProcess() : ServiceProcess(Options()) {}

ServiceProcess::ServiceProcess(Options options) : m_options(std::move(options))
{
    m_dataDir = m_options.dataDir;
    if (m_dataDir.isEmpty()) {
        m_ownDir = std::make_unique<QTemporaryDir>();
        m_dataDir = m_ownDir->path() + QStringLiteral("/service");
    }
}

ServiceProcess::~ServiceProcess()
{
    stop();
}

QString ServiceProcess::program()
{
    return QString::fromUtf8(KELMORA_SERVICE_PROGRAM);
}

bool ServiceProcess::start(double timeoutSeconds)
{
    stop();
    m_held = false;
    m_baseUrl.clear();
    m_port = 0;
    // The process writes to a pipe of the fixture's own, which a thread reads, rather than to QProcess's, which is
    // read only while the test runs the event loop.
    int output[2], stopper[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(stopper, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return false;
    }
    m_output = std::make_shared<Output>();
    m_stopReading[0] = stopper[0];
    m_stopReading[1] = stopper[1];
    m_reader = std::thread(readOutput, output[0], stopper[0], m_output);
    m_process = std::make_unique<QProcess>();
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->setChildProcessModifier([writer = output[1]] {
        ::dup2(writer, STDOUT_FILENO);
        ::dup2(writer, STDERR_FILENO);
    });
    QStringList arguments{QStringLiteral("--data"), m_dataDir, QStringLiteral("--port"), QStringLiteral("0")};
    if (m_options.testMode)
        arguments << QStringLiteral("--test-mode");
    if (m_options.seed)
        arguments << QStringLiteral("--seed");
    arguments << m_options.extraArguments;
    m_process->start(program(), arguments);
    ::close(output[1]);   // the process holds it now: the reader sees the pipe end with the process
    if (!m_process->waitForStarted(int(timeoutSeconds * 1000)))
        return false;

    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:(\\d+))"));
    QRegularExpressionMatch match;
    {
        // A seeded service makes its sample GIFs before it listens, which one slow core under the sanitizers, shared
        // with another test, takes minutes for.
        const double listenWait = m_options.seed ? 10 * timeoutSeconds : timeoutSeconds;
        std::unique_lock lock(m_output->mutex);
        m_output->grew.wait_for(lock, std::chrono::duration<double>(listenWait), [&] {
            match = listening.match(QString::fromUtf8(m_output->bytes));
            return match.hasMatch() || m_output->ended;
        });
    }
    if (!match.hasMatch())
        return false;
    m_baseUrl = match.captured(1);
    m_port = match.captured(2).toInt();
    return true;
}

void ServiceProcess::kill()
{
    if (!m_process)
        return;
    m_process->kill();
    m_process->waitForFinished(waitLimitMs);
    stopReading();
}

void ServiceProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        resume();
        m_process->terminate();
        if (!m_process->waitForFinished(waitLimitMs)) {
            m_process->kill();
            m_process->waitForFinished(waitLimitMs);
        }
    }
    m_process.reset();
    stopReading();
}

void ServiceProcess::stopReading()
{
    if (!m_reader.joinable())
        return;
    // The process has ended: what it wrote is in the pipe, which the reader drains before it ends (a child the
    // process left behind may still hold the pipe open, so its end is not waited for).
    const char stop = 0;
    (void)::write(m_stopReading[1], &stop, 1);
    m_reader.join();
    for (int& end : m_stopReading) {
        ::close(end);
        end = -1;
    }
}

void ServiceProcess::hold()
{
    if (isRunning() && ::kill(pid_t(m_process->processId()), SIGSTOP) == 0)
        m_held = true;
}

void ServiceProcess::resume()
{
    if (m_held && isRunning())
        ::kill(pid_t(m_process->processId()), SIGCONT);
    m_held = false;
}

bool ServiceProcess::awaitUploads(const std::function<bool()>& done, const QString& what, double timeoutSeconds) const
{
    FolderWatch watch;
    if (!watch.error().isEmpty()) {
        ADD_FAILURE() << "waiting for " << qPrintable(what) << ": the service's folders cannot be watched ("
                      << qPrintable(watch.error()) << ")";
        return done();
    }
    // The data folder too, for the uploads folder made after the wait began, and the database's log, which a movie
    // attached to its cine changes.
    watch.watch(m_dataDir, true);
    const QString uploads = m_dataDir + QStringLiteral("/uploads");
    const pid_t pid = isRunning() ? pid_t(m_process->processId()) : 0;
    MovieWorkProgress last = pid ? movieWorkProgress(pid) : MovieWorkProgress();
    QElapsedTimer sinceMoved;
    sinceMoved.start();
    for (;;) {
        // Watched before each look, so that a file made in between wakes the wait.
        watch.watch(uploads);
        if (done())
            return true;
        if (pid) {
            const MovieWorkProgress now = movieWorkProgress(pid);
            if (now != last)
                sinceMoved.restart();
            last = now;
        }
        const qint64 left = qint64(timeoutSeconds * 1000) - sinceMoved.elapsed();
        if (left <= 0 || !isRunning()) {
            if (done())
                return true;
            ADD_FAILURE() << "waited for " << qPrintable(what) << ", and the service's movie work "
                          << (isRunning() ? QStringLiteral("did not move for %1 s").arg(timeoutSeconds)
                                          : QStringLiteral("ended with the service")).toStdString()
                          << "; the service's log:\n" << qPrintable(log().right(4000));
            return false;
        }
        // Woken each second to see whether the movie work moved.
        watch.wait(std::min<qint64>(left, 1000));
    }
}

bool awaitFolder(const QString& folder, const std::function<bool()>& done, const QString& what, double timeoutSeconds)
{
    FolderWatch watch;
    if (!watch.error().isEmpty()) {
        ADD_FAILURE() << "waiting for " << qPrintable(what) << ": " << qPrintable(folder) << " cannot be watched ("
                      << qPrintable(watch.error()) << ")";
        return done();
    }
    watch.watch(folder);
    QElapsedTimer sinceChanged;
    sinceChanged.start();
    while (!done()) {
        const qint64 left = qint64(timeoutSeconds * 1000) - sinceChanged.elapsed();
        if (left <= 0) {
            if (done())
                return true;
            ADD_FAILURE() << "waited for " << qPrintable(what) << ", and nothing changed in " << qPrintable(folder)
                          << " for " << timeoutSeconds << " s";
            return false;
        }
        if (watch.wait(left))
            sinceChanged.restart();
    }
    return true;
}

bool ServiceProcess::hasUpload(const QString& name) const
{
    return QFileInfo::exists(m_dataDir + QStringLiteral("/uploads/") + name);
}

bool ServiceProcess::cineHolds(const QString& token, const QString& cineId, const QString& movie) const
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(int(waitLimitSeconds), 0);
    const httplib::Params fields{{"kmr_token", token.toStdString()}, {"kelmora_id", cineId.toStdString()}};
    const auto shown = client.Post("/show.json", fields);
    if (!shown || shown->status != 200)
        return false;
    const QJsonObject cine = QJsonDocument::fromJson(QByteArray::fromStdString(shown->body)).object().value("kelmora").toObject();
    return cine.value("path").toString().section(QLatin1Char('/'), -1) == movie;
}

bool ServiceProcess::isAsleep() const
{
    if (!isRunning())
        return false;
    const QString tasks = QStringLiteral("/proc/%1/task/").arg(m_process->processId());
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return !threads.isEmpty() && std::all_of(threads.begin(), threads.end(), [&](const QString& thread) {
        // "S": asleep until something wakes it. A thread gone meanwhile sleeps for good.
        const QList<QByteArray> fields = statFields(tasks + thread + QStringLiteral("/stat"));
        return fields.isEmpty() || fields[0] == "S";
    });
}

bool ServiceProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString ServiceProcess::log() const
{
    if (!m_output)
        return {};
    std::lock_guard lock(m_output->mutex);
    return QString::fromUtf8(m_output->bytes);
}
