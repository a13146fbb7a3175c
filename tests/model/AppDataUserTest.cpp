/*
 * Tests AppData's handling of the signed-in user: syncing and replacing the profile, merging
 * refreshes from the service, uploading the address book once per app version, and logging out.
 * Requests go to the fixture's fake service, whose routes can answer at once, hold replies until
 * released or be stopped. FakeContacts stands in for the address book and can hold a background
 * read until the test answers it, so a logout can be placed inside the read. AppDataUserTest
 * answers updateAccount with success by default; tests route it again where they need a failure or
 * a held reply.
 */
#include "tests/model/AppDataFixtures.h"

#include "platform/base/ArchiveWriter.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/model/ContactsSource.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "tests/model/QtPrinters.h"
#include "tests/platform/services/FakePromptPresenter.h"
#include "tests/support/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpServer>

#include <atomic>

namespace {

struct FakeContacts final : ContactsSource {
    bool authorized = true;
    std::vector<AddressBookContact> book;
    // Atomic in case the base class's background read calls readContacts off the test thread.
    std::atomic<int> reads = 0;

    bool isAuthorized() const override { return authorized; }
    std::optional<std::vector<AddressBookContact>> readContacts() override
    {
        ++reads;
        // Without permission the read yields no value at all, not an empty list.
        if (!authorized)
            return std::nullopt;
        return book;
    }
    // While held, a read in the background waits for answerHeldRead(), as a large book would.
    bool holdReads = false;
    std::function<void(Contacts)> heldRead;
    void readContactsInBackground(std::function<void(Contacts)> completion) override
    {
        // When reads are not held, the base class does the background read.
        if (!holdReads)
            return ContactsSource::readContactsInBackground(std::move(completion));
        heldRead = std::move(completion);
    }
    // The completion is taken out before it runs, so each held read is answered once and heldRead
    // is empty afterwards.
    void answerHeldRead() { std::exchange(heldRead, {})(readContacts()); }
};

class AppDataUserTest : public AppDataTest {
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        // Success by default; tests that need a failure or a held reply route it again.
        service.route("updateAccount", {200, "{}"});
    }

    // A user as the settings screen hands it back: an edited copy of the signed-in one.
    std::shared_ptr<AppUser> editedCopy(const QString& name)
    {
        // A copy, so updateUser receives a different object from the one AppData holds.
        auto copy = appData->user()->copy();
        copy->setName(name);
        return copy;
    }

    QString localPicture() { return appData->user()->custumProfilePictureFilePath(); }
};

TEST_F(AppDataUserTest, ASyncWithNothingToSendStaysBusyUntilAForcedSync)
{
    auto fresh = AppUser::user();
    appData->setUser(fresh);
    // A user without an id sends nothing, yet the busy flag is set and stays.
    appData->syncUser(appData->user());
    EXPECT_TRUE(appData->isSyncingUser()) << "busy, though no request went out";
    EXPECT_FALSE(appData->userRequest());
    appData->user()->setObjectId("99");
    appData->user()->setAuthId("tok");
    appData->user()->setSyncState(1);
    // Now signed in and waiting to be sent, but the flag from before still blocks a plain sync.
    appData->syncUser(appData->user());
    settle();
    EXPECT_TRUE(service.requests("updateAccount").isEmpty()) << "a plain sync waits for the forced one";

    // The forced sync clears the flag and sends at once.
    appData->forceSyncUser();
    EXPECT_TRUE(appData->isSyncingUser());
    ASSERT_TRUE(waitForRequests("updateAccount", 1));
    EXPECT_EQ(service.requests("updateAccount")[0].fields.value("kmr_token"), "tok");
    // A sync state of 2 marks the user as sent; a plain sync after that sends nothing new.
    ASSERT_TRUE(runUntil([&] { return appData->user()->syncState() == 2; }));
    EXPECT_FALSE(appData->isSyncingUser());
    appData->syncUser(appData->user());
    settle();
    EXPECT_EQ(service.requests("updateAccount").size(), 1);
}

