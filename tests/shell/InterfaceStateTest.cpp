/*
 * Tests InterfaceState, the app's saved interface settings: its defaults, save and load through
 * the keyed archive, version migration, merged background writes, and the badge, trending-tag and
 * explore-feed updates it gets from the network. The tests run on ShellTest fixtures, whose
 * runUntil, settleFor and advance drive the event loop and a controllable clock. writeStateArchive
 * builds an archive by re-encoding a fresh state and swapping in chosen keys, so migration cases
 * control exactly what is stored. HeldXdgMime puts a blocking xdg-mime script first on PATH, so
 * start-up can be observed before the desktop answers. InterfaceStateServiceTest signs in against
 * a FakeService whose URL is installed before launch.
 */
#include "platform/base/ArchiveWriter.h"
#include "platform/base/BackgroundTasks.h"
#include "platform/base/KeyedArchive.h"
#include "platform/services/TextMessageComposer.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "tests/shell/ShellFixtures.h"
#include "tests/support/FakeService.h"

#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <climits>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QThread>

namespace {

// Adds nothing to ShellTest; it only gives these tests their own suite name, and
// InterfaceStateServiceTest derives from it.
class InterfaceStateTest : public ShellTest {};

// Records each delegate callback as a string, in arrival order, and reads the state's value at the
// moment of the call. Tests compare the whole sequence, so both repeated and missing notifications
// show up. The trending-tags callback records the state's failure flag, which tells a failed
// update apart from a successful one.
struct BadgeRecorder final : InterfaceStateDelegate {
    QStringList events;
    void friendsBadgeCountChangedForInterfaceState(InterfaceState& s) override
    {
        events << QStringLiteral("friends %1").arg(s.friendsBadgeCount());
    }
    void activitiesBadgeCountChangedForInterfaceState(InterfaceState& s) override
    {
        events << QStringLiteral("activities %1").arg(s.activitiesBadgeCount());
    }
    void trendingTagsDidUpdate(InterfaceState& state) override
    {
        events << (state.trendingTagsUpdateFailed() ? QStringLiteral("trendingTagsFailed") : QStringLiteral("trendingTags"));
    }
};

// Compact form, so reply bodies handed to FakeReply carry no whitespace.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Builds a list of objects that hold only an "id", in the order given; the poll tests list the
// newest first, e.g. entries({9, 8}) gives [{"id":9},{"id":8}].
QJsonArray entries(std::initializer_list<int> ids)
{
    QJsonArray list;
    for (int id : ids)
        list.append(QJsonObject{{QStringLiteral("id"), id}});
    return list;
}

// Writes an archive of a state whose stored keys are exactly `values` (and the class name).
void writeStateArchive(const QVariantMap& values)
{
    // Encodes a freshly made state, so the archive has every key the encoder writes, nested under
    // the class-name key that decoding expects.
    auto state = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));
    // The encoder's own layout, with the chosen keys replaced.
    QCborMap root = QCborValue::fromCbor(base::archivedData(QStringLiteral("InterfaceState"), *state)).toMap();
    QCborMap stored = root.value(QStringLiteral("InterfaceState")).toMap();
    // A fresh state stores the running bundle version. Removing that key first means a case that
    // passes no version gets an archive with no "lastAppVersionUsed" at all, which is the null
    // case of MigratesTheStoredVersion.
    stored.remove(QStringLiteral("lastAppVersionUsed"));
    for (auto it = values.begin(); it != values.end(); ++it)
        stored.insert(it.key(), QCborValue::fromVariant(it.value()));
    root.insert(QStringLiteral("InterfaceState"), stored);
    // A fatal assertion here only returns from this helper, so each caller also asserts on what it
    // loads afterwards.
    ASSERT_TRUE(base::writeFileAtomically(state->saveFullFilePath(), root.toCborValue().toCbor()));
}

}

TEST_F(InterfaceStateTest, StartsWithTheDefaults)
{
    makeApp(false);
    // Made without reading any file; the checks below are the defaults a brand-new user gets.
    auto state = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));
    EXPECT_EQ(state->saveFileName(), QStringLiteral("InterfaceState"));
    EXPECT_TRUE(state->hasCompletedTutorial());
    EXPECT_TRUE(state->sendingLikesToTimeline());
    EXPECT_TRUE(state->sendingFollowsToTimeline());
    EXPECT_TRUE(state->sendingCommentsToTimeline());
    EXPECT_TRUE(state->saveOriginalCinesToCamera());
    EXPECT_TRUE(state->isSoundActive());
    EXPECT_FALSE(state->isPreIdentityUser());
    EXPECT_EQ(state->trendingTags(), QStringList({QStringLiteral("#harlemshake"), QStringLiteral("#thatmomentwhen")}));
    // A fresh state records the running version, and that is why it is not a pre-identity user.
    EXPECT_EQ(state->lastAppVersionUsed(), InterfaceState::bundleVersion());
    ASSERT_EQ(state->customFeeds().size(), 2u);
    EXPECT_EQ(state->customFeeds()[0]->feedDisplayName(), QStringLiteral("Trending"));
    EXPECT_TRUE(state->experimentsManager());
    EXPECT_EQ(state->friendsBadgeCount(), 0);
    EXPECT_FALSE(QFile::exists(state->saveFullFilePath())) << "nothing is written before the first save";
}

