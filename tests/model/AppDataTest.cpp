/*
 * Tests how AppData saves and restores its archive, merges and retries saves, passes events to its
 * delegates, keeps sharing defaults and holds background tasks, using the fixtures in
 * AppDataFixtures.h. Saves are written by base::ArchiveWriter on another thread, so a test that
 * reads the file first waits for the writes and then runs events so the completion reaches the
 * main thread. WriteCounter installs a process-wide write hook for as long as it lives. Tests that
 * install global hooks clear them before returning, so the next test starts without them.
 */
#include "tests/model/AppDataFixtures.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/BackgroundTasks.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "tests/model/QtPrinters.h"
#include "tests/platform/services/FakePromptPresenter.h"
#include "tests/support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace {

// The file AppData writes for the save name "AppData", which is the name the fixture's appData is
// expected to carry after a reload.
QString archivePath()
{
    return AppData::fullSaveFilePath("AppData");
}

// Counts the archive writes of one file, from the writing thread.
class WriteCounter {
public:
    explicit WriteCounter(QString path)
    {
        // The hook captures this, so the counter must outlive every write it can see; the
        // destructor clears it for that reason.
        base::ArchiveWriter::setWriteHookForTesting([this, path = std::move(path)](const QString& written) {
            // Writes of other archives pass through the same hook and are ignored.
            if (written == path)
                ++m_writes;
        });
    }
    ~WriteCounter() { base::ArchiveWriter::setWriteHookForTesting({}); }
    int writes() const { return m_writes; }

private:
    // Atomic because the hook increments it on the writer thread while the test reads it on its
    // own.
    std::atomic<int> m_writes = 0;
};

}

TEST_F(AppDataTest, ArchivesUnderItsOwnKeyAndRestoresEveryKeptValue)
{
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setObjectId("c1");
    cine->setSyncState(RezuravizizSyncState::Uploaded);
    appData->addRezuraviziz(cine);
    // The made cine is never added, so it does not show in the list after the reload, but the file
    // id it used does: currentFileId is 1 below.
    appData->createRezuravizizWithTmpMovieFilePath({}, false, 0, 1, {});
    appData->setAppHasStarted_V9(true);
    auto options = std::make_shared<SharingOptions>();
    options->setSharingOnTumblr(true);
    appData->setRepostSharingOptions(options);
    // The test does not set this flag; it records its value so the check after the reload compares
    // against whatever it was.
    const bool drawn = appData->isLoggingCineView();

    appData->save();
    // Wait for the writer thread, then run events so AppData sees that the save finished.
    base::ArchiveWriter::waitForWrites();
    processEvents();
    // Reads the raw bytes and unarchives them with the key "AppData", independently of AppData's
    // own loader.
    const auto root = base::unarchiveData([] {
        QFile file(archivePath());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }(), "AppData");
    ASSERT_TRUE(std::dynamic_pointer_cast<AppData>(root)) << "the archive keeps AppData under the key \"AppData\"";

    // Rebuilds appData from the archive just written; every check below reads the restored object.
    makeAppData(true);
    EXPECT_EQ(appData->saveFileName(), "AppData");
    ASSERT_EQ(appData->cinemagraphs().size(), 1u);
    EXPECT_EQ(appData->cinemagraphs()[0]->objectId(), "c1");
    EXPECT_EQ(appData->cinemagraphs()[0]->syncState(), RezuravizizSyncState::Uploaded);
    EXPECT_EQ(appData->currentFileId(), 1);
    EXPECT_TRUE(appData->appHasStarted_V9());
    EXPECT_EQ(appData->isLoggingCineView(), drawn);
    EXPECT_TRUE(appData->repostSharingOptions()->sharingOnTumblr());
    // The user's id and token come from the fixture's signed-in user and must survive the round
    // trip.
    EXPECT_EQ(appData->user()->objectId(), "99");
    EXPECT_EQ(appData->user()->authId(), "tok");

    // The restored user reports to the restored AppData.
    const auto userDelegates = appData->user()->unwrappedDelegates();
    // Compared by address through the AppUserDelegate base, because AppData registers itself as a
    // delegate of its user.
    EXPECT_TRUE(std::any_of(userDelegates.begin(), userDelegates.end(),
                            [&](const auto& d) { return d.get() == static_cast<AppUserDelegate*>(appData.get()); }));
}

TEST_F(AppDataTest, LoadingWithoutAFileGivesNothingAndAnUnreadableFileIsKeptAside)
{
    // With no file yet, the loader returns null rather than an empty AppData.
    EXPECT_FALSE(AppData::loadAppDataFromSaveFileName("AppData"));

    QDir().mkpath(QFileInfo(archivePath()).path());
    QFile damaged(archivePath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not an archive");
    damaged.close();

    // Unlike the missing file, bytes that cannot be unarchived give a fresh, empty AppData.
    const auto fresh = AppData::loadAppDataFromSaveFileName("AppData");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->cinemagraphs().empty());
    EXPECT_EQ(fresh->saveFileName(), "AppData");
    const QStringList kept = QDir(QFileInfo(archivePath()).path()).entryList(QDir::Files);
    // The damaged file is kept under another name that begins with "AppData"; on failure the
    // folder's file list is printed.
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const QString& name) { return name.startsWith("AppData") && name != "AppData"; }))
        << kept.join(", ").toStdString();
}