TEST_F(AppDataUserTest, AForcedSyncReplacesTheRequestInFlight)
{
    service.route("updateAccount", FakeReply::hold(200, "{}"));
    appData->forceSyncUser();
    const auto first = appData->userRequest();
    ASSERT_TRUE(first);
    // With the first reply held, a second forced sync makes a new request in place of the first.
    appData->forceSyncUser();
    EXPECT_NE(appData->userRequest(), first);
    ASSERT_TRUE(runUntil([&] { return service.pending("updateAccount") >= 1; }));
    // Success is routed before the held replies are released, so whichever reply AppData still
    // waits on succeeds.
    service.route("updateAccount", {200, "{}"});
    service.release();
    ASSERT_TRUE(runUntil([&] { return appData->user()->syncState() == 2; }));
    EXPECT_FALSE(appData->isSyncingUser());

    // Handing back the very same object forces a sync; nothing is replaced.
    const auto same = appData->user();
    // Passing the object AppData already holds is taken as a request to sync it.
    appData->updateUser(same);
    EXPECT_EQ(appData->user(), same);
    EXPECT_TRUE(appData->isSyncingUser());
}

TEST_F(AppDataUserTest, AnEditedUserTakesOverWithTheWaitingPictureAndTheDelegates)
{
    QDir().mkpath(QFileInfo(localPicture()).path());
    QFile picture(localPicture());
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("jpeg");
    picture.close();
    // The picture on disk waits to be sent with the current user.
    appData->user()->setProfilePictureDirty(true);
    struct Listener final : AppUserDelegate {};
    auto listener = std::make_shared<Listener>();
    appData->user()->addDelegate(listener);

    const auto edited = editedCopy("New Name");
    // The edited copy claims no waiting picture; the update keeps the flag of the user it
    // replaces.
    edited->setProfilePictureDirty(false);
    appData->updateUser(edited);

    const auto current = appData->user();
    EXPECT_EQ(current->name(), "New Name");
    EXPECT_TRUE(current->profilePictureDirty());
    const auto delegates = current->unwrappedDelegates();
    EXPECT_TRUE(std::any_of(delegates.begin(), delegates.end(), [&](const auto& d) { return d == listener; }));
    EXPECT_TRUE(std::any_of(delegates.begin(), delegates.end(),
                            [&](const auto& d) { return d.get() == static_cast<AppUserDelegate*>(appData.get()); }))
        << "the new user reports to AppData too";

    ASSERT_TRUE(waitForRequests("updateAccount", 1));
    const auto sent = service.requests("updateAccount")[0];
    // The waiting picture's bytes go out with the edit.
    EXPECT_EQ(sent.files.value("picture").data, "jpeg");
    ASSERT_TRUE(runUntil([&] { return current->syncState() == 2; }));
    // Once the sync lands the picture is no longer marked as waiting.
    EXPECT_FALSE(current->profilePictureDirty());

    // An edited user without an id or a name is ignored.
    auto nameless = editedCopy("");
    appData->updateUser(nameless);
    EXPECT_EQ(appData->user(), current);
}

