#include "tests/service/ServiceClient.h"
#include "service/ServiceSecurity.h"
#include "service/ServiceStore.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/WaitLimit.h"

#include <httplib.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using service::SignInLimiter;

TEST(ServiceSignIn, LimiterHoldsAnAccountAtAnAddressSoonerThanTheAccountEverywhere)
{
    SignInLimiter limiter({.perAccountAndAddress = 3, .perAccount = 5, .perAddress = 4,
                           .window = std::chrono::seconds(600), .mostKeys = 100});
    const auto start = SignInLimiter::Clock::now();
    const auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(limiter.secondsToWait("ada", "10.0.0.1", at(i)), 0);
        limiter.failed("ada", "10.0.0.1", at(i));
    }
    EXPECT_EQ(limiter.secondsToWait("ada", "10.0.0.1", at(3)), 597) << "the account is held at that address";
    EXPECT_EQ(limiter.secondsToWait("ada", "10.0.0.2", at(3)), 0) << "and not where its owner is";
    EXPECT_EQ(limiter.secondsToWait("bo", "10.0.0.1", at(3)), 0);
    limiter.failed("bo", "10.0.0.1", at(4));
    EXPECT_GT(limiter.secondsToWait("cy", "10.0.0.1", at(5)), 0) << "the address is held whatever the account";
    limiter.failed("ada", "10.0.0.2", at(6));
    limiter.failed("ada", "10.0.0.3", at(7));
    EXPECT_GT(limiter.secondsToWait("ada", "10.0.0.9", at(8)), 0) << "guesses from many addresses hold the account";
    // Addresses of one IPv6 network count as one.
    for (const char* address : {"2001:db8:0:1::1", "2001:db8:0:1::2", "2001:db8:0:1:aaaa::3"})
        limiter.failed("dee", address, at(9));
    EXPECT_GT(limiter.secondsToWait("dee", "2001:db8:0:1::99", at(10)), 0);
    EXPECT_EQ(limiter.secondsToWait("dee", "2001:db8:0:2::1", at(10)), 0);
    // A right password frees the account at its address; the window's end frees everything.
    limiter.succeeded("dee", "2001:db8:0:1::5");
    EXPECT_EQ(limiter.secondsToWait("dee", "2001:db8:0:1::6", at(11)), 0);
    EXPECT_EQ(limiter.secondsToWait("ada", "10.0.0.1", at(607)), 0);
}