TEST_F(InterfaceStateTest, LoadsWhatItSavedAndLeavesTheMessagesBadgeAtZero)
{
    makeApp(false);
    auto state = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));
    state->setFriendsBadgeCount(3);
    state->setActivitiesPrivateMessagesBadgeCount(5);
    state->setActivitiesLastId(QStringLiteral("77"));
    state->setFlaggedRezuravizizIds({QStringLiteral("9")});
    state->setLastLikeDate(base::currentDateTime());
    state->setLastAppVersionUsed(QStringLiteral("1.12"));
    // save hands the file to ArchiveWriter. waitForWrites blocks until the file is on disk, and
    // processEvents delivers the completion back on the main thread, all before the file is
    // loaded.
    state->save();
    base::ArchiveWriter::waitForWrites();
    processEvents();

    auto loaded = InterfaceState::loadStateFromSaveFileName(QStringLiteral("InterfaceState"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->friendsBadgeCount(), 3);
    // Set to 5 above but loaded as 0: this count must not survive a save and load, unlike the
    // friends badge next to it.
    EXPECT_EQ(loaded->activitiesPrivateMessagesBadgeCount(), 0);
    EXPECT_EQ(loaded->activitiesLastId(), QStringLiteral("77"));
    EXPECT_EQ(loaded->flaggedRezuravizizIds(), QSet<QString>({QStringLiteral("9")}));
    EXPECT_EQ(loaded->lastLikeDate(), state->lastLikeDate());
    // 1.12 was stored, and by the migration cases below 1.12 is the version that does not mark a
    // pre-identity user.
    EXPECT_FALSE(loaded->isPreIdentityUser());
    EXPECT_EQ(loaded->customFeeds().size(), 2u);
}

TEST_F(InterfaceStateTest, MigratesTheStoredVersion)
{
    makeApp(false);
    struct Case {
        const char* stored;   // null: the archive holds no "lastAppVersionUsed"
        const char* version;
        bool preIdentity;
    };
    // Traces: an archive with no version loads as "1.9" and pre-identity, and "1.12" loads
    // unchanged and not pre-identity. "1.11" and "2.0" load unchanged but count as pre-identity,
    // so among these cases only 1.12 clears the flag.
    const Case cases[] = {{nullptr, "1.9", true}, {"1.12", "1.12", false}, {"1.11", "1.11", true}, {"2.0", "2.0", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        QVariantMap values;
        if (c.stored)
            values.insert(QStringLiteral("lastAppVersionUsed"), QString::fromLatin1(c.stored));
        writeStateArchive(values);
        auto loaded = InterfaceState::loadStateFromSaveFileName(QStringLiteral("InterfaceState"));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->lastAppVersionUsed(), QString::fromLatin1(c.version));
        EXPECT_EQ(loaded->isPreIdentityUser(), c.preIdentity);
    }
}

// The voice effects start unlocked only where no text message can be sent; a stored choice outlasts the default.
TEST_F(InterfaceStateTest, TheVoiceEffectsStartUnlockedOnlyWhereNoTextMessageCanBeSent)
{
    makeApp(false);
    auto texts = std::make_shared<services::FakeTextMessageComposer>();
    // The state reads canSendText from the shared composer when it decides its defaults.
    // RestoreComposer's destructor resets the shared composer even when an ASSERT ends the test
    // early, so later tests never see this fake.
    services::TextMessageComposer::setShared(texts);
    struct RestoreComposer {
        ~RestoreComposer() { services::TextMessageComposer::setShared(nullptr); }
    } restore;
    struct Case {
        const char* name;
        bool canSendText;
        std::optional<bool> stored;
        bool unlocked;
    };
    // Traces: with nothing stored, unlocked is the opposite of canSendText. A stored value wins
    // either way: stored true stays unlocked even where texts can be sent, and stored false stays
    // locked where none can.
    const Case cases[] = {
        {"texts can be sent", true, std::nullopt, false},
        {"no handler of sms: links", false, std::nullopt, true},
        {"texts can be sent, stored unlocked", true, true, true},
        {"no handler, stored locked", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the state is made or loaded, because the default is taken when the state is
        // made.
        texts->canSend = c.canSendText;
        std::shared_ptr<InterfaceState> state;
        if (c.stored) {
            // Both effects are written with the same value, so one expectation covers both.
            writeStateArchive({{QStringLiteral("didUnlockRobot"), *c.stored}, {QStringLiteral("didUnlockMustache"), *c.stored}});
            state = InterfaceState::loadStateFromSaveFileName(QStringLiteral("InterfaceState"));
        } else {
            state = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));
        }
        ASSERT_TRUE(state);
        EXPECT_EQ(state->didUnlockRobot(), c.unlocked);
        EXPECT_EQ(state->didUnlockMustache(), c.unlocked);
    }
}

