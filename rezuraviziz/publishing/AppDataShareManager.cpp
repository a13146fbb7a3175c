/*
 * Runs cines through a fixed series of publishing steps, one cine at a time. shareRezuraviziz
 * queues a Share, pop moves the front share into the fields in hand, advance skips the steps that
 * the options or accounts rule out, and startStep starts the step named by the cine's share state.
 * Each service answers later through a bridge answer or a delegate callback. That answer checks
 * that the cine in hand is still at that step, then calls stepSucceeded, stepFailed or
 * stepRefused. Success and refusal move the state on; failure drops the cine and pops the next
 * one, while m_passGeneration and m_commentWaits keep late answers and busy waits in order.
 */
#include "rezuraviziz/publishing/AppDataShareManager.h"

#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/FacebookGraphAction.h"
#include "rezuraviziz/model/MivoCineTracking.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "rezuraviziz/publishing/FacebookGraphShareManager.h"
#include "rezuraviziz/publishing/PublishingServices.h"

#include <QJsonObject>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcShare, "kelmora.publishing.share")

using State = RezuravizizShareState;

// True only when the comment has an attached cine with a server object id. A null comment, or an
// attached cine without an id, counts as no attachment when deciding whether anything needs
// publishing.
bool hasAttachedCineWithId(const Comment* comment)
{
    return comment && comment->attachedRezuraviziz() && !comment->attachedRezuraviziz()->objectId().isEmpty();
}


}

// Built through a shared_ptr because answerBridge and the delegate casts need shared_from_this,
// which cannot be used inside the constructor.
std::shared_ptr<AppDataShareManager> AppDataShareManager::shareManager()
{
    auto manager = std::shared_ptr<AppDataShareManager>(new AppDataShareManager());
    manager->m_serverBridge->setDelegate(std::static_pointer_cast<AppDataServerBridgeDelegate>(manager));
    manager->m_facebookShareManager->setDelegate(std::static_pointer_cast<FacebookGraphShareManagerDelegate>(manager));
    manager->answerBridge();
    return manager;
}

AppDataShareManager::AppDataShareManager()
    : m_serverBridge(AppDataServerBridge::bridge()),
      m_facebookShareManager(FacebookGraphShareManager::manager()),
      m_gifOperationQueue(std::make_unique<base::OperationQueue>(1, QStringLiteral("gif and blog")))
{
}

// Detaches the running GIF operation, cancels queued renders and bridge calls, and stops the
// resend of every recorded comment wait before the members go.
AppDataShareManager::~AppDataShareManager()
{
    if (m_gifOperation)
        m_gifOperation->prepareForTargetDeletion();
    m_gifOperationQueue->cancelAllOperations();
    m_serverBridge->cancellAll();
    for (auto& [cineId, wait] : m_commentWaits)
        wait.stopResend();
}

void AppDataShareManager::answerBridge()
{
    std::weak_ptr<AppDataShareManager> weak = shared_from_this();
    // Each answer captures only a weak pointer. It ignores a reply unless a cine is in hand and
    // still at its Kelmora step, so a reply that arrives after a cancel, a failure or a later step
    // does nothing.
    answer(ServerCallback::addCommentDidSucceedForUserData, [weak](const QVariantMap& userData) {
        auto self = weak.lock();
        if (!self || !self->m_rezuraviziz || self->m_rezuraviziz->shareState() != State::Kelmora)
            return;
        const QJsonValue reply = userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue();
        // A kelmora object in the reply refreshes the cine from the server's copy before the step
        // counts as done; a missing or non-object value leaves the cine unchanged.
        const QJsonValue kelmora = reply.isObject() ? MivoGetJSONValue(reply.toObject(), QStringLiteral("kelmora")) : QJsonValue();
        if (kelmora.isObject())
            self->m_rezuraviziz->fromJSON(kelmora.toObject());
        self->stepSucceeded(Step::Kelmora);
    });
    answer(ServerCallback::addCommentDidFailForUserData, [weak](const QVariantMap& userData) {
        auto self = weak.lock();
        if (!self || !self->m_rezuraviziz || self->m_rezuraviziz->shareState() != State::Kelmora)
            return;
        // A busy service took nothing and said when to ask again: the step fails as for a service that could not
        // be reached, and nothing asks sooner.
        if (const auto wait = AppDataServerBridge::busyWaitSeconds(userData))
            self->waitBeforeCommenting(self->m_rezuraviziz->objectId(), *wait);
        // The wait is recorded before the failure is handled. When this cine is queued again, its
        // comment step finds the wait and holds.
        self->stepFailed(Step::Kelmora);
    });
}

