/*
 * Tests AppUser's email, Facebook and Twitter sign-ins and sign-ups against the fixture's fake
 * service, and how it keeps, addresses, crops and uploads the profile picture.
 * RecordingUserDelegate writes each notice as one line, with the failure code included, so tests
 * compare the exact notices; waitForEvents runs until enough lines are in. Each test begins with a
 * signed-out user that signOut places in appData, with allFriends and updateAccount answered.
 * AppUserPictureTest adds a signed-in user and a banded image whose centred square is all blue, so
 * a crop can be checked by pixel colour.
 */
#include "tests/model/AppDataFixtures.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/KeyedArchive.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "tests/model/QtPrinters.h"
#include "tests/platform/services/FakePromptPresenter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

namespace {

// What a user tells its delegates, as lines in order.
struct RecordingUserDelegate final : AppUserDelegate {
    // Kept in arrival order so tests can check both which notices came and how many.
    QStringList events;
    void didChangeForAppUser(AppUser&) override { events << "changed"; }
    void didCreateKelmoraAccountForUser(AppUser&) override { events << "signedIn"; }
    // The code is part of the line, so cases compare "failed 1", "failed 2" or "failed 0".
    void failedToCreateKelmoraAccountForUser(AppUser&, int code) override { events << QStringLiteral("failed %1").arg(code); }
    void didUpdateFromServerForAppUser(AppUser&) override { events << "updated"; }
    void failedToUpdateFromServerForAppUser(AppUser&) override { events << "updateFailed"; }
};

// Writes the image into an in-memory buffer at quality 90 and returns the bytes, to be served as a
// fake download.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

class AppUserLoginTest : public AppDataTest {
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        service.route("allFriends", {200, R"({"friends": [{"id": "5", "name": "Bo"}]})"});
        service.route("updateAccount", {200, "{}"});
        // Every test starts signed out with the recorder attached.
        signOut();
    }

    // AppData's user becomes a new, signed-out one with the recording delegate.
    void signOut()
    {
        appData->setUser(AppUser::user());
        user = appData->user();
        // The new user is a separate object, so the recorder must be added again.
        user->addDelegate(recorder);
    }

    // At least count lines, so extra notices do not block the wait; exact checks come after it.
    bool waitForEvents(int count) { return runUntil([&] { return recorder->events.size() >= count; }); }

    std::shared_ptr<AppUser> user;
    std::shared_ptr<RecordingUserDelegate> recorder = std::make_shared<RecordingUserDelegate>();
};

