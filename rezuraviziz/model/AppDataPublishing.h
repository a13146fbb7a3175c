#pragma once

#include "rezuraviziz/model/AppDataSharePipeline.h"
#include "rezuraviziz/model/FacebookActionQueue.h"

#include <functional>
#include <memory>

// How AppData makes its share pipeline and its Facebook action queue. The publishing library installs its own
// at launch; until then each new AppData gets the stand-ins below.
struct AppDataPublishingFactories {
    std::function<std::shared_ptr<AppDataSharePipeline>()> sharePipeline;
    std::function<std::shared_ptr<FacebookActionQueue>()> facebookActionQueue;
};
void MivoSetPublishingFactories(AppDataPublishingFactories factories);
std::shared_ptr<AppDataSharePipeline> MivoMakeSharePipeline();
std::shared_ptr<FacebookActionQueue> MivoMakeFacebookActionQueue();

// The pipeline without any network publisher: it keeps the pipeline's queueing rules, marks a cine with
// nothing to publish done, and reports every other cine as failed (its share state stays, so the real
// pipeline resumes it later).
class StandInSharePipeline final : public AppDataSharePipeline, public std::enable_shared_from_this<StandInSharePipeline> {
public:
    void setDelegate(std::weak_ptr<AppDataShareManagerDelegate> delegate) override { m_delegate = std::move(delegate); }
    using AppDataSharePipeline::shareRezuraviziz;
    void shareRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>& comment,
                          const QStringList& tags, const QString& message) override;
    bool isCurrentlySharing() const override { return m_current != nullptr; }
    void cancelAll() override { m_queue.clear(); }

private:
    void startNext();

    std::weak_ptr<AppDataShareManagerDelegate> m_delegate;
    std::vector<std::shared_ptr<Rezuraviziz>> m_queue;
    std::shared_ptr<Rezuraviziz> m_current;
};

// The action queue without a Facebook client: each action is reported as not published, on a later turn of
// the main loop.
class StandInFacebookActionQueue final : public FacebookActionQueue,
                                         public std::enable_shared_from_this<StandInFacebookActionQueue> {
public:
    void setDelegate(std::weak_ptr<FacebookGraphShareManagerDelegate> delegate) override { m_delegate = std::move(delegate); }
    void publishAction(const std::shared_ptr<FacebookGraphAction>& action) override;
    void clearActions() override { ++m_generation; }

private:
    std::weak_ptr<FacebookGraphShareManagerDelegate> m_delegate;
    int m_generation = 0;
};