TEST_F(AppDataUserTest, AProfileEditWaitingToBeSentSurvivesARefreshThatTheUsersListenersHear)
{
    struct Listener final : AppUserDelegate {
        int updates = 0;
        void didUpdateFromServerForAppUser(AppUser&) override { ++updates; }
    };
    auto listener = std::make_shared<Listener>();
    appData->user()->addDelegate(listener);
    // The edit below fails with 500 and stays waiting to be sent.
    service.route("updateAccount", {500, "{}"});
    appData->updateUser(editedCopy("Me Edited"));
    const auto me = appData->user();
    // Changed on the live user after the update, so it too is part of the waiting edit.
    me->setDescription("new words");
    ASSERT_TRUE(waitForRequests("updateAccount", 1));
    ASSERT_TRUE(runUntil([&] { return !appData->isSyncingUser(); }));
    ASSERT_EQ(me->syncState(), 1) << "the edit still waits to be sent";
    // Added to the current user; the counts below rise by one at each refresh.
    me->addDelegate(listener);

    // An unfollow refreshes the counts: the service still holds the old profile.
    service.route("unfollow", {200, "{}"});
    // The service still holds the old name and description but a new friends count.
    service.route("userInfo", {200, R"({"user":{"id":"99","name":"Me","description":"old words","friends_count":3}})"});
    appData->unfollowUser(makeUser("42", "Ada"));
    ASSERT_TRUE(runUntil([&] { return listener->updates == 1; })) << "the profile header hears the refresh";
    // The refresh takes the count from the service and keeps the edited name and description while
    // they wait to be sent.
    EXPECT_EQ(me->friendsCount(), 3);
    EXPECT_EQ(me->name(), "Me Edited");
    EXPECT_EQ(me->description(), "new words");

    // A pull to refresh takes the same road, and the edit then goes out as made.
    me->updateWithServer();
    ASSERT_TRUE(runUntil([&] { return listener->updates == 2; }));
    EXPECT_EQ(me->name(), "Me Edited");
    service.route("updateAccount", {200, "{}"});
    // The edit goes out with the values kept through both refreshes.
    appData->syncUser(me);
    ASSERT_TRUE(waitForRequests("updateAccount", 2));
    EXPECT_EQ(service.requests("updateAccount")[1].fields.value("name"), "Me Edited");
    EXPECT_EQ(service.requests("updateAccount")[1].fields.value("description"), "new words");
    ASSERT_TRUE(runUntil([&] { return me->syncState() == 2; }));

    // Once sent, a refresh takes the service's values again.
    me->updateWithServer();
    ASSERT_TRUE(runUntil([&] { return listener->updates == 3; }));
    // With nothing waiting, the service's name replaces the local one.
    EXPECT_EQ(me->name(), "Me");
}

TEST_F(AppDataUserTest, SyncWithServerBringsEverythingUpToDate)
{
    service.route("delete", FakeReply::hold(200, "{}"));
    auto pending = serverCine("gone");
    appData->user()->setSyncState(1);
    // With the user waiting to be sent, removing a server cine syncs both the user and the delete.
    appData->removeRezuraviziz(pending);   // runs syncWithServer
    ASSERT_TRUE(waitForRequests("updateAccount", 1));
    ASSERT_TRUE(waitForRequests("delete", 1));

    // Signed out: only the user is looked at.
    service.release();
    // Signed out: the sync after this sends no second delete.
    appData->setUser(AppUser::user());
    appData->syncWithServer();
    settle();
    EXPECT_EQ(service.requests("delete").size(), 1);
}