TEST_F(AppUserLoginTest, EmailSignInAndSignUpGiveTheCodeOfTheReply)
{
    // refusal: what the person is told of a refusal the service answered (its reason, or its status), or none told.
    struct Case { FakeReply reply; const char* outcome; bool signedIn; const char* refusal = nullptr; };
    const Case cases[] = {
        {{200, R"({"id": 41, "kmr_token": "t-41", "name": "Zoe"})"}, "signedIn", true},
        {{401, R"({"error": "wrong password"})"}, "failed 1", false},
        {{404, "{}"}, "failed 2", false},
        {{500, "{}"}, "failed 0", false, " (status 500)."},
        {{403, "{}"}, "failed 0", false, " (status 403)."},
        {{400, "{}"}, "failed 0", false, " (status 400)."},
        {{409, "{}"}, "failed 0", false, " (status 409)."},
        {{429, R"({"error": "too many failed sign-ins; try again in 15 minutes"})"}, "failed 0", false,
         ": too many failed sign-ins; try again in 15 minutes."},
        {{413, R"({"error": "the name is longer than 300 characters"})"}, "failed 0", false,
         ": the name is longer than 300 characters."},
        {{413, "{}"}, "failed 0", false, " (status 413)."},
        {FakeReply::drop(), "failed 0", false},
        // Without a token the partly read id goes too: never half signed in.
        {{200, R"({"id": 41, "name": "Zoe"})"}, "failed 0", false},
    };
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    for (const bool create : {true, false}) {
        const QString callId = create ? "createAccountEmail" : "loginAccountEmailWithMoreErrorCodes";
        for (const Case& c : cases) {
            // The trace names the call, outcome and refusal, so a failure shows which of the two
            // calls and which case.
            SCOPED_TRACE(callId.toStdString() + " " + c.outcome + (c.refusal ? c.refusal : ""));
            prompts->prompts.clear();
            // A fresh user per case, so no id or token from an earlier case stays behind.
            signOut();
            recorder->events.clear();
            service.clearRequests();
            service.route(callId, c.reply);
            user->setEmail("zoe@example.org");
            user->setName("Zoe");
            user->setPassword("pa55-word");
            user->authorizeWithKelmoraViaEmail(create);
            ASSERT_TRUE(waitForEvents(1));
            // Processing events after the first notice lets a second one arrive, so the check
            // below can catch it.
            processEvents();
            EXPECT_EQ(recorder->events, QStringList {c.outcome}) << "told exactly once";
            if (c.refusal) {
                ASSERT_EQ(prompts->prompts.size(), 1u);
                EXPECT_EQ(prompts->prompts[0].title, create ? "Account Not Created" : "Not Signed In");
                // The message is a fixed prefix, "sign-up" or "sign-in", then the refusal, e.g.
                // ending "sign-up (status 500)." for a 500 on creation.
                EXPECT_EQ(prompts->prompts[0].message,
                          QString("Kelmora did not take your ") + (create ? "sign-up" : "sign-in") + c.refusal);
            } else {
                EXPECT_TRUE(prompts->prompts.empty());
            }
            EXPECT_EQ(user->isAuthorizedWithKelmora(), c.signedIn);
            if (c.signedIn) {
                EXPECT_EQ(user->objectId(), "41");
                EXPECT_EQ(user->authId(), "t-41");
                // The password goes once the sign-in succeeds.
                EXPECT_TRUE(user->password().isEmpty()) << "the password is not kept after it served";
            } else {
                EXPECT_TRUE(user->objectId().isEmpty());
                // Null, not just empty: no token was ever set.
                EXPECT_TRUE(user->authId().isNull());
            }
            // A dropped reply is not checked for what the service received.
            if (!c.reply.dropped) {
                const auto sent = service.requests(callId);
                ASSERT_EQ(sent.size(), 1);
                EXPECT_EQ(sent[0].fields.value("email"), "zoe@example.org");
                EXPECT_EQ(sent[0].fields.value("password"), "pa55-word");
            }
        }
    }
}

TEST_F(AppUserLoginTest, TheEmailCallsAreSecureAndThePasswordIsNeverArchived)
{
    // A plain http service address; the checks below expect https anyway.
    ScopedSetting remote("serviceUrl", "http://api.kelmora.test");
    user->setEmail("zoe@example.org");
    user->setPassword("pa55-word");
    user->authorizeWithKelmoraViaEmail(true);
    user->authorizeWithKelmoraViaEmail(false);
    // The requests are read from the bridge before any runs, so only their URLs are checked.
    const auto& requests = user->serverBridge()->allRequests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests)
        EXPECT_EQ(request->url().scheme(), "https") << request->url().toString().toStdString();
    // Stops both requests so they do not run on after the test.
    user->serverBridge()->cancellAll();

    // Put back into appData so the archived root includes this user, whose password was set.
    appData->setUser(user);
    EXPECT_FALSE(base::archivedData("RootObject", *appData).contains("pa55-word"));
}

