/*
 * Wires the publishing module into the application and provides its helpers. install() registers
 * the share screen factory, the share pipeline and Facebook action queue factories, and the feeds'
 * blog share form. The GIF render, background check and login helpers use the hook set by
 * setPublishingHooks when there is one, else the application's own service. Service roots come
 * from settings, and an empty, invalid or hostless value is rejected. Share screens wrap a
 * ShareController and forward its Done and Cancel to their own delegate.
 */
#include "rezuraviziz/publishing/PublishingServices.h"

#include "platform/base/Settings.h"
#include "platform/net/Loopback.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "rezuraviziz/engine/GifGenerator.h"
#include "rezuraviziz/model/AppDataPublishing.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/publishing/AppDataShareManager.h"
#include "rezuraviziz/publishing/FacebookGraphShareManager.h"
#include "rezuraviziz/publishing/ShareController.h"
#include "rezuraviziz/publishing/TumblrShareViewController.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/appstate/AppHost.h"

#include "rezuraviziz/creation/CreationScreens.h"

#include <QJsonValue>

namespace publishing {

namespace {

// The share screen as the capture controller drives it.
class ShareScreenAdapter final : public ShareScreen, public ShareControllerDelegate,
                                 public std::enable_shared_from_this<ShareScreenAdapter> {
public:
    // Creates the controller for the cine and makes the adapter its delegate. The adapter owns the
    // controller and holds its own delegate weakly.
    static std::shared_ptr<ShareScreenAdapter> make(std::shared_ptr<Rezuraviziz> cine, std::weak_ptr<ShareScreenDelegate> delegate)
    {
        auto adapter = std::make_shared<ShareScreenAdapter>();
        adapter->m_delegate = std::move(delegate);
        adapter->m_controller = ShareController::shareControllerWithRezuraviziz(std::move(cine));
        adapter->m_controller->setDelegate(std::static_pointer_cast<ShareControllerDelegate>(adapter));
        return adapter;
    }

    std::shared_ptr<kit::ViewController> viewController() override { return m_controller; }
    std::shared_ptr<Rezuraviziz> rezuraviziz() const override { return m_controller->rezuraviziz(); }
    std::vector<std::shared_ptr<AppUser>> captionMentions() const override { return m_controller->captionMentions(); }
    void setCaptionSuffix(const QString& suffix) override { m_controller->setCaptionSuffix(suffix); }

    // A new cine of a Facebook user goes to Facebook as the upload of its movie, with the caption.
    void attachFacebookCreateAction() override
    {
        // Does nothing unless there is a cine with sharing options and a user authorized with
        // Facebook. A caption that MivoIsDefaultCaption accepts is sent as empty text, so the
        // default caption is not posted as the user's words.
        const auto cine = m_controller->rezuraviziz();
        const auto user = MivoGetCurrentUser();
        if (!cine || !cine->sharingOptions() || !user || !user->isAuthorizedWithFacebook())
            return;
        auto comment = Comment::commentWithCommenter(user);
        comment->setText(MivoIsDefaultCaption(cine->name()) ? QString() : cine->name());
        comment->setCachedUsers(m_controller->captionMentions());
        cine->sharingOptions()->setFacebookActionToShare(FacebookGraphShareManager::createActionWithRezuraviziz(cine, comment));
    }

    void didShareDone(ShareController&) override
    {
        // Holding self keeps the adapter alive while the delegate runs, in case the delegate drops
        // the screen.
        auto self = shared_from_this();
        if (auto delegate = m_delegate.lock())
            delegate->didShareDone(*this);
    }
    void didShareCancel(ShareController&) override
    {
        auto self = shared_from_this();
        if (auto delegate = m_delegate.lock())
            delegate->didShareCancel(*this);
    }

private:
    std::weak_ptr<ShareScreenDelegate> m_delegate;
    std::shared_ptr<ShareController> m_controller;
};

QUrl configuredUrl(const char* key)
{
    // A setting that is blank after trimming, is not a valid URL, or has no host gives an empty
    // QUrl, which means not configured. For example, "host/path" with no scheme parses as a
    // relative path with an empty host and is rejected.
    const QString text = base::setting(QString::fromLatin1(key)).trimmed();
    if (text.isEmpty())
        return {};
    QUrl url(text);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return net::requireHttpsUnlessLoopback(url);
}

PublishingHooks& hooks()
{
    // A function-local static, so the hooks exist on first use regardless of static initialisation
    // order. An empty function means the default below is used.
    static PublishingHooks installed;
    return installed;
}

}

QUrl facebookGraphUrl() { return configuredUrl("facebookGraphUrl"); }
QUrl tumblrApiUrl() { return configuredUrl("tumblrApiUrl"); }
QString shareLink(const Rezuraviziz& cine)
{
    return MivoGetServiceBaseUrl() + QStringLiteral("/show/%1").arg(cine.objectId());
}

QString escapeHtml(const QString& text)
{
    // toHtmlEscaped handles <, >, & and the double quote; the single quote is added so the text
    // also fits in a single-quoted attribute. For example, "it's <b>" becomes "it&#39;s
    // &lt;b&gt;".
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return escaped;
}

void setPublishingHooks(PublishingHooks installed)
{
    // Replaces every hook at once; any hook left empty in the new set falls back to its default.
    hooks() = std::move(installed);
}

GifResult renderGif(const GifGenerator::Cine& cine)
{
    if (hooks().renderGif)
        return hooks().renderGif(cine);
    // The default render runs the generator synchronously on the calling thread. ok is false
    // whenever the generator reports an error, and path and size are copied either way.
    const auto generator = GifGenerator::generatorWithRezuraviziz(cine);
    generator->generateGif();
    GifResult result;
    result.ok = !generator->error().isError();
    result.path = generator->gifPath();
    result.size = generator->gifSize();
    return result;
}

bool isApplicationInBackground()
{
    if (hooks().isInBackground)
        return hooks().isInBackground();
    // With no app host, the application counts as being in the foreground.
    const auto app = MivoGetAppHost();
    return app && app->isCurrentlyInBackground();
}

bool authorize(AppUser& user, const QString& network)
{
    // An installed hook receives every network name, even an unknown one, and the call then
    // returns true.
    if (hooks().authorize) {
        hooks().authorize(user, network);
        return true;
    }
    // Without a hook, only these three names start a login; any other name starts nothing and
    // returns false.
    if (network == QLatin1String("facebook"))
        user.authorizeWithFacebook();
    else if (network == QLatin1String("twitter"))
        user.authorizeWithTwitter();
    else if (network == QLatin1String("tumblr"))
        user.authorizeWithTumblr();
    else
        return false;
    return true;
}

namespace {

// Closes a feed's blog share form after Cancel or Post. The form holds its delegate without owning it, so each
// forwarder lives as long as its form: the list drops those whose form has gone.
class BlogFormCloser final : public TumblrShareViewControllerDelegate {
public:
    static void attach(const std::shared_ptr<TumblrShareViewController>& form, std::function<void()> close)
    {
        // The list keeps each closer alive. Expired closers are removed only on the next attach,
        // so a closer outlives its form until then.
        static std::vector<std::shared_ptr<BlogFormCloser>> closers;
        std::erase_if(closers, [](const auto& closer) { return closer->m_form.expired(); });
        auto closer = std::make_shared<BlogFormCloser>();
        closer->m_form = form;
        closer->m_close = std::move(close);
        // m_form is weak, so the list does not keep the form alive through its closer.
        form->setDelegate(closer);
        closers.push_back(std::move(closer));
    }

