/*
 * Makes AppData's share pipeline and Facebook action queue from the factories installed with
 * MivoSetPublishingFactories, or from StandInSharePipeline and StandInFacebookActionQueue when a
 * factory is empty. StandInSharePipeline shares one cine at a time: shareRezuraviziz queues an
 * eligible cine, and startNext takes the front cine, reports it failed on a later main-loop turn
 * and moves on. Once the queue is empty, it clears the current cine and tells the delegate all are
 * shared. StandInFacebookActionQueue reports each action failed on a later turn. Both hold their
 * delegate weakly and capture themselves weakly in posted work, so a destroyed object reports
 * nothing.
 */
#include "rezuraviziz/model/AppDataPublishing.h"

#include "platform/base/Dispatch.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/FacebookGraphAction.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"

#include <algorithm>

namespace {

AppDataPublishingFactories& factories()
{
    // Each make function reads the factories when called, so installing later changes only objects
    // made afterwards.
    static AppDataPublishingFactories installed;
    return installed;
}

}

void MivoSetPublishingFactories(AppDataPublishingFactories installed)
{
    // Replaces both factories at once; an empty function restores the fallback for its kind.
    factories() = std::move(installed);
}

std::shared_ptr<AppDataSharePipeline> MivoMakeSharePipeline()
{
    if (factories().sharePipeline)
        return factories().sharePipeline();
    return std::make_shared<StandInSharePipeline>();
}

std::shared_ptr<FacebookActionQueue> MivoMakeFacebookActionQueue()
{
    if (factories().facebookActionQueue)
        return factories().facebookActionQueue();
    return std::make_shared<StandInFacebookActionQueue>();
}

void AppDataSharePipeline::shareRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const QStringList& tags,
                                            const QString& message)
{
    // An empty comment text leaves hasComment false in the four-argument overload.
    auto comment = Comment::commentWithCommenter(nullptr);
    comment->setText(QString());
    shareRezuraviziz(cine, comment, tags, message);
}

void AppDataSharePipeline::shareRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>& comment)
{
    shareRezuraviziz(cine, comment, {}, QStringLiteral(""));
}

void StandInSharePipeline::shareRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>& comment,
                                            const QStringList& /*tags*/, const QString& /*message*/)
{
    // A null cine, a NotQueued or Done state, an unsynced cine, the current cine and one already
    // queued are all ignored, so a duplicate never queues twice.
    if (!cine || cine->shareState() == RezuravizizShareState::NotQueued || cine->shareState() == RezuravizizShareState::Done
        || cine->syncState() != RezuravizizSyncState::Synced || cine == m_current
        || std::find(m_queue.begin(), m_queue.end(), cine) != m_queue.end())
        return;
    const bool sharesToNetwork = cine->sharingOptions() && cine->sharingOptions()->isSharing();
    const bool hasComment = comment && !comment->text().isEmpty();
    const bool hasAttachedCine = comment && comment->attachedRezuraviziz()
                                 && !comment->attachedRezuraviziz()->objectId().isEmpty();
    // With nothing to publish, the cine is marked Done at once and no delegate callback is sent.
    if (!sharesToNetwork && !hasComment && !hasAttachedCine) {
        cine->setShareState(RezuravizizShareState::Done);
        return;
    }
    m_queue.push_back(cine);
    // When a cine is already being shared, the next startNext picks this one up.
    if (!m_current)
        startNext();
}

void StandInSharePipeline::startNext()
{
    if (m_queue.empty()) {
        m_current = nullptr;
        if (auto delegate = m_delegate.lock())
            delegate->didShareAllRezuravizizsForShareManager(*this);
        return;
    }
    m_current = m_queue.front();
    m_queue.erase(m_queue.begin());
    std::weak_ptr<StandInSharePipeline> weak = shared_from_this();
    // Posting keeps delegate callbacks out of the shareRezuraviziz call. A queue of two gives two
    // failure reports on successive turns, then didShareAllRezuravizizsForShareManager.
    base::dispatchMain([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        const auto cine = self->m_current;
        if (auto delegate = self->m_delegate.lock())
            delegate->failedToShareRezuraviziz(cine, *self);
        self->startNext();
    });
}

void StandInFacebookActionQueue::publishAction(const std::shared_ptr<FacebookGraphAction>& action)
{
    if (!action)
        return;
    std::weak_ptr<StandInFacebookActionQueue> weak = shared_from_this();
    // The generation is captured when publishing: an action published at 0, followed by
    // clearActions (now 1), is dropped.
    base::dispatchMain([weak, action, generation = m_generation] {
        auto self = weak.lock();
        if (!self || self->m_generation != generation)
            return;
        if (auto delegate = self->m_delegate.lock())
            delegate->failedToPublishAction(action, *self);
    });
}