// A stand-in xdg-mime, first on PATH while it lives, that answers only when the test says: it reads its answer from
// a pipe. Whatever the test did, the pipe is closed at the end, so the stand-in ends with the test.
class HeldXdgMime {
public:
    HeldXdgMime()
    {
        // A named pipe in the temporary directory; the script reads its answer from it.
        m_pipe = m_bin.filePath(QStringLiteral("answer"));
        // Owner-only FIFO. A failure is recorded, but the constructor carries on.
        EXPECT_EQ(::mkfifo(QFile::encodeName(m_pipe).constData(), 0600), 0);
        m_asked = m_bin.filePath(QStringLiteral("asked"));
        // The script first touches the "asked" file, then execs cat on the FIFO. cat blocks in
        // open until a writer appears and ends at the writer's close, so the script prints exactly
        // what answer() writes.
        write(QStringLiteral("xdg-mime"), QStringLiteral("#!/bin/sh\ntouch '%1'\nexec cat '%2'\n").arg(m_asked, m_pipe));
        // An xdg-open that exits successfully without doing anything, so nothing on the desktop is
        // opened by the tests.
        write(QStringLiteral("xdg-open"), QStringLiteral("#!/bin/sh\nexit 0\n"));
        m_path = qgetenv("PATH");
        // Prepended, so a lookup through PATH finds these scripts before the system's. The old
        // value is kept for the destructor.
        qputenv("PATH", m_bin.path().toUtf8() + ':' + m_path);
    }
    ~HeldXdgMime()
    {
        // PATH is restored before the pipe is closed, so nothing started after this point finds
        // the scripts.
        qputenv("PATH", m_path);
        // The non-blocking write open succeeds only while the script holds the read end. Closing
        // it at once gives cat end-of-file, so a script left waiting exits with empty output
        // instead of outliving the test. With no reader, the open fails and nothing needs doing.
        if (const int fd = openPipe(); fd >= 0)
            ::close(fd);
    }
    // Waits for the stand-in to be asked, and has it answer with text.
    bool answer(const QByteArray& text)
    {
        int fd = -1;
        // Polls until the script has opened the read end, since a non-blocking write-only open
        // fails while the FIFO has no reader. This ensures the answer is written only after the
        // query is running.
        if (!runUntil([&] { return (fd = openPipe()) >= 0; }))
            return false;
        // The answer counts as given only if every byte went into the pipe in one write.
        const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
        ::close(fd);
        return written;
    }
    // Whether the stand-in has been started (it then waits for its answer).
    bool isAsked() const { return QFile::exists(m_asked); }

private:
    void write(const QString& name, const QString& text)
    {
        QFile script(m_bin.filePath(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(text.toUtf8());
        script.close();
        // Owner read, write and execute, so the shell can run the file found on PATH.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The writing end of the pipe, when the stand-in holds its reading end.
    int openPipe() const { return ::open(QFile::encodeName(m_pipe).constData(), O_WRONLY | O_NONBLOCK); }

    // Removed when the object dies, together with the scripts, the FIFO and the "asked" file.
    QTemporaryDir m_bin;
    QString m_pipe;
    QString m_asked;
    QByteArray m_path;
};

// Start-up makes the interface state without waiting for the desktop to say whether it can send text messages: the
// voice effects start unlocked, as where none can be sent, and take the desktop's answer when it comes. An answer
// that never comes is a no once the query's time is up.
TEST_F(InterfaceStateTest, StartUpDoesNotWaitForTheDesktopsTextMessageAnswer)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> answer;   // none: xdg-mime never answers
        bool canSend;
    };
    const Case cases[] = {
        {"a handler of sms: links", QByteArray("texts.desktop\n"), true},
        {"no handler", QByteArray("\n"), false},
        {"no answer", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script and pipe for each case, made before the app so that launch already finds
        // them on PATH.
        HeldXdgMime xdgMime;
        services::TextMessageComposer::setShared(nullptr);   // the desktop's composer, not asked yet
        makeApp(false);
        launch();
        ASSERT_TRUE(app->interfaceState());
        // Before any answer, the effects are unlocked and canSendText reports false, as on a
        // desktop where no text can be sent.
        EXPECT_TRUE(state().didUnlockRobot());
        EXPECT_TRUE(state().didUnlockMustache());
        EXPECT_FALSE(services::TextMessageComposer::shared().canSendText());
        std::optional<bool> told;
        // told stays empty until the composer hands on its answer.
        services::TextMessageComposer::shared().whenCanSendTextIsKnown([&](bool canSend) { told = canSend; });

        if (c.answer) {
            // answer() waits for the script to be reading, so this write cannot come before the
            // query.
            ASSERT_TRUE(xdgMime.answer(*c.answer)) << "xdg-mime was never asked";
        } else {
            // In the no-answer case, the test waits until the script has started and checks that
            // nothing has arrived. It then moves the clock past the query's time limit, which must
            // produce false.
            ASSERT_TRUE(runUntil([&] { return xdgMime.isAsked(); })) << "xdg-mime was never asked";
            processEvents();
            EXPECT_FALSE(told) << "an answer came from nowhere";
            advance(services::DesktopTextMessageComposer::queryTimeOutSeconds);
        }
        ASSERT_TRUE(runUntil([&] { return told.has_value(); })) << "the answer was not handed on";
        EXPECT_EQ(*told, c.canSend);
        EXPECT_EQ(services::TextMessageComposer::shared().canSendText(), c.canSend);
        // Traces: "texts.desktop\n" gives canSend true, so both effects become locked. "\n" and a
        // timeout give false, so they stay unlocked.
        EXPECT_EQ(state().didUnlockRobot(), !c.canSend);
        EXPECT_EQ(state().didUnlockMustache(), !c.canSend);
        // The app is torn down inside the iteration. xdgMime's destructor runs after it at the end
        // of the block and frees any script still waiting.
        app->cancelDelayedActions(true);
        app.reset();
    }
    // Clears the desktop composer that this test's launches installed, so the next test starts
    // without it.
    services::TextMessageComposer::setShared(nullptr);
}

TEST_F(InterfaceStateTest, AnUnreadableArchiveGivesNoState)
{
    makeApp(false);
    const QString path = SerializableRootObject::fullSaveFilePath(QStringLiteral("InterfaceState"));
    // Bytes that are not an archive, written where the state would look for its file.
    ASSERT_TRUE(base::writeFileAtomically(path, "not an archive"));
    // Loading gives a null state rather than a state filled with defaults.
    EXPECT_FALSE(InterfaceState::loadStateFromSaveFileName(QStringLiteral("InterfaceState")));
}

TEST_F(InterfaceStateTest, BadgeTexts)
{
    // Traces: counts of 0 or below give a null string, 1 to 9 give the digit, and 10 or more give
    // "9+".
    const std::pair<int, const char*> cases[] = {{-1, nullptr}, {0, nullptr}, {1, "1"}, {9, "9"}, {10, "9+"}, {57, "9+"}};
    for (const auto& [count, text] : cases) {
        SCOPED_TRACE(count);
        const QString repr = InterfaceState::internalBadgeStringRepr(count, false);
        if (text)
            EXPECT_EQ(repr, QString::fromLatin1(text));
        else
            EXPECT_TRUE(repr.isNull());
    }
    // With true, a plus is added to the count: 3 gives "3+". Twelve still caps at "9+".
    EXPECT_EQ(InterfaceState::internalBadgeStringRepr(3, true), QStringLiteral("3+"));
    EXPECT_EQ(InterfaceState::internalBadgeStringRepr(12, true), QStringLiteral("9+"));
}

TEST_F(InterfaceStateTest, EveryBadgeAssignmentTellsTheDelegatesButLoadingDoesNot)
{
    makeApp(false);
    auto state = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));
    auto recorder = std::make_shared<BadgeRecorder>();
    state->addDelegate(recorder);
    // Added twice, yet each assignment is recorded once, so a duplicate delegate is not told
    // twice.
    state->addDelegate(recorder);
    state->setFriendsBadgeCount(2);
    // The same value again still notifies: the expected list holds "friends 2" twice.
    state->setFriendsBadgeCount(2);
    state->setActivitiesBadgeCount(4);
    EXPECT_EQ(recorder->events, QStringList({"friends 2", "friends 2", "activities 4"}));
    state->save();
    base::ArchiveWriter::waitForWrites();
    processEvents();

