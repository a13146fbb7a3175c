/*
 * Tests the account store. Saved social-network accounts stay hidden until the person allows
 * access through a prompt. The answer is either kept or asked again, depending on how the prompt
 * ended. The store file is private to its owner, and reads clear leftover temporary files. The
 * fixture installs a fake prompt presenter for each test: when an answer is set it replies on the
 * next main-loop turn, and otherwise prompts wait for answerNext(). Fresh AccountStore objects are
 * built throughout to show that accounts and the access answer carry across instances instead of
 * living in one object.
 */
#include "platform/base/Paths.h"
#include "platform/services/AccountStore.h"
#include "platform/services/CrashReports.h"
#include "platform/services/PushClient.h"
#include "tests/platform/services/FakePromptPresenter.h"
#include "tests/support/AppTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

using services::AccountStore;
using services::SocialService;

namespace {

class AccountStoreTest : public AppTest {
protected:
    // Builds an account with a long digit-string user id and a token and secret derived from the
    // username, for example "ada" gives "ada-token" and "ada-secret", so reads can be checked
    // field by field.
    static services::SocialNetworkAccount account(SocialService service, const QString& username)
    {
        services::SocialNetworkAccount a;
        a.service = service;
        a.username = username;
        a.properties.insert("user_id", "1234567890123456789");
        a.credential.oauthToken = username + "-token";
        a.credential.oauthTokenSecret = username + "-secret";
        return a;
    }

    // Asks for access and runs the main loop until the answer arrives.
    std::optional<bool> requestAccess(SocialService service)
    {
        std::optional<bool> granted;
        AccountStore().requestAccessToAccountsWithType(service, {}, [&](bool g) { granted = g; });
        // The callback must not run inside the request call itself; an empty value here shows the
        // answer is delivered later.
        EXPECT_FALSE(granted) << "answered before the request returned";
        EXPECT_TRUE(runUntil([&] { return granted.has_value(); })) << "never answered";
        return granted;
    }

    // Installed for each test; its destructor sets the presenter back to null at the end of the
    // test.
    ScopedFakePromptPresenter presenter;
};

TEST_F(AccountStoreTest, ShowsAccountsOnlyAfterThePersonAllowsIt)
{
    AccountStore store;
    const QString ada = store.saveAccount(account(SocialService::Twitter, "ada"));
    const QString bo = store.saveAccount(account(SocialService::Twitter, "bo"));
    store.saveAccount(account(SocialService::SinaWeibo, "chen"));
    ASSERT_FALSE(ada.isEmpty());
    EXPECT_NE(ada, bo);
    // Saving grants nothing: two Twitter accounts exist, yet the list is empty before any answer.
    EXPECT_TRUE(store.accountsWithAccountType(SocialService::Twitter).empty());

    // Button 1 allows; the fake replies with it on the next main-loop turn.
    presenter->answer = 1;
    EXPECT_EQ(requestAccess(SocialService::Twitter), true);
    ASSERT_EQ(presenter->prompts.size(), 1u);
    EXPECT_TRUE(presenter->prompts[0].title.contains("Twitter"));

    // Read through a new store object, so both the accounts and the access answer outlive the
    // store that saved them; order follows saving order, ada then bo.
    const auto accounts = AccountStore().accountsWithAccountType(SocialService::Twitter);
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].identifier, ada);
    EXPECT_EQ(accounts[0].username, "ada");
    EXPECT_EQ(accounts[0].properties.value("user_id").toString(), "1234567890123456789");
    EXPECT_EQ(accounts[0].credential.oauthTokenSecret, "ada-secret");
    EXPECT_EQ(accounts[1].username, "bo");
    // Access allowed for Twitter does not reach Sina Weibo, whose saved account stays hidden.
    EXPECT_TRUE(store.accountsWithAccountType(SocialService::SinaWeibo).empty());

    EXPECT_TRUE(store.removeAccount(ada));
    // Removing an identifier that is already gone reports false.
    EXPECT_FALSE(store.removeAccount(ada));
    EXPECT_EQ(store.accountsWithAccountType(SocialService::Twitter).size(), 1u);
}

TEST_F(AccountStoreTest, KeepsThePersonsAnswerButAsksAgainAfterAnUnansweredPrompt)
{
    AccountStore().saveAccount(account(SocialService::Twitter, "ada"));
    // button is what the presenter answers, granted the expected result, promptsSoFar the total
    // prompts recorded after that step.
    struct Step { int button; bool granted; size_t promptsSoFar; };
    const Step steps[] = {
        {-1, false, 1},   // the prompt went away: refused this time
        {0, false, 2},    // "Don't Allow" is kept
        {1, false, 2},    // nobody is asked any more
    };
    // Trace: -1 dismisses without a choice, so the second step prompts again (2); 0 refuses and is
    // kept, so the third step's answer 1 is never shown and the count stays 2.
    for (const Step& step : steps) {
        presenter->answer = step.button;
        EXPECT_EQ(requestAccess(SocialService::Twitter), step.granted);
        EXPECT_EQ(presenter->prompts.size(), step.promptsSoFar);
    }
    // The kept refusal still hides the saved account.
    EXPECT_TRUE(AccountStore().accountsWithAccountType(SocialService::Twitter).empty());
}