// Past `mostKeys`, the key forgotten is the one whose newest failure is the oldest, whatever its text.
TEST(ServiceSignIn, AFullLimiterForgetsTheKeyWhoseNewestFailureIsOldest)
{
    struct Failure { const char* account; const char* address; };
    const struct {
        const char* what;
        std::vector<Failure> failures;   // a second apart
        Failure forgotten;
        std::vector<Failure> held;
    } cases[] = {
        {"the first failure", {{"zed", "10.0.0.9"}, {"amy", "10.0.0.1"}, {"bo", "10.0.0.5"}}, {"zed", "10.0.0.9"},
         {{"amy", "10.0.0.1"}, {"bo", "10.0.0.5"}}},
        {"a key that failed again is newer", {{"amy", "10.0.0.1"}, {"zed", "10.0.0.9"}, {"amy", "10.0.0.1"}, {"bo", "10.0.0.5"}},
         {"zed", "10.0.0.9"}, {{"amy", "10.0.0.1"}, {"bo", "10.0.0.5"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SignInLimiter limiter({.perAccountAndAddress = 1, .perAccount = 1, .perAddress = 1,
                               .window = std::chrono::seconds(600), .mostKeys = 2});
        const auto start = SignInLimiter::Clock::now();
        int second = 0;
        for (const Failure& failure : c.failures)
            limiter.failed(failure.account, failure.address, start + std::chrono::seconds(second++));
        const auto now = start + std::chrono::seconds(second);
        EXPECT_EQ(limiter.secondsToWait(c.forgotten.account, c.forgotten.address, now), 0);
        for (const Failure& failure : c.held)
            EXPECT_GT(limiter.secondsToWait(failure.account, failure.address, now), 0) << failure.account;
    }
}

TEST(ServiceSignIn, AllowanceCountsUsesPerKeyForAWindowAndTwoAtOnceOrNeither)
{
    using service::Allowance;
    Allowance accounts({.perKey = 10, .window = std::chrono::seconds(100)});
    Allowance addresses({.perKey = 15, .window = std::chrono::seconds(100)});
    const auto start = Allowance::Clock::now();
    const auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
    EXPECT_TRUE(accounts.take("ada", 8, at(0)));
    EXPECT_FALSE(accounts.take("ada", 3, at(1))) << "past the allowance";
    EXPECT_TRUE(accounts.take("ada", 2, at(2))) << "a refusal counted nothing";
    EXPECT_TRUE(accounts.take("bo", 10, at(3)));
    EXPECT_TRUE(accounts.take("ada", 10, at(100))) << "a new window";

    EXPECT_TRUE(Allowance::takeBoth(accounts, "cy", addresses, "10.0.0.1", 10, at(101)));
    EXPECT_FALSE(Allowance::takeBoth(accounts, "dee", addresses, "10.0.0.1", 6, at(102)));
    EXPECT_TRUE(accounts.take("dee", 10, at(103))) << "the refused pair counted nothing for the account";
    EXPECT_TRUE(addresses.take("10.0.0.1", 5, at(104))) << "nor for the address";
    EXPECT_FALSE(addresses.take("10.0.0.1", 1, at(105)));

    // How long a refused use waits: until the window that holds it back ends, and only for what does not fit.
    EXPECT_EQ(addresses.secondsToWait("10.0.0.1", 1, at(105)), 96);
    EXPECT_EQ(accounts.secondsToWait("cy", 1, at(150)), 51);
    EXPECT_EQ(accounts.secondsToWait("eve", 10, at(150)), 0) << "a key with no uses";
    EXPECT_EQ(accounts.secondsToWait("cy", 1, at(201)), 0) << "its window has ended";
}

// The key is also what the server counts a client's connections and requests in progress under, and judges its
// own costs by: one host picks among 2^64 addresses of its network at will.
TEST(ServiceSignIn, ClientAddressesCountByTheirIpv6Network)
{
    const struct { const char* address; const char* key; } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"::ffff:10.0.0.7", "::ffff:10.0.0.7"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service::addressKey(c.address), c.key) << c.address;
}

TEST(ServiceSignIn, TokensExpireUnusedAndAreRenewedByUse)
{
    QTemporaryDir dir;
    std::string error;
    auto store = service::ServiceStore::open(dir.filePath("kelmora.db").toStdString(), &error);
    ASSERT_TRUE(store) << error;
    const service::Id ada = store->createUser({}).value_or(0);
    const std::string digest = service::tokenDigest("token-of-ada");
    const std::int64_t life = service::ServiceStore::tokenLifetimeSeconds, t0 = 1'000'000'000;
    ASSERT_TRUE(store->addToken(ada, digest, t0));
    EXPECT_EQ(store->userForTokenDigest(digest, t0 + life - 10), ada);
    EXPECT_EQ(store->userForTokenDigest(digest, t0 + 2 * life - 20), ada) << "the use before renewed it";
    EXPECT_EQ(store->userForTokenDigest(digest, t0 + 3 * life), std::nullopt);

    const std::string other = service::tokenDigest("token-of-ada-2");
    ASSERT_TRUE(store->addToken(ada, other, t0));
    EXPECT_EQ(store->revokeToken(other), service::Outcome::Done);
    EXPECT_EQ(store->userForTokenDigest(other, t0 + 1), std::nullopt);
}

TEST(ServiceSignIn, GuessesAreAnsweredAlikeAndStoppedAndLogoutRevokes)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port());
    const Account ada = client.signUp("ada@example.com", "Ada", "right-password");
    const Account bo = client.signUp("bo@example.com", "Bo", "bo-password");
    const auto login = [&](const std::string& email, const std::string& password) {
        return client.call("loginAccountEmailWithMoreErrorCodes", {{"email", email}, {"password", password}});
    };
    const ServiceReply unknown = login("nobody@example.com", "whatever");
    const ServiceReply wrong = login("ada@example.com", "wrong-1");
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(unknown.body, wrong.body);
    for (int i = 2; i <= 4; ++i)
        EXPECT_EQ(login("ada@example.com", "wrong-" + std::to_string(i)).status, 401);
    EXPECT_EQ(login("ADA@example.com", "wrong-5").status, 401);
    // Five failures hold the account: even the right password waits, and so does signing up again, until the first
    // of them is 15 minutes old.
    const ServiceReply held = login("ada@example.com", "right-password");
    EXPECT_EQ(held.status, 429) << held.body;
    EXPECT_NE(held.json.value("error").toString().indexOf("try again in 15 minutes"), -1) << held.body;
    EXPECT_GE(std::stoi("0" + held.retryAfter), 15 * 60 - waitLimitSeconds) << held.retryAfter;
    EXPECT_LE(std::stoi("0" + held.retryAfter), 15 * 60);
    EXPECT_EQ(client.call("createAccountEmail", {{"email", "ada@example.com"}, {"password", "right-password"}}).status, 429);
    // Not from another address, where the owner is.
    const ServiceClient elsewhere(service.port(), "127.0.0.2");
    EXPECT_EQ(elsewhere.call("loginAccountEmailWithMoreErrorCodes", {{"email", "ada@example.com"}, {"password", "right-password"}})
                  .status, 200);
    // Another account from the same address is not held yet, and its token works until it signs out.
    const ServiceReply boIn = login("bo@example.com", "bo-password");
    ASSERT_EQ(boIn.status, 200);
    const Form boAuth{{"kmr_token", boIn.json.value("kmr_token").toString().toStdString()}, {"user_id", bo.id}};
    EXPECT_EQ(client.call("getMessages", boAuth).status, 200);
    EXPECT_EQ(client.call("logout", boAuth).status, 200);
    EXPECT_EQ(client.call("getMessages", boAuth).status, 401);
    EXPECT_EQ(client.call("getMessages", bo.auth()).status, 200) << "other sign-ins of the account stay";
    EXPECT_EQ(client.call("getMessages", ada.auth()).status, 200);
}