    auto loaded = InterfaceState::loadStateFromSaveFileName(QStringLiteral("InterfaceState"));
    auto second = std::make_shared<BadgeRecorder>();
    // Added after loading and hears nothing. Loading sets the count without telling delegates, and
    // adding a delegate does not replay the current value.
    loaded->addDelegate(second);
    EXPECT_TRUE(second->events.isEmpty());
    EXPECT_EQ(loaded->friendsBadgeCount(), 2);
}

TEST_F(InterfaceStateTest, SavesDuringAWriteMergeIntoOneMoreWriteUnderOneTask)
{
    makeApp(false);
    auto state = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));
    std::atomic<int> writes = 0;
    std::atomic<bool> release = false;
    // The hook runs on the writer's thread before each write. It counts only this file's writes
    // and holds the first one until release, so every later save happens during a write.
    base::ArchiveWriter::setWriteHookForTesting([&](const QString& path) {
        if (!path.endsWith(QLatin1String("/InterfaceState")))
            return;
        ++writes;
        while (!release)
            QThread::msleep(1);
    });
    state->save();
    // A background task is held while the write is in flight.
    const int task = state->savingBackgroundTask();
    EXPECT_NE(task, base::BackgroundTasks::invalidTask);
    // Ten saves during the write only set needsSaving; none starts a write of its own.
    for (int i = 0; i < 10; ++i)
        state->save();
    EXPECT_TRUE(state->needsSaving());
    release = true;
    // Traces: the held write plus one merged write make 2. The task is given back as invalidTask
    // only when nothing is left to save.
    ASSERT_TRUE(runUntil([&] { return !state->isSaving() && !state->needsSaving() && writes == 2
                                      && state->savingBackgroundTask() == base::BackgroundTasks::invalidTask; }));
    // Cleared before the test's locals, which the hook captures by reference, go out of scope.
    base::ArchiveWriter::setWriteHookForTesting({});
    EXPECT_EQ(writes, 2);
}

TEST_F(InterfaceStateTest, ALateWriteOfADestroyedStateNeverDeletesTheNewStateFile)
{
    makeApp(false);
    auto old = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));
    std::atomic<bool> release = false;
    // Every write blocks, so the old state's save is still pending when the new state saves the
    // same file.
    base::ArchiveWriter::setWriteHookForTesting([&](const QString&) {
        while (!release)
            QThread::msleep(1);
    });
    old->save();
    // The old state is destroyed while its write is held. The fresh state then saves a friends
    // badge of 6 under the same name.
    old->logoutFromKelmora();
    auto fresh = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));
    fresh->setFriendsBadgeCount(6);
    fresh->save();
    release = true;
    base::ArchiveWriter::waitForWrites();
    // Waits for both states to finish saving, so the old one's late write has had its chance to
    // act on the file.
    ASSERT_TRUE(runUntil([&] { return !fresh->isSaving() && !old->isSaving(); }));
    base::ArchiveWriter::setWriteHookForTesting({});
    auto loaded = InterfaceState::loadStateFromSaveFileName(QStringLiteral("InterfaceState"));
    ASSERT_TRUE(loaded) << "the new state's file survives the old state's late write";
    EXPECT_EQ(loaded->friendsBadgeCount(), 6);

    // Saving the logged-out state again must leave the new state's 6 in place.
    old->save();
    base::ArchiveWriter::waitForWrites();
    EXPECT_EQ(InterfaceState::loadStateFromSaveFileName(QStringLiteral("InterfaceState"))->friendsBadgeCount(), 6)
        << "a destroyed state saves nothing";
}

