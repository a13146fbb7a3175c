/*
 * Archivable classes write and read their fields by key through an encoder and decoder, and
 * registering them by class name lets unarchiving rebuild the right subclass behind a base
 * pointer. The tests push objects through archivedData and unarchiveData, and also feed in
 * hand-built CBOR to pin down how unknown keys, missing keys, wrongly typed values and
 * unregistered classes are handled. They then cover readArchiveFile on files that are broken,
 * missing, unopenable or surrounded by leftover temporary files, and writeFileAtomically under a
 * size limit and under kills of a child process. The last group holds ArchiveWriter inside a write
 * through its testing hooks, to check how saves merge, how remove interacts with a write in
 * progress and what waitForWrites guarantees. The fixture registers the classes before each test
 * and clears both hooks after it.
 */
#include "platform/base/ArchiveWriter.h"
#include "platform/base/BackgroundTasks.h"
#include "platform/base/KeyedArchive.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "tests/support/AppTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>

namespace {

// Two keyed fields with non-empty defaults, so a test can tell a decoded value from one that
// decoding left untouched.
class Shape : public base::Archivable {
public:
    QString archiveClassName() const override { return QStringLiteral("Shape"); }
    void encodeWithCoder(base::ArchiveEncoder& coder) const override
    {
        coder.encode(QStringLiteral("name"), name);
        coder.encode(QStringLiteral("sides"), sides);
    }
    // Each decode key must match its encode key. As the unknown-keys test shows, a key that is
    // absent or holds the wrong type leaves the member at its current value.
    void initWithCoder(const base::ArchiveDecoder& coder) override
    {
        coder.decode(QStringLiteral("name"), name);
        coder.decode(QStringLiteral("sides"), sides);
    }
    QString name = QStringLiteral("default");
    int sides = 3;
};

// Calls the Shape methods first, so the base keys and "radius" end up in one map. The distinct
// class name is what lets unarchiving rebuild a Circle rather than a Shape.
class Circle : public Shape {
public:
    QString archiveClassName() const override { return QStringLiteral("Circle"); }
    void encodeWithCoder(base::ArchiveEncoder& coder) const override
    {
        Shape::encodeWithCoder(coder);
        coder.encode(QStringLiteral("radius"), radius);
    }
    void initWithCoder(const base::ArchiveDecoder& coder) override
    {
        Shape::initWithCoder(coder);
        coder.decode(QStringLiteral("radius"), radius);
    }
    double radius = 1.0;
};

// Covers every value type the coder is asked for here, plus one nested object and a list of
// objects, all stored under their own keys.
class Drawing : public base::Archivable {
public:
    QString archiveClassName() const override { return QStringLiteral("Drawing"); }
    void encodeWithCoder(base::ArchiveEncoder& coder) const override
    {
        coder.encode(QStringLiteral("title"), title);
        coder.encode(QStringLiteral("note"), note);
        coder.encode(QStringLiteral("id"), id);
        coder.encode(QStringLiteral("visible"), visible);
        coder.encode(QStringLiteral("created"), created);
        coder.encode(QStringLiteral("thumbnail"), thumbnail);
        coder.encode(QStringLiteral("tags"), tags);
        coder.encode(QStringLiteral("seen"), seen);
        coder.encodeObject(QStringLiteral("main"), main);
        coder.encodeObjects(QStringLiteral("shapes"), shapes);
    }
    void initWithCoder(const base::ArchiveDecoder& coder) override
    {
        coder.decode(QStringLiteral("title"), title);
        coder.decode(QStringLiteral("note"), note);
        coder.decode(QStringLiteral("id"), id);
        coder.decode(QStringLiteral("visible"), visible);
        coder.decode(QStringLiteral("created"), created);
        coder.decode(QStringLiteral("thumbnail"), thumbnail);
        coder.decode(QStringLiteral("tags"), tags);
        coder.decode(QStringLiteral("seen"), seen);
        // Both calls ask for the base type, yet the round-trip test gets a Circle back, so the
        // concrete class comes from the archive and not from the template argument.
        main = coder.decodeObject<Shape>(QStringLiteral("main"));
        shapes = coder.decodeObjects<Shape>(QStringLiteral("shapes"));
    }
    QString title = QStringLiteral("untitled");
    // A non-null default, so the round trip can show that a null QString is stored and comes back
    // null instead of keeping this value.
    QString note = QStringLiteral("not nil");
    qint64 id = 0;
    bool visible = false;
    QDateTime created;
    QByteArray thumbnail;
    QStringList tags;
    QSet<QString> seen;
    std::shared_ptr<Shape> main;
    std::vector<std::shared_ptr<Shape>> shapes;
};

// The registered names match archiveClassName(). The hand-built archive below stores the same
// names under "$class", which is how a stored map is tied back to a class.
void registerClasses()
{
    base::ArchiveClassRegistry::registerClass<Shape>(QStringLiteral("Shape"));
    base::ArchiveClassRegistry::registerClass<Circle>(QStringLiteral("Circle"));
    base::ArchiveClassRegistry::registerClass<Drawing>(QStringLiteral("Drawing"));
}

// The write hooks capture the locals of a test by reference, so TearDown resets them before the
// next test can trigger a stale one.
class KeyedArchiveTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        registerClasses();
    }
    void TearDown() override
    {
        base::ArchiveWriter::setWriteHookForTesting({});
        base::ArchiveWriter::setWrittenHookForTesting({});
        AppTest::TearDown();
    }
};

}