// No account has an e-mail address longer than a sign-up takes (254 bytes): a sign-in with one is answered as one
// with an unknown address, and nothing of it is kept or counted, so that the limiter's memory stays small.
TEST(ServiceSignIn, AddressesLongerThanAnyAccountsAreRefusedBeforeTheyAreCounted)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port(), "127.0.0.5");
    const std::string longest = std::string(254 - 12, 'a') + "@example.com";
    ASSERT_FALSE(client.signUp(longest, "Ada", "ada-password").token.empty()) << "the longest address an account may have";
    const auto login = [&](const std::string& email, const std::string& password) {
        return client.call("loginAccountEmailWithMoreErrorCodes", {{"email", email}, {"password", password}});
    };
    EXPECT_EQ(login(longest, "ada-password").status, 200);
    EXPECT_EQ(client.call("createAccountEmail", {{"email", "b" + longest}, {"password", "pw"}}).status, 413);
    const ServiceReply unknown = login("nobody@example.com", "whatever");
    ASSERT_EQ(unknown.status, 401);
    // More attempts than the address may fail (20), each with an address of its own.
    for (int i = 0; i < 25; ++i) {
        const ServiceReply reply = login(std::to_string(i) + std::string(256 * 1024 - 16, 'x') + "@example.com", "guess");
        EXPECT_EQ(reply.status, 401) << i;
        EXPECT_EQ(reply.body, unknown.body) << i;
    }
    EXPECT_EQ(login("b" + longest, "guess").body, unknown.body);
    EXPECT_EQ(login(longest, "ada-password").status, 200) << "none of them counted against the address";
}

// Accounts are made from one address only so many a day, so that they cannot be made in bulk (to look up which
// addresses have accounts, for one); signing in to an account made before stays open.
TEST(ServiceSignIn, AccountsAreMadeFromOneAddressOnlySoManyADay)
{
    ServiceProcess service;
    ASSERT_TRUE(service.start()) << qPrintable(service.log());
    const ServiceClient client(service.port(), "127.0.0.3");
    const Account ada = client.signUp("ada@example.com", "Ada", "ada-password");
    ASSERT_FALSE(ada.token.empty());
    for (int i = 1; i < 50; ++i)
        ASSERT_EQ(client.call("createAccount", {{"phoneId", "phone-" + std::to_string(i)}}).status, 200) << i;
    const struct { const char* callId; Form fields; } signUps[] = {
        {"createAccount", {{"phoneId", "one-more"}}},
        {"createAccountEmail", {{"email", "bo@example.com"}, {"password", "bo-password"}}},
        {"createAccountFacebook", {{"fb_id", "1234"}, {"name", "Bo"}}},
        {"createAccountTwitter", {{"tw_id", "5678"}, {"name", "Bo"}}},
    };
    for (const auto& c : signUps) {
        const ServiceReply refused = client.call(c.callId, c.fields);
        EXPECT_EQ(refused.status, 429) << c.callId << ": " << refused.body;
        EXPECT_NE(refused.json.value("error").toString().indexOf("try again later"), -1) << refused.body;
        // Until the day that began with the first account ends.
        EXPECT_GE(std::stoi("0" + refused.retryAfter), 24 * 3600 - 600) << refused.retryAfter;
        EXPECT_LE(std::stoi("0" + refused.retryAfter), 24 * 3600);
    }
    EXPECT_EQ(client.call("loginAccountEmailWithMoreErrorCodes", {{"email", "ada@example.com"}, {"password", "ada-password"}})
                  .status, 200);
    EXPECT_EQ(client.call("createAccountEmail", {{"email", "ada@example.com"}, {"password", "ada-password"}}).status, 200);
    const ServiceClient elsewhere(service.port(), "127.0.0.4");
    EXPECT_FALSE(elsewhere.signUp("bo@example.com", "Bo").token.empty());
}

