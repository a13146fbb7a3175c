/*
 * Names the current audio output, "Headphones" or "Speaker", by asking pactl, and follows changes
 * to it. askAudioRouteName() starts a RouteQuestion that runs "pactl list sinks" and "pactl
 * get-default-sink" side by side; once both have ended, it reads the default sink's active port.
 * AudioRouteWatcher keeps "pactl subscribe" running and waits for sink or server events to settle
 * before asking again. It then stores the answer in AudioSession and calls its handler when
 * headphones come or go. Without pactl, the route is "Speaker".
 */
#include "platform/services/AudioRoute.h"

#include "platform/services/AudioSession.h"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace services {
namespace {

QString pactlProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("pactl"));
}

// The two `pactl` questions a route needs, asked side by side; owned by the context, so that a context that
// goes away takes the children with it.
class RouteQuestion final : public QObject {
public:
    RouteQuestion(QObject* context, const QString& program, std::function<void(const QString&)> done)
        : QObject(context)
        , m_done(std::move(done))
    {
        m_sinks = ask(program, {QStringLiteral("list"), QStringLiteral("sinks")});
        m_default = ask(program, {QStringLiteral("get-default-sink")});
    }

    ~RouteQuestion() override
    {
        // A question still open when its asker goes: the child is ended, and reaped at once.
        for (QProcess* process : {m_sinks, m_default}) {
            if (process && process->state() != QProcess::NotRunning) {
                process->disconnect(this);   // no answer is wanted any more
                process->kill();
                process->waitForFinished(500);
            }
        }
    }

private:
    QProcess* ask(const QString& program, const QStringList& arguments)
    {
        auto* process = new QProcess(this);
        // Standard input is the null device, so the child never waits for input.
        process->setStandardInputFile(QProcess::nullDevice());
        connect(process, &QProcess::finished, this, [this] { oneEnded(); });
        // A process that fails to start never emits finished, so that error counts as its end.
        // Other errors are followed by finished and so are not counted twice.
        connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                oneEnded();
        });
        process->start(program, arguments);
        return process;
    }

    static QString answerOf(QProcess* process)
    {
        // A failed or crashed question gives an empty answer. Empty sinks give "Speaker"; an empty
        // default means the first sink's port is used.
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
            return {};
        return QString::fromUtf8(process->readAllStandardOutput());
    }

    void oneEnded()
    {
        if (++m_ended < 2)
            return;
        const QString sinks = answerOf(m_sinks);
        const QString route = sinks.isEmpty() ? QStringLiteral("Speaker")
                                              : audioRouteNameFromSinkList(sinks, answerOf(m_default).trimmed());
        // done is moved out and deletion is only scheduled before the call, so the callback runs
        // once and the event loop frees this object afterwards.
        auto done = std::move(m_done);
        deleteLater();
        done(route);
    }

    std::function<void(const QString&)> m_done;
    QProcess* m_sinks = nullptr;
    QProcess* m_default = nullptr;
    int m_ended = 0;
};

}

void askAudioRouteName(QObject* context, std::function<void(const QString& route)> done)
{
    const QString program = pactlProgram();
    if (program.isEmpty()) {
        // Queued, so done runs after this returns, and does not run at all if context is destroyed
        // first.
        QMetaObject::invokeMethod(context, [done = std::move(done)] { done(QStringLiteral("Speaker")); },
                                  Qt::QueuedConnection);
        return;
    }
    // Owned by context; it deletes itself after answering.
    new RouteQuestion(context, program, std::move(done));
}

void refreshAudioSessionRoute(QObject* context)
{
    askAudioRouteName(context, [](const QString& route) { AudioSession::shared().setCurrentRouteName(route); });
}
QString audioRouteNameFromSinkList(const QString& sinkList, const QString& defaultSink)
{
    QString firstPort;
    QString currentName;
    QString chosenPort;
    bool first = true;
    // Each "Sink #" line starts a new sink. The active port of the sink named defaultSink is
    // chosen, or else the first active port listed. A port such as "analog-output-headphones"
    // contains "head" and gives "Headphones".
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

int audioRouteChangeReason(const QString& oldRoute, const QString& newRoute)
{
    // The check is for a case-sensitive "Head", which matches the name "Headphones". The result is
    // 1 when the route moves onto headphones, 2 when it leaves them, and 0 when neither happens.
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
    m_debounce.cancel();
    if (m_process) {
        // Killed, the child ends at once; reaping it here leaves no zombie behind.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(500);
    }
}

bool AudioRouteWatcher::start()
{
    const QString program = pactlProgram();
    // Refuses when pactl is missing or when the subscription is already running.
    if (program.isEmpty() || m_process)
        return false;
    m_process = new QProcess(this);
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::readyReadStandardOutput, this, &AudioRouteWatcher::eventsArrived);
    m_process->start(program, {QStringLiteral("subscribe")});
    return true;
}

void AudioRouteWatcher::eventsArrived()
{
    bool sinkChanged = false;
    // Only whole lines are read; a partial line waits in the buffer for the next signal.
    while (m_process->canReadLine()) {
        const QString line = QString::fromUtf8(m_process->readLine());
        sinkChanged = sinkChanged || line.contains(QLatin1String(" sink ")) || line.contains(QLatin1String(" server "));
    }
    if (!sinkChanged)
        return;
    // A burst of events (a plug brings several) is asked about once, when it has settled.
    m_debounce.cancel();
    // The QPointer keeps a timer that outlives the watcher from calling into it.
    m_debounce = base::after(0.2, [self = QPointer<AudioRouteWatcher>(this)] {
        if (self)
            self->checkRoute();
    });
}

void AudioRouteWatcher::checkRoute()
{
    // Each check numbers its question, so an answer to an older question that arrives late is
    // ignored.
    const unsigned question = ++m_question;
    askAudioRouteName(this, [this, question](const QString& route) {
        if (question == m_question)
            routeAnswered(route);
    });
}

void AudioRouteWatcher::routeAnswered(const QString& route)
{
    // The reason compares the new route with the one stored before, so it must be computed before
    // the new route is stored.
    const int reason = audioRouteChangeReason(AudioSession::shared().currentRouteName(), route);
    AudioSession::shared().setCurrentRouteName(route);
    if (reason != 0 && m_handler)
        m_handler(reason);
}

}