TEST_F(InterfaceStateTest, ASaveFromABackgroundThreadRunsOnTheMainThread)
{
    makeApp(false);
    auto state = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));
    // join returns before anything has run on the main thread.
    std::thread([state] { state->save(); }).join();
    // Not saving yet: a save from another thread is deferred to the main thread, which has not
    // processed events since.
    EXPECT_FALSE(state->isSaving());
    // runUntil pumps the main loop, and that is where the write happens.
    ASSERT_TRUE(runUntil([&] { return QFile::exists(state->saveFullFilePath()); }));
}

TEST_F(InterfaceStateTest, RemembersOnlyLongPostedCommentsAndForgetsThemAfterADay)
{
    makeApp(false);
    auto state = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));
    // By these cases: the 17-character comment and the long one without spaces are not remembered.
    // For the remembered comment, a lookup matches despite extra spaces and punctuation
    // ("nice.one,,so  good!!"), but not with a capital letter ("Nice  one so good").
    state->postComment(QStringLiteral("a b c d 890123456"));      // 17 characters
    state->postComment(QStringLiteral("nice one, so good!"));      // 18 characters, three runs of spaces
    state->postComment(QStringLiteral("nicest-loop-of-the-day"));  // long, no spaces
    EXPECT_FALSE(state->didPostComment(QStringLiteral("a b c d 890123456")));
    EXPECT_TRUE(state->didPostComment(QStringLiteral("Nice  one so good")) == false);
    EXPECT_TRUE(state->didPostComment(QStringLiteral("nice one so good")));
    EXPECT_TRUE(state->didPostComment(QStringLiteral("nice.one,,so  good!!")));
    EXPECT_FALSE(state->didPostComment(QStringLiteral("nicest-loop-of-the-day")));

    // Becoming active clears out old comments; one posted just now is kept.
    state->applicationDidBecomeActive();
    EXPECT_TRUE(state->didPostComment(QStringLiteral("nice one so good"))) << "kept within 1440 seconds";
    // Moving the clock 1441 seconds forward, then becoming active, drops the comment.
    clock().setCurrentDateTime(base::currentDateTime().addSecs(1441));
    state->applicationDidBecomeActive();
    EXPECT_FALSE(state->didPostComment(QStringLiteral("nice one so good")));
}

TEST_F(InterfaceStateTest, FlaggingARepostFlagsItsOriginal)
{
    makeApp(false);
    auto state = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));
    auto original = std::make_shared<Rezuraviziz>();
    original->setObjectId(QStringLiteral("100"));
    auto repost = std::make_shared<Rezuraviziz>();
    repost->setObjectId(QStringLiteral("200"));
    repost->setOriginalRezuravizizContext(original);
    auto otherRepost = std::make_shared<Rezuraviziz>();
    otherRepost->setObjectId(QStringLiteral("300"));
    otherRepost->setOriginalRezuravizizContext(original);

    // Flagging the repost stores only its original's id "100". Another repost of the same original
    // counts as flagged as well.
    state->flagRezuraviziz(*repost);
    EXPECT_TRUE(state->isRezuravizizFlagged(*original));
    EXPECT_TRUE(state->isRezuravizizFlagged(*otherRepost));
    EXPECT_EQ(state->flaggedRezuravizizIds(), QSet<QString>({QStringLiteral("100")}));
}

TEST_F(InterfaceStateTest, UserTypeAndBehaviour)
{
    signIn();
    launch();
    auto user = model().user();
    // Traces: no creations and no friends gives "alone", creations only "spy", friends only
    // "newbie", both "initiated".
    const std::tuple<int, int, const char*> types[] = {{0, 0, "alone"}, {2, 0, "spy"}, {0, 5, "newbie"}, {2, 5, "initiated"}};
    for (const auto& [creations, friends, type] : types) {
        user->setAllCreationsCount(creations);
        user->setFriendsCount(friends);
        EXPECT_EQ(state().getUserType(), QString::fromLatin1(type));
    }
    const QDateTime now = base::currentDateTime();
    // Traces: with no dates set the user is a consumer. A creation 6 days ago makes a creator, but
    // at 7 days it no longer counts. A like 6 days ago then makes an engager, and at 7 days the
    // user is a consumer again.
    EXPECT_EQ(state().getUserBehaviour(), QStringLiteral("consumer"));
    state().setLastCreationDate(now.addDays(-6));
    EXPECT_EQ(state().getUserBehaviour(), QStringLiteral("creator"));
    state().setLastCreationDate(now.addDays(-7));
    state().setLastLikeDate(now.addDays(-6));
    EXPECT_EQ(state().getUserBehaviour(), QStringLiteral("engager"));
    state().setLastLikeDate(now.addDays(-7));
    EXPECT_EQ(state().getUserBehaviour(), QStringLiteral("consumer"));
    // An invalid date gives INT_MAX, so a date never set counts as the longest time ago.
    EXPECT_EQ(InterfaceState::getNumDaysSince(QDateTime()), INT_MAX);
}