TEST_F(AppUserLoginTest, SignInSavesFirstAndIsToldOnceWhetherOrNotTheFriendsAreLoaded)
{
    service.route("loginAccountEmailWithMoreErrorCodes", {200, R"({"id": "41", "kmr_token": "t-41"})"});
    // The friends are not loaded: the notice waits for their first load.
    bool savedBeforeNotice = false;
    const QString archive = appData->saveFullFilePath();
    recorder->events.clear();
    struct Probe final : AppUserDelegate {
        std::function<void()> onSignIn;
        // Runs the check at the moment of the sign-in notice.
        void didCreateKelmoraAccountForUser(AppUser&) override { onSignIn(); }
    };
    auto probe = std::make_shared<Probe>();
    int allFriendsWhenTold = -1;
    probe->onSignIn = [&] {
        // Waits for archive writes already under way, so a save that started before the notice
        // counts as saved.
        base::ArchiveWriter::waitForWrites();
        savedBeforeNotice = QFile::exists(archive);
        allFriendsWhenTold = int(service.requests("allFriends").size());
    };
    user->addDelegate(probe);
    user->authorizeWithKelmoraViaEmail(false);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_TRUE(savedBeforeNotice);
    // Exactly one allFriends request when told: the notice waited for the first friends load.
    EXPECT_EQ(allFriendsWhenTold, 1);
    ASSERT_TRUE(FriendsCache::defaultCache()->isLoaded());

    // Signed in again with the friends already known: told at once, and the reload tells nobody again.
    signOut();
    recorder->events.clear();
    user->addDelegate(probe);
    user->authorizeWithKelmoraViaEmail(false);
    ASSERT_TRUE(waitForEvents(1));
    // Waits for the second friends load to finish, so a notice it might cause would already be
    // recorded.
    ASSERT_TRUE(runUntil([&] { return service.requests("allFriends").size() == 2 && !FriendsCache::defaultCache()->isLoading(); }));
    processEvents();
    EXPECT_EQ(recorder->events, QStringList {"signedIn"});
}

TEST_F(AppUserLoginTest, FacebookAndTwitterSignUpsSendTheirProfilesAndFetchThePicture)
{
    ScopedSetting graph("facebookGraphUrl", service.baseUrl());
    const QImage picture(40, 40, QImage::Format_RGB32);
    service.route("1001/picture", {200, encoded(picture, "JPEG"), "image/jpeg"});
    service.route("pics/tw_bigger", {200, encoded(picture, "PNG"), "image/png"});

    // Not logged in to Facebook: nothing is sent and nobody is told.
    user->authorizeWithKelmoraViaFacebook();
    user->authorizeWithKelmoraViaTwitter();
    // With no Facebook token or Twitter data set, neither sign-up sends a request.
    EXPECT_TRUE(user->serverBridge()->allRequests().empty());

    user->setFacebookAccessToken("fb-token");
    user->setFacebookAccessTokenExpirationDate(clock().currentDateTime().addDays(30));
    user->setFacebookUserData(parseObject(R"({"id": "1001", "name": "Fay", "email": "fay@example.org"})"));
    service.route("createAccountFacebook", {200, R"({"id": "51", "kmr_token": "t-51"})"});
    user->authorizeWithKelmoraViaFacebook();
    ASSERT_TRUE(runUntil([&] { return recorder->events.contains("signedIn"); }));
    const auto facebook = service.requests("createAccountFacebook");
    ASSERT_EQ(facebook.size(), 1);
    EXPECT_EQ(facebook[0].fields.value("fb_id"), "1001");
    EXPECT_EQ(facebook[0].fields.value("fb_access"), "fb-token");
    EXPECT_EQ(facebook[0].fields.value("email"), "fay@example.org");
    // The "changed" notice follows the picture download, which uses the profile id in its path
    // (1001/picture).
    ASSERT_TRUE(runUntil([&] { return recorder->events.contains("changed"); })) << "the picture arrived";
    EXPECT_TRUE(QFile::exists(user->custumProfilePictureFilePath()));
    EXPECT_EQ(service.requests("1001/picture").size(), 1);

    // Twitter, for another signed-out user (the last one's picture gone with its logout); the picture is the
    // larger size of the profile's.
    user->logoutFromKelmora();
    EXPECT_FALSE(QFile::exists(user->custumProfilePictureFilePath()));
    signOut();
    recorder->events.clear();
    user->setTwitterAccountId("acct-1");
    user->setTwitterUserData(parseObject(QStringLiteral(R"({"id_str": "777", "screen_name": "tess", "description": "hi",
        "profile_image_url": "%1/pics/tw_normal.png"})").arg(service.baseUrl())));
    service.route("createAccountTwitter", {200, R"({"id": "52", "kmr_token": "t-52"})"});
    user->authorizeWithKelmoraViaTwitter();
    ASSERT_TRUE(runUntil([&] { return recorder->events.contains("signedIn"); }));
    const auto twitter = service.requests("createAccountTwitter");
    ASSERT_EQ(twitter.size(), 1);
    EXPECT_EQ(twitter[0].fields.value("tw_id"), "777");
    EXPECT_EQ(twitter[0].fields.value("name"), "tess");
    ASSERT_TRUE(runUntil([&] { return recorder->events.contains("changed"); }));
    EXPECT_EQ(service.requests("pics/tw_bigger").size(), 1);

    // Any refusal of a social sign-up is code 0.
    signOut();
    recorder->events.clear();
    user->setTwitterAccountId("acct-1");
    user->setTwitterUserData(parseObject(R"({"id_str": "777", "screen_name": "tess"})"));
    // A 404 that gives code 2 for an email sign-in gives code 0 here.
    service.route("createAccountTwitter", {404, "{}"});
    user->authorizeWithKelmoraViaTwitter();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder->events, QStringList {"failed 0"});

    // A profile the service does not keep is refused with its reason, which the person is told.
    ScopedFakePromptPresenter prompts;
    prompts->answer = 0;
    recorder->events.clear();
    // A 413 with an error text is shown to the person, titled as a sign-in.
    service.route("createAccountTwitter", {413, R"({"error": "the description is longer than 3000 characters"})"});
    user->authorizeWithKelmoraViaTwitter();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder->events, QStringList {"failed 0"});
    ASSERT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(prompts->prompts[0].title, "Not Signed In");
    EXPECT_EQ(prompts->prompts[0].message, "Kelmora did not take your sign-in: the description is longer than 3000 characters.");
}

