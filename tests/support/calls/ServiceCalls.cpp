/*
 * Makes one service call through the app's shared bridge and returns its reply. callService sets a
 * fresh CallAnswer as the bridge's delegate, sends the request, then pumps events until one of the
 * two generic callbacks sets finished. signUpOnService creates an e-mail account this way and
 * loads the reply into the user as its own account.
 */
#include "tests/support/calls/ServiceCalls.h"

#include "tests/support/AppTest.h"

#include <gtest/gtest.h>

namespace {

class CallAnswer : public AppDataServerBridgeDelegate {
public:
    CallAnswer()
    {
        // Success copies the reply's JSON object; failure keeps only the status code, which the
        // failure message below shows.
        answer(QLatin1String(ServerCallback::genericCallDidSucceedForUserData), [this](const QVariantMap& userData) {
            finished = succeeded = true;
            reply = userData.value("jsonObjectResponse").value<QJsonValue>().toObject();
        });
        answer(QLatin1String(ServerCallback::genericCallDidFailForUserData), [this](const QVariantMap& userData) {
            finished = true;
            status = userData.value("responseStatusCode").toInt();
        });
    }
    bool finished = false;
    bool succeeded = false;
    int status = 0;
    QJsonObject reply;
};

}

QJsonObject callService(const std::function<AppDataServerBridge::Request(AppDataServerBridge&)>& send)
{
    auto bridge = AppDataServerBridge::bridge();
    auto answer = std::make_shared<CallAnswer>();
    bridge->setDelegate(answer);
    // When the request is not sent, the test still fails only softly and the wait below runs.
    EXPECT_TRUE(send(*bridge));
    EXPECT_TRUE(awaitEvents([&] { return answer->finished; }, QStringLiteral("the service's answer")));
    EXPECT_TRUE(answer->succeeded) << "status " << answer->status;
    // When the call failed, reply was never set, so an empty object comes back.
    return answer->reply;
}

std::shared_ptr<AppUser> signUpOnService(const QString& email, const QString& name)
{
    auto user = AppUser::user();
    user->setEmail(email);
    user->setName(name);
    user->setPassword(QStringLiteral("a long secret"));
    user->fromJSON(callService([&](AppDataServerBridge& b) { return b.createAccountEmailForUser(user); }), false,
                   AppUser::JSONOrigin::OwnAccount);
    EXPECT_TRUE(user->isAuthorizedWithKelmora());
    return user;
}
