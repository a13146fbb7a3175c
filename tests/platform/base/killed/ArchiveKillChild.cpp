// Saves one archive over and over until it is killed, as the app saves its root objects. It starts as the app
// does, by reading the archive that is there, and says what it found: "start <generation>" for a complete
// archive, "unreadable" or "mixed" for one that is not. After each completed save it says "saved <generation>".

#include "platform/base/ArchiveWriter.h"
#include "platform/base/KeyedArchive.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// A generation number and a payload made from it, so that parts of two saves in one file show.
class Payload : public base::Archivable {
public:
    QString archiveClassName() const override { return QStringLiteral("Payload"); }
    void encodeWithCoder(base::ArchiveEncoder& coder) const override
    {
        coder.encode(QStringLiteral("generation"), generation);
        coder.encode(QStringLiteral("blob"), blob);
        coder.encode(QStringLiteral("tail"), generation);
    }
    void initWithCoder(const base::ArchiveDecoder& coder) override
    {
        coder.decode(QStringLiteral("generation"), generation);
        coder.decode(QStringLiteral("blob"), blob);
        coder.decode(QStringLiteral("tail"), tail);
    }

    static QByteArray blobFor(qint64 generation) { return QByteArray(256 * 1024, char('a' + generation % 26)); }
    bool isWhole() const { return generation > 0 && tail == generation && blob == blobFor(generation); }

    qint64 generation = 0;
    qint64 tail = 0;
    QByteArray blob;
};

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    base::ArchiveClassRegistry::registerClass<Payload>(QStringLiteral("Payload"));

    const base::ArchiveReadResult found = base::readArchiveFile(path, QStringLiteral("RootObject"));
    qint64 generation = 0;
    if (found.status == base::ArchiveReadStatus::Unreadable) {
        std::puts("unreadable");
        return 1;
    }
    if (found.status == base::ArchiveReadStatus::Ok) {
        const auto payload = std::dynamic_pointer_cast<Payload>(found.object);
        if (!payload || !payload->isWhole()) {
            std::puts("mixed");
            return 1;
        }
        generation = payload->generation;
    }
    std::printf("start %lld\n", static_cast<long long>(generation));
    std::fflush(stdout);

    for (;;) {
        Payload payload;
        payload.generation = ++generation;
        payload.tail = generation;
        payload.blob = Payload::blobFor(generation);
        base::ArchiveWriter::save(path, base::archivedData(QStringLiteral("RootObject"), payload));
        base::ArchiveWriter::waitForWrites();
        std::printf("saved %lld\n", static_cast<long long>(generation));
        std::fflush(stdout);
    }
}