TEST_F(KeyedArchiveTest, RoundTripsNestedPolymorphicObjects)
{
    Drawing drawing;
    // A non-ASCII title, to check that text survives the encoding unchanged.
    drawing.title = QString::fromUtf8("Caf\u00e9 \U0001F600");
    drawing.note = QString();
    drawing.id = 9007199254740993LL;   // above 2^53: must not pass through a double
    drawing.visible = true;
    drawing.created = QDateTime(QDate(2013, 5, 17), QTime(8, 30, 15, 250), Qt::UTC);
    // The explicit length keeps the leading zero byte, where a plain C string would end.
    drawing.thumbnail = QByteArray("\x00\x01\xff", 3);
    drawing.tags = {"sea", "sky"};
    drawing.seen = {"1", "2", "3"};
    auto circle = std::make_shared<Circle>();
    circle->name = "round";
    circle->radius = 2.5;
    drawing.main = circle;
    // The same circle object appears both as main and inside the list. The checks compare only
    // types and values, not whether the restored pointers are shared.
    drawing.shapes = {std::make_shared<Shape>(), circle};

    // The object is stored under the root key given to archivedData, and the same key must be
    // passed to unarchiveData to find it.
    auto restored = std::dynamic_pointer_cast<Drawing>(
        base::unarchiveData(base::archivedData(QStringLiteral("RootObject"), drawing), QStringLiteral("RootObject")));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->title, drawing.title);
    EXPECT_TRUE(restored->note.isNull());
    EXPECT_EQ(restored->id, drawing.id);
    EXPECT_TRUE(restored->visible);
    EXPECT_EQ(restored->created, drawing.created);
    EXPECT_EQ(restored->thumbnail, drawing.thumbnail);
    EXPECT_EQ(restored->tags, drawing.tags);
    EXPECT_EQ(restored->seen, drawing.seen);
    auto mainCircle = std::dynamic_pointer_cast<Circle>(restored->main);
    ASSERT_TRUE(mainCircle);
    EXPECT_EQ(mainCircle->radius, 2.5);
    ASSERT_EQ(restored->shapes.size(), 2u);
    EXPECT_EQ(restored->shapes[0]->archiveClassName(), "Shape");
    EXPECT_EQ(restored->shapes[1]->archiveClassName(), "Circle");
}

TEST_F(KeyedArchiveTest, UnknownKeysAreIgnoredAndMissingKeysKeepDefaults)
{
    // Builds the stored form by hand: each object is a CBOR map with its class under "$class" and
    // its fields under their keys, and the top-level map holds the root object.
    QCborMap shape;
    shape.insert(QStringLiteral("$class"), QStringLiteral("Shape"));
    shape.insert(QStringLiteral("sides"), 7);
    shape.insert(QStringLiteral("colour"), QStringLiteral("red"));   // a key this version does not know
    QCborMap drawing;
    drawing.insert(QStringLiteral("$class"), QStringLiteral("Drawing"));
    drawing.insert(QStringLiteral("main"), shape);
    drawing.insert(QStringLiteral("visible"), QStringLiteral("yes"));   // wrong type keeps the default
    // The second list entry names a class nobody registered. The expected size of 1 shows that it
    // is dropped from the list rather than kept as a null entry.
    drawing.insert(QStringLiteral("shapes"), QCborArray{shape, QCborMap{{QStringLiteral("$class"), QStringLiteral("Gone")}}});
    QCborMap root;
    root.insert(QStringLiteral("RootObject"), drawing);

    auto restored = std::dynamic_pointer_cast<Drawing>(
        base::unarchiveData(QCborValue(root).toCbor(), QStringLiteral("RootObject")));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->title, "untitled");
    EXPECT_EQ(restored->note, "not nil");
    EXPECT_FALSE(restored->visible);
    ASSERT_TRUE(restored->main);
    EXPECT_EQ(restored->main->sides, 7);
    EXPECT_EQ(restored->main->name, "default");
    EXPECT_EQ(restored->shapes.size(), 1u);
}

