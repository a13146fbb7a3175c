/*
 * Runs the user model's e-mail sign-up and sign-in against a started kelmora-service process,
 * which SetUp starts and points the serviceUrl setting at, and TearDown stops after the base
 * teardown. signIn swaps in a fresh user with a recording delegate, starts the login and waits on
 * the event loop for the first notice, which it returns as text, so each test reads as a chain of
 * sign-in outcomes.
 */
#include "tests/model/AppDataFixtures.h"
#include "tests/support/ServiceProcess.h"

namespace {

// Turns each delegate notice into a string, so a test can compare outcomes and failure codes as
// plain text.
struct SignInRecorder final : AppUserDelegate {
    QStringList events;
    void didCreateKelmoraAccountForUser(AppUser&) override { events << "signedIn"; }
    void failedToCreateKelmoraAccountForUser(AppUser&, int code) override { events << QStringLiteral("failed %1").arg(code); }
    void didUpdateFromServerForAppUser(AppUser&) override { events << "updated"; }
};

// The user model's e-mail sign-up and sign-in against the real kelmora-service program.
class AppUserServiceTest : public AppDataTest {
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        // The service's log goes into the failure message, so a process that will not start shows
        // why.
        ASSERT_TRUE(realService.start()) << qPrintable(realService.log());
        // emplace replaces any earlier serviceUrl setting, so the user model's requests reach this
        // process.
        serviceUrl.emplace("serviceUrl", realService.baseUrl());
    }

    void TearDown() override
    {
        AppDataTest::TearDown();
        realService.stop();
    }

    // A new signed-out user in AppData, told to sign in (or up) with the address and password; the first notice.
    QString signIn(const QString& email, const QString& password, bool create)
    {
        // Each call starts from a new signed-out user and a new recorder, so earlier logins and
        // notices never carry into this attempt.
        appData->setUser(AppUser::user());
        user = appData->user();
        recorder = std::make_shared<SignInRecorder>();
        user->addDelegate(recorder);
        user->setEmail(email);
        user->setName(QStringLiteral("Zoe"));
        user->setPassword(password);
        user->authorizeWithKelmoraViaEmail(create);
        // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that
        // returns a value; on a timeout value(0) gives an empty string, which then fails the
        // caller's comparison.
        EXPECT_TRUE(runUntil([&] { return !recorder->events.isEmpty(); }, 60)) << "no answer";
        return recorder->events.value(0);
    }

    ServiceProcess realService;
    std::shared_ptr<AppUser> user;
    std::shared_ptr<SignInRecorder> recorder;
};

TEST_F(AppUserServiceTest, SignsUpAndSignsInByEmail)
{
    ASSERT_EQ(signIn("zoe@example.org", "correct horse", true), "signedIn");
    const QString id = user->objectId();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_FALSE(user->authId().isEmpty());

    // The new account's profile comes back from the service.
    user->updateWithServer();
    ASSERT_TRUE(runUntil([&] { return recorder->events.contains("updated"); }, 60));
    EXPECT_EQ(user->name(), "Zoe");
    EXPECT_EQ(user->objectId(), id);

    // Signing in again with the same password leads back to the same account id.
    EXPECT_EQ(signIn("zoe@example.org", "correct horse", false), "signedIn");
    EXPECT_EQ(user->objectId(), id);
    // Code 1 answers a wrong password, and the user is left not authorized.
    EXPECT_EQ(signIn("zoe@example.org", "wrong horse", false), "failed 1");
    EXPECT_FALSE(user->isAuthorizedWithKelmora());
    EXPECT_EQ(signIn("nobody@example.org", "correct horse", false), "failed 1")
        << "the service answers an unknown address as a wrong password, so accounts cannot be listed";
}

}