// Runs kelmora-service with the given arguments until it says where it listens (or ends).
struct ServiceRun {
    QProcess process;
    int port = 0;

    QByteArray output;

    // True once the program prints that it listens at the address (a regular expression) on some port.
    bool start(const QStringList& arguments, const QString& address = QStringLiteral("https://127\\.0\\.0\\.1"))
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(ServiceProcess::program(), arguments);
        const QRegularExpression listening(QStringLiteral("listening on ") + address + QStringLiteral(":(\\d+)\n"));
        while (process.waitForReadyRead(waitLimitMs) || process.bytesAvailable()) {
            output += process.readAll();
            if (const auto match = listening.match(QString::fromUtf8(output)); match.hasMatch()) {
                port = match.captured(1).toInt();
                return true;
            }
        }
        return false;
    }
    ~ServiceRun()
    {
        process.terminate();
        process.waitForFinished(waitLimitMs);
    }
};

TEST(ServiceSignIn, ServesBeyondThisComputerOnlyOverTls)
{
    QTemporaryDir dir;
    QProcess plain;
    plain.setProcessChannelMode(QProcess::MergedChannels);
    plain.start(ServiceProcess::program(), {"--data", dir.filePath("plain"), "--host", "0.0.0.0", "--port", "0"});
    ASSERT_TRUE(plain.waitForFinished(waitLimitMs));
    EXPECT_NE(plain.exitCode(), 0);
    EXPECT_TRUE(plain.readAll().contains("TLS"));

    QProcess makeCertificate;
    makeCertificate.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                                      "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    if (!makeCertificate.waitForFinished(60000) || makeCertificate.exitCode() != 0)
        GTEST_SKIP() << "the openssl program cannot make a test certificate here";
    ServiceRun tls;
    ASSERT_TRUE(tls.start({"--data", dir.filePath("tls"), "--port", "0", "--tls-cert", dir.filePath("cert.pem"),
                           "--tls-key", dir.filePath("key.pem")}));
    httplib::SSLClient client("127.0.0.1", tls.port);
    client.enable_server_certificate_verification(false);
    const auto reply = client.Post("/explore.json", httplib::MultipartFormDataItems{});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    httplib::Client plainClient("127.0.0.1", tls.port);
    plainClient.set_read_timeout(5, 0);
    const auto refused = plainClient.Post("/explore.json", httplib::MultipartFormDataItems{});
    EXPECT_TRUE(!refused || refused->status != 200);
}

// On an IPv6 address the service prints the address it listens on as a URL writes it, in brackets, and takes it
// in that form too, and in every spelling of the address (the long ones were refused as beyond this computer).
TEST(ServiceSignIn, ListensOnAnIpv6AddressGivenBareOrInBracketsAndPrintsItInBrackets)
{
    for (const char* host : {"::1", "[::1]", "0:0:0:0:0:0:0:1", "[0:0:0:0:0:0:0:1]", "0000:0000:0000::0001", "::0:1"}) {
        SCOPED_TRACE(host);
        QTemporaryDir dir;
        ServiceRun v6;
        const bool started = v6.start({"--data", dir.filePath("v6"), "--host", host, "--port", "0"},
                                      QStringLiteral("http://\\[::1\\]"));
        if (!started && v6.output.contains("cannot listen"))
            GTEST_SKIP() << "this computer has no IPv6 loopback";
        ASSERT_TRUE(started) << v6.output.constData();
        httplib::Client client("::1", v6.port);
        const auto reply = client.Post("/explore.json", httplib::MultipartFormDataItems{});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
}

}