void AppDataShareManager::waitBeforeCommenting(const QString& cineId, double seconds)
{
    // Waits that are over go, but the one a held comment step waits on: its end starts that step.
    for (auto it = m_commentWaits.begin(); it != m_commentWaits.end();) {
        // A wait is awaited when a comment step is held and the cine in hand has this id.
        const bool awaited = m_commentStepHeld && m_rezuraviziz && it->first == m_rezuraviziz->objectId();
        it = awaited || it->second.holds() ? std::next(it) : m_commentWaits.erase(it);
    }
    // operator[] makes a new wait for the id or reuses the existing one, and start is given the
    // new seconds. The callback keeps only a weak pointer and the id, so it does nothing after the
    // manager is gone.
    m_commentWaits[cineId].start(seconds, [weak = weak_from_this(), cineId] {
        if (const auto self = weak.lock())
            self->startHeldCommentStep(cineId);
    });
}

// Returns false when there is no wait and true while the wait still holds. A wait that has ended
// is erased on the way, so the map does not keep it.
bool AppDataShareManager::commentStepWaits(const Rezuraviziz& cine)
{
    const auto it = m_commentWaits.find(cine.objectId());
    if (it == m_commentWaits.end())
        return false;
    if (it->second.holds())
        return true;
    m_commentWaits.erase(it);
    return false;
}

void AppDataShareManager::startHeldCommentStep(const QString& cineId)
{
    // The step restarts only if that same cine is still in hand, held, and at its Kelmora step. A
    // wait that ends after the cine failed, finished or was replaced does nothing.
    if (m_commentStepHeld && m_rezuraviziz && m_rezuraviziz->objectId() == cineId && m_rezuraviziz->shareState() == State::Kelmora)
        startStep();
}

void AppDataShareManager::shareRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>& comment,
                                           const QStringList& tags, const QString& message)
{
    if (!cine || !comment)
        return;
    // A NotQueued or Done cine has nothing left to publish; any other state names the step to
    // resume at.
    if (cine->shareState() == State::NotQueued || cine->shareState() == State::Done)
        return;
    // The queue is compared by shared pointer, so the same cine object is not queued twice.
    for (const auto& share : m_queue) {
        if (share.cine == cine)
            return;
    }
    // An unsynced cine is not queued and keeps its state.
    if (cine->syncState() != RezuravizizSyncState::Synced)
        return;
    const bool sharing = cine->sharingOptions() && cine->sharingOptions()->isSharing();
    // With no sharing, empty text and no attached cine with an id, nothing would be published. The
    // cine is marked Done at once and never enters the queue.
    if (!sharing && comment->text().isEmpty() && !hasAttachedCineWithId(comment.get())) {
        cine->setShareState(State::Done);
        return;
    }
    // The set also covers the cine in hand, which has already left m_queue. This keeps a cine that
    // is in progress from being queued again.
    if (m_cinemagraphsBeingShared.count(cine.get()))
        return;
    m_queue.push_back({cine, comment, tags, message});
    m_cinemagraphsBeingShared.insert(cine.get());
    // pop starts this share only when no cine is in hand; otherwise the share waits its turn.
    pop();
}

void AppDataShareManager::cancelAll()
{
    // The cine in hand is left as it is and finishes through its callbacks.
    m_queue.clear();
    m_cinemagraphsBeingShared.clear();
}

void AppDataShareManager::pop()
{
    // Loops instead of recursing, so cines skipped for the background are passed over until one
    // starts or the queue runs out.
    while (!m_rezuraviziz) {
        if (m_queue.empty()) {
            if (auto delegate = m_delegate.lock())
                delegate->didShareAllRezuravizizsForShareManager(*this);
            return;
        }
        Share share = std::move(m_queue.front());
        m_queue.pop_front();
        const auto& options = share.cine->sharingOptions();
        if (publishing::isApplicationInBackground() && options
            && (options->sharingOnTumblr() || options->sharingOnSinaWeibo())) {
            // Posts that render GIFs wait for the foreground; the cine sits out this pass as it is.
            m_cinemagraphsBeingShared.erase(share.cine.get());
            continue;
        }
        m_rezuraviziz = share.cine;
        m_comment = share.comment;
        m_tags = share.tags;
        m_message = share.message;
        // advance starts the first step left for this cine. If every step is skipped, it reaches
        // passDone, which pops again.
        advance();
        return;
    }
}

