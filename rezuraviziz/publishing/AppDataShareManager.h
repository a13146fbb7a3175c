#pragma once

#include "platform/base/OperationQueue.h"
#include "platform/base/Dispatch.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"
#include "rezuraviziz/model/AppDataSharePipeline.h"
#include "rezuraviziz/model/BusyWait.h"
#include "rezuraviziz/model/FacebookActionQueue.h"
#include "rezuraviziz/model/SocialAccount.h"
#include "rezuraviziz/publishing/GenerateGifOperation.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <unordered_set>

class AppDataServerBridge;
class Comment;
class FacebookGraphShareManager;
class Rezuraviziz;
enum class RezuravizizShareState : int;

// Publishes cines that the service already holds, one cine at a time, step by step: the cine's comment on the
// service, its Facebook action, Twitter, Sina Weibo and Tumblr, skipping the steps its sharing options switch
// off. The next step still to do is the cine's share state (4, 3, 2, 6, 1, then 5 done), archived with the cine,
// so a cine that failed halfway resumes at the failed step the next time it is queued; a step the network
// refused outright is not tried again and the other networks go on. A comment the service answered "not now"
// (429 or 503 with Retry-After) fails as when the service cannot be reached, and no comment on that cine goes
// before the wait the answer asked for is over: a cine queued meanwhile holds its comment step until then.
// Reports every step to its delegate (AppData). Main thread only; made with shareManager().
class AppDataShareManager final : public AppDataSharePipeline,
                                  public AppDataServerBridgeDelegate,
                                  public FacebookGraphShareManagerDelegate,
                                  public SocialAccountDelegate,
                                  public GenerateGifOperationDelegate,
                                  public std::enable_shared_from_this<AppDataShareManager> {
public:
    static std::shared_ptr<AppDataShareManager> shareManager();
    ~AppDataShareManager() override;

    void setDelegate(std::weak_ptr<AppDataShareManagerDelegate> delegate) override { m_delegate = std::move(delegate); }
    using AppDataSharePipeline::shareRezuraviziz;
    void shareRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>& comment,
                          const QStringList& tags, const QString& message) override;
    bool isCurrentlySharing() const override { return m_rezuraviziz != nullptr; }
    void cancelAll() override;

    // The cine in hand, and whether a cine object is queued or in hand.
    const std::shared_ptr<Rezuraviziz>& rezuraviziz() const { return m_rezuraviziz; }
    bool isBeingShared(const Rezuraviziz* cine) const { return m_cinemagraphsBeingShared.count(cine) > 0; }
    int queuedCount() const { return static_cast<int>(m_queue.size()); }

    // The status texts of the Twitter and Sina Weibo posts: body, share link and hashtags, separated by blanks.
    static QString twitterText(const Rezuraviziz& cine, const QString& commentText, const QStringList& tags);
    static QString sinaWeiboText(const Rezuraviziz& cine, const QString& commentText, const QStringList& tags);

    // FacebookGraphShareManagerDelegate
    void didPublishAction(const std::shared_ptr<FacebookGraphAction>& action, FacebookActionQueue& manager,
                          const QByteArray& responseData) override;
    void failedToPublishAction(const std::shared_ptr<FacebookGraphAction>& action, FacebookActionQueue& manager) override;
    void refusedToPublishAction(const std::shared_ptr<FacebookGraphAction>& action, FacebookActionQueue& manager) override;
    // SocialAccountDelegate
    void onTweetSuccessful(SocialAccount& account) override;
    void onTweetFailed(SocialAccount& account) override;
    void onNoAccountFound(SocialAccount& account) override;
    // GenerateGifOperationDelegate
    void didGenerateGifForGifOperation(GenerateGifOperation& operation) override;
    void failedToGenerateGifForGifOperation(GenerateGifOperation& operation) override;

private:
    struct Share {
        std::shared_ptr<Rezuraviziz> cine;
        std::shared_ptr<Comment> comment;
        QStringList tags;
        QString message;
    };
    enum class Step { Kelmora, Facebook, Twitter, SinaWeibo, Tumblr };

    AppDataShareManager();
    void answerBridge();

    void pop();
    void advance();
    void startStep();
    void passDone();
    void stepSucceeded(Step step);
    void stepFailed(Step step);
    // The network refused the step for good: reported as failed, and the cine goes on to the next network.
    void stepRefused(Step step);
    static RezuravizizShareState stateAfter(Step step);
    // Keeps the step as done and takes the next one.
    void goOnAfter(Step step);
    void tellStepFailed(Step step, const std::shared_ptr<Rezuraviziz>& cine);
    // No comment on the cine goes before the seconds have passed.
    void waitBeforeCommenting(const QString& cineId, double seconds);
    // The comment step of the cine waits for the end of a busy service's wait.
    bool commentStepWaits(const Rezuraviziz& cine);
    // The wait of the cine with that id is over: the comment step it held, if it is still in hand, starts.
    void startHeldCommentStep(const QString& cineId);
    void postSinaWeibo(const QString& text);
    void clearShareInHand();
    QString commentText() const;

    std::weak_ptr<AppDataShareManagerDelegate> m_delegate;
    std::deque<Share> m_queue;
    std::unordered_set<const Rezuraviziz*> m_cinemagraphsBeingShared;

    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
    std::shared_ptr<Comment> m_comment;
    QString m_message;
    QStringList m_tags;
    // Raised each time a share leaves the hand, so a late answer for an earlier step is ignored.
    int m_passGeneration = 0;
    // The cine in hand is at its comment step, held until its cine's busy wait is over.
    bool m_commentStepHeld = false;
    // The service's "not now" to a comment, by the server id of its cine.
    std::map<QString, BusyWait> m_commentWaits;

    std::shared_ptr<AppDataServerBridge> m_serverBridge;
    std::shared_ptr<FacebookGraphShareManager> m_facebookShareManager;
    std::unique_ptr<base::OperationQueue> m_gifOperationQueue;
    std::shared_ptr<GenerateGifOperation> m_gifOperation;
    std::shared_ptr<SocialAccount> m_twitterAccount;
    std::shared_ptr<SocialAccount> m_sinaWeiboAccount;
};