TEST_F(AppDataUserTest, TheAddressBookIsUploadedOncePerVersionAndOnlyWithPermission)
{
    auto book = std::make_shared<FakeContacts>();
    contacts = book;
    // Six contacts, of which four are sent: the one with no first name and the one with neither
    // email nor phone are left out.
    book->book = {
        {"Zoe", "Zed", {"zoe@example.com"}, {}},
        {"Al", "1st", {}, {"+4700000000"}},
        {"Bo", "bell", {"bo@example.com"}, {}},
        {"Al", "Abe", {}, {"+4712345678"}},
        {"", "Nofirst", {"x@example.com"}, {}},
        {"Un", "Reachable", {}, {}},
    };
    // The upload is a secure call: a loopback listener that never answers keeps it in flight, to be looked at.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Points the service at a listener that never answers, so the upload stays in the bridge's
    // list of requests.
    ScopedSetting url("serviceUrl", QString("http://127.0.0.1:%1").arg(silent.serverPort()));
    const auto bridge = appData->appDataBridge();
    // Counts requests in flight whose call id is the address book upload.
    const auto uploads = [&] {
        int count = 0;
        for (const auto& request : bridge->allRequests())
            count += request->userInfo().value("callId").toString() == "addFriends";
        return count;
    };

    // No permission: nothing read, nothing sent, the gate stays open.
    book->authorized = false;
    appData->addFriends();
    processEvents();
    EXPECT_EQ(book->reads, 0);
    // The gate on the interface state is not closed, so a later try may still upload.
    EXPECT_FALSE(interfaceState->addedFriends);

    // Signed out: the same.
    book->authorized = true;
    const auto me = appData->user();
    // Signed out for this check only; the signed-in user is restored below.
    appData->setUser(AppUser::user());
    appData->addFriends();
    processEvents();
    EXPECT_EQ(book->reads, 0);
    EXPECT_FALSE(interfaceState->addedFriends);
    appData->setUser(me);

    // The upload goes out and the gate closes with it, in the address book's order: last names that begin with a
    // letter first, in plain order.
    appData->addFriends();
    // The gate closes as soon as the upload begins, before any answer.
    EXPECT_TRUE(interfaceState->addedFriends);
    ASSERT_TRUE(runUntil([&] { return uploads() == 1; }));
    const auto request = bridge->allRequests().back();
    const QVariantMap args = request->userInfo().value("args").toMap();
    EXPECT_EQ(args.value("kmr_token").toString(), "tok");
    const auto sent = QJsonDocument::fromJson(args.value("friends").toString().toUtf8()).array();
    QStringList lastNames;
    for (const auto& record : sent)
        lastNames << record.toObject().value("lastName").toString();
    // Letters before other characters, and capitals before lower case in plain order: Abe, Zed,
    // bell, then 1st.
    EXPECT_EQ(lastNames, QStringList({"Abe", "Zed", "bell", "1st"}));
    // Zed has only an email, yet the phone number list is still sent, empty.
    EXPECT_EQ(sent[1].toObject().value("phoneNumbers").toArray().size(), 0);
    // QJsonObject lists keys sorted, so this fixes the exact set of four fields.
    EXPECT_EQ(sent[1].toObject().keys(), QStringList({"emails", "firstName", "lastName", "phoneNumbers"}));

    // Whatever the service answers, the book is not read again in this version.
    bridge->cancelRequest(request);
    // The request is cancelled and the failure callback is invoked by its selector, as if the
    // service had refused the upload.
    appData->invoke(AppDataServerBridge::failureCallbackSelectorWithCallId("addFriends"), {});
    appData->addFriends();
    settle();
    // The closed gate keeps the book from being read again, so nothing is uploaded.
    EXPECT_EQ(book->reads, 1) << "uploaded once in this version";
    EXPECT_EQ(uploads(), 0);

    // A new version uploads again.
    interfaceState->currentVersion = "2";
    appData->addFriends();
    ASSERT_TRUE(runUntil([&] { return book->reads == 2; }));
}

TEST_F(AppDataUserTest, TheUploadWaitsForTheBookAndNothingGoesOnceTheUserLoggedOut)
{
    auto book = std::make_shared<FakeContacts>();
    contacts = book;
    book->book = {{"Ann", "Lee", {"ann@example.com"}, {}}};
    book->holdReads = true;
    service.route("addFriends", {200, "{}"});

    appData->addFriends();
    // The gate closes when the held read starts, before anything is sent.
    EXPECT_TRUE(interfaceState->addedFriends) << "the gate closes as the read starts";
    settle();
    EXPECT_TRUE(service.requests("addFriends").isEmpty());
    appData->addFriends();
    // A second call while the read is held starts no other read.
    EXPECT_TRUE(book->heldRead) << "one read";
    book->answerHeldRead();
    ASSERT_TRUE(waitForRequests("addFriends", 1));
    EXPECT_TRUE(service.requests("addFriends")[0].fields.value("friends").contains("ann@example.com"));

    // A logout while the book is read: the people read go nowhere.
    interfaceState->currentVersion = "2";
    appData->addFriends();
    ASSERT_TRUE(book->heldRead);
    // Logout comes while the read is held, so its answer must not be sent.
    appData->logoutFromKelmora();
    book->answerHeldRead();
    EXPECT_TRUE(appData->appDataBridge()->allRequests().empty());
}

TEST_F(AppDataUserTest, AnAddressBookWithNobodyToMatchClosesTheGateAndSendsNothing)
{
    auto book = std::make_shared<FakeContacts>();
    contacts = book;
    // The only contact has no last name, so no one is left to send.
    book->book = {{"Only", "", {"a@example.com"}, {}}};
    appData->addFriends();
    // The gate still closes though nothing goes out.
    ASSERT_TRUE(runUntil([&] { return interfaceState->addedFriends; }));
    settle();
    EXPECT_TRUE(service.requests("addFriends").isEmpty());
}