QString AppDataShareManager::commentText() const
{
    const QString text = m_comment ? m_comment->text() : QString();
    // A null text, or no comment at all, becomes an empty non-null string for the text builders
    // and emptiness checks.
    return text.isNull() ? QStringLiteral("") : text;
}

void AppDataShareManager::advance()
{
    // Reached from goOnAfter after a callback; with no cine in hand there is nothing to advance.
    if (!m_rezuraviziz) {
        pop();
        return;
    }
    auto& cine = *m_rezuraviziz;
    const auto options = cine.sharingOptions();
    const auto user = MivoGetCurrentUser();
    // The checks fall through in order, so one call can skip several steps. Example: a cine at
    // Kelmora with empty text, Facebook off and no Twitter authorization moves to Facebook, then
    // Twitter, then SinaWeibo, stopping at the first step its options keep or at Done.
    if (cine.shareState() == State::Kelmora && commentText().isEmpty() && !hasAttachedCineWithId(m_comment.get()))
        cine.setShareState(State::Facebook);
    if (cine.shareState() == State::Facebook
        && (!options || !options->sharingOnFacebook() || !user || !user->isAuthorizedWithFacebook()))
        cine.setShareState(State::Twitter);
    if (cine.shareState() == State::Twitter
        && (!options || !options->sharingOnTwitter() || !user || !user->isAuthorizedWithTwitter()))
        cine.setShareState(State::SinaWeibo);
    // Sina Weibo and Tumblr are not checked for a signed-in account here; a missing system account
    // shows up later through onNoAccountFound.
    if (cine.shareState() == State::SinaWeibo && (!options || !options->sharingOnSinaWeibo()))
        cine.setShareState(State::Tumblr);
    if (cine.shareState() == State::Tumblr && (!options || !options->sharingOnTumblr()))
        cine.setShareState(State::Done);
    startStep();
}