TEST_F(AppUserLoginTest, RefreshesTheProfileFromTheServiceAfterSignIn)
{
    user->updateWithServer();
    // Without an object id, no profile request is sent.
    EXPECT_TRUE(user->serverBridge()->allRequests().empty()) << "no id, nothing to ask";

    service.route("loginAccountEmailWithMoreErrorCodes", {200, R"({"id": "41", "kmr_token": "t-41", "name": "Zoe"})"});
    user->authorizeWithKelmoraViaEmail(false);
    ASSERT_TRUE(waitForEvents(1));

    service.route("userInfo", {200, R"({"id": "41", "name": "Zoe Q", "followers_count": 8, "kmr_token": "other"})"});
    user->updateWithServer();
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(recorder->events.last(), "updated");
    EXPECT_EQ(user->name(), "Zoe Q");
    EXPECT_EQ(user->followersCount(), 8);
    // The profile reply's kmr_token is ignored; the sign-in token stays.
    EXPECT_EQ(user->authId(), "t-41") << "a profile reply never replaces the token";
    const auto sent = service.requests("userInfo");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].fields.value("user_id"), "41");
    // Both fields carry the signed-in user's own id, 41.
    EXPECT_EQ(sent[0].fields.value("asking_uid"), "41");

    service.route("userInfo", {500, "{}"});
    user->updateWithServer();
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(recorder->events.last(), "updateFailed");
    // A failed refresh leaves the last profile in place.
    EXPECT_EQ(user->name(), "Zoe Q");

    // Every ask sends its request, also while another is on its way.
    service.route("userInfo", FakeReply::hold(200, R"({"id": "41", "name": "Zoe Q"})"));
    user->updateWithServer();
    user->updateWithServer();
    ASSERT_TRUE(runUntil([&] { return service.pending("userInfo") == 2; }));
    service.release("userInfo");
    // Five notices: the sign-in, the update, the failure, then one per released reply.
    ASSERT_TRUE(waitForEvents(5));
}