class InterfaceStateServiceTest : public InterfaceStateTest {
protected:
    void SetUp() override
    {
        InterfaceStateTest::SetUp();
        // Installed before signIn and launch, so every request of the signed-in app goes to the
        // FakeService.
        url.emplace(QStringLiteral("serviceUrl"), service.baseUrl());
        signIn();
        launch();
        // Cancels the delayed actions scheduled at launch, so the tests decide when each poll
        // starts.
        app->cancelDelayedActions(true);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order: the service stops, then the setting is restored, then the
        // base fixture tears down.
        service.stop();
        url.reset();
        InterfaceStateTest::TearDown();
    }

    FakeService service;
    // Optional, so the setting can be made after the base SetUp and undone before the base
    // TearDown.
    std::optional<ScopedSetting> url;
};

TEST_F(InterfaceStateServiceTest, ThePollSendsNothingWithoutALastIdAndOnePollAtATime)
{
    // With no last activity id, no request is sent and the state is not left polling.
    state().updateActivitiesCount();
    processEvents();
    EXPECT_FALSE(state().isPolling());

    state().setActivitiesLastId(QStringLiteral("5"));
    // hold keeps the reply until release(), so the second update below comes while the first poll
    // is in flight.
    service.route(QStringLiteral("activity_personal"),
                  FakeReply::hold(200, json({{QStringLiteral("acts"), entries({9, 8, 7, 5, 4})}})));
    state().updateActivitiesCount();
    state().updateActivitiesCount();
    // Only one request goes out: the second update is ignored while a poll is running.
    ASSERT_TRUE(runUntil([&] { return service.pending(QStringLiteral("activity_personal")) == 1; }));
    EXPECT_EQ(service.requests(QStringLiteral("activity_personal")).size(), 1);
    const RecordedRequest request = service.requests(QStringLiteral("activity_personal")).first();
    // "42" and "token" come from the signed-in fixture.
    EXPECT_EQ(request.fields.value(QStringLiteral("user_id")), QStringLiteral("42"));
    EXPECT_EQ(request.fields.value(QStringLiteral("limit")), QStringLiteral("100"));
    EXPECT_EQ(request.fields.value(QStringLiteral("kmr_token")), QStringLiteral("token"));

    service.release();
    ASSERT_TRUE(runUntil([&] { return !state().isPolling(); }));
    // Traces: the last id is 5. The entries above it, 9, 8 and 7, give a badge of 3, and the
    // newest, 9, becomes the last id.
    EXPECT_EQ(state().activitiesBadgeCount(), 3);
    EXPECT_EQ(state().activitiesLastId(), QStringLiteral("9"));
    // The counted entries, completed from the earlier cached list (empty here) where the last id was met.
    EXPECT_EQ(state().cachedActivities().size(), 3);
}

TEST_F(InterfaceStateServiceTest, APollThatDoesNotFindTheLastIdCountsEveryEntryOnce)
{
    // Id 1 is not in the reply, so all three entries count, and 30, the first entry, becomes the
    // last id.
    state().setActivitiesLastId(QStringLiteral("1"));
    service.route(QStringLiteral("activity_personal"), {200, json({{QStringLiteral("acts"), entries({30, 20, 10})}})});
    state().updateActivitiesCount();
    ASSERT_TRUE(runUntil([&] { return state().activitiesLastId() == QLatin1String("30") && !state().isPolling(); }));
    EXPECT_EQ(state().activitiesBadgeCount(), 3);
    // The next poll counts from the newest id it applied, so the same entries are not counted twice.
    state().updateActivitiesCount();
    ASSERT_TRUE(runUntil([&] { return service.requests(QStringLiteral("activity_personal")).size() == 2 && !state().isPolling(); }));
    // The second poll gets the same list. 30 now heads it, nothing comes before it, and the badge
    // stays 3 instead of growing to 6.
    EXPECT_EQ(state().activitiesBadgeCount(), 3);
}

// The newest entry counted last time can be taken back since (its like undone): only the entries after it are new.
TEST_F(InterfaceStateServiceTest, APollCountsOnlyEntriesNewerThanALastOneTakenBack)
{
    // Traces: 8 is not in the reply. Of 9, 7, 5 and 4, only 9 lies above it, so the badge is 1.
    // Counting every entry as when the id is missing would give 4.
    state().setActivitiesLastId(QStringLiteral("8"));
    service.route(QStringLiteral("activity_personal"), {200, json({{QStringLiteral("acts"), entries({9, 7, 5, 4})}})});
    state().updateActivitiesCount();
    ASSERT_TRUE(runUntil([&] { return state().activitiesLastId() == QLatin1String("9") && !state().isPolling(); }));
    EXPECT_EQ(state().activitiesBadgeCount(), 1) << "entries seen before counted as new";
}

TEST_F(InterfaceStateServiceTest, AFailedPollChangesNothing)
{
    state().setActivitiesLastId(QStringLiteral("5"));
    // A server error with an empty body.
    service.route(QStringLiteral("activity_personal"), {500, {}});
    state().updateActivitiesCount();
    ASSERT_TRUE(runUntil([&] { return !state().isPolling(); }));
    // Neither the badge nor the last id moves.
    EXPECT_EQ(state().activitiesBadgeCount(), 0);
    EXPECT_EQ(state().activitiesLastId(), QStringLiteral("5"));
}