    void didTapCancelForTumblrShareViewController(TumblrShareViewController&) override { close(); }
    void didTapPostForTumblrShareViewController(TumblrShareViewController&) override { close(); }

private:
    void close()
    {
        // An empty close function makes Cancel and Post do nothing here.
        if (m_close)
            m_close();
    }

    std::weak_ptr<TumblrShareViewController> m_form;
    std::function<void()> m_close;
};

}

void install()
{
    // Each share screen the workflow asks for wraps a new ShareController in an adapter. The other
    // fields of this CreationScreens are left at their defaults.
    CreationScreens screens;
    screens.share = [](std::shared_ptr<Rezuraviziz> cine, std::weak_ptr<ShareScreenDelegate> delegate) {
        return std::static_pointer_cast<ShareScreen>(ShareScreenAdapter::make(std::move(cine), std::move(delegate)));
    };
    MivoSetCreationScreens(std::move(screens));
    // The factories are lambdas, so the share manager and the Facebook manager are fetched each
    // time one is asked for, not during install.
    MivoSetPublishingFactories({
        [] { return std::static_pointer_cast<AppDataSharePipeline>(AppDataShareManager::shareManager()); },
        [] { return std::static_pointer_cast<FacebookActionQueue>(FacebookGraphShareManager::manager()); },
    });
    installBlogShareForm();
}

void installBlogShareForm()
{
    // Copies the current feeds hooks and changes only blogShareForm, so any other feeds hooks
    // already set stay as they were.
    FeedsHooks feeds = MivoFeedsHooks();
    feeds.blogShareForm = [](const std::shared_ptr<Rezuraviziz>& cine, std::function<void()> close) {
        auto form = TumblrShareViewController::tumblrShareControllerWithRezuraviziz(cine);
        BlogFormCloser::attach(form, std::move(close));
        return std::static_pointer_cast<kit::ViewController>(form);
    };
    MivoSetFeedsHooks(std::move(feeds));
}

}