// Starts the work for the cine's share state and returns. Each case ends later through a callback,
// except the default, which ends the pass at once.
void AppDataShareManager::startStep()
{
    auto cine = m_rezuraviziz;
    const auto user = MivoGetCurrentUser();
    const QString text = commentText();
    // The Tumblr post falls back to the queued message when the comment has no text. Twitter and
    // Sina Weibo build their own fallback from the cine's name.
    const QString postText = text.isEmpty() ? m_message : text;
    switch (cine->shareState()) {
    case State::Kelmora: {
        // The cine stays in hand until its wait is over, and the cines behind it wait too, as for any step.
        m_commentStepHeld = commentStepWaits(*cine);
        if (m_commentStepHeld) {
            qCInfo(lcShare) << "the comment on cine" << cine->objectId() << "waits for the service to take it";
            return;
        }
        QVariantMap properties = MivoGetTrackingPropertiesForCine(cine.get());
        properties.insert(QStringLiteral("hasAttachedRezuraviziz"), m_comment && m_comment->attachedRezuraviziz() != nullptr);
        properties.insert(QStringLiteral("isRepostedContent"), cine->originalRezuravizizContext() != nullptr);
        MivoTrackEvent(MivoEventComment(), properties);
        // The bridge answers through the two callbacks registered in answerBridge.
        m_serverBridge->addCommentForRezuraviziz(cine, m_comment, user);
        return;
    }
    case State::Facebook: {
        const auto action = cine->sharingOptions() ? cine->sharingOptions()->facebookActionToShare() : nullptr;
        // The queue drops an action silently when there is nothing to send; the step fails instead of waiting.
        if (!action || !user || user->facebookAccessToken().isEmpty()) {
            qCWarning(lcShare) << "Facebook step of cine" << cine->objectId() << "has no action or no token";
            // The failure is posted to the main queue rather than called here, so startStep
            // returns before stepFailed clears the hand and pops. The generation and cine checks
            // drop the failure if the share in hand changed in the meantime.
            std::weak_ptr<AppDataShareManager> weak = shared_from_this();
            base::dispatchMain([weak, cine, generation = m_passGeneration] {
                auto self = weak.lock();
                if (self && self->m_passGeneration == generation && self->m_rezuraviziz == cine)
                    self->stepFailed(Step::Facebook);
            });
            return;
        }
        if (action->kind() == FacebookGraphActionKind::Comment && m_comment && !m_comment->cachedUsers().empty()) {
            // The comment in hand names its mentioned users; the archived action keeps the message as typed.
            auto mentioned = action->copy();
            mentioned->setRezuraviziz(action->rezuraviziz());
            mentioned->setMessage(FacebookActionRequest::rewriteMentions(action->message(), m_comment->cachedUsers()));
            m_facebookShareManager->publishAction(mentioned);
        } else {
            m_facebookShareManager->publishAction(action);
        }
        return;
    }
    case State::Twitter: {
        // A fresh account object replaces the previous one on each attempt. Its callbacks are
        // matched to the step by account type and share state.
        m_twitterAccount = std::make_shared<SocialAccount>();
        m_twitterAccount->setSocialAccountType(SocialAccountType::Twitter);
        m_twitterAccount->setAccountId(user ? user->twitterAccountId() : QString());
        m_twitterAccount->setDelegate(std::static_pointer_cast<SocialAccountDelegate>(shared_from_this()));
        m_twitterAccount->tweet(twitterText(*cine, text, m_tags));
        return;
    }
    case State::SinaWeibo: {
        m_sinaWeiboAccount = std::make_shared<SocialAccount>();
        m_sinaWeiboAccount->setSocialAccountType(SocialAccountType::SinaWeibo);
        m_sinaWeiboAccount->setAccountId(user ? user->sinaWeiboAccountId() : QString());
        m_sinaWeiboAccount->setDelegate(std::static_pointer_cast<SocialAccountDelegate>(shared_from_this()));
        const QString weiboText = sinaWeiboText(*cine, text, m_tags);
        // When the final GIF is already cached, the post goes at once.
        if (cine->isFinalGifCachedLocally()) {
            postSinaWeibo(weiboText);
            return;
        }
        // The GIF is rendered off the main thread from a snapshot of the cine; the post goes with it when the
        // render made one.
        std::weak_ptr<AppDataShareManager> weak = shared_from_this();
        m_gifOperationQueue->addOperation([snapshot = cine->gifGeneratorCine()](base::Operation&) { publishing::renderGif(snapshot); },
                                          [weak, cine, weiboText, generation = m_passGeneration] {
                                              auto self = weak.lock();
                                              if (self && self->m_passGeneration == generation && self->m_rezuraviziz == cine)
                                                  self->postSinaWeibo(weiboText);
                                          });
        return;
    }
    case State::Tumblr:
        // For Tumblr, the GIF operation is the step itself, and its delegate callbacks end it.
        // m_gifOperation lets those callbacks ignore an operation that is no longer current.
        m_gifOperation = GenerateGifOperation::operationWithRezuraviziz(cine, postText, m_tags);
        m_gifOperation->setDelegate(std::static_pointer_cast<GenerateGifOperationDelegate>(shared_from_this()));
        m_gifOperation->start(*m_gifOperationQueue);
        return;
    default:
        passDone();
        return;
    }
}

void AppDataShareManager::postSinaWeibo(const QString& text)
{
    // A cached GIF is attached by its path; otherwise the path is set empty.
    m_sinaWeiboAccount->setGifCachePath(m_rezuraviziz->isFinalGifCachedLocally() ? m_rezuraviziz->finalGifCachePath() : QString());
    m_sinaWeiboAccount->tweet(text);
}

QString AppDataShareManager::twitterText(const Rezuraviziz& cine, const QString& commentText, const QStringList& tags)
{
    // Example: with an empty comment and the name "Beach", this gives "Cine: Beach", then the link
    // and the hashtags. An empty name, or one equal to the default caption, gives just "Cine:".
    QString body = commentText;
    if (body.isEmpty()) {
        const QString name = cine.nameWithoutTags();
        body = name.isEmpty() || name == MivoGetDefaultCaption() ? QStringLiteral("Cine:") : QStringLiteral("Cine: %1").arg(name);
    }
    return QStringLiteral("%1 %2 %3").arg(body, publishing::shareLink(cine), MivoJoinHashtags(tags));
}

QString AppDataShareManager::sinaWeiboText(const Rezuraviziz& cine, const QString& commentText, const QStringList& tags)
{
    // Unlike twitterText, the default caption is not filtered out, and an empty name still gives
    // the "Cine:" prefix.
    const QString body = commentText.isEmpty() ? QStringLiteral("Cine: %1").arg(cine.nameWithoutTags()) : commentText;
    return QStringLiteral("%1 %2 %3").arg(body, publishing::shareLink(cine), MivoJoinHashtags(tags));
}

