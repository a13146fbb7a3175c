#include "tests/service/ServiceClient.h"
#include "service/ServiceSecurity.h"
#include "service/ServiceStore.h"
#include "tests/support/ServiceProcess.h"

#include <httplib.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using service::SignInLimiter;

TEST(ServiceSignIn, LimiterRefusesGuessesPerAccountAndPerAddressForAWindow)
{
    SignInLimiter limiter({.perAccount = 3, .perAddress = 5, .window = std::chrono::seconds(600), .mostKeys = 100});
    const auto start = SignInLimiter::Clock::now();
    const auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(limiter.secondsToWait("ada", "10.0.0.1", at(i)), 0);
        limiter.failed("ada", "10.0.0.1", at(i));
    }
    EXPECT_EQ(limiter.secondsToWait("ada", "10.0.0.2", at(3)), 597) << "the account is held whatever the address";
    EXPECT_EQ(limiter.secondsToWait("bo", "10.0.0.1", at(3)), 0);
    limiter.failed("bo", "10.0.0.1", at(4));
    limiter.failed("cy", "10.0.0.1", at(5));
    EXPECT_GT(limiter.secondsToWait("dee", "10.0.0.1", at(6)), 0) << "the address is held whatever the account";
    EXPECT_EQ(limiter.secondsToWait("dee", "10.0.0.3", at(6)), 0);
    EXPECT_EQ(limiter.secondsToWait("ada", "10.0.0.2", at(601)), 0) << "the oldest failure has left the window";
    limiter.succeeded("bo");
    EXPECT_EQ(limiter.secondsToWait("bo", "10.0.0.9", at(7)), 0);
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
    // Five failures hold the account: even the right password waits, and so does signing up again.
    const ServiceReply held = login("ada@example.com", "right-password");
    EXPECT_EQ(held.status, 429) << held.body;
    EXPECT_NE(held.json.value("error").toString().indexOf("try again"), -1);
    EXPECT_EQ(client.call("createAccountEmail", {{"email", "ada@example.com"}, {"password", "right-password"}}).status, 429);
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
        while (process.waitForReadyRead(30000) || process.bytesAvailable()) {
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
        process.waitForFinished(30000);
    }
};

TEST(ServiceSignIn, ServesBeyondThisComputerOnlyOverTls)
{
    QTemporaryDir dir;
    QProcess plain;
    plain.setProcessChannelMode(QProcess::MergedChannels);
    plain.start(ServiceProcess::program(), {"--data", dir.filePath("plain"), "--host", "0.0.0.0", "--port", "0"});
    ASSERT_TRUE(plain.waitForFinished(30000));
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
// in that form too.
TEST(ServiceSignIn, ListensOnAnIpv6AddressGivenBareOrInBracketsAndPrintsItInBrackets)
{
    for (const char* host : {"::1", "[::1]"}) {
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
