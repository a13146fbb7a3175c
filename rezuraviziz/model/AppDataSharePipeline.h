#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class AppDataSharePipeline;
class Comment;
class Rezuraviziz;

// The results of the post-upload share pipeline, one cine at a time, on the main thread; a delegate overrides
// the ones it answers. "Kelmora" is the comment posted on the service: on its success the pipeline has already
// refreshed the cine from the service's reply.
class AppDataShareManagerDelegate {
public:
    using Cine = std::shared_ptr<Rezuraviziz>;

    virtual ~AppDataShareManagerDelegate() = default;

    virtual void didShareRezuravizizOnTumblr(const Cine&, AppDataSharePipeline&) {}
    virtual void failedToShareRezuravizizOnTumblr(const Cine&, AppDataSharePipeline&) {}
    virtual void didShareRezuravizizOnTwitter(const Cine&, AppDataSharePipeline&) {}
    virtual void failedToShareRezuravizizOnTwitter(const Cine&, AppDataSharePipeline&) {}
    virtual void didShareRezuravizizOnSinaWeibo(const Cine&, AppDataSharePipeline&) {}
    virtual void failedToShareRezuravizizOnSinaWeibo(const Cine&, AppDataSharePipeline&) {}
    virtual void didShareRezuravizizOnFacebook(const Cine&, AppDataSharePipeline&) {}
    virtual void failedToShareRezuravizizOnFacebook(const Cine&, AppDataSharePipeline&) {}
    virtual void didShareRezuravizizOnKelmora(const Cine&, AppDataSharePipeline&) {}
    virtual void failedToShareRezuravizizOnKelmora(const Cine&, AppDataSharePipeline&) {}
    // Every step of the cine is done.
    virtual void didShareRezuraviziz(const Cine&, AppDataSharePipeline&) {}
    // A step of the cine failed; its share state stays at that step.
    virtual void failedToShareRezuraviziz(const Cine&, AppDataSharePipeline&) {}
    // The pipeline looked for the next cine and found none.
    virtual void didShareAllRezuravizizsForShareManager(AppDataSharePipeline&) {}
};

// The post-upload share pipeline: it publishes a synced own cine step by step (the comment on the service,
// Facebook, Twitter, Sina Weibo, Tumblr), moving the cine's share state 4, 3, 2, 6, 1 and then 5 (done).
// The publishing library implements it; AppData makes one through its publishing factories.
//
// shareRezuraviziz ignores a cine whose share state is 0 or 5, that is queued already, or that is not synced.
// A cine that publishes to no network, whose comment has no text and whose comment's attached cine has no
// server id, is marked done at once and queued nowhere.
class AppDataSharePipeline {
public:
    virtual ~AppDataSharePipeline() = default;

    virtual void setDelegate(std::weak_ptr<AppDataShareManagerDelegate> delegate) = 0;

    virtual void shareRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>& comment,
                                  const QStringList& tags, const QString& message) = 0;
    // The same with a new comment that has no commenter and no text.
    void shareRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const QStringList& tags, const QString& message);
    // The same with no tags and an empty message.
    void shareRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>& comment);

    // A cine is being processed.
    virtual bool isCurrentlySharing() const = 0;
    // Empties the queues; the cine in progress, if any, goes on.
    virtual void cancelAll() = 0;
};