class AppUserPictureTest : public AppUserLoginTest {
protected:
    // 400 x 300: red, blue and green bands, so the centred square is all blue.
    static QImage banded()
    {
        // Blue everywhere, then 50 red columns on the left and 50 green on the right: the centred
        // 300 x 300 square spans columns 50 to 349, all blue.
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::blue);
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 50; ++x) {
                image.setPixel(x, y, qRgb(255, 0, 0));
                image.setPixel(399 - x, y, qRgb(0, 255, 0));
            }
        }
        return image;
    }

    // The signed-in user "me" of the fixture, with an empty picture.
    void signInAsMe()
    {
        auto me = makeUser("99", "Me");
        me->setAuthId("tok");
        me->setSyncState(2);
        appData->setUser(me);
        user = appData->user();
        user->addDelegate(recorder);
    }
};

TEST_F(AppUserPictureTest, KeepsLocalPicturesInTheLibraryUnderSafeNames)
{
    const QString library = MivoGetLibraryDirectory();
    EXPECT_TRUE(user->custumProfilePictureFilePath().startsWith(library));
    // The same file name before the user has an id.
    EXPECT_TRUE(user->custumProfilePictureFilePath().endsWith("/localProfilePicture.jpg")) << "also before an id";
    signInAsMe();
    EXPECT_TRUE(user->custumProfilePictureFilePath().endsWith("/localProfilePicture.jpg"));
    // Other users get their id as a prefix: id 17 gives "17_localProfilePicture.jpg".
    EXPECT_TRUE(makeUser("17", "Other")->custumProfilePictureFilePath().endsWith("/17_localProfilePicture.jpg"));
    // An id with path parts still yields a file in the same directory, with no ".." left in its
    // path.
    const QString hostile = makeUser("../../etc/x", "Other")->custumProfilePictureFilePath();
    EXPECT_EQ(QFileInfo(hostile).path(), QFileInfo(user->custumProfilePictureFilePath()).path());
    EXPECT_FALSE(hostile.contains(".."));
}

TEST_F(AppUserPictureTest, AddressesThreeSizesAndTheDefaultPicture)
{
    signInAsMe();
    const auto other = makeUser("17", "Other");
    // Without a stored URL every size falls back to the default picture.
    EXPECT_EQ(other->smallProfilePictureUrl(), AppUser::defaultProfilePictureUrl());
    EXPECT_EQ(other->largeProfilePictureUrl(), AppUser::defaultProfilePictureUrl());
    EXPECT_EQ(other->profilePictureDisplayUrl(), AppUser::defaultProfilePictureUrl());
    EXPECT_TRUE(other->usingDefaultProfileImage());
    EXPECT_TRUE(AppUser::defaultProfilePictureUrl().toLocalFile().contains("EditProfileAssets/PhotoDefault"));
    EXPECT_FALSE(QImage(AppUser::defaultProfilePictureUrl().toLocalFile()).isNull());

    other->setProfilePictureUrl(QUrl("https://files.kelmora.test/u/17"));
    // A file for that user on this device changes nothing: other users are shown by the service's sizes.
    QFile stray(other->custumProfilePictureFilePath());
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("x");
    stray.close();
    // The sizes add "_small", "_medium" or "_large" and ".jpg" to the stored URL: ".../u/17" gives
    // ".../u/17_small.jpg".
    EXPECT_EQ(other->smallProfilePictureUrl().toString(), "https://files.kelmora.test/u/17_small.jpg");
    EXPECT_EQ(other->mediumProfilePictureUrl().toString(), "https://files.kelmora.test/u/17_medium.jpg");
    EXPECT_EQ(other->largeProfilePictureUrl().toString(), "https://files.kelmora.test/u/17_large.jpg");
    EXPECT_FALSE(other->usingDefaultProfileImage());
    EXPECT_EQ(other->profilePictureDisplayUrl().toString(), "https://files.kelmora.test/u/17_small.jpg")
        << "rows ask the service for the stored URL alone, which names no picture";

    // The signed-in user's own new picture stands for every size.
    user->setProfilePictureUrl(QUrl("https://files.kelmora.test/u/99"));
    // A null image is ignored and leaves nothing to upload.
    user->updateProfilePicture(QImage());
    EXPECT_FALSE(user->profilePictureDirty()) << "no image, no change";
    user->updateProfilePicture(banded());
    const QUrl local = QUrl::fromLocalFile(user->custumProfilePictureFilePath());
    EXPECT_TRUE(user->profilePictureDirty());
    // The local file stands for every size until the upload.
    EXPECT_EQ(user->profilePictureUrl(), local);
    EXPECT_EQ(user->smallProfilePictureUrl(), local);
    EXPECT_EQ(user->profilePictureDisplayUrl(), local);
    // Set directly, the picture keeps its full 400 x 300 size; only downloads are cropped.
    EXPECT_EQ(user->profilePicture().size(), QSize(400, 300));
}