TEST_F(InterfaceStateServiceTest, TheMessagePollCountsNewerIdsIntoBothBadges)
{
    state().setActivitiesLastId(QStringLiteral("5"));
    state().setActivitiesPrivateMessagesLastId(QStringLiteral("20"));
    service.route(QStringLiteral("getMessages"),
                  {200, json({{QStringLiteral("direct_messages"), entries({25, 22, 20, 18})}})});
    state().updateActivitiesPrivateMessagesCount();
    // The request and the end of polling are awaited first, then the applied last id, which can
    // come later.
    ASSERT_TRUE(runUntil([&] { return !state().isPolling() && service.requests(QStringLiteral("getMessages")).size() == 1; }));
    ASSERT_TRUE(runUntil([&] { return state().activitiesPrivateMessagesLastId() == QLatin1String("25"); }));
    EXPECT_EQ(state().activitiesPrivateMessagesBadgeCount(), 2);
    EXPECT_EQ(state().activitiesBadgeCount(), 2);
    EXPECT_EQ(service.requests(QStringLiteral("getMessages")).first().fields.value(QStringLiteral("kmr_token")),
              QStringLiteral("token"));
}

// The desktop has no push service: while the app is in use it checks for new activity and new messages as pushes
// arriving then would, one after the other at a sober pace, and not while it is left.
TEST_F(InterfaceStateServiceTest, WhileInUseTheAppChecksForActivityAndMessagesAsPushesWould)
{
    state().setActivitiesLastId(QStringLiteral("5"));
    state().setActivitiesPrivateMessagesLastId(QStringLiteral("20"));
    service.route(QStringLiteral("activity_personal"), {200, json({{QStringLiteral("acts"), entries({7, 6, 5})}})});
    service.route(QStringLiteral("getMessages"), {200, json({{QStringLiteral("direct_messages"), entries({21, 20})}})});
    const auto asked = [&](const char* callId) { return service.requests(QString::fromLatin1(callId)).size(); };

    // One second short of the interval, nothing has been asked.
    ASSERT_TRUE(settleFor(AppDelegate::pushStandInSeconds - 1));
    EXPECT_EQ(asked("activity_personal"), 0) << "checked sooner than a sober pace";
    // The last second starts the activity poll. 7 and 6 lie above 5, so the activities badge
    // becomes 2, and messages are not asked yet.
    advance(1);
    ASSERT_TRUE(runUntil([&] { return state().activitiesBadgeCount() == 2 && !state().isPolling(); }));
    EXPECT_EQ(asked("getMessages"), 0);
    // The next interval asks for messages instead. 21 is newer than 20, so the messages badge is 1
    // and the activities badge rises to 3, while activity has still been asked only once.
    advance(AppDelegate::pushStandInSeconds);
    ASSERT_TRUE(runUntil([&] { return state().activitiesPrivateMessagesBadgeCount() == 1 && !state().isPolling(); }));
    EXPECT_EQ(state().activitiesBadgeCount(), 3);
    EXPECT_EQ(asked("activity_personal"), 1);

    app->lifeCycle().resignActive();
    // Ten intervals pass while the app is inactive, and no request of either kind is sent.
    ASSERT_TRUE(settleFor(10 * AppDelegate::pushStandInSeconds));
    EXPECT_EQ(asked("activity_personal"), 1) << "checked while the app was left";
    EXPECT_EQ(asked("getMessages"), 1);
    app->lifeCycle().becomeActive();
    // After becoming active, one interval brings another activity poll.
    advance(AppDelegate::pushStandInSeconds);
    EXPECT_TRUE(runUntil([&] { return asked("activity_personal") == 2; }));
}

