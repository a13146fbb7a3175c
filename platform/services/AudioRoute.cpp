#include "platform/services/AudioRoute.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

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

}
