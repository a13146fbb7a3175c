#include "platform/services/AudioRoute.h"

#include "platform/services/AudioSession.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

namespace services {
namespace {

QString runPactl(const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (program.isEmpty())
        return {};
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(1000)) {
        process.kill();
        process.waitForFinished(200);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

}

QString audioRouteNameFromSinkList(const QString& sinkList, const QString& defaultSink)
{
    QString firstPort;
    QString currentName;
    QString chosenPort;
    bool first = true;
    for (const QString& raw : sinkList.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Sink #"))) {
            currentName.clear();
        } else if (line.startsWith(QLatin1String("Name:"))) {
            currentName = line.mid(5).trimmed();
        } else if (line.startsWith(QLatin1String("Active Port:"))) {
            const QString port = line.mid(12).trimmed();
            if (first) {
                firstPort = port;
                first = false;
            }
            if (!defaultSink.isEmpty() && currentName == defaultSink)
                chosenPort = port;
        }
    }
    const QString port = chosenPort.isEmpty() ? firstPort : chosenPort;
    return port.contains(QLatin1String("head"), Qt::CaseInsensitive) ? QStringLiteral("Headphones")
                                                                     : QStringLiteral("Speaker");
}

QString currentAudioRouteName()
{
    const QString sinks = runPactl({QStringLiteral("list"), QStringLiteral("sinks")});
    if (sinks.isEmpty())
        return QStringLiteral("Speaker");
    return audioRouteNameFromSinkList(sinks, runPactl({QStringLiteral("get-default-sink")}).trimmed());
}

int audioRouteChangeReason(const QString& oldRoute, const QString& newRoute)
{
    const bool wasHead = oldRoute.contains(QLatin1String("Head"));
    const bool isHead = newRoute.contains(QLatin1String("Head"));
    if (!wasHead && isHead)
        return 1;
    if (wasHead && !isHead)
        return 2;
    return 0;
}

AudioRouteWatcher::AudioRouteWatcher(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

AudioRouteWatcher::~AudioRouteWatcher()
{
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(500);
    }
}

bool AudioRouteWatcher::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (program.isEmpty() || m_process)
        return false;
    m_route = AudioSession::shared().currentRouteName();
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(200);
    connect(m_debounce, &QTimer::timeout, this, &AudioRouteWatcher::checkRoute);
    m_process = new QProcess(this);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &AudioRouteWatcher::eventsArrived);
    m_process->start(program, {QStringLiteral("subscribe")});
    return m_process->waitForStarted(1000);
}

void AudioRouteWatcher::eventsArrived()
{
    bool sinkChanged = false;
    while (m_process->canReadLine()) {
        const QString line = QString::fromUtf8(m_process->readLine());
        sinkChanged = sinkChanged || line.contains(QLatin1String(" sink ")) || line.contains(QLatin1String(" server "));
    }
    if (sinkChanged)
        m_debounce->start();
}

void AudioRouteWatcher::checkRoute()
{
    const QString route = currentAudioRouteName();
    const int reason = audioRouteChangeReason(m_route, route);
    m_route = route;
    AudioSession::shared().setCurrentRouteName(route);
    if (reason != 0 && m_handler)
        m_handler(reason);
}

}