TEST_F(AppUserPictureTest, ADownloadedPictureIsCroppedSquareAndUploaded)
{
    signInAsMe();
    service.route("pics/wide", {200, encoded(banded(), "PNG"), "image/png"});
    user->downloadProfilePictureFromUrl(service.baseUrl() + "/pics/wide.png", false);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder->events, QStringList {"changed"});
    const QImage square = user->profilePicture();
    // 400 x 300 cropped to its centred 300 x 300 square, so no red or green band remains.
    ASSERT_EQ(square.size(), QSize(300, 300));
    for (const QPoint p : {QPoint(0, 0), QPoint(150, 150), QPoint(299, 299)}) {
        const QColor c = square.pixelColor(p);
        EXPECT_LT(c.red(), 40);
        EXPECT_GT(c.blue(), 200) << p.x();
    }
    EXPECT_TRUE(user->profilePictureDirty());

    // The root model sends the picture with the profile, and the upload clears the mark.
    ASSERT_TRUE(waitForRequests("updateAccount", 1));
    const auto upload = service.requests("updateAccount")[0];
    // The uploaded picture starts with the JPEG start-of-image marker.
    EXPECT_TRUE(upload.files.value("picture").data.startsWith("\xFF\xD8"));
    ASSERT_TRUE(runUntil([&] { return !appData->user()->profilePictureDirty(); }));

    // Without force a user who has a picture keeps it.
    service.clearRequests();
    appData->user()->downloadProfilePictureFromUrl(service.baseUrl() + "/pics/wide.png", false);
    // Without force and with a picture already set, no download starts.
    EXPECT_FALSE(appData->user()->downloadProfilePicRequest());
}

TEST_F(AppUserPictureTest, AFailedDownloadChangesNothing)
{
    signInAsMe();
    const QByteArray jpeg = encoded(banded(), "JPEG");
    struct Case { const char* name; FakeReply reply; };
    const Case cases[] = {
        {"not found", {404, jpeg, "image/jpeg"}},
        {"a web page", {200, "<html><body>Sorry</body></html>", "text/html"}},
        {"a truncated JPEG", {200, jpeg.left(jpeg.size() / 2), "image/jpeg"}},
        {"a broken connection", FakeReply::truncate(200, jpeg)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.route("pics/bad", c.reply);
        // Forced, so the download runs even though nothing is set.
        user->downloadProfilePictureFromUrl(service.baseUrl() + "/pics/bad.jpg", true);
        ASSERT_TRUE(user->downloadProfilePicRequest());
        // The request is dropped once it ends, whether it succeeded or failed.
        ASSERT_TRUE(runUntil([&] { return !user->downloadProfilePicRequest(); }));
        processEvents();
        EXPECT_FALSE(QFile::exists(user->custumProfilePictureFilePath()));
        EXPECT_FALSE(user->profilePictureDirty());
        EXPECT_TRUE(user->profilePictureUrl().isEmpty());
        // A failed download tells no delegate.
        EXPECT_TRUE(recorder->events.isEmpty());
    }
    settle();
    EXPECT_TRUE(service.requests("updateAccount").isEmpty()) << "the default picture is never uploaded";
}

}
