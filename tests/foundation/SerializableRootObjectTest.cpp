/*
 * Tests root objects that save themselves to a named file in the library directory and are loaded
 * back by that name. A save archives the object on the main thread, hands the bytes to
 * ArchiveWriter under a background task, and reports the result through didFinishSaving. WriteGate
 * hooks ArchiveWriter so a test can hold a write in progress while it calls save or destroy. The
 * tests cover merging saves made during a write, saves requested from another thread, destruction
 * during a write, failed writes, and files that are corrupt or cannot be read at launch.
 */
#include "platform/base/ArchiveWriter.h"
#include "platform/base/BackgroundTasks.h"
#include "platform/base/Dispatch.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/foundation/SerializableRootObject.h"
#include "tests/support/AppTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A root object with one property read through count(), so the getter can record which thread
// archiving runs on. Each save outcome is recorded in order.
class Drafts : public SerializableRootObject {
public:
    using SerializableRootObject::SerializableRootObject;
    QString archiveClassName() const override { return QStringLiteral("Drafts"); }

    int count() const
    {
        // Latches to false the first time count() runs off the main thread; a test resets it to
        // true before saving. The test's own count() calls run on the main thread and leave it
        // unchanged.
        archivedOnMainThread = archivedOnMainThread && base::isMainThread();
        return m_count;
    }
    void setCount(int count) { m_count = count; }

    std::vector<bool> outcomes;
    // Static and atomic because it is written on whatever thread archives and read by the test
    // thread.
    static inline std::atomic<bool> archivedOnMainThread = true;

protected:
    const PropertyTable& objectPropertiesToSerialize() const override
    {
        static const PropertyTable table = {property("count", &Drafts::count, &Drafts::setCount)};
        return table;
    }
    // Appending every outcome lets a test count save cycles and see which of them failed.
    void didFinishSaving(bool ok) override { outcomes.push_back(ok); }

private:
    int m_count = 0;
};

// Holds every archive write until released, counting them.
class WriteGate {
public:
    // The hook runs on the writer's side before each write. It counts the write, wakes
    // waitForWrites, then blocks until open() is called. The gate never closes again, so writes
    // after open() pass straight through.
    WriteGate()
    {
        base::ArchiveWriter::setWriteHookForTesting([this](const QString&) {
            std::unique_lock lock(m_mutex);
            ++m_writes;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        });
    }
    // Opens the gate first so blocked writes can finish. Waiting for all writes before clearing
    // the hook keeps a running write from calling into a destroyed gate.
    ~WriteGate()
    {
        open();
        base::ArchiveWriter::waitForWrites();
        base::ArchiveWriter::setWriteHookForTesting({});
    }
    // Blocks the test thread until at least count writes have reached the hook.
    void waitForWrites(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_writes >= count; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int writes()
    {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_writes = 0;
    bool m_open = false;
};

// Registers Drafts before each test so loadStateFromSaveFileName can rebuild it by its class name.
class RootObjectTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        base::ArchiveClassRegistry::registerClass<Drafts>(QStringLiteral("Drafts"));
    }

    // Yields null when no file of that name exists or when the decoded object is not a Drafts.
    static std::shared_ptr<Drafts> loadDrafts()
    {
        return std::dynamic_pointer_cast<Drafts>(SerializableRootObject::loadStateFromSaveFileName("drafts"));
    }

    // Runs the main-thread events until the object's save cycle is over.
    static bool settle(const Drafts& drafts)
    {
        // The comma expression waits for the writer only after the save cycle ends and still
        // yields true. The result is therefore runUntil's alone.
        return runUntil([&] { return !drafts.isSaving(); }) && (base::ArchiveWriter::waitForWrites(), true);
    }
};

}

// A first save reports one success and releases its background task. Loading by name then restores
// the id and count and sets saveFileName.
TEST_F(RootObjectTest, SavedObjectsComeBackFromTheLibrary)
{
    auto drafts = std::make_shared<Drafts>(QStringLiteral("drafts"));
    drafts->setObjectId(QStringLiteral("7"));
    drafts->setCount(5);
    EXPECT_EQ(drafts->saveFullFilePath(), MivoGetLibraryDirectory() + "/drafts");
    EXPECT_FALSE(loadDrafts());

    drafts->save();
    // isSaving is already true right after a save called on the main thread.
    EXPECT_TRUE(drafts->isSaving());
    ASSERT_TRUE(settle(*drafts));
    EXPECT_EQ(drafts->outcomes, std::vector<bool>({true}));
    EXPECT_EQ(drafts->savingBackgroundTask(), base::BackgroundTasks::invalidTask);
    EXPECT_EQ(base::BackgroundTasks::activeCount(), 0);

    const auto loaded = loadDrafts();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->count(), 5);
    EXPECT_EQ(loaded->objectId(), "7");
    EXPECT_EQ(loaded->saveFileName(), "drafts");
}

// While the first write is held, three more saves only mark the object as needing a save. Once the
// gate opens they give exactly one more write, holding the last count (3), and a second outcome.
TEST_F(RootObjectTest, SavesDuringAWriteMergeIntoOneMore)
{
    auto drafts = std::make_shared<Drafts>(QStringLiteral("drafts"));
    {
        WriteGate gate;
        drafts->save();
        gate.waitForWrites(1);
        // The background task stays held while the write is blocked.
        const int task = drafts->savingBackgroundTask();
        EXPECT_NE(task, base::BackgroundTasks::invalidTask);
        for (int count = 1; count <= 3; ++count) {
            drafts->setCount(count);
            drafts->save();
        }
        EXPECT_TRUE(drafts->needsSaving());
        gate.open();
        ASSERT_TRUE(runUntil([&] { return drafts->outcomes.size() == 2 && !drafts->isSaving(); }));
        base::ArchiveWriter::waitForWrites();
        EXPECT_EQ(gate.writes(), 2);
    }
    EXPECT_FALSE(drafts->needsSaving());
    EXPECT_EQ(drafts->savingBackgroundTask(), base::BackgroundTasks::invalidTask);
    EXPECT_EQ(loadDrafts()->count(), 3);
}