TEST_F(AccountStoreTest, AsksOnceForRequestsMadeWhileThePromptShows)
{
    std::vector<bool> answers;
    // Both requests are made before the main loop runs, so the second finds the first one's prompt
    // still open.
    AccountStore().requestAccessToAccountsWithType(SocialService::SinaWeibo, {}, [&](bool g) { answers.push_back(g); });
    AccountStore().requestAccessToAccountsWithType(SocialService::SinaWeibo, {}, [&](bool g) { answers.push_back(g); });
    processEvents();
    // One prompt for two requests; its single answer below reaches both callbacks.
    ASSERT_EQ(presenter->waitingCount(), 1);
    presenter->answerNext(1);
    // answerNext calls the reply directly, so both answers are in place without running the loop.
    EXPECT_EQ(answers, (std::vector<bool> {true, true}));
}

// The presenter goes (replaced, or it lost the question) with the access question still open: the requests that
// waited are refused this time, and the next request asks again instead of waiting behind that question for ever.
TEST_F(AccountStoreTest, AQuestionDroppedUnansweredRefusesThisTimeAndTheNextRequestAsksAgain)
{
    std::vector<bool> answers;
    {
        // Made inside a block so its destructor removes the presenter while the question is still
        // waiting.
        ScopedFakePromptPresenter dropped;
        AccountStore().requestAccessToAccountsWithType(SocialService::Twitter, {}, [&](bool g) { answers.push_back(g); });
        processEvents();
        ASSERT_EQ(dropped->waitingCount(), 1);
    }
    // The refusal for the waiting request arrives on a later main-loop turn, after the presenter
    // is gone.
    processEvents();
    EXPECT_EQ(answers, std::vector<bool> {false});

    ScopedFakePromptPresenter next;
    next->answer = 1;
    EXPECT_EQ(requestAccess(SocialService::Twitter), true);
    EXPECT_EQ(next->prompts.size(), 1u) << "the next request was never asked";
}

TEST_F(AccountStoreTest, RefusesWhenNobodyCanBeAsked)
{
    // Replaces the fixture's presenter with none; the request is then refused instead of left
    // waiting.
    services::setPromptPresenter(nullptr);
    EXPECT_EQ(requestAccess(SocialService::Facebook), false);
}

TEST_F(AccountStoreTest, KeepsCredentialsInAPrivateFile)
{
    AccountStore().saveAccount(account(SocialService::Twitter, "ada"));
    const QString path = AccountStore::storePath();
    EXPECT_TRUE(path.startsWith(home()));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Only the owner may read and write the file: permission bits 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    QFile file(path);
    // Overwrites the store with text that is not JSON, to check that an unreadable file neither
    // blocks access nor yields accounts.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not json");
    file.close();
    presenter->answer = 1;
    EXPECT_EQ(requestAccess(SocialService::Twitter), true);
    EXPECT_TRUE(AccountStore().accountsWithAccountType(SocialService::Twitter).empty());
}

}

// For each store, two temporary names built from its own file name plus ".tmp-" and a suffix are
// created, along with one temporary name of another file; a read must delete exactly the first
// two.
TEST_F(AccountStoreTest, StoresClearWhatKilledWritesLeftBehindWhenTheyRead)
{
    struct Case {
        const char* name;
        QString folder;
        QString file;   // whose killed writes are cleared
        std::function<void()> read;
    };
    const QString library = base::libraryPath();
    const QString reports = services::CrashReporter::reportsDirectory();
    const Case cases[] = {
        {"account store", QFileInfo(services::AccountStore::storePath()).path(), QFileInfo(services::AccountStore::storePath()).fileName(),
         [] {
             AccountStore store;
             // Access is set directly, so the read happens without any prompt.
             store.setAccessGranted(SocialService::Twitter, true);
             store.accountsWithAccountType(SocialService::Twitter);
         }},
        {"push token", library, QStringLiteral("pushDeviceToken"), [] { services::PushClient::deviceToken(); }},
        {"crash reports", reports, QStringLiteral("crash-0c1d.json"), [] { services::CrashReporter::pendingReports(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Creates the folder in case the store has not made it yet.
        QDir().mkpath(c.folder);
        const QStringList stale{c.file + QStringLiteral(".tmp-a1B2c3"), c.file + QStringLiteral(".tmp-Zz09yy")};
        const QString unrelated = QStringLiteral("unrelated.tmp-a1B2c3");
        for (const QString& name : stale + QStringList{unrelated}) {
            QFile file(c.folder + QLatin1Char('/') + name);
            // Opening for writing creates an empty file, which is closed when the QFile leaves
            // scope.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        c.read();
        for (const QString& name : stale)
            EXPECT_FALSE(QFile::exists(c.folder + QLatin1Char('/') + name)) << name.toStdString();
        // A temporary file of another name survives, so the clearing matches on the store's own
        // file name.
        EXPECT_TRUE(QFile::exists(c.folder + QLatin1Char('/') + unrelated));
    }
    // The crash-reports case created only temporary names, so once they are cleared no report is
    // pending.
    EXPECT_TRUE(services::CrashReporter::pendingReports().isEmpty());
}
