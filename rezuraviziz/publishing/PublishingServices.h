#pragma once

#include "rezuraviziz/engine/GifGenerator.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class AppUser;
class Rezuraviziz;

// Where the publishing steps send their posts and with which application credentials. Every address and key is
// a setting, empty by default; a network whose address (or key) is not set is "not configured" and its step
// fails without sending anything. Plain http is turned into https unless the host is loopback.
namespace publishing {

// The Facebook Graph API root ("facebookGraphUrl"); empty when not configured.
QUrl facebookGraphUrl();
// The Tumblr API root ("tumblrApiUrl"); empty when not configured.
QUrl tumblrApiUrl();

// The cine's page on the service's web site: "<web root>/show/<id>".
QString shareLink(const Rezuraviziz& cine);

// Escapes text for HTML element content and for a quoted attribute value.
QString escapeHtml(const QString& text);

// A finished GIF build: its path and size, or an error.
struct GifResult {
    bool ok = false;
    QString path;
    qint64 size = 0;
};

// Hooks the publishing steps read of the running application; tests install their own. Main thread only.
struct PublishingHooks {
    // Makes the cine's final GIF from what was read of the cine on the main thread; called on a background
    // thread and may block. Default: the engine's GifGenerator over the cine's final movie.
    std::function<GifResult(const GifGenerator::Cine&)> renderGif;
    // The application is in the background. Default: the application delegate says so.
    std::function<bool()> isInBackground;
    // Starts the user's login with "facebook", "twitter" or "tumblr"; the result comes through the user's
    // delegates. Default: the user's own login of that network.
    std::function<void(AppUser&, const QString& network)> authorize;
};
void setPublishingHooks(PublishingHooks hooks);
// Called on a background thread with a snapshot taken on the main thread (Rezuraviziz::gifGeneratorCine()): the
// live cine belongs to the main thread.
GifResult renderGif(const GifGenerator::Cine& cine);
bool isApplicationInBackground();
// Starts a login through the hook; false for a network without a login.
bool authorize(AppUser& user, const QString& network);

// Installs the real share pipeline and Facebook action queue as AppData's publishing factories, and the share
// screen as the creation workflow's, and the blog share form as the feeds'.
void install();
// The feeds' "Post to Tumblr" form; it closes after Cancel or Post.
void installBlogShareForm();

}