void AppDataShareManager::passDone()
{
    if (!m_rezuraviziz) {
        pop();
        return;
    }
    const auto cine = m_rezuraviziz;
    // A reshare is tracked only when the options were sharing to networks.
    if (cine->sharingOptions() && cine->sharingOptions()->isSharing())
        MivoTrackEvent(MivoEventReshare(), MivoGetTrackingPropertiesForCine(cine.get()));
    cine->setShareState(State::Done);
    m_cinemagraphsBeingShared.erase(cine.get());
    // The hand is cleared before the delegate call, so the delegate sees isCurrentlySharing as
    // false.
    clearShareInHand();
    if (auto delegate = m_delegate.lock())
        delegate->didShareRezuraviziz(cine, *this);
    pop();
}

// Maps a finished step to the next state in the order Kelmora, Facebook, Twitter, SinaWeibo,
// Tumblr, Done; advance then skips any that do not apply. The trailing return covers values
// outside the switch.
RezuravizizShareState AppDataShareManager::stateAfter(Step step)
{
    switch (step) {
    case Step::Kelmora: return State::Facebook;
    case Step::Facebook: return State::Twitter;
    case Step::Twitter: return State::SinaWeibo;
    case Step::SinaWeibo: return State::Tumblr;
    case Step::Tumblr: return State::Done;
    }
    return State::Done;
}

void AppDataShareManager::stepSucceeded(Step step)
{
    const auto cine = m_rezuraviziz;
    // Keeps the manager alive through the delegate call and the following steps, in case the
    // delegate drops its last owner.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock()) {
        switch (step) {
        case Step::Kelmora: delegate->didShareRezuravizizOnKelmora(cine, *this); break;
        case Step::Facebook: delegate->didShareRezuravizizOnFacebook(cine, *this); break;
        case Step::Twitter: delegate->didShareRezuravizizOnTwitter(cine, *this); break;
        case Step::SinaWeibo: delegate->didShareRezuravizizOnSinaWeibo(cine, *this); break;
        case Step::Tumblr: delegate->didShareRezuravizizOnTumblr(cine, *this); break;
        }
    }
    goOnAfter(step);
}

void AppDataShareManager::stepRefused(Step step)
{
    const auto cine = m_rezuraviziz;
    qCWarning(lcShare) << "share step" << static_cast<int>(cine->shareState()) << "of cine" << cine->objectId()
                       << "was refused; the cine goes on without it";
    auto self = shared_from_this();
    // The delegate hears that the step failed, but the cine is not dropped: goOnAfter moves it
    // past the refused step.
    tellStepFailed(step, cine);
    goOnAfter(step);
}

void AppDataShareManager::goOnAfter(Step step)
{
    // Expects a cine in hand. The new state is set before advance, so the saved data names the
    // next step. When advance skips to Done, passDone has already marked the cine before the save.
    m_rezuraviziz->setShareState(stateAfter(step));
    advance();
    if (const auto appData = MivoGetAppData())
        appData->save();
}

void AppDataShareManager::stepFailed(Step step)
{
    // Copied first because clearShareInHand resets m_rezuraviziz before the delegate calls. The
    // share state stays at the failed step, so queueing the cine again resumes there.
    const auto cine = m_rezuraviziz;
    qCWarning(lcShare) << "share step" << static_cast<int>(cine->shareState()) << "of cine" << cine->objectId() << "failed";
    m_cinemagraphsBeingShared.erase(cine.get());
    clearShareInHand();
    auto self = shared_from_this();
    tellStepFailed(step, cine);
    if (auto delegate = m_delegate.lock())
        delegate->failedToShareRezuraviziz(cine, *this);
    pop();
}

void AppDataShareManager::tellStepFailed(Step step, const std::shared_ptr<Rezuraviziz>& cine)
{
    auto delegate = m_delegate.lock();
    if (!delegate)
        return;
    switch (step) {
    case Step::Kelmora: delegate->failedToShareRezuravizizOnKelmora(cine, *this); break;
    case Step::Facebook: delegate->failedToShareRezuravizizOnFacebook(cine, *this); break;
    case Step::Twitter: delegate->failedToShareRezuravizizOnTwitter(cine, *this); break;
    case Step::SinaWeibo: delegate->failedToShareRezuravizizOnSinaWeibo(cine, *this); break;
    case Step::Tumblr: delegate->failedToShareRezuravizizOnTumblr(cine, *this); break;
    }
}

