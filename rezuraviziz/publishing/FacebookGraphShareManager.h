#pragma once

#include "platform/net/HttpRequest.h"
#include "rezuraviziz/model/FacebookActionQueue.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

class AppUser;
class Comment;
class FacebookGraphAction;
class Rezuraviziz;

// What one Facebook action sends to the Graph API.
struct FacebookActionRequest {
    QString actionName;                       // "og.likes", "comment", ...; empty for an unknown kind
    QString actionNamespace;                  // "veredudeza:" or empty
    QByteArray method;                        // "POST" or "DELETE"
    QString path;                             // "/me/og.likes", "/me/videos", "/<action id>"
    QList<QPair<QString, QString>> fields;    // form values in order; "file" is a path sent as a file part

    // The action's request for the user's access token; no fields at all without a token.
    static FacebookActionRequest forAction(const FacebookGraphAction& action, const QString& accessToken);
    // A comment's message with its mentions in Facebook's form: for each user in order, the first "@name"
    // (in any letter case) becomes "@[<the user's Facebook id>]"; users without a Facebook id are passed over.
    static QString rewriteMentions(QString message, const std::vector<std::shared_ptr<AppUser>>& users);
};

// Publishes Facebook Open Graph actions and the video upload of a new cine one at a time, in the order they
// came, over the HTTP client to the Graph API. Reports each result to its delegate on the main thread. While
// the signed-in user has no Facebook login (or no token), every queued action is dropped without a report.
// Main thread only; made with manager().
class FacebookGraphShareManager final : public FacebookActionQueue,
                                        public net::HttpRequestDelegate,
                                        public std::enable_shared_from_this<FacebookGraphShareManager> {
public:
    static std::shared_ptr<FacebookGraphShareManager> manager();
    ~FacebookGraphShareManager() override;

    // The upload of a new cine's movie (kind 2) with the comment's text as its message. The action names a
    // detached copy of the cine without sharing options, so a cine whose options hold the action archives
    // without a loop.
    static std::shared_ptr<FacebookGraphAction> createActionWithRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine,
                                                                           const std::shared_ptr<Comment>& comment);

    void setDelegate(std::weak_ptr<FacebookGraphShareManagerDelegate> delegate) override { m_delegate = std::move(delegate); }
    void publishAction(const std::shared_ptr<FacebookGraphAction>& action) override;
    // Cancels the request in flight without a report and drops every queued action.
    void clearActions() override;

    // 0 idle, 1 publishing.
    int state() const { return m_currentAction ? 1 : 0; }
    const std::vector<std::shared_ptr<FacebookGraphAction>>& actionsQueue() const { return m_actionsQueue; }

    void requestFinished(const std::shared_ptr<net::HttpRequest>& request) override;
    void requestFailed(const std::shared_ptr<net::HttpRequest>& request) override;

private:
    FacebookGraphShareManager() = default;

    void startNextRequest();
    std::shared_ptr<net::HttpRequest> buildRequest(const FacebookGraphAction& action, const AppUser& user) const;
    void finishCurrent(bool published, const QByteArray& body, bool refused = false);

    std::weak_ptr<FacebookGraphShareManagerDelegate> m_delegate;
    std::vector<std::shared_ptr<FacebookGraphAction>> m_actionsQueue;
    std::shared_ptr<net::HttpRequest> m_currentRequest;
    std::shared_ptr<FacebookGraphAction> m_currentAction;
    int m_generation = 0;   // raised by clearActions, so a late report of a dropped action is ignored
};