TEST_F(AppDataUserTest, LogoutDeletesTheArchiveAndTheUsersFilesAndSilencesEverything)
{
    const QString clip = syntheticClip({.seconds = 1.0, .sound = false});
    // The cine's tmp and final movies are files the logout must delete.
    auto cine = appData->createRezuravizizWithTmpMovieFilePath(clip, false, 0, 1, {});
    cine->updateFinalMovieWithTmpMoviePath(clip);
    appData->addRezuraviziz(cine);
    appData->save();
    ASSERT_TRUE(runUntil([&] { return QFile::exists(appData->saveFullFilePath()); }));
    auto friends = FriendsCache::defaultCache();
    friends->addFriend(makeUser("42", "Ada"));
    // The friends cache has its own archive, checked below to be gone after logout.
    friends->save();
    base::ArchiveWriter::waitForWrites();
    ASSERT_TRUE(QFile::exists(friends->saveFullFilePath()));

    // The like's reply is held so that it arrives after logout.
    service.route("like", FakeReply::hold(200, "{}"));
    appData->likeRezuraviziz(serverCine("c1"));
    // Begins a write that is still under way when logout starts.
    appData->save();   // a write under way when logout begins
    appData->logoutFromKelmora();
    friends->destroy();
    // A save after logout must not bring the archive back.
    appData->save();
    // The held like is answered now; its event must not reach the delegate.
    service.release();
    base::ArchiveWriter::waitForWrites();
    processEvents();

    EXPECT_FALSE(QFile::exists(appData->saveFullFilePath()));
    EXPECT_FALSE(QFile::exists(friends->saveFullFilePath()));
    EXPECT_FALSE(QFile::exists(cine->finalMovieFilePath()));
    EXPECT_FALSE(QFile::exists(cine->movieFilePath()));
    EXPECT_TRUE(delegate->events.isEmpty());
    // The actions fake records one clear made by the logout.
    EXPECT_EQ(actions->clears, 1);
    EXPECT_TRUE(appData->appDataBridge()->allRequests().empty());

    // The next AppData starts fresh.
    EXPECT_FALSE(AppData::loadAppDataFromSaveFileName("AppData"));
    const auto next = AppData::appDataWithSaveFileName("AppData");
    EXPECT_TRUE(next->cinemagraphs().empty());
    EXPECT_FALSE(next->user()->isAuthorizedWithKelmora());
}

}

// A failed profile save stays marked for the next sync. Only a refusal is told: an edit that could not reach the
// service (or was answered by a page that is not the service's, or by a busy service) goes again by itself.
TEST_F(AppDataUserTest, AFailedProfileSaveKeepsTheChangeAndOnlyARefusalIsTold)
{
    ScopedFakePromptPresenter prompts;
    // Sets the fake presenter's answer to 0 for any notice shown.
    prompts->answer = 0;
    const struct {
        const char* name;
        // A status of 0 stops the service instead of routing a reply.
        FakeReply reply;    // status 0: the service is stopped
        const char* says;   // nullptr: nothing is said
    } cases[] = {
        {"refused", {500, "{}"}, "status 500"},
        {"a sign-in page", {200, "<html><body>Sign in to this network</body></html>", "text/html"}, nullptr},
        {"busy", {503, R"({"error":"the service is busy; nothing was changed, try again"})"}, nullptr},
        {"unreachable", {0}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts->prompts.clear();
        // The service is stopped only in the last case, so the earlier cases all reach it.
        if (c.reply.status == 0)
            service.stop();
        else
            service.route("updateAccount", c.reply);
        appData->updateUser(editedCopy("Changed"));
        ASSERT_TRUE(runUntil([&] { return !appData->isSyncingUser(); }));
        processEvents();
        // Whatever the failure, the edit stays marked as waiting for the next sync.
        EXPECT_EQ(appData->user()->syncState(), 1) << "still waiting to be sent";
        if (!c.says) {
            EXPECT_TRUE(prompts->prompts.empty()) << prompts->prompts.front().message.toStdString();
            continue;
        }
        ASSERT_EQ(prompts->prompts.size(), 1u);
        EXPECT_EQ(prompts->prompts.back().title, "Profile Not Saved");
        // The notice for a refusal names the status the service answered with.
        EXPECT_TRUE(prompts->prompts.back().message.contains(QLatin1String(c.says))) << prompts->prompts.back().message.toStdString();
    }
}