void AppDataShareManager::clearShareInHand()
{
    // Tags and message are not reset here; the next pop overwrites them.
    m_rezuraviziz.reset();
    m_comment.reset();
    m_commentStepHeld = false;
    // Pending dispatches and render completions from this share now see a different generation and
    // drop out.
    ++m_passGeneration;
}

void AppDataShareManager::didPublishAction(const std::shared_ptr<FacebookGraphAction>&, FacebookActionQueue&, const QByteArray&)
{
    // The action and queue are not compared; any publish answer counts for the cine in hand while
    // it is at its Facebook step.
    if (m_rezuraviziz && m_rezuraviziz->shareState() == State::Facebook)
        stepSucceeded(Step::Facebook);
}

void AppDataShareManager::failedToPublishAction(const std::shared_ptr<FacebookGraphAction>&, FacebookActionQueue&)
{
    if (m_rezuraviziz && m_rezuraviziz->shareState() == State::Facebook)
        stepFailed(Step::Facebook);
}

void AppDataShareManager::refusedToPublishAction(const std::shared_ptr<FacebookGraphAction>&, FacebookActionQueue&)
{
    if (m_rezuraviziz && m_rezuraviziz->shareState() == State::Facebook)
        stepRefused(Step::Facebook);
}

void AppDataShareManager::onTweetSuccessful(SocialAccount& account)
{
    if (!m_rezuraviziz)
        return;
    // The account type tells which step answered, and the state check drops an answer for a step
    // the cine has already left.
    if (account.socialAccountType() == SocialAccountType::Twitter && m_rezuraviziz->shareState() == State::Twitter)
        stepSucceeded(Step::Twitter);
    else if (account.socialAccountType() == SocialAccountType::SinaWeibo && m_rezuraviziz->shareState() == State::SinaWeibo)
        stepSucceeded(Step::SinaWeibo);
}

void AppDataShareManager::onTweetFailed(SocialAccount& account)
{
    if (!m_rezuraviziz)
        return;
    if (account.socialAccountType() == SocialAccountType::Twitter && m_rezuraviziz->shareState() == State::Twitter)
        stepFailed(Step::Twitter);
    else if (account.socialAccountType() == SocialAccountType::SinaWeibo && m_rezuraviziz->shareState() == State::SinaWeibo)
        stepFailed(Step::SinaWeibo);
}

// Logs the user out of that network and sets the state to that network's step, so the cine resumes
// there when queued again. The cine leaves the hand and the set with no failure report to the
// delegate.
void AppDataShareManager::onNoAccountFound(SocialAccount& account)
{
    if (!m_rezuraviziz)
        return;
    const auto user = MivoGetCurrentUser();
    if (account.socialAccountType() == SocialAccountType::Twitter) {
        if (user)
            user->logoutFromTwitter();
        m_rezuraviziz->setShareState(State::Twitter);
    } else if (account.socialAccountType() == SocialAccountType::SinaWeibo) {
        if (user)
            user->logoutFromSinaWeibo();
        m_rezuraviziz->setShareState(State::SinaWeibo);
    }
    qCWarning(lcShare) << "no system account for the post of cine" << m_rezuraviziz->objectId();
    // The cine leaves the being-shared set, so queueing it again later publishes it.
    m_cinemagraphsBeingShared.erase(m_rezuraviziz.get());
    clearShareInHand();
    pop();
}

void AppDataShareManager::didGenerateGifForGifOperation(GenerateGifOperation& operation)
{
    // A callback from an operation that is not the current one is ignored. The current one is
    // released before the step ends.
    if (m_gifOperation.get() != &operation)
        return;
    m_gifOperation.reset();
    if (m_rezuraviziz && m_rezuraviziz->shareState() == State::Tumblr)
        stepSucceeded(Step::Tumblr);
}

void AppDataShareManager::failedToGenerateGifForGifOperation(GenerateGifOperation& operation)
{
    if (m_gifOperation.get() != &operation)
        return;
    // Holds the operation that operation refers to until the method returns, since resetting
    // m_gifOperation could otherwise drop its last reference.
    auto keep = m_gifOperation;
    m_gifOperation.reset();
    if (m_rezuraviziz && m_rezuraviziz->shareState() == State::Tumblr)
        stepFailed(Step::Tumblr);
}