TEST_F(InterfaceStateServiceTest, TrendingTagsReplies)
{
    auto recorder = std::make_shared<BadgeRecorder>();
    state().addDelegate(recorder);
    struct Case {
        const char* name;
        FakeReply reply;
        QStringList tags;
        QStringList told;   // what the delegates heard: a failure is told apart so the screen can say so
    };
    const QStringList defaults = state().trendingTags();
    // Traces: a list of texts replaces the tags. A number or a list inside it, a text or an object
    // instead of a list, a 500 or a dropped connection all keep the previous tags and report
    // failure. A missing key, an empty list or a null keep the tags and report success. The last
    // case shows that earlier failures do not block a later replacement.
    const Case cases[] = {
        {"texts", {200, json({{"trendingTags", QJsonArray{"#a", "#b"}}})}, {"#a", "#b"}, {"trendingTags"}},
        {"a number among them", {200, json({{"trendingTags", QJsonArray{"#c", 3}}})}, {"#a", "#b"}, {"trendingTagsFailed"}},
        {"a list among them", {200, json({{"trendingTags", QJsonArray{QJsonArray{"#c"}, "#d"}}})}, {"#a", "#b"}, {"trendingTagsFailed"}},
        {"a text, not a list", {200, json({{"trendingTags", "#c"}})}, {"#a", "#b"}, {"trendingTagsFailed"}},
        {"an object, not a list", {200, json({{"trendingTags", QJsonObject{{"0", "#c"}}}})}, {"#a", "#b"}, {"trendingTagsFailed"}},
        {"no list", {200, json({{"other", 1}})}, {"#a", "#b"}, {"trendingTags"}},
        {"an empty list", {200, json({{"trendingTags", QJsonArray{}}})}, {"#a", "#b"}, {"trendingTags"}},
        {"no tags", {200, json({{"trendingTags", QJsonValue()}})}, {"#a", "#b"}, {"trendingTags"}},
        {"failure", {500, {}}, {"#a", "#b"}, {"trendingTagsFailed"}},
        {"no service", FakeReply::drop(), {"#a", "#b"}, {"trendingTagsFailed"}},
        {"texts after failures", {200, json({{"trendingTags", QJsonArray{"#d", "#e"}}})}, {"#d", "#e"}, {"trendingTags"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the events and requests checked are this reply's alone.
        recorder->events.clear();
        service.clearRequests();
        service.route(QStringLiteral("trendingTagsMore"), c.reply);
        state().updateTrendingTags();
        // At least one: a connection dropped without an answer may be tried once more by the network layer.
        ASSERT_TRUE(runUntil([&] { return !service.requests(QStringLiteral("trendingTagsMore")).isEmpty(); }));
        // The request is seen before its reply is handled, so the test waits for the delegate too.
        ASSERT_TRUE(runUntil([&] { return !recorder->events.isEmpty(); })) << "no delegate heard the reply";
        EXPECT_EQ(state().trendingTags(), c.tags);
        EXPECT_EQ(recorder->events, c.told);
    }
}

TEST_F(InterfaceStateServiceTest, ExploreKeepsTheOldFeedsForASingleFeed)
{
    // updateCustomFeeds also asks for trending tags. A failing reply keeps that request from
    // changing anything the test checks.
    service.route(QStringLiteral("trendingTagsMore"), {500, {}});
    const QJsonObject one{{QStringLiteral("name"), QStringLiteral("Cats")}, {QStringLiteral("url"), QStringLiteral("/cats.json")}};
    const QJsonObject two{{QStringLiteral("name"), QStringLiteral("Dogs")}, {QStringLiteral("url"), QStringLiteral("/dogs.json")}};
    service.route(QStringLiteral("explore"), {200, json({{QStringLiteral("feeds"), QJsonArray{one}}})});
    state().updateCustomFeeds();
    ASSERT_TRUE(runUntil([&] { return service.requests(QStringLiteral("explore")).size() == 1
                                      && service.requests(QStringLiteral("trendingTagsMore")).size() == 1; }));
    processEvents();
    // A reply with a single feed leaves the existing feeds, so the first one is still "Trending".
    EXPECT_EQ(state().customFeeds()[0]->feedDisplayName(), QStringLiteral("Trending"));

    service.route(QStringLiteral("explore"), {200, json({{QStringLiteral("feeds"), QJsonArray{one, two}}})});
    state().updateCustomFeeds();
    // Two feeds replace the list, with the reply's order kept.
    ASSERT_TRUE(runUntil([&] { return state().customFeeds().size() == 2 && state().customFeeds()[0]->feedDisplayName() == "Cats"; }));
    state().setLastUsedExploreFeedId(QStringLiteral("dogs"));
    // With the last-used id "dogs", the default is the Dogs feed. An id that matches no feed falls
    // back to the first feed, Cats.
    EXPECT_EQ(state().defaultCustomFeed()->feedDisplayName(), QStringLiteral("Dogs"));
    state().setLastUsedExploreFeedId(QStringLiteral("gone"));
    EXPECT_EQ(state().defaultCustomFeed()->feedDisplayName(), QStringLiteral("Cats"));
}

TEST_F(InterfaceStateServiceTest, SeenCinesAreSentOnceAndDroppedEvenWhenTheUploadFails)
{
    // The reply is held, and when released it is an error.
    service.route(QStringLiteral("updateSeenCines"), FakeReply::hold(500, {}));
    app->lifeCycle().resignActive();
    settle();
    // Becoming inactive with nothing seen sends nothing.
    EXPECT_EQ(service.requests(QStringLiteral("updateSeenCines")).size(), 0) << "nothing seen, nothing sent";
    app->lifeCycle().becomeActive();

    state().setSeenCines({QStringLiteral("1"), QStringLiteral("2")});
    app->lifeCycle().resignActive();
    app->lifeCycle().becomeActive();
    app->lifeCycle().resignActive();
    // Two cines are seen, then inactive, active and inactive again, yet only one upload is
    // pending: the second resign does not send while the first upload runs.
    ASSERT_TRUE(runUntil([&] { return service.pending(QStringLiteral("updateSeenCines")) == 1; }));
    EXPECT_TRUE(state().isUploadingSeenCines());
    service.release();
    ASSERT_TRUE(runUntil([&] { return !state().isUploadingSeenCines(); }));
    EXPECT_EQ(service.requests(QStringLiteral("updateSeenCines")).size(), 1);
    // The list is emptied even though the reply was a 500, so those ids are not sent again.
    EXPECT_TRUE(state().seenCines().isEmpty());
    // The seen_cines field holds a JSON array; both ids went out in the single request.
    const QJsonArray sent = QJsonDocument::fromJson(
        service.requests(QStringLiteral("updateSeenCines")).first().fields.value(QStringLiteral("seen_cines")).toUtf8()).array();
    EXPECT_EQ(sent.size(), 2);
}