TEST_F(AppDataTest, SavesAskedForDuringAWriteMergeIntoOneMore)
{
    // Counts only writes to the AppData archive.
    WriteCounter counter(archivePath());
    // The first save starts a write; the next two come while it is under way and merge into a
    // single later write, so two writes are expected, not three.
    appData->save();
    appData->save();
    appData->save();
    ASSERT_TRUE(runUntil([&] { return !appData->isSaving(); }));
    base::ArchiveWriter::waitForWrites();
    processEvents();
    EXPECT_EQ(counter.writes(), 2);
    // Once saving has finished, no background task is held for it.
    EXPECT_EQ(appData->savingBackgroundTask(), base::BackgroundTasks::invalidTask);
}

TEST_F(AppDataTest, AFailedWriteIsTriedAgainUntilItLands)
{
    // A folder in the archive's place makes every write fail.
    ASSERT_TRUE(QDir().mkpath(archivePath()));
    appData->createRezuravizizWithTmpMovieFilePath({}, false, 0, 1, {});
    appData->save();
    // The first attempt fails against the folder and saving stops until the retry is due.
    ASSERT_TRUE(runUntil([&] { return !appData->isSaving(); }));

    ASSERT_TRUE(QDir(archivePath()).removeRecursively());
    // Moves time past the retry delay so the scheduled retry runs, now with the folder gone.
    advance(AppData::saveRetryDelay);
    ASSERT_TRUE(runUntil([&] { return !appData->isSaving() && QFileInfo(archivePath()).isFile(); }));
    makeAppData(true);
    // The retry wrote the state from before the failure, including the file id taken at the start.
    EXPECT_EQ(appData->currentFileId(), 1);
}

