#include "rezuraviziz/conversations/ConversationScreens.h"

#include "platform/kit/NavigationController.h"
#include "rezuraviziz/conversations/Activity.h"
#include "rezuraviziz/conversations/ActivityController.h"
#include "rezuraviziz/conversations/CommentsController.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/AppHost.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/appstate/RootScreens.h"

namespace {

// The entries the app can show, as raw JSON, with the cached personal list taking over at the last counted id.
QJsonArray parseActivityReply(const QJsonArray& list, int source, const QString& lastId, const QJsonArray& cached)
{
    ActivityParseContext context;   // no main-thread state is read here
    context.activitiesLastId = lastId;
    context.cachedActivities = cached;
    return MivoActivitiesToJSON(Activity::activitiesFromJSON(list, source, context));
}

// Tells a feed that its comments screen is done. A comments screen holds its delegate without owning it, so each
// forwarder lives as long as its screen: the list drops those whose screen has gone.
class CommentsDoneForwarder final : public CommentsControllerDelegate {
public:
    static void attach(const std::shared_ptr<CommentsController>& screen, std::function<void()> done)
    {
        static std::vector<std::shared_ptr<CommentsDoneForwarder>> forwarders;
        std::erase_if(forwarders, [](const auto& forwarder) { return forwarder->m_screen.expired(); });
        auto forwarder = std::make_shared<CommentsDoneForwarder>();
        forwarder->m_screen = screen;
        forwarder->m_done = std::move(done);
        screen->setDelegate(forwarder);
        forwarders.push_back(std::move(forwarder));
    }

    void didCompleteCommentsController(CommentsController&) override
    {
        if (m_done)
            m_done();
    }

private:
    std::weak_ptr<CommentsController> m_screen;
    std::function<void()> m_done;
};

void push(kit::ViewController& from, std::shared_ptr<kit::ViewController> screen)
{
    if (auto* navigation = from.navigationController(); navigation && screen)
        navigation->pushViewController(std::move(screen), true);
}

}

void MivoConnectConversationScreens(RootScreens& screens)
{
    screens.activity = [] { return ActivityController::controller(); };
    screens.refreshActivity = [](kit::ViewController& screen) {
        if (auto* activity = dynamic_cast<ActivityController*>(&screen))
            activity->refreshSelf();
    };
    InterfaceState::setActivitiesParser(parseActivityReply);
    MivoSetCommentsScreenFactory([](const CommentsScreenRequest& request) -> std::shared_ptr<kit::ViewController> {
        auto screen = CommentsController::controllerForRezuraviziz(request.cine, request.editMode);
        if (!screen)
            return nullptr;
        screen->setShouldPopAfterCommenting(request.shouldPopAfterCommenting);
        CommentsDoneForwarder::attach(screen, request.done);
        return screen;
    });

    // Until the feeds and people areas set their own, people and cines open in the root's feed screens,
    // looked up when a tap happens (the root fills its screens after this runs).
    ConversationLinkHooks hooks = MivoGetConversationLinkHooks();
    if (!hooks.openUser) {
        hooks.openUser = [](kit::ViewController& from, const std::shared_ptr<AppUser>& user, const QString&) {
            auto app = MivoGetAppHost();
            if (!app || !app->screens().personFeed)
                return;
            kit::NavigationController* navigation = from.navigationController();
            push(from, app->screens().personFeed(user, [navigation] {
                if (navigation)
                    navigation->popViewControllerAnimated(true);
            }));
        };
    }
    if (!hooks.openCines) {
        hooks.openCines = [](kit::ViewController& from, const std::vector<std::shared_ptr<Rezuraviziz>>& cines) {
            auto app = MivoGetAppHost();
            if (cines.empty() || !app || !app->screens().cineFeed)
                return;
            kit::NavigationController* navigation = from.navigationController();
            push(from, app->screens().cineFeed(cines.front(), [navigation] {
                if (navigation)
                    navigation->popViewControllerAnimated(true);
            }));
        };
    }
    MivoSetConversationLinkHooks(std::move(hooks));
}
