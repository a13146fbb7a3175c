#pragma once

#include "platform/net/HttpRequest.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace base {
class OperationQueue;
}

class GenerateGifOperation;
class Rezuraviziz;

// The result of a Tumblr post, on the main thread. Both are always answered.
class GenerateGifOperationDelegate {
public:
    virtual ~GenerateGifOperationDelegate() = default;
    virtual void didGenerateGifForGifOperation(GenerateGifOperation& operation) = 0;
    virtual void failedToGenerateGifForGifOperation(GenerateGifOperation& operation) = 0;
};

// Posts one cine to the signed-in user's Tumblr blog: a photo post of the cine's GIF when the GIF is at most
// 1,049,999 bytes, else a link post that shows the GIF as the service holds it. A cached GIF that is small
// enough is posted as it is; a missing or larger one is rendered again off the main thread first, except for a
// cine whose earlier render never finished (its id is still in the interface state's triedToGenerateGifIds),
// which goes as a link post. A photo post refused with post status 400 becomes a link post. Both posts are
// signed with OAuth 1.0 and time out after 200 s. Ends with exactly one delegate callback.
//
// Main thread: the operation starts, posts and reports there; only the GIF render runs on the queue given
// to start().
class GenerateGifOperation final : public net::HttpRequestDelegate,
                                   public std::enable_shared_from_this<GenerateGifOperation> {
public:
    static constexpr qint64 kMaxPhotoGifSize = 1'049'999;
    static constexpr double kPostTimeOutSeconds = 200;

    static std::shared_ptr<GenerateGifOperation> operationWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine,
                                                                          QString commentString, QStringList tags);

    void setDelegate(std::weak_ptr<GenerateGifOperationDelegate> delegate) { m_delegate = std::move(delegate); }
    // Starts the post; a GIF render runs on renderQueue.
    void start(base::OperationQueue& renderQueue);
    // Forgets the delegate and stops: nothing is reported afterwards.
    void prepareForTargetDeletion();

    const std::shared_ptr<Rezuraviziz>& rezuraviziz() const { return m_rezuraviziz; }
    const QString& commentString() const { return m_commentString; }
    const QStringList& tags() const { return m_tags; }
    QString commaSeparatedTags() const;
    // The comment when it is not empty, else the cine's caption without tags, else its name.
    QString postTitle() const;
    // The two post bodies' text fields, as sent.
    QString photoCaption() const;
    QString linkDescription() const;
    // Whether the finished operation made a photo post (false for a link post or a failure).
    bool postedGif() const { return m_postedGif; }

    void requestFinished(const std::shared_ptr<net::HttpRequest>& request) override;
    void requestFailed(const std::shared_ptr<net::HttpRequest>& request) override;

private:
    enum class Post { None, Photo, Link };

    GenerateGifOperation(std::shared_ptr<Rezuraviziz> cine, QString commentString, QStringList tags);

    void postPhoto(const QString& gifPath);
    void postLink();
    bool send(Post kind, const QString& gifPath);
    // Why no post can be sent (Tumblr not configured, or no blog of the user's); empty when one can.
    static QString whyPostingIsImpossible();
    void finish(bool succeeded);
    static void markTriedToGenerate(const QString& cineId, bool tried);
    static bool triedToGenerate(const QString& cineId);

    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
    QString m_commentString;
    QStringList m_tags;
    std::weak_ptr<GenerateGifOperationDelegate> m_delegate;
    std::shared_ptr<net::HttpRequest> m_request;
    Post m_post = Post::None;
    bool m_finished = false;
    bool m_cancelled = false;
    bool m_postedGif = false;
};
