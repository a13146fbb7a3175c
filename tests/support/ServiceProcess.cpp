#include "tests/support/ServiceProcess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <csignal>

#include <sys/types.h>

#ifndef KELMORA_SERVICE_PROGRAM
#define KELMORA_SERVICE_PROGRAM ""
#endif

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
    m_output.clear();
    m_baseUrl.clear();
    m_port = 0;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral("--data"), m_dataDir, QStringLiteral("--port"), QStringLiteral("0")};
    if (m_options.testMode)
        arguments << QStringLiteral("--test-mode");
    if (m_options.seed)
        arguments << QStringLiteral("--seed");
    arguments << m_options.extraArguments;
    m_process->start(program(), arguments);
    if (!m_process->waitForStarted(int(timeoutSeconds * 1000)))
        return false;

    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:(\\d+))"));
    QDeadlineTimer deadline(qint64(timeoutSeconds * 1000));
    while (!deadline.hasExpired()) {
        const auto match = listening.match(QString::fromUtf8(log().toUtf8()));
        if (match.hasMatch()) {
            m_baseUrl = match.captured(1);
            m_port = match.captured(2).toInt();
            return true;
        }
        if (m_process->state() == QProcess::NotRunning)
            return false;
        m_process->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    return false;
}

void ServiceProcess::kill()
{
    if (!m_process)
        return;
    log();
    m_process->kill();
    m_process->waitForFinished(30000);
    log();
}

void ServiceProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        resume();
        m_process->terminate();
        if (!m_process->waitForFinished(30000)) {
            m_process->kill();
            m_process->waitForFinished(30000);
        }
    }
    log();
    m_process.reset();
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

bool ServiceProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString ServiceProcess::log() const
{
    if (m_process)
        m_output += m_process->readAll();
    return QString::fromUtf8(m_output);
}