// Bytes that do not parse give Unreadable, and the file is renamed out of the way rather than
// deleted, so its contents stay available at movedAsidePath.
TEST_F(KeyedArchiveTest, UnreadableArchiveIsMovedAsideAndReported)
{
    const QString path = base::libraryPath() + "/Broken";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not CBOR at all \xff\xfe");
    file.close();

    const base::ArchiveReadResult result = base::readArchiveFile(path, QStringLiteral("RootObject"));
    EXPECT_EQ(result.status, base::ArchiveReadStatus::Unreadable);
    EXPECT_FALSE(result.object);
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_FALSE(result.movedAsidePath.isEmpty());
    EXPECT_TRUE(QFile::exists(result.movedAsidePath));

    // Once the broken file has been set aside, nothing is left at the path, so the next read
    // reports Missing rather than Unreadable.
    EXPECT_EQ(base::readArchiveFile(path, QStringLiteral("RootObject")).status, base::ArchiveReadStatus::Missing);

    // Another unreadable file replaces the copy set aside before: only the latest is kept.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("broken again");
    file.close();
    const base::ArchiveReadResult again = base::readArchiveFile(path, QStringLiteral("RootObject"));
    EXPECT_EQ(again.status, base::ArchiveReadStatus::Unreadable);
    // The set-aside copy is named after the original plus ".unreadable-" and a suffix, and only
    // one such copy may exist for each archive.
    const QStringList aside = QDir(base::libraryPath()).entryList({"Broken.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(base::libraryPath() + "/" + aside.front(), again.movedAsidePath);
    QFile kept(again.movedAsidePath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "broken again");
}

// Reading removes only leftovers named after this archive with ".tmp-" and exactly six characters
// after it. "a1B2c3" and "zzzzzz" go, while "long123" has seven characters and stays, as do
// ".backup" and another archive's temporary file.
TEST_F(KeyedArchiveTest, ReadingAnArchiveClearsWhatKilledWritesLeftBehind)
{
    const QString library = base::libraryPath();
    Shape shape;
    ASSERT_TRUE(base::writeFileAtomically(library + "/Kept", base::archivedData("RootObject", shape)));
    for (const char* name : {"Kept.tmp-a1B2c3", "Kept.tmp-zzzzzz", "Kept.tmp-long123", "Kept.backup", "Other.tmp-a1B2c3"}) {
        QFile file(library + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(base::readArchiveFile(library + "/Kept", "RootObject").status, base::ArchiveReadStatus::Ok);
    QStringList left = QDir(library).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, QStringList({"Kept", "Kept.backup", "Kept.tmp-long123", "Other.tmp-a1B2c3"}));
}

// A file that cannot be opened for lack of descriptors is not treated as corrupt: it stays in
// place, nothing is set aside, and a later read succeeds.
TEST_F(KeyedArchiveTest, AnArchiveThatCannotBeOpenedNowIsLeftWhereItIs)
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizers' own checks need file descriptors, and this test takes every one";
#endif
#endif
    const QString path = base::libraryPath() + "/Whole";
    Shape shape;
    ASSERT_TRUE(base::writeFileAtomically(path, base::archivedData("RootObject", shape)));

    base::ArchiveReadResult result;
    // The read runs while the process has no file descriptor free.
    runWithoutFreeDescriptors([&] { result = base::readArchiveFile(path, QStringLiteral("RootObject")); });

    EXPECT_EQ(result.status, base::ArchiveReadStatus::NotRead);
    EXPECT_TRUE(result.movedAsidePath.isEmpty());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(QDir(base::libraryPath()).entryList({"Whole.unreadable-*"}, QDir::Files).isEmpty());
    const base::ArchiveReadResult later = base::readArchiveFile(path, QStringLiteral("RootObject"));
    EXPECT_EQ(later.status, base::ArchiveReadStatus::Ok);
    EXPECT_TRUE(later.object);
}

// The test relies on the first read through standard() loading the defaults file, which clears
// that file's own ".tmp-" leftovers and leaves other archives' leftovers alone.
TEST_F(KeyedArchiveTest, UserDefaultsClearWhatKilledWritesLeftBehind)
{
    const QString library = base::libraryPath();
    for (const char* name : {"UserDefaults.cbor.tmp-a1B2c3", "UserDefaults.cbor.tmp-Zz09yy", "Other.tmp-a1B2c3"}) {
        QFile file(library + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    base::UserDefaults::standard().boolForKey(QStringLiteral("anything"), false);
    QStringList left = QDir(library).entryList(QDir::Files);
    left.sort();
    EXPECT_FALSE(left.contains("UserDefaults.cbor.tmp-a1B2c3"));
    EXPECT_FALSE(left.contains("UserDefaults.cbor.tmp-Zz09yy"));
    EXPECT_TRUE(left.contains("Other.tmp-a1B2c3"));
}

TEST_F(KeyedArchiveTest, AKillAtAnyPointOfASaveLosesOrMixesNothing)
{
    // A child saves one archive over and over and is killed: at once after a save, in the middle of a write
    // (while its temporary file exists, when this process gets to see it; on a single core after some more saves
    // instead), or as soon as it has read what it found. Each start reads the archive the
    // killed one left: it must be whole and at least as new as the last save the child said was done.
    const QString path = base::libraryPath() + "/Killed";
    // A fixed seed makes the sequence of kill modes the same on every run.
    std::mt19937 random(28);
    // Carried across rounds, so each start is checked against every save confirmed in all earlier
    // rounds.
    qint64 lastSaved = 0;
    constexpr int kills = 24;
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(KELMORA_ARCHIVE_KILL_CHILD), {path});
        ASSERT_TRUE(child.waitForStarted(60000));
        // Returns an empty line if the child writes nothing for a minute, so the prefix assertions
        // that follow fail instead of hanging.
        const auto nextLine = [&child] {
            while (!child.canReadLine())
                if (!child.waitForReadyRead(60000))
                    return QByteArray();
            return child.readLine().trimmed();
        };
        // The saves the child said were done, read as they come: unread, they would fill its pipe and stop it.
        const auto takeSaved = [&] {
            while (child.canReadLine()) {
                const QByteArray saved = child.readLine().trimmed();
                if (saved.startsWith("saved "))
                    lastSaved = saved.mid(6).toLongLong();
            }
        };
        const QByteArray start = nextLine();
        ASSERT_TRUE(start.startsWith("start ")) << start.toStdString();
        // The value the child reports at start comes from the archive it found, and it must never
        // fall behind a save the child reported as done.
        EXPECT_GE(start.mid(6).toLongLong(), lastSaved) << "a completed save was lost";

        // Mode 0 kills after one to three confirmed saves, mode 1 kills during a write, and mode 2
        // kills right after the start line.
        const int mode = int(random() % 3);
        if (mode == 0) {
            for (int saves = int(random() % 3) + 1; saves > 0; --saves) {
                const QByteArray saved = nextLine();
                ASSERT_TRUE(saved.startsWith("saved ")) << saved.toStdString();
                lastSaved = saved.mid(6).toLongLong();
            }
        } else if (mode == 1) {
            // The temporary file has a name only from just before its rename (until then it is an unnamed file), so
            // a look at the folder finds it only while the child runs beside this process: on a single core the
            // child is killed after some more saves instead. Its output is read meanwhile, or a full pipe stops it.
            const qint64 lastLook = start.mid(6).toLongLong() + 50;
            const QDir folder(base::libraryPath());
            const QDeadlineTimer deadline(120000);
            while (folder.entryList({"Killed.tmp-*"}, QDir::Files).isEmpty() && lastSaved < lastLook) {
                ASSERT_FALSE(deadline.hasExpired()) << "the child stopped saving after " << lastSaved;
                // A zero timeout only polls, so the loop keeps checking the folder and the
                // deadline.
                child.waitForReadyRead(0);
                takeSaved();
                ASSERT_EQ(child.state(), QProcess::Running) << "the child ended by itself";
            }
        }
        child.kill();
        ASSERT_TRUE(child.waitForFinished(60000));
        // Picks up "saved" lines the child wrote before it died, so lastSaved counts them for the
        // next round.
        takeSaved();
    }
    // The next start finds a whole archive and leaves no temporary file behind.
    QProcess last;
    last.start(QStringLiteral(KELMORA_ARCHIVE_KILL_CHILD), {path});
    ASSERT_TRUE(last.waitForStarted(60000));
    while (!last.canReadLine())
        ASSERT_TRUE(last.waitForReadyRead(60000));
    const QByteArray start = last.readLine().trimmed();
    last.kill();
    last.waitForFinished(60000);
    ASSERT_TRUE(start.startsWith("start ")) << start.toStdString();
    // The floor of 1 requires at least one save to have reached the file, even in a run where no
    // round confirmed any.
    EXPECT_GE(start.mid(6).toLongLong(), std::max<qint64>(lastSaved, 1));
    // One temporary file may remain, left by this last child, which is killed while it may already
    // be writing.
    EXPECT_LE(QDir(base::libraryPath()).entryList({"Killed.tmp-*"}, QDir::Files).size(), 1);
}

TEST_F(KeyedArchiveTest, SavesDuringAWriteMergeIntoOneMoreWrite)
{
    const QString path = base::libraryPath() + "/Merged";
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int writes = 0;
    // Runs once for each write and blocks there until released, which keeps the writer inside its
    // first write while later saves arrive.
    base::ArchiveWriter::setWriteHookForTesting([&](const QString&) {
        std::unique_lock lock(mutex);
        ++writes;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });

    int completions = 0;
    base::ArchiveWriter::save(path, "one", [&](bool ok) { completions += ok; });
    {
        std::unique_lock lock(mutex);
        // Waiting for the first write to begin ensures the next three saves find a write in
        // progress. Without this wait they could merge with "one" instead.
        changed.wait(lock, [&] { return writes == 1; });
    }
    for (const char* data : {"two", "three", "four"})
        base::ArchiveWriter::save(path, data, [&](bool ok) { completions += ok; });
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    base::ArchiveWriter::waitForWrites();
    ASSERT_TRUE(runUntil([&] { return completions == 4; }));

    // The three saves made during the first write merge into a single second write that stores
    // only the latest data, yet each of the four saves still gets a successful completion.
    EXPECT_EQ(writes, 2);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "four");
}

TEST_F(KeyedArchiveTest, RemoveIsNotUndoneByAWriteInProgress)
{
    const QString path = base::libraryPath() + "/Removed";
    std::mutex mutex;
    std::condition_variable changed;
    bool writing = false, released = false;
    base::ArchiveWriter::setWriteHookForTesting([&](const QString&) {
        std::unique_lock lock(mutex);
        writing = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });

    // Starts as true, so the check below passes only if the completion actually ran and reported
    // failure.
    bool result = true;
    base::ArchiveWriter::save(path, "old", [&](bool ok) { result = ok; });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return writing; });
    }
    base::ArchiveWriter::remove(path);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    base::ArchiveWriter::waitForWrites();
    // The completion is delivered through the event loop, so events are processed before the
    // result is checked.
    processEvents();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(result);

    // A save after the remove must still create the file: the remove blocks only the write that
    // was already in progress.
    base::ArchiveWriter::save(path, "new");
    base::ArchiveWriter::waitForWrites();
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(KeyedArchiveTest, WhoeverWaitedForTheWritesFindsTheirBackgroundTasksEnded)
{
    // Looked at from the writing thread the moment the writes stop counting as running, which is as early as any
    // caller of waitForWrites() can look: the task of the write must have ended by then.
    const int tasksBefore = base::BackgroundTasks::activeCount();
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<int> tasksSeen;
    // Runs on the writing thread after the write. It calls waitForWrites() itself, so that call
    // must return there once the write no longer counts as running.
    base::ArchiveWriter::setWrittenHookForTesting([&](const QString&) {
        base::ArchiveWriter::waitForWrites();
        const int tasks = base::BackgroundTasks::activeCount();
        std::lock_guard lock(mutex);
        tasksSeen = tasks;
        changed.notify_all();
    });
    base::ArchiveWriter::save(base::libraryPath() + "/Ended", "data");
    std::unique_lock lock(mutex);
    // A time limit, so a hook that never runs fails the test instead of hanging it.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return tasksSeen.has_value(); }));
    EXPECT_EQ(*tasksSeen, tasksBefore) << "the write's background task was still live";
}

TEST_F(KeyedArchiveTest, FailedAtomicWriteLeavesTheOldFileIntact)
{
    const QString path = base::libraryPath() + "/Intact";
    ASSERT_TRUE(base::writeFileAtomically(path, "old contents"));

    // A file-size limit makes the write of the new contents fail half-way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    // A limit of 1024 bytes against 64 KiB of data makes the write fail partway through. The old
    // limit is restored right after the call.
    limited.rlim_cur = 1024;
    setrlimit(RLIMIT_FSIZE, &limited);
    QString error;
    const bool ok = base::writeFileAtomically(path, QByteArray(64 * 1024, 'x'), &error);
    setrlimit(RLIMIT_FSIZE, &previous);

    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "old contents");
    // Only the original file is left, so the failed write cleaned up its temporary file.
    EXPECT_EQ(QDir(base::libraryPath()).entryList(QDir::Files).size(), 1);   // no temporary file left behind
}