// Writes that keep failing on a full disk end in a notice rather than in silence (what the archive holds is lost at
// a quit before the next write lands), and in one notice however many changes meet the full disk after it; once a
// write lands again, a disk that fills up again is told again.
TEST_F(AppDataTest, WritesThatKeepFailingOnAFullDiskAreToldOnce)
{
    ScopedFakePromptPresenter prompts;
    const QString folder = QFileInfo(archivePath()).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    // Mounts a small tmpfs over the archive's folder so that the test can fill it and free it
    // again.
    SmallFileSystem disk(4, folder);
    if (!disk.mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.error() << "); the full-disk test needs it";
    disk.fill();
    // A change whose write and its retries all fail; told: the notices up to the last retry and after it.
    const auto changeAndFail = [&](size_t toldBefore, size_t toldAfter) {
        appData->createRezuravizizWithTmpMovieFilePath({}, false, 0, 1, {});
        appData->save();
        // One pass for the first write and one for each retry: with maxSaveRetries of 3, passes 0
        // to 3 expect toldBefore, toldBefore, toldBefore and then toldAfter.
        for (int retry = 0; retry <= AppData::maxSaveRetries; ++retry) {
            ASSERT_TRUE(runUntil([&] { return !appData->isSaving(); }));
            EXPECT_EQ(prompts->prompts.size(), retry < AppData::maxSaveRetries ? toldBefore : toldAfter) << retry;
            advance(AppData::saveRetryDelay);
        }
        processEvents();
    };
    changeAndFail(0, 1);
    ASSERT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(prompts->prompts.front().title, QStringLiteral("Changes Not Saved"));
    EXPECT_FALSE(QFileInfo(archivePath()).isFile());
    // Three more failed changes on the still full disk add no second notice.
    for (int change = 0; change < 3; ++change)
        changeAndFail(1, 1);
    EXPECT_EQ(prompts->prompts.size(), 1u) << "the full disk is told at every change";

    // With room again the next save lands, which lets a later full disk be told once more.
    disk.makeRoom();
    appData->save();
    ASSERT_TRUE(runUntil([&] { return !appData->isSaving() && QFileInfo(archivePath()).isFile(); }));
    disk.fill();
    // One notice from before, one more after this run: two in all.
    changeAndFail(1, 2);
    EXPECT_EQ(prompts->prompts.size(), 2u) << "a disk full again after a write landed is not told";
}

TEST_F(AppDataTest, DelegatesJoinOnceAndHearOnlyWhatTheyAnswer)
{
    appData->addDelegate(delegate);
    // Overrides only the Kelmora failure, so it checks that a delegate answering one callback
    // receives that callback and nothing else breaks.
    struct OnlyKelmora final : AppDataDelegate {
        int failures = 0;
        void failedToShareRezuravizizOnKelmora(const Cine&, AppData&) override { ++failures; }
    };
    auto only = std::make_shared<OnlyKelmora>();
    appData->addDelegate(only);
    // Two entries, each delegate listed once.
    EXPECT_EQ(appData->unwrappedDelegates().size(), 2u);

    const auto cine = serverCine("c5");
    appData->failedToShareRezuravizizOnKelmora(cine, *pipeline);
    appData->didShareRezuravizizOnTumblr(cine, *pipeline);
    EXPECT_EQ(delegate->events, QStringList({"failedToShareOnKelmora c5", "didShareOnTumblr c5"}));
    EXPECT_EQ(only->failures, 1);

    // Removal goes by raw pointer; the delegate then hears no more events and keeps its two.
    appData->removeDelegate(delegate.get());
    appData->didShareRezuravizizOnTumblr(cine, *pipeline);
    EXPECT_EQ(delegate->events.size(), 2);
}

TEST_F(AppDataTest, DefaultOptionsFollowTheNetworksTheUserIsSignedInTo)
{
    // The returned options are the stored object, so the change below is seen by the next read.
    auto options = appData->defaultSharingOptions();
    options->setSharingOnTwitter(true);
    // Not signed in to Twitter: the next read switches it off in the stored object too.
    EXPECT_FALSE(appData->defaultSharingOptions()->sharingOnTwitter());

    // The user is copied and handed back through setUser, giving a signed-in Twitter account.
    auto user = appData->user()->copy();
    user->setTwitterAccountId("tw1");
    appData->setUser(user);
    appData->defaultSharingOptions()->setSharingOnTwitter(true);
    EXPECT_TRUE(appData->defaultSharingOptions()->sharingOnTwitter());

    auto given = std::make_shared<SharingOptions>();
    appData->setDefaultSharingOptions(given);
    // Changing the given object afterwards does not reach AppData's options.
    given->setSharingOnTwitter(true);
    EXPECT_FALSE(appData->defaultSharingOptions()->sharingOnTwitter()) << "the setter stores a copy";
}

TEST_F(AppDataTest, OnlyACineWithItsGifPageReachesThePipeline)
{
    auto cine = serverCine("c1");
    cine->setShareState(RezuravizizShareState::Kelmora);
    // Without a GIF page path the share never reaches the pipeline.
    appData->shareRezuraviziz(cine, QStringList {"a"}, "");
    EXPECT_TRUE(pipeline->shares.empty());
    cine->setGifHtmlPath("http://x/c1.gif");
    appData->shareRezuraviziz(cine, QStringList {"a"}, "");
    ASSERT_EQ(pipeline->shares.size(), 1u);
    // The tags passed to shareRezuraviziz reach the pipeline unchanged.
    EXPECT_EQ(pipeline->shares[0].tags, QStringList {"a"});
}

TEST_F(AppDataTest, EnteringTheBackgroundHoldsOneTaskOfEachKind)
{
    // Entering the background while the pipeline is sharing starts a sharing task.
    pipeline->sharing = true;
    appData->applicationDidEnterBackground();
    const int task = appData->sharingBackgroundTask();
    EXPECT_NE(task, base::BackgroundTasks::invalidTask);
    // A second entry keeps the same task rather than starting another.
    appData->applicationDidEnterBackground();
    EXPECT_EQ(appData->sharingBackgroundTask(), task);

    // When the task expires, AppData cancels sharing once and drops the task.
    base::BackgroundTasks::expireAll();
    processEvents();
    EXPECT_EQ(appData->sharingBackgroundTask(), base::BackgroundTasks::invalidTask);
    EXPECT_EQ(pipeline->cancels, 1);

    // Nothing held: the pipeline's "all done" changes nothing.
    appData->didShareAllRezuravizizsForShareManager(*pipeline);
    EXPECT_EQ(appData->sharingBackgroundTask(), base::BackgroundTasks::invalidTask);
}

TEST_F(AppDataTest, JoinsTheApplicationListenersForItsLifetime)
{
    std::vector<std::weak_ptr<AppDelegateListener>> listeners;
    std::vector<const AppDelegateListener*> removed;
    MivoModelHooks hooks;
    // Both hooks capture local vectors by reference, so they are reset at the end before these
    // vectors go out of scope.
    hooks.addListener = [&](std::weak_ptr<AppDelegateListener> listener) { listeners.push_back(std::move(listener)); };
    hooks.removeListener = [&](const AppDelegateListener* listener) { removed.push_back(listener); };
    MivoSetModelHooks(std::move(hooks));

    // Making an AppData registers it as an application listener through the hook, held weakly.
    auto made = AppData::appDataWithSaveFileName("Other");
    ASSERT_EQ(listeners.size(), 1u);
    const AppDelegateListener* listener = made.get();
    EXPECT_EQ(listeners[0].lock().get(), listener);
    // Destroying it calls the remove hook with the same address.
    made.reset();
    EXPECT_EQ(removed, std::vector<const AppDelegateListener*> {listener});
    MivoSetModelHooks({});   // the hooks' lists end with this test
}