// A save called off the main thread does nothing at once. The archive is made later on the main
// thread, which count()'s latch confirms.
TEST_F(RootObjectTest, SaveFromAnotherThreadArchivesOnTheMainThread)
{
    auto drafts = std::make_shared<Drafts>(QStringLiteral("drafts"));
    drafts->setCount(4);
    Drafts::archivedOnMainThread = true;
    std::thread([drafts] { drafts->save(); }).join();
    EXPECT_FALSE(drafts->isSaving());   // nothing happens until the main thread takes it up

    ASSERT_TRUE(runUntil([&] { return !drafts->outcomes.empty(); }));
    EXPECT_TRUE(Drafts::archivedOnMainThread);
    EXPECT_EQ(loadDrafts()->count(), 4);
}

// destroy removes the file at once, even with a write still held. The held write then reports
// false and leaves no file. Later saves of the destroyed object neither start nor write.
TEST_F(RootObjectTest, DestroyedObjectsLeaveNoFileBehind)
{
    auto drafts = std::make_shared<Drafts>(QStringLiteral("drafts"));
    drafts->save();
    ASSERT_TRUE(settle(*drafts));
    ASSERT_TRUE(QFile::exists(drafts->saveFullFilePath()));

    {
        WriteGate gate;
        drafts->save();
        gate.waitForWrites(1);
        drafts->destroy();   // during the write
        EXPECT_FALSE(QFile::exists(drafts->saveFullFilePath()));
        gate.open();
        ASSERT_TRUE(settle(*drafts));
    }
    EXPECT_FALSE(QFile::exists(drafts->saveFullFilePath()));
    EXPECT_EQ(drafts->outcomes, std::vector<bool>({true, false}));
    EXPECT_EQ(drafts->savingBackgroundTask(), base::BackgroundTasks::invalidTask);

    drafts->save();
    EXPECT_FALSE(drafts->isSaving());
    base::ArchiveWriter::waitForWrites();
    processEvents();
    EXPECT_FALSE(QFile::exists(drafts->saveFullFilePath()));
    EXPECT_FALSE(loadDrafts());
}

// A path under a missing folder makes the write fail. The test expects a false outcome, only the
// failure message in the log, and no background task left over.
TEST_F(RootObjectTest, AFailedWriteIsReportedAndNeverLoggedAsSaved)
{
    static QStringList messages;
    messages.clear();
    // The messages live in a static list because the handler is a plain function pointer and
    // cannot capture. The previous handler is restored before any assertion can return early.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        messages.append(m);
    });
    auto drafts = std::make_shared<Drafts>(QStringLiteral("no/such/folder/drafts"));
    drafts->save();
    const bool settled = settle(*drafts);
    qInstallMessageHandler(previous);

    ASSERT_TRUE(settled);
    EXPECT_EQ(drafts->outcomes, std::vector<bool>({false}));
    EXPECT_TRUE(messages.filter("Saved root object").isEmpty()) << messages.join('\n').toStdString();
    EXPECT_FALSE(messages.filter("Could not save root object").isEmpty());
    EXPECT_EQ(base::BackgroundTasks::activeCount(), 0);
}

// An undecodable file loads as null and is renamed aside with an unreadable suffix. loadOrCreate
// then gets a new default object with the same save name.
TEST_F(RootObjectTest, AnUnreadableFileGivesANewObjectAndIsKeptAside)
{
    const QString path = SerializableRootObject::fullSaveFilePath("drafts");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xa1\x6aRootObject\xff garbage");
    file.close();

    EXPECT_FALSE(loadDrafts());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(QDir(MivoGetLibraryDirectory()).entryList({"drafts.unreadable-*"}).size(), 1);

    const auto fresh = SerializableRootObject::loadOrCreate<Drafts>("drafts");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->count(), 0);
    EXPECT_EQ(fresh->saveFileName(), "drafts");
}

// With no free file descriptors, the file exists but cannot be opened, so loadOrCreate returns a
// default object. Its saves must fail without writing, or the saved count of 9 would be lost.
TEST_F(RootObjectTest, AFileThatCannotBeReadAtLaunchIsNeverWrittenOver)
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizers' own checks need file descriptors, and this test takes every one";
#endif
#endif
    auto saved = std::make_shared<Drafts>(QStringLiteral("drafts"));
    saved->setCount(9);
    saved->save();
    ASSERT_TRUE(settle(*saved));

    std::shared_ptr<Drafts> stranded;
    runWithoutFreeDescriptors([&] { stranded = SerializableRootObject::loadOrCreate<Drafts>("drafts"); });
    ASSERT_TRUE(stranded);
    EXPECT_EQ(stranded->count(), 0);

    // The stand-in's saves fail, writing nothing, and the whole file is read at the next launch.
    stranded->setCount(1);
    stranded->save();
    EXPECT_FALSE(stranded->isSaving());
    base::ArchiveWriter::waitForWrites();
    processEvents();
    EXPECT_EQ(stranded->outcomes, std::vector<bool>({false}));
    const auto relaunched = loadDrafts();
    ASSERT_TRUE(relaunched);
    EXPECT_EQ(relaunched->count(), 9);

    // Once read, the file saves as before.
    relaunched->setCount(10);
    relaunched->save();
    ASSERT_TRUE(settle(*relaunched));
    EXPECT_EQ(relaunched->outcomes, std::vector<bool>({true}));
    EXPECT_EQ(loadDrafts()->count(), 10);
}
