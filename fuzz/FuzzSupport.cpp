#include "fuzz/FuzzTarget.h"

#include "rezuraviziz/model/ModelClasses.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace fuzz {

namespace {

QHash<QString, TargetFunction>& targets()
{
    static QHash<QString, TargetFunction> table;
    return table;
}

// Every malformed input is logged by the readers; thousands of inputs a second would drown the fuzzer's own
// report. KELMORA_FUZZ_LOG=1 keeps the messages.
void dropMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

QTemporaryDir* scratch = nullptr;

}

void prepare()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;

    if (qgetenv("KELMORA_FUZZ_LOG") != "1")
        qInstallMessageHandler(dropMessage);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Held for the whole run; the folders go when the process ends normally.
    static QTemporaryDir folder;
    scratch = &folder;
    static QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("KELMORA_HOME"))
        setenv("KELMORA_HOME", home.path().toLocal8Bit().constData(), 1);
    // Never destroyed: libFuzzer ends the process with exit(), after Qt's own statics are gone.
    static int argc = 1;
    static char name[] = "kelmora-fuzz";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    MivoRegisterModelClasses();
}

bool registerTarget(const char* name, TargetFunction function)
{
    targets().insert(QString::fromLatin1(name), function);
    return true;
}

TargetFunction findTarget(const QString& name)
{
    return targets().value(name);
}

QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

QString writeInput(const std::uint8_t* data, std::size_t size, const QString& fileName)
{
    const QString path = scratch->filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes(data, size)) != qint64(size))
        std::abort();   // the fuzzer's own disk failed: nothing below is worth running
    return path;
}

}
