#pragma once

#include <QByteArray>

#include <memory>

class FacebookActionQueue;
class FacebookGraphAction;

// The results of the Facebook action queue, on the main thread.
class FacebookGraphShareManagerDelegate {
public:
    virtual ~FacebookGraphShareManagerDelegate() = default;

    // responseData: the social network's reply body.
    virtual void didPublishAction(const std::shared_ptr<FacebookGraphAction>& /*action*/, FacebookActionQueue&,
                                  const QByteArray& /*responseData*/) {}
    virtual void failedToPublishAction(const std::shared_ptr<FacebookGraphAction>& /*action*/, FacebookActionQueue&) {}
    // Facebook answered and refused the action (a 4xx without the id of a published action): sending it again
    // is refused again. A delegate that does not tell the two apart hears a failure.
    virtual void refusedToPublishAction(const std::shared_ptr<FacebookGraphAction>& action, FacebookActionQueue& queue)
    {
        failedToPublishAction(action, queue);
    }
};

// The in-memory queue that publishes Facebook actions (likes, follows and deletes of earlier actions) one after
// another. The publishing library implements it; AppData makes one through its publishing factories.
class FacebookActionQueue {
public:
    virtual ~FacebookActionQueue() = default;

    virtual void setDelegate(std::weak_ptr<FacebookGraphShareManagerDelegate> delegate) = 0;
    // Appends the action (null is ignored) and starts publishing when idle.
    virtual void publishAction(const std::shared_ptr<FacebookGraphAction>& action) = 0;
    // Drops every queued action.
    virtual void clearActions() = 0;
};
