#pragma once

#include "platform/net/HttpRequest.h"
#include "platform/net/OAuth1Signer.h"
#include "platform/services/AccountStore.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace services {

// A request to a social network's API made for one of the computer's accounts and signed with its
// credential: OAuth 1.0 for Twitter (with the app's "twitterConsumerKey" and "twitterConsumerSecret"
// settings), the account's access token for the others. Credentials only travel over https (plain http is
// kept for loopback test servers). Main thread only.
class SocialRequest : public std::enable_shared_from_this<SocialRequest> {
public:
    enum class Method { Get, Post };

    struct Response {
        int statusCode = 0;          // 0 when no response arrived
        QByteArray body;
        bool transportError = false; // no complete response: refused, broken off, timed out
    };
    using Handler = std::function<void(const Response&)>;

    // GET parameters go into the query; POST parameters into a form body, multipart once data is added.
    static std::shared_ptr<SocialRequest> make(SocialService service, Method method, QUrl url,
                                               net::QueryPairs parameters = {});

    void setAccount(SocialNetworkAccount account) { m_account = std::move(account); }
    void addMultipartData(QByteArray data, QString name, QString type, QString fileName);

    // Sends the request; handler runs once on the main thread. The request lives until then, also when its
    // maker lets go of it.
    void performRequestWithHandler(Handler handler);

private:
    struct Part {
        QByteArray data;
        QString name;
        QString type;
        QString fileName;
    };
    class Transfer;

    SocialRequest(SocialService service, Method method, QUrl url, net::QueryPairs parameters);
    void finish(const Response& response);

    SocialService m_service;
    Method m_method;
    QUrl m_url;
    net::QueryPairs m_parameters;
    SocialNetworkAccount m_account;
    std::vector<Part> m_parts;
    Handler m_handler;
    std::shared_ptr<net::HttpRequest> m_transfer;
    std::shared_ptr<net::HttpRequestDelegate> m_transferDelegate;
    std::shared_ptr<SocialRequest> m_keepAlive;
};

}
